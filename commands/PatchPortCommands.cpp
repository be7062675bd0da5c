#include "PatchPortCommands.h"

#include "ErrorDisplay.h"
#include "FileReplacer.h"
#include "ImageFile.h"
#include "PatchCheckCommands.h"
#include "PatchHeader.h"
#include "PlatformError.h"

#include "PatchReading.h"
#include "PortFlow.h"
#include <atomic>
#include <exception>
#include <thread>

namespace dravik {

namespace fs = std::filesystem;

WindowPort portForWindow(const fs::path& patch, const fs::path& image, const std::optional<fs::path>& from)
{
    return presentPort(flows::runPortFlow({patch, image, from}), from);
}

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

std::string portProgressText(std::size_t done, std::size_t total, bool finished, bool cancelled)
{
    if (cancelled)
        return "port cancelled";
    if (finished)
        return "port done";
    return "porting: " + std::to_string(done) + " of " + std::to_string(total) + " records located";
}

// A port on its thread: what it shares with the GUI thread. The result and the failure are written by the thread
// before it sets finished, and read by the GUI thread only after it has seen finished.
struct PatchPortCommands::RunningPort {
    std::atomic<std::size_t> total{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    flows::PortFiles files;
    std::string caption;
    std::uint64_t generation = 0; // the Patch check's report it was started from
    std::optional<flows::PortFlowResult> result;
    std::exception_ptr failure;
    std::thread thread;

    ~RunningPort()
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
        const std::uint64_t generation = m_checks.reportGeneration();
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
        if (m_port) {
            m_port.reset(); // cancelled, its thread waited for
            m_view.stopPortPolling();
        }
        auto port = std::make_unique<RunningPort>();
        RunningPort& running = *port;
        running.files = {patch, image, from};
        running.caption = caption;
        running.generation = generation;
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
                running.failure = std::current_exception();
            }
            running.finished.store(true, std::memory_order_release);
        });
        m_port = std::move(port);
        m_view.showPortProgress(portProgressText(0, 0, false, false), true);
        m_view.startPortPolling();
    });
}

bool PatchPortCommands::takePort(bool wait)
{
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
    const bool cancelled = over->result->outcome == flows::PortOutcome::Cancelled;
    m_view.showPortProgress(portProgressText(0, 0, true, cancelled), false);
    const WindowPort port = presentPort(*over->result, over->files.from);
    if (over->generation != m_checks.reportGeneration() || !m_checks.reportIsCurrent()) {
        m_view.showPortReport(over->caption, port.report + std::string(kPortImageChangedText) + "\n");
        return true;
    }
    m_view.showPortReport(over->caption, port.report);
    if (!port.portedText)
        return true;
    const std::optional<vkp::Firmware>& firmware = over->result->imageFirmware;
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
    if (flows::inputNamedBy(*target, inputs)) {
        m_view.showMessageBox({true, pathText(*target) + std::string(kPortWouldReplaceInputText),
                               std::string(kPatchCheckCaption), MessageIcon::Stop});
        return true;
    }
    os::replaceFile(*target, *port.portedText);
    m_view.showPortReport(over->caption, port.report + "written to " + pathText(*target) + "\n" +
                                             std::string(kPortCheckAndBackupText) + "\n");
    m_checks.addPatch(*target);
    return true;
}

void PatchPortCommands::pollPort()
{
    runShowingErrors(m_view, [this] { takePort(false); });
}

void PatchPortCommands::waitForPort()
{
    runShowingErrors(m_view, [this] { takePort(true); });
}

void PatchPortCommands::cancelPort()
{
    if (m_port)
        m_port->cancel = true;
}

} // namespace dravik
