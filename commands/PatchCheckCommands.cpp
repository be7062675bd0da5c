#include "PatchCheckCommands.h"

#include "ErrorDisplay.h"
#include "FileReplacer.h"
#include "Identification.h"
#include "ImageFile.h"
#include "LineText.h"
#include "MainWindowCommands.h"
#include "PatchBundling.h"
#include "PatchFile.h"
#include "PlatformError.h"
#include "Survey.h"
#include "VkpCheck.h"
#include "VkpParser.h"

#include <exception>
#include <system_error>
#include <thread>

namespace dravik {

namespace fs = std::filesystem;

namespace {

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
    if (fs::is_directory(path, error))
        return true;
    return vkp::hasPatchFileName(path);
}

PatchCheckReport surveyForPatchCheck(const fs::path& image, const std::vector<fs::path>& paths,
                                     std::atomic<std::size_t>& total, std::atomic<std::size_t>& done,
                                     const std::atomic<bool>& cancel)
{
    PatchCheckReport report;
    report.image = image;
    std::optional<vkp::Firmware> firmware;
    const vkp::SurveyResult result = [&] {
        const FullflashImage bytes = os::readImageFile(image);
        const listing::Identification identification = listing::identifyModel(bytes.data(), bytes.size());
        if (identification.outcome == listing::Identification::Outcome::Identified)
            firmware = vkp::Firmware{identification.modelName, identification.version};
        vkp::SurveyOptions options;
        options.total = &total;
        options.done = &done;
        options.cancel = &cancel;
        return vkp::surveyPatches(paths, bytes.data(), static_cast<std::size_t>(bytes.size()), options);
    }();
    const fs::path base = commonFolder(paths);
    report.rows.reserve(result.entries.size());
    report.patchPaths.reserve(result.entries.size());
    for (const vkp::SurveyEntry& entry : result.entries) {
        PatchCheckRow row;
        row.name = rowName(entry.path, base);
        row.verdict = vkp::verdictName(entry.verdict);
        row.records = vkp::recordsText(entry);
        row.detail = vkp::surveyDetail(entry);
        row.verdictRgb = verdictRgb(entry.verdict);
        row.title = vkp::displayTitle(entry.header, entry.path);
        const std::string madeFor = vkp::madeForText(entry, firmware);
        row.firmware = !madeFor.empty()        ? madeFor
                       : entry.header.firmware ? vkp::firmwareName(*entry.header.firmware)
                                               : std::string();
        row.choosable = entry.verdict == vkp::Verdict::Applies || entry.verdict == vkp::Verdict::PartlyApplied;
        row.chosen = row.choosable;
        report.rows.push_back(std::move(row));
        report.patchPaths.push_back(entry.path);
    }
    for (const vkp::Clash& clash : result.clashes) {
        std::string more;
        if (clash.others > 0)
            more =
                " (and " + std::to_string(clash.others) + (clash.others == 1 ? " more address)" : " more addresses)");
        report.clashes.push_back(formatAddress(clash.address) + more + ": " + report.rows[clash.first].name + " and " +
                                 report.rows[clash.second].name);
    }
    if (result.clashCount > result.clashes.size())
        report.clashes.push_back("and " + std::to_string(result.clashCount - result.clashes.size()) + " more clashes");
    StringSink table;
    vkp::writeSurveyTable(result, table, firmware);
    report.tableText = withCrLf(table.text);
    return report;
}

std::string recordChecksText(const fs::path& image, const fs::path& patch)
{
    const std::string name = pathText(patch);
    std::string buffer;
    const vkp::PatchFile file = vkp::readPatchFile(patch, buffer, name);
    // The patch, not the image: what the table calls unreadable.
    if (!file.readable())
        return file.unreadable + "\n";
    std::string out;
    for (const std::string& warning : vkp::warningLines(file.parsed))
        out += warning + "\n";
    if (!file.usable()) {
        for (const std::string& line : vkp::refusalLines(file))
            out += line + "\n";
        return out + vkp::refusedText(name) + "\n";
    }
    const FullflashImage bytes = os::readImageFile(image);
    const vkp::CheckReport report =
        vkp::checkPatch(file.parsed.patch, bytes.data(), static_cast<std::size_t>(bytes.size()));
    return out + vkp::checkText(file.parsed.patch, report);
}

std::string surveyProgressText(std::size_t done, std::size_t total, bool finished, bool cancelled)
{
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
    std::optional<PatchCheckReport> report;
    std::exception_ptr failure;
    std::thread thread;

    ~RunningSurvey()
    {
        cancel = true;
        if (thread.joinable())
            thread.join();
    }
};

PatchCheckCommands::PatchCheckCommands(MainWindowCommands& mainWindow, PatchCheckView& view)
    : m_mainWindow(mainWindow), m_view(view)
{
}

PatchCheckCommands::~PatchCheckCommands() = default;

void PatchCheckCommands::dropFiles(const std::vector<fs::path>& paths)
{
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
        if (!m_mainWindow.openImagePath()) {
            checkPatches({});
            return;
        }
        const std::optional<std::vector<fs::path>> paths = m_view.runCheckPatchesDialog();
        if (paths && !paths->empty())
            checkPatches(*paths);
    });
}

