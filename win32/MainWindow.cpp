/*
 * Builds the main window on the Windows API and carries out the MainWindowView requests of its
 * MainWindowCommands. The constructor registers the window class and creates the frame at its
 * scaled designed size. It then creates the child controls, records their handles in
 * layout::Control order, sets the focus order, shows the startup text and builds the patch-check
 * host that the memo's extra menu entries call. Control events go to m_commands.handle. The memo
 * methods first flush m_memoLines, so the memo's model holds every appended line before it is
 * read, selected, copied or before waiting messages are dispatched.
 */
#include "MainWindow.h"

#include "MessageBoxes.h"
#include "MessagePump.h"
#include "PatchCheckWindow.h"
#include "UnicodeText.h"
#include "WebAddress.h"
#include "Windows1252.h"

#include <shellapi.h>

#include <stdexcept>
#include <system_error>

namespace dravik {

// The destructor clears this pointer only while it still points at the window being destroyed.
MainWindow* g_mainWindow = nullptr;

namespace {

namespace layout = main_window;

// Other programs and the tests find the window by its class name.
constexpr const wchar_t* kClassName = L"TForm1";

// Command ids for the controls begin at 101: of() gives a control's id, and control() maps a
// WM_COMMAND id back, or gives no value for an id that names no control.
constexpr win32::ControlIds<layout::Control> kControlIds(101, layout::kControlCount);

// The browser used when MainWindowSeams::browser is empty: it hands the address to the shell's
// open verb.
void shellOpen(const std::wstring& address)
{
    // The result is not looked at: without a browser nothing happens.
    ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOW);
}

// Loads the MAINICON resource at size by size pixels; the constructor asks once for the large and
// once for the small system icon size.
HICON loadMainIcon(int size)
{
    return static_cast<HICON>(LoadImageW(win32::moduleInstance(), L"MAINICON", IMAGE_ICON, size, size, 0));
}

} // namespace

