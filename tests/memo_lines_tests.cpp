// The gathering of a memo's appended lines (MemoLines), against a memo that is a plain text: the line-list
// contract, the line of its own after typed text, and what reaches the memo when.

#include "contracts/LineListContract.h"

#include "MemoLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace dravik;
using namespace dravik::test;

namespace {

// A memo that holds its text with '\n' line breaks and counts the appends it took.
class TextMemo final : public AppendableMemoText {
public:
    std::string text;
    int appends = 0;

    int textLineCount() const override { return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1; }
    bool lastLineOpen() const override { return !text.empty() && text.back() != '\n'; }
    std::size_t appendWindows1252(std::string_view appended) override
    {
        text.append(appended);
        ++appends;
        return appended.size();
    }
    void removeLine(int index) override
    {
        std::size_t start = 0;
        for (int line = 0; line < index; ++line)
            start = text.find('\n', start) + 1;
        const std::size_t end = text.find('\n', start);
        if (end != std::string::npos)
            text.erase(start, end + 1 - start);
        else if (start > 0)
            text.erase(start - 1); // the last line takes the line break before it
        else
            text.clear();
    }
    void clearText() override { text.clear(); }
};

std::string crlf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

TEST(MemoLines, KeepTheLineListContract)
{
    class Subject final : public LineListSubject {
    public:
        LineList& lines() override { return m_lines; }
        std::string text() override
        {
            m_lines.flush();
            return crlf(m_memo.text);
        }

    private:
        TextMemo m_memo;
        MemoLines m_lines{m_memo};
    };
    for (const std::string& failure : lineListFailures([] { return std::make_unique<Subject>(); }))
        ADD_FAILURE() << failure;
}

TEST(MemoLines, GatheredLinesReachTheMemoTogetherAndInOrder)
{
    TextMemo memo;
    MemoLines lines(memo);
    for (const char* line : {"a", "b", "c"})
        lines.add(line);
    EXPECT_EQ(memo.appends, 0);
    EXPECT_EQ(lines.count(), 3) << "gathered lines count before they reach the memo";
    lines.flush();
    EXPECT_EQ(memo.appends, 1);
    EXPECT_EQ(memo.text, "a\nb\nc\n");
    lines.flush();
    EXPECT_EQ(memo.appends, 1) << "nothing gathered, nothing appended";

    // A delete flushes first: the gathered line is there to be deleted.
    lines.add("d");
    lines.deleteAt(3);
    EXPECT_EQ(memo.text, "a\nb\nc\n");
    EXPECT_THROW(lines.deleteAt(3), std::out_of_range);
    EXPECT_THROW(lines.deleteAt(-1), std::out_of_range);

    // A clear drops what is gathered.
    lines.add("e");
    lines.clear();
    lines.flush();
    EXPECT_EQ(memo.text, "");
    EXPECT_EQ(lines.count(), 0);
}

TEST(MemoLines, AddAfterTypedTextWithoutAFinalLineBreakStartsALineOfItsOwn)
{
    TextMemo memo;
    MemoLines lines(memo);
    memo.text = "typed";
    EXPECT_EQ(lines.count(), 1);
    lines.add("added");
    EXPECT_EQ(lines.count(), 2);
    lines.flush();
    EXPECT_EQ(memo.text, "typed\nadded\n");
    memo.text = "typed\n";
    lines.add("next");
    lines.flush();
    EXPECT_EQ(memo.text, "typed\nnext\n") << "after a final line break no second one";
}
