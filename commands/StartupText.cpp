#include "StartupText.h"

#include "Settings.h"

namespace dravik {

std::vector<std::string> startupText()
{
    return {
        "",
        "  _______    _                              ",
        " |__   __|  | |                             ",
        "    | | ___ | |_ __ ___   ___ _ __ __ _     ",
        "    | |/ _ \\| | '_ ` _ \\ / _ \\ '__/ _` |    ",
        "    | | (_) | | | | | | |  __/ | | (_| |    ",
        "    |_|\\___/|_|_| |_| |_|\\___|_|  \\__,_|    ",
        "                                            ",
        "        invert display patch maker          ",
        "     for Siemens S35 ... C55 fullflashes    ",
        "  ========================================  ",
        "",
        "      T  O  L  M  E  R  A",
        std::string("      ") + settings::kMakerHost,
        "",
        "Dieses Programm wird von GSM Stuff unterst\xFCtzt:",
        std::string("      ") + settings::kSponsorHost,
        "Bitte kauft eure Handy-Hardware dort - danke!",
        "",
        "Forum: Siemens Handy Freunde - forum.siemens-freunde.example",
        "",
        "Autor: drv",
        "",
        "Gr\xFC\xDF"
        "e an alle, die ihre alten Siemens-Handys am Leben halten!",
        "",
    };
}

} // namespace dravik
