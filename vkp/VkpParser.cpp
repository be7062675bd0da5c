#include "VkpParser.h"

#include "HexText.h"
#include "UnicodeText.h"
#include "Windows1251.h"

#include <algorithm>
#include <array>
#include <limits>

namespace dravik::vkp {

namespace {

// peek() returns int, so this value can never be mistaken for a byte 0..255; the character tests
// below all answer false for it, and hexValue() checks for it explicitly.
constexpr int kEnd = -1; // peek() past the text's last byte

// Maps each byte value to its hex digit value, upper or lower case, and every other byte to -1:
// '7' gives 7, 'c' and 'C' give 12, 'G' gives -1.
constexpr std::array<std::int8_t, 256> makeHexValues()
{
    std::array<std::int8_t, 256> values{};
    for (auto& value : values)
        value = -1;
    for (int c = '0'; c <= '9'; ++c)
        values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) {
        values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
        values[static_cast<std::size_t>(c - 'A' + 'a')] = static_cast<std::int8_t>(c - 'A' + 10);
    }
    return values;
}

// Built at compile time; indexing it with an unsigned char byte can never leave its 256 entries,
// so callers that hold a real byte index it directly.
constexpr std::array<std::int8_t, 256> kHexValues = makeHexValues();

// Only the negative kEnd needs the guard: it would otherwise index before the table.
int hexValue(int c) { return c < 0 ? -1 : kHexValues[static_cast<std::size_t>(c)]; }
bool isEol(int c) { return c == '\r' || c == '\n'; }
bool isBlank(int c) { return c == ' ' || c == '\t'; }
bool isDecimal(int c) { return c >= '0' && c <= '9'; }
bool isOctal(int c) { return c >= '0' && c <= '7'; }
// Template bytes such as NN, XX or ?? stand where a digit would.
bool isPlaceholder(int c) { return c == 'N' || c == 'n' || c == 'X' || c == 'x' || c == '?'; }
bool isWordChar(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Sizes m_pragmaMarks and bounds the name lookup in parsePragma and the end-of-file check in
// finish.
constexpr std::size_t kPragmaCount = std::size(kPragmaNames);

// "'c'", "a blank", "byte 0x9F", "the end of the file": for messages about an unexpected character.
std::string describe(int c)
{
    if (c == kEnd)
        return "the end of the file";
    if (c == ' ')
        return "a blank";
    if (c == '\t')
        return "a tab";
    if (c == '\r' || c == '\n')
        return "the line's end";
    // Printable ASCII other than the blank is quoted; control bytes, DEL and bytes 0x80 and over
    // are shown as two hex digits.
    if (c > 0x20 && c < 0x7F)
        return std::string("'") + static_cast<char>(c) + "'";
    std::string text = "byte 0x";
    appendHexByte(text, static_cast<std::uint8_t>(c));
    return text;
}

// Upper-case hex without leading zeros, for offsets in messages.
std::string shortHex(std::uint64_t value)
{
    // Digits are produced lowest first and inserted at the front; the do-while makes 0 come out as
    // "0". For 0x1A0: '0', then 'A', then '1', giving "1A0".
    std::string text;
    do {
        text.insert(text.begin(), kUpperHexDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

// "1 byte", "0 bytes", "3 bytes".
std::string byteCount(std::size_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// Where a diagnostic points: both counts start at 1, as mark() computes them.
struct Mark {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// Holds the cursor and the parse state for a single text; parsePatch builds one per call and calls
// run() once.
class Parser {
public:
    // Members are initialised in declaration order, so m_builder is constructed on result.patch
    // before m_bytes binds to its byte store; moving m_bytes above m_builder would bind to an
    // unconstructed builder.
    Parser(std::string_view text, ParseResult& result)
        : m_data(reinterpret_cast<const unsigned char*>(text.data())), m_size(text.size()), m_result(result),
          m_builder(result.patch), m_bytes(m_builder.bytes())
    {
    }

    void run();

private:
    // ---- reading
    int peek() const { return m_pos < m_size ? m_data[m_pos] : kEnd; }
    // Written as a subtraction so that m_pos + ahead cannot wrap; it relies on m_pos never passing
    // m_size.
    int peekAt(std::size_t ahead) const { return m_size - m_pos > ahead ? m_data[m_pos + ahead] : kEnd; }
    // The end of the text counts as a line end, so a last line without one is handled like the
    // others.
    bool atLineEnd() const { return m_pos >= m_size || isEol(m_data[m_pos]); }
    Mark mark() const
    {
        // The column counts bytes from m_lineStart, not characters, and is clamped to the largest
        // uint32 for very long lines.
        const std::size_t column = m_pos - m_lineStart + 1;
        return {m_line, column > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                           : static_cast<std::uint32_t>(column)};
    }
    void takeLineEnd();
    void skipToLineEnd();
    bool skipBlockComment();
    void skipSpace(bool inRecord);
    void recover();

    // ---- diagnostics
    void error(Mark at, std::string message);
    void warning(Mark at, std::string message);
    // Returns false so that parse functions can end with "return fail(...)" and the caller goes on
    // to recover().
    bool fail(Mark at, std::string message)
    {
        error(at, std::move(message));
        return false;
    }
    bool failPlaceholder();
    bool failUnexpected(const char* context);

    // ---- lines
    void parseLine();
    bool parseHashLine();
    bool parsePragma(Mark at);
    bool parseOffset();
    bool parseRecord();
    // A pragma or an offset on the current line: one of the header's when no record is kept yet.
    void noteHeaderDirective()
    {
        if (!m_recordKept)
            m_result.headerDirectiveLines.push_back(m_line);
    }
    bool readHexValue(const char* what, std::uint32_t& value);
    std::string_view readWord();
    void finish();

    // ---- data
    bool parseGroup();
    bool parseItem();
    bool parseHexPairs();
    // 0x (4 bits a digit) and 0n (1 bit a digit) numbers: at most 32 bits, little-endian, whole bytes.
    bool parseRadixNumber(char prefix, unsigned bitsPerDigit);
    bool parseDecimalNumber();
    bool parseString(bool wide);
    bool readEscape(bool wide, std::uint32_t& unit);
    bool readUtf8(char32_t& character);
    // Picks the rules checkItemEnd applies: only numbers may not touch a comment, and only strings
    // may be followed directly by hex digits.
    enum class ItemKind { HexPairs, Number, String };
    bool checkItemEnd(ItemKind kind);
    void pushLittleEndian(std::uint64_t value, int bytes);
    // One UTF-16 code unit, low byte first: 0x0416 is stored as 16 04.
    void pushUnit(std::uint32_t unit)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        m_bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }

    // The text as unsigned bytes, so byte values index kHexValues and compare against 0x80 without
    // sign problems.
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    // Offset of the current line's first byte; mark() measures columns from it, and takeLineEnd
    // moves it.
    std::size_t m_lineStart = 0;
    // Also decides whether noteHeaderDirective records a line, and lets parseRecord set headerEnd
    // only once.
    bool m_recordKept = false; // a record is in the patch: the header has ended
    // Saturates at the largest uint32 instead of wrapping to 0.
    std::uint32_t m_line = 1;
    // Set by error() once too many errors are kept; it ends run()'s loop and skips finish().
    bool m_stopped = false;

    ParseResult& m_result;
    PatchBuilder m_builder;
    std::vector<std::uint8_t>& m_bytes; // the patch's byte store: items are decoded straight into it

    Pragmas m_pragmas;
    Mark m_pragmaMarks[kPragmaCount];
    // Signed and 64-bit so that any offset from -FFFFFFFF to +FFFFFFFF, and any address plus it,
    // fit without overflow.
    std::int64_t m_offset = 0;
    Mark m_offsetMark;
};

void Parser::run()
{
    // A UTF-16 byte-order mark, in either byte order, refuses the whole text; headerEnd then
    // covers all of it since no record is read.
    if (m_size >= 2 && ((m_data[0] == 0xFF && m_data[1] == 0xFE) || (m_data[0] == 0xFE && m_data[1] == 0xFF))) {
        error({1, 1}, "the file is UTF-16 text: save it as Windows-1251 or UTF-8");
        m_result.headerEnd = m_size;
        return;
    }
    // A UTF-8 mark is skipped, columns start after it, and '...' strings then decode their
    // non-ASCII bytes as UTF-8 instead of Windows-1251.
    if (m_size >= 3 && m_data[0] == 0xEF && m_data[1] == 0xBB && m_data[2] == 0xBF) {
        m_pos = m_lineStart = 3;
        m_result.utf8 = true;
    }
    // A listing line of six-byte records is some 35 bytes of text for 12 bytes of data: reserve for that, within
    // reason, so that most patches never move their records.
    constexpr std::size_t kReserveLimit = std::size_t{1} << 20;
    // Both figures scale with the text size, size/32 and size/3, the latter matching the 12-in-35
    // ratio above, and each has a cap; a 320 KiB text asks for 10240 and 109226.
    m_result.patch.reserve(std::min(m_size / 32, kReserveLimit), std::min(m_size / 3, 16 * kReserveLimit));
    // Each parseLine call consumes at least a line's content or its end, so the loop always moves
    // forward.
    while (!m_stopped && m_pos < m_size)
        parseLine();
    // With no record at all, the whole text is header.
    if (!m_recordKept)
        m_result.headerEnd = m_size;
    // After a stop the rest of the text is unread, so end-of-file warnings would be misleading and
    // are skipped.
    if (!m_stopped)
        finish();
}

// ---- reading

void Parser::takeLineEnd()
{
    // lineEndLength treats CR LF and LF CR as one line end; away from a line end it gives 0 and
    // nothing changes.
    const std::size_t length = lineEndLength({reinterpret_cast<const char*>(m_data), m_size}, m_pos);
    if (length == 0)
        return;
    m_pos += length;
    if (m_line != std::numeric_limits<std::uint32_t>::max())
        ++m_line;
    m_lineStart = m_pos;
}

void Parser::skipToLineEnd()
{
    // Stops on the line end without taking it, so the caller's takeLineEnd still counts the line.
    while (m_pos < m_size && !isEol(m_data[m_pos]))
        ++m_pos;
}

// At "/*". Skips to just past the matching "*/"; false when the text ends first (a warning then).
bool Parser::skipBlockComment()
{
    // The warning for an unterminated comment points at its opening, not at the end of the text.
    const Mark start = mark();
    m_pos += 2;
    while (m_pos < m_size) {
        const int c = m_data[m_pos];
        if (c == '*' && peekAt(1) == '/') {
            m_pos += 2;
            return true;
        }
        // Line ends inside the comment still advance m_line, so marks after the comment stay
        // right.
        if (isEol(c))
            takeLineEnd();
        else
            ++m_pos;
    }
    warning(start, "unterminated '/*' comment: the rest of the file is a comment");
    return false;
}

// Skips blanks, tabs and comments, and in a record the '\' line ends that continue it. Stops at a line end (left
// for the caller), the text's end, or the first other character.
void Parser::skipSpace(bool inRecord)
{
    while (m_pos < m_size) {
        const int c = m_data[m_pos];
        if (isBlank(c)) {
            ++m_pos;
        } else if (c == ';') {
            // A ';' comment runs to the line end, which is left for the caller.
            skipToLineEnd();
            return;
        } else if (c == '/') {
            const int next = peekAt(1);
            if (next == '/') {
                skipToLineEnd();
                return;
            }
            // A '/' that starts no comment is left for the caller to report; an unterminated block
            // comment leaves m_pos at the end, where returning ends the skip too.
            if (next != '*' || !skipBlockComment())
                return;
        } else if (c == '*' && peekAt(1) == '/') {
            warning(mark(), "stray '*/' outside a comment");
            m_pos += 2;
        } else if (c == '\\' && inRecord) {
            std::size_t after = m_pos + 1;
            while (after < m_size && isBlank(m_data[after]))
                ++after;
            if (after < m_size && !isEol(m_data[after]))
                return;
            m_pos = after;
            takeLineEnd();
        } else {
            return;
        }
    }
}

// After an error: skips the rest of the line, and the lines a '\' or a '/* ... */' joins to it, so that the next
// line is read afresh.
void Parser::recover()
{
    while (m_pos < m_size) {
        const int c = m_data[m_pos];
        if (isEol(c))
            return;
        // A line comment ends the damaged line at once.
        if (c == ';' || (c == '/' && peekAt(1) == '/')) {
            skipToLineEnd();
            return;
        }
        if (c == '/' && peekAt(1) == '*') {
            // A block comment may span lines; skipping it whole keeps its inner lines from being
            // parsed as new lines.
            skipBlockComment();
            continue;
        }
        // A quoted run is skipped to its closing quote or the line end, so a ';' or a '/' inside
        // it ends nothing; a '\' before a line end carries the run onto the next line.
        if (c == '"' || c == '\'') {
            ++m_pos;
            while (m_pos < m_size && m_data[m_pos] != c && !isEol(m_data[m_pos])) {
                if (m_data[m_pos] == '\\' && m_pos + 1 < m_size) {
                    ++m_pos;
                    if (isEol(m_data[m_pos])) {
                        takeLineEnd();
                        continue;
                    }
                }
                ++m_pos;
            }
            if (m_pos < m_size && m_data[m_pos] == c)
                ++m_pos;
            continue;
        }
        // A '\' followed only by blanks before the line end joins the next line to the damaged
        // one; otherwise the '\' and the blanks are just passed over.
        if (c == '\\') {
            std::size_t after = m_pos + 1;
            while (after < m_size && isBlank(m_data[after]))
                ++after;
            m_pos = after;
            if (atLineEnd())
                takeLineEnd();
            continue;
        }
        // Stops on a line end without taking it; parseLine's next call takes it and counts the
        // line.
        ++m_pos;
    }
}

// ---- diagnostics

void Parser::error(Mark at, std::string message)
{
    // Once kMaxErrors are kept, a final note takes the place of the message and the parse ends by
    // moving m_pos to the end of the text.
    if (m_result.errors.size() >= kMaxErrors) {
        m_result.errors.push_back({at.line, at.column, "too many errors: the rest of the file is not read"});
        m_stopped = true;
        m_pos = m_size;
        return;
    }
    m_result.errors.push_back({at.line, at.column, std::move(message)});
}

void Parser::warning(Mark at, std::string message)
{
    // Warnings over the limit are only counted; warningLines reports the count in one line.
    if (m_result.warnings.size() >= kMaxWarnings) {
        ++m_result.omittedWarnings;
        return;
    }
    m_result.warnings.push_back({at.line, at.column, std::move(message)});
}

// At a placeholder character: names the placeholder run in the message.
bool Parser::failPlaceholder()
{
    const Mark at = mark();
    std::size_t end = m_pos;
    while (end < m_size && end - m_pos < 16 && (isPlaceholder(m_data[end]) || hexValue(m_data[end]) >= 0))
        ++end;
    const std::string_view run(reinterpret_cast<const char*>(m_data) + m_pos, end - m_pos);
    return fail(at, "placeholder bytes '" + std::string(run) + "': this is a template to fill in, not a patch");
}

bool Parser::failUnexpected(const char* context) { return fail(mark(), "unexpected " + describe(peek()) + context); }

// ---- lines

void Parser::parseLine()
{
    // Leading blanks and comments go first, so a line holding only a comment arrives here at its
    // line end.
    skipSpace(false);
    const int c = peek();
    if (c == kEnd)
        return;
    if (isEol(c)) {
        takeLineEnd();
        return;
    }
    bool ok;
    if (c == '#') {
        ok = parseHashLine();
    } else if (c == '+' || c == '-') {
        // The line is noted before parsing, so a failing offset line still counts as one of the
        // header's.
        noteHeaderDirective();
        ok = parseOffset();
    } else
        ok = parseRecord();
    // recover() leaves the cursor on the line end (or the end of the text); the next call takes
    // it.
    if (!ok)
        recover();
}

bool Parser::parseHashLine()
{
    const Mark at = mark();
    constexpr std::string_view kPragma = "#pragma";
    const std::string_view rest(reinterpret_cast<const char*>(m_data) + m_pos, m_size - m_pos);
    if (rest.starts_with(kPragma)) {
        const int after = rest.size() > kPragma.size() ? static_cast<unsigned char>(rest[kPragma.size()]) : kEnd;
        const int second =
            rest.size() > kPragma.size() + 1 ? static_cast<unsigned char>(rest[kPragma.size() + 1]) : kEnd;
        if (after == kEnd || isBlank(after) || isEol(after) || after == ';' ||
            (after == '/' && (second == '/' || second == '*'))) {
            m_pos += kPragma.size();
            noteHeaderDirective();
            return parsePragma(at);
        }
    }
    skipToLineEnd();
    return true;
}

std::string_view Parser::readWord()
{
    const std::size_t start = m_pos;
    // Letters, digits and '_' only; an empty view means no word starts at the cursor.
    while (m_pos < m_size && isWordChar(m_data[m_pos]))
        ++m_pos;
    return {reinterpret_cast<const char*>(m_data) + start, m_pos - start};
}

bool Parser::parsePragma(Mark at)
{
    skipSpace(false);
    const Mark actionMark = mark();
    const std::string_view action = readWord();
    if (action.empty())
        return failUnexpected(": expected 'enable' or 'disable' after '#pragma'");
    if (action != "enable" && action != "disable")
        return fail(actionMark, "expected 'enable' or 'disable' after '#pragma', not '" + std::string(action) + "'");
    const bool enable = action == "enable";

    skipSpace(false);
    const Mark nameMark = mark();
    const std::string_view name = readWord();
    if (name.empty())
        return failUnexpected((": expected a pragma name after '" + std::string(action) + "'").c_str());
    std::size_t index = 0;
    // Linear search over kPragmaNames; the index also selects the flag and its mark.
    while (index < kPragmaCount && kPragmaNames[index].name != name)
        ++index;
    if (index == kPragmaCount)
        return fail(nameMark, "unknown pragma '" + std::string(name) + "'");

    skipSpace(false);
    if (!atLineEnd())
        return failUnexpected(" after the pragma");

    // The entry's pointer to member picks the matching flag in m_pragmas.
    bool& state = m_pragmas.*kPragmaNames[index].flag;
    if (state == enable) {
        warning(at, "'#pragma " + std::string(action) + " " + std::string(name) + "' changes nothing: " +
                        std::string(name) + " is " + (enable ? "enabled" : "disabled") + " already");
    } else {
        state = enable;
        m_pragmaMarks[index] = at;
    }
    return true;
}

// Optional "0x", then hex digits up to FFFFFFFF.
bool Parser::readHexValue(const char* what, std::uint32_t& value)
{
    const Mark at = mark();
    // The "0x" prefix is optional; after it, at least one hex digit must follow.
    if (peek() == '0' && (peekAt(1) == 'x' || peekAt(1) == 'X'))
        m_pos += 2;
    const std::size_t start = m_pos;
    std::uint64_t number = 0;
    bool over = false;
    while (m_pos < m_size) {
        // Indexed by the raw byte: m_pos is below m_size here, so the value is never kEnd.
        const int digit = kHexValues[m_data[m_pos]];
        if (digit < 0)
            break;
        number = number * 16 + static_cast<unsigned>(digit);
        // Once the value passes 32 bits the flag is set and the number reset, so the loop still
        // consumes every digit; "100000000" ends in one range error.
        if (number > 0xFFFFFFFFu) {
            over = true;
            number = 0;
        }
        ++m_pos;
    }
    // Checked before the empty case, so "NN:" reports a placeholder instead of missing digits.
    if (isPlaceholder(peek()))
        return failPlaceholder();
    if (m_pos == start)
        return failUnexpected((std::string(": expected hex digits of the ") + what).c_str());
    if (over)
        return fail(at, std::string("the ") + what + " is over 32 bits (at most FFFFFFFF)");
    value = static_cast<std::uint32_t>(number);
    return true;
}

bool Parser::parseOffset()
{
    const Mark at = mark();
    // The sign is consumed here; the offset must stand alone on its line and replaces any earlier
    // one instead of adding to it.
    const bool minus = peek() == '-';
    ++m_pos;
    std::uint32_t value = 0;
    if (!readHexValue("offset", value))
        return false;
    skipSpace(false);
    if (!atLineEnd())
        return failUnexpected(" after the offset");
    // "-100" sets the offset to -256; the value applies to every following record until another
    // offset line.
    m_offset = minus ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    m_offsetMark = at;
    return true;
}

bool Parser::parseRecord()
{
    const Mark at = mark();
    // Saved before the record is read: headerEnd becomes the start of the first kept record's
    // line.
    const std::size_t lineStart = m_lineStart;
    const int first = peek();
    if (isPlaceholder(first))
        return failPlaceholder();
    if (hexValue(first) < 0)
        return failUnexpected(
            ": a line holds a record (ADDRESS: [OLD] NEW), an offset (+HEX or -HEX), a pragma "
            "or a comment");
    std::uint32_t address = 0;
    if (!readHexValue("address", address))
        return false;
    if (peek() != ':') {
        std::size_t after = m_pos;
        while (after < m_size && isBlank(m_data[after]))
            ++after;
        // A blank between the address and the colon gets its own message.
        if (after > m_pos && after < m_size && m_data[after] == ':')
            return fail(mark(), "blank before ':': write the colon right after the address");
        return failUnexpected(": expected ':' after the address");
    }
    ++m_pos;

    // All groups are decoded after this position in the shared store; every refusal below shrinks
    // the store back to it, so a refused record leaves no bytes.
    const std::size_t begin = m_bytes.size();
    std::size_t groupEnds[2] = {begin, begin};
    Mark groupMarks[2];
    int groups = 0;
    for (;;) {
        // Groups are separated by blanks, comments or continuations, which skipSpace passes over.
        skipSpace(true);
        const int c = peek();
        if (c == kEnd || isEol(c))
            break;
        if (groups == 2) {
            m_bytes.resize(begin);
            // A data-looking third group gets the record-shape message; anything else is reported
            // as unexpected.
            if (c == '"' || c == '\'' || hexValue(c) >= 0 || isPlaceholder(c))
                return fail(mark(),
                            "a third data group: a record is ADDRESS: [OLD] NEW, with items in a group "
                            "joined by ','");
            return failUnexpected(" after the record's data");
        }
        groupMarks[groups] = mark();
        if (!parseGroup()) {
            m_bytes.resize(begin);
            return false;
        }
        groupEnds[groups++] = m_bytes.size();
    }

    const auto reject = [&](Mark where, std::string message) {
        m_bytes.resize(begin);
        return fail(where, std::move(message));
    };
    if (groups == 0)
        return reject(at, "empty record: no data after the colon");

    PatchRecord record;
    record.line = at.line;
    record.pragmas = m_pragmas;
    // One group is NEW alone; two groups are OLD then NEW, stored back to back.
    if (groups == 1) {
        record.newBegin = begin;
        record.newSize = groupEnds[0] - begin;
    } else {
        record.oldGiven = true;
        record.oldBegin = begin;
        record.oldSize = groupEnds[0] - begin;
        record.newBegin = groupEnds[0];
        record.newSize = groupEnds[1] - groupEnds[0];
    }
    if (record.newSize == 0)
        return reject(groupMarks[groups - 1], "empty record: NEW holds no bytes");
    // OLD may be longer than NEW but never shorter.
    if (record.oldGiven && record.oldSize < record.newSize)
        return reject(groupMarks[0], "OLD is shorter than NEW (OLD " + byteCount(record.oldSize) + ", NEW " +
                                         byteCount(record.newSize) + ")");

    // Computed in 64 bits, so both ends can be checked: address 100 with offset -200 gives -0x100,
    // refused.
    const std::int64_t absolute = static_cast<std::int64_t>(address) + m_offset;
    if (absolute < 0 || absolute > 0xFFFFFFFF) {
        std::string message = "address ";
        appendAddress(message, address);
        message += m_offset < 0 ? " minus the offset " : " plus the offset ";
        message += shortHex(static_cast<std::uint64_t>(m_offset < 0 ? -m_offset : m_offset));
        message += " lies outside 0..FFFFFFFF";
        return reject(at, std::move(message));
    }
    record.address = static_cast<std::uint32_t>(absolute);
    // Keeps the record's last address, address + span() - 1, within FFFFFFFF; written as a
    // subtraction so that no sum wraps.
    if (record.span() - 1 > 0xFFFFFFFFu - record.address)
        return reject(at, "the record runs past address FFFFFFFF");

    if (!record.oldGiven) {
        if (m_pragmas.oldEqualFf) {
            record.oldFromFf = true;
            record.oldBegin = m_bytes.size();
            record.oldSize = record.newSize;
            m_bytes.insert(m_bytes.end(), record.newSize, std::uint8_t{0xFF});
        } else {
            warning(at, "record without OLD bytes: it cannot be undone");
        }
    }
    m_builder.pushRecord(record);
    // Only the first kept record ends the header.
    if (!m_recordKept) {
        m_recordKept = true;
        m_result.headerEnd = lineStart;
    }
    return true;
}

void Parser::finish()
{
    const Pragmas defaults;
    for (std::size_t i = 0; i < kPragmaCount; ++i) {
        const bool state = m_pragmas.*kPragmaNames[i].flag;
        if (state != defaults.*kPragmaNames[i].flag)
            warning(m_pragmaMarks[i], "pragma " + std::string(kPragmaNames[i].name) + " is still " +
                                          (state ? "enabled" : "disabled") + " at the end of the file");
    }
    if (m_offset != 0) {
        std::string message = "offset ";
        message += m_offset < 0 ? '-' : '+';
        message += shortHex(static_cast<std::uint64_t>(m_offset < 0 ? -m_offset : m_offset));
        message += " is still in effect at the end of the file";
        warning(m_offsetMark, std::move(message));
    }
}

// ---- data

// Items follow each other without a blank: joined by a ',' that touches both of them, or touching outright when
// one of the two is a string. A blank (a comment, a continuation) ends the group; one beside a ',' is refused,
// since a reader that splits the groups there writes other bytes. Only a ',' that ends the line before a
// continuation may have the continuation after it.
bool Parser::parseGroup()
{
    constexpr const char* kJoined = ": items in a group are joined by ',' with no blank on either side";
    for (;;) {
        const int first = peek();
        // Taken before parseItem moves the cursor, since whether the item was a string decides
        // what may touch it next.
        const bool string = first == '"' || first == '\'';
        if (!parseItem())
            return false;
        const int c = peek();
        // A quote right after any item, or a hex digit right after a string, starts the next item
        // of the same group without a comma: "AB"CD is two items.
        if (c == '"' || c == '\'' || (string && hexValue(c) >= 0))
            continue;
        if (c != ',') {
            // Anything else ends the group, but a ',' found after blanks or comments is refused,
            // not taken as a new group.
            skipSpace(true);
            if (peek() == ',')
                return fail(mark(), std::string("blank or comment before ','") + kJoined);
            return true;
        }
        const Mark comma = mark();
        ++m_pos;
        const int next = peek();
        // A blank or block comment right after the ',' is refused for the same reason.
        if (isBlank(next) || (next == '/' && peekAt(1) == '*'))
            return fail(comma, std::string("blank or comment after ','") + kJoined);
        // A ',' that ends the line is allowed only before a '\' continuation; skipSpace crosses
        // it, and a line end still there, as after a ';' or '//' comment, is an error.
        if (next == '\\' || next == kEnd || isEol(next) || next == ';' || (next == '/' && peekAt(1) == '/')) {
            skipSpace(true);
            if (atLineEnd())
                return failUnexpected(": expected a data item after ','");
        }
    }
}

bool Parser::parseItem()
{
    const int c = peek();
    if (c == '"')
        return parseString(false);
    if (c == '\'')
        return parseString(true);
    // Only '0' followed by x, n or i starts a prefixed number; "0A" or "0B" are hex bytes.
    if (c == '0') {
        const int kind = peekAt(1);
        if (kind == 'x' || kind == 'X')
            return parseRadixNumber('x', 4);
        if (kind == 'n' || kind == 'N')
            return parseRadixNumber('n', 1);
        if (kind == 'i' || kind == 'I')
            return parseDecimalNumber();
    }
    if (hexValue(c) >= 0)
        return parseHexPairs();
    if (isPlaceholder(c))
        return failPlaceholder();
    return failUnexpected(": expected a data item (hex bytes, 0x, 0n or 0i number, \"...\" or '...')");
}

// After an item: a blank, a comma, a string, a line end, a continuation or a comment must follow; after a
// string also hex bytes or a number. Numbers must not touch a comment.
bool Parser::checkItemEnd(ItemKind kind)
{
    const int c = peek();
    if (c == kEnd || isBlank(c) || isEol(c) || c == ',' || c == '\\' || c == '"' || c == '\'')
        return true;
    // Hex bytes and strings may touch a comment, but a number may not: "0x12;" is refused.
    if (c == ';' || (c == '/' && (peekAt(1) == '/' || peekAt(1) == '*'))) {
        if (kind == ItemKind::Number)
            return fail(mark(), "a number directly followed by a comment: put a blank between them");
        return true;
    }
    if (c == '*' && peekAt(1) == '/')
        return true;
    if (isPlaceholder(c))
        return failPlaceholder();
    if (kind == ItemKind::String && hexValue(c) >= 0)
        return true;
    return failUnexpected(" after a data item: items in a group are joined by ',', groups are separated by blanks");
}

bool Parser::parseHexPairs()
{
    const Mark at = mark();
    const std::size_t start = m_pos;
    // Walks raw pointers two digits at a time, writing each byte straight into the store.
    const unsigned char* p = m_data + m_pos;
    const unsigned char* const end = m_data + m_size;
    while (p != end) {
        const int high = kHexValues[*p];
        if (high < 0)
            break;
        // A final lone digit makes the count odd: "ABC" is refused as "odd number of hex digits
        // (3)".
        const int low = p + 1 != end ? kHexValues[p[1]] : -1;
        if (low < 0) {
            // The cursor stops after the lone digit, so "1N" reports a placeholder starting at
            // 'N'.
            m_pos = static_cast<std::size_t>(p + 1 - m_data);
            if (isPlaceholder(peek()))
                return failPlaceholder();
            return fail(at, "odd number of hex digits (" + std::to_string(m_pos - start) + ")");
        }
        m_bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
        p += 2;
    }
    m_pos = static_cast<std::size_t>(p - m_data);
    return checkItemEnd(ItemKind::HexPairs);
}

void Parser::pushLittleEndian(std::uint64_t value, int bytes)
{
    // Low byte first: 0x1234 in two bytes gives 34 12.
    for (int i = 0; i < bytes; ++i)
        m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool Parser::parseRadixNumber(char prefix, unsigned bitsPerDigit)
{
    const Mark at = mark();
    m_pos += 2;
    const std::size_t start = m_pos;
    // Eight digits for 0x, 32 for 0n: 32 bits either way.
    const std::size_t maxDigits = 32 / bitsPerDigit;
    // Digits are checked against the radix: for 0n only 0 and 1 are below 1 << 1.
    const auto digitValue = [bitsPerDigit](unsigned char c) {
        const int value = kHexValues[c];
        return value < (1 << bitsPerDigit) ? value : -1;
    };
    std::uint64_t value = 0;
    while (m_pos < m_size && digitValue(m_data[m_pos]) >= 0) {
        // Digits past the limit are consumed but not added, so the range error can quote the full
        // count.
        if (m_pos - start < maxDigits)
            value = value << bitsPerDigit | static_cast<unsigned>(digitValue(m_data[m_pos]));
        ++m_pos;
    }
    const std::size_t digits = m_pos - start;
    if (isPlaceholder(peek()))
        return failPlaceholder();
    // "0n102" names '2' as the bad digit rather than reporting an unexpected item end.
    if (bitsPerDigit == 1 && hexValue(peek()) >= 0)
        return fail(mark(), describe(peek()) + " is not a binary digit");
    const std::string name = std::string("0") + prefix;
    if (digits == 0)
        return failUnexpected(
            (std::string(": expected ") + (bitsPerDigit == 4 ? "hex" : "binary") + " digits after '" + name + "'")
                .c_str());
    if (digits > maxDigits)
        return fail(at, name + " number out of range: " + std::to_string(digits) + " digits, at most " +
                            std::to_string(maxDigits) + " (4 bytes)");
    // Width comes from the digit count, rounded up to whole bytes, so leading zeros count: "0x123"
    // is 12 bits, 2 bytes 23 01; "0x0001" gives 01 00; "0n101" gives one byte.
    pushLittleEndian(value, static_cast<int>((digits * bitsPerDigit + 7) / 8));
    return checkItemEnd(ItemKind::Number);
}

bool Parser::parseDecimalNumber()
{
    const Mark at = mark();
    m_pos += 2;
    const int sign = peek();
    const bool isSigned = sign == '+' || sign == '-';
    if (isSigned)
        ++m_pos;
    const std::size_t start = m_pos;
    std::uint64_t value = 0;
    bool over = false;
    while (m_pos < m_size && isDecimal(m_data[m_pos])) {
        const unsigned digit = m_data[m_pos] - '0';
        // Checked before multiplying, so value * 10 + digit never wraps; later digits only keep
        // the flag set.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            over = true;
        else
            value = value * 10 + digit;
        ++m_pos;
    }
    const std::size_t digits = m_pos - start;
    if (isPlaceholder(peek()))
        return failPlaceholder();
    if (digits == 0)
        return failUnexpected(isSigned ? ": expected decimal digits after the sign"
                                       : ": expected decimal digits after '0i'");

    int bytes = 0;
    // Each allowed count is the digit count of the largest value of that width: 255, 65535,
    // 16777215, 4294967295 up to 18446744073709551615. Leading zeros count, so "0i007" is one byte
    // and "0i00042" two; four digits are refused.
    switch (digits) {
    case 1:
    case 2:
    case 3:
        bytes = 1;
        break;
    case 5:
        bytes = 2;
        break;
    case 8:
        bytes = 3;
        break;
    case 10:
        bytes = 4;
        break;
    case 13:
        bytes = 5;
        break;
    case 15:
        bytes = 6;
        break;
    case 17:
        bytes = 7;
        break;
    case 20:
        bytes = 8;
        break;
    default:
        return fail(at, "wrong 0i width: " + std::to_string(digits) +
                            " digits; write 1 to 3 digits for 1 byte, or 5, 8, 10, 13, 15, 17 or 20 (leading zeros "
                            "count) for 2 to 8 bytes");
    }
    const int bits = 8 * bytes;
    if (isSigned) {
        // The signed range is symmetric: one byte holds -127 to +127, so "0i-128" is refused.
        const std::uint64_t max = (std::uint64_t{1} << (bits - 1)) - 1;
        if (over || value > max)
            return fail(at, "0i number out of range: " +
                                (bytes == 1 ? std::string("1 signed byte holds")
                                            : std::to_string(bytes) + " signed bytes hold") +
                                " -" + std::to_string(max) + " to +" + std::to_string(max));
        // Two's complement by negation: "0i-5" gives ~5 + 1, whose low byte is FB.
        if (sign == '-')
            value = ~value + 1;
    } else {
        const std::uint64_t max =
            bits == 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
        if (over || value > max)
            return fail(at, "0i number out of range: " +
                                (bytes == 1 ? std::string("1 byte holds") : std::to_string(bytes) + " bytes hold") +
                                " 0 to " + std::to_string(max));
    }
    pushLittleEndian(value, bytes);
    return checkItemEnd(ItemKind::Number);
}

bool Parser::parseString(bool wide)
{
    const Mark open = mark();
    const int quote = peek();
    ++m_pos;
    for (;;) {
        if (m_pos >= m_size)
            return fail(open, "unterminated string");
        const int c = m_data[m_pos];
        if (c == quote) {
            ++m_pos;
            return checkItemEnd(ItemKind::String);
        }
        // A bare line end ends the string with an error; only a '\' right before it continues the
        // string, adding no bytes.
        if (isEol(c))
            return fail(open, "unterminated string: it ends with its line, unless a '\\' ends the line");
        if (c == '\\') {
            if (peekAt(1) == kEnd)
                return fail(open, "unterminated string");
            if (isEol(peekAt(1))) {
                ++m_pos;
                takeLineEnd();
                continue;
            }
            std::uint32_t unit = 0;
            if (!readEscape(wide, unit))
                return false;
            if (wide)
                pushUnit(unit);
            else
                m_bytes.push_back(static_cast<std::uint8_t>(unit));
            continue;
        }
        if ((c == '/' && (peekAt(1) == '/' || peekAt(1) == '*')) || (c == '*' && peekAt(1) == '/')) {
            const char pair[] = {static_cast<char>(c), static_cast<char>(peekAt(1)), '\0'};
            return fail(mark(), std::string("'") + pair + "' inside a string: escape it as '\\" + pair[0] + "'");
        }
        // "..." strings store their bytes unchanged; '...' strings store UTF-16 units: ASCII as
        // is, other bytes through Windows-1251, or, in a UTF-8 text, decoded and written as one or
        // two units.
        if (!wide) {
            m_bytes.push_back(static_cast<std::uint8_t>(c));
            ++m_pos;
        } else if (c < 0x80) {
            pushUnit(static_cast<std::uint32_t>(c));
            ++m_pos;
        } else if (!m_result.utf8) {
            pushUnit(windows1251Character(static_cast<unsigned char>(c)));
            ++m_pos;
        } else {
            char32_t character = 0;
            if (!readUtf8(character))
                return false;
            char16_t units[2];
            const std::size_t count = writeUtf16(character, units);
            for (std::size_t i = 0; i < count; ++i)
                pushUnit(units[i]);
        }
    }
}

// At a '\' inside a string, not at a line end. On success, past the escape.
bool Parser::readEscape(bool wide, std::uint32_t& unit)
{
    const Mark at = mark();
    const int e = peekAt(1);
    // Both the '\' and the escape letter are passed here; each case below only reads what follows.
    m_pos += 2;
    switch (e) {
    case 'a':
        unit = 0x07;
        return true;
    case 'b':
        unit = 0x08;
        return true;
    case 't':
        unit = 0x09;
        return true;
    case 'r':
        unit = 0x0D;
        return true;
    case 'n':
        unit = 0x0A;
        return true;
    case 'v':
        unit = 0x0B;
        return true;
    case 'f':
        unit = 0x0C;
        return true;
    case 'e':
        unit = 0x1B;
        return true;
    case '\\':
    case '/':
    case '*':
    case '"':
    case '\'':
    case '`':
    case ' ':
        // These characters stand for themselves, so "\/" writes a plain '/'.
        unit = static_cast<std::uint32_t>(e);
        return true;
    case 'x': {
        const int high = hexValue(peek());
        const int low = hexValue(peekAt(1));
        if (high < 0 || low < 0)
            return fail(at, "'\\x' needs two hex digits");
        m_pos += 2;
        unit = static_cast<std::uint32_t>(high << 4 | low);
        // In "..." strings '\x' stops at 7E; a higher byte needs an octal escape such as \377.
        if (!wide && unit > 0x7E) {
            std::string message = "'\\x";
            appendHexByte(message, static_cast<std::uint8_t>(unit));
            return fail(at, message + "' in a \"...\" string: '\\x' goes up to 7E there (use octal for higher bytes)");
        }
        return true;
    }
    case 'u': {
        if (!wide)
            return fail(at, "'\\u' stands only in '...' strings");
        // Exactly four hex digits, giving one unit up to FFFF.
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(peek());
            if (digit < 0)
                return fail(at, "'\\u' needs four hex digits");
            unit = unit << 4 | static_cast<std::uint32_t>(digit);
            ++m_pos;
        }
        return true;
    }
    default:
        // One to three octal digits, so "\101" is 'A' and "\0" is 0; anything over \377, such as
        // \400, is refused.
        if (isOctal(e)) {
            unit = static_cast<std::uint32_t>(e - '0');
            for (int i = 0; i < 2 && isOctal(peek()); ++i) {
                unit = unit * 8 + static_cast<std::uint32_t>(peek() - '0');
                ++m_pos;
            }
            if (unit > 0377)
                return fail(at, "octal escape over \\377");
            return true;
        }
        if (e > 0x20 && e < 0x7F)
            return fail(at, std::string("unknown escape '\\") + static_cast<char>(e) + "'");
        return fail(at, "unknown escape: '\\' before " + describe(e));
    }
}

// At a byte 0x80 or over in a UTF-8 text. On success, past the character.
bool Parser::readUtf8(char32_t& character)
{
    const std::string_view text(reinterpret_cast<const char*>(m_data), m_size);
    // Malformed or truncated sequences are refused; otherwise the cursor passes the whole
    // sequence.
    const Utf8Sequence sequence = readUtf8Sequence(text, m_pos);
    if (!sequence.wellFormed)
        return fail(mark(), "invalid UTF-8 in a '...' string");
    character = sequence.character;
    m_pos += sequence.length;
    return true;
}

} // namespace

// Gives 0 when no line end stands at the position, which lets takeLine handle a last line without
// one.
std::size_t lineEndLength(std::string_view text, std::size_t at)
{
    if (at >= text.size() || !isEol(text[at]))
        return 0;
    // The other one of the pair right after it belongs to the same line end; the same one again starts a new one.
    return at + 1 < text.size() && isEol(text[at + 1]) && text[at + 1] != text[at] ? 2 : 1;
}

// Returns the first line without its end and removes both from text; an empty text gives an empty
// line and stays empty.
std::string_view takeLine(std::string_view& text)
{
    std::size_t end = 0;
    while (end < text.size() && !isEol(text[end]))
        ++end;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + lineEndLength(text, end));
    return line;
}

ParseResult parsePatch(std::string_view text, std::string_view fileName)
{
    ParseResult result;
    // Kept in the result so the formatted messages can name the file.
    result.fileName = std::string(fileName);
    Parser parser(text, result);
    parser.run();
    return result;
}

// Gives "name:line:column: error: message", as in "a.vkp:3:7: error: empty record: no data after
// the colon".
std::string formatDiagnostic(std::string_view fileName, const Diagnostic& diagnostic, DiagnosticKind kind)
{
    std::string text(fileName);
    text += ':';
    text += std::to_string(diagnostic.line);
    text += ':';
    text += std::to_string(diagnostic.column);
    text += kind == DiagnosticKind::Error ? ": error: " : ": warning: ";
    text += diagnostic.message;
    return text;
}

std::vector<std::string> warningLines(const ParseResult& parsed)
{
    std::vector<std::string> lines;
    for (const Diagnostic& warning : parsed.warnings)
        lines.push_back(formatDiagnostic(parsed.fileName, warning, DiagnosticKind::Warning));
    // Warnings dropped past kMaxWarnings appear only as this one count line.
    if (parsed.omittedWarnings > 0)
        lines.push_back(parsed.fileName + ": " + std::to_string(parsed.omittedWarnings) + " more warnings");
    return lines;
}

// One formatted line per kept error, including the final too-many-errors note.
std::vector<std::string> errorLines(const ParseResult& parsed)
{
    std::vector<std::string> lines;
    for (const Diagnostic& error : parsed.errors)
        lines.push_back(formatDiagnostic(parsed.fileName, error, DiagnosticKind::Error));
    return lines;
}

} // namespace dravik::vkp
