#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace dravik::os {

// One replacement of a file, from the first write to the rename: its stages in the order every system takes them,
// and FileReplacer's rule of "once" (FileReplacer.h). Each half derives from it and does the system's steps; a
// step that fails throws its PlatformError, after which the replacement discards what it made and stays failed.
// A derived class calls abandon() in its destructor.
//
// The names both halves use: target, the path as the caller gave it (for messages); destination, the file that
// is replaced (the target with links followed); temporary, the new file beside the destination until it is
// renamed; direct, whether the target is written in place (a device, a FIFO, an open stream).
class FileReplacement {
public:
    enum class Stage { Fresh, Writing, Sealed, Committed, Failed };

    explicit FileReplacement(std::filesystem::path target) : m_target(std::move(target)) {}
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    virtual ~FileReplacement() = default;

    void write(const char* bytes, std::size_t size);
    void commit();
    // The two halves of commit(), for replacements committed together: seal() makes the new file whole on the
    // disk beside its target (flushed and closed; nothing of the target changes yet); install() renames it over
    // the target. A sealed replacement that is not installed is discarded like any other.
    void seal();
    void install();
    // Where the replacer goes, or its group fails: a replacement not committed leaves nothing behind and stays
    // failed.
    void abandon() noexcept;

    // Safe to read from another thread (an interrupt handler).
    Stage stage() const noexcept { return m_stage.load(); }

protected:
    const std::filesystem::path& target() const noexcept { return m_target; }
    // Throws the "cannot create" PlatformError with the target's path; its cause is the last system error, or the
    // one given.
    [[noreturn]] void cannotCreate() const;
    [[noreturn]] void cannotCreate(const std::string& cause) const;
    // Throws the write error, its cause the last system error ("No space left on device", "File too large").
    [[noreturn]] void cannotWrite() const;

    // Makes the temporary file beside the destination (or opens a device, which is written in place).
    virtual void open() = 0;
    // Writes all the bytes to what open() made.
    virtual void writeOpened(const char* bytes, std::size_t size) = 0;
    // Flushes the temporary file to the disk and closes it (a device: closes it).
    virtual void finish() = 0;
    // Renames the closed temporary file over the destination (a device: nothing to do).
    virtual void rename() = 0;
    // Closes and removes the temporary file, if there is one; the destination stays as it was.
    virtual void discard() noexcept = 0;

private:
    template <typename Step>
    void attempt(Step step);

    const std::filesystem::path m_target;
    std::atomic<Stage> m_stage{Stage::Fresh};
};

// While one lives, the interrupts that removeTemporariesOnInterrupt() handles wait: one that comes meanwhile takes
// effect when the hold ends. Held around the renames of replacements committed together, so that an interrupt
// finds either none of them done or all. Made by each half.
class InterruptHold {
public:
    InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;
    ~InterruptHold();

private:
    alignas(std::max_align_t) unsigned char m_previous[256]; // the system's saved state, where it has one
};

// The system's replacement of the file at target; made by each half.
std::unique_ptr<FileReplacement> makeFileReplacement(std::filesystem::path target);

} // namespace dravik::os
