#pragma once

#include "ByteSink.h"

#include <filesystem>
#include <string>
#include <vector>

namespace dravik::cli {

// Exit statuses of dravik-patch. Success: the listing is written, a subcommand has done its work, check finds
// that the whole patch applies, find matched every pattern.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUnusableImage = 2;
inline constexpr int kExitUsage = 64;
// The patch subcommands' own, besides those: check's verdicts, and the refusals of apply and revert.
inline constexpr int kExitAppliedAlready = 3;
inline constexpr int kExitConflict = 4;

// The whole of dravik-patch: the arguments after the program's name (UTF-8; on Windows converted from the
// command line's UTF-16, elsewhere the bytes as they came), what it writes to standard output and standard error
// (messages in UTF-8), and the exit status. A failure to write to out ends the run with status 1 and the
// message on err. What cannot be written to err is dropped and never changes the status: a finished run keeps
// its 0 (or check's verdict), a failed one its own status.
int runCli(const std::vector<std::string>& arguments, ByteSink& out, ByteSink& err);

// Standard error as every command writes to it: a message that cannot be written is dropped, since there is
// nowhere left to report it.
class Messages {
public:
    explicit Messages(ByteSink& err) : m_err(err) {}
    // "dravik-patch: ", the message and a line end.
    void tell(const std::string& message);
    // A line as it stands (a FILE:LINE:COLUMN diagnostic) and a line end.
    void line(const std::string& text);

private:
    ByteSink& m_err;
};

// How a command ends early: with this status and this message told on standard error. Thrown from anywhere in a
// command and caught in one place, runCli, which ends a PlatformError the same way with status 1 and its
// message (running out of memory too).
struct CommandEnd {
    int status;
    std::string message;
};

// Ends the command for a wrong command line: status 64, the message and where to find help.
[[noreturn]] void endWithUsageError(const std::string& what);

// Ends the command for a wrong command line when output would replace one of the inputs (flows::inputNamedBy):
// "the output OUT is the input IN".
void refuseOverwriting(const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs);

} // namespace dravik::cli
