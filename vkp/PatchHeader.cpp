/*
 * Reads a patch's header in two stages. findFirmwareLine takes the first non-blank line and
 * accepts it only as a ';' comment naming a firmware. readPatchHeader then walks the comment lines
 * after it for up to two titles and an author. Those lines stay views into the text until all are
 * known, so that one encoding choice covers them together: UTF-8 when every one is valid UTF-8,
 * else Windows-1251. Each is then cut to 512 bytes, converted and cleaned of controls. Without a
 * header, the firmware can come from the folder names on the patch's path.
 */
#include "PatchHeader.h"

#include "PlatformError.h"
#include "UnicodeText.h"
#include "VkpParser.h"
#include "Windows1251.h"

#include <algorithm>
#include <cstddef>

namespace dravik::vkp {

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kMaxModelLength = 16;
constexpr std::size_t kMaxVersionDigits = 4;
constexpr std::size_t kMaxTitleLines = 2;
constexpr std::size_t kMaxLineBytes = 512;
// The header sits in the first lines: blank lines before it and its own lines are looked for this far, no further.
constexpr std::size_t kMaxHeaderLines = 16;
constexpr std::string_view kAuthorMark = "(c)";
// A porter's credit line, which a ported patch carries after the header it was given: it ends the titles.
constexpr std::string_view kPortMark = "(p)";

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The text after ';' of a comment line, or nothing when the line is no ';' comment.
std::optional<std::string_view> commentText(std::string_view line)
{
    line = trimmed(line);
    if (line.empty() || line.front() != ';')
        return std::nullopt;
    return trimmed(line.substr(1));
}

// The marks are lower-case because only the text's letters are lowered: "(C)" matches kAuthorMark.
bool startsWithMark(std::string_view text, std::string_view mark)
{
    if (text.size() < mark.size())
        return false;
    for (std::size_t i = 0; i < mark.size(); ++i)
        if (lower(text[i]) != mark[i])
            return false;
    return true;
}

bool startsWithAuthorMark(std::string_view text) { return startsWithMark(text, kAuthorMark); }

// UTF-8 text with C0 and C1 controls and DEL as blanks, trimmed.
std::string cleaned(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out += ' ';
        } else if (byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // A C1 control is two bytes in UTF-8, 0xC2 then 0x80–0x9F; both become one blank, ++i
            // passing over the second.
            out += ' ';
            ++i;
        } else {
            out += utf8[i];
        }
    }
    return std::string(trimmed(out));
}

// The first bytes of a line, cut before a UTF-8 sequence that would run past the limit when the text is UTF-8.
std::string_view limited(std::string_view line, bool utf8)
{
    if (line.size() <= kMaxLineBytes)
        return line;
    // Past 512 bytes the cut is at 512, and for UTF-8 it steps back over continuation bytes
    // (10xxxxxx): a two-byte character at bytes 511–512 is dropped whole, keeping bytes 0–510.
    std::size_t end = kMaxLineBytes;
    if (utf8)
        while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            --end;
    return line.substr(0, end);
}

} // namespace

bool Firmware::matches(const Firmware& other) const
{
    // Sizes are compared first so that std::equal never reads past other.model.
    return version == other.version && model.size() == other.model.size() &&
           std::equal(model.begin(), model.end(), other.model.begin(),
                      [](char a, char b) { return lower(a) == lower(b); });
}

std::optional<Firmware> parseFirmwareTag(std::string_view text)
{
    std::size_t digits = 0;
    // Counts the digits at the end, then expects 'v' just before them: "SL45iv71" has two digits
    // and mark 5, giving model "SL45i" and version 71, while "v24" (no model) and "C55v" (no
    // digits) give nothing. At most four digits keep the version within 9999.
    while (digits < text.size() && isDigit(text[text.size() - 1 - digits]))
        ++digits;
    if (digits == 0 || digits > kMaxVersionDigits || digits + 1 >= text.size())
        return std::nullopt;
    const std::size_t mark = text.size() - digits - 1;
    if (lower(text[mark]) != 'v' || mark > kMaxModelLength || !isLetter(text.front()))
        return std::nullopt;
    const std::string_view model = text.substr(0, mark);
    if (!std::all_of(model.begin(), model.end(), [](char c) { return isLetter(c) || isDigit(c); }))
        return std::nullopt;
    Firmware firmware{std::string(model), 0};
    for (char c : text.substr(mark + 1))
        firmware.version = firmware.version * 10 + static_cast<std::uint32_t>(c - '0');
    return firmware;
}

// Leading zeros are not kept: "C55v024" parses to 24 and is written back as "C55v24".
std::string firmwareTag(const Firmware& firmware) { return firmware.model + "v" + std::to_string(firmware.version); }

