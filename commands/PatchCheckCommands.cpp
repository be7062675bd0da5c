/*
 * Drives the Patch check window. A worker thread surveys patch files and folders against the open
 * image and turns the result into a PatchCheckReport: rows whose verdicts, clashes, first ticks
 * and notes line up by index with patchPaths. The GUI thread polls takeSurvey until the thread
 * finishes, then adopts the report. With keepTicks, a report of the same image keeps the earlier
 * ticks, and arrange rebuilds the shown order, filters and totals. Ported patches are held in
 * memory in m_held until heldPortsSaved turns them into files. Save and apply-to-copy build a
 * bundle from the ticked rows and refuse when m_generation or the open image has changed during
 * their dialogs.
 */
#include "PatchCheckCommands.h"

#include "ErrorDisplay.h"
#include "FileIdentity.h"
#include "FileReplacer.h"
#include "ImageFile.h"
#include "ImageFirmware.h"
#include "LineText.h"
#include "MainWindowCommands.h"
#include "PatchBundling.h"
#include "PatchFile.h"
#include "PatchReading.h"
#include "PlatformError.h"
#include "Survey.h"
#include "VkpCheck.h"
#include "VkpParser.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <system_error>
#include <thread>

namespace dravik {

namespace fs = std::filesystem;

namespace {

// Only the ASCII letters A to Z change; other bytes, including those of UTF-8 sequences, stay as
// they are.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Each LF gets a CR before it, so "a\nb" becomes "a\r\nb"; text that already holds CR LF would
// gain a second CR.
std::string withCrLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The values are read as 0xRRGGBB, as the comments give them. Refused, Unreadable and any verdict
// not listed fall through to grey.
std::uint32_t verdictRgb(vkp::Verdict verdict)
{
    switch (verdict) {
    case vkp::Verdict::Applies:
        return 0x008000; // green
    case vkp::Verdict::Applied:
        return 0x0000C0; // blue
    case vkp::Verdict::PartlyApplied:
        return 0xE07000; // orange
    case vkp::Verdict::Conflict:
        return 0xC00000; // red
    case vkp::Verdict::Refused:
    case vkp::Verdict::Unreadable:
        break;
    }
    return 0x808080; // grey
}

// The path as the table names it: below base where it lies under it, else whole.
std::string rowName(const fs::path& path, const fs::path& base)
{
    // The relative form is used only when the path stays under base. With base "p", "p/a/x.vkp"
    // becomes "a/x.vkp", while "q/y.vkp" gives "../q/y.vkp" and is shown whole.
    if (!base.empty()) {
        const fs::path relative = path.lexically_relative(base);
        if (!relative.empty() && *relative.begin() != "..")
            return pathText(relative);
    }
    return pathText(path);
}

// The deepest folder that holds every path given (compared as written, not resolved); empty when there is none.
fs::path commonFolder(const std::vector<fs::path>& paths)
{
    // The shared prefix is taken component by component: "a/b/x.vkp" and "a/c/y.vkp" give "a". A
    // single path gives its own folder, and no paths give an empty result.
    fs::path common;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const fs::path folder = paths[i].parent_path();
        if (i == 0) {
            common = folder;
            continue;
        }
        fs::path shared;
        for (auto a = common.begin(), b = folder.begin(); a != common.end() && b != folder.end() && *a == *b; ++a, ++b)
            shared /= *a;
        common = shared;
    }
    return common;
}

} // namespace

bool isPatchPath(const fs::path& path)
{
    std::error_code error;
    // The error_code overload means a path that cannot be examined counts as no directory instead
    // of throwing.
    if (fs::is_directory(path, error))
        return true;
    return vkp::hasPatchFileName(path);
}

namespace {

// Whether the survey of folder finds file already: a patch's name, somewhere below the folder.
bool foundBelow(const fs::path& file, const fs::path& folder)
{
    std::error_code error;
    return vkp::hasPatchFileName(file) && fs::is_directory(folder, error) && flows::placeBelow(file, folder);
}

// Whether one of the paths surveyed stands for the file: it names it, or the file lies in a folder it names.
bool surveyedAlready(const fs::path& file, const std::vector<fs::path>& surveyed)
{
    return std::any_of(surveyed.begin(), surveyed.end(),
                       [&](const fs::path& path) { return os::namesSameTarget(path, file) || foundBelow(file, path); });
}

} // namespace

