// The memo's engine: the compact store against a plain string under random edits, the layout at a width and the
// positions on a store of its own, the model's edits as an edit control makes them, the rows in view, the lines
// that the commands write (the line-list contract) and the memory budget.

#include "contracts/LineListContract.h"

#include "MemoBudget.h"
#include "MemoLayout.h"
#include "MemoModel.h"
#include "PlatformError.h"
#include "Windows1252.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace dravik::test {
namespace {

// Every character 7 pixels wide, as in a fixed-pitch font; a row holds 9 of them. Counts what it measures.
class FixedWidths final : public CharWidths {
public:
    // Every character measures 7 pixels, so an x is a character count times 7; each call bumps the
    // counter that tests read to see how much laying out one step did.
    int width(char16_t) override
    {
        ++measured;
        return 7;
    }
    // Tests zero this before an action and compare it after, so it counts only that action's
    // measuring.
    long measured = 0;
};

// An empty optional stands for a clipboard without text, so hasText is false; setText keeps its
// own copy of the characters it is given.
class FakeClipboard final : public MemoClipboard {
public:
    std::optional<std::u16string> content;
    std::optional<std::u16string> text() override { return content; }
    bool hasText() override { return content.has_value(); }
    void setText(std::u16string_view text) override { content = std::u16string(text); }
};

// Nine characters of 7 pixels: "aaaa bbbb" fills a row exactly, and a tenth character wraps.
constexpr int kRowWidth = 63;
// A tab stop eight characters in, so after a tab one more 7-pixel character still fits the
// 63-pixel row.
constexpr int kTabWidth = 56;
constexpr std::size_t kNoBudget = kUnlimitedMemo;

// Makes a UTF-16 text printable for failure messages: CR and LF show as \r and \n, and every other
// unit is cut to its low byte, which keeps ASCII test texts as they are.
std::string narrow(std::u16string_view text)
{
    std::string out;
    for (const char16_t c : text)
        out += c == u'\r' ? std::string("\\r") : c == u'\n' ? std::string("\\n") : std::string(1, static_cast<char>(c));
    return out;
}

class MemoModelTest : public ::testing::Test {
protected:
    // Each test starts with a view 63 pixels wide, a tab stop at 56 and 3 rows in view, the count
    // that the scroll test's top positions follow from.
    MemoModelTest() { model.setViewport(kRowWidth, kTabWidth, 3); }
    void set(std::u16string_view content) { model.setText(content); }
    // Lists every row of every line in order, each as the model text between the row's start and
    // end, so no row holds a line break.
    std::vector<std::u16string> rowTexts()
    {
        std::vector<std::u16string> rows;
        for (int line = 0; line < model.lineCount(); ++line)
            for (const MemoRow& r : model.layout().rowsOfLine(line))
                rows.push_back(model.text(r.start, r.end));
        return rows;
    }
    FixedWidths widths;
    FakeClipboard clipboard;
    // Declared after the widths and the clipboard, which it takes by reference: members are built
    // in declaration order, so moving this line above them would hand the model objects not yet
    // built.
    MemoModel model{widths, clipboard, kNoBudget};
};

// A layout on a store of its own, at the model fixture's width: what the model's rows are made of.
class MemoLayoutTest : public ::testing::Test {
protected:
    MemoLayoutTest() { layout.setWidths(kRowWidth, kTabWidth); }
    // The layout remembers rows it has laid out, so after the store is emptied and refilled,
    // forget drops them; without it rowTexts could read rows of the previous text.
    void set(std::u16string_view content)
    {
        store.clear();
        store.replace(0, 0, content);
        layout.forget();
    }
    std::vector<std::u16string> rowTexts() const
    {
        std::vector<std::u16string> rows;
        for (int line = 0; line < store.lineCount(); ++line)
            for (const MemoRow& r : layout.rowsOfLine(line))
                rows.push_back(store.text(r.start, r.end));
        return rows;
    }
    FixedWidths widths;
    MemoStore store{kNoBudget};
    // Built after the store and the widths it reads, for the same reason of declaration order.
    MemoLayout layout{store, widths};
};

// ---- the store

TEST(MemoStore, RandomEditsKeepTheTextItsLinesAndItsBytes)
{
    // Long enough texts for several pieces; characters with and without a Windows-1252 byte.
    std::mt19937 random(20261216);
    // With the generator's fixed seed, every run makes the same edits, so the step number in a
    // failure message is enough to replay them.
    const std::u16string alphabet = u"ab \t\r\n\u00E4\u20AC\u4E2D\U0001F4F1";
    // Draws length units; a drawn high surrogate brings its low unit, so a text can be one unit
    // longer than asked.
    const auto someText = [&](int length) {
        std::u16string text;
        for (int i = 0; i < length; ++i) {
            const char16_t c = alphabet[random() % alphabet.size()];
            text += c;
            if (c == 0xD83D) // keep the pair whole
                text += u'\xDCF1';
        }
        return text;
    };
    MemoStore store(kNoBudget);
    std::u16string expected;
    for (int step = 0; step < 300; ++step) {
        // Every 37th step, the first included, inserts one and a half pieces' worth, so that
        // insertion spans a piece boundary; the other steps insert 0 to 39 units, the empty text
        // included.
        const bool big = step % 37 == 0;
        const std::u16string inserted = someText(big ? 3 * MemoStore::kPieceSize / 2 : static_cast<int>(random() % 40));
        // Positions outside a CR LF and a surrogate pair, as the model gives them.
        const auto position = [&] {
            // A random position in [0, size]; one that falls between a CR and its LF, or just
            // after a high surrogate, moves back one. For "x\r\ny" a draw of 2 becomes 1, before
            // the CR.
            int p = static_cast<int>(random() % (expected.size() + 1));
            if (p > 0 && p < static_cast<int>(expected.size()) &&
                ((expected[p - 1] == u'\r' && expected[p] == u'\n') || expected[p - 1] == 0xD83D))
                --p;
            return p;
        };
        int start = position();
        // One step in four replaces a range and the rest insert at a point; the swap keeps start
        // at or before end.
        int end = random() % 4 == 0 ? position() : start;
        if (end < start)
            std::swap(start, end);
        // At steps 49, 99 and every 50th after, the range is the whole text, so the store is
        // emptied and refilled.
        if (step % 50 == 49) {
            start = 0; // now and then the whole text goes
            end = static_cast<int>(expected.size());
        }
        store.replace(start, end, inserted);
        // The plain string gets the inserted text with its line breaks made CR LF, the form the
        // store keeps, so the two compare unit for unit.
        expected.replace(start, end - start, MemoStore::normalizedLineBreaks(inserted));

        ASSERT_EQ(store.length(), static_cast<int>(expected.size())) << "step " << step;
        ASSERT_TRUE(store.text() == expected) << "step " << step;
        // The bytes must equal the plain string's own conversion, whichever way the store holds
        // each piece.
        ASSERT_EQ(store.windows1252(0, store.length()), toWindows1252(expected)) << "step " << step;
        // A line starts at 0 and after each LF. For "ab\r\ncd" the starts are {0, 4}; the first
        // line ends at 2, two before the next start, leaving out its CR LF, and the last line ends
        // at the length.
        std::vector<int> lineStarts{0};
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (expected[i] == u'\n')
                lineStarts.push_back(static_cast<int>(i) + 1);
        ASSERT_EQ(store.lineCount(), static_cast<int>(lineStarts.size())) << "step " << step;
        // The stride checks about 50 lines a step however long the text grows, keeping 300 steps
        // quick.
        for (std::size_t line = 0; line < lineStarts.size(); line += 1 + lineStarts.size() / 50) {
            ASSERT_EQ(store.lineStart(static_cast<int>(line)), lineStarts[line]) << "step " << step;
            const int lineEnd = line + 1 < lineStarts.size() ? lineStarts[line + 1] - 2 : store.length();
            ASSERT_EQ(store.lineEnd(static_cast<int>(line)), lineEnd) << "step " << step;
            // A line's start and its end, the position before its CR, both map back to that line.
            ASSERT_EQ(store.lineOf(lineStarts[line]), static_cast<int>(line));
            ASSERT_EQ(store.lineOf(lineEnd), static_cast<int>(line));
        }
    }
}

TEST(MemoStore, AppendedWindows1252LinesAreStoredAsTheirOwnBytes)
{
    MemoStore store(kNoBudget);
    std::string listing;
    // Twenty thousand LF-ended lines, each with two bytes above 0x7F that have to come back as the
    // same bytes.
    for (int i = 0; i < 20000; ++i)
        listing += "0x00A" + std::to_string(i) + ": 3F3F 1234\xE4\x80\n";
    // A lone CR, a CR LF and an unended last line: "lone", "cr" and "kept" add three lines to the
    // twenty thousand.
    listing += "lone\rcr\r\nkept";
    ASSERT_EQ(store.appendWindows1252(listing), listing.size());
    EXPECT_EQ(store.lineCount(), 20000 + 3);
    EXPECT_EQ(store.lineStart(20001), store.lineEnd(20000) + 2);
    EXPECT_EQ(store.text(store.lineStart(20002), store.length()), u"kept");
    std::string crlf;
    // Builds the expected bytes: each lone CR or LF becomes CR LF, and a CR directly before an LF
    // is skipped, since that LF writes the pair.
    for (std::size_t i = 0; i < listing.size(); ++i) {
        if (listing[i] == '\r' && listing[i + 1] == '\n')
            continue; // its LF makes the CR LF
        if (listing[i] == '\n' || listing[i] == '\r')
            crlf += "\r\n";
        else
            crlf += listing[i];
    }
    EXPECT_EQ(store.windows1252(0, store.length()), crlf);
    // One byte a character and four a line, and a little for each piece: no object a line.
    EXPECT_LT(store.storedBytes(), crlf.size() + 4 * 20003 + crlf.size() / 100);
}

TEST(MemoStore, AppendedLinesAroundThePiecesEndsKeepTheirText)
{
    // Lines that fill a piece to its last unit, do not fit the rest of one, or are longer than a piece; after a
    // piece held as UTF-16, where appended bytes cannot go.
    const std::size_t piece = MemoStore::kPieceSize;
    struct Case {
        const char* name;
        std::u16string before;
        std::string appended;
    };
    // The cases put a line's end exactly at, just before and well past a piece's end, and in the
    // last one a run of mixed breaks begins two units before it.
    const std::vector<Case> cases = {
        {"a line longer than two pieces", u"", std::string(2 * piece + 5, 'x') + "\nend\n"},
        {"a line of a piece's size and its break", u"", std::string(piece, 'x') + "\r\ny\n"},
        {"a line one short of a piece and its break", u"", std::string(piece - 1, 'x') + "\ny"},
        {"a line that does not fit the last piece's rest", u"", "head\n" + std::string(piece - 3, 'x') + "\nz\n"},
        {"after a UTF-16 piece", u"\u0416\r\n", "a\nb\r" + std::string(piece + 1, 'q')},
        {"lone CRs and LFs", u"", std::string(piece - 2, 'x') + "\r\r\n\n\rv"},
    };
    for (const Case& c : cases) {
        MemoStore store(kNoBudget);
        store.replace(0, 0, c.before);
        ASSERT_EQ(store.appendWindows1252(c.appended), c.appended.size()) << c.name;
        // The expected text goes the way the store must: the bytes to UTF-16, then each line break
        // to CR LF, after the text that was already there.
        const std::u16string expected = c.before + MemoStore::normalizedLineBreaks(fromWindows1252(c.appended));
        EXPECT_TRUE(store.text() == expected) << c.name;
        EXPECT_EQ(store.lineCount(), static_cast<int>(std::count(expected.begin(), expected.end(), u'\n')) + 1)
            << c.name;
        const int last = store.lineCount() - 1;
        // The last line starts after the last LF; were there none, rfind's npos plus one wraps to
        // 0, the first line's start.
        EXPECT_EQ(store.lineStart(last), static_cast<int>(expected.rfind(u'\n') + 1)) << c.name;
    }
}

TEST(MemoStore, WritesItsBytesAPieceAtATimeForASave)
{
    // A save takes no copy of the whole text: the sink is given one piece (or part of one) at a time.
    struct PartsSink final : ByteSink {
        using ByteSink::write;
        // Keeps each chunk and the size of the largest, which shows whether the store ever handed
        // over more than a piece at once.
        void write(const char* bytes, std::size_t size) override
        {
            largest = std::max(largest, size);
            text.append(bytes, size);
        }
        std::size_t largest = 0;
        std::string text;
    };
    MemoStore store(kNoBudget);
    std::string listing;
    for (int i = 0; i < 10000; ++i)
        listing += "00A" + std::to_string(i) + ": 3F3F 1234\n";
    store.appendWindows1252(listing);
    // The euro sign writes byte 0x80 and the letter without a byte writes "?", the two bytes
    // checked at offset 7 below.
    store.replace(7, 7, u"\u20AC\u0416"); // one piece held as UTF-16: the Cyrillic letter has no byte
    PartsSink sink;
    store.writeWindows1252(0, store.length(), sink);
    EXPECT_EQ(sink.text, store.windows1252(0, store.length()));
    EXPECT_EQ(sink.text.substr(7, 2), "\x80?");
    // More than four pieces of bytes, so the write must come in several chunks and the bound on
    // the largest one has something to check.
    EXPECT_GT(sink.text.size(), 4 * std::size_t{MemoStore::kPieceSize});
    EXPECT_LE(sink.largest, std::size_t{MemoStore::kPieceSize});
}

TEST(MemoStore, TheBudgetTakesWholeLinesAndRefusesAnEditPastIt)
{
    MemoStore store(4000);
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += "line " + std::to_string(1000 + i) + "\n";
    const std::size_t taken = store.appendWindows1252(lines);
    ASSERT_GT(taken, 0u);
    ASSERT_LT(taken, lines.size());
    EXPECT_EQ(lines[taken - 1], '\n') << "whole lines only";
    EXPECT_LE(store.storedBytes(), 4000u);
    const std::u16string before = store.text();
    // Five thousand units alone exceed the 4000 bytes, so the edit throws PlatformError and must
    // leave the text as it was.
    EXPECT_THROW(store.replace(0, 0, std::u16string(5000, u'x')), PlatformError);
    EXPECT_TRUE(store.text() == before) << "a refused edit changes nothing";
    store.replace(0, 10, u""); // shrinking always works
    EXPECT_EQ(store.length(), static_cast<int>(before.size()) - 10);
}

// ---- the layout and positions

TEST_F(MemoLayoutTest, WrapsAtBlanksAndBreaksWordsLongerThanARow)
{
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> rows;
    };
    // Rows hold 9 characters: a word that does not fit moves to the next row, leaving the blanks
    // before it on the row; a word longer than a row is cut at 9, so "ab xxxxxxxxxxxxx" gives "ab
    // ", nine x and four x. A line break ends a line's rows and is in none of them, and a text
    // ending in CR LF has an empty last line.
    const std::vector<Case> cases = {
        {u"", {u""}},
        {u"short", {u"short"}},
        {u"aaaa bbbb", {u"aaaa bbbb"}},                // exactly the width
        {u"aaaa bbbb cccc", {u"aaaa bbbb ", u"cccc"}}, // the blank stays at the row's end
        {u"aaaa     bbbb", {u"aaaa     ", u"bbbb"}},   // blanks may run past the edge
        {u"xxxxxxxxxxxxxxxxxxxx", {u"xxxxxxxxx", u"xxxxxxxxx", u"xx"}},
        {u"ab xxxxxxxxxxxxx", {u"ab ", u"xxxxxxxxx", u"xxxx"}},
        {u"one\r\n\r\ntwo", {u"one", u"", u"two"}},
        {u"end\r\n", {u"end", u""}},
        {u"\tt", {u"\tt"}},          // the tab reaches 56, "t" fits to 63
        {u"\ttab", {u"\t", u"tab"}}, // a tab is a blank: the word after it moves on
    };
    for (const Case& c : cases) {
        set(c.text);
        EXPECT_EQ(rowTexts(), c.rows) << narrow(c.text);
    }
}

