/*
 * Ports a collection of patch files to one IMAGE and writes the results into a folder that mirrors
 * the inputs' layout. For each patch, a FROM image is picked by the firmware that patch is made
 * for. findPortTargets gathers the patch files, dropping duplicates and anything inside the output
 * folder. portMany first reads every patch once to learn which firmwares are wanted, keeps only
 * the FROMs that match, and builds the PortPairs once. It then ports the patches on the calling
 * thread and one helper thread, and hands entries to the callback strictly in target order.
 * portOutputConflict finds outputs that would clash with each other, with the report or with any
 * input, and writePortedEntry writes one entry below the folder.
 */
#include "PortMany.h"

#include "FileIdentity.h"
#include "FileReplacer.h"
#include "HelperThread.h"
#include "ImageFile.h"
#include "ImageFirmware.h"
#include "PatchClassification.h"
#include "PatchFile.h"
#include "PatchFolders.h"
#include "PatchPort.h"
#include "PatchReading.h"
#include "PlatformError.h"
#include "PortFlow.h"
#include "Survey.h"
#include "VkpCheck.h"
#include "VkpParser.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace dravik::flows {

using namespace vkp;

namespace fs = std::filesystem;

namespace {

// Whether path (relative) begins with the names of prefix.
bool startsWith(const fs::path& path, const fs::path& prefix)
{
    // Comparison is name by name, so src/ab does not start with src/a. An empty prefix matches
    // every path.
    auto at = path.begin();
    for (const fs::path& name : prefix) {
        if (at == path.end() || *at != name)
            return false;
        ++at;
    }
    return true;
}

std::string lowerCase(std::string text)
{
    // Only ASCII A to Z are folded, so the result does not depend on the locale; all other bytes,
    // UTF-8 included, pass unchanged.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

bool hasFullflashFileName(const fs::path& path)
{
    const std::string extension = lowerCase(pathText(path.extension()));
    // The extension is compared without regard to case, so x.BIN and x.Fls both count.
    return extension == ".bin" || extension == ".fls";
}

// The FROM files the paths stand for, in order: a folder's in sorted order.
std::vector<fs::path> fromFiles(const std::vector<fs::path>& paths)
{
    std::vector<fs::path> files;
    for (const fs::path& path : paths) {
        std::error_code error;
        // Anything that is not a folder, including a path that does not exist, is passed on as a
        // file, and its later read reports the problem.
        if (!fs::is_directory(path, error)) {
            files.push_back(path);
            continue;
        }
        std::vector<fs::path> found;
        fs::recursive_directory_iterator it(path, error);
        // Only the iterator's own error ends the walk. An entry whose type cannot be read is just
        // skipped.
        for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            std::error_code ignored;
            if (hasFullflashFileName(it->path()) && it->is_regular_file(ignored))
                found.push_back(it->path());
        }
        // A folder that cannot be walked to the end fails the whole call, instead of only part of
        // the folder being used.
        if (error)
            throw PlatformError(messages::withPath(messages::kCannotOpen, path));
        // Sorting is done within each folder only; the given paths keep the order they were given
        // in.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

struct Source {
    fs::path path;
    ImageFirmware identification; // of a known model: its firmware is there
    FullflashImage image;

    // readSources keeps only identified images, so the optional holds a value for every Source it
    // makes.
    const Firmware& firmware() const { return *identification.firmware; }
};

// IMAGE with each FROM, and alone, prepared once for the ports of the whole run: FROM's reading and IMAGE's index
// are made once, by the first patch that needs them, whichever thread ports it.
struct PreparedPairs {
    // Indexed like sources: a Source's position in that vector selects its pair.
    std::vector<std::unique_ptr<PortPair>> withFrom; // one per source, in order
    PortPair withoutFrom;

    // Each pair is given pointers into image and the sources' bytes, so those must outlive the
    // pairs and must not move.
    PreparedPairs(const std::vector<Source>& sources, const FullflashImage& image)
        : withoutFrom(nullptr, 0, image.data(), static_cast<std::size_t>(image.size()))
    {
        for (const Source& source : sources)
            withFrom.push_back(std::make_unique<PortPair>(source.image.data(),
                                                          static_cast<std::size_t>(source.image.size()), image.data(),
                                                          static_cast<std::size_t>(image.size())));
    }
};

// Reads every FROM once; keeps those of a firmware that some patch is made for, the first of each firmware.
std::vector<Source> readSources(const std::vector<fs::path>& paths, const std::vector<Firmware>& wanted,
                                std::vector<std::string>& notes)
{
    std::vector<Source> kept;
    std::vector<std::pair<Firmware, fs::path>> seen;
    // A folder that cannot be walked throws a PlatformError out of fromFiles; it is not caught
    // here.
    for (const fs::path& path : fromFiles(paths)) {
        const std::string name = "FROM " + pathText(path) + ": ";
        std::error_code error;
        const std::uintmax_t size = fs::file_size(path, error);
        // A size error is not treated as too large; it falls through to readImageFile, which
        // throws and ends the whole run.
        if (!error && size > kLargestImage) {
            notes.push_back(name + "larger than 16 MiB, which no fullflash is: not used");
            continue;
        }
        FullflashImage image = os::readImageFile(path);
        ImageFirmware identification = identifyImageFirmware(image);
        if (!identification.firmware) {
            notes.push_back(name + "the model is unknown: not used");
            continue;
        }
        const Firmware firmware = *identification.firmware;
        // Duplicates are judged by Firmware::matches. The first file of a firmware wins even when
        // no patch wants it, and each later file gets a note naming that first file.
        const auto earlier =
            std::find_if(seen.begin(), seen.end(), [&](const auto& other) { return other.first.matches(firmware); });
        if (earlier != seen.end()) {
            notes.push_back(name + firmwareTag(firmware) + " as " + pathText(earlier->second) + ", which is used");
            continue;
        }
        seen.emplace_back(firmware, path);
        // An identified FROM that no patch wants is recorded in seen but dropped without a note.
        if (std::any_of(wanted.begin(), wanted.end(), [&](const Firmware& w) { return w.matches(firmware); }))
            kept.push_back({path, std::move(identification), std::move(image)});
    }
    return kept;
}

// A patch as read in the first pass: its bytes, or why it cannot be read.
struct PatchBytes {
    std::string bytes;
    std::string unreadable;
};

// IMAGE as every port of the run takes it: read, identified and named once.
struct TargetImage {
    // Holds references only: the image, path and identification live in portMany's frame and
    // outlive every port.
    const FullflashImage& image;
    const fs::path& path;
    const ImageFirmware& identification;
};

void portOne(const PatchBytes& read, const TargetImage& target, const std::vector<Source>& sources,
             const PreparedPairs& pairs, bool fromGiven, ManyPortEntry& entry)
{
    // For an unreadable patch only detail is set; the verdict is left as the entry was made.
    if (!read.unreadable.empty()) {
        entry.detail = read.unreadable;
        return;
    }
    const std::string name = pathText(entry.path);
    // As readPatchFile makes it, from the bytes read in the first pass, and classified as the survey classifies it.
    const PatchFile file = patchFromText(read.bytes, name);
    entry.warnings = warningLines(file.parsed);
    const FullflashImage& image = target.image;
    // The patch is first classified against IMAGE alone, so a patch that already fits or is
    // already applied never reaches the porter.
    const PatchClassification classified =
        classifyPatch({}, file.parsed, image.data(), static_cast<std::size_t>(image.size()));
    if (classified.verdict == Verdict::Refused) {
        entry.verdict = ManyPortVerdict::Refused;
        entry.detail = classified.detail;
        return;
    }
    const Patch& patch = file.parsed.patch;
    entry.records = patch.size();
    if (classified.verdict == Verdict::Applies) {
        entry.verdict = ManyPortVerdict::Fits;
        // A fitting patch is written out unchanged: its text is the bytes as they were read.
        entry.text = read.bytes;
        return;
    }
    if (classified.verdict == Verdict::Applied) {
        entry.verdict = ManyPortVerdict::Applied;
        return;
    }
    const Source* source = nullptr;
    // The first kept source whose firmware matches madeFor is used. A patch that names no
    // firmware, or has no matching FROM, is ported without FROM.
    if (entry.madeFor) {
        for (const Source& candidate : sources) {
            if (candidate.firmware().matches(*entry.madeFor)) {
                source = &candidate;
                break;
            }
        }
    }
    entry.throughPorter = true;
    // The reason for going without FROM is recorded only when FROM paths were given at all.
    if (source != nullptr)
        entry.from = source->path;
    else if (fromGiven)
        entry.withoutFrom =
            entry.madeFor ? "no FROM is " + firmwareTag(*entry.madeFor) : std::string("the patch names no firmware");
    // source points into sources' own storage, so subtracting sources.data() gives its index, and
    // that index picks its prepared pair.
    const PortPair* pair = source != nullptr ? pairs.withFrom[static_cast<std::size_t>(source - sources.data())].get()
                                             : &pairs.withoutFrom;
    const PortImages images{&image,
                            target.path,
                            source ? &source->image : nullptr,
                            source ? source->path : fs::path(),
                            pair,
                            &target.identification,
                            source ? &source->identification : nullptr};
    PortFlowResult port = runPortFlow(file, name, images);
    entry.report = std::move(port.reportText);
    switch (port.outcome) {
    case PortOutcome::Ported:
        entry.verdict = ManyPortVerdict::Ported;
        entry.text = std::move(port.portedText);
        return;
    case PortOutcome::AppliedAlready:
        entry.verdict = ManyPortVerdict::Applied;
        // The flow fills reportText only for NotPorted and Ported, so for an applied patch the
        // report is built here from port.report.
        entry.report = portReportText(patch, port.report);
        return;
    case PortOutcome::NotPorted:
        entry.verdict = ManyPortVerdict::NotPorted;
        entry.detail = firstNotPortedLine(patch, port.report);
        return;
    case PortOutcome::DoesNotFitFrom:
        entry.verdict = ManyPortVerdict::NotPorted;
        // The report repeats the detail text, followed by a line end.
        entry.detail = "the patch does not fit FROM: " + port.report.fromConflict;
        entry.report = entry.detail + "\n";
        return;
    case PortOutcome::ImageTooLarge:
        entry.verdict = ManyPortVerdict::NotPorted;
        entry.detail = pathText(port.tooLarge) + " is larger than 16 MiB: no fullflash is; not ported";
        entry.report = entry.detail + "\n";
        return;
    case PortOutcome::Unreadable: // the patch was read, and so were the images
    case PortOutcome::Refused:    // refused above
    case PortOutcome::Cancelled:  // nothing cancels it
        break;
    }
    // Any outcome left over counts as not ported, with the platform's message as the detail.
    entry.verdict = ManyPortVerdict::NotPorted;
    entry.detail = port.unreadable;
}

} // namespace

// Unreadable, and any value outside the enum, fall through to the last line, so a name is always
// returned.
std::string_view manyPortVerdictName(ManyPortVerdict verdict)
{
    switch (verdict) {
    case ManyPortVerdict::Ported:
        return "ported";
    case ManyPortVerdict::Fits:
        return "fits";
    case ManyPortVerdict::Applied:
        return "applied";
    case ManyPortVerdict::NotPorted:
        return "not-ported";
    case ManyPortVerdict::Refused:
        return "refused";
    case ManyPortVerdict::Unreadable:
        break;
    }
    return "unreadable";
}

std::vector<PortTarget> findPortTargets(const std::vector<fs::path>& paths, const std::optional<fs::path>& outputFolder)
{

    std::vector<PortTarget> targets;
    std::set<fs::path> named;
    // Unreadable targets are always added. A readable target is dropped when its resolved path was
    // added before, so the same file named twice, or reached through two folders, is ported once.
    const auto add = [&](PortTarget target) {
        if (target.unreadable.empty() && !named.insert(resolvedPath(target.path)).second)
            return;
        targets.push_back(std::move(target));
    };
    for (const fs::path& path : paths) {
        std::error_code error;
        if (!fs::is_directory(path, error)) {
            const fs::path name = path.filename();
            // A single file's relative name is its file name. A path without a file name, such as
            // one ending in a separator, keeps the whole path.
            add({path, name.empty() ? path : name, {}});
            continue;
        }
        // The output folder's place below this folder, where it lies there: the walk finds only real folders.
        const std::optional<fs::path> skipped = outputFolder ? placeBelow(*outputFolder, path) : std::nullopt;
        for (FoundPatchFile& found : findPatchFiles({path})) {
            // relative becomes the entry's place in the output folder, mirroring the layout under
            // the folder given.
            fs::path relative = found.path.lexically_relative(path);
            // Example: folder /p with output folder /p/out gives skipped "out", so /p/out/x.vkp,
            // relative out/x.vkp, is left out.
            if (skipped && startsWith(relative, *skipped))
                continue;
            add({std::move(found.path), std::move(relative), std::move(found.unreadable)});
        }
    }
    return targets;
}

ManyPortResult portMany(const std::vector<PortTarget>& targets, const FullflashImage& image, const fs::path& imagePath,
                        const std::vector<fs::path>& fromPaths, const std::function<bool(ManyPortEntry& entry)>& each,
                        const std::function<void(const std::string& note)>& noted)
{
    // First every patch read, once: the firmwares they are made for tell which FROMs to keep.
    std::vector<PatchBytes> reads(targets.size());
    // reads and entries are indexed like targets throughout the run.
    std::vector<ManyPortEntry> entries(targets.size());
    std::vector<Firmware> wanted;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        ManyPortEntry& entry = entries[i];
        entry.path = targets[i].path;
        entry.relative = targets[i].relative;
        // An unreadable target is not read again; its reason is handed on to the porting pass.
        if (!targets[i].unreadable.empty()) {
            reads[i].unreadable = targets[i].unreadable;
            continue;
        }
        try {
            os::readTextFile(targets[i].path, reads[i].bytes);
        } catch (const PlatformError& error) {
            reads[i].unreadable = error.what();
            continue;
        }
        entry.header = readPatchHeader(reads[i].bytes);
        entry.madeFor = patchFirmware(entry.header, entry.path);
        // wanted keeps one firmware for each group that matches counts as the same, in first-seen
        // order.
        if (entry.madeFor && std::none_of(wanted.begin(), wanted.end(),
                                          [&](const Firmware& firmware) { return firmware.matches(*entry.madeFor); }))
            wanted.push_back(*entry.madeFor);
    }
    ManyPortResult result;
    const std::vector<Source> sources = readSources(fromPaths, wanted, result.notes);
    // Notes reach noted before any patch is ported, and are also returned in result.notes.
    if (noted)
        for (const std::string& note : result.notes)
            noted(note);
    // The pairs are built only after sources is final, because they point into the sources'
    // images.
    const PreparedPairs pairs(sources, image);
    const ImageFirmware imageFirmware = identifyImageFirmware(image);
    const TargetImage target{image, imagePath, imageFirmware};

    // Ported on two threads, the calling one and a helper, each taking the next patch; the entries are handed to
    // each in order, from the calling thread, as soon as they and all before them are done.
    std::mutex mutex;
    std::condition_variable doneOne;
    std::vector<bool> done(targets.size(), false);
    // fetch_add on next gives each index to exactly one thread. stop is raised when the callback
    // declines, when an exception leaves the loop, or at the end.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr helperFailure;
    const auto portNext = [&] {
        const std::size_t i = next.fetch_add(1);
        if (i >= targets.size())
            return false;
        portOne(reads[i], target, sources, pairs, !fromPaths.empty(), entries[i]);
        // The patch bytes are freed once the patch is ported, so only unported patches keep their
        // text in memory.
        reads[i] = PatchBytes{};
        // done and helperFailure are touched only under the mutex. The notify wakes the calling
        // thread if it is waiting for this entry.
        const std::lock_guard<std::mutex> lock(mutex);
        done[i] = true;
        doneOne.notify_all();
        return true;
    };
    HelperThread helper([&] {
        try {
            // stop is checked before each new patch, so after a stop the helper finishes at most
            // the patch it already holds.
            while (!stop.load() && portNext()) {
            }
        } catch (...) {
            // The helper's exception is stored for the calling thread to rethrow, and the helper
            // takes no further patch.
            const std::lock_guard<std::mutex> lock(mutex);
            helperFailure = std::current_exception();
            doneOne.notify_all();
        }
    });
    // Whatever ends the loop (each, or an exception from it), the helper takes no further patch.
    const struct StopHelper {
        std::atomic<bool>& stop;
        // stopHelper is declared after helper, so on any exit, including a throw, it is destroyed
        // first and raises stop before the helper thread's object is destroyed.
        ~StopHelper() { stop.store(true); }
    } stopHelper{stop};
    // delivered is the next entry to hand over. Entries after it may already have been ported by
    // either thread.
    for (std::size_t delivered = 0; delivered < targets.size(); ++delivered) {
        while (true) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                // A failure in the helper is rethrown on the calling thread before anything is
                // delivered.
                if (helperFailure)
                    std::rethrow_exception(helperFailure);
                if (done[delivered])
                    break;
                // When no patch is left to take, or the run is stopping, the caller waits for the
                // entry it needs instead of spinning.
                if (next.load() >= targets.size() || stop.load()) {
                    doneOne.wait(lock, [&] { return done[delivered] || helperFailure != nullptr; });
                    continue;
                }
            }
            // Otherwise the caller ports the next untaken patch itself, which may come after
            // delivered, and then checks again.
            portNext();
        }
        ManyPortEntry entry = std::move(entries[delivered]);
        // When each returns false, the run stops and the entries not yet delivered are dropped.
        if (!each(entry)) {
            stop.store(true);
            break;
        }
    }
    // On the normal path the helper is joined here, so no thread uses this frame's locals after
    // the return.
    stop.store(true);
    helper.join();
    // result carries only the notes; the entries have gone out through each.
    return result;
}