void PatchCheckCommands::checkPatches(const std::vector<fs::path>& paths)
{
    runShowingErrors(m_view, [&] {
        const std::optional<fs::path>& image = m_mainWindow.openImagePath();
        if (!image) {
            m_view.showMessageBox(
                {true, std::string(kOpenImageFirstText), std::string(kPatchCheckCaption), MessageIcon::Information});
            return;
        }
        if (m_survey) {
            m_survey.reset(); // cancelled, its thread waited for
            m_view.stopSurveyPolling();
        }
        // The report shown before stays, and answers double clicks, until the new one replaces it.
        auto survey = std::make_unique<RunningSurvey>();
        RunningSurvey& running = *survey;
        running.thread = std::thread([&running, image = *image, paths] {
            try {
                running.report = surveyForPatchCheck(image, paths, running.total, running.done, running.cancel);
            } catch (const vkp::SurveyCancelled&) {
                running.cancelled = true;
            } catch (...) {
                running.failure = std::current_exception();
            }
            running.finished.store(true, std::memory_order_release);
        });
        m_survey = std::move(survey);
        m_view.showSurveyProgress(surveyProgressText(0, 0, false, false), true);
        m_view.startSurveyPolling();
    });
}

bool PatchCheckCommands::takeSurvey(bool wait)
{
    if (!m_survey)
        return true;
    RunningSurvey& running = *m_survey;
    if (!wait && !running.finished.load(std::memory_order_acquire)) {
        m_view.showSurveyProgress(surveyProgressText(running.done.load(), running.total.load(), false, false), true);
        return false;
    }
    running.thread.join();
    const std::unique_ptr<RunningSurvey> over = std::move(m_survey);
    // Cancelled is cancelled, even when the survey got to its end before it saw the flag.
    const bool cancelled = over->cancelled || over->cancel.load();
    m_view.stopSurveyPolling();
    m_view.showSurveyProgress(
        over->failure ? std::string() : surveyProgressText(over->done.load(), over->total.load(), true, cancelled),
        false);
    if (over->failure) {
        runShowingErrors(m_view, [&] { std::rethrow_exception(over->failure); });
    } else if (over->report && !cancelled) {
        m_report = std::move(*over->report);
        m_view.showPatchCheck(m_report);
    }
    return true;
}

void PatchCheckCommands::pollSurvey()
{
    runShowingErrors(m_view, [this] { takeSurvey(false); });
}

void PatchCheckCommands::waitForSurvey()
{
    runShowingErrors(m_view, [this] { takeSurvey(true); });
}

void PatchCheckCommands::cancelSurvey()
{
    if (m_survey)
        m_survey->cancel = true;
}

void PatchCheckCommands::copyReport()
{
    runShowingErrors(m_view, [this] { m_view.putTextOnClipboard(m_report.tableText); });
}

