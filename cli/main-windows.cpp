// dravik-patch.exe: the command-line tool on Windows. The arguments come as UTF-16 (a path may hold any
// character the file system allows) and go to the tool as UTF-8; the listing goes to standard output in
// binary, the messages to standard error.

#include "Cli.h"
#include "FileReplacer.h"
#include "StandardStreams.h"
#include "UnicodeText.h"

#include <exception>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    try {
        dravik::os::prepareStandardStreams();
        dravik::os::removeTemporariesOnInterrupt();
        // No signal on Windows: a write past a limit is an ordinary write error; kept in step with main.cpp.
        dravik::os::failWritesPastTheFileSizeLimit();
        std::vector<std::string> arguments;
        arguments.reserve(static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
        for (int i = 1; i < argc; ++i)
            arguments.push_back(dravik::utf8FromWide(argv[i]));
        return dravik::cli::runCli(arguments, dravik::os::standardOutput(), dravik::os::standardError());
    } catch (const std::exception& error) {
        // Out of memory while the arguments are converted, before the tool runs; nothing reached standard output.
        dravik::cli::Messages(dravik::os::standardError()).tell(error.what());
        return dravik::cli::kExitFailed;
    }
}
