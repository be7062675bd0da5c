// dravik-patch: writes the invert-display patch listing of a fullflash image, the same bytes that the window's
// save command writes right after opening the image.

#include "Cli.h"
#include "FileReplacer.h"
#include "StandardStreams.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    dravik::os::prepareStandardStreams();
    dravik::os::removeTemporariesOnInterrupt();
    dravik::os::failWritesPastTheFileSizeLimit();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return dravik::cli::runCli(arguments, dravik::os::standardOutput(), dravik::os::standardError());
}