std::string_view PatchHeader::title() const
{
    if (titles.empty())
        return {};
    return titles.size() >= 2 ? titles[1] : titles[0];
}

std::optional<FirmwareLine> findFirmwareLine(std::string_view text)
{
    const std::size_t marked = text.starts_with(kUtf8ByteOrderMark) ? kUtf8ByteOrderMark.size() : 0;
    std::string_view rest = text.substr(marked);
    for (std::size_t number = 1; !rest.empty() && number <= kMaxHeaderLines; ++number) {
        // begin counts from the text's start, so a byte-order mark puts an opening firmware line
        // at 3; number counts blank lines too. Only the first non-blank line is tried, and
        // anything else there means no header.
        const std::size_t begin = text.size() - rest.size();
        const std::string_view line = takeLine(rest);
        if (trimmed(line).empty())
            continue;
        const std::optional<std::string_view> comment = commentText(line);
        std::optional<Firmware> firmware = comment ? parseFirmwareTag(*comment) : std::nullopt;
        if (!firmware)
            return std::nullopt;
        return FirmwareLine{begin, begin + line.size(), number, std::move(*firmware)};
    }
    return std::nullopt;
}

PatchHeader readPatchHeader(std::string_view text)
{
    PatchHeader header;
    const std::optional<FirmwareLine> firmwareLine = findFirmwareLine(text);
    if (!firmwareLine)
        return header;
    header.firmware = firmwareLine->firmware;
    // Passing the firmware line and its line end leaves text at the first title candidate; lines
    // goes on from the firmware line's number, so the header's lines together stay within the 16.
    text.remove_prefix(firmwareLine->end);
    takeLine(text); // the firmware line's own line end
    std::size_t lines = firmwareLine->number;

    // The header's own lines as they stand, decoded together once it is known whether they are UTF-8.
    std::vector<std::string_view> titleLines;
    std::string_view authorLine;
    while (!text.empty() && lines < kMaxHeaderLines && titleLines.size() < kMaxTitleLines) {
        const std::string_view line = takeLine(text);
        ++lines;
        const std::optional<std::string_view> comment = commentText(line);
        if (!comment)
            break;
        if (startsWithAuthorMark(*comment)) {
            authorLine = trimmed(comment->substr(kAuthorMark.size()));
            break;
        }
        if (startsWithMark(*comment, kPortMark))
            break;
        if (!comment->empty())
            titleLines.push_back(*comment);
    }
    // When two titles fill the list before any author, the one line right after them can still
    // carry the author.
    if (authorLine.empty() && titleLines.size() == kMaxTitleLines && !text.empty()) {
        const std::optional<std::string_view> comment = commentText(takeLine(text));
        if (comment && startsWithAuthorMark(*comment))
            authorLine = trimmed(comment->substr(kAuthorMark.size()));
    }
    // One choice for all lines: a single slice that is not valid UTF-8 makes every line
    // Windows-1251.
    bool utf8 = isValidUtf8(authorLine);
    for (std::string_view line : titleLines)
        utf8 = utf8 && isValidUtf8(line);
    header.fromWindows1251 = !utf8;
    const auto decode = [utf8](std::string_view line) {
        // The 512-byte cap counts the source bytes, before any conversion.
        line = limited(line, utf8);
        return cleaned(utf8 ? std::string(line) : utf8FromWindows1251(line));
    };
    for (std::string_view line : titleLines) {
        std::string title = decode(line);
        // A title of nothing but controls and blanks is dropped, so titles can be shorter than
        // titleLines.
        if (!title.empty())
            header.titles.push_back(std::move(title));
    }
    header.author = decode(authorLine);
    return header;
}

std::string displayTitle(const PatchHeader& header, const std::filesystem::path& path)
{
    if (!header.title().empty())
        return std::string(header.title());
    return pathText(path.filename());
}

std::optional<Firmware> folderFirmware(const std::filesystem::path& path)
{
    const std::filesystem::path folder = path.parent_path();
    std::optional<Firmware> found;
    // Walks every component from the root down and keeps the last match: for
    // /p/C55v24/SL45v56/x.vkp it gives model SL45, version 56.
    for (const std::filesystem::path& part : folder) {
        const std::string name = pathText(part);
        if (std::optional<Firmware> firmware = parseFirmwareTag(name))
            found = std::move(firmware);
    }
    return found;
}

std::optional<Firmware> patchFirmware(const PatchHeader& header, const std::filesystem::path& path)
{
    // The header wins even when a folder names another firmware.
    return header.firmware ? header.firmware : folderFirmware(path);
}

} // namespace dravik::vkp
