#pragma once

#include "ByteSink.h"

namespace dravik::os {

// The process's standard output, taking bytes as they are: on Windows in binary, so CR LF stays CR LF.
ByteSink& standardOutput();

// The process's standard error, taking UTF-8 text: on a Windows console written as UTF-16 so that umlauts show
// right, elsewhere (and when redirected) as UTF-8 bytes.
ByteSink& standardError();

} // namespace dravik::os