std::string portOutputConflict(const std::vector<PortTarget>& targets, const fs::path& folder,
                               const std::vector<fs::path>& otherInputs, const std::optional<fs::path>& report)
{
    std::vector<fs::path> inputs = otherInputs;
    for (const PortTarget& target : targets)
        inputs.push_back(target.path);
    // Inputs are grouped by their lowercased resolved file name, so an output is compared first
    // only with inputs that share its name.
    const auto nameOf = [](const fs::path& path) { return lowerCase(pathText(resolvedPath(path).filename())); };
    std::multimap<std::string, std::size_t> byName;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        byName.emplace(nameOf(inputs[i]), i);
    const auto isInput = [](const fs::path& output, const fs::path& input) {
        return os::namesSameTarget(output, input)
                   ? "the output " + pathText(output) + " is the input " + pathText(input)
                   : std::string();
    };
    // Names that differ only in letter case are one file on Windows: a collection written there must not lose one.
    std::map<std::string, std::size_t> outputs;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        const fs::path output = folder / targets[t].relative;
        // The key is the lowercased, normalised path. Example: a/X.vkp and a/x.vkp give the same
        // key and are refused as one output.
        const auto [earlier, fresh] = outputs.emplace(lowerCase(pathText(output.lexically_normal())), t);
        if (!fresh)
            return pathText(targets[earlier->second].path) + " and " + pathText(targets[t].path) +
                   " would both be written to " + pathText(output);
        if (report && os::namesSameTarget(*report, output))
            return "the report " + pathText(*report) + " is the output " + pathText(output);
        std::error_code error;
        // An output that does not exist yet is checked only against the other outputs and the
        // report.
        if (!fs::exists(output, error))
            continue;
        const auto [first, last] = byName.equal_range(nameOf(output));
        for (auto it = first; it != last; ++it)
            if (std::string reason = isInput(output, inputs[it->second]); !reason.empty())
                return reason;
        // A file with more than one hard link may be an input under another name, so every input
        // is compared with it, not only those of the same name.
        if (fs::hard_link_count(output, error) > 1 && !error)
            for (const fs::path& input : inputs)
                if (std::string reason = isInput(output, input); !reason.empty())
                    return reason;
    }
    // The report is checked against every input. An empty return means no clash was found.
    if (report)
        for (const fs::path& input : inputs)
            if (std::string reason = isInput(*report, input); !reason.empty())
                return reason;
    return {};
}

fs::path writePortedEntry(const ManyPortEntry& entry, const fs::path& folder)
{
    const fs::path target = folder / entry.relative;
    std::error_code error;
    // Parent folders are created as the relative path needs them; a folder that already exists is
    // no error.
    fs::create_directories(target.parent_path(), error);
    if (error)
        throw PlatformError(messages::withPath(messages::kCannotCreate, target.parent_path()));
    // The entry's text, ported or unchanged, replaces any file already at the target.
    os::replaceFile(target, entry.text);
    return target;
}

} // namespace dravik::flows
