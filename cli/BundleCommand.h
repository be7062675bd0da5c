#pragma once

#include "ByteSink.h"
#include "Cli.h"

#include <string>
#include <vector>

namespace dravik::cli {

// "bundle IMAGE PATCH... -o OUT [--repair UNDO] [--skip]": the patches (files, or folders as survey searches
// them) joined into one patch for the flasher (see Bundle.h), written to OUT; with --repair, the patch that undoes
// OUT on IMAGE to UNDO. arguments[0] is "bundle". Exit status 0 when OUT is written; 4 when a patch conflicts or
// is applied already (without --skip) or two patches clash; 1 when a patch cannot be read or is refused (without
// --skip), nothing is left to join, or OUT or UNDO cannot be written; 64 for a wrong command line. Each patch
// that is left out or stands in the way is named on standard error. Ends early as every subcommand does (see
// runCli).
int runBundleCommand(const std::vector<std::string>& arguments, ByteSink& out, Messages& messages);

// The bundle's part of the usage text.
extern const char* const kBundleUsage;

} // namespace dravik::cli