// "\n\r" is two breaks, an LF then a lone CR, so the text has six lines; each break takes two
// units, putting the sixth line's "e" at 14 and the first line's end at 1, before its CR.
TEST_F(MemoModelTest, LineBreaksBecomeCrLf)
{
    set(u"a\nb\rc\r\nd\n\re");
    EXPECT_TRUE(model.text() == u"a\r\nb\r\nc\r\nd\r\n\r\ne");
    EXPECT_EQ(model.lineCount(), 6);
    EXPECT_EQ(model.store().lineStart(5), 14);
    EXPECT_EQ(model.store().lineEnd(0), 1);
}

TEST_F(MemoLayoutTest, PositionsNeverSplitALineBreakOrASurrogatePair)
{
    set(u"ab\r\n\xD83D\xDCF1z");
    struct Case {
        int position, clamped, next, previous;
    };
    // The CR LF sits at 2 and 3 and the pair at 4 and 5. Clamping moves 3 back to 2, 5 back to 4
    // and out-of-range positions to 0 and 7; stepping forward from 2 skips to 4 and from 4 to 6,
    // and back from 6 to 4.
    const std::vector<Case> cases = {
        {-3, 0, 1, 0}, {2, 2, 4, 1}, {3, 2, 4, 1}, {4, 4, 6, 2}, {5, 4, 6, 2}, {6, 6, 7, 4}, {99, 7, 7, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layout.clampPosition(c.position), c.clamped) << c.position;
        EXPECT_EQ(layout.nextPosition(c.position), c.next) << c.position;
        EXPECT_EQ(layout.previousPosition(c.position), c.previous) << c.position;
    }
}

