#include "Cli.h"

#include "BundleCommand.h"

#include "FileIdentity.h"
#include "FileReplacer.h"
#include "FindCommand.h"
#include "ImageFile.h"
#include "OpenCommand.h"
#include "OptionReader.h"
#include "PatchCommands.h"
#include "PlatformError.h"
#include "PortIntoCommand.h"
#include "ProgressGauge.h"
#include "Settings.h"
#include "StreamingListing.h"
#include "SurveyCommand.h"

#include <new>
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
    "       dravik-patch survey [--tsv] [--for-image] IMAGE PATH...\n"
    "       dravik-patch bundle IMAGE PATCH... -o OUT [--repair UNDO] [--skip]\n"
    "       dravik-patch find IMAGE PATTERN... [--limit N] [--cpu]\n"
    "       dravik-patch port PATCH IMAGE [--from FROM] -o OUT\n"
    "       dravik-patch port --into DIR PATCH... IMAGE [--from FROM]... [--tsv] [--report FILE]\n"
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
    "      show, apply, revert, diff: done; check: the whole patch applies; find: every\n"
    "      pattern matched; port: ported\n"
    "  1   a file cannot be loaded or the output cannot be written (nothing is written),\n"
    "      or the patch is refused (its errors on standard error); find: a pattern is wrong;\n"
    "      port: the patch does not fit FROM\n"
    "  2   the image is unusable: the listing ends with its error line\n"
    "  3   check: the patch is applied already; apply, port: refused for that reason\n"
    "  4   check: a conflict, or some records applied and some not; apply, revert:\n"
    "      refused for that reason; bundle: a patch conflicts or is applied already,\n"
    "      or two patches clash; find: a pattern matched nothing; port: some record cannot\n"
    "      be ported\n"
    "  64  the command line is wrong\n";

struct ListingArguments {
    enum class Asked { Listing, Help, Version } asked = Asked::Listing;
    std::filesystem::path image;
    std::optional<std::filesystem::path> output;
};

// In order: --help or --version (before "--") answers at once, whatever follows.
ListingArguments parseListingArguments(const std::vector<std::string>& arguments)
{
    ListingArguments listing;
    bool haveImage = false;
    const auto asked = [&](ListingArguments::Asked what) {
        return [&listing, what](const std::string&) { listing.asked = what; };
    };
    const std::vector<Option> options = {
        {.word = "--help", .take = asked(ListingArguments::Asked::Help), .answersAtOnce = true},
        {.word = "--version", .take = asked(ListingArguments::Asked::Version), .answersAtOnce = true},
        {"-o", kFileName, [&](const std::string& value) { listing.output = pathFromText(value); }},
    };
    const bool toList = readOptions(arguments, 0, options, {}, [&](const std::string& word) {
        if (haveImage)
            endWithUsageError("only one IMAGE can be given");
        listing.image = pathFromText(word);
        haveImage = true;
    });
    if (toList && !haveImage)
        endWithUsageError("no IMAGE given");
    return listing;
}

int writeListing(const std::vector<std::string>& words, ByteSink& out)
{
    const ListingArguments arguments = parseListingArguments(words);
    if (arguments.asked == ListingArguments::Asked::Help) {
        out.write(kUsage);
        out.write(kPatchCommandsUsage);
        out.write(kSurveyUsage);
        out.write(kBundleUsage);
        out.write(kFindUsage);
        out.write(kPortIntoUsage);
        out.write(kExitStatusUsage);
        return kExitSuccess;
    }
    if (arguments.asked == ListingArguments::Asked::Version) {
        out.write(std::string("dravik-patch ") + settings::kVersion + "\n");
        return kExitSuccess;
    }
    // The image is never written: replacing it with its own listing would lose the backup.
    if (arguments.output && os::namesSameTarget(arguments.image, *arguments.output))
        endWithUsageError("the output FILE is the IMAGE itself");
    std::optional<os::FileReplacer> file;
    if (arguments.output)
        file.emplace(*arguments.output);
    ByteSink& sink = file ? static_cast<ByteSink&>(*file) : out;
    StreamingListing listing(sink);
    NullGauge gauge;
    const auto outcome =
        listing::runOpenCommand([&] { return os::readImageFile(arguments.image); }, listing, gauge, nullptr);
    listing.flush();
    if (file)
        file->commit();
    return outcome == listing::Identification::Outcome::UnusableImage ? kExitUnusableImage : kExitSuccess;
}

} // namespace

void Messages::tell(const std::string& message) { line("dravik-patch: " + message); }

void Messages::line(const std::string& text)
{
    try {
        m_err.write(text + "\n");
    } catch (const PlatformError&) {
    }
}

void endWithUsageError(const std::string& what)
{
    throw CommandEnd{kExitUsage, what + "\nTry 'dravik-patch --help' for more information."};
}

int runCli(const std::vector<std::string>& arguments, ByteSink& out, ByteSink& err)
{
    Messages messages(err);
    try {
        if (!arguments.empty() && isPatchCommand(arguments.front()))
            return runPatchCommand(arguments, out, messages);
        return writeListing(arguments, out);
    } catch (const CommandEnd& end) {
        messages.tell(end.message);
        return end.status;
    } catch (const PlatformError& error) {
        messages.tell(error.what());
        return kExitFailed;
    } catch (const std::bad_alloc&) {
        messages.tell(messages::kOutOfMemory);
        return kExitFailed;
    }
}

} // namespace dravik::cli
