/*
 * Ports patches that the Patch check flagged onto the open image, either one table row or every
 * portable row, each run on a worker thread. portRow and portAll ask whether to use FROM files and
 * recheck the report generation after every modal step. They then stop any earlier run and start a
 * thread that fills a RunningPort or RunningPortAll. The view polls through pollPort or
 * waitForPort, and takePort reads the finished run and builds its report. A single port's result
 * may then be saved, while a port all hands its ported entries to the checks, which hold them
 * until savePorted writes them into a folder.
 */
#include "PatchPortCommands.h"

#include "ErrorDisplay.h"
#include "FileReplacer.h"
#include "ImageFile.h"
#include "PatchCheckCommands.h"
#include "PatchHeader.h"
#include "PlatformError.h"

#include "PatchReading.h"
#include "PortFlow.h"
#include "PortMany.h"
#include <atomic>
#include <exception>
#include <thread>

namespace dravik {

namespace fs = std::filesystem;

// Runs the port flow directly on the caller's thread, with its three files and no progress or
// cancel control, and turns the result into window text. The thread in portRow calls runPortFlow
// with a PortControl instead.
WindowPort portForWindow(const fs::path& patch, const fs::path& image, const std::optional<fs::path>& from)
{
    return presentPort(flows::runPortFlow({patch, image, from}), from);
}

// Builds the window report in a fixed order: a line naming FROM or stating its absence, then every
// warning, then the text of the one outcome. Only Ported fills portedText, so takePort offers a
// save dialog for that outcome alone. NotPorted and Ported append reportText as it is, with no
// newline added.
WindowPort presentPort(const flows::PortFlowResult& port, const std::optional<fs::path>& from)
{
    WindowPort shown;
    std::string& text = shown.report;
    text = from ? "FROM: " + pathText(*from) + "\n"
                : std::string("without FROM: only the patch's own OLD bytes are known\n");
    for (const std::string& warning : port.warnings)
        text += warning + "\n";
    switch (port.outcome) {
    case flows::PortOutcome::Unreadable:
        text += port.unreadable + "\n";
        break;
    case flows::PortOutcome::Refused:
        for (const std::string& line : port.refusal)
            text += line + "\n";
        break;
    case flows::PortOutcome::ImageTooLarge:
        text += pathText(port.tooLarge) + " is larger than 16 MiB: no fullflash is; not ported\n";
        break;
    case flows::PortOutcome::DoesNotFitFrom:
        text += "the patch does not fit FROM: " + port.report.fromConflict + "\n";
        break;
    case flows::PortOutcome::AppliedAlready:
        text += "the patch is applied in the image already: nothing to port\n";
        break;
    case flows::PortOutcome::Cancelled:
        text += "the port was cancelled: nothing made\n";
        break;
    case flows::PortOutcome::NotPorted:
        text += port.reportText;
        break;
    case flows::PortOutcome::Ported:
        text += port.reportText;
        shown.portedText = port.portedText;
        break;
    }
    return shown;
}

// The three answers map onto portRow's branches: Yes opens the FROM dialog, No ports with no FROM,
// and Cancel returns. An empty madeFor drops the firmware name from the sentence.
std::string portFromQuestionText(std::string_view patchName, std::string_view madeFor)
{
    const std::string firmware = madeFor.empty() ? std::string("the firmware it was made for")
                                                 : "the firmware it was made for, " + std::string(madeFor);
    return "Port " + std::string(patchName) + " to the open image from FROM, the fullflash of " + firmware +
           "?\n\nYes: choose FROM; every record can be ported.\nNo: port without FROM; only records whose OLD bytes "
           "are found once and that hold no address are ported.\nCancel: no port.";
}

std::string portFromDialogTitle(std::string_view madeFor)
{
    if (madeFor.empty())
        return "FROM: the fullflash of the firmware the patch was made for";
    return "FROM: the fullflash of " + std::string(madeFor) + ", which the patch was made for";
}

fs::path portedPatchName(const fs::path& patch, const fs::path& image, std::string_view imageFirmware)
{
    const std::string suffix = imageFirmware.empty() ? "-ported.vkp" : "-for-" + std::string(imageFirmware) + ".vkp";
    return image.parent_path() / pathFromText(pathText(patch.stem()) + suffix);
}

// Cancelled is checked before finished, so a run that ends cancelled reads port cancelled. While
// running, done 3 and total 10 give porting: 3 of 10 records located.
std::string portProgressText(std::size_t done, std::size_t total, bool finished, bool cancelled)
{
    if (cancelled)
        return "port cancelled";
    if (finished)
        return "port done";
    return "porting: " + std::to_string(done) + " of " + std::to_string(total) + " records located";
}

std::string portAllQuestionText(std::size_t patches)
{
    return "Port the " + std::to_string(patches) + (patches == 1 ? " patch" : " patches") +
           " in conflict with the open image from FROM, the fullflashes of the firmwares they were made for?\n\nYes: "
           "choose the FROM files; each patch is ported from the one of its firmware.\nNo: port without FROM; only "
           "records whose OLD bytes are found once and that hold no address are ported.\nCancel: no port.";
}

// Uses the same precedence as portProgressText. While running, ported is ignored, so done 2 of
// total 5 reads ported 2 of 5. At the end ported counts only Ported verdicts, giving for example
// port all done: 3 of 5 ported.
std::string portAllProgressText(std::size_t done, std::size_t total, std::size_t ported, bool finished, bool cancelled)
{
    if (cancelled)
        return "port all cancelled after " + std::to_string(done) + " of " + std::to_string(total);
    if (finished)
        return "port all done: " + std::to_string(ported) + " of " + std::to_string(total) + " ported";
    return "ported " + std::to_string(done) + " of " + std::to_string(total);
}

// A port on its thread: what it shares with the GUI thread. The result and the failure are written by the thread
// before it sets finished, and read by the GUI thread only after it has seen finished.
struct PatchPortCommands::RunningPort {
    // The progress callback writes total and done on the worker thread, and takePort reads them
    // for the progress line. Both start at 0, so an early poll shows 0 of 0.
    std::atomic<std::size_t> total{0};
    std::atomic<std::size_t> done{0};
    // Set by cancelPort or by the destructor; runPortFlow receives its address through
    // PortControl.
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    flows::PortFiles files;
    std::string caption;
    std::uint64_t generation = 0; // the Patch check's report it was started from
    // Empty when runPortFlow threw; failure then holds the exception instead.
    std::optional<flows::PortFlowResult> result;
    std::exception_ptr failure;
    std::thread thread;

