#pragma once

#include <functional>
#include <string>

#include "patch/Identification.h"
#include "patch/LineList.h"
#include "patch/ProgressGauge.h"

namespace dravik {

// The open command after its dialog: turns the fullflash image at path into a fresh listing in lines.
//
// In order: progress 0; clear the listing; the header block, three empty lines and the waiting line; dispatch;
// load the image whole; dispatch; maximum := image size; delete line 8 four times; identify; unless the image is
// unusable, scan and set the progress to the image size. The image lives only for this call.
//
// A failure to load throws PlatformError and leaves the twelve lines of the loading notice in the listing. The
// result is the identification's outcome.
Identification::Outcome runOpenCommand(const std::string& path, LineList& lines, ProgressGauge& gauge,
                                       const std::function<void()>& dispatchMessages);

} // namespace dravik
