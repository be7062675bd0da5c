/*
 * Gathers the lines that commands add as Windows-1252 bytes, each ended by '\n', and hands them to
 * the memo in one append at flush(), which deleteAt() and a gathering past kGatheredLimit also
 * bring about; clear() drops them unsent.
 */
#include "MemoLines.h"

#include "PlatformError.h"

#include <new>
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
    try {
        // Reserving first makes a failed allocation happen before the line is added, and the lines
        // gathered before it still reach the memo ahead of the error.
        m_gathered.reserve(m_gathered.size() + windows1252Line.size() + 1);
    } catch (const std::bad_alloc&) {
        flush();
        throw PlatformError(messages::kOutOfMemory);
    }
    m_gathered.append(windows1252Line);
    m_gathered.push_back('\n');
    ++m_gatheredLines;
    if (m_gathered.size() >= kGatheredLimit)
        flush();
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
    // The gathering is emptied before the append, so lines that did not fit are dropped rather
    // than sent again.
    std::string appended = std::move(m_gathered);
    m_gathered = std::string();
    m_gatheredLines = 0;
    if (m_memo.lastLineOpen()) {
        try {
            appended.insert(appended.begin(), '\n');
        } catch (const std::bad_alloc&) {
            throw PlatformError(messages::kOutOfMemory);
        }
    }
    if (m_memo.appendWindows1252(appended) < appended.size())
        throw PlatformError(messages::kOutOfMemory);
}

} // namespace dravik