PatchCheckReport surveyForPatchCheck(const fs::path& image, const std::vector<fs::path>& paths,
                                     const std::vector<vkp::HeldPatch>& held, std::atomic<std::size_t>& total,
                                     std::atomic<std::size_t>& done, const std::atomic<bool>& cancel)
{
    PatchCheckReport report;
    report.image = image;
    report.surveyed = paths;
    std::optional<vkp::Firmware> firmware;
    std::string model;
    // The lambda scopes the image bytes, so they are released once the survey returns, while
    // firmware and model are kept for the rows. This runs on the survey thread, and the survey
    // updates total and done and watches cancel.
    const vkp::SurveyResult result = [&] {
        const FullflashImage bytes = os::readImageFile(image);
        const flows::ImageFirmware imageFirmware = flows::identifyImageFirmware(bytes);
        firmware = imageFirmware.firmware;
        model = imageFirmware.displayName;
        vkp::SurveyOptions options;
        options.total = &total;
        options.done = &done;
        options.cancel = &cancel;
        options.held = held;
        return vkp::surveyPatches(paths, bytes.data(), static_cast<std::size_t>(bytes.size()), options);
    }();
    // An image given without a folder is reported as being in ".".
    report.imageLine = "Checked against " + pathText(image.filename()) + " (" + model + "), in " +
                       pathText(image.parent_path().empty() ? fs::path(".") : image.parent_path());
    const fs::path base = commonFolder(paths);
    report.rows.reserve(result.entries.size());
    report.patchPaths.reserve(result.entries.size());
    // Each entry yields one row and one patchPath at the same index; the other methods index both
    // vectors together.
    for (const vkp::SurveyEntry& entry : result.entries) {
        PatchCheckRow row;
        row.held = entry.held;
        // Held rows are named by their place plus the held suffix and are never made relative to
        // base.
        row.name = entry.held ? pathText(entry.path) + std::string(kHeldNameSuffix) : rowName(entry.path, base);
        row.path = pathText(entry.path);
        row.verdict = vkp::verdictName(entry.verdict);
        row.portable = entry.verdict == vkp::Verdict::Conflict && !entry.held;
        row.records = vkp::recordsText(entry);
        row.detail = vkp::surveyDetail(entry);
        row.verdictRgb = verdictRgb(entry.verdict);
        row.title =
            (entry.held ? std::string(kPortedTitleMark) : std::string()) + vkp::displayTitle(entry.header, entry.path);
        // A non-empty madeFor text marks the row as made for another firmware and replaces the
        // header's tag in the firmware column.
        const std::string madeFor = vkp::madeForText(entry, firmware);
        row.otherFirmware = !madeFor.empty();
        row.madeFor = entry.header.firmware ? vkp::firmwareTag(*entry.header.firmware) : std::string();
        row.firmware = row.otherFirmware ? madeFor : row.madeFor;
        // Only Applies and PartlyApplied rows can ever be ticked; setChosen and chooseAllShown
        // enforce this as well.
        row.choosable = entry.verdict == vkp::Verdict::Applies || entry.verdict == vkp::Verdict::PartlyApplied;
        report.rows.push_back(std::move(row));
        report.patchPaths.push_back(entry.path);
    }
    // clashesWith lists, for each row index, the rows it clashes with, in both directions.
    std::vector<std::vector<std::size_t>> clashesWith(report.rows.size());
    for (const vkp::Clash& clash : result.clashes) {
        std::string more;
        // The count of further addresses is spelled out: others = 2 gives " (and 2 more
        // addresses)".
        if (clash.others > 0)
            more =
                " (and " + std::to_string(clash.others) + (clash.others == 1 ? " more address)" : " more addresses)");
        std::string text = formatAddress(clash.address) + more + ": " + report.rows[clash.first].name + " and " +
                           report.rows[clash.second].name;
        report.clashes.push_back(text);
        report.clashPairs.push_back({clash.first, clash.second, std::move(text)});
        clashesWith[clash.first].push_back(clash.second);
        clashesWith[clash.second].push_back(clash.first);
    }
    // The survey may count more clashes than it lists. The comparison keeps the unsigned
    // subtraction from wrapping around.
    report.unlistedClashes = result.clashCount > result.clashes.size() ? result.clashCount - result.clashes.size() : 0;
    if (report.unlistedClashes > 0)
        report.clashes.push_back("and " + std::to_string(report.unlistedClashes) + " more clashes");
    // Ticked at first: what can be joined, made for this firmware, and clashing with no row ticked before it.
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        PatchCheckRow& row = report.rows[i];
        bool clashesWithTicked = false;
        // Only earlier rows can take a tick away. If rows 0 and 2 clash and both can be chosen,
        // row 0 is ticked and row 2 is not.
        for (const std::size_t other : clashesWith[i])
            clashesWithTicked = clashesWithTicked || (other < i && report.rows[other].chosen);
        row.chosen = row.choosable && !row.otherFirmware && !clashesWithTicked;
        if (clashesWith[i].empty())
            continue;
        row.clashing = true;
        std::string with = "clashes with ";
        // At most three names are spelled out: five clashes give "clashes with A, B, C and 2
        // more".
        constexpr std::size_t kNamed = 3;
        for (std::size_t k = 0; k < clashesWith[i].size() && k < kNamed; ++k)
            with += (k == 0 ? "" : ", ") + report.rows[clashesWith[i][k]].name;
        if (clashesWith[i].size() > kNamed)
            with += " and " + std::to_string(clashesWith[i].size() - kNamed) + " more";
        row.detail = row.detail.empty() ? with : with + "; " + row.detail;
    }
    StringSink table;
    vkp::writeSurveyTable(result, table, firmware);
    // The table text gets CR LF line breaks; copyReport puts this text on the clipboard.
    report.tableText = withCrLf(table.text);
    report.countsLine = vkp::surveyCountsLine(result);
    return report;
}

