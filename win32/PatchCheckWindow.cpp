/*
 * Builds and drives two windows owned by the main window. One shows a patch survey report in a
 * list view with tick boxes, filters, a clash list and command buttons; the other shows one row's
 * record checks as read-only text. PatchCheckHost creates them on first need and turns the
 * commands' calls into window updates, dialogs and message boxes, while the window turns clicks,
 * ticks, filter edits, timers and dropped files back into calls on PatchCheckCommands and
 * PatchPortCommands. m_filling silences the list view's change notices while the program sets rows
 * and boxes itself, so only the user's changes reach the commands. m_shown maps table rows to
 * report rows.
 */
#include "PatchCheckWindow.h"

#include "MessageBoxes.h"
#include "PatchPorts.h"
#include "UnicodeText.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

namespace dravik::win32 {

namespace {

constexpr const wchar_t* kPatchCheckClass = L"DravikPatchCheck";
constexpr const wchar_t* kRecordChecksClass = L"DravikRecordChecks";
// A form's frame the user can resize, without the minimise box: the windows belong to the main window.
constexpr DWORD kStyle = (kFormStyle & ~WS_MINIMIZEBOX) | WS_THICKFRAME | WS_MAXIMIZEBOX;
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
    PortButton,
    VerdictFilter,
    TextFilter,
    TickAllButton,
    TickNoneButton,
    PortAllButton,
    SavePortedButton
};
// Must equal the number of Control values; with the base 201 it lets kControlIds give each control
// its command id and map a WM_COMMAND id back to a Control.
constexpr int kControlCount = 14;
constexpr ControlIds<Control> kControlIds(201, kControlCount);
// Distinct ids let WM_TIMER tell the survey poll from the port poll; both run at
// kSurveyPollMilliseconds.
constexpr UINT_PTR kSurveyTimer = 1;
constexpr UINT_PTR kPortTimer = 2;
// A selected row keeps its colours on this background, not the system's highlight.
constexpr COLORREF kSelectedBackground = RGB(0xCC, 0xE4, 0xF7);

// The list view's state images: none, a cleared box, a ticked box.
constexpr UINT kNoBox = 0;
// State image indices as LVS_EX_CHECKBOXES sets them up: 1 is a cleared box, 2 a ticked one, and 0
// shows no box.
constexpr UINT kClearedBox = 1;
constexpr UINT kTickedBox = 2;

// The state image index sits in bits 12 to 15 of an item's state: INDEXTOSTATEIMAGEMASK(2) is
// 0x2000, and this gives back 2.
UINT stateImageOf(UINT state) { return (state & LVIS_STATEIMAGEMASK) >> 12; }

// LF line ends as an edit control shows them: CR LF.
std::wstring editText(const std::string& utf8)
{
    // Every LF gets a CR in front of it, whatever comes before it: "a\nb" becomes "a\r\nb".
    std::wstring text;
    for (const wchar_t c : wideFromUtf8(utf8)) {
        if (c == L'\n')
            text += L'\r';
        text += c;
    }
    return text;
}

// The edit control's text, with a scroll bar only where the text goes past its edge: an empty box shows none.
void setEditText(HWND edit, const std::wstring& text)
{
    // Measures each line in the control's own font and decides both scroll bars from that.
    SetWindowTextW(edit, text.c_str());
    RECT client{};
    GetClientRect(edit, &client);
    const HDC dc = GetDC(edit);
    // The control's font is selected so the extents and the line height match what the control
    // draws; the old object is put back before the DC is released.
    const auto old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    LONG widest = 0;
    int lines = 0;
    // Splits at LF; running while at <= size makes a text that ends in LF count a last empty line,
    // and an empty text one line of width 0. "ab\r\ncd" gives two lines, each measured without its
    // CR.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos)
            end = text.size();
        std::size_t length = end - at;
        if (length > 0 && text[at + length - 1] == L'\r')
            --length;
        SIZE size{};
        if (length > 0)
            GetTextExtentPoint32W(dc, text.c_str() + at, static_cast<int>(length), &size);
        // Empty lines leave size at zero and never widen the result.
        widest = std::max(widest, size.cx);
        ++lines;
        at = end + 1;
    }
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
    const bool empty = text.empty();
    // A zero line height is taken as 1 so the comparison below still works.
    const LONG height = metrics.tmHeight > 0 ? metrics.tmHeight : 1;
    // The horizontal bar shows when the widest line plus 8 pixels passes the client width; the
    // vertical bar shows when lines times line height passes the client height, as with 10 lines
    // of 16 pixels in a box 150 pixels high.
    ShowScrollBar(edit, SB_HORZ, !empty && widest + 8 > client.right);
    ShowScrollBar(edit, SB_VERT, !empty && lines * height > client.bottom);
}

