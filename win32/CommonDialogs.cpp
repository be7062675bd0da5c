#include "CommonDialogs.h"

#include "WideText.h"

#include <commdlg.h>

#include <vector>

namespace dravik::win32 {

namespace {
// Room for a long path; the dialog reports a longer one as an error, taken as a cancel.
constexpr DWORD kNameCapacity = 32768;
} // namespace

CommonFileDialog::CommonFileDialog(Kind kind, const FileDialogSettings& settings)
    : m_kind(kind), m_defaultExtension(settings.defaultExtension)
{
    for (const FileDialogFilter& choice : settings.filters) {
        m_filter += wideFromUtf8(choice.description);
        m_filter.push_back(L'\0');
        m_filter += wideFromUtf8(choice.pattern);
        m_filter.push_back(L'\0');
    }
    m_filter.push_back(L'\0');
}

DWORD CommonFileDialog::flags() const
{
    // Nothing more: no OFN_FILEMUSTEXIST, OFN_PATHMUSTEXIST or OFN_OVERWRITEPROMPT, and no default extension
    // for the dialog to add.
    return OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
}

std::optional<std::filesystem::path> CommonFileDialog::execute(HWND owner)
{
    std::vector<wchar_t> name(kNameCapacity, L'\0');
    m_fileName.copy(name.data(), std::min<std::size_t>(m_fileName.size(), kNameCapacity - 1));

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = m_filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = kNameCapacity;
    dialog.Flags = flags();
    const BOOL confirmed = m_kind == Kind::Open ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog);
    if (!confirmed)
        return std::nullopt;
    std::filesystem::path chosen = completeDialogName(std::filesystem::path(name.data()), m_defaultExtension);
    m_fileName = chosen.wstring();
    return chosen;
}

} // namespace dravik::win32
