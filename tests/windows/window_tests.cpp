// The real Win32 window, driven in-process under Wine: the start-up state, each command through its control,
// the real common dialog and message boxes (answered from a timer inside their own loops), the clipboard, the
// memo's editing and layout, input held during the open command and a close taken up at its end, and the window
// contract's scenarios (contracts/WindowContract.h). The browser, and in one test the memo's menu chooser, are the
// only stand-ins, given to the window when it is built. A screenshot of the window after an open goes to
// DRAVIK_SCREENSHOT, one of the Patch check window to DRAVIK_PATCH_CHECK_SCREENSHOT, when set.

#include "C166Firmware.h"
#include "FullflashFixture.h"
#include "ModalAnswers.h"
#include "WindowsTestSupport.h"
#include "contracts/GaugeContract.h"
#include "contracts/LineListContract.h"
#include "contracts/WindowContract.h"

#include "ConnectionCheckForm.h"
#include "Dialogs.h"
#include "HelpText.h"
#include "ImageFile.h"
#include "MachineMemory.h"
#include "MainWindow.h"
#include "MemoBudget.h"
#include "MemoModel.h"
#include "MessageBoxes.h"
#include "MessagePump.h"
#include "OpenCommand.h"
#include "PatchCheckCommands.h"
#include "PatchCheckWindow.h"
#include "PatchPortCommands.h"
#include "PatchPorts.h"
#include "Settings.h"
#include "StartupText.h"
#include "StringLineList.h"
#include "UnicodeText.h"
#include "Windows1252.h"

#include <windows.h>

// GDI+ needs the OLE types that WIN32_LEAN_AND_MEAN leaves out.
#include <ole2.h>

#include <commctrl.h>
#include <commdlg.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