std::string windowTextUtf8(HWND window)
{
    // Sized for the reported length plus the terminator, then cut to what GetWindowTextW actually
    // copied, since the reported length can be the larger.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return utf8FromWide(text);
}

void registerClass(const wchar_t* name)
{
    // An arrow cursor and the button face as background; each window's constructor makes this call
    // for its class.
    registerWindowClass(
        {name, 0, LoadCursorW(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), nullptr, nullptr});
}

void setCell(HWND table, int row, int column, const std::string& utf8)
{
    // pszText points into text, which lives until both messages have returned.
    std::wstring text = wideFromUtf8(utf8);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = text.data();
    // Column 0 inserts the row at index row; the other columns set text on a row that must already
    // exist, so callers fill column 0 first.
    if (column == 0)
        SendMessageW(table, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    else
        SendMessageW(table, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The client area's size in the units of the description.
LayoutRect designClient(HWND window, const DpiScale& scale)
{
    RECT client{};
    GetClientRect(window, &client);
    // Turns pixels back into 96-dpi design units: at 144 dpi a client 600 pixels wide is 400
    // units.
    return {0, 0, MulDiv(client.right, 96, scale.dpi()), MulDiv(client.bottom, 96, scale.dpi())};
}

void moveTo(HWND control, const patch_check_window::Stretch& stretch, const LayoutRect& client, const DpiScale& scale)
{
    // placeIn fits the stretch to the client size in design units, and scale.rect turns the result
    // into pixels.
    const RECT r = scale.rect(patch_check_window::placeIn(stretch, client.width, client.height));
    MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// The outer size of a window whose client area is width by height, in the description's units.
POINT frameSize(int width, int height, const DpiScale& scale)
{
    // The client size scaled to pixels, then grown by the frame that kStyle and kExStyle give,
    // with no menu.
    RECT r{0, 0, scale(width), scale(height)};
    AdjustWindowRectEx(&r, kStyle, FALSE, kExStyle);
    return {r.right - r.left, r.bottom - r.top};
}

} // namespace

// Creates the frame, then its controls; the buttons are made in the order Tab moves through them.
PatchCheckWindow::PatchCheckWindow(HWND owner, const DpiScale& scale, HFONT font, PatchCheckCommands& commands,
                                   PatchPortCommands& ports, std::function<void(HDROP)> takeDrop)
    : m_scale(scale), m_commands(commands), m_ports(ports), m_takeDrop(std::move(takeDrop))
{
    namespace layout = patch_check_window;
    registerClass(kPatchCheckClass);
    createWindow(kExStyle, kPatchCheckClass, wideFromUtf8(layout::kFrame.caption).c_str(), kStyle,
                 frameBounds(layout::kFrame, scale, kStyle, kExStyle), owner);
    imageLine = makeControl(handle(), L"STATIC", layout::kImageLine, L"", SS_LEFT | SS_PATHELLIPSIS | SS_NOPREFIX, 0,
                            -1, scale, font);
    // The verdict filter gets a height of 200 units, which for a drop-down list is its height with
    // the list open.
    verdictFilter = makeControl(handle(), WC_COMBOBOXW,
                                {"",
                                 {layout::kVerdictFilter.bounds.left, layout::kVerdictFilter.bounds.top,
                                  layout::kVerdictFilter.bounds.width, 200}},
                                L"", WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 0,
                                kControlIds.of(Control::VerdictFilter), scale, font);
    // The choices keep the order of kVerdictFilterChoices, and their index is what setFilter
    // receives; index 0 is selected first.
    for (const char* choice : layout::kVerdictFilterChoices)
        SendMessageW(verdictFilter, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wideFromUtf8(choice).c_str()));
    SendMessageW(verdictFilter, CB_SETCURSEL, 0, 0);
    textFilter = makeControl(handle(), L"EDIT", layout::kTextFilter, L"", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
                             kControlIds.of(Control::TextFilter), scale, font);
    // TRUE keeps the cue banner shown while the empty box has the focus.
    SendMessageW(textFilter, EM_SETCUEBANNER, TRUE,
                 reinterpret_cast<LPARAM>(L"filter: a name, title, detail or firmware"));
    tickAllButton =
        makePushButton(handle(), layout::kTickAllButton, kControlIds.of(Control::TickAllButton), scale, font);
    tickNoneButton =
        makePushButton(handle(), layout::kTickNoneButton, kControlIds.of(Control::TickNoneButton), scale, font);
    table = makeControl(handle(), WC_LISTVIEWW, layout::kTable, L"",
                        WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE,
                        kControlIds.of(Control::Table), scale, font);
    // The same flags as mask and value turn on these four and leave the other styles alone:
    // full-row selection, a box on each row, LVN_GETINFOTIPW tips, and tips for labels that are
    // cut off.
    SendMessageW(table, LVM_SETEXTENDEDLISTVIEWSTYLE,
                 LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES | LVS_EX_INFOTIP | LVS_EX_LABELTIP,
                 LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES | LVS_EX_INFOTIP | LVS_EX_LABELTIP);
    for (std::size_t i = 0; i < layout::kColumnHeadings.size(); ++i) {
        std::wstring heading = wideFromUtf8(layout::kColumnHeadings[i]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        // The third column, the record counts, is right-aligned; every width is scaled from design
        // units.
        column.fmt = i == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        column.cx = scale(layout::kColumnWidths[i]);
        column.pszText = heading.data();
        SendMessageW(table, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    totalsLine = makeControl(handle(), L"STATIC", layout::kTotalsLine, L"", SS_LEFT | SS_NOPREFIX, 0, -1, scale, font);
    clashesLabel = makeControl(handle(), L"STATIC", layout::kClashesLabel,
                               captionOf(layout::kClashesLabel.caption).c_str(), SS_LEFT, 0, -1, scale, font);
    clashes =
        makeControl(handle(), L"EDIT", layout::kClashes, L"",
                    WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                    WS_EX_CLIENTEDGE, kControlIds.of(Control::Clashes), scale, font);
    // An empty clash list starts with no scroll bars.
    setEditText(clashes, L"");
    // Made in the order of their places, left to right: the order Tab takes.
    portAllButton = makePushButton(handle(), patch_port_window::kPortAllButton, kControlIds.of(Control::PortAllButton),
                                   scale, font);
    portButton =
        makePushButton(handle(), patch_port_window::kPortButton, kControlIds.of(Control::PortButton), scale, font);
    applyToCopyButton =
        makePushButton(handle(), layout::kApplyToCopyButton, kControlIds.of(Control::ApplyToCopyButton), scale, font);
    saveBundleButton =
        makePushButton(handle(), layout::kSaveBundleButton, kControlIds.of(Control::SaveBundleButton), scale, font);
    copyButton = makePushButton(handle(), layout::kCopyButton, kControlIds.of(Control::CopyButton), scale, font);
    progressLabel = makeControl(handle(), L"STATIC", layout::kProgressLabel, L"", SS_LEFT, 0, -1, scale, font);
    savePortedButton = makePushButton(handle(), patch_port_window::kSavePortedButton,
                                      kControlIds.of(Control::SavePortedButton), scale, font);
    cancelButton = makePushButton(handle(), layout::kCancelButton, kControlIds.of(Control::CancelButton), scale, font);
    // Cancel is enabled only when showSurveyProgress reports work that can be cancelled.
    EnableWindow(cancelButton, FALSE);
    // Files dropped on this window arrive as WM_DROPFILES.
    DragAcceptFiles(handle(), TRUE);
    // Places the controls for the client size the frame actually got.
    arrange();
}

void PatchCheckWindow::arrange()
{
    namespace layout = patch_check_window;
    // Every control is placed again from its stretch and the current client size in design units.
    const LayoutRect client = designClient(handle(), m_scale);
    // A minimised window has an empty client area, and the controls keep their places until it is
    // restored.
    if (client.width <= 0 || client.height <= 0)
        return;
    moveTo(imageLine, layout::kImageLinePlace, client, m_scale);
    RECT filter = m_scale.rect(layout::placeIn(layout::kVerdictFilterPlace, client.width, client.height));
    // The verdict filter takes its place's left, top and width, but its height stays 200 units so
    // the open list keeps its length.
    MoveWindow(verdictFilter, filter.left, filter.top, filter.right - filter.left, m_scale(200), TRUE);
    moveTo(textFilter, layout::kTextFilterPlace, client, m_scale);
    moveTo(tickAllButton, layout::kTickAllPlace, client, m_scale);
    moveTo(tickNoneButton, layout::kTickNonePlace, client, m_scale);
    moveTo(table, layout::kTablePlace, client, m_scale);
    moveTo(totalsLine, layout::kTotalsLinePlace, client, m_scale);
    moveTo(clashesLabel, layout::kClashesLabelPlace, client, m_scale);
    moveTo(clashes, layout::kClashesPlace, client, m_scale);
    moveTo(progressLabel, layout::kProgressLabelPlace, client, m_scale);
    moveTo(savePortedButton, layout::kSavePortedPlace, client, m_scale);
    moveTo(cancelButton, layout::kCancelPlace, client, m_scale);
    moveTo(portAllButton, layout::kPortAllPlace, client, m_scale);
    moveTo(portButton, layout::kPortPlace, client, m_scale);
    moveTo(applyToCopyButton, layout::kApplyToCopyPlace, client, m_scale);
    moveTo(saveBundleButton, layout::kSaveBundlePlace, client, m_scale);
    moveTo(copyButton, layout::kCopyPlace, client, m_scale);
}

// Until stopPolling, WM_TIMER with kSurveyTimer calls pollSurvey every kSurveyPollMilliseconds;
// setting the same id again replaces the running timer.
void PatchCheckWindow::startPolling() { SetTimer(handle(), kSurveyTimer, kSurveyPollMilliseconds, nullptr); }

void PatchCheckWindow::stopPolling() { KillTimer(handle(), kSurveyTimer); }

// Shares the interval but not the id, so both polls can run at once.
void PatchCheckWindow::startPortPolling() { SetTimer(handle(), kPortTimer, kSurveyPollMilliseconds, nullptr); }

void PatchCheckWindow::stopPortPolling() { KillTimer(handle(), kPortTimer); }

// m_shown[i] is the report row shown at table row i; an index out of range gives -1, including the
// -1 that LVM_GETNEXTITEM returns when nothing is selected.
int PatchCheckWindow::reportRow(int tableRow) const
{
    return tableRow >= 0 && static_cast<std::size_t>(tableRow) < m_shown.size()
               ? static_cast<int>(m_shown[static_cast<std::size_t>(tableRow)])
               : -1;
}

// Sets the row's box from the report the commands hold now: no box for a row that cannot be
// chosen, else ticked or cleared as its chosen flag says.
void PatchCheckWindow::showChosen(int row)
{
    const auto& rows = m_commands.report().rows;
    const int reported = reportRow(row);
    if (reported < 0 || static_cast<std::size_t>(reported) >= rows.size())
        return;
    const PatchCheckRow& data = rows[static_cast<std::size_t>(reported)];
    const UINT image = !data.choosable ? kNoBox : data.chosen ? kTickedBox : kClearedBox;
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(image);
    // m_filling is saved and restored rather than cleared, so a call made inside showReport or
    // fillTicks keeps it set, and the LVN_ITEMCHANGED this sends is not taken for a click.
    const bool filling = m_filling;
    m_filling = true;
    SendMessageW(table, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    m_filling = filling;
}

void PatchCheckWindow::showReport(const PatchCheckReport& report)
{
    SetWindowTextW(handle(), wideFromUtf8(patchCheckCaption(report)).c_str());
    SetWindowTextW(imageLine, wideFromUtf8(report.imageLine).c_str());
    {
        // The filter as the commands have it; setting it is not the user's change.
        const bool filling = m_filling;
        m_filling = true;
        // The edit's text is set only when it differs from the report's, so text the user is
        // typing is not set again; the EN_CHANGE a set sends is turned away through m_filling.
        SendMessageW(verdictFilter, CB_SETCURSEL, report.verdictFilter, 0);
        if (windowTextUtf8(textFilter) != report.textFilter)
            SetWindowTextW(textFilter, wideFromUtf8(report.textFilter).c_str());
        m_filling = filling;
    }
    m_filling = true;
    // Redraw stays off while the rows are rebuilt, so the list is not painted once for each row.
    SendMessageW(table, WM_SETREDRAW, FALSE, 0);
    SendMessageW(table, LVM_DELETEALLITEMS, 0, 0);
    // m_colours runs parallel to the table rows and is indexed by table row in drawCell.
    m_colours.clear();
    // The report's shown rows become the table rows in the same order; each entry indexes
    // report.rows.
    m_shown = report.shown;
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        const PatchCheckRow& row = report.rows[m_shown[i]];
        const int r = static_cast<int>(i);
        // Column 0 comes first because setCell inserts the row there.
        setCell(table, r, 0, row.name);
        setCell(table, r, 1, row.verdict);
        setCell(table, r, 2, row.records);
        setCell(table, r, 3, row.detail);
        setCell(table, r, 4, row.title);
        setCell(table, r, 5, row.firmware);
        // Every row gets its verdict colour; the detail colour is set only for a clashing row, and
        // the firmware colour only for a row with other firmware.
        m_colours.push_back({colourOf(row.verdictRgb),
                             row.clashing ? std::optional<COLORREF>(colourOf(kClashRgb)) : std::nullopt,
                             row.otherFirmware ? std::optional<COLORREF>(colourOf(kOtherFirmwareRgb)) : std::nullopt});
    }
    SendMessageW(table, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(table, nullptr, TRUE);
    // m_filling is cleared here, not restored; fillTicks then sets the boxes through showChosen,
    // which guards itself.
    m_filling = false;
    fillTicks(report);
}

// The boxes, the clash list and the totals are all read from m_commands.report(), not from the
// parameter.
void PatchCheckWindow::fillTicks(const PatchCheckReport&)
{
    for (std::size_t i = 0; i < m_shown.size(); ++i)
        showChosen(static_cast<int>(i));
    const PatchCheckReport& report = m_commands.report();
    std::string lines;
    for (const std::string& clash : report.tickedClashes)
        lines += (lines.empty() ? "" : "\n") + clash;
    setEditText(clashes, editText(lines));
    SetWindowTextW(totalsLine, wideFromUtf8(report.totalsLine).c_str());
}

// Only the boxes, the clashes and the totals change; the rows and their order stay, so m_shown
// still matches the table.
void PatchCheckWindow::showTicks(const PatchCheckReport& report) { fillTicks(report); }

// Custom draw for the table: asks for a notice for each item, then for each subitem, and sets each
// cell's text colour and background.
LRESULT PatchCheckWindow::drawCell(NMLVCUSTOMDRAW& draw)
{
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        // A selected row is drawn as the others, on a light background: its verdict keeps its colour.
        if ((draw.nmcd.uItemState & CDIS_SELECTED) != 0) {
            // Clearing CDIS_SELECTED makes the list view draw the row without the system
            // highlight, so the per-cell colours below stay visible.
            draw.nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED);
            draw.nmcd.lItemlParam = 1;
        } else {
            draw.nmcd.lItemlParam = 0;
        }
        return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        // dwItemSpec is the table row; a row beyond m_colours keeps the window text colour.
        const std::size_t row = draw.nmcd.dwItemSpec;
        COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
        if (row < m_colours.size()) {
            const RowColours& colours = m_colours[row];
            // Column 1 is always coloured by its verdict; columns 3 and 5 are coloured only where
            // the row has a detail or firmware colour.
            if (draw.iSubItem == 1)
                text = colours.verdict;
            else if (draw.iSubItem == 3 && colours.detail)
                text = *colours.detail;
            else if (draw.iSubItem == 5 && colours.firmware)
                text = *colours.firmware;
        }
        draw.clrText = text;
        // The selection is read from the list view itself, which still holds it although the item
        // stage cleared the flag in the draw state.
        const bool selected = (SendMessageW(table, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
        draw.clrTextBk = selected ? kSelectedBackground : GetSysColor(COLOR_WINDOW);
        // CDRF_NEWFONT makes the list view use clrText and clrTextBk for this cell.
        return CDRF_NEWFONT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

LRESULT PatchCheckWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        // An id that is not one of the window's controls falls through to default handling.
        const std::optional<Control> control = kControlIds.control(LOWORD(wParam));
        if (!control)
            break;
        // Both filters are always sent together; a negative CB_GETCURSEL, meaning nothing is
        // chosen, counts as choice 0.
        if (*control == Control::VerdictFilter && HIWORD(wParam) == CBN_SELCHANGE) {
            const LRESULT choice = SendMessageW(verdictFilter, CB_GETCURSEL, 0, 0);
            m_commands.setFilter(choice < 0 ? 0 : static_cast<std::size_t>(choice), windowTextUtf8(textFilter));
            return 0;
        }
        // EN_CHANGE caused by showReport's own SetWindowTextW is dropped through m_filling; a
        // CB_SETCURSEL sends no CBN_SELCHANGE, so the verdict filter needs no such guard.
        if (*control == Control::TextFilter && HIWORD(wParam) == EN_CHANGE && !m_filling) {
            const LRESULT choice = SendMessageW(verdictFilter, CB_GETCURSEL, 0, 0);
            m_commands.setFilter(choice < 0 ? 0 : static_cast<std::size_t>(choice), windowTextUtf8(textFilter));
            return 0;
        }
        // Every remaining command is a button click.
        if (HIWORD(wParam) != BN_CLICKED)
            break;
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
        case Control::TickAllButton:
            m_commands.chooseAllShown(true);
            return 0;
        case Control::TickNoneButton:
            m_commands.chooseAllShown(false);
            return 0;
        case Control::PortAllButton:
            m_ports.portAll();
            return 0;
        case Control::SavePortedButton:
            m_ports.savePorted();
            return 0;
        case Control::PortButton: {
            // The selected table row, or -1 if none; portRow then gets nullopt, as it does for a
            // row outside m_shown.
            const LRESULT selected = SendMessageW(table, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
            const int row = reportRow(static_cast<int>(selected));
            m_ports.portRow(row < 0 ? std::nullopt : std::optional<std::size_t>(row));
            return 0;
        }
        case Control::CancelButton:
            // Cancel goes to both the survey and the port, whichever of them is running.
            m_commands.cancelSurvey();
            m_ports.cancelPort();
            return 0;
        default:
            break;
        }
        break;
    }
    case WM_TIMER:
        if (wParam == kSurveyTimer) {
            m_commands.pollSurvey();
            return 0;
        }
        if (wParam == kPortTimer) {
            m_ports.pollPort();
            return 0;
        }
        break;
    case WM_SIZE:
        arrange();
        return 0;
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        // The minimum client size in design units, grown to a frame, so dragging cannot make the
        // window smaller.
        const POINT minimum = frameSize(patch_check_window::kMinimumWidth, patch_check_window::kMinimumHeight, m_scale);
        limits->ptMinTrackSize = minimum;
        return 0;
    }
    case WM_DROPFILES:
        // The host's handler reads the drop and frees it; without a handler the drop is only
        // freed, since each HDROP must be released with DragFinish.
        if (m_takeDrop)
            m_takeDrop(reinterpret_cast<HDROP>(wParam));
        else
            DragFinish(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Only the table's notices are handled here; all others get default handling.
        if (header->hwndFrom != table)
            break;
        if (header->code == LVN_ITEMCHANGED) {
            // A click on a row's box: the commands take it, and the box shows what they made of it (a row that
            // cannot be joined keeps none).
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // Only a change of the state image counts, since selection and focus changes also
            // arrive as LVN_ITEMCHANGED. A click on a cleared box moves the image from 1 to 2 and
            // calls setChosen(row, true).
            if (!m_filling && change->iItem >= 0 && (change->uChanged & LVIF_STATE) != 0 &&
                stateImageOf(change->uNewState) != stateImageOf(change->uOldState)) {
                const int row = reportRow(change->iItem);
                if (row >= 0)
                    m_commands.setChosen(static_cast<std::size_t>(row), stateImageOf(change->uNewState) == kTickedBox);
                // The box is then set from the report, so a row the commands did not choose shows
                // what they hold.
                showChosen(change->iItem);
            }
            return 0;
        }
        if (header->code == LVN_COLUMNCLICK) {
            // The clicked column's index is passed on as the sort key.
            m_commands.sortBy(static_cast<std::size_t>(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem));
            return 0;
        }
        if (header->code == LVN_GETINFOTIPW) {
            // The whole path and the detail of the row under the pointer.
            auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(lParam);
            const int row = reportRow(tip->iItem);
            const auto& rows = m_commands.report().rows;
            // The tip is the path, then the detail and the title, each on its own line when not
            // empty.
            if (row >= 0 && static_cast<std::size_t>(row) < rows.size() && tip->cchTextMax > 0) {
                const PatchCheckRow& data = rows[static_cast<std::size_t>(row)];
                const std::wstring text = wideFromUtf8(data.path + (data.detail.empty() ? "" : "\n" + data.detail) +
                                                       (data.title.empty() ? "" : "\n" + data.title));
                // Cut to cchTextMax - 1 characters plus a terminator: with cchTextMax 80, a tip of
                // 100 characters keeps 79.
                const std::size_t length = std::min<std::size_t>(text.size(), tip->cchTextMax - 1);
                text.copy(tip->pszText, length);
                tip->pszText[length] = L'\0';
            }
            return 0;
        }
        if (header->code == NM_DBLCLK) {
            const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
            // A double click below the last row gives iItem -1, which reportRow turns away.
            const int row = reportRow(activate->iItem);
            if (row >= 0)
                m_commands.showRecordChecks(static_cast<std::size_t>(row));
            return 0;
        }
        if (header->code == NM_CUSTOMDRAW)
            return drawCell(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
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
        // Closing only hides the window, so it keeps its controls, filters and report for the next
        // showing.
        ShowWindow(handle(), SW_HIDE);
        return 0;
    default:
        break;
    }
    return defaultHandling(message, wParam, lParam);
}

// A frame with one read-only multi-line edit filling its client area; showText sets the caption
// and the text.
RecordChecksWindow::RecordChecksWindow(HWND owner, const DpiScale& scale, HFONT font) : m_scale(scale)
{
    namespace layout = patch_check_window;
    registerClass(kRecordChecksClass);
    createWindow(kExStyle, kRecordChecksClass, L"", kStyle,
                 frameBounds(layout::kRecordChecksFrame, scale, kStyle, kExStyle), owner);
    text =
        makeControl(handle(), L"EDIT", layout::kRecordChecksText, L"",
                    WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                    0, kControlIds.of(Control::RecordChecksText), scale, font);
    RECT client{};
    GetClientRect(handle(), &client);
    // The edit fills the client area from the start, and WM_SIZE keeps it that way.
    MoveWindow(text, 0, 0, client.right, client.bottom, TRUE);
}

void RecordChecksWindow::showText(const std::string& caption, const std::string& checks)
{
    SetWindowTextW(handle(), wideFromUtf8(caption).c_str());
    setEditText(text, editText(checks));
}

LRESULT RecordChecksWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        ShowWindow(handle(), SW_HIDE);
        return 0;
    case WM_SIZE:
        // WM_SIZE can arrive while createWindow runs, before text exists; lParam's two words hold
        // the new client width and height.
        if (text != nullptr)
            MoveWindow(text, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = frameSize(
            patch_check_window::kRecordChecksMinimumWidth, patch_check_window::kRecordChecksMinimumHeight, m_scale);
        return 0;
    default:
        return defaultHandling(message, wParam, lParam);
    }
}

// Holds the three file dialogs, the ports and the commands; both windows are made only on first
// need.
PatchCheckHost::PatchCheckHost(HWND mainWindow, const DpiScale& scale, HFONT formFont, HFONT memoFont,
                               MainWindowCommands& commands)
    : m_mainWindow(mainWindow), m_scale(scale), m_formFont(formFont), m_memoFont(memoFont),
      m_dialog(CommonFileDialog::Kind::OpenSeveral, kCheckPatchesDialogSettings),
      m_bundleDialog(CommonFileDialog::Kind::Save, kSaveBundleDialogSettings),
      m_copyDialog(CommonFileDialog::Kind::Save, kPatchedCopyDialogSettings),
      m_ports(std::make_unique<PatchPorts>(*this, scale, memoFont, m_commands)), m_commands(commands, *this)
{
    // The main window accepts dropped files too.
    DragAcceptFiles(m_mainWindow, TRUE);
}

PatchCheckHost::~PatchCheckHost() = default;

void PatchCheckHost::takeDrop(HDROP drop)
{
    std::vector<std::filesystem::path> paths;
    // Index 0xFFFFFFFF asks DragQueryFileW for the number of files; each name is then read with
    // room for its terminator and cut to the length copied.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
        paths.emplace_back(name);
    }
    // The drop is freed once every path has been copied out, before the commands see them.
    DragFinish(drop);
    m_commands.dropFiles(paths);
}

std::optional<std::vector<std::filesystem::path>>
PatchCheckHost::runCheckPatchesDialog(const std::filesystem::path& folder)
{
    // Opens in the given folder and lets the user pick several files; nullopt when the user
    // cancels.
    m_dialog.openIn(folder);
    return m_dialog.executeSeveral(dialogOwner());
}

std::optional<std::filesystem::path> PatchCheckHost::runCheckFolderDialog(const std::filesystem::path& folder)
{
    return browseForFolder(dialogOwner(), std::string(kCheckFolderMenuEntry), folder);
}

PatchCheckWindow& PatchCheckHost::ensureWindow()
{
    // The window is made once, on the first call that needs it, and lives as long as the host; its
    // drops come back to takeDrop.
    if (!m_window)
        m_window = std::make_unique<PatchCheckWindow>(m_mainWindow, m_scale, m_formFont, m_commands,
                                                      m_ports->commands(), [this](HDROP drop) { takeDrop(drop); });
    return *m_window;
}

void PatchCheckHost::showPatchCheck(const PatchCheckReport& report)
{
    ensureWindow().showReport(report);
    ShowWindow(m_window->handle(), SW_SHOWNORMAL);
    SetForegroundWindow(m_window->handle());
}

// Rebuilds the rows without showing or raising the window.
void PatchCheckHost::refreshPatchCheck(const PatchCheckReport& report) { ensureWindow().showReport(report); }

void PatchCheckHost::showPatchCheckTicks(const PatchCheckReport& report) { ensureWindow().showTicks(report); }

void PatchCheckHost::startSurveyPolling() { ensureWindow().startPolling(); }

void PatchCheckHost::stopSurveyPolling()
{
    // No window means no timer was ever started, so there is nothing to stop.
    if (m_window)
        m_window->stopPolling();
}

void PatchCheckHost::showSurveyProgress(const std::string& text, bool cancellable)
{
    PatchCheckWindow& window = ensureWindow();
    SetWindowTextW(window.progressLabel, wideFromUtf8(text).c_str());
    EnableWindow(window.cancelButton, cancellable ? TRUE : FALSE);
    // Shown and raised only while hidden, so repeated progress updates do not keep pulling the
    // window to the foreground.
    if (!IsWindowVisible(window.handle())) {
        ShowWindow(window.handle(), SW_SHOWNORMAL);
        SetForegroundWindow(window.handle());
    }
}

void PatchCheckHost::showRecordChecks(const std::string& caption, const std::string& text)
{
    // Made once, owned by the main window, with the memo font for the text of the checks.
    if (!m_recordChecks)
        m_recordChecks = std::make_unique<RecordChecksWindow>(m_mainWindow, m_scale, m_memoFont);
    m_recordChecks->showText(caption, text);
    ShowWindow(m_recordChecks->handle(), SW_SHOWNORMAL);
    SetForegroundWindow(m_recordChecks->handle());
}

void PatchCheckHost::putTextOnClipboard(const std::string& text)
{
    const std::wstring wide = wideFromUtf8(text);
    // wchar_t on Windows is 16 bits, so the wide string's units are passed on unchanged as
    // char16_t.
    win32::putTextOnClipboard(m_mainWindow,
                              std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

HWND PatchCheckHost::dialogOwner() const
{
    // Dialogs and questions belong to the Patch check window while it is visible, and to the main
    // window otherwise.
    return m_window && IsWindowVisible(m_window->handle()) ? m_window->handle() : m_mainWindow;
}

std::optional<std::filesystem::path> PatchCheckHost::runSaveBundleDialog(const std::filesystem::path& suggested)
{
    m_bundleDialog.suggestName(suggested);
    return m_bundleDialog.execute(dialogOwner());
}

std::optional<std::filesystem::path> PatchCheckHost::runPatchedCopyDialog(const std::filesystem::path& suggested,
                                                                          const std::string& title)
{
    m_copyDialog.suggestName(suggested);
    // The suggested name and the title are set again before each run.
    m_copyDialog.setTitle(title);
    return m_copyDialog.execute(dialogOwner());
}

// Message boxes follow the request's own owner rule, not dialogOwner.
void PatchCheckHost::showMessageBox(const MessageBoxRequest& request) { showSystemMessageBox(request); }

QuestionAnswer PatchCheckHost::askQuestion(const QuestionRequest& request)
{
    return showSystemQuestionBox(request, dialogOwner());
}

} // namespace dravik::win32
