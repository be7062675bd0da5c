#pragma once

#include "ByteSink.h"

#include <string>
#include <vector>

namespace dravik::cli {

// Exit statuses of dravik-patch.
inline constexpr int kExitListed = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUnusableImage = 2;
inline constexpr int kExitUsage = 64;
// The patch subcommands' own, besides those: check's verdicts, and the refusals of apply and revert.
inline constexpr int kExitAppliedAlready = 3;
inline constexpr int kExitConflict = 4;

// The whole of dravik-patch: the arguments after the program's name (UTF-8; on Windows converted from the
// command line's UTF-16, elsewhere the bytes as they came), what it writes to standard output and standard error
// (messages in UTF-8), and the exit status. A failure to write to out ends the run with status 1 and the
// message on err; one to write to err is not reported anywhere.
int runCli(const std::vector<std::string>& arguments, ByteSink& out, ByteSink& err);

// Writes "dravik-patch: " and the message to err; a failure to write it is swallowed: there is nowhere left to
// report it.
void tell(ByteSink& err, const std::string& message);

} // namespace dravik::cli
