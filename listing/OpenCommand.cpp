/*
 * Runs the open command. It shows a loading notice, loads the image, swaps the notice for the
 * identification lines and, unless the image is unusable, appends the scanned patch lines.
 */
#include "OpenCommand.h"

#include "DisplayPatchScan.h"
#include "FullflashImage.h"
#include "Listing.h"

namespace dravik::listing {

namespace {
// The three empty lines and the waiting line follow the header block while the image loads.
constexpr int kLoadingNoticeLines = 4;
} // namespace

Identification::Finding runOpenCommand(const std::function<FullflashImage()>& loadImage, LineList& lines,
                                       ProgressGauge& gauge, const std::function<void()>& dispatchMessages)
{
    // An empty dispatchMessages is skipped here. The scan receives the same function and checks it
    // itself.
    const auto dispatch = [&] {
        if (dispatchMessages)
            dispatchMessages();
    };

    gauge.setProgress(0);
    lines.clear();
    listing::addHeaderBlock(lines);
    lines.add("");
    lines.add("");
    lines.add("");
    lines.add(listing::kWaitingLine);
    // Dispatching before the load lets the notice show while loadImage runs.
    dispatch();

    const FullflashImage image = loadImage();
    dispatch();

    // The scan reports chunk start positions, and the final progress is the image size, so both
    // fit within this maximum.
    gauge.setMaxValue(image.size());
    // The notice occupies indices 8 to 11. Each deletion at index 8 shifts the next line up, so
    // four deletions remove the whole notice.
    for (int i = 0; i < kLoadingNoticeLines; ++i)
        lines.deleteAt(listing::kHeaderLineCount);

    const Identification identification = identifyModel(image.data(), image.size());
    addIdentificationLines(identification, lines);
    // An unusable image returns here with the gauge still at 0.
    if (identification.outcome == Identification::Finding::UnusableImage)
        return identification.outcome;

    scanDisplayPatches(image.data(), image.size(), lines, gauge, dispatchMessages);
    // The scan sets progress only at chunk starts, so this brings the gauge to its end.
    gauge.setProgress(image.size());
    return identification.outcome;
}

} // namespace dravik::listing
