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

// What the folder browser's callback and its OK button share while it is shown.
struct FolderBrowse {
    std::wstring start;                         // the folder selected at first; empty: the system's choice
    std::optional<std::filesystem::path> typed; // the folder typed whole when OK was pressed
    WNDPROC browserProcedure = nullptr;
};

constexpr wchar_t kFolderBrowseProperty[] = L"DravikFolderBrowse";

std::wstring trimmedBlanks(std::wstring text)
{
    const std::size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// The browser with our hand on its OK button: a folder typed whole into its box (drive and all) is the one
// chosen, as Windows itself takes it; one that is no folder keeps the browser open, as BIF_VALIDATE asks of the
// system. Some systems' browsers (Wine's) end with the folder selected in the tree whatever the box says, which
// would write elsewhere than the user typed. A name typed without its drive is left to the system, which reads it
// against the folder selected.
LRESULT CALLBACK folderBrowserProcedure(HWND browser, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* browse = static_cast<FolderBrowse*>(GetPropW(browser, kFolderBrowseProperty));
    if (browse == nullptr)
        return DefWindowProcW(browser, message, wParam, lParam);
    const WNDPROC procedure = browse->browserProcedure;
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        browse->typed.reset();
        if (const HWND box = FindWindowExW(browser, nullptr, L"Edit", nullptr)) {
            std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
            text.resize(static_cast<std::size_t>(GetWindowTextW(box, text.data(), static_cast<int>(text.size()))));
            const std::filesystem::path typed(trimmedBlanks(std::move(text)));
            if (typed.is_absolute()) {
                std::error_code error;
                if (!std::filesystem::is_directory(typed, error)) {
                    MessageBeep(MB_ICONWARNING);
                    return 0;
                }
                browse->typed = typed;
            }
        }
    } else if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(browser, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
        RemovePropW(browser, kFolderBrowseProperty);
    }
    return CallWindowProcW(procedure, browser, message, wParam, lParam);
}

int CALLBACK folderBrowserCallback(HWND browser, UINT message, LPARAM, LPARAM data)
{
    auto* browse = reinterpret_cast<FolderBrowse*>(data);
    switch (message) {
    case BFFM_INITIALIZED:
        if (!browse->start.empty()) {
            const auto start = reinterpret_cast<LPARAM>(browse->start.c_str());
            SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, start);
            // Some browsers (Wine's, the first of a process) miss the folder while they are being made; asked again
            // once the browser runs, they find it. Where the folder is selected already, this changes nothing.
            PostMessageW(browser, BFFM_SETSELECTIONW, TRUE, start);
        }
        SetPropW(browser, kFolderBrowseProperty, browse);
        browse->browserProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(browser, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(folderBrowserProcedure)));
        return 0;
    case BFFM_VALIDATEFAILEDW:
        // What was typed names no folder: the browser stays, for the user to mend the name or cancel.
        MessageBeep(MB_ICONWARNING);
        return 1;
    default:
        return 0;
    }
}

} // namespace

std::optional<std::filesystem::path> browseForFolder(HWND owner, const std::string& title,
                                                     const std::filesystem::path& folder)
{
    const std::wstring wideTitle = wideFromUtf8(title);
    FolderBrowse browse;
    browse.start = folder.wstring();
    BROWSEINFOW settings{};
    settings.hwndOwner = owner;
    settings.lpszTitle = wideTitle.c_str();
    // The browser of today's Windows (resizable, with a button for a new folder), and a box to type a name in:
    // the old browser of some systems (Wine's) has no box even when asked for one.
    settings.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_VALIDATE;
    settings.lpfn = folderBrowserCallback;
    settings.lParam = reinterpret_cast<LPARAM>(&browse);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&settings);
    if (chosen == nullptr)
        return std::nullopt;
    std::vector<wchar_t> name(MAX_PATH + 1, L'\0');
    const bool named = SHGetPathFromIDListW(chosen, name.data()) != FALSE;
    CoTaskMemFree(chosen);
    if (browse.typed)
        return browse.typed;
    if (!named || name[0] == L'\0')
        return std::nullopt;
    return std::filesystem::path(std::wstring(name.data()));
}

} // namespace dravik::win32
