#pragma once

#include "ByteSink.h"
#include "Cli.h"

#include <string>
#include <vector>

namespace dravik::cli {

// "survey [--tsv] [--for-image] IMAGE PATH...": every patch under the PATHs checked against IMAGE, with the clashes
// among them. arguments[0] is "survey". Exit status 0 when the survey ran, whatever the verdicts; 1 when IMAGE cannot
// be loaded, the output cannot be written, or --for-image is given for an image of unknown model; 64 for a wrong
// command line. Ends early as every subcommand does (see runCli).
int runSurveyCommand(const std::vector<std::string>& arguments, ByteSink& out, Messages& messages);

} // namespace dravik::cli