std::string patchCheckCaption(const PatchCheckReport& report)
{
    // Without a report image, the plain caption is used.
    if (report.image.empty())
        return std::string(kPatchCheckCaption);
    return std::string(kPatchCheckCaption) + ": " + pathText(report.image.filename());
}

std::string recordChecksText(const fs::path& image, const fs::path& patch, const std::string* held)
{
    const std::string name = pathText(patch);
    std::string buffer;
    // A held patch is parsed from its text in memory and has no file to open.
    const vkp::PatchFile file =
        held != nullptr ? vkp::patchFromText(*held, name) : vkp::readPatchFile(patch, buffer, name);
    // The patch, not the image: what the table calls unreadable.
    if (!file.readable())
        return file.unreadable + "\n";
    std::string out;
    for (const std::string& warning : vkp::warningLines(file.parsed))
        out += warning + "\n";
    // An unusable patch lists its warnings, its refusal lines and the refused text, and the image
    // is not read at all.
    if (!file.usable()) {
        for (const std::string& line : vkp::refusalLines(file))
            out += line + "\n";
        return out + vkp::refusedText(name) + "\n";
    }
    // The image is read for each call, so the checks reflect the image file as it is now.
    const FullflashImage bytes = os::readImageFile(image);
    const vkp::CheckReport report =
        vkp::checkPatch(file.parsed.patch, bytes.data(), static_cast<std::size_t>(bytes.size()));
    return out + vkp::checkText(file.parsed.patch, report);
}

std::string surveyProgressText(std::size_t done, std::size_t total, bool finished, bool cancelled)
{
    // Cancelled wins over finished; for example "cancelled after 3 of 10 patches".
    if (cancelled)
        return "cancelled after " + std::to_string(done) + " of " + std::to_string(total) + " patches";
    if (finished)
        return std::to_string(done) + (done == 1 ? " patch checked" : " patches checked");
    return "checking patches: " + std::to_string(done) + " of " + std::to_string(total) + " read";
}

