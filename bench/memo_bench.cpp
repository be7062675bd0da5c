// memo_bench: how the window's memo takes a long listing, through the real Win32 window.
//
// First a match-dense image (pattern D back to back, SIZE_MIB MiB, 16 by default: about 2.8 million patch
// lines) is opened from a file by the window's open command, with every dispatch point, and it reports from that
// run: the time to the finished, painted listing (and the best of three runs), the process's peak memory (working
// set and committed memory), the longest gap between two dispatch points, and the time to press Ctrl+End and type
// a character at the end of the finished listing until it is painted.
//
// Then the fill's growth with the lines: images of N patterns each (10,000 and 100,000 unless --lines is given)
// through the same command, the time to the painted end of the listing, best of three, and the ratio, which a
// linear fill keeps near the ratio of the lines. --edit measures the system's edit control filled the same way.
//
//   memo_bench [SIZE_MIB] [--lines N ...] [--edit]

#include "FullflashFixture.h"

#include "MachineMemory.h"
#include "MainWindow.h"
#include "OpenCommand.h"
#include "Synthetic.h"

#include <windows.h>

#include <commctrl.h>
#include <ole2.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

double mebibytes(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

PROCESS_MEMORY_COUNTERS memoryCounters()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

// Holds a key down for the messages sent meanwhile, as GetKeyState sees it.
class HeldKey {
public:
    explicit HeldKey(BYTE key)
    {
        GetKeyboardState(m_saved);
        BYTE state[256];
        std::copy(std::begin(m_saved), std::end(m_saved), state);
        state[key] = 0x80;
        SetKeyboardState(state);
    }
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;
    ~HeldKey() { SetKeyboardState(m_saved); }

private:
    BYTE m_saved[256] = {};
};

// The dense image opened from a file in the window; prints what it measured.
void openADenseImage(MainWindow& form, std::function<void()>& onDispatch, long sizeMiB)
{
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, folder);
    const std::filesystem::path path =
        std::filesystem::path(folder) / (L"dravik-memo-bench-" + std::to_wstring(GetCurrentProcessId()) + L".bin");
    {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(sizeMiB) << 20);
        synthetic::fillWithPattern(image, *synthetic::patternBytes('D'));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    const PROCESS_MEMORY_COUNTERS before = memoryCounters();

    double lastDispatch = 0;
    double longestGap = 0;
    int longestGapEnd = 0; // the dispatch point that ended it, counted from 1
    double longestScanGap = 0;
    int dispatches = 0;
    onDispatch = [&] {
        const double now = seconds();
        if (dispatches++ > 0 && now - lastDispatch > longestGap) {
            longestGap = now - lastDispatch;
            longestGapEnd = dispatches;
        }
        // The first two come before and after the image's load; the scan's follow.
        if (dispatches > 2)
            longestScanGap = std::max(longestScanGap, now - lastDispatch);
        lastDispatch = now;
    };
    const double start = seconds();
    form.openImageFile(path);
    UpdateWindow(form.listingMemo.handle());
    const double finished = seconds();
    if (finished - lastDispatch > longestGap) {
        longestGap = finished - lastDispatch;
        longestGapEnd = dispatches + 1;
    }
    longestScanGap = std::max(longestScanGap, finished - lastDispatch);
    onDispatch = nullptr;
    const PROCESS_MEMORY_COUNTERS after = memoryCounters();
    const int lines = form.memoLines().count();
    // Two more runs, for the time alone: the machine's other work makes single runs vary.
    double fastest = finished - start;
    for (int run = 0; run < 2; ++run) {
        const double again = seconds();
        form.openImageFile(path);
        UpdateWindow(form.listingMemo.handle());
        fastest = std::min(fastest, seconds() - again);
    }
    std::filesystem::remove(path);

    // The end of the finished listing: Ctrl+End, a character, and the memo painted.
    const HWND memo = form.listingMemo.handle();
    SetFocus(memo);
    UpdateWindow(memo);
    const double editStart = seconds();
    {
        const HeldKey control(VK_CONTROL);
        SendMessageW(memo, WM_KEYDOWN, VK_END, 1);
    }
    SendMessageW(memo, WM_CHAR, L'x', 1);
    UpdateWindow(memo);
    const double editEnd = seconds();
    const MemoModel& model = form.listingMemo.model();
    const bool typedAtTheEnd =
        model.caret() == model.length() && model.text(model.length() - 1, model.length()) == u"x";

    std::printf("image                            %ld MiB, pattern D back to back, read from a file\n", sizeMiB);
    std::printf("listing lines                    %d\n", lines);
    std::printf("open command, to the listing     %.3f s (the first run; best of 3: %.3f s)\n", finished - start,
                fastest);
    std::printf("dispatch points                  %d\n", dispatches);
    std::printf("longest gap between them         %.1f ms (before dispatch point %d; %d: the end)\n", longestGap * 1000,
                longestGapEnd, dispatches + 1);
    std::printf("longest gap during the scan      %.1f ms\n", longestScanGap * 1000);
    std::printf("peak working set                 %.1f MiB (%.1f MiB before the open)\n",
                mebibytes(after.PeakWorkingSetSize), mebibytes(before.WorkingSetSize));
    std::printf("peak committed memory            %.1f MiB (%.1f MiB before the open)\n",
                mebibytes(after.PeakPagefileUsage), mebibytes(before.PagefileUsage));
    std::printf("memo's text                      %.1f MiB stored\n", mebibytes(model.store().storedBytes()));
    std::printf("Ctrl+End and a character, shown  %.1f ms%s\n", (editEnd - editStart) * 1000,
                typedAtTheEnd ? "" : " (NOT typed at the end)");
    std::fflush(stdout);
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

// The seconds from the command's start to the painted end of the listing; lines gets the memo's line count.
double fillTheWindow(MainWindow& form, const Bytes& image, int& lines)
{
    form.memoLines().clear();
    form.memoFlushLines();
    UpdateWindow(form.handle());
    const double start = seconds();
    listing::runOpenCommand([&] { return FullflashImage::fromBytes(image.data(), image.size()); }, form.memoLines(),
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
    long sizeMiB = 16;
    std::vector<int> sizes;
    bool edit = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument == L"--lines" && i + 1 < argc)
            sizes.push_back(_wtoi(argv[++i]));
        else if (argument == L"--edit")
            edit = true;
        else
            sizeMiB = std::max(1L, static_cast<long>(_wtoi(argv[i])));
    }
    if (sizes.empty())
        sizes = {10000, 100000};

    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    std::function<void()> onDispatch; // while set, told of every dispatch point of the open command
    MainWindow form(win32::DpiScale(96), listingMemoBudget(physicalMemoryBytes()), {{}, [&] {
                                                                                        if (onDispatch)
                                                                                            onDispatch();
                                                                                    }});
    g_mainWindow = &form;
    form.show(SW_SHOWNORMAL);
    UpdateWindow(form.handle());

    // First, while the process's peaks are still its own.
    openADenseImage(form, onDispatch, sizeMiB);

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
        std::printf("ratio %d / %d: %.2f (lines x%.0f)\n", sizes[1], sizes[0], ratio, lineRatio);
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
