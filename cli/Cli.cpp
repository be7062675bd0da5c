#include "Cli.h"

#include "FileIdentity.h"
#include "FileReplacer.h"
#include "ImageFile.h"
#include "OpenCommand.h"
#include "PatchCommands.h"
#include "PlatformError.h"
#include "ProgressGauge.h"
#include "Settings.h"
#include "StreamingListing.h"
#include "SurveyCommand.h"

#include <optional>

namespace dravik::cli {

namespace {

constexpr const char* kUsage =
    "Usage: dravik-patch [-o FILE] IMAGE\n"
    "       dravik-patch show PATCH\n"
    "       dravik-patch check PATCH IMAGE\n"
    "       dravik-patch apply PATCH IMAGE -o OUT [--repair FILE] [--force]\n"
    "       dravik-patch revert PATCH IMAGE -o OUT [--force]\n"
    "       dravik-patch diff ORIGINAL CHANGED [-o FILE]\n"
    "       dravik-patch survey [--tsv] IMAGE PATH...\n"
    "\n"
    "Writes the invert-display patch of the Siemens fullflash image IMAGE (.bin or .fls)\n"
    "in the text form of the v_Klay flasher: the bytes that Dravik's \"save vkp\" writes,\n"
    "Windows-1252 text with CR LF after every line.\n"
    "\n"
    "  -o FILE     write the listing to FILE instead of standard output; FILE is replaced\n"
    "              only once the listing is complete\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n";

constexpr const char* kExitStatusUsage =
    "\n"
    "Exit status:\n"
    "  0   the listing names the phone model, or warns that the model is unknown;\n"
    "      show, apply, revert, diff: done; check: the whole patch applies;\n"
    "      survey: the survey ran, whatever the verdicts\n"
    "  1   a file cannot be loaded or the output cannot be written (nothing is written),\n"
    "      or the patch is refused (its errors on standard error)\n"
    "  2   the image is unusable: the listing ends with its error line\n"
    "  3   check: the patch is applied already; apply: refused for that reason\n"
    "  4   check: a conflict, or some records applied and some not; apply, revert:\n"
    "      refused for that reason\n"
    "  64  the command line is wrong\n";

int usageError(ByteSink& err, const std::string& what)
{
    tell(err, what + "\nTry 'dravik-patch --help' for more information.");
    return kExitUsage;
}

int failure(ByteSink& err, const PlatformError& error)
{
    tell(err, error.what());
    return kExitFailed;
}

struct ListingArguments {
    std::filesystem::path image;
    std::optional<std::filesystem::path> output;
};

int writeListing(const ListingArguments& arguments, ByteSink& out, ByteSink& err)
{
    // The image is never written: replacing it with its own listing would lose the backup.
    if (arguments.output && os::isSameFile(arguments.image, *arguments.output))
        return usageError(err, "the output FILE is the IMAGE itself");
    try {
        std::optional<os::FileReplacer> file;
        if (arguments.output)
            file.emplace(*arguments.output);
        ByteSink& sink = file ? static_cast<ByteSink&>(*file) : out;
        StreamingListing listing(sink);
        NullGauge gauge;
        const auto outcome =
            runOpenCommand([&] { return os::readImageFile(arguments.image); }, listing, gauge, nullptr);
        listing.flush();
        if (file)
            file->commit();
        return outcome == Identification::Outcome::UnusableImage ? kExitUnusableImage : kExitListed;
    } catch (const PlatformError& error) {
        return failure(err, error);
    }
}

} // namespace

void tell(ByteSink& err, const std::string& message)
{
    try {
        err.write("dravik-patch: " + message + "\n");
    } catch (const PlatformError&) {
    }
}

int runCli(const std::vector<std::string>& arguments, ByteSink& out, ByteSink& err)
{
    if (!arguments.empty() && isPatchCommand(arguments.front()))
        return runPatchCommand(arguments, out, err);
    if (!arguments.empty() && arguments.front() == "survey")
        return runSurveyCommand(arguments, out, err);
    ListingArguments listing;
    bool haveImage = false;
    bool optionsDone = false;
    try {
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const std::string& arg = arguments[i];
            if (!optionsDone && arg == "--help") {
                out.write(kUsage);
                out.write(kPatchCommandsUsage);
                out.write(kSurveyUsage);
                out.write(kExitStatusUsage);
                return kExitListed;
            }
            if (!optionsDone && arg == "--version") {
                out.write(std::string("dravik-patch ") + settings::kVersion + "\n");
                return kExitListed;
            }
            if (!optionsDone && arg == "--") {
                optionsDone = true;
            } else if (!optionsDone && arg == "-o") {
                if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                    return usageError(err, "option -o needs a file name");
                listing.output = pathFromText(arguments[++i]);
            } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
                return usageError(err, "unknown option " + arg);
            } else if (haveImage) {
                return usageError(err, "only one IMAGE can be given");
            } else {
                listing.image = pathFromText(arg);
                haveImage = true;
            }
        }
    } catch (const PlatformError& error) {
        return failure(err, error);
    }
    if (!haveImage)
        return usageError(err, "no IMAGE given");
    return writeListing(listing, out, err);
}

} // namespace dravik::cli
