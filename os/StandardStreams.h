#pragma once

#include "ByteSink.h"

namespace dravik::os {

// The process's standard output, taking bytes as they are: on Windows in binary, so CR LF stays CR LF; a Windows
// console gets what is UTF-8 text as UTF-16, so that the survey's titles show in their own letters.
ByteSink& standardOutput();

// The process's standard error, taking UTF-8 text: on a Windows console written as UTF-16 so that umlauts show
// right, elsewhere (and when redirected) as UTF-8 bytes.
ByteSink& standardError();

} // namespace dravik::os
