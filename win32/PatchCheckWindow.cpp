#include "PatchCheckWindow.h"

#include "MessageBoxes.h"
#include "PatchPorts.h"
#include "UnicodeText.h"

#include <commctrl.h>
#include <shellapi.h>

namespace dravik::win32 {

namespace {

constexpr const wchar_t* kPatchCheckClass = L"DravikPatchCheck";
constexpr const wchar_t* kRecordChecksClass = L"DravikRecordChecks";
// A form's frame without the minimise box: the windows belong to the main window.
constexpr DWORD kStyle = kFormStyle & ~WS_MINIMIZEBOX;
constexpr DWORD kExStyle = kFormExStyle;
// The controls of the Patch check window and of the record checks window, numbered as the other forms number
// theirs.
enum class Control {
    Table,
    Clashes,
    CopyButton,
    RecordChecksText,
    CancelButton,
    SaveBundleButton,
    ApplyToCopyButton,
    PortButton
};
constexpr int kControlCount = 8;
constexpr ControlIds<Control> kControlIds(201, kControlCount);
constexpr UINT_PTR kSurveyTimer = 1;

// The list view's state images: none, a cleared box, a ticked box.
constexpr UINT kNoBox = 0;
constexpr UINT kClearedBox = 1;
constexpr UINT kTickedBox = 2;

UINT stateImageOf(UINT state) { return (state & LVIS_STATEIMAGEMASK) >> 12; }

// LF line ends as an edit control shows them: CR LF.
std::wstring editText(const std::string& utf8)
{
    std::wstring text;
    for (const wchar_t c : wideFromUtf8(utf8)) {
        if (c == L'\n')
            text += L'\r';
        text += c;
    }
    return text;
}

void registerClass(const wchar_t* name)
{
    registerWindowClass(
        {name, 0, LoadCursorW(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), nullptr, nullptr});
}

void setCell(HWND table, int row, int column, const std::string& utf8)
{
    std::wstring text = wideFromUtf8(utf8);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = text.data();
    if (column == 0)
        SendMessageW(table, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    else
        SendMessageW(table, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

} // namespace

PatchCheckWindow::PatchCheckWindow(HWND owner, const DpiScale& scale, HFONT font, PatchCheckCommands& commands,
                                   PatchPortCommands& ports)
    : m_commands(commands), m_ports(ports)
{
    namespace layout = patch_check_window;
    registerClass(kPatchCheckClass);
    createWindow(kExStyle, kPatchCheckClass, wideFromUtf8(layout::kFrame.caption).c_str(), kStyle,
                 frameBounds(layout::kFrame, scale, kStyle, kExStyle), owner);
    table = makeControl(handle(), WC_LISTVIEWW, layout::kTable, L"",
                        WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE,
                        kControlIds.of(Control::Table), scale, font);
    SendMessageW(table, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES,
                 LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    for (std::size_t i = 0; i < layout::kColumnHeadings.size(); ++i) {
        std::wstring heading = wideFromUtf8(layout::kColumnHeadings[i]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.fmt = i == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        column.cx = scale(layout::kColumnWidths[i]);
        column.pszText = heading.data();
        SendMessageW(table, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    clashesLabel = makeControl(handle(), L"STATIC", layout::kClashesLabel,
                               captionOf(layout::kClashesLabel.caption).c_str(), SS_LEFT, 0, -1, scale, font);
    clashes =
        makeControl(handle(), L"EDIT", layout::kClashes, L"",
                    WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                    WS_EX_CLIENTEDGE, kControlIds.of(Control::Clashes), scale, font);
    // Made in the order of their places, left to right: the order Tab takes.
    portButton =
        makePushButton(handle(), patch_port_window::kPortButton, kControlIds.of(Control::PortButton), scale, font);
    applyToCopyButton =
        makePushButton(handle(), layout::kApplyToCopyButton, kControlIds.of(Control::ApplyToCopyButton), scale, font);
    saveBundleButton =
        makePushButton(handle(), layout::kSaveBundleButton, kControlIds.of(Control::SaveBundleButton), scale, font);
    copyButton = makePushButton(handle(), layout::kCopyButton, kControlIds.of(Control::CopyButton), scale, font);
    progressLabel = makeControl(handle(), L"STATIC", layout::kProgressLabel, L"", SS_LEFT, 0, -1, scale, font);
    cancelButton = makePushButton(handle(), layout::kCancelButton, kControlIds.of(Control::CancelButton), scale, font);
    EnableWindow(cancelButton, FALSE);
}

void PatchCheckWindow::startPolling() { SetTimer(handle(), kSurveyTimer, kSurveyPollMilliseconds, nullptr); }

void PatchCheckWindow::stopPolling() { KillTimer(handle(), kSurveyTimer); }

void PatchCheckWindow::showChosen(int row)
{
    const auto& rows = m_commands.report().rows;
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size())
        return;
    const PatchCheckRow& data = rows[static_cast<std::size_t>(row)];
    const UINT image = !data.choosable ? kNoBox : data.chosen ? kTickedBox : kClearedBox;
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(image);
    const bool filling = m_filling;
    m_filling = true;
    SendMessageW(table, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    m_filling = filling;
}

void PatchCheckWindow::showReport(const PatchCheckReport& report)
{
    m_filling = true;
    SendMessageW(table, LVM_DELETEALLITEMS, 0, 0);
    m_verdictColours.clear();
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        const PatchCheckRow& row = report.rows[i];
        const int r = static_cast<int>(i);
        setCell(table, r, 0, row.name);
        setCell(table, r, 1, row.verdict);
        setCell(table, r, 2, row.records);
        setCell(table, r, 3, row.detail);
        setCell(table, r, 4, row.title);
        setCell(table, r, 5, row.firmware);
        m_verdictColours.push_back(colourOf(row.verdictRgb));
        showChosen(r);
    }
    m_filling = false;
    std::string lines;
    for (const std::string& clash : report.clashes)
        lines += (lines.empty() ? "" : "\n") + clash;
    SetWindowTextW(clashes, editText(lines).c_str());
}

LRESULT PatchCheckWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (const std::optional<Control> control = kControlIds.control(LOWORD(wParam));
            control && HIWORD(wParam) == BN_CLICKED) {
            switch (*control) {
            case Control::CopyButton:
                m_commands.copyReport();
                return 0;
            case Control::SaveBundleButton:
                m_commands.saveBundle();
                return 0;
            case Control::ApplyToCopyButton:
                m_commands.applyToCopy();
                return 0;
            case Control::PortButton: {
                const LRESULT selected = SendMessageW(table, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
                m_ports.portRow(selected < 0 ? std::nullopt : std::optional<std::size_t>(selected));
                return 0;
            }
            case Control::CancelButton:
                m_commands.cancelSurvey();
                return 0;
            default:
                break;
            }
        }
        break;
    case WM_TIMER:
        if (wParam == kSurveyTimer) {
            m_commands.pollSurvey();
            return 0;
        }
        break;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->hwndFrom != table)
            break;
        if (header->code == LVN_ITEMCHANGED) {
            // A click on a row's box: the commands take it, and the box shows what they made of it (a row that
            // cannot be joined keeps none).
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            if (!m_filling && change->iItem >= 0 && (change->uChanged & LVIF_STATE) != 0 &&
                stateImageOf(change->uNewState) != stateImageOf(change->uOldState)) {
                m_commands.setChosen(static_cast<std::size_t>(change->iItem),
                                     stateImageOf(change->uNewState) == kTickedBox);
                showChosen(change->iItem);
            }
            return 0;
        }
        if (header->code == NM_DBLCLK) {
            const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
            if (activate->iItem >= 0)
                m_commands.showRecordChecks(static_cast<std::size_t>(activate->iItem));
            return 0;
        }
        if (header->code == NM_CUSTOMDRAW) {
            auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
            switch (draw->nmcd.dwDrawStage) {
            case CDDS_PREPAINT:
                return CDRF_NOTIFYITEMDRAW;
            case CDDS_ITEMPREPAINT:
                return CDRF_NOTIFYSUBITEMDRAW;
            case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
                const std::size_t row = draw->nmcd.dwItemSpec;
                draw->clrText = draw->iSubItem == 1 && row < m_verdictColours.size() ? m_verdictColours[row]
                                                                                     : GetSysColor(COLOR_WINDOWTEXT);
                return CDRF_NEWFONT;
            }
            default:
                return CDRF_DODEFAULT;
            }
        }
        break;
    }
    case WM_NEXTDLGCTL: {
        // Sent by a multi-line edit control for Tab, as to a dialog: the next or previous focus stop, or the
        // control named.
        const HWND next =
            LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(handle(), GetFocus(), wParam != 0);
        if (next != nullptr)
            SetFocus(next);
        return 0;
    }
    case WM_CLOSE:
        ShowWindow(handle(), SW_HIDE);
        return 0;
    default:
        break;
    }
    return defaultHandling(message, wParam, lParam);
}

RecordChecksWindow::RecordChecksWindow(HWND owner, const DpiScale& scale, HFONT font)
{
    namespace layout = patch_check_window;
    registerClass(kRecordChecksClass);
    createWindow(kExStyle, kRecordChecksClass, L"", kStyle,
                 frameBounds(layout::kRecordChecksFrame, scale, kStyle, kExStyle), owner);
    text =
        makeControl(handle(), L"EDIT", layout::kRecordChecksText, L"",
                    WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                    0, kControlIds.of(Control::RecordChecksText), scale, font);
}

void RecordChecksWindow::showText(const std::string& caption, const std::string& checks)
{
    SetWindowTextW(handle(), wideFromUtf8(caption).c_str());
    SetWindowTextW(text, editText(checks).c_str());
}

LRESULT RecordChecksWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        ShowWindow(handle(), SW_HIDE);
        return 0;
    }
    return defaultHandling(message, wParam, lParam);
}

PatchCheckHost::PatchCheckHost(HWND mainWindow, const DpiScale& scale, HFONT formFont, HFONT memoFont,
                               MainWindowCommands& commands)
    : m_mainWindow(mainWindow), m_scale(scale), m_formFont(formFont), m_memoFont(memoFont),
      m_dialog(CommonFileDialog::Kind::OpenSeveral, kCheckPatchesDialogSettings),
      m_bundleDialog(CommonFileDialog::Kind::Save, kSaveListingDialogSettings),
      m_copyDialog(CommonFileDialog::Kind::Save, kPatchedCopyDialogSettings),
      m_ports(std::make_unique<PatchPorts>(mainWindow, scale, memoFont, m_commands)), m_commands(commands, *this)
{
    DragAcceptFiles(m_mainWindow, TRUE);
}

PatchCheckHost::~PatchCheckHost() = default;

void PatchCheckHost::takeDrop(HDROP drop)
{
    std::vector<std::filesystem::path> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
        paths.emplace_back(name);
    }
    DragFinish(drop);
    m_commands.dropFiles(paths);
}