// A survey on its thread: what it shares with the GUI thread. The report and the failure are written by the
// thread before it sets finished, and read by the GUI thread only after it has seen finished.
struct PatchCheckCommands::RunningSurvey {
    std::atomic<std::size_t> total{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    bool cancelled = false;
    bool keepTicks = false;      // a survey of the same image again: the rows there were keep their ticks
    std::uint64_t openCount = 0; // the open it belongs to: a report of an image opened before is dropped
    std::optional<PatchCheckReport> report;
    std::exception_ptr failure;
    std::thread thread;

    ~RunningSurvey()
    {
        // The flag is set before the join so that destroying a survey stops its thread early; the
        // join keeps the thread from writing into members that are about to go away.
        cancel = true;
        if (thread.joinable())
            thread.join();
    }
};

PatchCheckCommands::PatchCheckCommands(MainWindowCommands& mainWindow, PatchCheckView& view)
    : m_mainWindow(mainWindow), m_view(view)
{
    // The listener captures this, and the destructor clears it before the object goes.
    m_mainWindow.setImageOpenedListener([this] { imageChanged(); });
}

PatchCheckCommands::~PatchCheckCommands() { m_mainWindow.setImageOpenedListener({}); }

void PatchCheckCommands::dropFiles(const std::vector<fs::path>& paths)
{
    // A drop is ignored while an image is being opened. Paths that are all patches or folders are
    // surveyed, and a single other path is opened as the image; any other mix does nothing.
    if (m_mainWindow.openRunning() || paths.empty())
        return;
    bool allPatches = true;
    for (const fs::path& path : paths)
        allPatches = allPatches && isPatchPath(path);
    if (allPatches)
        checkPatches(paths);
    else if (paths.size() == 1)
        m_mainWindow.openImageFile(paths.front());
}

void PatchCheckCommands::checkPatchesFromDialog()
{
    runShowingErrors(m_view, [this] {
        const std::optional<fs::path>& image = m_mainWindow.openImagePath();
        // With no image open, checkPatches({}) shows the "open an image first" box instead of a
        // file dialog.
        if (!image) {
            checkPatches({});
            return;
        }
        // The dialog starts in the image's folder. A cancelled dialog or an empty choice does
        // nothing.
        const std::optional<std::vector<fs::path>> paths = m_view.runCheckPatchesDialog(image->parent_path());
        if (paths && !paths->empty())
            checkPatches(*paths);
    });
}

void PatchCheckCommands::checkFolderFromDialog()
{
    runShowingErrors(m_view, [this] {
        const std::optional<fs::path>& image = m_mainWindow.openImagePath();
        if (!image) {
            checkPatches({});
            return;
        }
        const std::optional<fs::path> folder = m_view.runCheckFolderDialog(image->parent_path());
        if (folder && !folder->empty())
            checkPatches({*folder});
    });
}

void PatchCheckCommands::checkPatches(const std::vector<fs::path>& paths)
{
    runShowingErrors(m_view, [&] {
        if (!m_mainWindow.openImagePath()) {
            m_view.showMessageBox(
                {true, std::string(kOpenImageFirstText), std::string(kPatchCheckCaption), MessageIcon::Information});
            return;
        }
        // A new check drops every held port. Any answer but Yes leaves the held patches, the
        // report and its state untouched.
        if (!m_held.empty()) {
            const QuestionAnswer drop =
                m_view.askQuestion({std::to_string(m_held.size()) + std::string(kDropHeldQuestionText),
                                    std::string(kPatchCheckCaption), false});
            if (drop != QuestionAnswer::Yes)
                return;
        }
        m_held.clear();
        m_portNotes.clear();
        // Sorting and filters go back to their defaults, and keepTicks is false, so the first
        // ticks come from the survey.
        m_sortColumn.reset();
        m_descending = false;
        m_verdictFilter = 0;
        m_textFilter.clear();
        startSurvey(paths, false);
    });
}

void PatchCheckCommands::addPatch(const fs::path& path) { addPatches({path}); }

void PatchCheckCommands::addPatches(const std::vector<fs::path>& added)
{
    runShowingErrors(m_view, [&] {
        if (!m_mainWindow.openImagePath())
            return;
        // The new survey covers the old paths plus each added path not yet covered. A path is
        // covered when a surveyed file or folder stands for it or a file row already names it.
        // Because the check runs against the growing list, duplicates within added are also
        // skipped.
        std::vector<fs::path> paths = m_surveyed;
        for (const fs::path& path : added) {
            bool listed = surveyedAlready(path, paths);
            for (std::size_t row = 0; row < m_report.patchPaths.size() && !listed; ++row)
                listed = !m_report.rows[row].held && os::namesSameTarget(m_report.patchPaths[row], path);
            if (!listed)
                paths.push_back(path);
        }
        startSurvey(paths, true);
    });
}

void PatchCheckCommands::holdPorted(std::vector<flows::ManyPortEntry> ported, std::vector<PortNote> notes)
{
    runShowingErrors(m_view, [&] {
        if (!m_mainWindow.openImagePath())
            return;
        // bySource maps a ported patch's source path to its index in m_held.
        std::map<fs::path, std::size_t> bySource; // into m_held
        std::set<std::string> places;             // in lower case: on Windows, one file
        for (std::size_t i = 0; i < m_held.size(); ++i) {
            bySource.emplace(m_held[i].path, i);
            places.insert(lowerAscii(pathText(m_held[i].relative)));
        }
        for (flows::ManyPortEntry& entry : ported) {
            // A patch ported again replaces the one held from it, in its place; another at a place taken gets a
            // place of its own.
            const auto same = bySource.find(entry.path);
            if (same != bySource.end()) {
                entry.relative = m_held[same->second].relative;
            } else {
                const fs::path relative = entry.relative;
                // A place already taken gets a numbered suffix: with "dir/x.vkp" taken, the next
                // tried is "dir/x-2.vkp", then "dir/x-3.vkp".
                for (int n = 2; places.count(lowerAscii(pathText(entry.relative))) > 0; ++n)
                    entry.relative =
                        relative.parent_path() / pathFromText(pathText(relative.stem()) + "-" + std::to_string(n) +
                                                              pathText(relative.extension()));
                places.insert(lowerAscii(pathText(entry.relative)));
            }
            // The source row's note points to the held row that replaces it.
            m_portNotes[entry.path] = "ported: see " + pathText(entry.relative) + std::string(kHeldNameSuffix);
            if (same != bySource.end()) {
                m_held[same->second] = std::move(entry);
            } else {
                bySource.emplace(entry.path, m_held.size());
                m_held.push_back(std::move(entry));
            }
        }
        // The notes given are applied after the loop, so they overwrite the notes it wrote for the
        // same patch.
        for (PortNote& note : notes)
            m_portNotes[note.patch] = std::move(note.text);
        // The same paths are surveyed again, now with the held patches, and the ticks are kept.
        startSurvey(m_surveyed, true);
    });
}

void PatchCheckCommands::heldPortsSaved(const std::vector<fs::path>& written)
{
    runShowingErrors(m_view, [&] {
        if (!m_mainWindow.openImagePath())
            return;
        // written[i] is taken to be the file saved for m_held[i], in order; only the first
        // min(written, held) entries are matched.
        const std::size_t saved = std::min(written.size(), m_held.size());
        std::vector<fs::path> paths = m_surveyed;
        std::map<fs::path, fs::path> fileOf; // a held place, and the file written for it
        for (std::size_t i = 0; i < saved; ++i) {
            fileOf.emplace(m_held[i].relative, written[i]);
            m_portNotes[m_held[i].path] = "ported: saved as " + pathText(written[i]);
            if (!surveyedAlready(written[i], m_surveyed))
                paths.push_back(written[i]);
        }
        // The held rows are those files now, and take their ticks into the survey below.
        for (std::size_t row = 0; row < m_report.rows.size() && row < m_report.patchPaths.size(); ++row) {
            const auto file = m_report.rows[row].held ? fileOf.find(m_report.patchPaths[row]) : fileOf.end();
            if (file == fileOf.end())
                continue;
            m_report.patchPaths[row] = file->second;
            m_report.rows[row].held = false;
        }
        // The saved entries are the first ones, so removing them from the front keeps the rest in
        // order.
        m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(saved));
        startSurvey(paths, true);
    });
}

