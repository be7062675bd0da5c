#pragma once

#include "ByteSink.h"
#include "Cli.h"

#include <string>
#include <vector>

namespace dravik::cli {

// "bundle IMAGE PATCH... -o OUT [--repair UNDO] [--skip] [--for-image]": the patches (files, or folders as survey
// searches them; a file named twice by any route joined once, with a note) joined into one patch for the flasher
// (see Bundle.h), written to OUT; with --repair, the patch that undoes OUT on IMAGE to UNDO. --for-image leaves
// out the patches not made for IMAGE's firmware, as survey --for-image does, each named; without it, a patch whose
// header names another firmware is named ("made for C60v27: PATH") and joined. arguments[0] is "bundle". Exit status 0
// when OUT is written; 4 when a patch conflicts or is applied already (without --skip) or two patches clash; 1 when a
// patch cannot be read or is refused (without
// --skip), nothing is left to join, OUT or UNDO cannot be written, or --for-image is given for an image of unknown
// model; 64 for a wrong command line. Each patch
// that is left out or stands in the way is named on standard error. Ends early as every subcommand does (see
// runCli).
int runBundleCommand(const std::vector<std::string>& arguments, ByteSink& out, Messages& messages);

} // namespace dravik::cli