TEST_F(MemoLayoutTest, WordMovesAndTheWordUnderADoubleClick)
{
    set(u"one  two\r\nthree");
    // Positions: "one" 0 to 3, blanks 3 to 5, "two" 5 to 8, CR LF 8 to 10, "three" 10 to 15; a
    // word start skips the blanks after a word, and to wordAt a run of blanks is a word of its
    // own.
    EXPECT_EQ(layout.nextWordStart(0), 5);
    EXPECT_EQ(layout.nextWordStart(5), 8);  // to the line's end
    EXPECT_EQ(layout.nextWordStart(8), 10); // over the line break
    EXPECT_EQ(layout.previousWordStart(10), 8);
    EXPECT_EQ(layout.previousWordStart(8), 5);
    EXPECT_EQ(layout.previousWordStart(4), 0);
    EXPECT_EQ(layout.wordAt(6), (std::pair<int, int>{5, 8}));
    EXPECT_EQ(layout.wordAt(3), (std::pair<int, int>{3, 5})); // the blanks
    EXPECT_EQ(layout.wordAt(12), (std::pair<int, int>{10, 15}));
}

TEST_F(MemoLayoutTest, RowsAndPixels)
{
    set(u"aaaa bbbb cccc\r\nz");
    // Rows: "aaaa bbbb " [0,10), "cccc" [10,14), "z" [16,17).
    EXPECT_EQ(layout.rowOf(10), (MemoRowPlace{0, 1}));
    // A position at a wrap belongs to the next row unless the second argument asks for the row it
    // ends.
    EXPECT_EQ(layout.rowOf(10, true), (MemoRowPlace{0, 0})); // the end of the wrapped row
    EXPECT_EQ(layout.rowOf(14), (MemoRowPlace{0, 1}));
    EXPECT_EQ(layout.rowOf(16), (MemoRowPlace{1, 0}));
    EXPECT_FALSE(layout.isLastRowOfLine({0, 0}));
    EXPECT_TRUE(layout.isLastRowOfLine({0, 1}));
    // Two characters into "cccc": 2 × 7 = 14 pixels.
    EXPECT_EQ(layout.xOf({0, 1}, 12), 14);
    // The second character's cell spans 7 to 14; x 10 is 3 from its left edge and 4 from its
    // right, giving 11. Past the row's end the position is the row's end, and x 3 in the first row
    // is nearer 0 than 7.
    EXPECT_EQ(layout.positionAt({0, 1}, 10), 11); // nearer the second character's left edge
    EXPECT_EQ(layout.positionAt({0, 1}, 1000), 14);
    EXPECT_EQ(layout.positionAt({0, 0}, 3), 0);
    // The rows run {0, 0}, {0, 1}, {1, 0}: two after the first is the last, and a count past
    // either end stops at the first or the last row.
    EXPECT_EQ(layout.rowsAfter({0, 0}, 2), (MemoRowPlace{1, 0}));
    EXPECT_EQ(layout.rowsAfter({1, 0}, -1), (MemoRowPlace{0, 1}));
    EXPECT_EQ(layout.rowsAfter({1, 0}, 5), (MemoRowPlace{1, 0}));
    EXPECT_EQ(layout.rowsAfter({0, 1}, -5), (MemoRowPlace{0, 0}));
    EXPECT_TRUE(layout.isWrappedRowEnd({0, 0}, 10)) << "the caret may show after the wrapped row's blank";
    EXPECT_FALSE(layout.isWrappedRowEnd({0, 1}, 14)) << "a line's last row ends at its line break";
    EXPECT_FALSE(layout.isWrappedRowEnd({0, 0}, 9));
}

