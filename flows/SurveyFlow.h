#pragma once

// The survey of many patches against one image, as the command line and the Patch check window run it: the image
// read and its firmware worked out, then every patch checked (Survey.h).

#include "ImageFirmware.h"
#include "Survey.h"

#include <filesystem>
#include <vector>

namespace dravik::flows {

struct SurveyRequest {
    std::filesystem::path image;
    std::vector<std::filesystem::path> paths;
    // Keep only the patches made for the image's firmware (vkp::madeForImage): refused when the image's model is
    // unknown, since no patch can then be said to be made for it.
    bool onlyForImage = false;
    vkp::SurveyOptions options; // threads, progress and cancel; madeFor is set from onlyForImage
};

enum class SurveyVerdict {
    Surveyed,
    ImageModelUnknown, // onlyForImage, and the image is not identified: nothing surveyed
};

struct SurveyRun {
    SurveyVerdict verdict = SurveyVerdict::Surveyed;
    ImageFirmware image;      // what the image says of its firmware
    vkp::SurveyResult result; // Surveyed: each patch's verdict and the clashes
};

// Throws a PlatformError when the image cannot be read, SurveyCancelled when the request's cancel flag is set.
SurveyRun surveyForImage(const SurveyRequest& request);

} // namespace dravik::flows
