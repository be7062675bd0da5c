#pragma once

#include "ByteSink.h"
#include "LineList.h"

#include <string>
#include <vector>

namespace dravik::cli {

// A line list that passes its lines on to an output as the saved listing's bytes (each line and CR LF), so that
// a listing of millions of lines never has to be held whole. Lines are held until kFlushSize bytes have gathered;
// lines that were passed on can no longer be cleared or deleted (that throws std::logic_error). The open command
// deletes only lines of its loading notice, long before that much has gathered, and no line reaches the output
// before the image has been loaded.
class StreamingListing final : public LineList {
public:
    static constexpr std::size_t kFlushSize = std::size_t(1) << 20;

    explicit StreamingListing(ByteSink& output) : m_output(output) {}

    void clear() override;
    void add(std::string_view line) override;
    void deleteAt(int index) override;
    int count() const override { return m_passedOn + static_cast<int>(m_starts.size()); }

    // Passes every held line on.
    void flush();

private:
    ByteSink& m_output;
    std::string m_held;                // the held lines, each followed by CR LF
    std::vector<std::size_t> m_starts; // where each held line begins in m_held
    int m_passedOn = 0;
};

} // namespace dravik::cli
