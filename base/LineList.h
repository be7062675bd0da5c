#pragma once

#include <string>
#include <string_view>

namespace dravik {

// The listing as the open command writes it: an ordered list of lines of 8-bit Windows-1252 text, without line
// ends. The GUI hands in the memo's lines, the CLI and the tests a plain list.
class LineList {
public:
    virtual ~LineList() = default;

    // Removes every line.
    virtual void clear() = 0;
    // Appends one line at the end.
    virtual void add(std::string_view line) = 0;
    // Removes the line with the given index, counted from 0; 0 <= index < count().
    virtual void deleteAt(int index) = 0;
    virtual int count() const = 0;
};

} // namespace dravik
