#pragma once

// Answers the modal windows that a command opens (the common file dialogs, the shell's folder browser and message
// boxes) from a thread timer,
// which fires inside their own message loops, so a test never waits on a modal window. A window that no answer
// was given for is recorded and closed.

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

namespace dravik::test {

struct SeenBox {
    std::wstring caption;
    std::wstring text;
    HWND owner = nullptr;
};

struct SeenFolderBrowser {
    std::wstring caption;
    std::wstring title;     // the lines it shows above the tree
    std::wstring nameShown; // its box's text when it was answered: the name of the folder selected at first
    HWND owner = nullptr;
};

class ModalAnswers {
public:
    ModalAnswers();
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;
    ~ModalAnswers();

    // The next file dialog: type name into its file-name field and press OK.
    void chooseFile(const std::wstring& name) { m_answers.push_back({Kind::ChooseFile, name}); }
    // The next file dialog: cancel it.
    void cancelFile() { m_answers.push_back({Kind::CancelFile, {}}); }
    // The next folder browser: type folder into its box, as the user types a folder's name, and press OK.
    void chooseFolder(const std::wstring& folder) { m_answers.push_back({Kind::ChooseFolder, folder}); }
    // The next folder browser: cancel it.
    void cancelFolder() { m_answers.push_back({Kind::CancelFolder, {}}); }
    // The next folder browser: type name, which is no folder, and press OK; the browser must stay open. It is
    // cancelled a moment later and counted in refusedFolders() if it did.
    void typeRefusedFolder(const std::wstring& name) { m_answers.push_back({Kind::RefusedFolder, name}); }
    int refusedFolders() const { return m_refusedFolders; }
    // The next message box: read it and press OK.
    void acceptBox() { m_answers.push_back({Kind::AcceptBox, {}}); }
    // The next message box, a question: read it and press the button with this identifier (IDYES, IDNO, IDCANCEL).
    void pressInBox(int button) { m_answers.push_back({Kind::PressInBox, {}, button}); }

    bool allAnswered() const { return m_answers.empty(); }
    const std::vector<SeenBox>& boxes() const { return m_boxes; }
    const std::vector<SeenFolderBrowser>& folderBrowsers() const { return m_folderBrowsers; }
    // What was closed without an answer: "file dialog", "folder browser" or the box's text; and a dialog still open
    // long after its answer (it is cancelled then, so that a test fails instead of waiting for ever).
    const std::vector<std::wstring>& unexpected() const { return m_unexpected; }
    // The file dialogs seen, with the filter they offered and their title.
    int fileDialogs() const { return m_fileDialogs; }
    // The questions of file dialogs whether to replace the file typed: each answered Yes.
    int replacePrompts() const { return m_replacePrompts; }

private:
    enum class Kind { ChooseFile, CancelFile, ChooseFolder, CancelFolder, RefusedFolder, AcceptBox, PressInBox };
    struct Answer {
        Kind kind;
        std::wstring name;
        int button = IDOK;
    };

    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD);
    void answer(HWND dialog);
    void answerFolderBrowser(HWND browser);

    UINT_PTR m_timer = 0;
    std::deque<Answer> m_answers;
    std::vector<SeenBox> m_boxes;
    std::vector<SeenFolderBrowser> m_folderBrowsers;
    std::vector<std::wstring> m_unexpected;
    struct Handled {
        HWND dialog;
        DWORD answeredAt;            // GetTickCount()
        bool expectedToStay = false; // a folder browser given a name that is no folder
    };
    std::vector<Handled> m_handled; // dialogs answered, whose end is still on its way
    int m_fileDialogs = 0;
    int m_replacePrompts = 0;
    int m_refusedFolders = 0;
};

} // namespace dravik::test