std::map<fs::path, const flows::ManyPortEntry*> PatchCheckCommands::heldPlaces() const
{
    // Keyed by place, which is the patch path of a held row. The pointers stay valid only until
    // m_held changes.
    std::map<fs::path, const flows::ManyPortEntry*> places;
    for (const flows::ManyPortEntry& entry : m_held)
        places.emplace(entry.relative, &entry);
    return places;
}

void PatchCheckCommands::markPortedRows(PatchCheckReport& report) const
{
    const std::map<fs::path, const flows::ManyPortEntry*> held = heldPlaces();
    for (std::size_t row = 0; row < report.rows.size() && row < report.patchPaths.size(); ++row) {
        PatchCheckRow& shown = report.rows[row];
        const fs::path& path = report.patchPaths[row];
        std::string note;
        // File rows get any port note recorded for their path. Held rows get a note about where
        // they came from, and their path column also says they are not saved yet.
        if (!shown.held) {
            if (const auto found = m_portNotes.find(path); found != m_portNotes.end())
                note = found->second;
        } else if (const auto found = held.find(path); found != held.end()) {
            const flows::ManyPortEntry& entry = *found->second;
            const std::string how =
                entry.from ? "from FROM " + pathText(entry.from->filename()) : std::string("without FROM");
            note = "not saved yet: ported " + how;
            shown.path = "ported from " + pathText(entry.path) + " " + how + "; not saved yet";
        }
        if (!note.empty())
            shown.detail = shown.detail.empty() ? note : note + "; " + shown.detail;
    }
}

void PatchCheckCommands::imageChanged()
{
    runShowingErrors(m_view, [this] {
        // shown records whether the window held anything; a window that was empty stays as it is.
        const bool shown = !m_report.image.empty() || m_survey != nullptr;
        if (m_survey) {
            m_survey.reset(); // cancelled, its thread waited for
            m_view.stopSurveyPolling();
        }
        if (!shown)
            return;
        // Nothing of the image before stays: its rows, ticks, clashes and name go at once.
        m_report = PatchCheckReport{};
        m_held.clear(); // ported for the image before
        m_portNotes.clear();
        // Raising the generation makes a save or copy dialog that is still open refuse when it
        // returns.
        ++m_generation;
        arrange();
        m_view.showPatchCheck(m_report);
        // The same files and folders are surveyed again against the newly opened image.
        if (m_mainWindow.openImagePath() && !m_surveyed.empty())
            startSurvey(m_surveyed, false);
        else
            m_view.showSurveyProgress(std::string(), false);
    });
}

void PatchCheckCommands::startSurvey(const std::vector<fs::path>& paths, bool keepTicks)
{
    // The caller must have checked that an image is open; the optional is dereferenced here
    // without a check.
    const fs::path image = *m_mainWindow.openImagePath();
    if (m_survey) {
        // Resetting the old survey cancels and joins its thread, so two survey threads never run
        // at once.
        m_survey.reset(); // cancelled, its thread waited for
        m_view.stopSurveyPolling();
    }
    // The report shown before stays, and answers double clicks, until the new one replaces it.
    auto survey = std::make_unique<RunningSurvey>();
    RunningSurvey& running = *survey;
    running.keepTicks = keepTicks;
    running.openCount = m_mainWindow.openCount();
    std::vector<vkp::HeldPatch> held;
    for (const flows::ManyPortEntry& entry : m_held)
        held.push_back({entry.relative, entry.text});
    // The thread holds a reference to the heap RunningSurvey, whose address stays put when the
    // unique_ptr moves into m_survey, and copies of image, paths and held, so it reads no GUI
    // state.
    running.thread = std::thread([&running, image, paths, held = std::move(held)] {
        try {
            running.report = surveyForPatchCheck(image, paths, held, running.total, running.done, running.cancel);
        } catch (const vkp::SurveyCancelled&) {
            running.cancelled = true;
        } catch (...) {
            running.failure = std::current_exception();
        }
        // The release store pairs with the acquire load in takeSurvey and publishes report,
        // failure and cancelled to the GUI thread.
        running.finished.store(true, std::memory_order_release);
    });
    m_survey = std::move(survey);
    m_surveyed = paths;
    m_view.showSurveyProgress(surveyProgressText(0, 0, false, false), true);
    m_view.startSurveyPolling();
}

