#pragma once

#include "LineList.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace dravik {

// A memo's text as its lines (MemoLines) append to it, remove a line from it and empty it. In the memo's text every
// line break is one break, whatever the window system stores for it; the text has at least one line, the empty
// text one empty line.
class AppendableMemoText {
public:
    // The lines of the text, the empty one after a final line break included.
    virtual int textLineCount() const = 0;
    // Whether the text's last line holds something, that is, the text is not empty and does not end with a line
    // break.
    virtual bool lastLineOpen() const = 0;
    // Appends Windows-1252 text at the end, each '\n' a line break; the caret goes after it and the end shows.
    // Takes whole lines as far as the memo's memory allows and returns the bytes taken.
    virtual std::size_t appendWindows1252(std::string_view text) = 0;
    // Removes line index (0 <= index < textLineCount()) with its line break; the last line takes the break before
    // it.
    virtual void removeLine(int index) = 0;
    // Empties the text.
    virtual void clearText() = 0;

protected:
    // Not owned through this interface.
    ~AppendableMemoText() = default;
};

// A memo's lines as the commands use them: Windows-1252 lines, each followed by a line break in the memo's text.
//
// The lines added are gathered here and reach the memo together, at flush(): at the open command's dispatch
// points, before anything reads the text, and before a line is deleted, so the order of the lines is always the
// order of the calls. A listing of millions of lines thus costs the memo a few large appends instead of millions
// of small ones. The memo's owner flushes before it lets the memo paint or hands out its text.
//
// When the memo's memory runs out (its budget, or an allocation that fails), the lines that fitted stay, the rest
// is dropped, and add() or flush() throws PlatformError with the out-of-memory message.
class MemoLines final : public LineList {
public:
    explicit MemoLines(AppendableMemoText& memo) : m_memo(memo) {}

    // The memo's lines and the gathered ones. A line of the memo's text counts when a line break follows it, or
    // when it is the last one and not empty.
    int count() const override;
    // On a line of its own: a text whose last line holds something gets a line break first.
    void add(std::string_view windows1252Line) override;
    // Removes the line with the index counted from 0, with its line break; throws std::out_of_range for an index
    // outside 0 .. count() - 1.
    void deleteAt(int index) override;
    void clear() override;

    // Hands the gathered lines to the memo.
    void flush();

    // The gathered bytes past which add() hands them over at once.
    static constexpr std::size_t kGatheredLimit = 1 << 20;

private:
    AppendableMemoText& m_memo;
    std::string m_gathered; // each line followed by '\n'
    int m_gatheredLines = 0;
};

} // namespace dravik