TEST_F(MemoLayoutTest, RowsAreMeasuredOnceUntilTheTextOrTheWidthChanges)
{
    set(u"aaaa bbbb cccc\r\nz");
    const std::vector<std::u16string> wrapped = {u"aaaa bbbb ", u"cccc", u"z"};
    EXPECT_EQ(rowTexts(), wrapped);
    // Once the rows are laid out, reading them again and setting the same widths measure nothing.
    widths.measured = 0;
    EXPECT_EQ(rowTexts(), wrapped);
    layout.setWidths(kRowWidth, kTabWidth);
    EXPECT_EQ(rowTexts(), wrapped);
    EXPECT_EQ(widths.measured, 0) << "rows laid out are remembered while nothing changes";

    // Twenty characters a row hold the whole first line.
    layout.setWidths(20 * 7, kTabWidth);
    EXPECT_EQ(rowTexts(), (std::vector<std::u16string>{u"aaaa bbbb cccc", u"z"})) << "a new width lays out anew";
    // After a change to the store the layout is told to forget, as the set helper does.
    store.replace(0, 5, u"");
    layout.forget();
    EXPECT_EQ(rowTexts(), (std::vector<std::u16string>{u"bbbb cccc", u"z"}));
}

TEST(MemoBudget, HalfThePhysicalMemoryUpToTheCap)
{
    struct Case {
        const char* name;
        std::uint64_t physical;
        std::size_t budget;
    };
    // Half the physical memory, rounded down (1001 gives 500) and held to kMemoBudgetCap; 0,
    // memory not known, gives the cap.
    const std::vector<Case> cases = {
        {"unknown memory", 0, kMemoBudgetCap},
        {"a small machine", 256u << 20, 128u << 20},
        {"an odd byte count", 1001, 500},
        {"just below the cap", 2 * std::uint64_t{kMemoBudgetCap} - 2, kMemoBudgetCap - 1},
        {"a large machine", std::uint64_t{64} << 30, kMemoBudgetCap},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listingMemoBudget(c.physical), c.budget) << c.name;
}

