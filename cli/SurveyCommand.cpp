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

const char* const kSurveyUsage =
    "\n"
    "Many patches at once, against one image (an image named survey is given as ./survey):\n"
    "\n"
    "  survey   checks every patch under the PATHs against IMAGE: a .vkp file, or a folder searched at any depth\n"
    "           for *.vkp in any letter case, in sorted order. A line per patch with what check concludes for\n"
    "           it alone (applies, applied, partly-applied, conflict, refused with the first error, unreadable\n"
    "           with the reason), its records and its path; then every pair of patches that apply or are\n"
    "           applied and write different bytes at one address (a clash: one line a pair, with the first\n"
    "           such address and the number of the others; at most 1000, then \"and N more clashes\"), and a\n"
    "           line of counts. --tsv writes VERDICT<TAB>RECORDS<TAB>PATH<TAB>DETAIL<TAB>FIRMWARE<TAB>TITLE\n"
    "           per patch (DETAIL and FIRMWARE empty where there is none, TITLE the file's name without a\n"
    "           header), clash<TAB>ADDRESS<TAB>PATH_A<TAB>PATH_B[<TAB>N] per listed clash and\n"
    "           more-clashes<TAB>N instead; paths as given, joined with the names found under them; \\, tab, CR\n"
    "           and LF in a field written as \\\\, \\t, \\r and \\n. A patch whose first lines name the model\n"
    "           and firmware it is made for (;C55v24, then its titles and ;(c) AUTHOR) shows its title, and\n"
    "           \"made for C60v27\" when that is not IMAGE's. --for-image keeps only the patches made for\n"
    "           IMAGE's firmware: by their first lines, or for a patch without them, by a folder named C55v24\n";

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
