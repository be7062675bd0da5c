#pragma once

#include "FileDialogs.h"

#include <windows.h>

#include <commdlg.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dravik::win32 {

// openDialog or saveDialog: the system's common file dialog with the form's filters, the first one selected,
// the read-only box hidden and the dialog resizable. The dialog itself adds no extension: the typed name is
// completed by completeDialogName, and an open name need not exist. A save dialog asks before it replaces a file
// where its settings say so (confirmReplace), else an existing file is taken as chosen. The last confirmed name is
// offered again the next time.
class CommonFileDialog {
public:
    // OpenSeveral: an open dialog in which several files can be chosen at once.
    enum class Kind { Open, Save, OpenSeveral };

    CommonFileDialog(Kind kind, const FileDialogSettings& settings);

    // Runs the dialog modally, owned by owner: the confirmed and completed path, or nothing when the user
    // cancelled (or the dialog could not be shown).
    std::optional<std::filesystem::path> execute(HWND owner);
    // The OpenSeveral dialog: the chosen files as they are (no extension is added), or nothing when cancelled.
    // It starts in the folder of the files chosen last (fileName() is that folder then).
    std::optional<std::vector<std::filesystem::path>> executeSeveral(HWND owner);

    const std::wstring& fileName() const { return m_fileName; }
    // The name the next execute() offers: a save dialog's suggestion (the last confirmed name otherwise).
    void suggestName(const std::filesystem::path& path) { m_fileName = path.wstring(); }
    // The folder the next dialog opens in (the name offered by its file name alone); empty: the name's own.
    void openIn(const std::filesystem::path& folder) { m_folder = folder.wstring(); }
    const std::wstring& folder() const { return m_folder; }
    // The dialog's title (UTF-8); empty: the system's.
    void setTitle(const std::string& title);
    const std::wstring& title() const { return m_title; }
    // The filter in the form the dialog takes: description and pattern, each ended by a NUL, and a NUL after all.
    const std::wstring& filter() const { return m_filter; }
    DWORD flags() const;

private:
    // The dialog's settings with names as its file-name buffer (kNameCapacity characters).
    OPENFILENAMEW dialogSettings(HWND owner, std::vector<wchar_t>& names) const;

    Kind m_kind;
    std::string_view m_defaultExtension;
    bool m_confirmReplace;
    std::wstring m_folder;
    std::wstring m_title;
    std::wstring m_filter;
    std::wstring m_fileName;
};

// The shell's folder browser, owned by owner, with the title given (UTF-8), the folder given selected at first, and
// a box to type a folder's name: the folder confirmed, or nothing when the user cancelled (or chose what is no
// folder of the file system). A folder's whole path typed into the box (with its drive, or a network share's name)
// is the one chosen, whatever the tree shows; a whole path that is no folder keeps the browser open, with a beep, as
// does a name the system itself finds no folder for (BFFM_VALIDATEFAILED). A name typed without its drive is left to
// the system, which reads it against the folder selected (Wine's browser ignores it and takes the tree's folder).
std::optional<std::filesystem::path> browseForFolder(HWND owner, const std::string& title,
                                                     const std::filesystem::path& folder);

} // namespace dravik::win32
