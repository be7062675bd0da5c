#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dravik {

// Where bytes go: standard output, a file being written, a string in a test. A write that cannot be done throws
// PlatformError with the write error's message.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const char* bytes, std::size_t size) = 0;
    void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
};

// The bytes gathered in a string.
class StringSink final : public ByteSink {
public:
    using ByteSink::write;
    void write(const char* bytes, std::size_t size) override { text.append(bytes, size); }
    std::string text;
};

} // namespace dravik
