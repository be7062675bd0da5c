#include "SurveyCommand.h"

#include "Cli.h"
#include "OptionReader.h"
#include "PlatformError.h"
#include "SurveyFlow.h"

#include <filesystem>

namespace dravik::cli {

int runSurveyCommand(const std::vector<std::string>& arguments, ByteSink& out, Messages&)
{
    bool tsv = false;
    flows::SurveyRequest request;
    std::vector<std::filesystem::path> operands;
    const std::vector<Option> optionTable = {
        {"--tsv", {}, [&](const std::string&) { tsv = true; }},
        {"--for-image", {}, [&](const std::string&) { request.onlyForImage = true; }},
    };
    readOptions(arguments, 1, optionTable, "survey",
                [&](const std::string& word) { operands.push_back(pathFromText(word)); });
    if (operands.size() < 2)
        endWithUsageError("survey takes an IMAGE and at least one PATH");
    request.image = operands.front();
    request.paths.assign(operands.begin() + 1, operands.end());
    const flows::SurveyRun run = flows::surveyForImage(request);
    switch (run.verdict) {
    case flows::SurveyVerdict::ImageModelUnknown:
        throw CommandEnd{kExitFailed,
                         "--for-image: the image's model is unknown, so no patch can be said to be made "
                         "for it"};
    case flows::SurveyVerdict::Surveyed:
        break;
    }
    if (tsv)
        vkp::writeSurveyTsv(run.result, out);
    else
        vkp::writeSurveyTable(run.result, out, run.image.firmware);
    return kExitSuccess;
}

} // namespace dravik::cli
