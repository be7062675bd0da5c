#include "SurveyCommand.h"

#include "Cli.h"
#include "Identification.h"
#include "ImageFile.h"
#include "OptionReader.h"
#include "PlatformError.h"
#include "Survey.h"

#include <filesystem>
#include <optional>

namespace dravik::cli {

std::optional<vkp::Firmware> imageFirmware(const FullflashImage& image)
{
    const listing::Identification identification = listing::identifyModel(image.data(), image.size());
    if (identification.outcome != listing::Identification::Outcome::Identified)
        return std::nullopt;
    return vkp::Firmware{identification.modelName, identification.version};
}

int runSurveyCommand(const std::vector<std::string>& arguments, ByteSink& out, Messages&)
{
    bool tsv = false;
    bool forImage = false;
    std::vector<std::filesystem::path> operands;
    const std::vector<Option> optionTable = {
        {"--tsv", {}, [&](const std::string&) { tsv = true; }},
        {"--for-image", {}, [&](const std::string&) { forImage = true; }},
    };
    readOptions(arguments, 1, optionTable, "survey",
                [&](const std::string& word) { operands.push_back(pathFromText(word)); });
    if (operands.size() < 2)
        endWithUsageError("survey takes an IMAGE and at least one PATH");
    const FullflashImage image = os::readImageFile(operands.front());
    operands.erase(operands.begin());
    const std::optional<vkp::Firmware> firmware = imageFirmware(image);
    if (forImage && !firmware)
        throw CommandEnd{kExitFailed,
                         "--for-image: the image's model is unknown, so no patch can be said to be made "
                         "for it"};
    vkp::SurveyOptions options;
    if (forImage)
        options.madeFor = firmware;
    const vkp::SurveyResult result =
        vkp::surveyPatches(operands, image.data(), static_cast<std::size_t>(image.size()), options);
    if (tsv)
        vkp::writeSurveyTsv(result, out);
    else
        vkp::writeSurveyTable(result, out, firmware);
    return kExitSuccess;
}

} // namespace dravik::cli
