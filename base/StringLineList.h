#pragma once

#include "LineList.h"

#include <string>
#include <vector>

namespace dravik {

// A line list held in memory.
class StringLineList final : public LineList {
public:
    void clear() override { m_lines.clear(); }
    void add(std::string_view line) override { m_lines.emplace_back(line); }
    void deleteAt(int index) override;
    int count() const override { return static_cast<int>(m_lines.size()); }

    const std::vector<std::string>& lines() const { return m_lines; }
    // Every line followed by CR LF, the last included: the bytes that a saved listing holds.
    std::string text() const;

private:
    std::vector<std::string> m_lines;
};

} // namespace dravik
