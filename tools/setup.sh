#!/usr/bin/env bash
# Installs, from Debian's packages, whatever of the build's needs this machine lacks. Run as root.
set -euo pipefail

packages=(
  g++ make cmake pkg-config clang-format git clang libclang-rt-14-dev
  libgtest-dev libbenchmark-dev
  qt6-base-dev fonts-liberation fonts-dejavu-core
  util-linux iproute2
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
