#include "BytePattern.h"

#include <optional>

namespace dravik::vkp {

bool BytePattern::matchesAt(const std::uint8_t* bytes) const
{
    const std::size_t count = values.size();
    for (std::size_t i = 0; i < count; ++i) {
        if ((bytes[i] & masks[i]) != values[i])
            return false;
    }
    return true;
}

bool BytePattern::hasFixedBits() const
{
    for (const std::uint8_t mask : masks) {
        if (mask != 0)
            return true;
    }
    return false;
}

namespace {

constexpr const char* kNoFixedByte = "a pattern needs at least one byte that is not ??";
// A corrector of more digits would take every address out of any image.
constexpr std::size_t kMaxCorrectorDigits = 8;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::optional<std::uint8_t> hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    return std::nullopt;
}

// The token between single quotes, as the messages show it.
std::string quoted(std::string_view token)
{
    std::string text(1, '\'');
    text += token;
    text += '\'';
    return text;
}

bool isNibble(char c) { return c == '?' || hexValue(c).has_value(); }

// Reads the text left to right, one method per token kind; the first error ends the reading.
class PatternReader {
public:
    explicit PatternReader(std::string_view text) : m_text(text) {}

    std::variant<BytePattern, PatternError> read()
    {
        while (!m_error) {
            skipSeparators();
            if (atEnd())
                break;
            const char c = m_text[m_at];
            if (c == '[')
                readBitMask();
            else if (c == '+' || c == '-')
                readCorrector();
            else
                readByte();
        }
        if (m_error)
            return *m_error;
        if (!m_pattern.hasFixedBits())
            return PatternError{0, kNoFixedByte};
        return m_pattern;
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }

    void skipSeparators()
    {
        while (!atEnd() && isSeparator(m_text[m_at]))
            ++m_at;
    }

    // The column of a byte offset, counted from 1: everything before the first error is ASCII, so a byte is a
    // character there.
    static std::size_t columnOf(std::size_t offset) { return offset + 1; }

    // At most `count` characters from offset, stopping at a separator unless told otherwise; a multi-byte
    // character is never cut.
    std::string tokenAt(std::size_t offset, std::size_t count, bool acrossSeparators = false) const
    {
        std::size_t end = offset;
        std::size_t characters = 0;
        while (end < m_text.size() && characters < count && (acrossSeparators || !isSeparator(m_text[end]))) {
            ++end;
            while (end < m_text.size() && (static_cast<unsigned char>(m_text[end]) & 0xC0) == 0x80)
                ++end;
            ++characters;
        }
        return std::string(m_text.substr(offset, end - offset));
    }

    void fail(std::size_t offset, std::string message) { m_error = PatternError{columnOf(offset), std::move(message)}; }

    void add(std::uint8_t value, std::uint8_t mask)
    {
        m_pattern.values.push_back(static_cast<std::uint8_t>(value & mask));
        m_pattern.masks.push_back(mask);
    }

    // Two characters, each a hex digit or ?: 4A, ??, 4?, ?A.
    void readByte()
    {
        const std::size_t start = m_at;
        const bool pair = m_at + 1 < m_text.size() && isNibble(m_text[m_at]) && isNibble(m_text[m_at + 1]);
        if (!pair) {
            const bool half = isNibble(m_text[m_at]) && (m_at + 1 >= m_text.size() || isSeparator(m_text[m_at + 1]));
            fail(start, quoted(tokenAt(start, 2)) + " is not a hex byte" + (half ? ": a byte takes two digits" : ""));
            return;
        }
        std::uint8_t value = 0;
        std::uint8_t mask = 0;
        for (int half = 0; half < 2; ++half) {
            const auto digit = hexValue(m_text[m_at++]);
            value = static_cast<std::uint8_t>(value << 4 | (digit ? *digit : 0));
            mask = static_cast<std::uint8_t>(mask << 4 | (digit ? 0xF : 0));
        }
        add(value, mask);
    }

    // [ and eight of 0, 1 and . (any bit), the first the highest bit, then ].
    void readBitMask()
    {
        const std::size_t start = m_at;
        constexpr std::size_t kBits = 8;
        const bool closed = start + kBits + 1 < m_text.size() && m_text[start + kBits + 1] == ']';
        std::uint8_t value = 0;
        std::uint8_t mask = 0;
        bool bitsOnly = closed;
        for (std::size_t i = 0; bitsOnly && i < kBits; ++i) {
            const char bit = m_text[start + 1 + i];
            bitsOnly = bit == '0' || bit == '1' || bit == '.';
            value = static_cast<std::uint8_t>(value << 1 | (bit == '1' ? 1 : 0));
            mask = static_cast<std::uint8_t>(mask << 1 | (bit == '.' ? 0 : 1));
        }
        if (!bitsOnly) {
            const std::size_t close = m_text.find(']', start);
            const std::size_t shown = close == std::string_view::npos ? kBits + 1 : close - start + 1;
            fail(start,
                 quoted(tokenAt(start, shown)) + " is not a bit mask: it takes eight of 0, 1 and . between [ and ]");
            return;
        }
        m_at = start + kBits + 2;
        add(value, mask);
    }

    // + or -, blanks, a hex number with or without 0x, and nothing after it but blanks.
    void readCorrector()
    {
        const std::size_t start = m_at;
        const bool negative = m_text[m_at++] == '-';
        while (!atEnd() && isBlank(m_text[m_at]))
            ++m_at;
        if (m_at + 1 < m_text.size() && m_text[m_at] == '0' && (m_text[m_at + 1] == 'x' || m_text[m_at + 1] == 'X'))
            m_at += 2;
        std::int64_t amount = 0;
        std::size_t digits = 0;
        // Digits past the most a corrector takes are counted, not added: the number would overflow.
        for (; !atEnd() && hexValue(m_text[m_at]); ++m_at, ++digits) {
            if (digits < kMaxCorrectorDigits)
                amount = amount * 16 + *hexValue(m_text[m_at]);
        }
        if (digits == 0) {
            fail(start, quoted(m_text.substr(start, m_at - start)) + " needs a hex number after it");
            return;
        }
        if (digits > kMaxCorrectorDigits) {
            fail(start, quoted(m_text.substr(start, m_at - start)) +
                            " is too large for an offset corrector: at most 8 hex digits");
            return;
        }
        while (!atEnd() && isBlank(m_text[m_at]))
            ++m_at;
        if (!atEnd()) {
            fail(m_at, quoted(tokenAt(m_at, 8, true)) + " after the offset corrector: the corrector ends the pattern");
            return;
        }
        m_pattern.corrector = negative ? -amount : amount;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    BytePattern m_pattern;
    std::optional<PatternError> m_error;
};

} // namespace

std::variant<BytePattern, PatternError> parseBytePattern(std::string_view text) { return PatternReader(text).read(); }

} // namespace dravik::vkp
