#include "StandardStreams.h"

#include "PlatformError.h"
#include "SystemCause.h"
#include "UnicodeText.h"
#include "WriteAll.h"

#include <windows.h>

#include <string>

namespace dravik::os {

namespace {

// The write error of the stream named name ("standard output"), its cause the last error.
[[noreturn]] void cannotWrite(const char* name)
{
    throw PlatformError(messages::kWriteError, messages::cannotWriteInEnglish(name, lastSystemCause()));
}

// A process without that stream (no handle) takes no bytes either.
void writeBytes(HANDLE handle, const char* bytes, std::size_t size, const char* name)
{
    const bool noStream = handle == nullptr || handle == INVALID_HANDLE_VALUE;
    if (size > 0 && (noStream || !writeAll(handle, bytes, size)))
        cannotWrite(name);
}

// The length of text without an incomplete UTF-8 sequence at its end.
std::size_t completeUtf8Length(std::string_view text)
{
    std::size_t start = text.size();
    for (int back = 0; back < 3 && start > 0; ++back) {
        const auto byte = static_cast<unsigned char>(text[start - 1]);
        if ((byte & 0xC0) != 0x80) {
            // A lead byte: the sequence it starts is complete when it has all its bytes.
            const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return text.size() - (start - 1) >= needed ? text.size() : start - 1;
        }
        --start;
    }
    return text.size();
}

// Text for a console as UTF-16 through WriteConsoleW, so that umlauts and Cyrillic show whatever the console's
// code page. A character split over two writes is held back until its last byte arrives.
class ConsoleText {
public:
    bool isConsole(HANDLE handle) const
    {
        DWORD mode = 0;
        return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
    }

    // The bytes held back, written as they are: the stream is no console (any more), or they are no UTF-8.
    void flushRaw(HANDLE handle, const char* name)
    {
        if (m_pending.empty())
            return;
        const std::string pending = std::move(m_pending);
        m_pending.clear();
        writeBytes(handle, pending.data(), pending.size(), name);
    }

    void append(const char* bytes, std::size_t size) { m_pending.append(bytes, size); }

    // The text held back up to its last complete character: whether it is valid UTF-8.
    bool completeIsUtf8() const
    {
        return isValidUtf8(std::string_view(m_pending).substr(0, completeUtf8Length(m_pending)));
    }

    void writeComplete(HANDLE handle, const char* name)
    {
        const std::size_t complete = completeUtf8Length(m_pending);
        std::wstring wide = wideFromUtf8(std::string_view(m_pending).substr(0, complete));
        m_pending.erase(0, complete);
        const wchar_t* text = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            // Small pieces: old consoles refuse large WriteConsoleW calls.
            const DWORD want = static_cast<DWORD>(left < 8192 ? left : 8192);
            DWORD written = 0;
            if (!WriteConsoleW(handle, text, want, &written, nullptr) || written == 0)
                cannotWrite(name);
            text += written;
            left -= written;
        }
    }

private:
    std::string m_pending;
};

// One standard stream, through WriteFile when it is a file or a pipe: no C runtime text mode in between, so CR LF
// stays CR LF and a lone LF stays a lone LF, and the bytes (a Windows-1252 listing, a patch) stay as they are. A
// console gets UTF-8 text (the survey's table, its titles in Cyrillic, the messages) as UTF-16. What is not UTF-8
// goes to a console as bytes where the stream carries bytes (standard output); standard error takes UTF-8 text
// only, and converts it all.
class StandardStream final : public ByteSink {
public:
    enum class Carries { Bytes, Utf8Text };

    StandardStream(DWORD which, Carries carries, const char* name) : m_which(which), m_carries(carries), m_name(name) {}

    using ByteSink::write;
    void write(const char* bytes, std::size_t size) override
    {
        const HANDLE handle = GetStdHandle(m_which);
        if (!m_console.isConsole(handle)) {
            m_console.flushRaw(handle, m_name);
            writeBytes(handle, bytes, size, m_name);
            return;
        }
        m_console.append(bytes, size);
        if (m_carries == Carries::Utf8Text || m_console.completeIsUtf8())
            m_console.writeComplete(handle, m_name);
        else
            m_console.flushRaw(handle, m_name);
    }

private:
    const DWORD m_which;
    const Carries m_carries;
    const char* const m_name; // "standard output", for the message
    ConsoleText m_console;
};

} // namespace

ByteSink& standardOutput()
{
    static StandardStream sink(STD_OUTPUT_HANDLE, StandardStream::Carries::Bytes, kStandardOutputName);
    return sink;
}

ByteSink& standardError()
{
    static StandardStream sink(STD_ERROR_HANDLE, StandardStream::Carries::Utf8Text, kStandardErrorName);
    return sink;
}

// A write to a pipe whose reader has gone fails with an error there, and ends nothing.
void prepareStandardStreams() {}

} // namespace dravik::os