std::optional<std::vector<std::filesystem::path>> PatchCheckHost::runCheckPatchesDialog()
{
    return m_dialog.executeSeveral(m_mainWindow);
}

PatchCheckWindow& PatchCheckHost::ensureWindow()
{
    if (!m_window)
        m_window =
            std::make_unique<PatchCheckWindow>(m_mainWindow, m_scale, m_formFont, m_commands, m_ports->commands());
    return *m_window;
}

void PatchCheckHost::showPatchCheck(const PatchCheckReport& report)
{
    ensureWindow().showReport(report);
    ShowWindow(m_window->handle(), SW_SHOWNORMAL);
    SetForegroundWindow(m_window->handle());
}

void PatchCheckHost::startSurveyPolling() { ensureWindow().startPolling(); }

void PatchCheckHost::stopSurveyPolling()
{
    if (m_window)
        m_window->stopPolling();
}

void PatchCheckHost::showSurveyProgress(const std::string& text, bool cancellable)
{
    PatchCheckWindow& window = ensureWindow();
    SetWindowTextW(window.progressLabel, wideFromUtf8(text).c_str());
    EnableWindow(window.cancelButton, cancellable ? TRUE : FALSE);
    if (!IsWindowVisible(window.handle())) {
        ShowWindow(window.handle(), SW_SHOWNORMAL);
        SetForegroundWindow(window.handle());
    }
}