// ---- the user's edits

TEST_F(MemoModelTest, EditsLikeAnEditControl)
{
    set(u"one two\r\nthree");
    // Each step's action runs on the state the earlier steps left, then the text and selection
    // must match; the list is one session, so inserting or moving a step changes what every later
    // step starts from.
    struct Step {
        const char* what;
        std::function<void()> action;
        const char16_t* text;
        int selectionStart, selectionEnd;
    };
    // Traced: End on "one two" puts the caret at 7, Right goes over the CR LF to 9, and the first
    // undo reselects the restored CR LF as 9 to 11. Where a lambda holds a comma, both expressions
    // run in order, the clipboard set or cleared before the command.
    const std::vector<Step> steps = {
        {"End of the first line", [&] { model.pressKey(MemoKey::End, false, false); }, u"one two\r\nthree", 7, 7},
        {"Right steps over CR LF", [&] { model.pressKey(MemoKey::Right, false, false); }, u"one two\r\nthree", 9, 9},
        {"Enter inserts CR LF", [&] { model.type(u"\r"); }, u"one two\r\n\r\nthree", 11, 11},
        {"Backspace takes CR LF as one", [&] { model.pressKey(MemoKey::Backspace, false, false); }, u"one two\r\nthree",
         9, 9},
        {"undo brings it back", [&] { model.run(MemoCommand::Undo); }, u"one two\r\n\r\nthree", 9, 11},
        {"undo again takes it away", [&] { model.run(MemoCommand::Undo); }, u"one two\r\nthree", 9, 9},
        {"Shift+Up selects to the row above", [&] { model.pressKey(MemoKey::Up, true, false); }, u"one two\r\nthree", 0,
         9},
        {"Ctrl+Right moves a word", [&] { model.pressKey(MemoKey::Right, false, true); }, u"one two\r\nthree", 9, 9},
        {"Ctrl+Backspace takes the line break before", [&] { model.pressKey(MemoKey::Backspace, false, true); },
         u"one twothree", 7, 7},
        {"undo", [&] { model.run(MemoCommand::Undo); }, u"one two\r\nthree", 7, 9},
        {"Left collapses the selection", [&] { model.pressKey(MemoKey::Left, false, false); }, u"one two\r\nthree", 7,
         7},
        {"Shift+Home selects the row", [&] { model.pressKey(MemoKey::Home, true, false); }, u"one two\r\nthree", 0, 7},
        {"Shift+Delete cuts", [&] { model.pressKey(MemoKey::Delete, true, false); }, u"\r\nthree", 0, 0},
        {"Shift+Insert pastes", [&] { model.pressKey(MemoKey::Insert, true, false); }, u"one two\r\nthree", 7, 7},
        {"typing merges into one undo", [&] { model.type(u"a"), model.type(u"b c"); }, u"one twoab c\r\nthree", 11, 11},
        {"control characters are dropped", [&] { model.type(u"\x01\t\x1A\x7F"); }, u"one twoab c\r\nthree", 11, 11},
        {"one undo for the typing", [&] { model.run(MemoCommand::Undo); }, u"one two\r\nthree", 7, 7},
        {"select all", [&] { model.run(MemoCommand::SelectAll); }, u"one two\r\nthree", 0, 14},
        {"typing replaces the selection", [&] { model.type(u"x"); }, u"x", 1, 1},
        {"paste makes its line breaks CR LF", [&] { clipboard.content = u"p\nq", model.run(MemoCommand::Paste); },
         u"xp\r\nq", 5, 5},
        {"Ctrl+Home", [&] { model.pressKey(MemoKey::Home, false, true); }, u"xp\r\nq", 0, 0},
        {"Delete removes the character after", [&] { model.pressKey(MemoKey::Delete, false, false); }, u"p\r\nq", 0, 0},
        {"Ctrl+End with Shift", [&] { model.pressKey(MemoKey::End, true, true); }, u"p\r\nq", 0, 4},
        {"Ctrl+Insert copies", [&] { clipboard.content.reset(), model.pressKey(MemoKey::Insert, false, true); },
         u"p\r\nq", 0, 4},
        {"Delete command", [&] { model.run(MemoCommand::Delete); }, u"", 0, 0},
    };
    for (const Step& s : steps) {
        s.action();
        EXPECT_TRUE(model.text() == s.text) << s.what << ": " << narrow(model.text());
        EXPECT_EQ(model.selectionStart(), s.selectionStart) << s.what;
        EXPECT_EQ(model.selectionEnd(), s.selectionEnd) << s.what;
    }
    // The clipboard was emptied just before Ctrl+Insert, so holding the selection now shows the
    // copy wrote it, CR LF included.
    EXPECT_TRUE(clipboard.content == u"p\r\nq") << "Ctrl+Insert copied the selection";
}

