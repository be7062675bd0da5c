#pragma once

namespace dravik {

// A write past the process's file-size limit (ulimit -f) fails as a write to a full disk does: the save or the
// patched copy is reported in its box and its temporary file removed, and the window goes on, where the system
// would end the process. Called once, as the window starts.
void failWritesPastTheFileSizeLimit() noexcept;

} // namespace dravik
