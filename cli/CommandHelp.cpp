/*
 * Holds the help texts: the overview that lists each command with its one-line summary, and each
 * command's full usage. Both are built from the single table kCommands, so the overview's list and
 * the usages always name the same commands in the same order. Usage texts carry two marks,
 * @options and @wrong, which commandUsageText replaces when asked. This keeps the shared --help
 * option line and the status-64 line written once. Nothing here is derived from the commands
 * themselves, so a change to a command's options or statuses must also be made in its text here.
 */
#include "CommandHelp.h"

namespace dravik::cli {

namespace {

// One command: its name, the overview's line about it, and its usage (ending in its exit statuses).
struct CommandText {
    // The word after dravik-patch, compared exactly (case included) by commandUsageText. It must
    // stay at most 9 characters, because overviewText pads with 9 minus its size in unsigned
    // arithmetic.
    std::string_view name;
    // The overview's line for the command, written after the padded name; it carries no line end
    // of its own.
    std::string_view summary;
    // The full usage, ending in its exit statuses. "@options" marks where kHelpOption goes after
    // the command's own options, and "@wrong" marks where kWrongCommandLine goes as the last
    // status.
    std::string_view usage;
};

// Said once, after each command's own options.
constexpr std::string_view kHelpOption = "  --help        show this text and exit\n";
// Ends every usage that carries @wrong, so status 64 (kExitUsage in Cli.h) is always the last one
// listed.
constexpr std::string_view kWrongCommandLine = "  64  the command line is wrong\n";

// The order here is the order of the overview's list. The statuses written in the usages are the
// constants of Cli.h: 0 kExitSuccess, 1 kExitFailed, 3 kExitAppliedAlready, 4 kExitConflict, 64
// kExitUsage. The bundle text repeats the refusal order of runBundleCommand: an unreadable patch
// or nothing left to join gives 1, a clash gives 4 even under --skip, and refused (1) and
// conflicting or applied patches (4) are dropped by --skip. The help entry carries no @options
// mark, so its usage gets no --help line. Its two usage forms are both served by
// commandUsageText("help").
constexpr CommandText kCommands[] = {
    {"show", "write a patch's records in plain form, one line each",
     "Usage: dravik-patch show PATCH\n"
     "\n"
     "Writes the records of PATCH (a .vkp patch in the text form of the v_Klay flasher)\n"
     "to standard output in plain form, one line each: ADDRESS: OLD NEW (ADDRESS: NEW for a\n"
     "record without OLD), CR LF after each. Warnings about the patch go to standard error;\n"
     "errors refuse it, with file, line and column. A patch without any record is shown as\n"
     "nothing, with a warning.\n"
     "\n"
     "Options:\n"
     "@options"
     "\n"
     "Exit status:\n"
     "  0   shown\n"
     "  1   PATCH cannot be read, or it is refused (its errors on standard error)\n"
     "@wrong"},
    {"check", "say for each record of a patch whether it applies to an image",
     "Usage: dravik-patch check PATCH IMAGE\n"
     "\n"
     "Says for each record of PATCH whether IMAGE holds OLD (it applies), NEW (applied\n"
     "already) or neither (a conflict, with the first differing address), then a summary\n"
     "line. A conflict may mean that the patch is made for another firmware: 'dravik-patch\n"
     "port --help' tells how to move it to IMAGE's. IMAGE is never written.\n"
     "\n"
     "Options:\n"
     "@options"
     "\n"
     "Exit status:\n"
     "  0   the whole patch applies\n"
     "  1   a file cannot be read, or the patch is refused (its errors on standard error)\n"
     "  3   the patch is applied already\n"
     "  4   a conflict, or some records applied and some not\n"
     "@wrong"},
    {"apply", "write a copy of an image with a patch applied, and its undo patch",
     "Usage: dravik-patch apply PATCH IMAGE -o OUT [--repair FILE] [--force]\n"
     "\n"
     "Writes OUT: IMAGE with every record's NEW written in, top to bottom. Refused unless\n"
     "check says the whole patch applies. IMAGE is never written; OUT (and FILE) are replaced\n"
     "only once they are complete, together: a failed run leaves both as they were.\n"
     "\n"
     "Options:\n"
     "  -o OUT        the patched copy to write\n"
     "  --repair FILE also write the undo patch, whose records restore IMAGE's bytes\n"
     "  --force       write even when the patch does not fit\n"
     "@options"
     "\n"
     "Exit status:\n"
     "  0   written\n"
     "  1   a file cannot be read or written (nothing is written), or the patch is refused\n"
     "  3   refused: the patch is applied already\n"
     "  4   refused: a conflict, or some records applied and some not\n"
     "@wrong"},
    {"revert", "write a copy of an image with a patch taken out",
     "Usage: dravik-patch revert PATCH IMAGE -o OUT [--force]\n"
     "\n"
     "Writes OUT: IMAGE with each record's OLD put back where NEW is found, bottom to top.\n"
     "Refused unless every record finds its NEW. A record without OLD cannot be reverted,\n"
     "unless under #pragma enable old_equal_ff. IMAGE is never written; OUT is replaced only\n"
     "once it is complete.\n"
     "\n"
     "Options:\n"
     "  -o OUT        the reverted copy to write\n"
     "  --force       revert the records that find their NEW, leave the others\n"
     "@options"
     "\n"
     "Exit status:\n"
     "  0   written\n"
     "  1   a file cannot be read or written (nothing is written), the patch is refused,\n"
     "      or it holds records without OLD\n"
     "  4   refused: not every record finds its NEW\n"
     "@wrong"},
    {"diff", "write the patch that turns one image into another",
     "Usage: dravik-patch diff ORIGINAL CHANGED [-o FILE]\n"
     "\n"
     "Writes a patch of every run of differing bytes (records of at most 16 bytes) that\n"
     "turns ORIGINAL into CHANGED, in plain form with CR LF.\n"
     "\n"
     "Options:\n"
     "  -o FILE       write to FILE instead of standard output; FILE is replaced only once\n"
     "                it is complete\n"
     "@options"
     "\n"
     "Exit status:\n"
     "  0   written\n"
     "  1   a file cannot be read or written (nothing is written)\n"
     "@wrong"},
    {"survey", "check many patches against one image, with the clashes among them",
     "Usage: dravik-patch survey [--tsv] [--for-image] IMAGE PATH...\n"
     "\n"
     "Checks every patch under the PATHs against IMAGE: a .vkp file, or a folder searched at\n"
     "any depth for *.vkp in any letter case, in sorted order. A line per patch with what\n"
     "check concludes for it alone (applies, applied, partly-applied, conflict, refused with\n"
     "the first error, unreadable with the reason), its records and its path; then every pair\n"
     "of patches that apply or are applied and write different bytes at one address (a\n"
     "clash: one line a pair, with the first such address and the number of the others; at\n"
     "most 1000, then \"and N more clashes\"), and a line of counts. A patch whose first lines\n"
     "name the model and firmware it is made for (;C55v24, then its titles and ;(c) AUTHOR)\n"
     "shows its title, and \"made for C60v27\" when that is not IMAGE's.\n"
     "\n"
     "Options:\n"
     "  --tsv         VERDICT<TAB>RECORDS<TAB>PATH<TAB>DETAIL<TAB>FIRMWARE<TAB>TITLE per patch\n"
     "                (DETAIL and FIRMWARE empty where there is none, TITLE the file's name\n"
     "                without a header), clash<TAB>ADDRESS<TAB>PATH_A<TAB>PATH_B[<TAB>N] per\n"
     "                listed clash and more-clashes<TAB>N instead; \\, tab, CR and LF in a\n"
     "                field written as \\\\, \\t, \\r and \\n\n"
     "  --for-image   keep only the patches made for IMAGE's firmware: by their first lines,\n"
     "                or for a patch without them, by a folder named like C55v24; the counts\n"
     "                line says how many were left out. A file named here that cannot be read\n"
     "                is listed as unreadable all the same\n"
     "@options"
     "\n"
     "Exit status:\n"
     "  0   the survey ran, whatever the verdicts\n"
     "  1   IMAGE cannot be read, the output cannot be written, or --for-image is given\n"
     "      for an image of unknown model\n"
     "@wrong"},
    {"bundle", "join patches into one patch for the flasher, with its undo patch",
     "Usage: dravik-patch bundle IMAGE PATCH... -o OUT [--repair UNDO] [--skip] [--for-image]\n"
     "\n"
     "Joins the patches under the PATCHes (files, or folders as for survey) into one patch\n"
     "that the flasher takes, written to OUT: every record in plain form (ADDRESS: OLD NEW,\n"
     "OLD as IMAGE holds it), in the order given, Windows-1251 text with CR LF. Every patch\n"
     "must apply to IMAGE (or some of its records be applied already and the rest apply).\n"
     "One that conflicts, is refused or is applied already refuses the bundle, unless --skip\n"
     "leaves it out. One that cannot be read always refuses it, and so do two patches that\n"
     "write different bytes at one address (a clash). A file named twice (by any route: a\n"
     "link, another spelling) is joined once. A patch whose first lines name another\n"
     "firmware than IMAGE's is named on standard error (\"made for C60v27: PATH\") and joined.\n"
     "\n"
     "Options:\n"
     "  -o OUT        the bundle to write; replaced only once it is complete\n"
     "  --repair UNDO also write the patch that undoes OUT on IMAGE (both or neither)\n"
     "  --skip        leave out the patches that conflict, are refused or are applied already\n"
     "  --for-image   leave out the patches not made for IMAGE's firmware (as survey\n"
     "                --for-image keeps them), each named on standard error\n"
     "@options"
     "\n"
     "Exit status:\n"
     "  0   OUT is written\n"
     "  1   a patch cannot be read or is refused (without --skip), nothing is left to join,\n"
     "      a file cannot be read or written, or --for-image is given for an image of\n"
     "      unknown model\n"
     "  4   a patch conflicts or is applied already (without --skip), or two patches clash\n"
     "@wrong"},
    {"find", "list where code patterns occur in an image",
     "Usage: dravik-patch find IMAGE PATTERN... [--limit N] [--cpu]\n"
     "\n"
     "Lists where each PATTERN occurs in IMAGE, in the order given: a line per match, the\n"
     "address (upper-case hex, at least six digits), a tab and the pattern as given. A pattern\n"
     "is hex bytes (4A), any byte (?\?), half-byte masks (4?, ?A) and bit masks ([1111....],\n"
     ". any bit), separated by blanks, commas or nothing (DA??0222), with an optional offset\n"
     "corrector at its end (+ 20, -0x4; hex either way) added to each match.\n"
     "\n"
     "Options:\n"
     "  --limit N     list at most N matches per pattern (default 100, 0 for all); standard\n"
     "                error says when it cut\n"
     "  --cpu         add a third column, the C166 address (the image mapped to end at 1000000)\n"
     "@options"
     "\n"
     "Exit status:\n"
     "  0   every pattern matched\n"
     "  1   a pattern is wrong (its number and column on standard error), IMAGE cannot be\n"
     "      read, or the output cannot be written\n"
     "  4   a pattern matched nothing\n"
     "@wrong"},
    {"port", "move a patch made for another firmware to an image's",
     "Usage: dravik-patch port PATCH IMAGE [--from FROM] -o OUT\n"
     "       dravik-patch port --into DIR PATCH... IMAGE [--from FROM]... [--tsv] [--report FILE]\n"
     "\n"
     "Writes OUT: the patch, made for the firmware in FROM (a fullflash that the patch applies\n"
     "to or is applied on: the one its first line names, such as ;C55v24), made for IMAGE.\n"
     "Each record is moved to where the same code stands in IMAGE, and the code addresses it\n"
     "holds are relocated. Nothing is written unless every record is ported; the report, one\n"
     "line per record, goes to standard error. Without --from, only records whose OLD is found\n"
     "once and that hold no address are ported. Check OUT with 'dravik-patch check' and keep\n"
     "a backup before flashing.\n"
     "\n"
     "With --into, every patch under the PATCHes (files, or folders as for survey) is written\n"
     "into DIR at its place under its PATCH: unchanged when it applies to IMAGE as it is\n"
     "(fits), ported when it ports; one applied already, refused, unreadable or that cannot\n"
     "be ported is not written. Each FROM (a fullflash, or a folder of .bin and .fls files) is\n"
     "known by its model line; a patch is ported from the FROM of the firmware it is made for\n"
     "(its first line ;C55v24, else a folder named so on its path), else without FROM. A line\n"
     "per patch on standard output (ported, fits, applied, not-ported, refused, unreadable),\n"
     "then the counts.\n"
     "\n"
     "Options:\n"
     "  -o OUT        the ported patch to write; replaced only once it is complete\n"
     "  --from FROM   the fullflash of the firmware the patch was made for (with --into: may be\n"
     "                given again, and may name a folder)\n"
     "  --into DIR    port many patches into the folder DIR\n"
     "  --tsv         with --into: VERDICT RECORDS PATH DETAIL FIRMWARE TITLE FROM OUT per\n"
     "                patch, tab-separated, with survey's escapes\n"
     "  --report FILE with --into: the port's report of every patch, written to FILE\n"
     "@options"
     "\n"
     "Exit status:\n"
     "  0   ported (--into: every patch written or applied already)\n"
     "  1   a file cannot be read or written, the patch is refused, or it does not fit FROM\n"
     "  3   IMAGE holds the patch already: nothing written\n"
     "  4   some record cannot be ported: nothing written (--into: some patch)\n"
     "@wrong"},
    {"help", "show a command's usage",
     "Usage: dravik-patch help [COMMAND]\n"
     "       dravik-patch COMMAND --help\n"
     "\n"
     "Shows the usage of COMMAND, or without one, the list of commands.\n"
     "\n"
     "Exit status:\n"
     "  0   shown\n"
     "@wrong"},
};

// Starts the overview with the top-level listing usage and its own options; its last line is the
// heading under which overviewText writes one line per command.
constexpr std::string_view kOverviewHead =
    "Usage: dravik-patch [-o FILE] IMAGE\n"
    "       dravik-patch COMMAND ARGUMENT...\n"
    "\n"
    "Writes the invert-display patch of the Siemens fullflash image IMAGE (.bin or .fls)\n"
    "in the text form of the v_Klay flasher: the bytes that Dravik's \"save vkp\" writes,\n"
    "Windows-1252 text with CR LF after every line.\n"
    "\n"
    "  -o FILE     write the listing to FILE instead of standard output; FILE is replaced\n"
    "              only once the listing is complete\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Commands, for .vkp patches tried on a copy of an image (IMAGE itself is never written):\n";

// Follows the command list. The note on images named like a command matches runCli, which takes
// the first argument as a command whenever isPatchCommand accepts it, so an image named show must
// be given as ./show or after "--". Its statuses are those of writeListing and runCli: 2 is
// kExitUnusableImage, which is returned only for an unusable image.
constexpr std::string_view kOverviewTail =
    "\n"
    "'dravik-patch COMMAND --help' or 'dravik-patch help COMMAND' shows a command's usage.\n"
    "An image whose name is one of these words is given as ./show or after --.\n"
    "\n"
    "Exit status (each command's own: see its usage):\n"
    "  0   the listing names the phone model, or warns that the model is unknown\n"
    "  1   the image cannot be loaded or the output cannot be written (nothing is written)\n"
    "  2   the image is unusable: the listing ends with its error line\n"
    "  64  the command line is wrong\n";

// Replaces every occurrence of mark in text. The search resumes just after the inserted text, so
// an inserted text holding the mark again is never re-read, and the loop always ends. For example,
// in "a@wrongb" the mark is found at 1, replaced by the 30-character status line, and the next
// search starts at 31, past the insertion. An empty mark is not supported: find would match at
// every position.
void replaceAll(std::string& text, std::string_view mark, std::string_view with)
{
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
        text.replace(at, mark.size(), with);
}

} // namespace

// Built fresh on each call: the head, one line per command in table order, then the tail.
std::string overviewText()
{
    std::string text(kOverviewHead);
    for (const CommandText& command : kCommands) {
        text += "  ";
        text += command.name;
        // Pads each name to 9 characters, so every summary starts in the same column. For example,
        // "show" gets 5 spaces, so with the 2 leading spaces its summary begins at column 11, as
        // does that of "survey" with 3 spaces.
        text.append(9 - command.name.size(), ' ');
        text += command.summary;
        text += '\n';
    }
    text += kOverviewTail;
    return text;
}

// The first command whose name matches exactly is used. An unknown name yields an empty string
// rather than an error, so callers must treat empty as "no such command".
std::string commandUsageText(std::string_view name)
{
    for (const CommandText& command : kCommands) {
        if (command.name != name)
            continue;
        std::string text(command.usage);
        // @options is replaced before @wrong. Neither inserted line holds either mark, so the
        // order of the two calls does not change the result.
        replaceAll(text, "@options", kHelpOption);
        replaceAll(text, "@wrong", kWrongCommandLine);
        return text;
    }
    return {};
}

} // namespace dravik::cli
