#include "Dialogs.h"

#include "UnicodeText.h"

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

namespace dravik::win32 {

namespace {
// Room for a long path; the dialog reports a longer one as an error, taken as a cancel.
constexpr DWORD kNameCapacity = 32768;
} // namespace

CommonFileDialog::CommonFileDialog(Kind kind, const FileDialogSettings& settings)
    : m_kind(kind), m_defaultExtension(settings.defaultExtension), m_confirmReplace(settings.confirmReplace)
{
    for (const FileDialogFilter& choice : settings.filters) {
        m_filter += wideFromUtf8(choice.description);
        m_filter.push_back(L'\0');
        m_filter += wideFromUtf8(choice.pattern);
        m_filter.push_back(L'\0');
    }
    m_filter.push_back(L'\0');
}

void CommonFileDialog::setTitle(const std::string& title) { m_title = wideFromUtf8(title); }

DWORD CommonFileDialog::flags() const
{
    // Nothing more: no OFN_FILEMUSTEXIST or OFN_PATHMUSTEXIST, OFN_OVERWRITEPROMPT only where the settings ask
    // for it, and no default extension for the dialog to add; only the dialog of several files takes existing
    // files alone.
    return OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING |
           (m_kind == Kind::Save && m_confirmReplace ? OFN_OVERWRITEPROMPT : 0) |
           (m_kind == Kind::OpenSeveral ? OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST : 0);
}

OPENFILENAMEW CommonFileDialog::dialogSettings(HWND owner, std::vector<wchar_t>& names) const
{
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = m_filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = names.data();
    dialog.nMaxFile = kNameCapacity;
    dialog.Flags = flags();
    dialog.lpstrTitle = m_title.empty() ? nullptr : m_title.c_str();
    dialog.lpstrInitialDir = m_folder.empty() ? nullptr : m_folder.c_str();
    return dialog;
}

std::optional<std::filesystem::path> CommonFileDialog::execute(HWND owner)
{
    std::vector<wchar_t> name(kNameCapacity, L'\0');
    // In the folder given, the name last confirmed is offered by its name alone.
    const std::wstring offered = m_folder.empty() ? m_fileName : std::filesystem::path(m_fileName).filename().wstring();
    offered.copy(name.data(), std::min<std::size_t>(offered.size(), kNameCapacity - 1));
    OPENFILENAMEW dialog = dialogSettings(owner, name);
    const BOOL confirmed = m_kind == Kind::Open ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog);
    if (!confirmed)
        return std::nullopt;
    std::filesystem::path chosen = completeDialogName(std::filesystem::path(name.data()), m_defaultExtension);
    m_fileName = chosen.wstring();
    return chosen;
}

std::optional<std::vector<std::filesystem::path>> CommonFileDialog::executeSeveral(HWND owner)
{
    std::vector<wchar_t> names(kNameCapacity, L'\0');
    OPENFILENAMEW dialog = dialogSettings(owner, names);
    if (m_folder.empty())
        dialog.lpstrInitialDir = m_fileName.empty() ? nullptr : m_fileName.c_str();
    if (!GetOpenFileNameW(&dialog))
        return std::nullopt;
    // One file: its whole path. Several: the folder, then each name, every one ended by a NUL, and a NUL after all.
    std::vector<std::filesystem::path> chosen;
    const std::filesystem::path first(names.data());
    for (const wchar_t* name = names.data() + first.native().size() + 1; *name != L'\0'; name += wcslen(name) + 1)
        chosen.push_back(first / name);
    if (chosen.empty())
        chosen.push_back(first);
    m_fileName = chosen.back().parent_path().wstring();
    return chosen;
}

namespace {

// Selects the folder the browser was given (its lParam) once it is shown.
int CALLBACK selectGivenFolder(HWND dialog, UINT message, LPARAM, LPARAM data)
{
    if (message == BFFM_INITIALIZED && data != 0)
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

} // namespace

std::optional<std::filesystem::path> browseForFolder(HWND owner, const std::string& title,
                                                     const std::filesystem::path& folder)
{
    const std::wstring wideTitle = wideFromUtf8(title);
    const std::wstring start = folder.wstring();
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.lpszTitle = wideTitle.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_VALIDATE;
    browse.lpfn = selectGivenFolder;
    browse.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    if (chosen == nullptr)
        return std::nullopt;
    std::vector<wchar_t> name(MAX_PATH + 1, L'\0');
    const bool named = SHGetPathFromIDListW(chosen, name.data()) != FALSE;
    CoTaskMemFree(chosen);
    if (!named || name[0] == L'\0')
        return std::nullopt;
    return std::filesystem::path(std::wstring(name.data()));
}

} // namespace dravik::win32