TEST_F(MemoModelTest, TheContextMenuEnablesWhatCanBeDone)
{
    // One flag per entry: 'x' enabled, '.' disabled, '|' an entry without a command, so the string
    // also pins the menu's order.
    const auto enabled = [&] {
        std::string flags;
        for (const MemoMenuEntry& entry : model.contextMenu())
            flags += entry.command ? (entry.enabled ? 'x' : '.') : '|';
        return flags;
    };
    EXPECT_EQ(enabled(), ".|....|.") << "an empty memo, nothing on the clipboard";
    model.type(u"abc");
    clipboard.content = u"z";
    // Typed text and a clipboard text enable three entries; selecting all enables three more.
    EXPECT_EQ(enabled(), "x|..x.|x");
    model.run(MemoCommand::SelectAll);
    EXPECT_EQ(enabled(), "x|xxxx|x");
}

TEST_F(MemoModelTest, TheMouseSelectsFromThePressToTheDragAndAWordOnADoubleClick)
{
    set(u"aaaa bbbb cccc\r\nz");
    // The arguments are a row counted from the top of the view, an x in pixels and whether Shift
    // is held; x 14 is two characters of 7, position 2.
    model.press(0, 14, false); // two characters into the first row
    // Row 2 is "z" at 16; an x past it gives the text's end, 17.
    model.dragTo(2, 100);      // past the end of the last row
    EXPECT_EQ(model.selectionStart(), 2);
    EXPECT_EQ(model.selectionEnd(), 17);
    model.press(1, 0, true); // Shift extends to the wrapped row's start
    EXPECT_EQ(model.selectionEnd(), 10);
    // x 40 lies in the cell of the character at 5, inside "bbbb" at 5 to 9.
    model.selectWordAt(0, 40);
    EXPECT_EQ(model.selectionStart(), 5);
    EXPECT_EQ(model.selectionEnd(), 9);
    model.press(-1, 0, false); // above the rows: the top row
    EXPECT_EQ(model.caret(), 0);
}

