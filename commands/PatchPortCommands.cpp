#include "PatchPortCommands.h"

#include "ErrorDisplay.h"
#include "FileIdentity.h"
#include "FileReplacer.h"
#include "ImageFile.h"
#include "PatchCheckCommands.h"
#include "PlatformError.h"
#include "PortFlow.h"

namespace dravik {

namespace fs = std::filesystem;

WindowPort portForWindow(const fs::path& patch, const fs::path& image, const std::optional<fs::path>& from)
{
    return presentPort(vkp::runPortFlow({patch, image, from}), from);
}

WindowPort presentPort(const vkp::PortFlowResult& port, const std::optional<fs::path>& from)
{
    WindowPort shown;
    std::string& text = shown.report;
    text = from ? "FROM: " + pathText(*from) + "\n"
                : std::string("without FROM: only the patch's own OLD bytes are known\n");
    for (const std::string& warning : port.warnings)
        text += warning + "\n";
    switch (port.outcome) {
    case vkp::PortOutcome::Unreadable:
        text += port.unreadable + "\n";
        break;
    case vkp::PortOutcome::Refused:
        for (const std::string& line : port.refusal)
            text += line + "\n";
        break;
    case vkp::PortOutcome::ImageTooLarge:
        text += pathText(port.tooLarge) + " is larger than 16 MiB: no fullflash is; not ported\n";
        break;
    case vkp::PortOutcome::DoesNotFitFrom:
        text += "the patch does not fit FROM: " + port.report.fromConflict + "\n";
        break;
    case vkp::PortOutcome::AppliedAlready:
        text += "the patch is applied in the image already: nothing to port\n";
        break;
    case vkp::PortOutcome::Cancelled:
        text += "the port was cancelled: nothing made\n";
        break;
    case vkp::PortOutcome::NotPorted:
        text += port.reportText;
        break;
    case vkp::PortOutcome::Ported:
        text += port.reportText;
        shown.portedText = port.portedText;
        break;
    }
    return shown;
}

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
        if (entry.verdict != "conflict") {
            m_view.showMessageBox({true, std::string(kOnlyConflictsPortText) + entry.verdict + ".",
                                   std::string(kPatchCheckCaption), MessageIcon::Information});
            return;
        }
        const fs::path patch = checks.patchPaths[*row];
        const fs::path image = checks.image;
        const std::optional<fs::path> from = m_view.runPortFromDialog();
        const WindowPort port = portForWindow(patch, image, from);
        const std::string caption = std::string(kPortCaption) + entry.name;
        m_view.showPortReport(caption, port.report);
        if (!port.portedText)
            return;
        const std::optional<fs::path> target = m_view.runPortSaveDialog();
        if (!target)
            return;
        // The ported patch never replaces what it was made from.
        if (os::isSameFile(*target, patch) || os::isSameFile(*target, image) ||
            (from && os::isSameFile(*target, *from))) {
            m_view.showMessageBox({true, pathText(*target) + std::string(kPortWouldReplaceInputText),
                                   std::string(kPatchCheckCaption), MessageIcon::Stop});
            return;
        }
        os::replaceFile(*target, *port.portedText);
        m_view.showPortReport(caption, port.report + "written to " + pathText(*target) + "\n");
    });
}

} // namespace dravik
