/*
 * Turns a SurveyResult into text. Each printer walks the entries, then the listed clashes, then
 * the number of unlisted ones, building lines in one string that BlockWriter hands to the ByteSink
 * in blocks. The table blanks tabs and line ends and aligns its verdict and records columns to
 * their widest value. The TSV escapes backslash, tab, CR and LF instead and aligns nothing. The
 * helpers below make the verdict, records, detail, clash and firmware texts that both printers and
 * the windows share.
 */
#include "Survey.h"

#include "HexText.h"
#include "PlatformError.h"

#include <string>
#include <string_view>

// The survey's two printers: the table for people and the TSV for programs, and the texts they and the windows show
// of an entry.

namespace dravik::vkp {

namespace fs = std::filesystem;

namespace {

// text with tabs and line ends as blanks: a field cannot break the line or the columns it stands in.
void appendField(std::string& out, std::string_view text)
{
    for (char c : text)
        out += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
}

// The path goes through pathText before blanking, so a path with a line end in its name still
// stays on its own row.
void appendPath(std::string& out, const fs::path& path) { appendField(out, pathText(path)); }

// text with what would break a row of tab-separated values escaped: \\, \t, \r, \n.
void appendTsvField(std::string& out, std::string_view text)
{
    // Each of the four characters becomes two, and the backslash itself is doubled, so a name
    // holding a backslash followed by t reads back as \\t and not as a tab.
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
}

// Lines written to the sink in blocks: a survey of any size holds no more than one block of its text.
class BlockWriter {
public:
    // A flush comes only at a line end once the text has reached 64 KiB, so a block can be larger
    // by up to one line.
    static constexpr std::size_t kBlockSize = std::size_t(64) << 10;

    explicit BlockWriter(ByteSink& out) : m_out(out) {}
    // Callers append a line's fields straight into this string and then call endLine; the
    // reference stays valid because flush only clears the string.
    std::string& text() { return m_text; }
    void endLine()
    {
        m_text += '\n';
        if (m_text.size() >= kBlockSize)
            flush();
    }
    // Must be called once after the last line, or the text below a full block is never written; a
    // write that throws leaves the text in place.
    void flush()
    {
        m_out.write(m_text);
        m_text.clear();
    }

private:
    ByteSink& m_out;
    std::string m_text;
};

} // namespace

// Unreadable, and any value outside the listed ones, falls past the switch to "unreadable".
std::string_view verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Applies:
        return "applies";
    case Verdict::Applied:
        return "applied";
    case Verdict::PartlyApplied:
        return "partly-applied";
    case Verdict::Conflict:
        return "conflict";
    case Verdict::Refused:
        return "refused";
    case Verdict::Unreadable:
        break;
    }
    return "unreadable";
}
std::string recordsText(const SurveyEntry& entry)
{
    return entry.verdict == Verdict::Refused || entry.verdict == Verdict::Unreadable ? "-"
                                                                                     : std::to_string(entry.records);
}
void writeSurveyTable(const SurveyResult& result, ByteSink& out, const std::optional<Firmware>& imageFirmware)
{
    constexpr std::string_view kVerdictHeading = "verdict";
    constexpr std::string_view kRecordsHeading = "records";
    // Each column is as wide as its heading or its widest value: with a partly-applied entry the
    // verdict column is 14 wide, not 7. The "-" of a refused entry is one character, never wider
    // than a measured to_string(records).
    std::size_t verdictWidth = kVerdictHeading.size();
    std::size_t recordsWidth = kRecordsHeading.size();
    for (const SurveyEntry& entry : result.entries) {
        verdictWidth = std::max(verdictWidth, verdictName(entry.verdict).size());
        recordsWidth = std::max(recordsWidth, std::to_string(entry.records).size());
    }
    // The widths are maxima over these same fields, so width - field.size() never wraps around.
    const auto padRight = [](std::string& text, std::string_view field, std::size_t width) {
        text += field;
        text.append(width - field.size(), ' ');
    };
    const auto padLeft = [](std::string& text, std::string_view field, std::size_t width) {
        text.append(width - field.size(), ' ');
        text += field;
    };
    BlockWriter writer(out);
    std::string& text = writer.text();
    padRight(text, kVerdictHeading, verdictWidth);
    text += "  ";
    padLeft(text, kRecordsHeading, recordsWidth);
    text += "  patch";
    writer.endLine();
    // Lines below an entry start under its path column: with widths 14 and 7 the indent is 14 + 2
    // + 7 + 2 = 25 blanks.
    const std::string indent(verdictWidth + 2 + recordsWidth + 2, ' ');
    for (const SurveyEntry& entry : result.entries) {
        padRight(text, verdictName(entry.verdict), verdictWidth);
        text += "  ";
        padLeft(text, recordsText(entry), recordsWidth);
        text += "  ";
        appendPath(text, entry.path);
        writer.endLine();
        // A second line is written when there is a title or a firmware note; without a title the
        // note stands alone, and with one it follows in parentheses.
        const std::string madeFor = madeForText(entry, imageFirmware);
        if (!entry.header.title().empty() || !madeFor.empty()) {
            text += indent;
            appendField(text, entry.header.title());
            if (!madeFor.empty())
                text += entry.header.title().empty() ? madeFor : " (" + madeFor + ")";
            writer.endLine();
        }
        // An unreadable entry shows its English reason; every other entry shows surveyDetail,
        // which is its detail or else its warnings.
        const std::string detail = entry.unreadableInEnglish.empty() ? surveyDetail(entry) : entry.unreadableInEnglish;
        if (!detail.empty()) {
            text += indent;
            appendField(text, detail);
            writer.endLine();
        }
    }
    // A blank line parts the entries from the clashes; the blank line written further down always
    // parts the counts.
    if (!result.clashes.empty())
        writer.endLine();
    for (const Clash& clash : result.clashes) {
        text += "clash at ";
        appendAddress(text, clash.address);
        text += clashOthersText(clash);
        text += ": ";
        appendPath(text, result.entries[clash.first].path);
        text += " and ";
        appendPath(text, result.entries[clash.second].path);
        writer.endLine();
    }
    // Only the first kMaxClashesListed pairs are in clashes, and the rest are given as one number:
    // 1500 clashing pairs give "and 500 more clashes".
    if (result.clashCount > result.clashes.size()) {
        text += "and " + std::to_string(result.clashCount - result.clashes.size()) + " more clashes";
        writer.endLine();
    }
    writer.endLine();
    text += surveyCountsLine(result);
    writer.endLine();
    writer.flush();
}

