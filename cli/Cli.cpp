/*
 * Holds the top-level entry runCli, the plain listing command, and the helpers every command
 * shares for standard error and for ending early. runCli sends a command line whose first word is
 * a patch command to runPatchCommand; any other command line, empty included, goes to
 * writeListing. Every CommandEnd, PlatformError and std::bad_alloc thrown below is caught in
 * runCli, told through Messages, and turned into the exit status. The listing writes through an
 * os::FileReplacer that is committed only after the listing has been flushed.
 */
#include "Cli.h"

#include "CommandHelp.h"
#include "FileReplacer.h"
#include "ImageFile.h"
#include "OpenCommand.h"
#include "OptionReader.h"
#include "PatchCommands.h"
#include "PatchReading.h"
#include "PlatformError.h"
#include "ProgressGauge.h"
#include "Settings.h"
#include "StreamingListing.h"

#include <new>
#include <optional>

namespace dravik::cli {

namespace {

// What the listing command line asks for: by default the listing itself; --help or --version
// replaces it.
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
    // Builds one callback per answer; each callback captures listing by reference and its own
    // answer by value, so both options can share this one helper.
    const auto asked = [&](ListingArguments::Asked what) {
        return [&listing, what](const std::string&) { listing.asked = what; };
    };
    const std::vector<Option> options = {
        {.word = "--help", .take = asked(ListingArguments::Asked::Help), .answersAtOnce = true},
        {.word = "--version", .take = asked(ListingArguments::Asked::Version), .answersAtOnce = true},
        {"-o", kFileName, [&](const std::string& value) { listing.output = pathFromText(value); }},
    };
    // Reading starts at index 0, because the listing has no subcommand word. toList is false once
    // --help or --version has answered, so a missing IMAGE is then no error.
    const bool toList = readOptions(arguments, 0, options, {}, [&](const std::string& word) {
        // A second IMAGE is a usage error even when the two names are the same.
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
        out.write(overviewText());
        return kExitSuccess;
    }
    if (arguments.asked == ListingArguments::Asked::Version) {
        out.write(std::string("dravik-patch ") + settings::kVersion + "\n");
        return kExitSuccess;
    }
    // The image is never written: replacing it with its own listing would lose the backup.
    if (arguments.output && flows::inputNamedBy(*arguments.output, {arguments.image}))
        endWithUsageError("the output FILE is the IMAGE itself");
    // The replacer exists only with -o; otherwise the listing goes straight to out.
    std::optional<os::FileReplacer> file;
    if (arguments.output)
        file.emplace(*arguments.output);
    ByteSink& sink = file ? static_cast<ByteSink&>(*file) : out;
    StreamingListing listing(sink);
    NullGauge gauge;
    const auto outcome =
        listing::runOpenCommand([&] { return os::readImageFile(arguments.image); }, listing, gauge, nullptr);
    // Flush comes before commit, so that the committed file holds the whole listing; an exception
    // from the open or the flush skips the commit.
    listing.flush();
    if (file)
        file->commit();
    // Only an unusable image changes the status (to 2); every other finding, an unknown model
    // included, still ends with 0.
    return outcome == listing::Identification::Finding::UnusableImage ? kExitUnusableImage : kExitSuccess;
}

} // namespace

void Messages::tell(const std::string& message) { line("dravik-patch: " + message); }

void Messages::line(const std::string& text)
{
    // Only a PlatformError from the write is dropped, since there is nowhere left to report it;
    // any other exception still propagates.
    try {
        m_err.write(text + "\n");
    } catch (const PlatformError&) {
    }
}

void endWithUsageError(const std::string& what)
{
    throw CommandEnd{kExitUsage, what + "\nTry 'dravik-patch --help' for more information."};
}

void refuseOverwriting(const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs)
{
    if (const std::optional<std::filesystem::path> input = flows::inputNamedBy(output, inputs))
        endWithUsageError("the output " + pathText(output) + " is the input " + pathText(*input));
}

int runCli(const std::vector<std::string>& arguments, ByteSink& out, ByteSink& err)
{
    Messages messages(err);
    // The listing speaks the window's German; the patch commands speak English and say the cause.
    const bool patchCommand = !arguments.empty() && isPatchCommand(arguments.front());
    try {
        if (patchCommand)
            return runPatchCommand(arguments, out, messages);
        return writeListing(arguments, out);
    } catch (const CommandEnd& end) {
        messages.tell(end.message);
        return end.status;
    } catch (const PlatformError& error) {
        // Patch commands report a PlatformError in English, and the listing in the text of what();
        // both end with status 1.
        messages.tell(patchCommand ? error.english() : error.what());
        return kExitFailed;
    } catch (const std::bad_alloc&) {
        messages.tell(patchCommand ? messages::kOutOfMemoryInEnglish : messages::kOutOfMemory);
        return kExitFailed;
    }
}

} // namespace dravik::cli
