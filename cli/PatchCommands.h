#pragma once

#include "ByteSink.h"
#include "Cli.h"

#include <string>
#include <vector>

namespace dravik::cli {

// Whether the word names a subcommand: show, check, apply, revert, diff, survey, bundle, find, port, help.
bool isPatchCommand(const std::string& word);

// Runs the subcommand arguments[0] with the arguments after it; the exit status as the usage text says. Ends
// early by throwing CommandEnd or PlatformError (see runCli).
int runPatchCommand(const std::vector<std::string>& arguments, ByteSink& out, Messages& messages);

} // namespace dravik::cli
