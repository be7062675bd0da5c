#include "StringLineList.h"

#include <stdexcept>

namespace dravik {

void StringLineList::deleteAt(int index)
{
    if (index < 0 || index >= count())
        throw std::out_of_range("line index out of range");
    m_lines.erase(m_lines.begin() + index);
}

std::string StringLineList::text() const
{
    std::size_t size = 0;
    for (const std::string& line : m_lines)
        size += line.size() + 2;
    std::string out;
    out.reserve(size);
    for (const std::string& line : m_lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

} // namespace dravik
