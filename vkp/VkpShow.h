#pragma once

#include "VkpPatch.h"

#include <string>

namespace dravik::vkp {

// One line per record in the patch's order, CR LF after each: "ADDRESS: OLD NEW", or "ADDRESS: NEW" for a record
// without OLD, the address in upper-case hex of at least six digits, the bytes as upper-case hex pairs without
// separators. Under old_equal_ff the FF bytes are written out as OLD. Parsed again, the text gives the same
// records (addresses, OLD and NEW bytes, whether OLD is known); pragmas other than old_equal_ff are not carried.
std::string showText(const Patch& patch);

} // namespace dravik::vkp