namespace dravik::test {
namespace {

// Turns UTF-8 into the wide strings that the Win32 calls and window texts take, by way of
// wideFromUtf8, so the tests can write their expected texts as narrow literals.
std::wstring widen(std::string_view utf8) { return wideFromUtf8(utf8); }

// Ends every line with CR LF, the last one too, which is how the memo and a saved listing hold
// lines: {"a", "b"} gives "a\r\nb\r\n", and an empty list gives an empty string.
std::string crlfLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The memo's whole text, as a save writes it.
std::string memoText(MainWindowView& view)
{
    // The text is collected through writeMemoText into a StringSink, so the tests compare the
    // bytes a save would write, not the memo's UTF-16 characters.
    StringSink text;
    view.writeMemoText(text);
    return std::move(text.text);
}

using windowcontract::helpText;

// A 1 MiB image of a known model with patterns spread over it, so the scan passes many dispatch points.
Bytes sampleImage()
{
    // Every byte not planted stays 0x5A. The signature at offset 0 and the patterns at fixed
    // offsets give the core something to list, and the last kPatternD sits 256 bytes before the
    // end of the 1 MiB, so the scan finds matches up to its last positions.
    Bytes image(kMiB, 0x5A);
    plantSignature(image, 0, bytesOf("C55"), 38);
    plant(image, 0x300, kPatternD);
    plant(image, 0x2000, kPatternB);
    plant(image, 0x40000, kPatternC);
    plant(image, 0xA0000, patternA());
    plant(image, 0xFFF00, kPatternD);
    // Enough lines to fill the memo more than once.
    for (std::size_t k = 0; k < 100; ++k)
        plant(image, 0xB0000 + 64 * k, kPatternD);
    return image;
}

// The listing the core makes of the file: what the window must show.
std::string coreListing(const std::filesystem::path& path)
{
    // Runs the same open command as the window, but with no window: a StringLineList takes the
    // lines and a NullGauge takes the progress. Its text is the reference that each window test
    // compares the memo with.
    StringLineList lines;
    NullGauge gauge;
    listing::runOpenCommand([&] { return os::readImageFile(path); }, lines, gauge, nullptr);
    return lines.text();
}

RECT childRect(HWND child)
{
    // GetWindowRect gives screen coordinates. MapWindowPoints with a count of 2 treats the RECT as
    // its two corner POINTs and moves both into the parent's client coordinates, which is the
    // frame every test uses for a control's place.
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

LOGFONTW fontOf(HWND window)
{
    // Asks the control for its font with WM_GETFONT, then reads the LOGFONTW back through
    // GetObjectW, so that face, height and character set can be compared.
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font;
}

std::wstring clipboardText()
{
    // When the clipboard cannot be opened, this returns a text no test expects. The failure then
    // shows in the comparison rather than passing as an empty text.
    std::wstring text;
    if (!OpenClipboard(nullptr))
        return L"(clipboard not open)";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

void setClipboardText(const std::wstring& text)
{
    // Allocates room for the text and its terminating NUL, which CF_UNICODETEXT needs. Once
    // SetClipboardData succeeds, the clipboard owns this memory, so it is not freed here.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    // ASSERT_TRUE in a function returning void ends only this function on failure, not the calling
    // test.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

// Posts a click of the left button at the middle of a control, as the mouse would.
void postClick(HWND control)
{
    // The click is posted, not sent. It waits in the thread's queue and reaches the control only
    // through a message loop, so the window's handling before dispatch sees it as it sees the
    // user's clicks, including the hold of input during an open.
    RECT client{};
    GetClientRect(control, &client);
    const LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 2);
    // WM_LBUTTONDOWN and WM_LBUTTONUP are both posted at the same client point, so the control
    // sees a press and a release inside itself.
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(control, WM_LBUTTONUP, 0, at);
}

// Posted like postClick, with a repeat count of 1 in lParam, so a held run can drop it.
void postCharacter(HWND control, wchar_t c) { PostMessageW(control, WM_CHAR, static_cast<WPARAM>(c), 1); }

void type(HWND control, const std::wstring& text)
{
    // Each character is sent straight to the control's window procedure as one WM_CHAR and never
    // passes the message loop. A '\r' is the Enter key's character, and control characters such as
    // 0x1A arrive as Ctrl+letter does.
    for (const wchar_t c : text)
        SendMessageW(control, WM_CHAR, c, 1);
}

// Only the key-down is sent; the tests read the control's state right after it, and no key-up is
// needed for that.
void key(HWND control, WPARAM virtualKey) { SendMessageW(control, WM_KEYDOWN, virtualKey, 1); }

// The pixels of a window's client area, 0xRRGGBB, row by row: as it is on the screen (onScreen), or drawn as it
// would paint now (WM_PRINTCLIENT).
std::vector<DWORD> clientPixels(HWND window, SIZE& size, bool onScreen)
{
    // Reads the client size first; it sets both the bitmap's size and the size passed back to the
    // caller.
    RECT client{};
    GetClientRect(window, &client);
    size = {client.right, client.bottom};
    const HDC source = GetDC(window);
    const HDC dc = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size.cx;
    // A negative height makes the DIB top-down, so the pixel at (x, y) has index y * width + x in
    // the returned vector; verdictDrawnIn indexes it that way.
    info.bmiHeader.biHeight = -size.cy;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel, each one read as a DWORD is 0xXXRRGGBB on this little-endian platform.
    // The top byte is cleared below so pixels compare directly with rgbOf's values.
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    // Taken from the screen, the pixels are what is shown there, including any window on top.
    // WM_PRINTCLIENT instead has the control draw its client area into the memory DC, whatever
    // covers it.
    if (onScreen)
        BitBlt(dc, 0, 0, size.cx, size.cy, source, 0, 0, SRCCOPY);
    else
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    // GDI may batch drawing calls. The flush makes sure the DIB's bits are written before they are
    // copied into the vector.
    GdiFlush();
    const auto* first = static_cast<const DWORD*>(bits);
    std::vector<DWORD> pixels(first, first + size.cx * size.cy);
    for (DWORD& pixel : pixels)
        pixel &= 0xFFFFFF;
    // The bitmap is selected out of the memory DC before it is deleted, and the DCs are freed
    // after it.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(window, source);
    return pixels;
}

// A COLORREF keeps red in its low byte (0x00BBGGRR). This reorders it to 0xRRGGBB to match
// clientPixels: pure red, 0x000000FF as a COLORREF, becomes 0xFF0000.
DWORD rgbOf(COLORREF colour) { return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour); }

// How many pixels of the memo, drawn as it would paint now, have the selection's colour.
int highlightedPixels(HWND memo)
{
    SIZE size{};
    const std::vector<DWORD> pixels = clientPixels(memo, size, false);
    // Counts exact matches of the system highlight colour only, so pixels of any other shade at
    // the selection's edges are not counted.
    return static_cast<int>(std::count(pixels.begin(), pixels.end(), rgbOf(GetSysColor(COLOR_HIGHLIGHT))));
}

// Declared ahead of the fixture because its driver methods call them; they are defined further
// down, near the tests that use them too.
void dropFiles(HWND window, const std::vector<std::filesystem::path>& paths);
std::wstring cellText(HWND table, int row, int column);
UINT boxOf(HWND table, int row);
void clickBox(HWND table, int row, UINT image);
bool saveWindowPicture(HWND window, const std::wstring& path);

class WindowTest : public ::testing::Test, private windowcontract::WindowDriver {
protected:
    // The memo's budget comes from the machine's physical memory through listingMemoBudget. A test
    // that needs a smaller budget calls makeWindow again.
    void SetUp() override { makeWindow(listingMemoBudget(physicalMemoryBytes())); }
    // The window under test, in place of the one before it, its memo holding at most memoBudget bytes.
    void makeWindow(std::size_t memoBudget)
    {
        // The old window is destroyed before the new one is made, so two main windows never exist
        // at once.
        form.reset();
        // The first seam records each address the window would open in a browser. The second calls
        // onDispatch at every dispatch point of the open command while it is set. The third lets a
        // test pick from the memo's context menu in place of the user.
        form = std::make_unique<MainWindow>(
            win32::DpiScale(96), memoBudget,
            MainWindowSeams{[this](const std::wstring& address) { browsedAddresses.push_back(address); },
                            [this] {
                                if (onDispatch)
                                    onDispatch();
                            },
                            &menuChooser});
        // The global points at the window under test; TearDown clears it once the window is gone.
        g_mainWindow = form.get();
        form->show(SW_SHOWNORMAL);
        // The window is brought to the front and its start-up messages are dispatched before any
        // test looks at it.
        SetForegroundWindow(form->handle());
        pump();
    }
    void TearDown() override
    {
        // First, any box or dialog that came without a queued answer; then, any queued answer that
        // nothing used.
        EXPECT_TRUE(answers.unexpected().empty()) << utf8(answers.unexpected().front());
        EXPECT_TRUE(answers.allAnswered());
        onDispatch = nullptr; // it may hold the finished test's locals
        menuChooser.pick = nullptr;
        form.reset();
        g_mainWindow = nullptr;
        // The hidden form exists only if a contract scenario asked for it. It and its global are
        // cleared with each test.
        hiddenFormWindow.reset();
        g_connectionCheckForm = nullptr;
        // The window's end posted WM_QUIT; it must not reach the next test.
        MSG message;
        // Removes every waiting message of this thread, not only WM_QUIT, so nothing left by this
        // test is dispatched during the next one.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Dispatches what is already waiting for the window and returns; it does not wait for new
    // messages.
    void pump() { win32::dispatchWaitingMessages(form->handle(), false); }
    // The Patch check's survey runs off the window's thread: its report is there once the window's poll took it.
    void finishSurvey() override
    {
        // Allows at most 6000 turns of 10 ms, about a minute, for the survey to end. Each turn
        // pumps, so the window's poll can take the report off the worker thread.
        for (int i = 0; i < 6000 && form->patchCheckHost().commands().surveyRunning(); ++i) {
            pump();
            Sleep(10);
        }
        // ASSERT_FALSE ends only this helper. The calling scenario then goes on with whatever the
        // unfinished survey left.
        ASSERT_FALSE(form->patchCheckHost().commands().surveyRunning());
    }
    // BM_CLICK makes the button send its command to the parent at once, bypassing the queue, so
    // the whole command runs inside this call.
    void click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }
    std::filesystem::path writeSample(const std::wstring& name)
    {
        // The file goes into the test's temporary folder, which is removed with the fixture.
        const auto path = folder / name;
        writeFile(path, sampleImage());
        return path;
    }
    // Counts the lines held by the window's MemoLines, the list that the listing's lines are added
    // through.
    int memoLineCount() { return form->memoLines().count(); }

    // Picks the memo's context menu entry in place of the user while pick is set.
    struct MenuChooser final : win32::MenuChooser {
        std::function<UINT(HMENU)> pick;
        // With pick set, it receives the menu and its result is taken as the chosen command; 0
        // means nothing was picked. Without pick, the system's chooser shows the menu as usual.
        UINT choose(HMENU menu, HWND owner, POINT at) override
        {
            return pick ? pick(menu) : win32::systemMenuChooser().choose(menu, owner, at);
        }
    };

    // Called at every dispatch point of the open command while set.
    std::function<void()> onDispatch;
    MenuChooser menuChooser;
    std::unique_ptr<MainWindow> form;
    std::unique_ptr<ConnectionCheckForm> hiddenFormWindow;
    ModalAnswers answers;
    TempFolder folder{L"dravik-window"};
    std::vector<std::wstring> browsedAddresses;

    // ---- the window contract's driver (contracts/WindowContract.h) over the Win32 window

    // Runs one scenario of the window contract on the window of this test; its failures are reported.
    void expectPasses(windowcontract::Scenario scenario)
    {
        // The scenario drives the window through this fixture's overrides and collects its
        // failures. Each failure becomes a separate test failure, so one scenario can report
        // several.
        windowcontract::Failures failures;
        scenario(*this, failures);
        for (const std::string& failure : failures.list())
            ADD_FAILURE() << failure;
    }

    MainWindowView& view() override { return *form; }
    const MemoModel& memo() override { return form->listingMemo.model(); }
    std::filesystem::path scenarioFolder() override { return folder.path(); }
    // Answers are queued and used in the order the window asks, so a scenario queues them before
    // the click that opens the dialog.
    void answerFileDialog(const std::filesystem::path& name) override { answers.chooseFile(name.wstring()); }
    void answerFolderDialog(const std::filesystem::path& folder) override { answers.chooseFolder(folder.wstring()); }
    void cancelFileDialog() override { answers.cancelFile(); }
    void expectMessageBox() override { answers.acceptBox(); }
    void answerQuestion(QuestionAnswer answer) override
    {
        // Yes maps to IDYES and No to IDNO; every other answer presses IDCANCEL.
        answers.pressInBox(answer == QuestionAnswer::Yes ? IDYES : answer == QuestionAnswer::No ? IDNO : IDCANCEL);
    }
    int fileDialogsRun() override { return answers.fileDialogs(); }
    std::vector<windowcontract::ShownBox> boxes() override
    {
        std::vector<windowcontract::ShownBox> shown;
        for (const SeenBox& box : answers.boxes())
            shown.push_back({utf8(box.text), utf8(box.caption), box.owner == form->handle()});
        return shown;
    }
    // Buttons take BM_CLICK, the links a press and a release of the left button inside them.
    void click(main_window::Control control) override
    {
        const HWND window = form->control(control);
        // The maker link and the sponsor banner are not buttons. They act on a press and release
        // of the left button inside them, here at point (3, 3) of their client area.
        if (control == main_window::Control::MakerLink || control == main_window::Control::SponsorBanner) {
            SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
            SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
        } else {
            click(window);
        }
    }
    void pressAndReleaseOutside(main_window::Control control) override
    {
        const HWND window = form->control(control);
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        // The press is at (10, 10) inside the control; the release is at x = -5, left of its
        // client area, as when the user drags off before letting go.
        SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(-5, 10));
    }
    void movePointerOnto(main_window::Control control) override
    {
        const HWND window = form->control(control);
        // Two moves at neighbouring points, each sent straight to the control rather than through
        // the queue.
        SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
        SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(4, 3));
    }
    void movePointerOff(main_window::Control control) override
    {
        // WM_MOUSELEAVE is sent directly, where the system would send it when the tracked pointer
        // leaves.
        SendMessageW(form->control(control), WM_MOUSELEAVE, 0, 0);
    }
    std::int32_t gaugeMaxValue() override { return form->scanGauge.range().maxValue(); }
    std::int32_t gaugeProgress() override { return form->scanGauge.range().progress(); }
    unsigned linkFontStyle() override { return form->makerLink.fontStyle(); }
    void dropFiles(const std::vector<std::filesystem::path>& paths) override { test::dropFiles(form->handle(), paths); }
    bool patchCheckWindowMade() override { return form->patchCheckHost().window() != nullptr; }
    bool surveyRunning() override { return form->patchCheckHost().commands().surveyRunning(); }
    // The number of patches this window's driver gives the contract's large-survey scenario.
    int largeSurveyPatchCount() override { return 1100; }
    static inline bool s_timerFired = false;
    // Only sets the flag that aTimerFires waits for. It is static because a timer callback gets no
    // pointer to the fixture.
    static void CALLBACK markTimerFired(HWND, UINT, UINT_PTR, DWORD) { s_timerFired = true; }
    bool aTimerFires() override
    {
        // The flag is cleared first, so a timer that fired during an earlier call does not count
        // for this one.
        bool& fired = s_timerFired;
        fired = false;
        // A function of the system's calling convention (a lambda has the compiler's, which differs on 32-bit).
        const UINT_PTR timer = SetTimer(form->handle(), 0x7E57, 1, markTimerFired);
        // Pumps for at most 500 turns with a 2 ms sleep each, about a second, or until the 1 ms
        // timer on the main window has been dispatched.
        for (int i = 0; i < 500 && !fired; ++i) {
            pump();
            Sleep(2);
        }
        // The timer is killed either way, so it cannot fire into a later step of the scenario.
        KillTimer(form->handle(), timer);
        return fired;
    }
    std::string surveyProgress() override
    {
        // This reader, and the ones after it, return an empty string or false while the Patch
        // check window has not been made, so a scenario may ask before the first drop.
        const win32::PatchCheckWindow* window = form->patchCheckHost().window();
        return window != nullptr ? utf8(windowText(window->progressLabel)) : std::string();
    }
    bool cancelEnabled() override
    {
        const win32::PatchCheckWindow* window = form->patchCheckHost().window();
        return window != nullptr && IsWindowEnabled(window->cancelButton);
    }
    bool patchCheckWindowShown() override
    {
        const win32::PatchCheckWindow* window = form->patchCheckHost().window();
        return window != nullptr && IsWindowVisible(window->handle());
    }
    std::string patchCheckCaption() override
    {
        const win32::PatchCheckWindow* window = form->patchCheckHost().window();
        return window != nullptr ? utf8(windowText(window->handle())) : std::string();
    }
    std::string patchCheckImageLine() override
    {
        const win32::PatchCheckWindow* window = form->patchCheckHost().window();
        return window != nullptr ? utf8(windowText(window->imageLine)) : std::string();
    }
    std::string patchCheckTotals() override
    {
        const win32::PatchCheckWindow* window = form->patchCheckHost().window();
        return window != nullptr ? utf8(windowText(window->totalsLine)) : std::string();
    }
    void dropFilesOnPatchCheck(const std::vector<std::filesystem::path>& paths) override
    {
        // Unlike the readers above, this one assumes that the Patch check window already exists.
        test::dropFiles(form->patchCheckHost().window()->handle(), paths);
    }
    // As the user drags the frame: the system's sizing, limited by WM_GETMINMAXINFO.
    void resizePatchCheck(int width, int height) override
    {
        const HWND window = form->patchCheckHost().window()->handle();
        RECT frame{0, 0, width, height};
        // AdjustWindowRectEx turns the wanted client size into a frame size for the window's own
        // style and extended style.
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
        MINMAXINFO limits{};
        // The window fills in its own limits in answer to WM_GETMINMAXINFO. The frame is then
        // raised to its minimum tracking size: a frame of 100 wide where the window asks for at
        // least 400 becomes 400.
        SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        SetWindowPos(window, nullptr, 0, 0, std::max(frame.right - frame.left, limits.ptMinTrackSize.x),
                     std::max(frame.bottom - frame.top, limits.ptMinTrackSize.y), SWP_NOMOVE | SWP_NOZORDER);
        pump();
    }
    LayoutRect patchCheckTableBounds() override
    {
        // Converts the table's corners in the Patch check window's client coordinates into left,
        // top, width and height.
        const RECT r = childRect(form->patchCheckHost().window()->table);
        return {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    void clickPatchCheckHeading(int column) override
    {
        const win32::PatchCheckWindow* window = form->patchCheckHost().window();
        // Builds by hand the notice the list view sends when a heading is clicked, and sends it to
        // the table's parent. iItem is -1 because no row is involved; iSubItem is the heading's
        // column.
        NMLISTVIEW click{};
        click.hdr.hwndFrom = window->table;
        click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(window->table));
        click.hdr.code = LVN_COLUMNCLICK;
        click.iItem = -1;
        click.iSubItem = column;
        SendMessageW(window->handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
    }
    void setPatchCheckFilter(int verdictChoice, const std::string& text) override
    {
        const win32::PatchCheckWindow* window = form->patchCheckHost().window();
        // As the user's choice: the selection, then the notice the combo box sends for it.
        SendMessageW(window->verdictFilter, CB_SETCURSEL, static_cast<WPARAM>(verdictChoice), 0);
        SendMessageW(window->handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window->verdictFilter), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(window->verdictFilter));
        // Setting an edit control's text makes it report EN_CHANGE to its parent, as typing does.
        // The pump then dispatches anything the filter's handling posted.
        SetWindowTextW(window->textFilter, widen(text).c_str());
        pump();
    }
    void finishPort() override
    {
        // Uses the same one-minute limit as finishSurvey. One more pump after the port ends
        // dispatches what was still waiting before the check.
        for (int i = 0; i < 6000 && form->patchCheckHost().ports().commands().portRunning(); ++i) {
            pump();
            Sleep(10);
        }
        pump();
        ASSERT_FALSE(form->patchCheckHost().ports().commands().portRunning());
    }
    void savePicture(windowcontract::PictureOf which, const std::string& fileName) override
    {
        wchar_t target[1024] = {};
        // Without DRAVIK_PATCH_CHECK_SCREENSHOT no picture is taken. With it, the picture is
        // written beside that file under fileName.
        if (GetEnvironmentVariableW(L"DRAVIK_PATCH_CHECK_SCREENSHOT", target, 1024) == 0)
            return;
        win32::PatchCheckHost& host = form->patchCheckHost();
        // Picks either the Patch check window or the port report window. If the one asked for has
        // not been made, no picture is taken.
        const HWND window =
            which == windowcontract::PictureOf::PatchCheck
                ? (host.window() != nullptr ? host.window()->handle() : nullptr)
                : (host.ports().reportWindow() != nullptr ? host.ports().reportWindow()->handle() : nullptr);
        if (window == nullptr)
            return;
        // Above every other window while its picture is taken from the screen.
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // The window and its children are redrawn now, pumped, given 200 ms and pumped again, so
        // the screen shows the drawing when it is read.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
        pump();
        Sleep(200);
        pump();
        const std::filesystem::path picture =
            std::filesystem::path(windowsPathOf(target)).replace_filename(widen(fileName));
        EXPECT_TRUE(saveWindowPicture(window, picture.wstring())) << fileName;
        // Leaves the topmost band without being activated, so the focus stays where the scenario
        // left it.
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    std::vector<std::vector<std::string>> patchCheckTable() override
    {
        std::vector<std::vector<std::string>> rows;
        const win32::PatchCheckWindow* window = form->patchCheckHost().window();
        // No rows while the window has not been made. Otherwise each row is read as six columns of
        // text, converted to UTF-8.
        const LRESULT count = window != nullptr ? SendMessageW(window->table, LVM_GETITEMCOUNT, 0, 0) : 0;
        for (int r = 0; r < count; ++r) {
            std::vector<std::string>& cells = rows.emplace_back();
            for (int column = 0; column < 6; ++column)
                cells.push_back(utf8(cellText(window->table, r, column)));
        }
        return rows;
    }
    std::vector<int> rowBoxes() override
    {
        std::vector<int> boxes;
        const win32::PatchCheckWindow* window = form->patchCheckHost().window();
        const LRESULT count = window != nullptr ? SendMessageW(window->table, LVM_GETITEMCOUNT, 0, 0) : 0;
        // Each entry is the row's state image as boxOf reads it: 0 for no box, 1 for cleared, 2
        // for ticked.
        for (int r = 0; r < count; ++r)
            boxes.push_back(static_cast<int>(boxOf(window->table, r)));
        return boxes;
    }
    void tickRow(int row, bool ticked) override
    {
        // Asks for state image 2 to tick the row and 1 to clear it, the same values boxOf reads
        // back.
        clickBox(form->patchCheckHost().window()->table, row, ticked ? 2 : 1);
    }
    const PatchCheckReport& patchCheckReport() override { return form->patchCheckHost().commands().report(); }
    // Assumes that the window exists. The array is indexed by the enum's value, so the two orders
    // must match, or a scenario would click another button.
    HWND patchCheckButton(windowcontract::PatchCheckButton button)
    {
        const win32::PatchCheckWindow* window = form->patchCheckHost().window();
        // In the order of PatchCheckButton.
        const HWND buttons[] = {window->copyButton,        window->cancelButton,  window->saveBundleButton,
                                window->applyToCopyButton, window->portButton,    window->tickAllButton,
                                window->tickNoneButton,    window->portAllButton, window->savePortedButton};
        return buttons[static_cast<std::size_t>(button)];
    }
    std::string patchCheckButtonCaption(windowcontract::PatchCheckButton button) override
    {
        return utf8(windowText(patchCheckButton(button)));
    }
    std::filesystem::path dialogSuggestion(windowcontract::PatchCheckButton button) override
    {
        win32::PatchCheckHost& host = form->patchCheckHost();
        // Port takes its suggestion from the ports' save dialog, ApplyToCopy from the copy dialog,
        // and every other button from the bundle dialog.
        if (button == windowcontract::PatchCheckButton::Port)
            return std::filesystem::path(host.ports().saveDialog().fileName());
        return std::filesystem::path(button == windowcontract::PatchCheckButton::ApplyToCopy
                                         ? host.copyDialog().fileName()
                                         : host.bundleDialog().fileName());
    }
    // The verdict's cell as drawn on the screen: more than a few of its pixels in the colour.
    bool verdictDrawnIn(int row, std::uint32_t rgb) override
    {
        const win32::PatchCheckWindow* window = form->patchCheckHost().window();
        if (window == nullptr)
            return false;
        // The window is brought to the front and the table repainted at once, because its pixels
        // are read from the screen, where a covering window would show instead.
        SetForegroundWindow(window->handle());
        RedrawWindow(window->table, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        pump();
        SIZE size{};
        const std::vector<DWORD> pixels = clientPixels(window->table, size, true);
        RECT cell{};
        // For LVM_GETSUBITEMRECT the RECT carries the request. Its top is the column, 1 for the
        // second (the verdict), and its left is the part wanted, the label. The call overwrites it
        // with that cell's rectangle in the table's client coordinates.
        cell.top = 1;
        cell.left = LVIR_LABEL;
        SendMessageW(window->table, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
        int inColour = 0;
        // The loops are clipped to the client area, so a cell partly scrolled out of view is read
        // only where it shows.
        for (LONG y = std::max(0L, cell.top); y < std::min(size.cy, cell.bottom); ++y) {
            for (LONG x = std::max(0L, cell.left); x < std::min(size.cx, cell.right); ++x)
                inColour += pixels[static_cast<std::size_t>(y * size.cx + x)] == rgb;
        }
        // More than 10 pixels of the exact colour are needed, so a few stray matches elsewhere in
        // the cell do not count as the verdict drawn in it.
        return inColour > 10;
    }
    std::string patchCheckClashes() override
    {
        const win32::PatchCheckWindow* window = form->patchCheckHost().window();
        return window != nullptr ? utf8(windowText(window->clashes)) : std::string();
    }
    void clickPatchCheckButton(windowcontract::PatchCheckButton button) override { click(patchCheckButton(button)); }
    void selectPatchCheckRow(int row) override
    {
        // Sets selection and focus together on one row through the list view's own state message;
        // it does not clear any other row's selection.
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(form->patchCheckHost().window()->table, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
    }
    static windowcontract::TextWindowState textWindowState(const win32::RecordChecksWindow* window)
    {
        // A window that has not been made yet gives a value-initialised state.
        if (window == nullptr)
            return {};
        // In order: whether the window is visible, its caption, and the text of its text control.
        return {IsWindowVisible(window->handle()) != FALSE, utf8(windowText(window->handle())),
                utf8(windowText(window->text))};
    }
    windowcontract::TextWindowState portReport() override
    {
        return textWindowState(form->patchCheckHost().ports().reportWindow());
    }
    void doubleClickPatchCheckRow(int row) override
    {
        const win32::PatchCheckWindow* window = form->patchCheckHost().window();
        RECT item{};
        // LVIR_BOUNDS asks for the whole row's rectangle. The double click is then sent straight
        // to the table at the row's middle point.
        item.left = LVIR_BOUNDS;
        SendMessageW(window->table, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        SendMessageW(window->table, WM_LBUTTONDBLCLK, MK_LBUTTON,
                     MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2));
    }
    windowcontract::TextWindowState recordChecks() override
    {
        return textWindowState(form->patchCheckHost().recordChecksWindow());
    }
    std::u16string clipboardText() override
    {
        // Copies the text one 16-bit unit at a time. wchar_t is 16 bits on Windows, so surrogate
        // pairs pass through unchanged.
        const std::wstring text = test::clipboardText();
        return std::u16string(text.begin(), text.end());
    }
    void setClipboardText(const std::u16string& text) override
    {
        test::setClipboardText(std::wstring(text.begin(), text.end()));
    }
    std::vector<std::string> browsed() override
    {
        std::vector<std::string> addresses;
        for (const std::wstring& address : browsedAddresses)
            addresses.push_back(utf8(address));
        return addresses;
    }
    // The hidden form, made at the first call as start-up makes it beside the main window.
    windowcontract::HiddenFormState hiddenForm() override
    {
        // The form is made on the first call only, and its global is set as start-up sets it.
        // Later calls read the same form.
        if (!hiddenFormWindow) {
            hiddenFormWindow = std::make_unique<ConnectionCheckForm>(win32::DpiScale(96));
            g_connectionCheckForm = hiddenFormWindow.get();
        }
        const ConnectionCheckForm& made = *hiddenFormWindow;
        RECT frame{}, client{};
        GetWindowRect(made.handle(), &frame);
        GetClientRect(made.handle(), &client);
        const RECT button = childRect(made.checkButton);
        // Returns visibility, caption, both buttons' captions, the frame's place and size, the
        // client size, the check button's rectangle within the form, and the screen's size.
        return {IsWindowVisible(made.handle()) != FALSE,
                utf8(windowText(made.handle())),
                utf8(windowText(made.checkButton)),
                utf8(windowText(made.hideButton)),
                frame.left,
                frame.top,
                frame.right - frame.left,
                frame.bottom - frame.top,
                client.right,
                client.bottom,
                {button.left, button.top, button.right - button.left, button.bottom - button.top},
                GetSystemMetrics(SM_CXSCREEN),
                GetSystemMetrics(SM_CYSCREEN)};
    }
    void clickHiddenFormButton(connection_check_form::Control button) override
    {
        // Assumes that hiddenForm was called before, since that call makes the form.
        SendMessageW(hiddenFormWindow->control(button), BM_CLICK, 0, 0);
    }
};

// ---- start-up

TEST_F(WindowTest, StartsAtItsPlaceAndSizeWithTheFormsFrame)
{
    RECT frame{}, client{};
    GetWindowRect(form->handle(), &frame);
    GetClientRect(form->handle(), &client);
    // These are design coordinates at 96 pixels per inch, where the scale is 1. The 144 test below
    // expects each one times 1.5.
    EXPECT_EQ(frame.left, 227);
    EXPECT_EQ(frame.top, 133);
    EXPECT_EQ(client.right, 690);
    EXPECT_EQ(client.bottom, 546);
    EXPECT_EQ(windowText(form->handle()), L"Dravik");
    const LONG_PTR style = GetWindowLongPtrW(form->handle(), GWL_STYLE);
    EXPECT_NE(style & WS_SYSMENU, 0);
    EXPECT_NE(style & WS_MINIMIZEBOX, 0);
    EXPECT_EQ(style & WS_MAXIMIZEBOX, 0) << "no maximise";
    EXPECT_EQ(style & WS_THICKFRAME, 0) << "no resizing";
    // The window class carries an icon.
    EXPECT_NE(GetClassLongPtrW(form->handle(), GCLP_HICON), 0);
}

TEST_F(WindowTest, EveryControlAtItsRectangleWithItsCaption)
{
    struct Case {
        const char* name;
        HWND control;
        RECT rect; // left, top, right, bottom
        const wchar_t* caption;
    };
    // Each rectangle is in the main window's client coordinates, as childRect gives them. A null
    // caption means the control's text is not checked.
    const std::vector<Case> cases = {
        {"openButton", form->openButton, {8, 8, 83, 33}, L"Open Fubu"},
        {"scanGauge", form->scanGauge.handle(), {88, 8, 681, 33}, nullptr},
        {"listingMemo", form->listingMemo.handle(), {8, 48, 681, 409}, nullptr},
        {"saveButton", form->saveButton, {376, 416, 473, 441}, L"save vkp"},
        {"copyButton", form->copyButton, {480, 416, 577, 441}, L"copy to clipboard"},
        {"helpButton", form->helpButton, {584, 416, 681, 441}, L"help / about"},
        {"sponsorBanner", form->sponsorBanner.handle(), {8, 448, 678, 538}, nullptr},
    };
    for (const Case& c : cases) {
        const RECT got = childRect(c.control);
        EXPECT_TRUE(EqualRect(&got, &c.rect))
            << c.name << ": " << got.left << "," << got.top << "," << got.right << "," << got.bottom;
        if (c.caption != nullptr) {
            EXPECT_EQ(windowText(c.control), c.caption) << c.name;
        }
    }
    // The label is as wide as its caption in its font, one line of 13 pixels.
    const RECT label = childRect(form->makerLink.handle());
    // The caption is measured in the link's own DC with the form font at 96 pixels per inch. The
    // label's width must equal that measure exactly, and its height must be one 13-pixel line.
    const HDC dc = GetDC(form->makerLink.handle());
    win32::Font font = win32::makeFormFont(win32::DpiScale(96));
    const HGDIOBJ old = SelectObject(dc, font.get());
    SIZE caption{};
    GetTextExtentPoint32W(dc, L"Tolmera", 7, &caption);
    SelectObject(dc, old);
    ReleaseDC(form->makerLink.handle(), dc);
    EXPECT_EQ(label.left, 8);
    EXPECT_EQ(label.top, 416);
    EXPECT_EQ(label.bottom - label.top, 13);
    EXPECT_GT(caption.cx, 0);
    EXPECT_EQ(label.right - label.left, caption.cx);
    // The banner at its own size.
    EXPECT_EQ(form->sponsorBanner.pictureSize().cx, 670);
    EXPECT_EQ(form->sponsorBanner.pictureSize().cy, 90);
}

TEST_F(WindowTest, FontsOfTheFormAndTheMemo)
{
    // All four buttons share the form font. A negative lfHeight measures the characters rather
    // than the cell, so -11 means characters 11 pixels high.
    for (HWND button : {form->openButton, form->copyButton, form->saveButton, form->helpButton}) {
        const LOGFONTW font = fontOf(button);
        EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
        EXPECT_EQ(font.lfHeight, -11);
        EXPECT_EQ(font.lfWeight, FW_NORMAL);
    }
    const LOGFONTW memo = fontOf(form->listingMemo.handle());
    EXPECT_STREQ(memo.lfFaceName, L"Courier New");
    EXPECT_EQ(memo.lfHeight, -11);
    EXPECT_EQ(memo.lfCharSet, ANSI_CHARSET);
    const LONG_PTR style = GetWindowLongPtrW(form->listingMemo.handle(), GWL_STYLE);
    // Only a vertical scroll bar: long lines wrap instead of scrolling sideways, as
    // TheMemoWrapsLongLinesAndScrollsByRows checks.
    EXPECT_NE(style & WS_VSCROLL, 0);
    EXPECT_EQ(style & WS_HSCROLL, 0);
    EXPECT_NE(GetWindowLongPtrW(form->listingMemo.handle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
}

TEST_F(WindowTest, StartUpTextAndGaugeAtZero)
{
    // At start the memo holds exactly the start-up lines with the first at the top, and the gauge
    // sits at 0 of a range from 0 to 100.
    EXPECT_EQ(memoText(*form), crlfLines(startupText()));
    EXPECT_EQ(memoLineCount(), kStartupLineCount);
    EXPECT_EQ(form->listingMemo.topLine(), 0);
    EXPECT_EQ(form->scanGauge.range().minValue(), 0);
    EXPECT_EQ(form->scanGauge.range().maxValue(), 100);
    EXPECT_EQ(form->scanGauge.range().progress(), 0);
    EXPECT_EQ(form->scanGauge.look().text, L"0%");
    EXPECT_EQ(form->scanGauge.look().barWidth, 0);
}

TEST_F(WindowTest, TabRunsOpenMemoCopySaveHelp)
{
    SetFocus(form->openButton);
    // Focus starts on the open button, so the first Tab goes to the memo and the fifth comes back
    // to open.
    const std::vector<HWND> order = {form->listingMemo.handle(), form->copyButton, form->saveButton, form->helpButton,
                                     form->openButton};
    for (HWND expected : order) {
        // Tab as the keyboard sends it, through the message loop's dialog manager.
        MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 0x000F0001, 0, {}};
        // The lParam is laid out as WM_KEYDOWN carries it: a repeat count of 1 in the low word and
        // the key's scan code above it. True means the dialog manager took the key and moved the
        // focus.
        EXPECT_TRUE(win32::preTranslateMessage(form->handle(), tab));
        EXPECT_EQ(GetFocus(), expected);
    }
    // Neither link takes the focus.
    EXPECT_EQ(GetWindowLongPtrW(form->makerLink.handle(), GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_EQ(GetWindowLongPtrW(form->sponsorBanner.handle(), GWL_STYLE) & WS_TABSTOP, 0);
    // A click on the link, sent directly, leaves the focus on the open button.
    SendMessageW(form->makerLink.handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageW(form->makerLink.handle(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(GetFocus(), form->openButton);
}

TEST_F(WindowTest, EnterBreaksTheMemosLineAndClicksAFocusedButton)
{
    // Keys as the keyboard sends them, through the message loop's handling before dispatch.
    const HWND memo = form->listingMemo.handle();
    SetFocus(memo);
    form->listingMemo.setSelection(0, 0);
    MSG enter{memo, WM_KEYDOWN, VK_RETURN, 0x001C0001, 0, {}};
    // The message is dispatched only if the handling before dispatch did not take it. In the memo,
    // Enter has to reach the memo and insert a line break.
    if (!win32::preTranslateMessage(form->handle(), enter)) {
        TranslateMessage(&enter);
        DispatchMessageW(&enter);
    }
    pump();
    EXPECT_EQ(GetFocus(), memo);
    // The selection was at 0, so the line break comes before all of the start-up text.
    EXPECT_EQ(memoText(*form), "\r\n" + crlfLines(startupText()));
    SetFocus(form->helpButton);
    MSG onButton{form->helpButton, WM_KEYDOWN, VK_RETURN, 0x001C0001, 0, {}};
    // On a focused button, Enter is taken before dispatch and works as a click: the help command
    // replaces the memo's text.
    EXPECT_TRUE(win32::preTranslateMessage(form->handle(), onButton));
    EXPECT_EQ(memoText(*form), helpText());
}

TEST_F(WindowTest, EveryCoordinateAndFontScalesWithTheScreensDensity)
{
    {
        // 144 pixels per inch: every design coordinate times 1.5, rounded.
        MainWindow large(win32::DpiScale(144));
        RECT frame{}, client{};
        GetWindowRect(large.handle(), &frame);
        GetClientRect(large.handle(), &client);
        EXPECT_EQ(frame.left, 341);
        EXPECT_EQ(frame.top, 200);
        EXPECT_EQ(client.right, 1035);
        EXPECT_EQ(client.bottom, 819);
        const RECT memo = childRect(large.listingMemo.handle());
        EXPECT_EQ(memo.left, 12);
        EXPECT_EQ(memo.top, 72);
        EXPECT_EQ(memo.right - memo.left, 1010);
        EXPECT_EQ(memo.bottom - memo.top, 542);
        EXPECT_EQ(fontOf(large.helpButton).lfHeight, -17);
        EXPECT_STREQ(fontOf(large.helpButton).lfFaceName, L"Microsoft Sans Serif");
        EXPECT_EQ(fontOf(large.listingMemo.handle()).lfHeight, -17);
    }
    // Once the scaled window is gone at the end of the block, this makes the fixture's window the
    // main window handle again, the owner that systemMessageBoxCall gives owned boxes.
    win32::setMainWindowHandle(form->handle());
}

// ---- the open command

TEST_F(WindowTest, OpenThroughTheRealDialogShowsTheCoresListing)
{
    const auto path = writeSample(L"c55.bin");
    int dispatches = 0;
    // Counts the open command's dispatch points through the hook set by makeWindow.
    onDispatch = [&] { ++dispatches; };
    answers.chooseFile(path.wstring());
    // The click runs the whole open command, the real dialog included, before it returns.
    click(form->openButton);
    EXPECT_EQ(answers.fileDialogs(), 1);
    EXPECT_EQ(memoText(*form), coreListing(path));
    EXPECT_GT(dispatches, 100) << "two while loading, then one every 10,000 positions";
    EXPECT_EQ(form->scanGauge.range().maxValue(), static_cast<std::int32_t>(kMiB));
    EXPECT_EQ(form->scanGauge.range().progress(), static_cast<std::int32_t>(kMiB));
    EXPECT_EQ(form->scanGauge.look().text, L"100%");
    // At 100% the bar fills the gauge less 2 pixels: the gauge spans 88 to 681, 593 pixels, so the
    // bar is 591.
    EXPECT_EQ(form->scanGauge.look().barWidth, 593 - 2);
    EXPECT_FALSE(form->openRunning());
    // Appending leaves the end of the listing in view (its lines fit on a row each).
    EXPECT_EQ(form->listingMemo.topLine(),
              std::max(0, form->listingMemo.lineCount() - form->listingMemo.visibleRows()));
}

TEST_F(WindowTest, TheDialogsNameIsCompletedByTheExistingNameRule)
{
    // A typed name without extension gets ".bin" unless a file of that very name exists.
    writeSample(L"plain.bin");
    // This file is written under the bare name, with no extension.
    const auto bare = folder / L"bare";
    writeFile(bare, sampleImage());
    struct Case {
        std::filesystem::path typed;
        std::filesystem::path opened;
    };
    // "plain" does not exist, so ".bin" is added and plain.bin opens. "bare" exists just as typed,
    // so it opens unchanged.
    for (const Case& c : {Case{folder / L"plain", folder / L"plain.bin"}, Case{bare, bare}}) {
        answers.chooseFile(c.typed.wstring());
        click(form->openButton);
        EXPECT_EQ(form->openDialog.fileName(), c.opened.wstring());
        EXPECT_EQ(memoText(*form), coreListing(c.opened));
    }
}

TEST_F(WindowTest, InputDuringTheRunIsDroppedAndPaintingGoesOn)
{
    const auto path = writeSample(L"c55.bin");
    int dispatches = 0;
    bool bannerRepainted = false;
    // At the third dispatch point the inputs are posted and the banner is marked for repainting.
    // By the fourth, the banner's update region must be empty, which shows that a paint was
    // handled between the two while the inputs were not.
    onDispatch = [&] {
        ++dispatches;
        if (dispatches == 3) {
            postClick(form->helpButton);
            postClick(form->openButton);
            postCharacter(form->listingMemo.handle(), L'x');
            PostMessageW(form->listingMemo.handle(), WM_KEYDOWN, VK_BACK, 1);
            PostMessageW(form->listingMemo.handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
            InvalidateRect(form->sponsorBanner.handle(), nullptr, FALSE);
        } else if (dispatches == 4) {
            // GetUpdateRect returns zero when nothing is waiting to be painted.
            bannerRepainted = !GetUpdateRect(form->sponsorBanner.handle(), nullptr, FALSE);
        }
    };
    answers.chooseFile(path.wstring());
    click(form->openButton);
    // Neither the help command nor a second open ran, nothing was typed or deleted; painting went on.
    EXPECT_EQ(memoText(*form), coreListing(path));
    // Only one dialog was run, so the posted click on open did not start a second open.
    EXPECT_EQ(answers.fileDialogs(), 1);
    EXPECT_TRUE(bannerRepainted);

    // The same clicks and keys outside a run do run: the test would see them.
    postClick(form->helpButton);
    // Outside a run, the same posted help click runs the help command once the queue is pumped.
    pump();
    EXPECT_EQ(memoText(*form), helpText());
    SetFocus(form->listingMemo.handle());
    form->listingMemo.setSelection(0, 0);
    // With the caret at 0, "x" and "y" are typed and then the backspace takes the "y" back,
    // leaving "x" before the help text.
    postCharacter(form->listingMemo.handle(), L'x');
    postCharacter(form->listingMemo.handle(), L'y');
    PostMessageW(form->listingMemo.handle(), WM_KEYDOWN, VK_BACK, 1);
    pump();
    EXPECT_EQ(memoText(*form), "x" + helpText());
}

TEST_F(WindowTest, InputQueuedWhileHeldIsDiscardedWhenTheHoldEnds)
{
    // Input posted while the hold is on is thrown away when the hold ends, not delivered
    // afterwards, so the memo keeps the start-up text.
    form->setInputHeld(true);
    postClick(form->helpButton);
    postCharacter(form->listingMemo.handle(), L'x');
    form->setInputHeld(false);
    pump();
    EXPECT_EQ(memoText(*form), crlfLines(startupText()));
}

TEST_F(WindowTest, ACloseDuringTheRunTakesEffectWhenTheListingIsDone)
{
    const auto path = writeSample(L"c55.bin");
    const HWND window = form->handle();
    bool closeSent = false;
    bool stillOpenAfterClose = true;
    // The close is posted once, at the first dispatch point; at every later point the window must
    // still exist.
    onDispatch = [&] {
        if (!closeSent) {
            closeSent = true;
            PostMessageW(window, WM_CLOSE, 0, 0);
        } else if (!IsWindow(window)) {
            stillOpenAfterClose = false;
        }
    };
    answers.chooseFile(path.wstring());
    click(form->openButton);
    EXPECT_TRUE(closeSent);
    EXPECT_TRUE(stillOpenAfterClose) << "the window stays until the command ends";
    // When the click returns, the command has ended and the window has been destroyed.
    EXPECT_FALSE(IsWindow(window)) << "and closes then";
    EXPECT_EQ(memoText(*form), coreListing(path)) << "the whole listing was made";
    MSG quit;
    // PM_NOREMOVE leaves WM_QUIT in the queue; TearDown removes it.
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "the message loop ends";
}

TEST_F(WindowTest, ACloseOutsideARunClosesAtOnce)
{
    const HWND window = form->handle();
    // The message is sent, so the window is destroyed within this call.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
}

// ---- save and copy

TEST_F(WindowTest, SaveKeepsWhatTheUserTyped)
{
    const HWND memo = form->listingMemo.handle();
    SetFocus(memo);
    form->listingMemo.setSelection(0, 0);
    // Typed at the start: u with diaeresis, "ber", a blank, the euro sign and Enter, which makes a
    // new first line before the start-up text.
    type(memo, L"\u00FCber \u20AC\r");
    // Position 1 is just after the first character, so the backspace removes it.
    form->listingMemo.setSelection(1, 1);
    key(memo, VK_BACK); // the u with diaeresis
    const int end = form->listingMemo.model().length();
    form->listingMemo.setSelection(end, end);
    key(memo, VK_BACK); // the final line break, CR LF as one
    const auto target = folder / L"typed.vkp";
    answers.chooseFile(target.wstring());
    // Queues an answer for the box that follows the save.
    answers.acceptBox();
    click(form->saveButton);
    // The euro sign is byte 0x80 in Windows-1252, the encoding of the saved file. The last two
    // bytes are removed from the expected text because the final CR LF was deleted.
    std::string expected = "ber \x80\r\n" + crlfLines(startupText());
    expected.resize(expected.size() - 2);
    EXPECT_EQ(readFileBytes(target), expected);
}

TEST_F(WindowTest, AFailedSaveKeepsTheOldFileAndLeavesNoTemporary)
{
    const auto target = folder / L"readonly.vkp";
    writeFileBytes(target, "old patch\r\n");
    // The existing file is made read-only, so the save cannot create the file in its place.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
    answers.chooseFile(target.wstring());
    answers.acceptBox();
    click(form->saveButton);
    ASSERT_EQ(answers.boxes().size(), 1u);
    EXPECT_EQ(answers.boxes()[0].text, L"Datei " + target.wstring() + L" kann nicht erstellt werden.");
    // The error box has no owner.
    EXPECT_EQ(answers.boxes()[0].owner, nullptr);
    EXPECT_EQ(readFileBytes(target), "old patch\r\n");
    // The folder holds only the old file, so no temporary file was left.
    EXPECT_EQ(folder.names(), std::vector<std::wstring>{L"readonly.vkp"});
}

// ---- the window contract's scenarios (contracts/WindowContract.h), a test case each

class WindowContract : public WindowTest, public ::testing::WithParamInterface<windowcontract::NamedScenario> {};

// Each scenario of windowScenarios runs as its own test case, in a fresh window from
// WindowTest::SetUp. The suite names each case after its scenario.
TEST_P(WindowContract, Holds) { expectPasses(GetParam().run); }

INSTANTIATE_TEST_SUITE_P(Scenarios, WindowContract, ::testing::ValuesIn(windowcontract::windowScenarios()),
                         [](const ::testing::TestParamInfo<windowcontract::NamedScenario>& info) {
                             return std::string(info.param.name);
                         });

// ---- help

TEST_F(WindowTest, HelpsSelectionShowsOnlyWhileTheMemoHasTheFocus)
{
    click(form->helpButton);
    // Reaching the memo by keyboard keeps "### E" selected.
    SetFocus(form->openButton);
    // While the focus is elsewhere, the memo draws no highlight even though its selection is set.
    EXPECT_EQ(highlightedPixels(form->listingMemo.handle()), 0);
    MSG tab{form->openButton, WM_KEYDOWN, VK_TAB, 0x000F0001, 0, {}};
    win32::preTranslateMessage(form->handle(), tab);
    ASSERT_EQ(GetFocus(), form->listingMemo.handle());
    EXPECT_EQ(form->listingMemo.selectionStart(), 1);
    EXPECT_EQ(form->listingMemo.selectionEnd(), 6);
    // More than 25 highlight pixels, the size of a 5 by 5 block, once the memo has the focus.
    EXPECT_GT(highlightedPixels(form->listingMemo.handle()), 5 * 5);
}

// ---- the memo

TEST_F(WindowTest, TheMemoEditsLikeAnEditControl)
{
    const HWND memo = form->listingMemo.handle();
    SetFocus(memo);
    // WM_SETTEXT replaces the whole text: 7 characters, a CR LF and 5 more, 14 in all.
    SendMessageW(memo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"one two\r\nthree"));
    struct Step {
        const char* what;
        std::function<void()> act;
        std::wstring text;
        int selectionStart, selectionEnd;
    };
    // Each step works on the state the one before left. Right at 7 skips the CR LF and lands at 9;
    // Enter there makes 11. The text is then 16 characters long, the range Ctrl+A selects. The
    // control characters 0x1A and 0x01 are how Ctrl+Z and Ctrl+A arrive as WM_CHAR.
    const std::vector<Step> steps = {
        {"End of the first line", [&] { key(memo, VK_END); }, L"one two\r\nthree", 7, 7},
        {"Right steps over CR LF", [&] { key(memo, VK_RIGHT); }, L"one two\r\nthree", 9, 9},
        {"Enter inserts CR LF", [&] { type(memo, L"\r"); }, L"one two\r\n\r\nthree", 11, 11},
        {"Backspace takes CR LF as one", [&] { key(memo, VK_BACK); }, L"one two\r\nthree", 9, 9},
        {"Ctrl+Z undoes it", [&] { type(memo, L"\x1A"); }, L"one two\r\n\r\nthree", 9, 11},
        {"Ctrl+A selects all", [&] { type(memo, L"\x01"); }, L"one two\r\n\r\nthree", 0, 16},
        {"typing replaces the selection", [&] { type(memo, L"ab"); }, L"ab", 2, 2},
        {"Ctrl+Z takes the typing back", [&] { type(memo, L"\x1A"); }, L"one two\r\n\r\nthree", 0, 16},
    };
    for (const Step& s : steps) {
        s.act();
        const std::u16string& text = form->listingMemo.text();
        EXPECT_EQ(std::wstring(text.begin(), text.end()), s.text) << s.what;
        EXPECT_EQ(form->listingMemo.selectionStart(), s.selectionStart) << s.what;
        EXPECT_EQ(form->listingMemo.selectionEnd(), s.selectionEnd) << s.what;
    }
    // Cut and paste through the clipboard, with lone LF made CR LF.
    form->listingMemo.setSelection(0, 3);
    SendMessageW(memo, WM_CUT, 0, 0);
    EXPECT_EQ(test::clipboardText(), L"one");
    // The pasted text has a lone LF between its two characters.
    test::setClipboardText(L"x\ny");
    SendMessageW(memo, WM_PASTE, 0, 0);
    const std::u16string& text = form->listingMemo.text();
    // The paste fills the empty selection the cut left at 0: "x", then CR LF, then "y", then the
    // rest of the text.
    EXPECT_EQ(std::wstring(text.begin(), text.end()), L"x\r\ny two\r\n\r\nthree");
}

TEST_F(WindowTest, TheMemoKeepsEveryWindows1252Byte)
{
    // Every byte from 0x20 to 0xFF, 224 in all, as one line.
    std::string bytes;
    for (int b = 0x20; b < 0x100; ++b)
        bytes.push_back(static_cast<char>(b));
    form->memoLines().clear();
    form->memoLines().add(bytes);
    // The memo gives back the same bytes plus a CR LF. In its UTF-16 text, index 0x80 - 0x20 = 96
    // holds the character for byte 0x80.
    EXPECT_EQ(memoText(*form), bytes + "\r\n");
    // And shows them as the characters they stand for.
    EXPECT_EQ(form->listingMemo.text()[0x80 - 0x20], u'\u20AC');
}

TEST_F(WindowTest, TheMemoWrapsLongLinesAndScrollsByRows)
{
    form->memoLines().clear();
    form->memoLines().add(std::string(400, 'w'));
    for (int i = 0; i < 100; ++i)
        form->memoLines().add("line " + std::to_string(i));
    // The added lines reach the memo's model only once they are flushed, and the counts below read
    // the model.
    form->memoFlushLines();
    const MemoModel& model = form->listingMemo.model();
    EXPECT_EQ(model.lineCount(), 102); // the empty line after the last CR LF included
    const std::vector<MemoRow> longLine = model.layout().rowsOfLine(0);
    EXPECT_GT(longLine.size(), 1u) << "the long line takes several rows";
    RECT client{};
    GetClientRect(form->listingMemo.handle(), &client);
    // No row of any line may end beyond the client area's right edge.
    for (int line = 0; line < model.lineCount(); ++line) {
        const std::vector<MemoRow> rows = model.layout().rowsOfLine(line);
        for (int r = 0; r < static_cast<int>(rows.size()); ++r)
            EXPECT_LE(model.layout().xOf({line, r}, rows[static_cast<std::size_t>(r)].end), client.right)
                << line << ' ' << r;
    }
    // The scroll bar counts lines, a page of them a row each; its thumb at the end shows the text's end.
    const auto scrollBar = [&] {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        GetScrollInfo(form->listingMemo.handle(), SB_VERT, &info);
        return info;
    };
    const HWND memo = form->listingMemo.handle();
    const int rows = form->listingMemo.visibleRows();
    struct Step {
        const char* what;
        int request;
        int topLine; // the line at the top, and the scroll bar's position
        int rowOfThatLine;
    };
    const Step steps[] = {
        {"bottom", SB_BOTTOM, 102 - rows, 0},
        {"top", SB_TOP, 0, 0},
        {"a row down, within the long line", SB_LINEDOWN, 0, 1},
        {"a page down", SB_PAGEDOWN, 1 + rows - static_cast<int>(longLine.size()), 0},
        {"a row up", SB_LINEUP, rows - static_cast<int>(longLine.size()), 0},
    };
    for (const Step& step : steps) {
        SendMessageW(memo, WM_VSCROLL, static_cast<WPARAM>(step.request), 0);
        const SCROLLINFO info = scrollBar();
        // model.top() is the line at the top and the row within it; the scroll bar's position
        // counts whole lines only.
        EXPECT_EQ(model.top(), (MemoRowPlace{step.topLine, step.rowOfThatLine})) << step.what;
        EXPECT_EQ(info.nPos, step.topLine) << step.what;
        EXPECT_EQ(static_cast<int>(info.nPage), rows) << step.what;
        // The highest scroll position is nMax - nPage + 1. With 102 lines and 30 visible rows it
        // is 72, which puts the last line at the bottom.
        EXPECT_EQ(info.nMax - static_cast<int>(info.nPage) + 1, 102 - rows) << step.what << ": the last position";
    }
}

TEST_F(WindowTest, AListingPastTheMemosBudgetStopsWithTheOutOfMemoryBoxAndKeepsWhatFitted)
{
    // Pattern D back to back from 0x80000 on: some 87,000 lines, far more than 256 KiB of memo.
    Bytes image(kMiB, 0x00);
    plantSignature(image, 0, bytesOf("C55"), 38);
    // Patterns 6 bytes apart, from 0x80000 for as long as 16 bytes still fit: (0x100000 - 0x80000
    // - 16) / 6 + 1 = 87,379 placements.
    for (std::size_t at = 0x80000; at + 16 <= image.size(); at += 6)
        plant(image, at, kPatternD);
    const auto path = folder / L"dense.bin";
    writeFile(path, image);
    const std::string listing = coreListing(path);
    constexpr std::size_t kBudget = 256 * 1024;
    // The listing exceeds 1 MiB against a budget of 256 KiB, so the budget is reached long before
    // the listing ends.
    ASSERT_GT(listing.size(), 4 * kBudget);

    // Replaces the fixture's window with one whose memo holds at most 256 KiB.
    makeWindow(kBudget);
    answers.acceptBox();
    // Runs the open command on the path directly, with no dialog.
    form->openImageFile(path);
    ASSERT_EQ(answers.boxes().size(), 1u);
    EXPECT_EQ(answers.boxes()[0].caption, L"Dravik");
    EXPECT_EQ(answers.boxes()[0].text, L"Expandieren des Speicher-Stream wegen Speichermangel nicht m\u00F6glich.");
    EXPECT_FALSE(form->openRunning());
    // The lines listed so far stay, whole, from the header on.
    const std::string kept = memoText(*form);
    // More than half the budget, 128 KiB, is kept, and the memo's store holds no more than the
    // budget.
    EXPECT_GT(kept.size(), kBudget / 2);
    EXPECT_LE(form->listingMemo.model().store().storedBytes(), kBudget);
    // The kept text ends with CR LF, so no line was cut in the middle.
    EXPECT_EQ(kept.substr(kept.size() - 2), "\r\n");
    EXPECT_EQ(listing.compare(0, kept.size(), kept), 0) << "the listing's first lines";
    // And the window goes on working.
    click(form->helpButton);
    EXPECT_EQ(memoText(*form), helpText());
    const HWND memo = form->listingMemo.handle();
    SetFocus(memo);
    form->listingMemo.setSelection(0, 0);
    type(memo, L"x");
    EXPECT_EQ(memoText(*form), "x" + helpText());
}

TEST(MemoLines, KeepTheLineListContract)
{
    // A popup parent that is never shown gives the memo a window to live in. The memo gets the
    // main window memo's size, 673 x 361.
    const HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 700, 400, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    win32::Font font = win32::makeMemoFont(win32::DpiScale(96));
    class Subject final : public LineListSubject {
    public:
        // m_memo is declared before m_lines, so it is built first and its model exists when
        // m_lines takes it.
        Subject(HWND parent, HFONT font) : m_lines(m_memo.model()) { m_memo.create(parent, 1, {0, 0, 673, 361}, font); }
        LineList& lines() override { return m_lines; }
        std::string text() override
        {
            // Added lines reach the memo only once flushed; the UTF-16 text is then turned back
            // into Windows-1252 bytes for the contract.
            m_lines.flush();
            return toWindows1252(m_memo.text());
        }

    private:
        win32::Memo m_memo;
        MemoLines m_lines;
    };
    // The factory makes a new memo and line list for each of the contract's cases.
    const auto failures = lineListFailures([&] { return std::make_unique<Subject>(parent, font.get()); });
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    // Destroying the parent also destroys every memo made on it.
    DestroyWindow(parent);
}

TEST(MemoLines, AddAfterTypedTextWithoutAFinalLineBreakStartsALineOfItsOwn)
{
    const HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 700, 400, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    win32::Font font = win32::makeMemoFont(win32::DpiScale(96));
    win32::Memo memo;
    memo.create(parent, 1, {0, 0, 673, 361}, font.get());
    MemoLines lines(memo.model());
    // Text set directly, without a final line break, counts as one line. The add that follows
    // starts a line of its own after a CR LF.
    memo.setText(u"typed");
    EXPECT_EQ(lines.count(), 1);
    lines.add("added");
    EXPECT_EQ(lines.count(), 2);
    lines.flush();
    EXPECT_EQ(memo.text(), u"typed\r\nadded\r\n");
    lines.deleteAt(1);
    EXPECT_EQ(memo.text(), u"typed\r\n");
    memo.setText(u"a\r\nlast");
    lines.deleteAt(1); // the last line takes the line break before it
    EXPECT_EQ(memo.text(), u"a");
    EXPECT_THROW(lines.deleteAt(1), std::out_of_range);
    DestroyWindow(parent);
}

// ---- the gauge

TEST(Gauge, KeepsTheGaugesRules)
{
    const HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 700, 100, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    win32::Font font = win32::makeFormFont(win32::DpiScale(96));
    // The window's gauge, its range read back as the contract reads a gauge.
    struct GaugeUnderTest {
        win32::Gauge gauge;
        void setMinValue(std::int32_t value) { gauge.setMinValue(value); }
        void setMaxValue(std::int32_t value) { gauge.setMaxValue(value); }
        void setProgress(std::int32_t value) { gauge.setProgress(value); }
        std::int32_t minValue() const { return gauge.range().minValue(); }
        std::int32_t maxValue() const { return gauge.range().maxValue(); }
        std::int32_t progress() const { return gauge.range().progress(); }
        int percentDone() const { return gauge.range().percentDone(); }
    };
    const auto failures = gaugeRuleFailures([&] {
        auto subject = std::make_unique<GaugeUnderTest>();
        // The gauge gets the main window gauge's width, 593 pixels, so its look matches the
        // window's.
        subject->gauge.create(parent, {0, 0, 593, 25}, font.get(), 1);
        return subject;
    });
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    DestroyWindow(parent);
}

TEST(Gauge, RepaintsOnlyWhenThePercentageChanges)
{
    // The parent is visible, so the gauge actually paints and its update region shows whether a
    // repaint was asked for.
    const HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 700, 100, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    win32::Font font = win32::makeFormFont(win32::DpiScale(96));
    win32::Gauge gauge;
    gauge.create(parent, {0, 0, 593, 25}, font.get(), 1);
    gauge.setMaxValue(1000);
    // UpdateWindow paints now and empties the update region, so the checks below see only what the
    // later calls invalidate.
    UpdateWindow(gauge.handle());
    // 5 of 1000 is still 0% in whole percents, the same as before, so no repaint is asked for.
    gauge.setProgress(5); // still 0%
    EXPECT_FALSE(GetUpdateRect(gauge.handle(), nullptr, FALSE));
    // 370 of 1000 is 37%, so the bar is 591 * 37 / 100 = 218 pixels.
    gauge.setProgress(370);
    EXPECT_TRUE(GetUpdateRect(gauge.handle(), nullptr, FALSE));
    EXPECT_EQ(gauge.look().text, L"37%");
    EXPECT_EQ(gauge.look().barWidth, 591 * 37 / 100);
    DestroyWindow(parent);
}

// ---- message boxes, the connection-check form, resources

TEST(SystemMessageBox, OwnerIconAndModality)
{
    // This handle value is only compared as the owner; it is never used as a window.
    const HWND main = reinterpret_cast<HWND>(0x1234);
    win32::setMainWindowHandle(main);
    // The first field set means the box is owned by the main window. With it clear, as in the
    // second call, the box has no owner and is task modal.
    const auto saved = win32::systemMessageBoxCall({true, "C:\\x.vkp saved.", "Dravik", MessageIcon::Information});
    EXPECT_EQ(saved.owner, main);
    EXPECT_EQ(saved.style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(saved.text, L"C:\\x.vkp saved.");
    // The text is UTF-8 and comes back wide: the three-byte sequence becomes the euro sign and the
    // two-byte one the o with diaeresis.
    const auto error = win32::systemMessageBoxCall({false,
                                                    "Datei \xE2\x82\xAC kann nicht ge\xC3\xB6"
                                                    "ffnet werden.",
                                                    "Dravik", MessageIcon::Stop});
    EXPECT_EQ(error.owner, nullptr);
    EXPECT_EQ(error.style, static_cast<UINT>(MB_OK | MB_ICONSTOP | MB_TASKMODAL));
    EXPECT_EQ(error.text, L"Datei \u20AC kann nicht ge\u00F6ffnet werden.");
    win32::setMainWindowHandle(nullptr);
}

std::wstring versionValue(const std::vector<char>& record, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    // Reads from the StringFileInfo block 040704E4, the same language and code page as the
    // translation entry checked below. "(missing)" tells an absent value apart from an empty one.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040704E4\\") + name;
    if (!VerQueryValueW(record.data(), key.c_str(), &value, &length))
        return L"(missing)";
    return length > 0 ? std::wstring(static_cast<const wchar_t*>(value)) : std::wstring();
}

TEST(Resources, IconVersionRecordAndManifest)
{
    const HMODULE module = GetModuleHandleW(nullptr);
    // The icon: one image, 32 x 30, 24 bits.
    const HRSRC group = FindResourceW(module, L"MAINICON", reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
    ASSERT_NE(group, nullptr);
    // The icon group directory: bytes 4 and 5 hold the image count, little-endian, and the first
    // entry starts at 6 with width, height, colour count and a reserved byte, then planes at 10
    // and 11 and bit count at 12 and 13.
    const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
    EXPECT_EQ(directory[4] | directory[5] << 8, 1); // one image
    EXPECT_EQ(directory[6], 32);
    EXPECT_EQ(directory[7], 30);
    EXPECT_EQ(directory[12] | directory[13] << 8, 24);

    const std::wstring self = ownExecutable();
    DWORD handle = 0;
    // The size is 0 when the executable has no version resource, which leaves the vector empty and
    // stops the test at the assert.
    std::vector<char> record(GetFileVersionInfoSizeW(self.c_str(), &handle));
    ASSERT_FALSE(record.empty());
    ASSERT_TRUE(GetFileVersionInfoW(self.c_str(), 0, static_cast<DWORD>(record.size()), record.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The high word of dwFileVersionMS is the major version and the low word the minor, so
    // 0x00010000 with an LS of 0 reads as 1.0.0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    DWORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    EXPECT_EQ(*translation, 0x04E40407u); // German, code page 1252
    EXPECT_EQ(versionValue(record, L"FileDescription"), L"Dravik");
    EXPECT_EQ(versionValue(record, L"CompanyName"), L"Tolmera");
    EXPECT_EQ(versionValue(record, L"FileVersion"), L"1.0.0.0");
    EXPECT_EQ(versionValue(record, L"ProductVersion"), L"1.0.0.0");
    EXPECT_EQ(versionValue(record, L"LegalTrademarks"), L"");
    EXPECT_EQ(versionValue(record, L"ProductName"), L"");
    EXPECT_EQ(versionValue(record, L"OriginalFilename"), L"");

    const HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), reinterpret_cast<LPCWSTR>(RT_MANIFEST));
    ASSERT_NE(manifest, nullptr);
    // The manifest's bytes are taken as text and only searched for substrings, so their order and
    // whitespace do not matter.
    const std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                           SizeofResource(module, manifest));
    for (const char* part :
         {"Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
          "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
          // Any architecture: the 32- and the 64-bit build bind the common controls of their own kind.
          "processorArchitecture=\"*\""})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST(CommonFileDialog, FiltersAndFlagsOfTheForm)
{
    const win32::CommonFileDialog open(win32::CommonFileDialog::Kind::Open, kOpenImageDialogSettings);
    const wchar_t kExpected[] = L"Fullflash (*.bin)\0*.bin\0Martech Fullflash (*.fls)\0*.fls\0all Files (*.*)\0*.*\0";
    // The filter holds NULs. std::size of the literal includes its own terminating NUL, so the
    // compared string ends in the double NUL a filter needs.
    EXPECT_EQ(open.filter(), std::wstring(kExpected, std::size(kExpected)));
    const win32::CommonFileDialog save(win32::CommonFileDialog::Kind::Save, kSaveListingDialogSettings);
    // 21 characters: the 20 of the first description and the NUL after it.
    EXPECT_EQ(save.filter().substr(0, 21), std::wstring(L"v_Klay Patch (*.vkp)\0", 21));
    for (const DWORD flags : {open.flags(), save.flags()}) {
        // Neither the open nor the save dialog insists that a file or path exists, asks before
        // overwriting, or allows several files.
        EXPECT_EQ(flags & (OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_ALLOWMULTISELECT), 0u);
        EXPECT_NE(flags & OFN_HIDEREADONLY, 0u);
        EXPECT_NE(flags & OFN_ENABLESIZING, 0u);
    }
    // "Check patches…": several existing files at once, patches first in the filter.
    const win32::CommonFileDialog several(win32::CommonFileDialog::Kind::OpenSeveral, kCheckPatchesDialogSettings);
    EXPECT_EQ(several.filter().substr(0, 21), std::wstring(L"v_Klay Patch (*.vkp)\0", 21));
    EXPECT_EQ(several.flags() & (OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY),
              static_cast<DWORD>(OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY));
}

BOOL CALLBACK collectProcessWindows(HWND window, LPARAM found)
{
    // The LPARAM carries the process id and the list being filled. Returning TRUE keeps the
    // enumeration going over every top-level window.
    auto& windows = *reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(found);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == windows.first)
        windows.second.push_back(window);
    return TRUE;
}

HWND findWindowOfClass(DWORD process, const wchar_t* className)
{
    // Only top-level windows are searched, and the first whose class matches is returned. A class
    // name of more than 31 characters is cut by GetClassNameW and never matches.
    std::pair<DWORD, std::vector<HWND>> found{process, {}};
    EnumWindows(collectProcessWindows, reinterpret_cast<LPARAM>(&found));
    for (HWND window : found.second) {
        wchar_t name[32] = {};
        GetClassNameW(window, name, 32);
        if (lstrcmpW(name, className) == 0)
            return window;
    }
    return nullptr;
}

TEST(Program, StartsWithBothFormsTheSecondHiddenAndEndsWithZeroWhenClosed)
{
    // CreateProcessW may write into its command line, so it gets the string's own writable buffer
    // rather than a literal.
    std::wstring line = quoted(windowsPathOf(widen(DRAVIK_EXE)));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    HWND main = nullptr;
    // Waits up to 600 turns of 50 ms, 30 seconds, until the main window exists and is visible.
    for (int i = 0; i < 600 && (main == nullptr || !IsWindowVisible(main)); ++i) {
        Sleep(50);
        main = findWindowOfClass(process.dwProcessId, L"TForm1");
    }
    ASSERT_NE(main, nullptr) << "no main window within 30 s";
    const HWND second = findWindowOfClass(process.dwProcessId, L"TForm2");
    EXPECT_EQ(windowText(main), L"Dravik");
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(IsWindowVisible(second));
    EXPECT_EQ(windowText(second), L"Form2");
    // The memo answers WM_GETTEXT like an edit control, here across processes.
    const HWND memo = FindWindowExW(main, nullptr, win32::Memo::kClassName, nullptr);
    ASSERT_NE(memo, nullptr);
    // Room for the text and its NUL; the string is then cut to the length WM_GETTEXT reports as
    // copied.
    std::wstring text(static_cast<std::size_t>(SendMessageW(memo, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(memo, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()))));
    // The start-up text is turned from Windows-1252 into UTF-16 to compare with what the memo
    // returns.
    const std::u16string startup16 = fromWindows1252(crlfLines(startupText()));
    EXPECT_EQ(text, std::wstring(startup16.begin(), startup16.end()));

    PostMessageW(main, WM_CLOSE, 0, 0);
    // The process gets 30 seconds to end after the close. If it has not, it is terminated with
    // exit code 999, so no copy is left running.
    const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process.hProcess, 999);
    // Starts at 999, so a failed GetExitCodeProcess can never pass as a clean exit of 0.
    DWORD exitCode = 999;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    EXPECT_TRUE(ended);
    EXPECT_EQ(exitCode, 0u);
}

TEST(Program, OpensTheImageNamedOnItsCommandLineAtOnce)
{
    // A name with a blank: the argument is split as the C runtime splits it, not at the blank.
    const TempFolder folder(L"dravik-argument");
    Bytes bytes(kMiB, 0x5A);
    plantSignature(bytes, 0, bytesOf("C55"), 38);
    plant(bytes, 0x2000, kPatternB);
    const auto image = folder.path() / L"c55 image.bin";
    writeFile(image, bytes);
    const std::u16string listing16 = fromWindows1252(coreListing(image));
    const std::wstring listing(listing16.begin(), listing16.end());

    std::wstring line = quoted(windowsPathOf(widen(DRAVIK_EXE))) + L" " + quoted(image.wstring());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    HWND main = nullptr;
    std::wstring text;
    // Polls every 50 ms for up to 30 seconds until the memo's whole text equals the listing, since
    // a read during the run can find it partly filled.
    for (int i = 0; i < 600 && text != listing; ++i) {
        Sleep(50);
        main = findWindowOfClass(process.dwProcessId, L"TForm1");
        const HWND memo = main == nullptr ? nullptr : FindWindowExW(main, nullptr, win32::Memo::kClassName, nullptr);
        if (memo == nullptr)
            continue;
        DWORD_PTR length = 0;
        // SMTO_ABORTIFHUNG with a one-second limit keeps a busy program from blocking the test. A
        // failed read simply tries again on the next turn.
        if (!SendMessageTimeoutW(memo, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &length))
            continue;
        text.assign(static_cast<std::size_t>(length) + 1, L'\0');
        DWORD_PTR copied = 0;
        SendMessageTimeoutW(memo, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()),
                            SMTO_ABORTIFHUNG, 1000, &copied);
        text.resize(static_cast<std::size_t>(copied));
    }
    EXPECT_EQ(text, listing) << "the listing of the image within 30 s";
    // The close is posted only if a main window was found. Otherwise the wait below runs out and
    // the process is terminated.
    if (main != nullptr)
        PostMessageW(main, WM_CLOSE, 0, 0);
    const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
    if (!ended)
        TerminateProcess(process.hProcess, 999);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    EXPECT_TRUE(ended);
}

// ---- the picture of the window

// Saves the window as it is on the screen to a PNG file (through GDI+).
bool saveWindowPicture(HWND window, const std::wstring& path)
{
    RECT frame{};
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    // Copies from the screen at the window's frame, so whatever lies on top there ends up in the
    // picture.
    BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    // The bitmap is selected out of its DC before GDI+ takes it, because a GDI+ Bitmap must not be
    // made from an HBITMAP that is still selected into a DC.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    bool saved = false;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) {
        {
            Gdiplus::Bitmap picture(bitmap, nullptr);
            // The PNG encoder's class id.
            const CLSID png = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
            saved = picture.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
        }
        Gdiplus::GdiplusShutdown(token);
    }
    // The GDI bitmap is deleted whether or not the save worked.
    DeleteObject(bitmap);
    return saved;
}

TEST_F(WindowTest, PictureOfTheWindowAfterAnOpen)
{
    wchar_t target[1024] = {};
    // The test is skipped unless DRAVIK_SCREENSHOT names the file the picture goes to.
    if (GetEnvironmentVariableW(L"DRAVIK_SCREENSHOT", target, 1024) == 0)
        GTEST_SKIP() << "DRAVIK_SCREENSHOT not set";
    const auto path = writeSample(L"c55.bin");
    answers.chooseFile(path.wstring());
    click(form->openButton);
    // The pointer is moved onto the maker link, sent directly, before the window is redrawn for
    // the picture.
    SendMessageW(form->makerLink.handle(), WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
    RedrawWindow(form->handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    pump();
    Sleep(300);
    pump();
    EXPECT_TRUE(saveWindowPicture(form->handle(), windowsPathOf(target)));
}

// ---- the image by argument or drop, and the Patch check

// The head of the block that WM_DROPFILES carries (DROPFILES of shlobj.h, which mingw-w64's headers lack): where
// the names start, the drop point and whether the names are wide.
struct DropFilesHeader {
    // The byte offset from the start of the block to the first name.
    DWORD pFiles;
    POINT pt;
    BOOL fNC;
    // TRUE here means the names are UTF-16.
    BOOL fWide;
};

// Sends WM_DROPFILES to window with a block of the paths (NUL after each, one more at the end), as the shell
// delivers a drop; the window releases the block.
void dropFiles(HWND window, const std::vector<std::filesystem::path>& paths)
{
    std::wstring names;
    // Each path is ended by a NUL and one more NUL ends the list: two paths give "a\0b\0\0".
    for (const auto& path : paths)
        names += path.wstring() + L'\0';
    names += L'\0';
    const std::size_t size = sizeof(DropFilesHeader) + names.size() * sizeof(wchar_t);
    // GMEM_ZEROINIT leaves the drop point and fNC at zero.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* header = static_cast<DropFilesHeader*>(GlobalLock(block));
    // The names start right after the header.
    header->pFiles = sizeof(DropFilesHeader);
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DropFilesHeader), names.data(),
                names.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    // The message is sent, so the drop is handled within this call.
    SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
}

std::wstring cellText(HWND table, int row, int column)
{
    // Reads at most 511 characters and the NUL; a longer cell comes back cut.
    wchar_t text[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(table, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

class PatchCheckTest : public WindowTest {
protected:
    // The Patch check's fixture of the window contract: c55.bin and the folder "patches".
    void SetUp() override
    {
        WindowTest::SetUp();
        // The contract's fixture writes the image and the folder "patches" into the test's
        // temporary folder; the image's path is kept.
        image = windowcontract::writePatchCheckFixture(folder.path());
        patches = folder / L"patches";
    }

    // Null until the window has first been made.
    win32::PatchCheckWindow* patchCheckWindow() { return form->patchCheckHost().window(); }

    // Pumps the window's messages, its survey poll among them, until the survey is over.
    std::filesystem::path image;
    std::filesystem::path patches;
};

TEST_F(PatchCheckTest, AnImageByArgumentOrDropOpensAsTheOpenButtonDoes)
{
    // WS_EX_ACCEPTFILES is what lets the shell deliver WM_DROPFILES to the window.
    EXPECT_NE(GetWindowLongPtrW(form->handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0) << "the window takes drops";
    const std::string listing = coreListing(image);
    // Each pass first puts the help text in the memo and the gauge back to 0, so the listing and
    // 100% seen afterwards come from that pass alone.
    for (const bool dropped : {false, true}) {
        click(form->helpButton);
        form->scanGauge.setProgress(0);
        if (dropped)
            test::dropFiles(form->handle(), {image});
        else
            form->openImageFile(image);
        EXPECT_EQ(memoText(*form), listing) << (dropped ? "dropped" : "argument");
        EXPECT_EQ(form->scanGauge.look().text, L"100%");
    }
    // A file that cannot be read: the general error display, as after the dialog.
    const auto missing = folder / L"none.bin";
    answers.acceptBox();
    // The dropped path names a file that does not exist.
    test::dropFiles(form->handle(), {missing});
    ASSERT_EQ(answers.boxes().size(), 1u);
    EXPECT_EQ(answers.boxes()[0].text, L"Datei " + missing.wstring() + L" kann nicht ge\u00F6ffnet werden.");
    // Two files that are not both patches are no drop of ours.
    click(form->helpButton);
    // An image together with a patch is dropped: the memo keeps the help text and no Patch check
    // window is made.
    test::dropFiles(form->handle(), {image, patches / L"applies.vkp"});
    EXPECT_EQ(memoText(*form), helpText());
    EXPECT_EQ(patchCheckWindow(), nullptr);
}

TEST_F(PatchCheckTest, ADropDuringARunIsIgnored)
{
    form->openImageFile(image);
    const std::string listing = memoText(*form);
    int dispatches = 0;
    // At the second dispatch point, both drops, the patches folder and a missing file, arrive in
    // the middle of the run.
    onDispatch = [&] {
        if (++dispatches == 2) {
            test::dropFiles(form->handle(), {patches});
            test::dropFiles(form->handle(), {folder / L"none.bin"});
        }
    };
    form->openImageFile(image);
    EXPECT_GT(dispatches, 2);
    EXPECT_EQ(memoText(*form), listing);
    EXPECT_EQ(patchCheckWindow(), nullptr);
    // The missing file raised no box either, so the drop was ignored whole, not merely deferred.
    EXPECT_TRUE(answers.boxes().empty());
}

TEST_F(PatchCheckTest, DroppedPatchesShowThePatchCheckWindow)
{
    // (Its table, clashes, copy and record checks, and the drop without an open image: the window contract's.)
    form->openImageFile(image);
    test::dropFiles(form->handle(), {patches});
    finishSurvey();
    win32::PatchCheckWindow* window = patchCheckWindow();
    ASSERT_NE(window, nullptr);
    // The Patch check window is owned by the main window.
    EXPECT_EQ(GetWindow(window->handle(), GW_OWNER), form->handle());
    RECT client{};
    GetClientRect(window->handle(), &client);
    EXPECT_EQ(client.right, patch_check_window::kWidth);
    EXPECT_EQ(client.bottom, patch_check_window::kHeight);
    EXPECT_EQ(windowText(window->copyButton), L"copy");
    // A frame the user can resize and maximise, but no minimise box: it belongs to the main window.
    const LONG_PTR style = GetWindowLongPtrW(window->handle(), GWL_STYLE);
    EXPECT_NE(style & WS_THICKFRAME, 0);
    EXPECT_NE(style & WS_MAXIMIZEBOX, 0);
    EXPECT_EQ(style & WS_MINIMIZEBOX, 0);
    EXPECT_NE(GetWindowLongPtrW(window->handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0) << "it takes drops";

    // Tab runs table, clashes, the buttons left to right, then the filter and tick buttons at the top, as in a
    // dialog; Enter on copy is a click.
    SetFocus(window->table);
    // Twelve Tabs in turn, ending back on the table where the cycle began.
    for (HWND expected : {window->clashes, window->portAllButton, window->portButton, window->applyToCopyButton,
                          window->saveBundleButton, window->copyButton, window->savePortedButton, window->verdictFilter,
                          window->textFilter, window->tickAllButton, window->tickNoneButton, window->table}) {
        MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 0x000F0001, 0, {}};
        EXPECT_TRUE(win32::preTranslateMessage(form->handle(), tab));
        EXPECT_EQ(GetFocus(), expected);
    }
    // The clipboard is filled first, so the check can see that the copy replaced its content.
    test::setClipboardText(L"before");
    SetFocus(window->copyButton);
    MSG enter{window->copyButton, WM_KEYDOWN, VK_RETURN, 0x001C0001, 0, {}};
    EXPECT_TRUE(win32::preTranslateMessage(form->handle(), enter));
    // After the copy, the clipboard's text starts with "verdict".
    EXPECT_EQ(test::clipboardText().substr(0, 7), L"verdict");

    // A row's record checks: in the listing's font, their lines ended by CR LF as the edit control shows them.
    RECT item{};
    item.left = LVIR_BOUNDS;
    // Double-clicks the middle of the fifth row, index 4, as in doubleClickPatchCheckRow.
    SendMessageW(window->table, LVM_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&item));
    SendMessageW(window->table, WM_LBUTTONDBLCLK, MK_LBUTTON,
                 MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2));
    win32::RecordChecksWindow* checks = form->patchCheckHost().recordChecksWindow();
    ASSERT_NE(checks, nullptr);
    // The first 26 characters: the first check's line and its CR LF.
    EXPECT_EQ(windowText(checks->text).substr(0, 26), L"000100 (line 1): applies\r\n");
    EXPECT_STREQ(fontOf(checks->text).lfFaceName, L"Courier New");

    // Closing hides the windows; the next drop shows the same window again.
    SendMessageW(window->handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(window->handle()));
    test::dropFiles(form->handle(), {patches / L"applies.vkp"});
    finishSurvey();
    // The second drop shows the same window object again rather than making a new one.
    EXPECT_EQ(patchCheckWindow(), window);
    EXPECT_TRUE(IsWindowVisible(window->handle()));
    EXPECT_EQ(SendMessageW(window->table, LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_EQ(cellText(window->table, 0, 0), L"applies.vkp");
    EXPECT_EQ(windowText(window->clashes), L"");
}

// An entry of a menu as the user sees it: its caption (empty for a separator), whether it can be picked, and the
// command it stands for.
struct MenuEntry {
    // The entry's caption, or an empty text for a separator.
    std::wstring caption;
    bool separator = false;
    bool enabled = false;
    UINT command = 0;
};

std::vector<MenuEntry> menuEntries(HMENU menu)
{
    std::vector<MenuEntry> entries;
    // Every entry is read by position: caption, type, state and command.
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        MenuEntry& entry = entries.emplace_back();
        wchar_t caption[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), caption, 64, MF_BYPOSITION);
        entry.caption = caption;
        MENUITEMINFOW type{};
        type.cbSize = sizeof type;
        type.fMask = MIIM_FTYPE;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &type);
        entry.separator = (type.fType & MFT_SEPARATOR) != 0;
        entry.enabled = (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) == 0;
        // The command the entry stands for, which the chooser returns to pick it.
        entry.command = GetMenuItemID(menu, i);
    }
    return entries;
}

// The Patch check's entries close the memo's context menu, as in the Qt window: a separator, "Check patches…",
// "Check a folder of patches…", both to be picked.
bool endsWithThePatchCheckEntries(const std::vector<MenuEntry>& entries)
{
    // Fewer than three entries cannot end with the three it looks for.
    if (entries.size() < 3)
        return false;
    const MenuEntry* last = entries.data() + entries.size() - 3;
    return last[0].separator && last[1].caption == widen(kCheckPatchesMenuEntry) && last[1].enabled &&
           last[2].caption == widen(kCheckFolderMenuEntry) && last[2].enabled;
}

TEST_F(PatchCheckTest, TheMemoMenuEntryChecksTheChosenFiles)
{
    // Picks "Check patches…" through the menu as it would be shown, after checking the entries are ours.
    bool entryFound = false;
    // Checks that the menu ends with the Patch check's entries, then picks the one before last,
    // "Check patches…". If they are missing it returns 0 and picks nothing.
    menuChooser.pick = [&](HMENU menu) -> UINT {
        const std::vector<MenuEntry> entries = menuEntries(menu);
        entryFound = endsWithThePatchCheckEntries(entries);
        return entryFound ? entries[entries.size() - 2].command : 0;
    };
    const auto openMenu = [&] {
        entryFound = false;
        // WM_CONTEXTMENU at screen point (300, 300), sent to the memo. The menu is built and
        // handed to the chooser within this call.
        SendMessageW(form->listingMemo.handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form->listingMemo.handle()),
                     MAKELPARAM(300, 300));
        return entryFound;
    };
    // No image open: the box, and no dialog.
    answers.acceptBox();
    // Even with no image open the entry is there and can be picked; the command answers with a box
    // and runs no dialog.
    EXPECT_TRUE(openMenu());
    EXPECT_EQ(answers.fileDialogs(), 0);
    ASSERT_EQ(answers.boxes().size(), 1u);
    EXPECT_EQ(answers.boxes()[0].text, widen(kOpenImageFirstText));

    form->openImageFile(image);
    // Two files chosen at once in the real dialog, in the folder it starts in: the open image's.
    for (const wchar_t* name : {L"applies.vkp", L"clash.vkp"})
        std::filesystem::copy_file(patches / name, image.parent_path() / name);
    // Two quoted names in the name box, as the user selects several in a dialog that allows it.
    answers.chooseFile(L"\"applies.vkp\" \"clash.vkp\"");
    EXPECT_TRUE(openMenu());
    // The pick is cleared at once, so no later menu is answered by it.
    menuChooser.pick = nullptr;
    finishSurvey();
    EXPECT_EQ(answers.fileDialogs(), 1);
    win32::PatchCheckWindow* window = patchCheckWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(SendMessageW(window->table, LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(cellText(window->table, 0, 0), L"applies.vkp");
    EXPECT_EQ(cellText(window->table, 1, 0), L"clash.vkp");
    // Of the clashing pair only the first is ticked.
    EXPECT_EQ(windowText(window->clashes),
              L"none among the ticked patches (1 clash in all: the rows marked \"clashes with\")");
    EXPECT_EQ(std::filesystem::path(form->patchCheckHost().dialog().folder()), image.parent_path());
}

// "Check a folder of patches…": the shell's folder browser, titled as the entry, owned by the main window and
// starting in the open image's folder; the patches of the folder chosen become the table's rows.
TEST_F(PatchCheckTest, TheMemoMenuFolderEntryChecksTheFolderChosen)
{
    bool entryFound = false;
    // Same check as above, but it picks the last entry, "Check a folder of patches…".
    menuChooser.pick = [&](HMENU menu) -> UINT {
        const std::vector<MenuEntry> entries = menuEntries(menu);
        entryFound = endsWithThePatchCheckEntries(entries);
        return entryFound ? entries.back().command : 0;
    };
    const auto pickFolderEntry = [&] {
        entryFound = false;
        SendMessageW(form->listingMemo.handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form->listingMemo.handle()),
                     MAKELPARAM(300, 300));
        return entryFound;
    };
    // No image open: the box, and no browser.
    answers.acceptBox();
    EXPECT_TRUE(pickFolderEntry());
    EXPECT_TRUE(answers.folderBrowsers().empty());
    ASSERT_EQ(answers.boxes().size(), 1u);
    EXPECT_EQ(answers.boxes()[0].text, widen(kOpenImageFirstText));

    // Cancelled: nothing changes.
    form->openImageFile(image);
    const std::string listing = memoText(*form);
    // The browser is queued to be cancelled; nothing may change after that.
    answers.cancelFolder();
    EXPECT_TRUE(pickFolderEntry());
    ASSERT_EQ(answers.folderBrowsers().size(), 1u);
    const SeenFolderBrowser& browser = answers.folderBrowsers()[0];
    EXPECT_NE(browser.title.find(widen(kCheckFolderMenuEntry)), std::wstring::npos) << utf8(browser.title);
    EXPECT_EQ(browser.owner, form->handle());
    // nameShown is the name of the folder the browser starts in, here the image's folder.
    EXPECT_EQ(browser.nameShown, image.parent_path().filename().wstring()) << "starts in the image's folder";
    EXPECT_EQ(patchCheckWindow(), nullptr);
    EXPECT_FALSE(form->patchCheckHost().commands().surveyRunning());
    EXPECT_EQ(memoText(*form), listing);
    EXPECT_EQ(answers.boxes().size(), 1u);

    // The folder typed into the browser: its patches, every verdict, are the table's rows.
    answers.chooseFolder(patches.wstring());
    EXPECT_TRUE(pickFolderEntry());
    finishSurvey();
    EXPECT_EQ(answers.folderBrowsers().size(), 2u);
    EXPECT_EQ(answers.fileDialogs(), 0);
    win32::PatchCheckWindow* window = patchCheckWindow();
    ASSERT_NE(window, nullptr);
    std::vector<std::wstring> names;
    for (int row = 0; row < SendMessageW(window->table, LVM_GETITEMCOUNT, 0, 0); ++row)
        names.push_back(cellText(window->table, row, 0));
    std::sort(names.begin(), names.end());
    std::vector<std::wstring> expected;
    for (const char* name : {"applied.vkp", "applies.vkp", "clash.vkp", "conflict.vkp", "partly.vkp", "refused.vkp"})
        expected.push_back(widen(windowcontract::fixtureName(name)));
    EXPECT_EQ(names, expected);
    const std::wstring totals =
        L"patches: 6, applies: 2, applied: 1, partly-applied: 1, conflict: 1, refused: 1, "
        L"unreadable: 0, clashes: 1, ticked: 2";
    EXPECT_EQ(windowText(window->totalsLine), totals);
    EXPECT_EQ(memoText(*form), listing);

    // A name typed that is no folder: the browser stays open (the tree's folder is not taken in its place); once
    // cancelled, the table is as it was.
    answers.typeRefusedFolder((folder / L"none").wstring());
    EXPECT_TRUE(pickFolderEntry());
    EXPECT_EQ(answers.refusedFolders(), 1);
    EXPECT_FALSE(form->patchCheckHost().commands().surveyRunning());
    EXPECT_EQ(windowText(window->totalsLine), totals);
}

// The Patch check's save dialogs ask before they replace a file (the system's own question, which the scenario
// meets where it names a file that exists); save vkp's does not.
TEST_F(PatchCheckTest, ItsSaveDialogsAskBeforeReplacing)
{
    win32::PatchCheckHost& host = form->patchCheckHost();
    // Each of the Patch check's three save dialogs carries OFN_OVERWRITEPROMPT; the listing's save
    // dialog does not.
    EXPECT_NE(host.bundleDialog().flags() & OFN_OVERWRITEPROMPT, 0u);
    EXPECT_NE(host.copyDialog().flags() & OFN_OVERWRITEPROMPT, 0u);
    EXPECT_NE(host.ports().saveDialog().flags() & OFN_OVERWRITEPROMPT, 0u);
    EXPECT_EQ(win32::CommonFileDialog(win32::CommonFileDialog::Kind::Save, kSaveListingDialogSettings).flags() &
                  OFN_OVERWRITEPROMPT,
              0u);
    // Runs one contract scenario inside this test, then counts the replace prompts it met.
    expectPasses(windowcontract::theTickedPatchesAreJoinedSavedOrAppliedToACopy);
    // The open image named as the copy (which the commands then refuse), and the copy named again.
    EXPECT_EQ(answers.replacePrompts(), 2);
}

// The state image of a row: 0 no box, 1 a cleared one, 2 a ticked one.
UINT boxOf(HWND table, int row)
{
    // The state image index sits in bits 12 to 15 of the item state, so it is shifted right by 12:
    // a ticked row's 0x2000 reads back as 2.
    return static_cast<UINT>(SendMessageW(table, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK)) >>
           12;
}

// What a click on a row's box does to it: the list view sets its state image and tells the window.
void clickBox(HWND table, int row, UINT image)
{
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    // INDEXTOSTATEIMAGEMASK puts the index into those same bits, so 2 becomes 0x2000.
    item.state = INDEXTOSTATEIMAGEMASK(image);
    SendMessageW(table, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// "Заголовок" in Windows-1251: a title in Cyrillic, for the picture.
const char* const kTitledPatch = ";C55v38\r\n;\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA\r\n;(c) x\r\n300: 00 01\r\n";

TEST_F(PatchCheckTest, PictureOfThePatchCheckWindow)
{
    wchar_t target[1024] = {};
    if (GetEnvironmentVariableW(L"DRAVIK_PATCH_CHECK_SCREENSHOT", target, 1024) == 0)
        GTEST_SKIP() << "DRAVIK_PATCH_CHECK_SCREENSHOT not set";
    // Adds a patch with a title in another script to the folder before the drop, so that title
    // shows in the picture.
    writeFile(patches / L"titled.vkp", bytesOf(kTitledPatch)); // a title in Cyrillic in the picture
    form->openImageFile(image);
    test::dropFiles(form->handle(), {patches});
    finishSurvey();
    win32::PatchCheckWindow* window = patchCheckWindow();
    ASSERT_NE(window, nullptr);
    RedrawWindow(window->handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    pump();
    Sleep(300);
    pump();
    EXPECT_TRUE(saveWindowPicture(window->handle(), windowsPathOf(target)));
}

// ---- porting a patch in conflict from the Patch check window

class PatchPortTest : public WindowTest {
protected:
    // The two generated firmware images, the second opened, and a hook into a cave made for the first dropped:
    // a conflict there.
    void SetUp() override
    {
        WindowTest::SetUp();
        // Writes the first generated firmware as from.bin and the second as image.bin. The patch
        // holds the first one's hook and cave behind a ;C55v24 head. With image.bin opened, the
        // patch dropped and the survey finished, every test starts with the Patch check window
        // showing that one row.
        const c166fw::Firmware first = c166fw::firstFirmware();
        writeFile(folder / L"from.bin", first.image);
        writeFile(folder / L"image.bin", c166fw::secondFirmware().image);
        const std::string text = ";C55v24\r\n" + c166fw::vkpLines(c166fw::hookAndCave(first, first));
        patch = folder / L"hook.vkp";
        writeFile(patch, Bytes(text.begin(), text.end()));
        form->openImageFile(folder / L"image.bin");
        test::dropFiles(form->handle(), {patch});
        finishSurvey();
    }

    win32::PatchCheckWindow* window() { return form->patchCheckHost().window(); }
    void selectFirstRow()
    {
        // Selects and focuses row 0, the dropped patch, as the user's click would.
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(window()->table, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    }

    std::filesystem::path patch;
};

// The folder of "save ported…": the shell's folder browser, the folder typed into its box as the user types it.
void answerFolderBrowser(ModalAnswers& answers, const std::filesystem::path& folder)
{
    // Queues the folder for the next folder browser; it is typed into the browser's box.
    answers.chooseFolder(folder.wstring());
}

// "port all…" with FROM: the question and the open dialog of several for the FROM files; the port done, the ported
// patch joins the table as a row of its own, no file yet. "save ported…": the folder browser (owned by the Patch
// check window, starting in the image's folder); the ported patch is written there, a box says so, and its row is
// that file.
TEST_F(PatchPortTest, PortAllHoldsThePortedPatchAndSavePortedWritesItIntoTheFolderChosen)
{
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(windowText(window()->portAllButton), L"port all\u2026");
    EXPECT_EQ(windowText(window()->savePortedButton), L"save ported\u2026");
    const std::filesystem::path ported = folder / L"ported";
    std::filesystem::create_directories(ported);
    // The answers are taken in order: Yes for the question, then from.bin in the dialog for the
    // FROM files.
    answers.pressInBox(IDYES);
    answers.chooseFile((folder / L"from.bin").wstring());
    click(window()->portAllButton);
    finishPort();
    finishSurvey(); // the ported patch joins the table
    EXPECT_EQ(answers.fileDialogs(), 1);
    EXPECT_TRUE(answers.folderBrowsers().empty());
    EXPECT_EQ(answers.boxes().size(), 1u); // the question
    ASSERT_EQ(SendMessageW(window()->table, LVM_GETITEMCOUNT, 0, 0), 2);
    // The ported patch is a second row of its own, with no file yet.
    EXPECT_EQ(cellText(window()->table, 1, 0), L"hook.vkp (ported)");
    EXPECT_EQ(cellText(window()->table, 1, 1), L"applies");
    EXPECT_EQ(cellText(window()->table, 0, 3).rfind(L"ported: see hook.vkp (ported)", 0), 0u)
        << utf8(cellText(window()->table, 0, 3));
    // Nothing is written to the folder before "save ported…".
    EXPECT_TRUE(std::filesystem::is_empty(ported));

    answerFolderBrowser(answers, ported);
    answers.acceptBox();
    click(window()->savePortedButton);
    finishSurvey(); // the written patch is the row
    ASSERT_EQ(answers.folderBrowsers().size(), 1u);
    const SeenFolderBrowser& browser = answers.folderBrowsers()[0];
    EXPECT_NE(browser.title.find(widen(kSavePortedFolderDialogTitle)), std::wstring::npos) << utf8(browser.title);
    EXPECT_EQ(browser.owner, window()->handle());
    EXPECT_EQ(browser.nameShown, folder.path().filename().wstring()) << "starts in the image's folder";
    ASSERT_EQ(answers.boxes().size(), 2u); // then what was written where
    // rfind with position 0 only matches at the start, so this checks that the box's text begins
    // with those words.
    EXPECT_EQ(answers.boxes()[1].text.rfind(L"1 ported patch written to " + ported.wstring() + L".", 0), 0u)
        << utf8(answers.boxes()[1].text);

    const c166fw::Firmware first = c166fw::firstFirmware();
    // The expected file has a ;C55v25 head and a line naming the two images and their versions,
    // then the hook and cave of the first firmware carried onto the second.
    const std::string expected =
        ";C55v25\r\n;(p) ported by dravik-patch from from.bin (C55, v24) to image.bin (C55, v25)\r\n" +
        c166fw::vkpLines(c166fw::hookAndCave(c166fw::secondFirmware(), first));
    EXPECT_EQ(readFile(ported / L"hook.vkp"), expected);
    // The first entry of the folder is hook.vkp, the name of the dropped patch.
    EXPECT_EQ(std::filesystem::directory_iterator(ported)->path().filename(), L"hook.vkp");

    ASSERT_EQ(SendMessageW(window()->table, LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_NE(cellText(window()->table, 1, 0).find(L"hook.vkp"), std::wstring::npos);
    // Once saved, the row shows the written file, and the "(ported)" mark is gone.
    EXPECT_EQ(cellText(window()->table, 1, 0).find(L"(ported)"), std::wstring::npos);
    EXPECT_EQ(cellText(window()->table, 1, 1), L"applies");
}

TEST_F(PatchPortTest, PictureOfThePortReport)
{
    // port.png, beside the Patch check window's picture.
    wchar_t target[1024] = {};
    if (GetEnvironmentVariableW(L"DRAVIK_PATCH_CHECK_SCREENSHOT", target, 1024) == 0)
        GTEST_SKIP() << "DRAVIK_PATCH_CHECK_SCREENSHOT not set";
    // The picture goes beside the file DRAVIK_PATCH_CHECK_SCREENSHOT names, as port.png.
    const std::filesystem::path picture = std::filesystem::path(windowsPathOf(target)).replace_filename(L"port.png");
    ASSERT_NE(window(), nullptr);
    selectFirstRow();
    // Three answers, taken in order: Yes for the question, from.bin for the FROM file, then
    // ported.vkp as the name in the save dialog.
    answers.pressInBox(IDYES);
    answers.chooseFile((folder / L"from.bin").wstring());
    answers.chooseFile((folder / L"ported.vkp").wstring());
    click(window()->portButton);
    finishPort();
    finishSurvey(); // the ported patch joins the table
    win32::RecordChecksWindow* report = form->patchCheckHost().ports().reportWindow();
    ASSERT_NE(report, nullptr);
    RedrawWindow(report->handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    pump();
    Sleep(300);
    pump();
    EXPECT_TRUE(saveWindowPicture(report->handle(), picture.wstring()));
}

} // namespace
} // namespace dravik::test

int wmain(int argc, wchar_t** argv)
{
    // Initialises OLE on this thread before any test and releases it after all have run.
    OleInitialize(nullptr);
    // Registers the standard and list-view classes of the common controls, which the window and
    // the Patch check table use.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    // InitGoogleTest removes its own flags from argv, and RUN_ALL_TESTS gives the result that is
    // returned as the exit code.
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    OleUninitialize();
    return result;
}
