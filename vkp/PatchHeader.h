#pragma once

// What the first lines of a patch from the public collection say about it, in a fixed way:
//
//   ;C55v24                                          the model and firmware it is made for
//   ;Расширение телефонной книге до 250 записей      its title in Russian
//   ;Expansion of phonebook up to 250 entries        and in English
//   ;(c) Hans                                        its author
//
// The header is there when the first comment line of the text (blank lines before it skipped, nothing else) is a
// firmware name: a model name (a letter, then letters and digits, at most 16), 'v' or 'V' and a number of one to
// four digits, alone on the line but for blanks. The title lines are the non-empty ';' comment lines after it, at
// most two, up to the ';(c)' line (the header ends there, at a ';(p)' line, a porter's credit, at a line that is no
// ';' comment, or at the end of the text). A ';C55v24' further down is a comment like any other.
//
// The header's bytes are read as UTF-8 when they are valid UTF-8 (a UTF-8 byte-order mark is skipped), else as
// Windows-1251. Titles and author come as UTF-8 with control characters turned into blanks and the blanks around
// them trimmed, so that they cannot break a line or a terminal; each line is read up to 512 bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik::vkp {

struct Firmware {
    std::string model;         // "C55", "SL45i": as written
    std::uint32_t version = 0; // 24

    // The same model (ASCII letters in either case) and the same firmware number.
    bool matches(const Firmware& other) const;
};

// "C55v24": a model name, 'v' (either case) and the number, nothing else; nothing when the text is not one.
std::optional<Firmware> parseFirmwareTag(std::string_view text);
// The model, 'v' and the number in decimal: "C55v24".
std::string firmwareTag(const Firmware& firmware);

struct PatchHeader {
    std::optional<Firmware> firmware; // present when the text has a header
    std::vector<std::string> titles;  // UTF-8, in the text's order: Russian then English, or the only one
    std::string author;               // UTF-8, what follows "(c)"; empty when not given
    bool fromWindows1251 = false;     // the header's bytes were read as Windows-1251

    // The title shown: the second title line (the English one) where given, else the first; empty without.
    std::string_view title() const;
};

PatchHeader readPatchHeader(std::string_view text);

// Where the header's firmware line (";C55v24") stands in a patch's text, and the firmware it names: the text's first
// line with anything but blanks on it, looked for as readPatchHeader looks (a UTF-8 byte-order mark at the text's
// start passed over, blank lines before it skipped, in the first 16 lines only), when it is a ';' comment naming
// a firmware. The one rule by which the header is read and by which a port renames the firmware its header names.
struct FirmwareLine {
    std::size_t begin = 0;  // the line's first byte in the text, past the byte-order mark
    std::size_t end = 0;    // just past the line's last byte, before its line end
    std::size_t number = 0; // the line's number, 1-based
    Firmware firmware;
};

// Nothing when the text has no header.
std::optional<FirmwareLine> findFirmwareLine(std::string_view text);

// The header's title, or the file name (UTF-8) of the patch when the header gives none.
std::string displayTitle(const PatchHeader& header, const std::filesystem::path& path);

// The firmware a folder on the patch's path is named after (".../C55v24/..."), the one nearest the file; the file's
// own name does not count.
std::optional<Firmware> folderFirmware(const std::filesystem::path& path);

// The firmware a patch is made for: its header's, else its folder's.
std::optional<Firmware> patchFirmware(const PatchHeader& header, const std::filesystem::path& path);

} // namespace dravik::vkp
