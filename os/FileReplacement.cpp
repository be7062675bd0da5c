#include "FileReplacement.h"

#include "PlatformError.h"
#include "SystemCause.h"

namespace dravik::os {

void FileReplacement::cannotCreate() const { cannotCreate(lastSystemCause()); }

void FileReplacement::cannotCreate(const std::string& cause) const
{
    throw PlatformError(messages::withPath(messages::kCannotCreate, m_target),
                        messages::cannotCreateInEnglish(m_target, cause));
}

void FileReplacement::cannotWrite() const
{
    throw PlatformError(messages::kWriteError, messages::cannotWriteInEnglish(pathText(m_target), lastSystemCause()));
}

template <typename Step>
void FileReplacement::attempt(Step step)
{
    try {
        step();
    } catch (...) {
        discard();
        m_stage = Stage::Failed;
        throw;
    }
}

void FileReplacement::write(const char* bytes, std::size_t size)
{
    const Stage now = stage();
    if (now == Stage::Committed || now == Stage::Sealed || now == Stage::Failed)
        throw PlatformError(messages::kWriteError);
    if (now == Stage::Fresh) {
        attempt([this] { open(); });
        m_stage = Stage::Writing;
    }
    attempt([&] { writeOpened(bytes, size); });
}

void FileReplacement::commit()
{
    if (stage() == Stage::Committed)
        return;
    seal();
    install();
}

void FileReplacement::seal()
{
    const Stage now = stage();
    if (now == Stage::Committed || now == Stage::Sealed)
        return;
    if (now == Stage::Failed)
        throw PlatformError(messages::kWriteError);
    if (now == Stage::Fresh) {
        attempt([this] { open(); }); // no bytes still make a file
        m_stage = Stage::Writing;
    }
    attempt([this] { finish(); });
    m_stage = Stage::Sealed;
}

void FileReplacement::install()
{
    const Stage now = stage();
    if (now == Stage::Committed)
        return;
    if (now != Stage::Sealed)
        throw PlatformError(messages::kWriteError);
    attempt([this] { rename(); });
    m_stage = Stage::Committed;
}

void FileReplacement::abandon() noexcept
{
    if (stage() != Stage::Committed) {
        discard();
        m_stage = Stage::Failed;
    }
}

} // namespace dravik::os