// ---- the rows in view

TEST_F(MemoModelTest, TheScrollBarCountsLinesAndALongLineScrollsByRows)
{
    // Ten short lines of 6 units each with their CR LF, then one line of 45 units, five full rows
    // of 9, for 15 rows in all.
    std::u16string text;
    for (int i = 0; i < 10; ++i)
        text += u"line\r\n";
    text += std::u16string(9 * 5, u'w'); // the last line wraps into five rows
    set(text);
    EXPECT_EQ(model.scrollBarMaximum(), 10) << "the last three rows are the long line's";
    model.pressKey(MemoKey::End, false, true);
    // At the end the three rows in view are the long line's rows 2 to 4, and the caret is on the
    // view's third row at x 63, after nine characters.
    EXPECT_EQ(model.top(), (MemoRowPlace{10, 2}));
    EXPECT_EQ(model.caretInView(), (std::pair<int, int>{2, 63}));
    model.scrollRows(-3);
    EXPECT_EQ(model.top(), (MemoRowPlace{9, 0}));
    EXPECT_GE(model.caretInView().first, model.visibleRows()) << "the caret below the view";
    model.scrollToLine(3);
    EXPECT_EQ(model.top(), (MemoRowPlace{3, 0}));
    // Past the end the top is held at the last full view.
    model.scrollToLine(99);
    EXPECT_EQ(model.top(), (MemoRowPlace{10, 2}));
    model.pressKey(MemoKey::Home, false, true);
    model.pressKey(MemoKey::PageDown, false, false);
    EXPECT_EQ(model.top(), (MemoRowPlace{2, 0}));
    EXPECT_EQ(model.caret(), 12) << "the caret moves as far as the view";

    // What is painted: the rows from the top, the selection only where asked.
    model.setSelection(2, 8);
    model.scrollToLine(0);
    const std::vector<MemoPaintRow> rows = model.rowsInView(4, true);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].selectionStart, 2);
    EXPECT_EQ(rows[0].selectionEnd, 4);
    EXPECT_TRUE(rows[0].lineBreakSelected);
    EXPECT_EQ(rows[1].selectionStart, 6);
    EXPECT_EQ(rows[1].selectionEnd, 8);
    EXPECT_FALSE(rows[1].lineBreakSelected);
    // When the selection is not asked for, a row's selection is empty, at the row's end.
    EXPECT_EQ(model.rowsInView(4, false)[0].selectionStart, rows[0].row.end);
    EXPECT_EQ(model.rowsInView(99, false).size(), 15u) << "no rows past the text's end";
}