    // Raises cancel before joining so the thread can stop early. The thread's lambda refers to
    // this object, and the join keeps it alive until that thread has ended.
    ~RunningPort()
    {
        cancel = true;
        if (thread.joinable())
            thread.join();
    }
};

// Port all on its thread. The entries and the failure are written by the thread before it sets finished, and
// read by the GUI thread only after it has seen finished.
struct PatchPortCommands::RunningPortAll {
    std::atomic<std::size_t> done{0};
    // Counts entries with a Ported verdict as they arrive, for the final progress line.
    std::atomic<std::size_t> ported{0};
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::vector<flows::PortTarget> targets;
    fs::path image;
    // Empty when the user chose to port without FROM; takePortAll uses that emptiness to write the
    // without-FROM line.
    std::vector<fs::path> froms;
    std::uint64_t generation = 0;
    // Appended only by the portMany callback on the worker thread. takePortAll compares its size
    // with targets.size() to tell that a run stopped early.
    std::vector<flows::ManyPortEntry> entries;
    std::vector<std::string> notes;
    std::exception_ptr failure;
    std::thread thread;

    ~RunningPortAll()
    {
        cancel = true;
        if (thread.joinable())
            thread.join();
    }
};

PatchPortCommands::PatchPortCommands(PatchCheckCommands& checks, PatchPortView& view) : m_checks(checks), m_view(view)
{
}

PatchPortCommands::~PatchPortCommands() = default;

// row is the selected table row, if any. It must index patchPaths and name a portable row;
// otherwise a box explains why and nothing starts.
void PatchPortCommands::portRow(std::optional<std::size_t> row)
{
    runShowingErrors(m_view, [&] {
        const PatchCheckReport& checks = m_checks.report();
        if (!row || *row >= checks.patchPaths.size()) {
            m_view.showMessageBox(
                {true, std::string(kChoosePatchToPortText), std::string(kPatchCheckCaption), MessageIcon::Information});
            return;
        }
        const PatchCheckRow& entry = checks.rows[*row];
        if (!entry.portable) {
            m_view.showMessageBox({true, std::string(kOnlyConflictsPortText) + entry.verdict + ".",
                                   std::string(kPatchCheckCaption), MessageIcon::Information});
            return;
        }
        // Taken before any modal step, so the check after the dialogs can detect a survey that ran
        // in the meantime.
        const std::uint64_t generation = m_checks.reportGeneration();
        // Plain copies are kept because checks refers to the live report, which may be replaced
        // while the question or the dialog is open.
        const fs::path patch = checks.patchPaths[*row];
        const fs::path image = checks.image;
        const std::string caption = std::string(kPortCaption) + entry.name;
        const std::string madeFor = entry.madeFor;
        const QuestionAnswer withFrom =
            m_view.askQuestion({portFromQuestionText(entry.name, madeFor), std::string(kPatchCheckCaption), true});
        if (withFrom == QuestionAnswer::Cancel)
            return;
        std::optional<fs::path> from;
        if (withFrom == QuestionAnswer::Yes) {
            // Dismissing the FROM dialog abandons the port instead of falling back to porting
            // without FROM.
            from = m_view.runPortFromDialog(portFromDialogTitle(madeFor), image.parent_path());
            if (!from)
                return;
        }
        // The Patch check may have been surveyed again while a box or a dialog was open.
        if (generation != m_checks.reportGeneration() || !m_checks.reportIsCurrent()) {
            m_view.showMessageBox(
                {true, std::string(kPortImageChangedText), std::string(kPatchCheckCaption), MessageIcon::Stop});
            return;
        }
        // Destroys any earlier single or all run, whose destructor cancels and joins its thread,
        // so at most one port runs at a time.
        stopRunning();
        // The state lives on the heap so its address stays fixed when the unique_ptr moves into
        // m_port, because the thread holds a reference to it.
        auto port = std::make_unique<RunningPort>();
        RunningPort& running = *port;
        running.files = {patch, image, from};
        running.caption = caption;
        running.generation = generation;
        // The thread starts before m_port is set; it touches only running, never this.
        running.thread = std::thread([&running] {
            try {
                vkp::PortControl control;
                control.progress = [&running](std::size_t done, std::size_t total) {
                    running.total = total;
                    running.done = done;
                };
                control.cancel = &running.cancel;
                running.result = flows::runPortFlow(running.files, control);
            } catch (...) {
                // Any exception is kept so that takePort can rethrow it on the GUI thread.
                running.failure = std::current_exception();
            }
            // The release store pairs with the acquire load in takePort, so the result or failure
            // written above is visible once finished reads true.
            running.finished.store(true, std::memory_order_release);
        });
        m_port = std::move(port);
        m_view.showPortProgress(portProgressText(0, 0, false, false), true);
        m_view.startPortPolling();
    });
}

void PatchPortCommands::stopRunning()
{
    // Polling is stopped only when some run existed. Resetting each pointer runs its state's
    // destructor, which cancels and joins.
    if (!m_port && !m_portAll)
        return;
    m_port.reset(); // cancelled, its thread waited for
    m_portAll.reset();
    m_view.stopPortPolling();
}

void PatchPortCommands::portAll()
{
    runShowingErrors(m_view, [&] {
        const PatchCheckReport& checks = m_checks.report();
        // Each below the folder surveyed that holds it, as `port --into` places it; one no longer found there
        // (the folder changed since), by its file name.
        std::vector<flows::PortTarget> found;
        // The folder search runs only if some row is portable, so a report with none skips
        // findPortTargets.
        bool anyPortable = false;
        for (const PatchCheckRow& row : checks.rows)
            anyPortable = anyPortable || row.portable;
        if (anyPortable)
            found = flows::findPortTargets(checks.surveyed, std::nullopt);
        std::vector<flows::PortTarget> targets;
        // The loop stops at the shorter of rows and patchPaths.
        for (std::size_t row = 0; row < checks.rows.size() && row < checks.patchPaths.size(); ++row) {
            if (!checks.rows[row].portable)
                continue;
            // relative starts as the bare file name. It takes the relative path findPortTargets
            // found for the same path unless that candidate was unreadable.
            flows::PortTarget target{checks.patchPaths[row], checks.patchPaths[row].filename(), {}};
            for (const flows::PortTarget& candidate : found)
                if (candidate.path == target.path && candidate.unreadable.empty())
                    target.relative = candidate.relative;
            targets.push_back(std::move(target));
        }
        if (targets.empty()) {
            m_view.showMessageBox(
                {true, std::string(kNothingToPortText), std::string(kPatchCheckCaption), MessageIcon::Information});
            return;
        }
        const std::uint64_t generation = m_checks.reportGeneration();
        const fs::path image = checks.image;
        const QuestionAnswer withFrom =
            m_view.askQuestion({portAllQuestionText(targets.size()), std::string(kPatchCheckCaption), true});
        if (withFrom == QuestionAnswer::Cancel)
            return;
        std::vector<fs::path> froms;
        if (withFrom == QuestionAnswer::Yes) {
            const std::optional<std::vector<fs::path>> chosen = m_view.runPortAllFromDialog(image.parent_path());
            // An empty choice counts as a dismissed dialog, so nothing starts.
            if (!chosen || chosen->empty())
                return;
            froms = *chosen;
        }
        // The same recheck as in portRow, since the question or the dialog may have let a survey
        // replace the report.
        if (generation != m_checks.reportGeneration() || !m_checks.reportIsCurrent()) {
            m_view.showMessageBox(
                {true, std::string(kPortImageChangedText), std::string(kPatchCheckCaption), MessageIcon::Stop});
            return;
        }
        stopRunning();
        auto port = std::make_unique<RunningPortAll>();
        RunningPortAll& running = *port;
        running.targets = std::move(targets);
        running.image = image;
        running.froms = std::move(froms);
        running.generation = generation;
        running.thread = std::thread([&running] {
            try {
                // The image is read on the worker thread, once for all targets.
                const FullflashImage bytes = os::readImageFile(running.image);
                const flows::ManyPortResult result = flows::portMany(
                    running.targets, bytes, running.image, running.froms, [&running](flows::ManyPortEntry& entry) {
                        if (entry.verdict == flows::ManyPortVerdict::Ported)
                            ++running.ported;
                        running.entries.push_back(std::move(entry));
                        ++running.done;
                        return !running.cancel.load();
                    });
                running.notes = result.notes;
            } catch (...) {
                running.failure = std::current_exception();
            }
            running.finished.store(true, std::memory_order_release);
        });
        const std::size_t total = running.targets.size();
        m_portAll = std::move(port);
        m_view.showPortProgress(portAllProgressText(0, total, 0, false, false), true);
        m_view.startPortPolling();
    });
}

// Returns false only when not waiting and the thread has not finished, after refreshing the
// progress line. Otherwise it joins, takes the state out of m_portAll, reports and returns true.
bool PatchPortCommands::takePortAll(bool wait)
{
    RunningPortAll& running = *m_portAll;
    const std::size_t total = running.targets.size();
    if (!wait && !running.finished.load(std::memory_order_acquire)) {
        m_view.showPortProgress(portAllProgressText(running.done.load(), total, 0, false, false), true);
        return false;
    }
    running.thread.join();
    // Moving the state out before a possible rethrow means the state is still freed and no run
    // stays recorded.
    const std::unique_ptr<RunningPortAll> over = std::move(m_portAll);
    m_view.stopPortPolling();
    if (over->failure) {
        m_view.showPortProgress(std::string(), false);
        std::rethrow_exception(over->failure);
    }
    // Cancelled is cancelled, even when the port got to its end before it saw the flag.
    const bool cancelled = over->cancel.load() || over->entries.size() < total;
    m_view.showPortProgress(
        portAllProgressText(over->entries.size(), total, over->ported.load(), !cancelled, cancelled), false);
    std::string report =
        over->froms.empty() ? std::string("without FROM: only the patches' own OLD bytes are known\n") : std::string();
    for (const fs::path& from : over->froms)
        report += "FROM: " + pathText(from) + "\n";
    for (const std::string& note : over->notes)
        report += note + "\n";
    // Each line gives the relative path and verdict name, then the detail if there is one.
    // Otherwise the without-FROM note is added, but only for an entry that went through the porter
    // with no FROM.
    for (const flows::ManyPortEntry& entry : over->entries) {
        report += pathText(entry.relative) + ": " + std::string(flows::manyPortVerdictName(entry.verdict));
        if (!entry.detail.empty())
            report += ": " + entry.detail;
        else if (entry.throughPorter && !entry.from && !entry.withoutFrom.empty())
            report += " (without FROM: " + entry.withoutFrom + ")";
        report += "\n";
    }
    const std::string caption(kPortAllCaption);
    // A cancelled run shows its report but holds nothing.
    if (cancelled) {
        m_view.showPortReport(caption, report + "port all was cancelled: nothing written\n");
        return true;
    }
    // Ported results made against a replaced report are shown but not held.
    if (over->generation != m_checks.reportGeneration() || !m_checks.reportIsCurrent()) {
        m_view.showPortReport(caption, report + std::string(kPortImageChangedText) + "\n");
        return true;
    }
    std::vector<flows::ManyPortEntry> held;
    std::vector<PortNote> notes;
    // Ported entries move into held, and NotPorted ones become notes against their path. Any other
    // verdict goes into neither.
    for (flows::ManyPortEntry& entry : over->entries) {
        if (entry.verdict == flows::ManyPortVerdict::Ported) {
            held.push_back(std::move(entry));
        } else if (entry.verdict == flows::ManyPortVerdict::NotPorted) {
            notes.push_back({entry.path, "not ported: " + entry.detail});
        }
    }
    if (!held.empty())
        report += std::to_string(held.size()) + (held.size() == 1 ? " ported patch joins" : " ported patches join") +
                  " the table, ticked unless " + (held.size() == 1 ? "it clashes" : "they clash") +
                  "; \"save ported\xE2\x80\xA6\" writes " + (held.size() == 1 ? "it" : "them") + " into a folder.\n" +
                  std::string(kPortCheckAndBackupText) + "\n";
    m_view.showPortReport(caption, report);
    // The checks take the ported entries; savePorted reads them back through heldPorts.
    m_checks.holdPorted(std::move(held), std::move(notes));
    return true;
}

void PatchPortCommands::savePorted()
{
    runShowingErrors(m_view, [&] {
        if (m_checks.heldPorts().empty()) {
            showBox(kNothingPortedToSaveText, MessageIcon::Information);
            return;
        }
        if (!m_checks.reportIsCurrent()) {
            showBox(kReportNotCurrentText, MessageIcon::Information);
            return;
        }
        // Taken before the folder dialog so that a survey during it is caught below.
        const std::uint64_t generation = m_checks.reportGeneration();
        const fs::path image = m_checks.report().image;
        const std::optional<fs::path> folder = m_view.runSavePortedFolderDialog(image.parent_path());
        if (!folder || folder->empty())
            return;
        // What is held changes only with a survey, which makes a report of its own.
        if (generation != m_checks.reportGeneration() || !m_checks.reportIsCurrent()) {
            showBox(kReportNotCurrentText, MessageIcon::Stop);
            return;
        }
        const std::vector<flows::ManyPortEntry>& held = m_checks.heldPorts();
        std::vector<flows::PortTarget> targets;
        // The image and each held entry's FROM are passed as inputs to portOutputConflict. A
        // non-empty answer from it stops the save before anything is written.
        std::vector<fs::path> inputs{image};
        for (const flows::ManyPortEntry& entry : held) {
            targets.push_back({entry.path, entry.relative, {}});
            if (entry.from)
                inputs.push_back(*entry.from);
        }
        const std::string conflict = flows::portOutputConflict(targets, *folder, inputs);
        if (!conflict.empty()) {
            showBox(conflict + ": nothing written.", MessageIcon::Stop);
            return;
        }
        std::size_t existing = 0;
        for (const flows::PortTarget& target : targets) {
            std::error_code error;
            // symlink_status does not follow links, so a link at the target name counts too. A
            // status error yields an unknown status, which fs::exists reports as absent.
            existing += fs::exists(fs::symlink_status(*folder / target.relative, error)) ? 1 : 0;
        }
        if (existing > 0) {
            const QuestionAnswer replace = m_view.askQuestion(
                {std::to_string(existing) + (existing == 1 ? " ported patch is" : " ported patches are") + " in " +
                     pathText(*folder) + " already. Replace " + (existing == 1 ? "it?" : "them?"),
                 std::string(kPatchCheckCaption), false});
            if (replace != QuestionAnswer::Yes)
                return;
            // The replace question is another modal step, so the report is checked again.
            if (generation != m_checks.reportGeneration() || !m_checks.reportIsCurrent()) {
                showBox(kReportNotCurrentText, MessageIcon::Stop);
                return;
            }
        }
        std::vector<fs::path> written;
        // Held entries are written in order. The paths returned by writePortedEntry are passed to
        // heldPortsSaved.
        for (const flows::ManyPortEntry& entry : held)
            written.push_back(flows::writePortedEntry(entry, *folder));
        showBox(std::to_string(written.size()) +
                    (written.size() == 1 ? " ported patch written to " : " ported patches written to ") +
                    pathText(*folder) + ". " + std::string(kPortCheckAndBackupText),
                MessageIcon::Information);
        m_checks.heldPortsSaved(written);
    });
}

void PatchPortCommands::showBox(std::string_view text, MessageIcon icon)
{
    m_view.showMessageBox({true, std::string(text), std::string(kPatchCheckCaption), icon});
}

// Serves both kinds of run, with a port all taking precedence. With neither running there is
// nothing to take, so it returns true.
bool PatchPortCommands::takePort(bool wait)
{
    if (m_portAll)
        return takePortAll(wait);
    if (!m_port)
        return true;
    RunningPort& running = *m_port;
    if (!wait && !running.finished.load(std::memory_order_acquire)) {
        m_view.showPortProgress(portProgressText(running.done.load(), running.total.load(), false, false), true);
        return false;
    }
    running.thread.join();
    const std::unique_ptr<RunningPort> over = std::move(m_port);
    m_view.stopPortPolling();
    if (over->failure) {
        m_view.showPortProgress(std::string(), false);
        std::rethrow_exception(over->failure);
    }
    // result is set whenever failure is not, since the thread either assigned it or caught an
    // exception.
    const bool cancelled = over->result->outcome == flows::PortOutcome::Cancelled;
    m_view.showPortProgress(portProgressText(0, 0, true, cancelled), false);
    const WindowPort port = presentPort(*over->result, over->files.from);
    // If the report changed while the port ran, the report is shown with a note and no save is
    // offered.
    if (over->generation != m_checks.reportGeneration() || !m_checks.reportIsCurrent()) {
        m_view.showPortReport(over->caption, port.report + std::string(kPortImageChangedText) + "\n");
        return true;
    }
    m_view.showPortReport(over->caption, port.report);
    if (!port.portedText)
        return true;
    const std::optional<vkp::Firmware>& firmware = over->result->imageFirmware;
    // The save dialog is reached only when presentPort set portedText. The suggested name uses the
    // image firmware's tag, or an empty tag when no firmware is known.
    const std::optional<fs::path> target = m_view.runPortSaveDialog(
        portedPatchName(over->files.patch, over->files.image, firmware ? vkp::firmwareTag(*firmware) : ""));
    if (!target)
        return true;
    // The ported patch never replaces what it was made from.
    const fs::path& patch = over->files.patch;
    const fs::path& image = over->files.image;
    const std::optional<fs::path>& from = over->files.from;
    std::vector<fs::path> inputs{patch, image};
    if (from)
        inputs.push_back(*from);
    // A target that inputNamedBy matches against the patch, the image or FROM is refused.
    if (flows::inputNamedBy(*target, inputs)) {
        m_view.showMessageBox({true, pathText(*target) + std::string(kPortWouldReplaceInputText),
                               std::string(kPatchCheckCaption), MessageIcon::Stop});
        return true;
    }
    // After writing, the report is shown again with the written path, and the new file is added to
    // the Patch check.
    os::replaceFile(*target, *port.portedText);
    m_view.showPortReport(over->caption, port.report + "written to " + pathText(*target) + "\n" +
                                             std::string(kPortCheckAndBackupText) + "\n");
    m_checks.addPatch(*target);
    return true;
}

void PatchPortCommands::pollPort()
{
    // Does not block: while the run goes on, this only refreshes progress. Failures that takePort
    // rethrows pass to runShowingErrors.
    runShowingErrors(m_view, [this] { takePort(false); });
}

void PatchPortCommands::waitForPort()
{
    // Blocks in join until the run ends, then reports as a poll would.
    runShowingErrors(m_view, [this] { takePort(true); });
}

void PatchPortCommands::cancelPort()
{
    // Only sets flags. The threads notice them at their next check, and takePort still has to
    // collect the run.
    if (m_port)
        m_port->cancel = true;
    if (m_portAll)
        m_portAll->cancel = true;
}

} // namespace dravik