void PatchCheckHost::showRecordChecks(const std::string& caption, const std::string& text)
{
    if (!m_recordChecks)
        m_recordChecks = std::make_unique<RecordChecksWindow>(m_mainWindow, m_scale, m_memoFont);
    m_recordChecks->showText(caption, text);
    ShowWindow(m_recordChecks->handle(), SW_SHOWNORMAL);
    SetForegroundWindow(m_recordChecks->handle());
}

void PatchCheckHost::putTextOnClipboard(const std::string& text)
{
    const std::wstring wide = wideFromUtf8(text);
    win32::putTextOnClipboard(m_mainWindow,
                              std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::optional<std::filesystem::path> PatchCheckHost::runSaveBundleDialog(const std::filesystem::path& suggested)
{
    m_bundleDialog.suggestName(suggested);
    return m_bundleDialog.execute(m_window ? m_window->handle() : m_mainWindow);
}

std::optional<std::filesystem::path> PatchCheckHost::runPatchedCopyDialog(const std::filesystem::path& suggested)
{
    m_copyDialog.suggestName(suggested);
    return m_copyDialog.execute(m_window ? m_window->handle() : m_mainWindow);
}

void PatchCheckHost::showMessageBox(const MessageBoxRequest& request) { showSystemMessageBox(request); }

} // namespace dravik::win32
