#pragma once

#include "ByteSink.h"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace dravik::os {

class FileReplacement;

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
    friend void commitTogether(std::initializer_list<FileReplacer*> replacers);
    std::unique_ptr<FileReplacement> m_replacement; // the system's steps and handles
};

// Outputs that belong together (a patched image and its undo patch) replace their files together or not at all.
// First every replacer's new file is made whole beside its target (flushed to the disk and closed); a failure
// there discards them all and leaves every target as it was. Then, with interrupts held off, each is renamed over
// its target, in the order given: a caller names first the file whose replacement alone does the least harm. A
// rename fails only when the folder changes under the run (or the disk fails); the replacers not yet renamed are
// then discarded and the failure thrown. A power cut between two renames can leave the first file new and the
// rest old, each of them whole. Null entries are skipped. The targets must be different files (namesSameTarget).
void commitTogether(std::initializer_list<FileReplacer*> replacers);

// The whole of bytes as the file at target, by the rule of FileReplacer.
void replaceFile(const std::filesystem::path& target, std::string_view bytes);

// From now on, SIGINT, SIGTERM and SIGHUP (on Windows, Ctrl+C, Ctrl+Break and closing the console) remove the
// temporary file of every FileReplacer that has not been committed before the process ends with the signal.
void removeTemporariesOnInterrupt();

// From now on a write past the process's file-size limit (ulimit -f) fails like a write to a full disk: the
// replacer throws its write error ("File too large"), keeps the old file and removes its temporary file, instead
// of the process being ended by the limit's signal (POSIX: SIGXFSZ is ignored). Windows has no such signal: a
// write there that the system refuses is an ordinary write error already, and this does nothing.
void failWritesPastTheFileSizeLimit();

} // namespace dravik::os