// m_memoLines wraps listingMemo's model, which works because listingMemo is declared, and so
// constructed, before it; the memo uses the seam's menu chooser, or the system one when that is
// null.
MainWindow::MainWindow(const win32::DpiScale& scale, std::size_t memoBudget, MainWindowSeams seams)
    : openDialog(win32::CommonFileDialog::Kind::Open, kOpenImageDialogSettings),
      listingMemo(memoBudget, seams.menuChooser != nullptr ? *seams.menuChooser : win32::systemMenuChooser()),
      saveDialog(win32::CommonFileDialog::Kind::Save, kSaveListingDialogSettings), m_scale(scale),
      m_formFont(win32::makeFormFont(scale)), m_memoFont(win32::makeMemoFont(scale)), m_memoLines(listingMemo.model()),
      m_commands(*this), m_browser(seams.browser ? std::move(seams.browser) : shellOpen),
      m_dispatchObserver(std::move(seams.onDispatch))
{
    // Arrow cursor and the button-face colour as background; a system colour is given as its index
    // plus one, as a class brush requires.
    win32::registerWindowClass({kClassName, 0, LoadCursorW(nullptr, IDC_ARROW),
                                reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), loadMainIcon(GetSystemMetrics(SM_CXICON)),
                                loadMainIcon(GetSystemMetrics(SM_CXSMICON))});

    // The outer rectangle for the scaled frame under these styles; WM_GETMINMAXINFO computes the
    // same rectangle, so both sizes agree.
    const RECT bounds = win32::frameBounds(layout::kFrame, m_scale, win32::kFormStyle, win32::kFormExStyle);
    createWindow(win32::kFormExStyle, kClassName, win32::captionOf(layout::kFrame.caption).c_str(), win32::kFormStyle,
                 bounds, nullptr);
    // Creating a window larger than the screen clamps it before this window can answer WM_GETMINMAXINFO.
    SetWindowPos(handle(), nullptr, 0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Cleared again in WM_DESTROY and in the destructor, each time only while it still names this
    // window.
    win32::setMainWindowHandle(handle());

    // In the form's creation order.
    scanGauge.create(handle(), m_scale.rect(layout::kScanGauge.bounds), m_formFont.get(),
                     m_scale(gauge_look::kBorderWidth));
    makerLink.create(handle(), layout::kMakerLink, win32::colourOf(layout::kMakerLinkTextRgb), m_scale);
    // The link and the banner report through onEvent, while the push buttons report through
    // WM_COMMAND; both paths end in m_commands.handle.
    makerLink.onEvent = [this](ControlEvent event) { m_commands.handle(layout::Control::MakerLink, event); };
    sponsorBanner.create(handle(), layout::kSponsorBanner, L"BANNER", m_scale);
    sponsorBanner.onEvent = [this](ControlEvent event) { m_commands.handle(layout::Control::SponsorBanner, event); };
    openButton = win32::makePushButton(handle(), layout::kOpenButton, kControlIds.of(layout::Control::OpenButton),
                                       m_scale, m_formFont.get());
    listingMemo.create(handle(), kControlIds.of(layout::Control::ListingMemo),
                       m_scale.rect(layout::kListingMemo.bounds), m_memoFont.get());
    listingMemo.setColours(win32::colourOf(layout::kMemoBackgroundRgb), win32::colourOf(layout::kMemoTextRgb));
    copyButton = win32::makePushButton(handle(), layout::kCopyButton, kControlIds.of(layout::Control::CopyButton),
                                       m_scale, m_formFont.get());
    saveButton = win32::makePushButton(handle(), layout::kSaveButton, kControlIds.of(layout::Control::SaveButton),
                                       m_scale, m_formFont.get());
    helpButton = win32::makePushButton(handle(), layout::kHelpButton, kControlIds.of(layout::Control::HelpButton),
                                       m_scale, m_formFont.get());
    // In the order of layout::Control.
    m_controls = {
        scanGauge.handle(), makerLink.handle(), sponsorBanner.handle(), openButton, listingMemo.handle(), copyButton,
        saveButton,         helpButton};
    // The focus order looks controls up in m_controls, so m_controls has to be filled before this
    // call.
    win32::setFocusOrder(layout::kTabOrder, [this](layout::Control c) { return control(c); });

    m_commands.showStartupText();
    m_patchCheckHost =
        std::make_unique<win32::PatchCheckHost>(handle(), m_scale, m_formFont.get(), m_memoFont.get(), m_commands);
    // These entries dereference m_patchCheckHost, which is created just above, so the menu can
    // only call them once it exists.
    listingMemo.extraMenuEntries = {
        {wideFromUtf8(kCheckPatchesMenuEntry), [this] { m_patchCheckHost->commands().checkPatchesFromDialog(); }},
        {wideFromUtf8(kCheckFolderMenuEntry), [this] { m_patchCheckHost->commands().checkFolderFromDialog(); }}};
}

MainWindow::~MainWindow()
{
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
    // The global handle is cleared when it names this window, or when this window has no handle
    // left.
    if (win32::mainWindowHandle() == handle() || handle() == nullptr)
        win32::setMainWindowHandle(nullptr);
}

void MainWindow::show(int showCommand)
{
    ShowWindow(handle(), showCommand);
    UpdateWindow(handle());
}

void MainWindow::openImageFile(const std::filesystem::path& path) { m_commands.openImageFile(path); }

// Flushes first so that lines still waiting in m_memoLines are included, then writes the model's
// text to sink as Windows-1252.
void MainWindow::writeMemoText(ByteSink& sink)
{
    m_memoLines.flush();
    listingMemo.model().writeWindows1252Text(sink);
}

// Takes a start and a length, while the memo takes two ends: start 10 with length 5 selects from
// 10 to 15.
void MainWindow::memoSetSelection(int start, int length)
{
    m_memoLines.flush();
    listingMemo.setSelection(start, start + length);
}

