#include "PatchPortCommands.h"

#include "ErrorDisplay.h"
#include "FileIdentity.h"
#include "FileReplacer.h"
#include "Identification.h"
#include "ImageFile.h"
#include "PatchCheckCommands.h"
#include "PatchFile.h"
#include "PatchPort.h"
#include "PlatformError.h"
#include "VkpParser.h"

#include <algorithm>
#include <climits>

namespace dravik {

namespace fs = std::filesystem;

namespace {

std::string firmwareOf(const FullflashImage& image)
{
    const auto size = static_cast<std::size_t>(image.size());
    return listing::firmwareName(
        listing::identifyModel(image.data(), static_cast<std::int32_t>(std::min<std::size_t>(size, INT32_MAX))));
}

} // namespace

WindowPort portForWindow(const fs::path& patch, const fs::path& image, const std::optional<fs::path>& from)
{
    WindowPort port;
    const std::string name = pathText(patch);
    std::string head = from ? "FROM: " + pathText(*from) + "\n"
                            : std::string("without FROM: only the patch's own OLD bytes are known\n");
    std::string buffer;
    const vkp::PatchFile file = vkp::readPatchFile(patch, buffer, name);
    if (!file.readable()) {
        port.report = head + file.unreadable + "\n";
        return port;
    }
    const vkp::ParseResult& parsed = file.parsed;
    for (const std::string& warning : vkp::warningLines(parsed))
        head += warning + "\n";
    if (!parsed.ok()) {
        for (const std::string& line : vkp::refusalLines(file))
            head += line + "\n";
        port.report = head + vkp::refusedText(name) + "\n";
        return port;
    }
    const FullflashImage imageBytes = os::readImageFile(image);
    std::optional<FullflashImage> fromBytes;
    if (from)
        fromBytes.emplace(os::readImageFile(*from));
    const vkp::PortReport report = vkp::portPatch(parsed.patch, fromBytes ? fromBytes->data() : nullptr,
                                                  fromBytes ? static_cast<std::size_t>(fromBytes->size()) : 0,
                                                  imageBytes.data(), static_cast<std::size_t>(imageBytes.size()));
    port.report = head + vkp::portReportText(parsed.patch, report);
    if (report.verdict == vkp::PortVerdict::Ported) {
        const std::string credit = vkp::portCreditLine(from ? pathText(from->filename()) : std::string(),
                                                       fromBytes ? firmwareOf(*fromBytes) : std::string(),
                                                       pathText(image.filename()), firmwareOf(imageBytes));
        port.portedText = vkp::portedPatchText(file.text, parsed.patch, report, credit);
    }
    return port;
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
