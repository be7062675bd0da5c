// memo_bench: how the window's memo fills with a long listing. The open command runs through the real window on
// images of pattern D back to back (one listing line per six bytes), with every dispatch point, and the time to
// the painted end of the listing is measured, best of three. The memo must fill in linear time: 100,000 lines
// may take at most 12 times as long as 10,000.
//
//   memo_bench [--lines N ...] [--edit]
//
// --edit measures the system's edit control filled the same way, for comparison.

#include "FullflashFixture.h"

#include "MainWindow.h"
#include "OpenCommand.h"

#include <windows.h>

#include <commctrl.h>
#include <ole2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace dravik;
using namespace dravik::test;

double seconds()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// An image of a known model whose first 6 * lines bytes after the signature area are pattern D back to back.
Bytes backToBack(int lines)
{
    const std::size_t start = 0x80000;
    Bytes image(std::max<std::size_t>(kMiB, start + 6 * static_cast<std::size_t>(lines) + 16), 0x00);
    plantSignature(image, 0, bytesOf("C55"), 38);
    for (int i = 0; i < lines; ++i)
        plant(image, start + 6 * static_cast<std::size_t>(i), kPatternD);
    return image;
}

// The seconds from the click's start to the painted end of the listing; lines gets the memo's line count.
double fillTheWindow(MainWindow& form, const Bytes& image, int& lines)
{
    form.memoLines().clear();
    form.memoFlushLines();
    UpdateWindow(form.handle());
    const double start = seconds();
    runOpenCommand([&] { return FullflashImage::fromBytes(image.data(), image.size()); }, form.memoLines(),
                   form.progressGauge(), [&] { form.dispatchWaitingMessages(); });
    form.memoFlushLines();
    UpdateWindow(form.listingMemo.handle());
    const double elapsed = seconds() - start;
    lines = form.memoLines().count();
    return elapsed;
}

// The system's edit control, filled at the same batches (one dispatch point per 10,000 image positions).
double fillAnEditControl(HWND parent, int lines)
{
    const HWND edit =
        CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                        WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 8, 48, 673,
                        361, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    const double start = seconds();
    const int perBatch = 10000 / 6;
    std::wstring batch;
    for (int i = 0; i < lines; ++i) {
        wchar_t line[64];
        std::swprintf(line, 64, L"%06X: 0D0848C12D06 0D0848C10D06\r\n", 0x80000 + 6 * i);
        batch += line;
        if ((i + 1) % perBatch == 0 || i + 1 == lines) {
            const int end = GetWindowTextLengthW(edit);
            SendMessageW(edit, EM_SETSEL, end, end);
            SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(batch.c_str()));
            batch.clear();
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
        }
    }
    UpdateWindow(edit);
    const double elapsed = seconds() - start;
    DestroyWindow(edit);
    return elapsed;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<int> sizes;
    bool edit = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument == L"--lines" && i + 1 < argc)
            sizes.push_back(_wtoi(argv[++i]));
        else if (argument == L"--edit")
            edit = true;
    }
    if (sizes.empty())
        sizes = {10000, 100000};

    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    MainWindow form(win32::DpiScale(96));
    g_mainWindow = &form;
    form.show(SW_SHOWNORMAL);
    UpdateWindow(form.handle());

    std::vector<double> best;
    for (const int lines : sizes) {
        const Bytes image = backToBack(lines);
        double fastest = 1e30;
        int shown = 0;
        for (int run = 0; run < 3; ++run)
            fastest = std::min(fastest, fillTheWindow(form, image, shown));
        best.push_back(fastest);
        std::printf("memo, %7d patterns: %8.3f s (best of 3; %d lines in the memo, image %zu bytes)\n", lines, fastest,
                    shown, image.size());
        std::fflush(stdout);
    }
    if (sizes.size() >= 2 && best[0] > 0) {
        const double ratio = best[1] / best[0];
        const double lineRatio = static_cast<double>(sizes[1]) / sizes[0];
        std::printf("ratio %d / %d: %.2f (lines x%.0f; a linear fill keeps it at most %.0f)\n", sizes[1], sizes[0],
                    ratio, lineRatio, lineRatio * 1.2);
    }
    if (edit) {
        std::vector<double> editBest;
        for (const int lines : sizes) {
            double fastest = 1e30;
            for (int run = 0; run < 3; ++run)
                fastest = std::min(fastest, fillAnEditControl(form.handle(), lines));
            editBest.push_back(fastest);
            std::printf("system edit control, %7d lines: %8.3f s\n", lines, fastest);
            std::fflush(stdout);
        }
        if (editBest.size() >= 2 && editBest[0] > 0)
            std::printf("edit control ratio: %.2f\n", editBest[1] / editBest[0]);
    }
    g_mainWindow = nullptr;
    OleUninitialize();
    return 0;
}