bool PatchCheckCommands::takeSurvey(bool wait)
{
    // Returns true when there is no survey or it has been taken, and false while it still runs
    // without wait.
    if (!m_survey)
        return true;
    RunningSurvey& running = *m_survey;
    if (!wait && !running.finished.load(std::memory_order_acquire)) {
        m_view.showSurveyProgress(surveyProgressText(running.done.load(), running.total.load(), false, false), true);
        return false;
    }
    running.thread.join();
    // m_survey is emptied before any view call; the old survey is destroyed when this method
    // returns.
    const std::unique_ptr<RunningSurvey> over = std::move(m_survey);
    // Cancelled is cancelled, even when the survey got to its end before it saw the flag.
    const bool cancelled = over->cancelled || over->cancel.load();
    m_view.stopSurveyPolling();
    // On failure the progress text is cleared, and the error box below says what happened.
    m_view.showSurveyProgress(
        over->failure ? std::string() : surveyProgressText(over->done.load(), over->total.load(), true, cancelled),
        false);
    if (over->failure) {
        runShowingErrors(m_view, [&] { std::rethrow_exception(over->failure); });
    } else if (over->report && !cancelled && over->openCount == m_mainWindow.openCount()) {
        PatchCheckReport report = std::move(*over->report);
        if (over->keepTicks && report.image == m_report.image) {
            // Each row's tick as it was, looked up once per row, not compared with every row.
            std::map<std::pair<fs::path, bool>, bool> ticks;
            for (std::size_t j = 0; j < m_report.rows.size() && j < m_report.patchPaths.size(); ++j)
                ticks[{m_report.patchPaths[j].lexically_normal(), m_report.rows[j].held}] = m_report.rows[j].chosen;
            for (std::size_t i = 0; i < report.rows.size(); ++i)
                if (const auto tick = ticks.find({report.patchPaths[i].lexically_normal(), report.rows[i].held});
                    tick != ticks.end())
                    report.rows[i].chosen = report.rows[i].choosable && tick->second;
        }
        markPortedRows(report);
        m_report = std::move(report);
        ++m_generation;
        arrange();
        // A patch joined (a ported one) leaves the window where it is, below the port's report.
        if (over->keepTicks)
            m_view.refreshPatchCheck(m_report);
        else
            m_view.showPatchCheck(m_report);
    }
    return true;
}

void PatchCheckCommands::pollSurvey()
{
    // The return value is not needed here: the view keeps polling until takeSurvey stops it.
    runShowingErrors(m_view, [this] { takeSurvey(false); });
}

void PatchCheckCommands::waitForSurvey()
{
    runShowingErrors(m_view, [this] { takeSurvey(true); });
}

void PatchCheckCommands::cancelSurvey()
{
    // Only the flag is set; the thread ends on its own, and takeSurvey then reports the survey as
    // cancelled.
    if (m_survey)
        m_survey->cancel = true;
}

bool PatchCheckCommands::reportIsCurrent() const
{
    // The report is current only when no survey is running and it belongs to the image that is
    // open now.
    const std::optional<fs::path>& open = m_mainWindow.openImagePath();
    return !m_survey && open && !m_report.image.empty() && *open == m_report.image;
}

void PatchCheckCommands::copyReport()
{
    runShowingErrors(m_view, [this] { m_view.putTextOnClipboard(m_report.tableText); });
}

void PatchCheckCommands::showRecordChecks(std::size_t row)
{
    runShowingErrors(m_view, [&] {
        // row is an index into rows and patchPaths, not into the shown order.
        if (row >= m_report.patchPaths.size())
            return;
        const std::map<fs::path, const flows::ManyPortEntry*> held = heldPlaces();
        const auto place = m_report.rows[row].held ? held.find(m_report.patchPaths[row]) : held.end();
        const std::string* heldText = place != held.end() ? &place->second->text : nullptr;
        m_view.showRecordChecks(std::string(kPatchCheckCaption) + ": " + m_report.rows[row].name,
                                recordChecksText(m_report.image, m_report.patchPaths[row], heldText));
    });
}

