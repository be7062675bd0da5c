#!/usr/bin/env bash
# Installs, from Debian's packages, whatever of the build's needs this machine lacks. Run as root.
set -euo pipefail
source "$(dirname "$0")/steps.sh"

dravik_install setup \
    g++ make cmake pkg-config clang-format git clang libclang-rt-14-dev \
    libgtest-dev libbenchmark-dev \
    qt6-base-dev fonts-liberation fonts-dejavu-core \
    util-linux iproute2
