#include "MainWindow.h"

#include "MessagePump.h"
#include "PatchCheckWindow.h"
#include "SystemMessageBox.h"
#include "WebAddress.h"
#include "WideText.h"
#include "Windows1252.h"

#include <shellapi.h>

#include <stdexcept>
#include <system_error>

namespace dravik {

MainWindow* g_mainWindow = nullptr;

namespace {

constexpr const wchar_t* kClassName = L"TForm1";
constexpr const wchar_t* kCaption = L"Dravik";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

enum ControlId : int { kOpenFileId = 101, kMemoId, kCopyId, kSaveVkpId, kHelpId };

void shellOpen(const std::wstring& address)
{
    // The result is not looked at: without a browser nothing happens.
    ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOW);
}

HICON loadMainIcon(int size)
{
    return static_cast<HICON>(LoadImageW(win32::moduleInstance(), L"MAINICON", IMAGE_ICON, size, size, 0));
}

} // namespace

MainWindow::MainWindow(const win32::DpiScale& scale)
    : openDialog(win32::CommonFileDialog::Kind::Open, kOpenImageDialogSettings),
      saveDialog(win32::CommonFileDialog::Kind::Save, kSaveListingDialogSettings), m_scale(scale),
      m_formFont(win32::makeFormFont(scale)), m_memoFont(win32::makeMemoFont(scale)), m_memoLines(listingMemo),
      m_commands(*this), m_browser(shellOpen)
{
    win32::registerWindowClass({kClassName, 0, LoadCursorW(nullptr, IDC_ARROW),
                                reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), loadMainIcon(GetSystemMetrics(SM_CXICON)),
                                loadMainIcon(GetSystemMetrics(SM_CXSMICON))});

    // The outer frame at 227, 133 around a client area of 690 x 546.
    RECT frame = {0, 0, m_scale(690), m_scale(546)};
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    const RECT bounds{m_scale(227), m_scale(133), m_scale(227) + frame.right - frame.left,
                      m_scale(133) + frame.bottom - frame.top};
    createWindow(kExStyle, kClassName, kCaption, kStyle, bounds, nullptr);
    // Creating a window larger than the screen clamps it before this window can answer WM_GETMINMAXINFO.
    SetWindowPos(handle(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    win32::setMainWindowHandle(handle());

    // In the form's creation order, which is also the order of the focus: open, memo, copy, save, help.
    scanGauge.create(handle(), m_scale.rect(88, 8, 593, 25), m_formFont.get(), m_scale(gauge_look::kBorderWidth));
    makerLink.create(handle(), m_scale(8), m_scale(416), m_scale(13), L"Tolmera", m_scale);
    makerLink.onClick = [this] { openMakerSite(makerLink.handle()); };
    makerLink.onMouseEnter = [this] { underlineMakerLink(makerLink.handle()); };
    makerLink.onMouseLeave = [this] { plainMakerLink(makerLink.handle()); };
    sponsorBanner.create(handle(), m_scale.rect(8, 448, 670, 90), L"BANNER", m_scale);
    sponsorBanner.onClick = [this] { openSponsorShop(sponsorBanner.handle()); };
    openButton =
        win32::makePushButton(handle(), L"Open Fubu", kOpenFileId, m_scale.rect(8, 8, 75, 25), m_formFont.get());
    listingMemo.create(handle(), kMemoId, m_scale.rect(8, 48, 673, 361), m_memoFont.get());
    listingMemo.setColours(RGB(192, 192, 192), RGB(0, 0, 128)); // clSilver, clNavy
    copyButton = win32::makePushButton(handle(), L"copy to clipboard", kCopyId, m_scale.rect(480, 416, 97, 25),
                                       m_formFont.get());
    saveButton =
        win32::makePushButton(handle(), L"save vkp", kSaveVkpId, m_scale.rect(376, 416, 97, 25), m_formFont.get());
    helpButton =
        win32::makePushButton(handle(), L"help / about", kHelpId, m_scale.rect(584, 416, 97, 25), m_formFont.get());

    m_commands.showStartupText();
    m_patchChecks =
        std::make_unique<win32::PatchChecks>(handle(), m_scale, m_formFont.get(), m_memoFont.get(), m_commands);
    listingMemo.extraMenuCaption = wideFromUtf8(kCheckPatchesMenuEntry);
    listingMemo.extraMenuCommand = [this] { m_patchChecks->commands().checkPatchesFromDialog(); };
}

MainWindow::~MainWindow()
{
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
    if (win32::mainWindowHandle() == handle() || handle() == nullptr)
        win32::setMainWindowHandle(nullptr);
}

void MainWindow::show(int showCommand)
{
    ShowWindow(handle(), showCommand);
    UpdateWindow(handle());
}

void MainWindow::openImage(HWND) { m_commands.openImage(); }
void MainWindow::openImageFile(const std::filesystem::path& path) { m_commands.openImageFile(path); }
void MainWindow::copyListing(HWND) { m_commands.copyListing(); }
void MainWindow::openMakerSite(HWND) { m_commands.openMakerSite(); }
void MainWindow::underlineMakerLink(HWND) { m_commands.underlineMakerLink(); }
void MainWindow::plainMakerLink(HWND) { m_commands.plainMakerLink(); }
void MainWindow::saveListing(HWND) { m_commands.saveListing(); }
void MainWindow::showHelp(HWND) { m_commands.showHelp(); }
void MainWindow::openSponsorShop(HWND) { m_commands.openSponsorShop(); }

void MainWindow::setBrowserForTesting(std::function<void(const std::wstring&)> browser)
{
    m_browser = browser ? std::move(browser) : shellOpen;
}

void MainWindow::setDispatchObserverForTesting(std::function<void()> observer)
{
    m_dispatchObserver = std::move(observer);
}

std::string MainWindow::memoText()
{
    m_memoLines.flush();
    return toWindows1252(listingMemo.text());
}

void MainWindow::memoSetSelection(int start, int length)
{
    m_memoLines.flush();
    listingMemo.setSelection(start, start + length);
}

void MainWindow::memoSelectAll()
{
    m_memoLines.flush();
    listingMemo.setSelection(0, static_cast<int>(listingMemo.text().size()));
}

void MainWindow::memoCopyToClipboard()
{
    m_memoLines.flush();
    // As the edit control's copy: an empty memo has nothing to copy, and the clipboard stays as it was.
    if (!listingMemo.text().empty())
        win32::putTextOnClipboard(handle(), listingMemo.text());
}

std::optional<std::filesystem::path> MainWindow::runOpenDialog() { return openDialog.execute(handle()); }
std::optional<std::filesystem::path> MainWindow::runSaveDialog() { return saveDialog.execute(handle()); }

void MainWindow::openInBrowser(const std::string& address)
{
    if (isWebAddress(address))
        m_browser(wideFromUtf8(address));
}

void MainWindow::setLinkFontStyle(unsigned styles) { makerLink.setFontStyle(styles); }

void MainWindow::dispatchWaitingMessages()
{
    m_memoLines.flush();
    if (m_dispatchObserver)
        m_dispatchObserver();
    win32::dispatchWaitingMessages(handle(), m_inputHeld);
}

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
        if (HIWORD(wParam) == BN_CLICKED) {
            const auto sender = reinterpret_cast<HWND>(lParam);
            switch (LOWORD(wParam)) {
            case kOpenFileId:
                openImage(sender);
                return 0;
            case kCopyId:
                copyListing(sender);
                return 0;
            case kSaveVkpId:
                saveListing(sender);
                return 0;
            case kHelpId:
                showHelp(sender);
                return 0;
            default:
                break;
            }
        }
        return 0;
    case WM_GETMINMAXINFO: {
        // The handle() keeps its designed size even on a screen smaller than it.
        RECT frame = {0, 0, m_scale(690), m_scale(546)};
        AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMaxTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
        limits->ptMaxSize = limits->ptMaxTrackSize;
        return 0;
    }
    case WM_ACTIVATE:
        // The focus goes back to the control that had it, or to the first in the focus order.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focused = GetFocus();
            if (focused != nullptr && IsChild(handle(), focused))
                m_focusedControl = focused;
        } else {
            SetFocus(m_focusedControl != nullptr && IsWindow(m_focusedControl) ? m_focusedControl : openButton);
        }
        return 0;
    case WM_DROPFILES:
        m_patchChecks->takeDrop(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_CLOSE:
        // While the open command runs, the close only marks the application to end when it is done.
        if (m_commands.closeQuery())
            DestroyWindow(handle());
        return 0;
    case WM_DESTROY:
        if (win32::mainWindowHandle() == handle())
            win32::setMainWindowHandle(nullptr);
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return defaultHandling(message, wParam, lParam);
}

} // namespace dravik
