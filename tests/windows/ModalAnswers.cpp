#include "ModalAnswers.h"

#include "WindowsTestSupport.h"

#include <commctrl.h>
#include <dlgs.h>

#include <algorithm>

namespace dravik::test {

namespace {

ModalAnswers* g_current = nullptr;

constexpr int kMessageBoxTextId = 0xFFFF;
// How long an answered dialog may stay open, in milliseconds.
constexpr DWORD kLongAfterAnswer = 10000;
// How long a folder browser given a name that is no folder must stay open after OK, in milliseconds.
constexpr DWORD kRefusalSeen = 300;

BOOL CALLBACK collectDialog(HWND window, LPARAM found)
{
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
}

HWND fileNameField(HWND dialog)
{
    if (HWND combo = GetDlgItem(dialog, cmb13))
        return combo;
    return GetDlgItem(dialog, edt1);
}

// The shell's folder browser: a dialog with a tree of folders and, asked for by BIF_EDITBOX, a box for a folder's
// name; no file dialog or message box has a tree.
// (The tree may sit in a window of its own inside the dialog.)
BOOL CALLBACK findTree(HWND child, LPARAM found)
{
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (lstrcmpiW(className, WC_TREEVIEWW) != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
}
HWND folderTree(HWND dialog)
{
    HWND tree = nullptr;
    EnumChildWindows(dialog, findTree, reinterpret_cast<LPARAM>(&tree));
    return tree;
}
HWND folderNameBox(HWND dialog) { return FindWindowExW(dialog, nullptr, L"Edit", nullptr); }
bool isFolderBrowser(HWND dialog) { return fileNameField(dialog) == nullptr && folderTree(dialog) != nullptr; }

// A dialog may be visible before its controls are made: one that has neither a file name field nor a box's text yet
// is answered at a later tick, not mistaken for a box and left open; a folder browser whose tree is still empty,
// too.
bool isReady(HWND dialog)
{
    if (isFolderBrowser(dialog))
        return SendMessageW(folderTree(dialog), TVM_GETCOUNT, 0, 0) > 0;
    return fileNameField(dialog) != nullptr || GetDlgItem(dialog, kMessageBoxTextId) != nullptr;
}

BOOL CALLBACK collectStaticText(HWND child, LPARAM lines)
{
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    const std::wstring text = windowText(child);
    if (lstrcmpiW(className, L"Static") == 0 && IsWindowVisible(child) && !text.empty()) {
        std::wstring& all = *reinterpret_cast<std::wstring*>(lines);
        all += (all.empty() ? L"" : L"\n") + text;
    }
    return TRUE;
}

void press(HWND dialog, int id)
{
    // Posted: the dialog acts on it after this timer call has returned, so a box it opens is answered too.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

} // namespace

ModalAnswers::ModalAnswers()
{
    g_current = this;
    m_timer = SetTimer(nullptr, 0, 40, tick);
}

ModalAnswers::~ModalAnswers()
{
    KillTimer(nullptr, m_timer);
    g_current = nullptr;
}

void CALLBACK ModalAnswers::tick(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_current == nullptr)
        return;
    std::vector<HWND> dialogs;
    EnumThreadWindows(GetCurrentThreadId(), collectDialog, reinterpret_cast<LPARAM>(&dialogs));
    auto& handled = g_current->m_handled;
    handled.erase(std::remove_if(handled.begin(), handled.end(), [](const Handled& h) { return !IsWindow(h.dialog); }),
                  handled.end());
    for (HWND dialog : dialogs) {
        const auto answered =
            std::find_if(handled.begin(), handled.end(), [dialog](const Handled& h) { return h.dialog == dialog; });
        if (answered == handled.end()) {
            if (isReady(dialog))
                g_current->answer(dialog);
        } else if (answered->expectedToStay && GetTickCount() - answered->answeredAt > kRefusalSeen) {
            ++g_current->m_refusedFolders;
            answered->expectedToStay = false;
            press(dialog, IDCANCEL);
        } else if (GetTickCount() - answered->answeredAt > kLongAfterAnswer) {
            // Its answer did not end it (a folder typed that is no folder keeps a browser open, for one).
            g_current->m_unexpected.push_back(L"still open after its answer: " + windowText(dialog));
            answered->answeredAt = GetTickCount();
            press(dialog, IDCANCEL);
        }
    }
}

void ModalAnswers::answerFolderBrowser(HWND browser)
{
    const HWND box = folderNameBox(browser);
    SeenFolderBrowser seen;
    seen.caption = windowText(browser);
    EnumChildWindows(browser, collectStaticText, reinterpret_cast<LPARAM>(&seen.title));
    if (box != nullptr)
        seen.nameShown = windowText(box);
    seen.owner = GetWindow(browser, GW_OWNER);
    m_folderBrowsers.push_back(seen);
    const HWND ok = GetDlgItem(browser, IDOK);
    const bool typed = !m_answers.empty() &&
                       (m_answers.front().kind == Kind::ChooseFolder || m_answers.front().kind == Kind::RefusedFolder);
    if (typed) {
        if (box != nullptr && ok != nullptr && IsWindowEnabled(ok)) {
            SetWindowTextW(box, m_answers.front().name.c_str());
            m_handled.back().expectedToStay = m_answers.front().kind == Kind::RefusedFolder;
            m_answers.pop_front();
            press(browser, IDOK);
            return;
        }
        // No box to type into, or an OK the user cannot press.
        m_unexpected.push_back(L"folder browser without a box to type in or an OK to press");
        m_answers.pop_front();
    } else if (!m_answers.empty() && m_answers.front().kind == Kind::CancelFolder) {
        m_answers.pop_front();
    } else {
        m_unexpected.push_back(L"folder browser");
    }
    press(browser, IDCANCEL);
}

void ModalAnswers::answer(HWND dialog)
{
    m_handled.push_back({dialog, GetTickCount()});
    if (isFolderBrowser(dialog)) {
        answerFolderBrowser(dialog);
        return;
    }
    const bool fileDialog = fileNameField(dialog) != nullptr;
    if (fileDialog) {
        ++m_fileDialogs;
        if (!m_answers.empty() && m_answers.front().kind == Kind::ChooseFile) {
            SetWindowTextW(fileNameField(dialog), m_answers.front().name.c_str());
            m_answers.pop_front();
            press(dialog, IDOK);
            return;
        }
        if (!m_answers.empty() && m_answers.front().kind == Kind::CancelFile)
            m_answers.pop_front();
        else
            m_unexpected.push_back(L"file dialog");
        press(dialog, IDCANCEL);
        return;
    }
    // A file dialog's own question, whether to replace the file named: the name typed is confirmed, as the user
    // who typed it does.
    const HWND owner = GetWindow(dialog, GW_OWNER);
    if (owner != nullptr && fileNameField(owner) != nullptr && GetDlgItem(dialog, IDYES) != nullptr &&
        IsWindowVisible(GetDlgItem(dialog, IDYES))) {
        ++m_replacePrompts;
        press(dialog, IDYES);
        return;
    }
    SeenBox box;
    box.caption = windowText(dialog);
    if (HWND text = GetDlgItem(dialog, kMessageBoxTextId))
        box.text = windowText(text);
    box.owner = GetWindow(dialog, GW_OWNER);
    int button = IDOK;
    if (!m_answers.empty() &&
        (m_answers.front().kind == Kind::AcceptBox || m_answers.front().kind == Kind::PressInBox)) {
        button = m_answers.front().button;
        m_answers.pop_front();
        m_boxes.push_back(box);
    } else {
        m_unexpected.push_back(box.text);
        // A question without an answer is closed by the button it has of these.
        for (const int close : {IDOK, IDCANCEL, IDNO})
            if (GetDlgItem(dialog, close) != nullptr && IsWindowVisible(GetDlgItem(dialog, close))) {
                button = close;
                break;
            }
    }
    press(dialog, button);
}

} // namespace dravik::test
