#pragma once

#include <functional>

#include "FullflashImage.h"
#include "Identification.h"
#include "LineList.h"
#include "ProgressGauge.h"

namespace dravik::listing {

// The open command after its dialog: turns the fullflash image that loadImage reads into a fresh listing in lines.
//
// In order: progress 0; clear the listing; the header block, three empty lines and the waiting line; dispatch;
// loadImage(); dispatch; maximum := image size; delete line 8 four times; identify; unless the image is
// unusable, scan and set the progress to the image size. The image lives only for this call.
//
// A failure to load (what loadImage throws, PlatformError) propagates and leaves the twelve lines of the loading notice
// in the listing. The result is the identification's outcome.
Identification::Finding runOpenCommand(const std::function<FullflashImage()>& loadImage, LineList& lines,
                                       ProgressGauge& gauge, const std::function<void()>& dispatchMessages);

} // namespace dravik::listing
