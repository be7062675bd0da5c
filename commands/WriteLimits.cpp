#include "WriteLimits.h"

#include "FileReplacer.h"

namespace dravik {

void failWritesPastTheFileSizeLimit() noexcept { os::failWritesPastTheFileSizeLimit(); }

} // namespace dravik
