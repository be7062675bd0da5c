#pragma once

#include "ByteSink.h"
#include "Cli.h"

#include <string>
#include <vector>

namespace dravik::cli {

// "find IMAGE PATTERN... [--limit N] [--cpu]": each pattern's matches in IMAGE, in the order the patterns are
// given, a line each: ADDRESS<TAB>PATTERN[<TAB>CPU ADDRESS]. arguments[0] is "find". Exit status 0 when every
// pattern matched, 4 when one matched nothing, 1 for an image that cannot be read or a wrong pattern, 64 for a
// wrong command line. Ends early as every subcommand does (see runCli).
int runFindCommand(const std::vector<std::string>& arguments, ByteSink& out, Messages& messages);

} // namespace dravik::cli
