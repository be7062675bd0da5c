// Opens a match-dense 16 MiB image (pattern D back to back, about 2.8 million patch lines) in the real main
// window and reports, from the same run: the time to the finished listing, the time that the same kind of memo
// takes to take that finished listing in one setPlainText, and the longest gap between two dispatch points.
// Run headless: QT_QPA_PLATFORM=offscreen gui_bench [SIZE_MIB]

#include "Dialogs.h"
#include "MainWindow.h"
#include "Memo.h"
#include "MessageBoxes.h"
#include "Synthetic.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const long sizeMiB = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 16;
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("dense.bin"));
    {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(sizeMiB) << 20);
        dravik::synthetic::fillWithPattern(image, *dravik::synthetic::patternBytes('D'));
        std::ofstream(imagePath.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }

    dravik::qt::setApplicationTitle();
    dravik::qt::FileDialog::setAnswererForTesting(
        [&](const dravik::qt::FileDialog&) -> std::optional<QString> { return imagePath; });
    dravik::qt::setMessageBoxAnswererForTesting(
        [](const dravik::MessageBoxRequest& request) { std::fprintf(stderr, "message: %s\n", request.text.c_str()); });

    dravik::MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    Clock::time_point lastDispatch{};
    Clock::duration longestGap{};
    int dispatches = 0;
    dravik::MainWindow::setDispatchObserverForTesting([&] {
        const Clock::time_point now = Clock::now();
        if (dispatches++ > 0)
            longestGap = std::max(longestGap, now - lastDispatch);
        lastDispatch = now;
    });

    const Clock::time_point start = Clock::now();
    QTest::mouseClick(window.openButton, Qt::LeftButton);
    const Clock::time_point finished = Clock::now();
    longestGap = std::max(longestGap, finished - lastDispatch);
    dravik::MainWindow::setDispatchObserverForTesting(nullptr);
    const int lines = window.listingMemo->lines().count();

    const QString listing = window.listingMemo->toPlainText();
    dravik::qt::Memo memo(&window);
    memo.setGeometry(window.listingMemo->geometry());
    memo.setFont(window.listingMemo->font());
    memo.show();
    QCoreApplication::processEvents();
    const Clock::time_point setStart = Clock::now();
    memo.setPlainText(listing);
    const Clock::time_point setEnd = Clock::now();

    std::printf("image                         %ld MiB, pattern D back to back\n", sizeMiB);
    std::printf("listing lines                 %d\n", lines);
    std::printf("open command, to the listing  %.3f s\n", seconds(finished - start));
    std::printf("setPlainText of that listing  %.3f s\n", seconds(setEnd - setStart));
    std::printf("ratio                         %.2f\n", seconds(finished - start) / seconds(setEnd - setStart));
    std::printf("dispatch points               %d\n", dispatches);
    std::printf("longest gap between them      %.1f ms\n", seconds(longestGap) * 1000);
    return 0;
}
