// The memo's layout: lines and rows at a width, positions, and changes laid out incrementally exactly as a fresh
// layout of the same text.

#include "MemoText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dravik::test {
namespace {

// Every character 7 pixels wide, as in a fixed-pitch font; a row holds 9 of them.
class FixedWidths final : public CharWidths {
public:
    int width(char16_t) override { return 7; }
};

constexpr int kRowWidth = 63;
constexpr int kTabWidth = 56;

struct Layout {
    std::vector<std::pair<int, int>> rows;
    std::vector<int> lineStarts;
    bool operator==(const Layout&) const = default;
};

Layout layoutOf(const MemoText& text)
{
    Layout layout;
    for (int r = 0; r < text.rowCount(); ++r)
        layout.rows.emplace_back(text.row(r).start, text.row(r).end);
    for (int l = 0; l < text.lineCount(); ++l)
        layout.lineStarts.push_back(text.lineStart(l));
    return layout;
}

std::vector<std::u16string> rowTexts(const MemoText& text)
{
    std::vector<std::u16string> rows;
    for (int r = 0; r < text.rowCount(); ++r)
        rows.push_back(text.text().substr(text.row(r).start, text.row(r).end - text.row(r).start));
    return rows;
}

class MemoTextTest : public ::testing::Test {
protected:
    MemoTextTest() { text.setLayout(kRowWidth, kTabWidth); }
    void set(std::u16string_view content)
    {
        text.clear();
        text.replace(0, 0, content);
    }
    FixedWidths widths;
    MemoText text{widths};
};

TEST_F(MemoTextTest, WrapsAtBlanksAndBreaksWordsLongerThanARow)
{
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> rows;
    };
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
        EXPECT_EQ(rowTexts(text), c.rows) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
}

TEST_F(MemoTextTest, LineBreaksBecomeCrLf)
{
    set(u"a\nb\rc\r\nd\n\re");
    EXPECT_EQ(text.text(), u"a\r\nb\r\nc\r\nd\r\n\r\ne");
    EXPECT_EQ(text.lineCount(), 6);
    EXPECT_EQ(text.lineStart(5), 14);
    EXPECT_EQ(text.lineEnd(0), 1);
}

TEST_F(MemoTextTest, PositionsNeverSplitALineBreakOrASurrogatePair)
{
    set(u"ab\r\n\xD83D\xDCF1z");
    struct Case {
        int position, clamped, next, previous;
    };
    const std::vector<Case> cases = {
        {-3, 0, 1, 0}, {2, 2, 4, 1}, {3, 2, 4, 1}, {4, 4, 6, 2}, {5, 4, 6, 2}, {6, 6, 7, 4}, {99, 7, 7, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text.clampPosition(c.position), c.clamped) << c.position;
        EXPECT_EQ(text.nextPosition(c.position), c.next) << c.position;
        EXPECT_EQ(text.previousPosition(c.position), c.previous) << c.position;
    }
}

TEST_F(MemoTextTest, WordMovesAndTheWordUnderADoubleClick)
{
    set(u"one  two\r\nthree");
    EXPECT_EQ(text.nextWordStart(0), 5);
    EXPECT_EQ(text.nextWordStart(5), 8);  // to the line's end
    EXPECT_EQ(text.nextWordStart(8), 10); // over the line break
    EXPECT_EQ(text.previousWordStart(10), 8);
    EXPECT_EQ(text.previousWordStart(8), 5);
    EXPECT_EQ(text.previousWordStart(4), 0);
    EXPECT_EQ(text.wordAt(6), (std::pair<int, int>{5, 8}));
    EXPECT_EQ(text.wordAt(3), (std::pair<int, int>{3, 5})); // the blanks
    EXPECT_EQ(text.wordAt(12), (std::pair<int, int>{10, 15}));
}

TEST_F(MemoTextTest, RowsAndPixels)
{
    set(u"aaaa bbbb cccc\r\nz");
    // Rows: "aaaa bbbb " [0,10), "cccc" [10,14), "z" [16,17).
    EXPECT_EQ(text.rowOf(10), 1);
    EXPECT_EQ(text.rowOf(10, true), 0); // the end of the wrapped row
    EXPECT_EQ(text.rowOf(14), 1);
    EXPECT_EQ(text.rowOf(16), 2);
    EXPECT_FALSE(text.isLastRowOfLine(0));
    EXPECT_TRUE(text.isLastRowOfLine(1));
    EXPECT_EQ(text.xOf(1, 12), 14);
    EXPECT_EQ(text.positionAt(1, 10), 11); // nearer the second character's left edge
    EXPECT_EQ(text.positionAt(1, 1000), 14);
    EXPECT_EQ(text.positionAt(0, 3), 0);
}

TEST_F(MemoTextTest, ChangesLayOutAsAFreshLayoutOfTheSameText)
{
    struct Edit {
        int start, end;
        std::u16string replacement;
    };
    const std::vector<Edit> edits = {
        {0, 0, u"first line\r\nsecond line that is long enough to wrap\r\n"},
        {1000, 1000, u"appended\r\nmore"},
        {5, 5, u"\r\n"}, // splits a line
        {3, 20, u""},    // joins lines
        {0, 0, u"x"},
        {2, 9, u"a\nb\nc\nd"}, // one line becomes four
        {4, 4, u"wwwwwwwwwwwwwwwwwwwwwwwwwwww"},
        {6, 7, u"\r"},          // on a CR LF
        {1000, 0, u"all gone"}, // whole text, ends swapped
        {8, 8, u"\r\n"},
        {9, 9, u"\r\n"},
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        text.replace(edits[i].start, edits[i].end, edits[i].replacement);
        FixedWidths freshWidths;
        MemoText fresh(freshWidths);
        fresh.setLayout(kRowWidth, kTabWidth);
        fresh.replace(0, 0, text.text());
        EXPECT_EQ(fresh.text(), text.text()) << "edit " << i;
        EXPECT_TRUE(layoutOf(text) == layoutOf(fresh)) << "edit " << i;
    }
}

} // namespace
} // namespace dravik::test
