#include "SurveyFlow.h"

#include "ImageFile.h"

namespace dravik::flows {

SurveyRun surveyForImage(const SurveyRequest& request)
{
    const FullflashImage image = os::readImageFile(request.image);
    SurveyRun run;
    run.image = identifyImageFirmware(image);
    if (request.onlyForImage && !run.image.firmware) {
        run.verdict = SurveyVerdict::ImageModelUnknown;
        return run;
    }
    vkp::SurveyOptions options = request.options;
    options.madeFor = request.onlyForImage ? run.image.firmware : std::nullopt;
    run.result = vkp::surveyPatches(request.paths, image.data(), static_cast<std::size_t>(image.size()), options);
    return run;
}

} // namespace dravik::flows