void PatchCheckCommands::showRecordChecks(std::size_t row)
{
    runShowingErrors(m_view, [&] {
        if (row >= m_report.patchPaths.size())
            return;
        m_view.showRecordChecks(std::string(kPatchCheckCaption) + ": " + m_report.rows[row].name,
                                recordChecksText(m_report.image, m_report.patchPaths[row]));
    });
}

void PatchCheckCommands::setChosen(std::size_t row, bool chosen)
{
    if (row < m_report.rows.size())
        m_report.rows[row].chosen = chosen && m_report.rows[row].choosable;
}

namespace {

// The ticked rows' paths and names, in the window's order.
void chosenRows(const PatchCheckReport& report, std::vector<fs::path>& paths, std::vector<std::string>& names)
{
    for (std::size_t i = 0; i < report.rows.size() && i < report.patchPaths.size(); ++i)
        if (report.rows[i].chosen) {
            paths.push_back(report.patchPaths[i]);
            names.push_back(report.rows[i].name);
        }
}

} // namespace

void PatchCheckCommands::showBox(std::string_view text, MessageIcon icon)
{
    m_view.showMessageBox({true, std::string(text), std::string(kPatchCheckCaption), icon});
}

// The bundle of the ticked rows, or nothing when a box has said why there is none.
std::optional<ChosenBundle> PatchCheckCommands::chosenBundle()
{
    std::vector<fs::path> paths;
    std::vector<std::string> names;
    chosenRows(m_report, paths, names);
    if (paths.empty()) {
        showBox(kNothingChosenText, MessageIcon::Information);
        return std::nullopt;
    }
    ChosenBundle bundle = bundleChosenPatches(m_report.image, paths, names);
    if (!bundle.refusal.empty()) {
        showBox(bundle.refusal, MessageIcon::Stop);
        return std::nullopt;
    }
    return bundle;
}

void PatchCheckCommands::saveBundle()
{
    runShowingErrors(m_view, [this] {
        const std::optional<ChosenBundle> bundle = chosenBundle();
        if (!bundle)
            return;
        const std::optional<fs::path> path = m_view.runSaveBundleDialog(bundle->suggestedBundle);
        if (!path)
            return;
        if (namesOneOf(*path, bundle->inputs)) {
            showBox(kOutputIsAnInputText, MessageIcon::Stop);
            return;
        }
        os::replaceFile(*path, bundle->text);
    });
}

void PatchCheckCommands::applyToCopy()
{
    runShowingErrors(m_view, [this] {
        const std::optional<ChosenBundle> bundle = chosenBundle();
        if (!bundle)
            return;
        const std::optional<fs::path> path = m_view.runPatchedCopyDialog(bundle->suggestedCopy);
        if (!path)
            return;
        const fs::path undo = undoPathFor(*path);
        if (namesOneOf(*path, {m_report.image})) {
            showBox(kCopyIsTheImageText, MessageIcon::Stop);
            return;
        }
        if (namesOneOf(*path, bundle->inputs) || namesOneOf(undo, bundle->inputs) || namesOneOf(*path, {undo})) {
            showBox(kOutputIsAnInputText, MessageIcon::Stop);
            return;
        }
        // The copy and its undo patch replace their files together or not at all (the copy first, as apply does:
        // should the second rename fail, an earlier undo patch is still there).
        os::FileReplacer undoFile(undo);
        undoFile.write(bundle->repairText);
        os::FileReplacer copyFile(*path);
        copyFile.write(reinterpret_cast<const char*>(bundle->patched.data()), bundle->patched.size());
        os::commitTogether({&copyFile, &undoFile});
        m_view.showMessageBox({true,
                               "Wrote " + pathText(*path) + ": the image with " + std::to_string(bundle->patches) +
                                   (bundle->patches == 1 ? " patch (" : " patches (") +
                                   std::to_string(bundle->records) + " records) applied, and its undo patch " +
                                   pathText(undo) + ".",
                               std::string(kPatchCheckCaption), MessageIcon::Information});
    });
}

} // namespace dravik
