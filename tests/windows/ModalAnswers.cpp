#include "ModalAnswers.h"

#include "WindowsTestSupport.h"

#include <dlgs.h>

#include <algorithm>

namespace dravik::test {

namespace {

ModalAnswers* g_current = nullptr;

constexpr int kMessageBoxTextId = 0xFFFF;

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

// A dialog may be visible before its controls are made: one that has neither a file name field nor a box's text yet
// is answered at a later tick, not mistaken for a box and left open.
bool isReady(HWND dialog)
{
    return fileNameField(dialog) != nullptr || GetDlgItem(dialog, kMessageBoxTextId) != nullptr;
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
    handled.erase(std::remove_if(handled.begin(), handled.end(), [](HWND w) { return !IsWindow(w); }), handled.end());
    for (HWND dialog : dialogs) {
        if (std::find(handled.begin(), handled.end(), dialog) == handled.end() && isReady(dialog))
            g_current->answer(dialog);
    }
}

void ModalAnswers::answer(HWND dialog)
{
    m_handled.push_back(dialog);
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