TEST_F(MemoModelTest, AppendingAndTypingAtTheEndOfALongTextLayOutOnlyWhatTheyTouch)
{
    // Forty characters of 7 pixels, so each 21-character line keeps to one row.
    model.setViewport(40 * 7, kTabWidth, 3); // a line on one row
    std::string listing;
    for (int i = 0; i < 200000; ++i)
        listing += "0x00A00000: 3F3F 1234\n";
    widths.measured = 0;
    for (std::size_t at = 0; at < listing.size(); at += 23 * 1000)
        model.appendWindows1252(std::string_view(listing).substr(at, 23 * 1000));
    EXPECT_EQ(model.lineCount(), 200001);
    EXPECT_EQ(model.topLine(), 199998) << "the end shows";
    // The bound is far below the 4.2 million characters that measuring every line would take.
    EXPECT_LT(widths.measured, 200 * 100) << "rows for the lines in view only, not for every line";
    widths.measured = 0;
    model.type(u"typed");
    model.pressKey(MemoKey::Home, false, true);
    model.pressKey(MemoKey::End, false, true);
    EXPECT_LT(widths.measured, 1000);
    EXPECT_EQ(model.store().lineStart(200000), 200000 * 23);
}

// ---- the lines that the commands write

TEST(MemoModelLines, KeepTheLineListContract)
{
    // text flushes first, since gathered lines have not reached the model before a flush; the
    // members are built widths, clipboard, model, lines, each taking the ones before it.
    class Subject final : public LineListSubject {
    public:
        LineList& lines() override { return m_lines; }
        std::string text() override
        {
            m_lines.flush();
            return m_model.windows1252Text();
        }

    private:
        FixedWidths m_widths;
        FakeClipboard m_clipboard;
        MemoModel m_model{m_widths, m_clipboard, kNoBudget};
        MemoLines m_lines{m_model};
    };
    for (const std::string& failure : lineListFailures([] { return std::make_unique<Subject>(); }))
        ADD_FAILURE() << failure;
}

TEST(MemoModelLines, PastTheBudgetTheLinesThatFitStayAndTheRestGivesTheOutOfMemoryError)
{
    FixedWidths widths;
    FakeClipboard clipboard;
    // A 64 KiB budget; each line is 22 characters and 24 bytes with its CR LF, so far fewer than
    // the 100000 tried fit.
    MemoModel model(widths, clipboard, 64 * 1024);
    MemoLines lines(model);
    int added = 0;
    // The error may come from add or from flush, so both sit in the try; if add throws, added
    // stays at the line that failed.
    try {
        for (; added < 100000; ++added)
            lines.add("0x00A" + std::to_string(100000 + added) + ": 3F3F 1234");
        lines.flush();
        FAIL() << "no error past the budget";
    } catch (const PlatformError& error) {
        EXPECT_STREQ(error.what(), messages::kOutOfMemory);
    }
    EXPECT_LE(model.store().storedBytes(), 64u * 1024);
    const int kept = lines.count();
    EXPECT_GT(kept, 1000);
    EXPECT_LT(kept, added);
    const std::string text = model.windows1252Text();
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "whole lines only";
    // The last 24 bytes are the last kept line, numbered 100000 + kept − 1, so the lines that fit
    // are the first ones, in order.
    EXPECT_EQ(text.substr(text.size() - 24), "0x00A" + std::to_string(100000 + kept - 1) + ": 3F3F 1234\r\n");
    // The memo goes on working: a clear makes room again.
    lines.clear();
    lines.add("after");
    lines.flush();
    EXPECT_EQ(model.windows1252Text(), "after\r\n");
}

} // namespace
} // namespace dravik::test
