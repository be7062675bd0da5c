#pragma once

#include "ByteSink.h"
#include "Cli.h"

#include <string>
#include <vector>

namespace dravik::cli {

// Whether the words of a port command (words[0] is "port") ask for the port of many patches into a folder:
// --into before any "--".
bool asksPortInto(const std::vector<std::string>& words);

// "port --into DIR PATCH... IMAGE [--from FROM]... [--tsv] [--report FILE]": every patch under the PATCHes (files,
// or folders as survey searches them) made for IMAGE into DIR, below DIR at its place under its PATCH (see
// PortMany.h): one that applies to IMAGE as it is, unchanged; one that ports, ported. A table like survey's on
// standard output, a line per patch, then the counts; with --report, the porter's report of every patch to FILE.
// Exit status 0 when every patch was written or is applied already; 4 when some cannot be ported; 1 when a file
// cannot be read or written, or a patch is refused; 64 for a wrong command line, or an output that would replace
// an input (nothing is read or written then). A file in DIR is replaced whole or not at all; a write that fails
// ends the run with its message (the files written before it stay, whole) and no table. arguments[0] is "port".
int runPortIntoCommand(const std::vector<std::string>& arguments, ByteSink& out, Messages& messages);

} // namespace dravik::cli
