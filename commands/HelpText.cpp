#include "HelpText.h"

namespace dravik {

// Windows-1252: \xFC is ü, \xE4 ä, \xDF ß.
const std::array<std::string_view, kHelpLineCount> kHelpText = {
    "#### English Help on bottom ####",
    "Dravik",
    "",
    "Dieses Programm sollte mit folgenden Siemens Handys funktionieren:",
    "S,C,M35; SL42(i); SL,S,C,ME45(i); A,M(T)50; C,A55 - (alle Software Versionen)",
    "",
    "- erstellt ein Fullbackup von eurem Handy (mit UniSiemens, KSIE2, SME45Tool 1.2b",
    "  C55 Wizzard, MARTECH, v_Klay oder dem neuen Griffin Tool)",
    "- dr\xFC"
    "cke \"Open Fubu\" und w\xE4hle das Fullbackup",
    "- speichere den Patch",
    "- manipuliere das Fullbackup oder das Telefon direkt mit v_Klay",
    "- schreibe die Daten in das Telefon",
    "",
    "bitte stellt sicher, dass ihr immer ein funktionierendes Backup von eurem Telefon habt.",
    "Die Tolmera kann f\xFCr nichts die Verantwortung \xFC"
    "bernehmen, was ihr mit",
    "eurem Telefon macht.",
    "",
    "Den Patch kann man mit Hilfe von v_klay wieder r\xFC"
    "ckg\xE4ngig machen,",
    "also den Patch unbedingt aufheben.",
    "",
    "Viel Spa\xDF mit dem invertierten Display!!!",
    "",
    "",
    "",
    "This programm should work with the following Siemens mobiles:",
    "S,C,M35; SL42(i); SL,S,C,ME45(i); A,M(T)50; C,A55 - (all versions)",
    "",
    "- make an Fullbackup from your mobile (use UniSiemens, KSIE2, SME45Tool 1.2b",
    "  C55 Wizzard, MARTECH or v_Klay to do this)",
    "- load Fullbackup",
    "- save patch",
    "- manipulate Fullbackup or the mobile direct using v_Klay",
    "- write data into mobile",
    "",
    "please make shure you always have an good backup from your",
    "mobile. The Tolmera can't take ANY response for what",
    "you do with your mobile. If you don't know how to repair it",
    "let it be.",
    "You can undo the patch with v_Klay. Please make shure not to",
    "write Patche if v_Klay says \"old and new data didn't match\".",
    "",
    "Enjoy your invers display!!!",
};

} // namespace dravik