namespace {

// A cell's text for sorting and filtering, by column.
const std::string& cellOf(const PatchCheckRow& row, std::size_t column)
{
    // Columns 1 to 5 pick their cell; column 0 and any column past 5 give the name.
    switch (column) {
    case 1:
        return row.verdict;
    case 2:
        return row.records;
    case 3:
        return row.detail;
    case 4:
        return row.title;
    case 5:
        return row.firmware;
    default:
        return row.name;
    }
}

// The records column by number, "-" after every number.
bool recordsBefore(const std::string& a, const std::string& b)
{
    // Shorter digit strings come first, then equal lengths are compared as text, which matches
    // numeric order for plain non-negative numbers: "9" comes before "10", and "-" comes after
    // both.
    const bool aNumber = a != "-";
    const bool bNumber = b != "-";
    if (aNumber != bNumber)
        return aNumber;
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

} // namespace

void PatchCheckCommands::arrange()
{
    // Rebuilds shown, tickedClashes and totalsLine from the rows and the current filter and sort;
    // every change to ticks, sorting or filters calls this before the view.
    PatchCheckReport& report = m_report;
    report.shown.clear();
    report.verdictFilter = m_verdictFilter;
    report.textFilter = m_textFilter;
    const std::string needle = lowerAscii(m_textFilter);
    // Choice 0 and any choice out of range filter nothing.
    const std::string verdict =
        m_verdictFilter > 0 && m_verdictFilter < patch_check_window::kVerdictFilterChoices.size()
            ? patch_check_window::kVerdictFilterChoices[m_verdictFilter]
            : "";
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        const PatchCheckRow& row = report.rows[i];
        if (!verdict.empty() && row.verdict != verdict)
            continue;
        if (!needle.empty()) {
            bool found = false;
            // The text filter matches any column, ignoring ASCII case.
            for (std::size_t column = 0; column < patch_check_window::kColumnHeadings.size() && !found; ++column)
                found = lowerAscii(cellOf(row, column)).find(needle) != std::string::npos;
            if (!found)
                continue;
        }
        report.shown.push_back(i);
    }
    if (m_sortColumn) {
        const std::size_t column = *m_sortColumn;
        // The stable sort keeps equal cells in report order. Descending swaps the compared rows
        // instead of reversing, so ties keep that order.
        std::stable_sort(report.shown.begin(), report.shown.end(), [&](std::size_t a, std::size_t b) {
            const std::string& x = cellOf(report.rows[m_descending ? b : a], column);
            const std::string& y = cellOf(report.rows[m_descending ? a : b], column);
            return column == 2 ? recordsBefore(x, y) : lowerAscii(x) < lowerAscii(y);
        });
    }
    report.tickedClashes.clear();
    for (const PatchCheckClash& clash : report.clashPairs)
        if (report.rows[clash.first].chosen && report.rows[clash.second].chosen)
            report.tickedClashes.push_back(clash.text);
    // The unlisted clashes may or may not involve ticked rows, hence "up to".
    if (report.unlistedClashes > 0 && !report.tickedClashes.empty())
        report.tickedClashes.push_back("and up to " + std::to_string(report.unlistedClashes) +
                                       " more clashes not listed");
    // When no ticked rows clash, the total is still given: 2 listed plus 1 unlisted gives "3
    // clashes".
    if (report.tickedClashes.empty() && !report.clashPairs.empty())
        report.tickedClashes.push_back(
            "none among the ticked patches (" + std::to_string(report.clashPairs.size() + report.unlistedClashes) +
            (report.clashPairs.size() + report.unlistedClashes == 1 ? " clash" : " clashes") +
            " in all: the rows marked \"clashes with\")");
    std::size_t ticked = 0;
    for (const PatchCheckRow& row : report.rows)
        ticked += row.chosen ? 1 : 0;
    report.totalsLine =
        report.countsLine.empty() ? std::string() : report.countsLine + ", ticked: " + std::to_string(ticked);
    // The shown count appears only when a filter hides rows.
    if (!report.totalsLine.empty() && report.shown.size() != report.rows.size())
        report.totalsLine += ", shown: " + std::to_string(report.shown.size());
}

void PatchCheckCommands::ticksChanged()
{
    arrange();
    m_view.showPatchCheckTicks(m_report);
}

void PatchCheckCommands::setChosen(std::size_t row, bool chosen)
{
    if (row >= m_report.rows.size())
        return;
    // A row that cannot be chosen stays unticked; an index past the rows is ignored.
    m_report.rows[row].chosen = chosen && m_report.rows[row].choosable;
    ticksChanged();
}

void PatchCheckCommands::chooseAllShown(bool chosen)
{
    // Only the rows that pass the filters change.
    for (const std::size_t row : m_report.shown)
        m_report.rows[row].chosen = chosen && m_report.rows[row].choosable;
    ticksChanged();
}

void PatchCheckCommands::sortBy(std::size_t column)
{
    if (column >= patch_check_window::kColumnHeadings.size())
        return;
    // Clicking the sorted column again flips the direction; a new column starts ascending.
    m_descending = m_sortColumn == column && !m_descending;
    m_sortColumn = column;
    arrange();
    m_view.refreshPatchCheck(m_report);
}

void PatchCheckCommands::setFilter(std::size_t verdictChoice, const std::string& text)
{
    m_verdictFilter = verdictChoice;
    m_textFilter = text;
    arrange();
    m_view.refreshPatchCheck(m_report);
}

namespace {

} // namespace

void PatchCheckCommands::showBox(std::string_view text, MessageIcon icon)
{
    // The box is owned by the main window.
    m_view.showMessageBox({true, std::string(text), std::string(kPatchCheckCaption), icon});
}

