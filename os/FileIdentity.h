#pragma once

#include <filesystem>

namespace dravik::os {

// Whether both paths name one existing file (through links, other spellings, hard links). False when either
// does not exist.
bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace dravik::os
