#pragma once

#include "ByteSink.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace dravik::os {

class ReplacementStages;

// Writes a file that replaces the one at a path whole or not at all.
//
// The bytes go to a temporary file beside the target, with a short name of its own (so a target name of 255
// bytes works), created on the first write. commit() flushes it to the disk, closes it, gives it the permission
// bits of the file it replaces, and renames it over the target; each step is checked, and a failure at any step
// leaves the old file as it was, removes the temporary file and throws that failure's PlatformError. Without
// commit() the temporary file is removed when the replacer goes.
//
// A symbolic link as target: the file it points to is replaced and the link stays (a dangling link: that file is
// made); a link that leads round in a loop is refused with "cannot create" and stays as it is. A target that is
// not a file (a device, a FIFO) is written directly, since renaming over it would put a file in its place.
//
// Messages: "cannot create" with the target's path when the temporary file cannot be made or renamed, the write
// error when a write, flush, sync or close fails.
//
// Once is the rule: after a commit() that returned, a second commit() returns at once and changes nothing (the
// file is in place), and a write() throws the write error and changes nothing. After a failure, every later
// write() and commit() throws the write error and changes nothing: a partial text is never committed.
class FileReplacer final : public ByteSink {
public:
    explicit FileReplacer(std::filesystem::path target);
    FileReplacer(const FileReplacer&) = delete;
    FileReplacer& operator=(const FileReplacer&) = delete;
    ~FileReplacer() override;

    using ByteSink::write;
    void write(const char* bytes, std::size_t size) override;
    void commit();

private:
    std::unique_ptr<ReplacementStages> m_replacement; // the system's steps and handles
};

// The whole of bytes as the file at target, by the rule of FileReplacer.
void replaceFile(const std::filesystem::path& target, std::string_view bytes);

// From now on, SIGINT, SIGTERM and SIGHUP (on Windows, Ctrl+C, Ctrl+Break and closing the console) remove the
// temporary file of every FileReplacer that has not been committed before the process ends with the signal.
void removeTemporariesOnInterrupt();

} // namespace dravik::os
