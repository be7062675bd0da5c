#include "FileReplacer.h"

#include "FileReplacement.h"

namespace dravik::os {

FileReplacer::FileReplacer(std::filesystem::path target) : m_replacement(makeFileReplacement(std::move(target))) {}

FileReplacer::~FileReplacer() = default;

void FileReplacer::write(const char* bytes, std::size_t size) { m_replacement->write(bytes, size); }

void FileReplacer::commit() { m_replacement->commit(); }

void commitTogether(std::initializer_list<FileReplacer*> replacers)
{
    try {
        for (FileReplacer* replacer : replacers)
            if (replacer != nullptr)
                replacer->m_replacement->seal();
        const InterruptHold hold;
        for (FileReplacer* replacer : replacers)
            if (replacer != nullptr)
                replacer->m_replacement->install();
    } catch (...) {
        for (FileReplacer* replacer : replacers)
            if (replacer != nullptr)
                replacer->m_replacement->abandon();
        throw;
    }
}

void replaceFile(const std::filesystem::path& target, std::string_view bytes)
{
    FileReplacer file(target);
    file.write(bytes.data(), bytes.size());
    file.commit();
}

} // namespace dravik::os
