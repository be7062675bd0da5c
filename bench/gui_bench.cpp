// Opens a match-dense 16 MiB image (pattern D back to back, about 2.8 million patch lines) in the real main
// window and reports, from the same run: the time to the finished listing, the longest gap between two dispatch
// points, the time to go to the listing's end and type there, the time of a save of the listing to a file (the
// dialog answered at once), and the process's peak resident memory.
// Run headless: QT_QPA_PLATFORM=offscreen gui_bench [SIZE_MIB]

#include "Dialogs.h"
#include "MainWindow.h"
#include "Memo.h"
#include "MessageBoxes.h"
#include "Synthetic.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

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
    const QString listingPath = dir.filePath(QStringLiteral("dense.vkp"));
    {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(sizeMiB) << 20);
        dravik::synthetic::fillWithPattern(image, *dravik::synthetic::patternBytes('D'));
        std::ofstream(imagePath.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }

    dravik::qt::setApplicationTitle();
    // The dialogs answered at once, the boxes printed.
    struct Answers final : dravik::qt::FileDialogRunner, dravik::qt::MessageBoxDisplay {
        QString image, listing;
        std::optional<QString> chooseFile(const dravik::qt::FileDialog& dialog, QWidget*) override
        {
            return dialog.kind() == dravik::qt::FileDialog::Kind::Save ? listing : image;
        }
        std::optional<QStringList> chooseFiles(const dravik::qt::FileDialog&, QWidget*) override
        {
            return std::nullopt;
        }
        void show(const dravik::MessageBoxRequest& request, QWidget*) override
        {
            std::fprintf(stderr, "message: %s\n", request.text.c_str());
        }
        dravik::QuestionAnswer ask(const dravik::QuestionRequest& request, QWidget*) override
        {
            std::fprintf(stderr, "question: %s\n", request.text.c_str());
            return dravik::QuestionAnswer::Cancel;
        }
    } answers;
    answers.image = imagePath;
    answers.listing = listingPath;

    bool measuring = false;
    Clock::time_point lastDispatch{};
    Clock::duration longestGap{};
    int dispatches = 0;
    dravik::MainWindow window(nullptr, {&answers, &answers, [&] {
                                            if (!measuring)
                                                return;
                                            const Clock::time_point now = Clock::now();
                                            if (dispatches++ > 0)
                                                longestGap = std::max(longestGap, now - lastDispatch);
                                            lastDispatch = now;
                                        }});
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    measuring = true;
    const Clock::time_point start = Clock::now();
    QTest::mouseClick(window.openButton, Qt::LeftButton);
    const Clock::time_point finished = Clock::now();
    longestGap = std::max(longestGap, finished - lastDispatch);
    measuring = false;
    const int lines = window.listingMemo->lines().count();

    // At the end of the finished listing: Ctrl+End, a typed character, and the repaint, as the user sees them.
    window.listingMemo->setFocus();
    const Clock::time_point typeStart = Clock::now();
    QTest::keyClick(window.listingMemo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(window.listingMemo, Qt::Key_X);
    window.listingMemo->viewport()->repaint();
    const Clock::time_point typeEnd = Clock::now();
    const Clock::time_point saveStart = Clock::now();
    QTest::mouseClick(window.saveButton, Qt::LeftButton);
    const Clock::time_point saveEnd = Clock::now();
    const auto bytes = static_cast<std::size_t>(QFileInfo(listingPath).size());

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("image                         %ld MiB, pattern D back to back\n", sizeMiB);
    std::printf("listing lines                 %d (%.1f MB)\n", lines, static_cast<double>(bytes) / 1e6);
    std::printf("open command, to the listing  %.3f s\n", seconds(finished - start));
    std::printf("dispatch points               %d\n", dispatches);
    std::printf("longest gap between them      %.1f ms\n", seconds(longestGap) * 1000);
    std::printf("Ctrl+End, type, repaint       %.1f ms\n", seconds(typeEnd - typeStart) * 1000);
    std::printf("save vkp, to a file           %.1f ms\n", seconds(saveEnd - saveStart) * 1000);
    std::printf("peak resident memory          %.0f MB (image %.0f MB)\n", static_cast<double>(usage.ru_maxrss) / 1024,
                static_cast<double>(sizeMiB << 20) / 1e6);
    return 0;
}