std::string surveyCountsLine(const SurveyResult& result)
{
    std::string text = "patches: " + std::to_string(result.entries.size());
    // One count per verdict, in the order of the enum's values, relying on those values running
    // from 0 to kVerdictCount - 1.
    for (std::size_t v = 0; v < kVerdictCount; ++v) {
        const auto verdict = static_cast<Verdict>(v);
        text += ", ";
        text += verdictName(verdict);
        text += ": " + std::to_string(result.count(verdict));
    }
    // Takes the larger of the two numbers, so every listed clash is counted even when clashCount
    // is below the listed count.
    text += ", clashes: " + std::to_string(std::max(result.clashCount, result.clashes.size()));
    if (result.notForThisFirmware)
        text += ", not for this firmware: " + std::to_string(*result.notForThisFirmware);
    return text;
}

void writeSurveyTsv(const SurveyResult& result, ByteSink& out)
{
    BlockWriter writer(out);
    std::string& text = writer.text();
    for (const SurveyEntry& entry : result.entries) {
        text += verdictName(entry.verdict);
        text += '\t';
        text += recordsText(entry);
        text += '\t';
        appendTsvField(text, pathText(entry.path));
        text += '\t';
        // The raw detail is written here, not surveyDetail, so warnings do not reach the TSV.
        appendTsvField(text, entry.unreadableInEnglish.empty() ? entry.detail : entry.unreadableInEnglish);
        text += '\t';
        // Without a firmware the field stays empty, but its tab is still written, so every entry
        // row has six fields.
        if (entry.header.firmware)
            appendTsvField(text, firmwareTag(*entry.header.firmware));
        text += '\t';
        appendTsvField(text, displayTitle(entry.header, entry.path));
        writer.endLine();
    }
    for (const Clash& clash : result.clashes) {
        text += "clash\t";
        appendAddress(text, clash.address);
        text += '\t';
        appendTsvField(text, pathText(result.entries[clash.first].path));
        text += '\t';
        appendTsvField(text, pathText(result.entries[clash.second].path));
        // The number of further addresses is a fifth field only where there are some, so a clash
        // row has four or five fields.
        if (clash.others > 0)
            text += '\t' + std::to_string(clash.others);
        writer.endLine();
    }
    if (result.clashCount > result.clashes.size()) {
        text += "more-clashes\t" + std::to_string(result.clashCount - result.clashes.size());
        writer.endLine();
    }
    writer.flush();
}

// Public names for the two escapers, so that other tables write their fields as the survey does.
void appendTableText(std::string& out, std::string_view text) { appendField(out, text); }

void appendTsvText(std::string& out, std::string_view text) { appendTsvField(out, text); }

std::string clashOthersText(const Clash& clash)
{
    if (clash.others == 0)
        return {};
    // The singular is used only for exactly one: 1 gives " (and 1 more address)", 3 gives " (and 3
    // more addresses)".
    return " (and " + std::to_string(clash.others) + (clash.others == 1 ? " more address)" : " more addresses)");
}

std::string surveyDetail(const SurveyEntry& entry)
{
    // A detail hides the warnings; with neither a detail nor warnings, the empty detail is
    // returned.
    if (!entry.detail.empty() || entry.warnings == 0)
        return entry.detail;
    if (entry.warnings == 1)
        return "warning: " + entry.firstWarning;
    return std::to_string(entry.warnings) + " warnings, the first: " + entry.firstWarning;
}
std::string madeForText(const SurveyEntry& entry, const std::optional<Firmware>& imageFirmware)
{
    // No note is made when either firmware is unknown or the two match as Firmware::matches
    // judges.
    if (!entry.header.firmware || !imageFirmware || entry.header.firmware->matches(*imageFirmware))
        return {};
    return "made for " + firmwareTag(*entry.header.firmware);
}
} // namespace dravik::vkp
