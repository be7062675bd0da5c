#pragma once

#include <filesystem>
#include <optional>

namespace dravik::os {

// Whether both paths name one existing file (through links, other spellings, hard links). False when either
// does not exist.
bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The name of the file that writing to path replaces: symbolic links at the path's last name followed to the
// last one (relative links taken from the link's folder), the result need not exist (a dangling link). A name
// of an open stream of the process (see streamNumberOf) ends the chain as it stands. None when the links lead
// round in a loop or one cannot be read.
std::optional<std::filesystem::path> finalTarget(const std::filesystem::path& path);

// Whether two outputs would land in one file, by any route: the same name once links are followed and the
// folders on the way resolved (for names that do not exist yet too), or one existing file under two names (a
// hard link, a stream redirected to it).
bool namesSameTarget(const std::filesystem::path& a, const std::filesystem::path& b);

// The number of the process's open stream that path names as it is written: /dev/stdin, /dev/stdout,
// /dev/stderr (0, 1, 2), /dev/fd/N and /proc/self/fd/N. None for every other name, and always on Windows, which
// has no such names.
std::optional<int> streamNumberOf(const std::filesystem::path& path);

} // namespace dravik::os