// The bundle of the ticked rows, or nothing when a box has said why there is none.
std::optional<ChosenBundle> PatchCheckCommands::chosenBundle()
{
    if (!reportIsCurrent()) {
        // While a survey runs, the report is stale; with no survey, the image is missing or was
        // replaced.
        showBox(m_survey ? kReportNotCurrentText : kOpenImageFirstText, MessageIcon::Information);
        return std::nullopt;
    }
    // The ticked rows, in the window's order.
    const std::map<fs::path, const flows::ManyPortEntry*> held = heldPlaces();
    std::vector<ChosenPatch> chosen;
    // Ticked rows are taken in the order of m_report.rows, whatever the sort. Held rows pass their
    // text in memory.
    for (std::size_t row = 0; row < m_report.rows.size() && row < m_report.patchPaths.size(); ++row) {
        if (!m_report.rows[row].chosen)
            continue;
        const auto place = m_report.rows[row].held ? held.find(m_report.patchPaths[row]) : held.end();
        chosen.push_back(
            {m_report.patchPaths[row], m_report.rows[row].name, place != held.end() ? &place->second->text : nullptr});
    }
    if (chosen.empty()) {
        showBox(kNothingChosenText, MessageIcon::Information);
        return std::nullopt;
    }
    // This may throw when the image cannot be read, and the caller's runShowingErrors shows the
    // error.
    ChosenBundle bundle = bundleChosenPatches(m_report.image, chosen);
    if (!bundle.refusal.empty()) {
        showBox(bundle.refusal, MessageIcon::Stop);
        return std::nullopt;
    }
    return bundle;
}

void PatchCheckCommands::saveBundle()
{
    runShowingErrors(m_view, [this] {
        // The generation is read before the modal dialog, because a survey or a new image can
        // arrive while it is open.
        const std::uint64_t generation = m_generation;
        const std::optional<ChosenBundle> bundle = chosenBundle();
        if (!bundle)
            return;
        const std::optional<fs::path> path = m_view.runSaveBundleDialog(bundle->suggestedBundle);
        if (!path)
            return;
        if (generation != m_generation || !reportIsCurrent()) {
            showBox(kReportNotCurrentText, MessageIcon::Stop);
            return;
        }
        // Neither the image nor any chosen patch file may be written over.
        if (flows::inputNamedBy(*path, bundle->inputs)) {
            showBox(kOutputIsAnInputText, MessageIcon::Stop);
            return;
        }
        os::replaceFile(*path, bundle->text);
        showBox("Wrote " + pathText(*path) + ": " + std::to_string(bundle->patches) +
                    (bundle->patches == 1 ? " patch (" : " patches (") + std::to_string(bundle->records) +
                    " records) joined into one, for " + pathText(m_report.image.filename()) + ".",
                MessageIcon::Information);
    });
}

void PatchCheckCommands::applyToCopy()
{
    runShowingErrors(m_view, [this] {
        const std::uint64_t generation = m_generation;
        const std::optional<ChosenBundle> bundle = chosenBundle();
        if (!bundle)
            return;
        const std::string imageName = pathText(m_report.image.filename());
        const std::optional<fs::path> path = m_view.runPatchedCopyDialog(
            bundle->suggestedCopy, "Patched copy of " + imageName + " (its undo patch NAME-undo.vkp goes beside it)");
        if (!path)
            return;
        if (generation != m_generation || !reportIsCurrent()) {
            showBox(kReportNotCurrentText, MessageIcon::Stop);
            return;
        }
        const fs::path undo = undoPathFor(*path);
        // Naming the image gets its own explanation; the image also stands among inputs.
        if (flows::inputNamedBy(*path, {m_report.image})) {
            showBox(kCopyIsTheImageText, MessageIcon::Stop);
            return;
        }
        // The copy and the undo patch may not overwrite an input, and the copy may not take the
        // undo patch's name.
        if (flows::inputNamedBy(*path, bundle->inputs) || flows::inputNamedBy(undo, bundle->inputs) ||
            flows::inputNamedBy(*path, {undo})) {
            showBox(kOutputIsAnInputText, MessageIcon::Stop);
            return;
        }
        std::error_code error;
        // symlink_status also sees a dangling link. If the check fails, the error sets exists to
        // false and no question is asked.
        if (fs::exists(fs::symlink_status(undo, error)) &&
            m_view.askQuestion({"The undo patch " + pathText(undo) +
                                    " exists already: it may be the only way back from an earlier flash.\n\n"
                                    "Replace it with the undo patch of this copy?",
                                std::string(kPatchCheckCaption), false}) != QuestionAnswer::Yes)
            return;
        // The copy and its undo patch replace their files together or not at all (the copy first, as apply does:
        // should the second rename fail, an earlier undo patch is still there).
        os::FileReplacer undoFile(undo);
        undoFile.write(bundle->repairText);
        os::FileReplacer copyFile(*path);
        copyFile.write(reinterpret_cast<const char*>(bundle->patched.data()), bundle->patched.size());
        // Both files are committed together, as the comment above describes.
        os::commitTogether({&copyFile, &undoFile});
        m_view.showMessageBox(
            {true,
             "Wrote " + pathText(*path) + ": the image " + imageName + " with " + std::to_string(bundle->patches) +
                 (bundle->patches == 1 ? " patch (" : " patches (") + std::to_string(bundle->records) +
                 " records) applied, and its undo patch " + pathText(undo) + ".",
             std::string(kPatchCheckCaption), MessageIcon::Information});
    });
}

} // namespace dravik
