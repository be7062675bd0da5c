/*
 * Gathers added lines in one string, each ending in a line feed, and hands them to the memo in a
 * single append on flush. count adds the gathered lines to the memo's own, and deleteAt flushes
 * first so that its index covers both.
 */
#include "MemoLines.h"

#include <stdexcept>
#include <utility>

namespace dravik {

int MemoLines::count() const
{
    // The empty line after a final line break, or of the empty text, is no line.
    return m_memo.textLineCount() - (m_memo.lastLineOpen() ? 0 : 1) + m_gatheredLines;
}

void MemoLines::add(std::string_view windows1252Line)
{
    m_gathered.append(windows1252Line);
    m_gathered.push_back('\n');
    ++m_gatheredLines;
}

void MemoLines::deleteAt(int index)
{
    flush();
    if (index < 0 || index >= count())
        throw std::out_of_range("memo line index out of range");
    m_memo.removeLine(index);
}

void MemoLines::clear()
{
    m_gathered.clear();
    m_gatheredLines = 0;
    m_memo.clearText();
}

void MemoLines::flush()
{
    if (m_gatheredLines == 0)
        return;
    // Text that ends without a line break gets one in front, so the first gathered line starts a
    // line of its own.
    if (m_memo.lastLineOpen())
        m_gathered.insert(m_gathered.begin(), '\n');
    const std::string appended = std::move(m_gathered);
    m_gathered = std::string();
    m_gatheredLines = 0;
    m_memo.appendWindows1252(appended);
}

} // namespace dravik
