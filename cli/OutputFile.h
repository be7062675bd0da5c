#pragma once

#include <cstddef>
#include <string>

namespace dravik::cli {

// Where the listing goes: standard output, or a named file that is replaced only when the listing is whole.
// A named file is written as a temporary file beside it, created on the first write, and renamed over the name
// by commit(); without commit() the temporary file is removed and the named file is left as it was. A name that
// is not a regular file (a device, a FIFO) is written directly.
// Failures throw PlatformError: "cannot create" with the path, or the write error.
class OutputFile {
public:
    // An empty path means standard output.
    explicit OutputFile(std::string path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    void write(const char* bytes, std::size_t size);
    void commit();

private:
    void openTemporary();

    std::string m_path;
    std::string m_temporaryPath;
    int m_fd = -1;
    bool m_committed = false;
    bool m_direct = false; // writing straight to a device or FIFO named as the output
};

} // namespace dravik::cli
