#include "StreamingListing.h"

#include <stdexcept>

namespace dravik::cli {

void StreamingListing::clear()
{
    if (m_passedOn > 0)
        throw std::logic_error("lines already written cannot be cleared");
    m_held.clear();
    m_starts.clear();
}

void StreamingListing::add(std::string_view line)
{
    m_starts.push_back(m_held.size());
    m_held.append(line);
    m_held.append("\r\n");
    if (m_held.size() >= kFlushSize)
        flush();
}

void StreamingListing::deleteAt(int index)
{
    const int held = index - m_passedOn;
    if (index < m_passedOn || held >= static_cast<int>(m_starts.size()))
        throw std::logic_error("line index out of range or already written");
    const auto at = static_cast<std::size_t>(held);
    const std::size_t begin = m_starts[at];
    const std::size_t end = at + 1 < m_starts.size() ? m_starts[at + 1] : m_held.size();
    m_held.erase(begin, end - begin);
    m_starts.erase(m_starts.begin() + held);
    for (std::size_t i = at; i < m_starts.size(); ++i)
        m_starts[i] -= end - begin;
}

void StreamingListing::flush()
{
    if (!m_held.empty())
        m_output.write(m_held.data(), m_held.size());
    m_passedOn += static_cast<int>(m_starts.size());
    m_held.clear();
    m_starts.clear();
}

} // namespace dravik::cli
