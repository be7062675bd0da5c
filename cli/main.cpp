// dravik-patch: writes the invert-display patch listing of a fullflash image, the same bytes that the window's
// save command writes right after opening the image.

#include "cli/OutputFile.h"
#include "cli/StreamingListing.h"
#include "patch/OpenCommand.h"
#include "patch/PlatformError.h"
#include "patch/ProgressGauge.h"
#include "patch/Settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace {

constexpr int kExitListed = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUnusableImage = 2;
constexpr int kExitUsage = 64;

constexpr const char* kUsage =
    "Usage: dravik-patch [-o FILE] IMAGE\n"
    "\n"
    "Writes the invert-display patch of the Siemens fullflash image IMAGE (.bin or .fls)\n"
    "in the text form of the v_Klay flasher: the bytes that Dravik's \"save vkp\" writes,\n"
    "Windows-1252 text with CR LF after every line.\n"
    "\n"
    "  -o FILE     write the listing to FILE instead of standard output; FILE is replaced\n"
    "              only once the listing is complete\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0   the listing names the phone model, or warns that the model is unknown\n"
    "  2   the image is unusable: the listing ends with its error line\n"
    "  1   the image cannot be loaded or the output cannot be written (nothing is written)\n"
    "  64  the command line is wrong\n";

int usageError(const char* what)
{
    std::fprintf(stderr, "dravik-patch: %s\nTry 'dravik-patch --help' for more information.\n", what);
    return kExitUsage;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

int main(int argc, char** argv)
{
    std::string imagePath;
    std::string outputPath;
    bool haveImage = false;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsDone && arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitListed;
        }
        if (!optionsDone && arg == "--version") {
            std::printf("dravik-patch %s\n", dravik::settings::kVersion);
            return kExitListed;
        }
        if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && arg == "-o") {
            if (i + 1 >= argc)
                return usageError("option -o needs a file name");
            outputPath = argv[++i];
            if (outputPath.empty())
                return usageError("option -o needs a file name");
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            return usageError(("unknown option " + arg).c_str());
        } else if (haveImage) {
            return usageError("only one IMAGE can be given");
        } else {
            imagePath = arg;
            haveImage = true;
        }
    }
    if (!haveImage)
        return usageError("no IMAGE given");
    // The image is never written: replacing it with its own listing would lose the backup.
    if (!outputPath.empty() && sameFile(imagePath, outputPath))
        return usageError("the output FILE is the IMAGE itself");

    try {
        dravik::cli::OutputFile output(outputPath);
        dravik::cli::StreamingListing listing(output);
        dravik::NullGauge gauge;
        const auto outcome = dravik::runOpenCommand(imagePath, listing, gauge, nullptr);
        listing.flush();
        output.commit();
        return outcome == dravik::Identification::Outcome::UnusableImage ? kExitUnusableImage : kExitListed;
    } catch (const dravik::PlatformError& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "dravik-patch: %s\n", error.what());
        return kExitFailed;
    }
}
