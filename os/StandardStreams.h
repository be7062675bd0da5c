#pragma once

#include "ByteSink.h"

namespace dravik::os {

// The streams' names in the English write error ("cannot write standard output: Broken pipe").
inline constexpr const char* kStandardOutputName = "standard output";
inline constexpr const char* kStandardErrorName = "standard error";

// The process's standard output, taking bytes as they are: on Windows in binary, so CR LF stays CR LF; a Windows
// console gets what is UTF-8 text as UTF-16, so that the survey's titles show in their own letters.
ByteSink& standardOutput();

// The process's standard error, taking UTF-8 text: on a Windows console written as UTF-16 so that umlauts show
// right, elsewhere (and when redirected) as UTF-8 bytes.
ByteSink& standardError();

// Called first thing in main: from then on a write to a stream whose reader has gone (a closed pipe) fails like
// any failed write instead of ending the process (POSIX: SIGPIPE is ignored), and a standard stream the process
// was started without is not taken by the next file it opens: standard error then takes and drops every write,
// standard output fails every write.
void prepareStandardStreams();

} // namespace dravik::os