void MainWindow::memoSelectAll()
{
    m_memoLines.flush();
    listingMemo.setSelection(0, listingMemo.model().length());
}

void MainWindow::memoCopyToClipboard()
{
    m_memoLines.flush();
    // As the edit control's copy: an empty memo has nothing to copy, and the clipboard stays as it was.
    if (listingMemo.model().length() > 0)
        win32::putTextOnClipboard(handle(), listingMemo.text());
}

std::optional<std::filesystem::path> MainWindow::runOpenDialog() { return openDialog.execute(handle()); }
std::optional<std::filesystem::path> MainWindow::runSaveDialog() { return saveDialog.execute(handle()); }

// Only an address that isWebAddress accepts reaches m_browser, after conversion from UTF-8 to wide
// text; anything else is ignored.
void MainWindow::openInBrowser(const std::string& address)
{
    if (isWebAddress(address))
        m_browser(wideFromUtf8(address));
}

void MainWindow::setLinkFontStyle(unsigned styles) { makerLink.setFontStyle(styles); }

// Order: lines into the memo, then the observer, then the waiting messages, which are dispatched
// under the current input hold.
void MainWindow::dispatchWaitingMessages()
{
    m_memoLines.flush();
    if (m_dispatchObserver)
        m_dispatchObserver();
    win32::dispatchWaitingMessages(handle(), m_inputHeld);
}

// Input that waited while held is discarded only on the change from held to not held, so it never
// runs after the hold ends.
void MainWindow::setInputHeld(bool held)
{
    if (m_inputHeld && !held)
        win32::discardWaitingInput();
    m_inputHeld = held;
}

void MainWindow::closeMainWindow()
{
    if (handle() != nullptr)
        DestroyWindow(handle());
}

void MainWindow::showMessageBox(const MessageBoxRequest& request) { win32::showSystemMessageBox(request); }

LRESULT MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // Only BN_CLICKED notifications are turned into events; other notifications are swallowed
        // and still return 0.
        if (HIWORD(wParam) == BN_CLICKED) {
            if (const std::optional<layout::Control> control = kControlIds.control(LOWORD(wParam)))
                m_commands.handle(*control, ControlEvent::Click);
        }
        return 0;
    case WM_GETMINMAXINFO: {
        // The window keeps its designed size even on a screen smaller than it.
        const RECT frame = win32::frameBounds(layout::kFrame, m_scale, win32::kFormStyle, win32::kFormExStyle);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        // Both the largest drag size and the maximized size are set to the designed frame, so
        // maximizing cannot grow the window past its design.
        limits->ptMaxTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
        limits->ptMaxSize = limits->ptMaxTrackSize;
        return 0;
    }
    case WM_ACTIVATE:
        // The focus goes back to the control that had it, or to the first in the focus order.
        if (LOWORD(wParam) == WA_INACTIVE) {
            // Only a child of this window is remembered, so focus outside the form is never given
            // back.
            const HWND focused = GetFocus();
            if (focused != nullptr && IsChild(handle(), focused))
                m_focusedControl = focused;
        } else {
            // IsWindow guards against a remembered control that has been destroyed since; the
            // fallback is the first control in kTabOrder.
            SetFocus(m_focusedControl != nullptr && IsWindow(m_focusedControl) ? m_focusedControl
                                                                               : control(layout::kTabOrder.front()));
        }
        return 0;
    case WM_DROPFILES:
        // For WM_DROPFILES, wParam is the HDROP that describes the dropped files.
        m_patchCheckHost->takeDrop(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_CLOSE:
        // While the open command runs, the close only marks the application to end when it is done.
        if (m_commands.requestClose())
            DestroyWindow(handle());
        return 0;
    case WM_DESTROY:
        if (win32::mainWindowHandle() == handle())
            win32::setMainWindowHandle(nullptr);
        // Posting the quit message ends the application's message loop once the main window is
        // gone.
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return defaultHandling(message, wParam, lParam);
}

} // namespace dravik
