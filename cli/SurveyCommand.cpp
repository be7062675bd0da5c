#include "SurveyCommand.h"

#include "Cli.h"
#include "ImageFile.h"
#include "PlatformError.h"
#include "Survey.h"

#include <filesystem>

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
    "           line of counts. --tsv writes VERDICT<TAB>RECORDS<TAB>PATH[<TAB>DETAIL] per patch,\n"
    "           clash<TAB>ADDRESS<TAB>PATH_A<TAB>PATH_B[<TAB>N] per listed clash and more-clashes<TAB>N\n"
    "           instead; paths as given, joined with the names found under them; \\, tab, CR and LF in a field\n"
    "           written as \\\\, \\t, \\r and \\n\n";

int runSurveyCommand(const std::vector<std::string>& arguments, ByteSink& out, Messages&)
{
    bool tsv = false;
    bool optionsDone = false;
    std::vector<std::filesystem::path> operands;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (!optionsDone && word == "--")
            optionsDone = true;
        else if (!optionsDone && word == "--tsv")
            tsv = true;
        else if (!optionsDone && word.size() > 1 && word[0] == '-')
            endWithUsageError("unknown option " + word + " for survey");
        else
            operands.push_back(pathFromText(word));
    }
    if (operands.size() < 2)
        endWithUsageError("survey takes an IMAGE and at least one PATH");
    const FullflashImage image = os::readImageFile(operands.front());
    operands.erase(operands.begin());
    vkp::SurveyOptions options;
    options.read = os::readTextFile; // opens without waiting, checks what it opened
    const vkp::SurveyResult result =
        vkp::surveyPatches(operands, image.data(), static_cast<std::size_t>(image.size()), options);
    if (tsv)
        vkp::writeSurveyTsv(result, out);
    else
        vkp::writeSurveyTable(result, out);
    return kExitListed;
}

} // namespace dravik::cli
