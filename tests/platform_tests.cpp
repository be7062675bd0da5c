/*
 * Unit tests for the gauge widget and the Windows-1252 conversions, run as two Qt Test objects
 * from one main. The gauge tests feed ordered lists of setter calls through applySteps and compare
 * the resulting minimum, maximum, progress and whole-number percentage. A subclass counts paint
 * events to show that only a change of percentage repaints, and a grabbed image checks border, bar
 * and text colours at several percentages. The conversion tests check that each of the 256 bytes
 * decodes and encodes back, pin single byte mappings, map text with no byte to '?', and append
 * decoded bytes to an existing string.
 */
#include "platform/TCGauge.h"
#include "platform/Windows1252.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using dravik::platform::TCGauge;

namespace {

// The extremes of a 32-bit signed int, for rows whose span, or whose progress times 100, does not
// fit in 32 bits.
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// One call on the gauge, in the order a row lists them.
struct GaugeStep {
    // Which setter the step calls; value is passed to it unchanged.
    enum Setter { Min, Max, Progress } setter;
    std::int32_t value;
};
using GaugeSteps = std::vector<GaugeStep>;

// Calls the setters in list order. The order matters because each setter checks its value against
// the gauge's current minimum, maximum and progress: {Min 50, Max 10} keeps max at 100, while {Max
// 10, Min 50} keeps min at 0.
void applySteps(TCGauge& gauge, const GaugeSteps& steps)
{
    for (const GaugeStep& step : steps) {
        switch (step.setter) {
        case GaugeStep::Min:
            gauge.setMinValue(step.value);
            break;
        case GaugeStep::Max:
            gauge.setMaxValue(step.value);
            break;
        case GaugeStep::Progress:
            gauge.setProgress(step.value);
            break;
        }
    }
}

// Counts the paints the gauge actually performs.
class PaintCountingGauge final : public TCGauge {
public:
    // Paint events seen since the test last set it to zero; public so the test can read and reset
    // it directly.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Counted before delegating, so every paint the base class performs is counted once.
        ++paints;
        TCGauge::paintEvent(event);
    }
};

} // namespace

// Lets QVariant hold a GaugeSteps, which QTest::addColumn and QFETCH need for the steps column.
Q_DECLARE_METATYPE(GaugeSteps)

class GaugeTest : public QObject {
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    void repaintsOnlyWhenThePercentageChanges();
    void rendering_data();
    void rendering();
};

// Each row lists setter calls on a fresh gauge and the four values expected afterwards. Every row
// agrees with percentDone being (progress - min) * 100 / (max - min) rounded down, and 0 when min
// equals max.
void GaugeTest::rules_data()
{
    QTest::addColumn<GaugeSteps>("steps");
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("percentDone");

    using S = GaugeStep;
    // A fresh gauge spans 0 to 100 with progress 0.
    QTest::newRow("defaults") << GaugeSteps{} << 0 << 100 << 0 << 0;
    // A maximum of 0 is dropped even though 0 lies above min, leaving 0..1000 with 500 at 50%.
    QTest::newRow("max 0 leaves the gauge as it was")
        << GaugeSteps{{S::Max, 1000}, {S::Progress, 500}, {S::Max, 0}} << 0 << 1000 << 500 << 50;
    // The range stays -10..100, so 40 is 50 of 110, which is 45.45 rounded down to 45.
    QTest::newRow("max 0 ignored even above a negative min")
        << GaugeSteps{{S::Min, -10}, {S::Progress, 40}, {S::Max, 0}} << -10 << 100 << 40 << 45;
    // Min 50 first pulls progress up from 0 to 50; max 10 then lies below min and is dropped.
    QTest::newRow("max below min ignored") << GaugeSteps{{S::Min, 50}, {S::Max, 10}} << 50 << 100 << 50 << 0;
    // Lowering max under the progress drags progress down to it, so 60 of 60 is 100%.
    QTest::newRow("max below progress lowers progress")
        << GaugeSteps{{S::Progress, 80}, {S::Max, 60}} << 0 << 60 << 60 << 100;
    QTest::newRow("max above progress keeps progress")
        << GaugeSteps{{S::Progress, 30}, {S::Max, 300}} << 0 << 300 << 30 << 10;
    // Progress is clamped to max rather than stored as given.
    QTest::newRow("progress above max shows full")
        << GaugeSteps{{S::Max, 1000}, {S::Progress, 5000}} << 0 << 1000 << 1000 << 100;
    // Progress under min is raised to min.
    QTest::newRow("progress below min") << GaugeSteps{{S::Min, 20}, {S::Progress, 5}} << 20 << 100 << 20 << 0;
    // With min 0, a negative progress becomes 0.
    QTest::newRow("negative progress") << GaugeSteps{{S::Progress, -5}} << 0 << 100 << 0 << 0;
    // Min 200 lies above max 100 and is dropped, so progress 10 keeps its 10%.
    QTest::newRow("min above max ignored") << GaugeSteps{{S::Progress, 10}, {S::Min, 200}} << 0 << 100 << 10 << 10;
    QTest::newRow("min raises progress") << GaugeSteps{{S::Min, 40}} << 40 << 100 << 40 << 0;
    QTest::newRow("min below progress keeps it")
        << GaugeSteps{{S::Progress, 70}, {S::Min, 40}} << 40 << 100 << 70 << 50;
    // An empty range reports 0%.
    QTest::newRow("min equal to max gives 0%") << GaugeSteps{{S::Min, 50}, {S::Max, 50}} << 50 << 50 << 50 << 0;
    // Percentages truncate: 100/3 is 33.3, shown as 33, and 200/3 is shown as 66.
    QTest::newRow("1/3 rounds down") << GaugeSteps{{S::Max, 3}, {S::Progress, 1}} << 0 << 3 << 1 << 33;
    QTest::newRow("2/3 rounds down") << GaugeSteps{{S::Max, 3}, {S::Progress, 2}} << 0 << 3 << 2 << 66;
    QTest::newRow("999/1000 rounds down") << GaugeSteps{{S::Max, 1000}, {S::Progress, 999}} << 0 << 1000 << 999 << 99;
    // progress * 100 exceeds 32 bits from here on.
    QTest::newRow("image of 32 MiB") << GaugeSteps{{S::Max, 32 << 20}, {S::Progress, 30'000'000}} << 0 << (32 << 20)
                                     << 30'000'000 << 89;
    // 2,147,483,646 * 100 / 2,147,483,647 is just under 100, so 99; the product needs 64 bits.
    QTest::newRow("max INT32_MAX, one short")
        << GaugeSteps{{S::Max, kInt32Max}, {S::Progress, kInt32Max - 1}} << 0 << kInt32Max << kInt32Max - 1 << 99;
    // The span INT32_MAX - INT32_MIN is 4,294,967,295, beyond 32 bits; max is set before min, and
    // progress INT32_MIN sits at 0%.
    QTest::newRow("full range at INT32_MIN")
        << GaugeSteps{{S::Max, kInt32Max}, {S::Min, kInt32Min}, {S::Progress, kInt32Min}} << kInt32Min << kInt32Max
        << kInt32Min << 0;
    // -1 lies 2,147,483,647 above min; times 100 over the span gives 49.99..., so 49.
    QTest::newRow("full range at -1") << GaugeSteps{{S::Max, kInt32Max}, {S::Min, kInt32Min}, {S::Progress, -1}}
                                      << kInt32Min << kInt32Max << -1 << 49;
    // 0 lies 2,147,483,648 above min, a hair over half the span, so 50.
    QTest::newRow("full range at 0") << GaugeSteps{{S::Max, kInt32Max}, {S::Min, kInt32Min}, {S::Progress, 0}}
                                     << kInt32Min << kInt32Max << 0 << 50;
    QTest::newRow("full range at INT32_MAX")
        << GaugeSteps{{S::Max, kInt32Max}, {S::Min, kInt32Min}, {S::Progress, kInt32Max}} << kInt32Min << kInt32Max
        << kInt32Max << 100;
}

// Runs one row on a new gauge; QTEST compares each getter with the column of that name.
void GaugeTest::rules()
{
    QFETCH(GaugeSteps, steps);
    TCGauge gauge;
    applySteps(gauge, steps);
    QTEST(gauge.minValue(), "minValue");
    QTEST(gauge.maxValue(), "maxValue");
    QTEST(gauge.progress(), "progress");
    QTEST(gauge.percentDone(), "percentDone");
}

// Shows the gauge on screen so paints really happen, then counts paint events after a burst of
// setter calls.
void GaugeTest::repaintsOnlyWhenThePercentageChanges()
{
    PaintCountingGauge gauge;
    gauge.resize(200, 25);
    gauge.setMaxValue(100'000);
    gauge.show();
    // Waits for the first paint and flushes any still queued, so the count starts from a settled
    // widget.
    QVERIFY(QTest::qWaitForWindowExposed(&gauge));
    QTRY_VERIFY(gauge.paints > 0);
    QCoreApplication::processEvents();

    // The scan's pattern: a progress every 10,000 bytes, most of them within one percent.
    gauge.paints = 0;
    // With max 100,000, progress 0 to 990 in steps of 10 stays below 1% (990 * 100 / 100,000 = 0),
    // so none of these calls may repaint.
    for (std::int32_t progress = 0; progress < 1000; progress += 10)
        gauge.setProgress(progress);
    // Both calls are dropped (max 0, then min above max), so they change nothing and must not
    // repaint either.
    gauge.setMaxValue(0);
    gauge.setMinValue(200'000);
    // Delivers any update the calls scheduled before the count is read.
    QCoreApplication::processEvents();
    QCOMPARE(gauge.paints, 0);

    // 1000 of 100,000 is exactly 1%, the first change of percentage, so one paint follows.
    gauge.setProgress(1000);
    QTRY_COMPARE(gauge.paints, 1);
    QCOMPARE(gauge.percentDone(), 1);

    // A new maximum that changes the percentage repaints too.
    gauge.setMaxValue(2000);
    // 1000 of 2000 is 50%, a second change and a second paint.
    QTRY_COMPARE(gauge.paints, 2);
    QCOMPARE(gauge.percentDone(), 50);
}

// Rows give a percentage and whether label pixels are expected on the background and on the bar:
// 0% has no bar, 100% no background, 37% keeps the bar clear of the label, and 50% runs it through
// the label.
void GaugeTest::rendering_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("textOnBackground");
    QTest::addColumn<bool>("textOnBar");

    QTest::newRow("0%") << 0 << true << false;
    QTest::newRow("37%, bar short of the text") << 37 << true << false;
    QTest::newRow("50%, bar through the text") << 50 << true << true;
    QTest::newRow("100%") << 100 << false << true;
}

void GaugeTest::rendering()
{
    QFETCH(int, percent);
    QFETCH(bool, textOnBackground);
    QFETCH(bool, textOnBar);

    // Without any installed font no label is drawn, and the text checks below would fail for that
    // reason alone.
    QVERIFY2(!QFontDatabase::families().isEmpty(), "no font installed: the text would not be drawn");
    TCGauge gauge;
    // A fixed pixel size keeps the label's extent the same across screens; the check below only
    // requires that some family was resolved.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    gauge.setFont(font);
    QVERIFY(!QFontInfo(gauge.font()).family().isEmpty());
    constexpr int kWidth = 200;
    constexpr int kHeight = 25;
    gauge.resize(kWidth, kHeight);
    // With the default 0..100 range the progress equals the percentage.
    gauge.setProgress(percent);

    // grab renders the widget off screen; RGB32 makes pixel() return opaque colours that compare
    // directly with qRgb values.
    const QImage image = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.size(), QSize(kWidth, kHeight));

    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    const QRgb green = qRgb(0, 128, 0);

    // The outermost ring of pixels is a one-pixel black border on all four sides.
    for (int x = 0; x < kWidth; ++x) {
        QCOMPARE(image.pixel(x, 0), black);
        QCOMPARE(image.pixel(x, kHeight - 1), black);
    }
    for (int y = 0; y < kHeight; ++y) {
        QCOMPARE(image.pixel(0, y), black);
        QCOMPARE(image.pixel(kWidth - 1, y), black);
    }

    // The rows next to the border stay clear of the text: bar, then background, split at the percentage.
    const int innerWidth = kWidth - 2;
    // Inside the border 198 columns remain; at 37% the bar covers 198 * 37 / 100 = 73 columns, x
    // from 1 to 73, so barEnd is 74.
    const int barEnd = 1 + innerWidth * percent / 100; // exclusive
    // Only the first and last inner rows are compared pixel by pixel, since the label may reach
    // any row between them.
    for (const int y : {1, kHeight - 2}) {
        for (int x = 1; x < kWidth - 1; ++x)
            QCOMPARE(image.pixel(x, y), x < barEnd ? green : white);
    }

    // The text: dark pixels on the background, light ones on the bar.
    bool darkOnBackground = false;
    bool lightOnBar = false;
    // Rows 2 to 22 may carry the label. A red above 160 cannot come from the green bar (red 0),
    // and a green below 96 cannot come from the white background (green 255), so either marks a
    // label pixel.
    for (int y = 2; y < kHeight - 2; ++y) {
        for (int x = 1; x < kWidth - 1; ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (x < barEnd)
                lightOnBar |= qRed(pixel) > 160;
            else
                darkOnBackground |= qGreen(pixel) < 96;
        }
    }
    // Both flags must match the row exactly, so text where none is expected fails as well.
    QCOMPARE(darkOnBackground, textOnBackground);
    QCOMPARE(lightOnBar, textOnBar);
}

// Checks the conversion between single bytes and QString: decoding, encoding, their round trip and
// appending.
class Windows1252Test : public QObject {
    Q_OBJECT

private slots:
    void everyByteRoundTrips();
    void decodes_data();
    void decodes();
    void encodes_data();
    void encodes();
    void encodesExactlyTheDecodedCharacters();
    void appendKeepsWhatIsThere();
};

// All 256 byte values in order; each must become exactly one UTF-16 unit and encode back to the
// same byte, including bytes the table leaves undefined.
void Windows1252Test::everyByteRoundTrips()
{
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes.push_back(static_cast<char>(byte));
    const QString text = dravik::platform::fromWindows1252(bytes);
    QCOMPARE(text.size(), 256);
    QCOMPARE(QByteArray::fromStdString(dravik::platform::toWindows1252(text)), QByteArray::fromStdString(bytes));
}

// Undefined bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D decode to the code point of the same value. The
// other bytes from 0x80 to 0x9F map to characters elsewhere in Unicode, and the rows from 0xA0 up
// map to equal code points.
void Windows1252Test::decodes_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("codePoint");

    QTest::newRow("NUL") << 0x00 << 0x0000;
    QTest::newRow("DEL") << 0x7F << 0x007F;
    QTest::newRow("euro") << 0x80 << 0x20AC;
    QTest::newRow("undefined 0x81") << 0x81 << 0x0081;
    QTest::newRow("single low quote") << 0x82 << 0x201A;
    QTest::newRow("f with hook") << 0x83 << 0x0192;
    QTest::newRow("S caron") << 0x8A << 0x0160;
    QTest::newRow("undefined 0x8D") << 0x8D << 0x008D;
    QTest::newRow("undefined 0x8F") << 0x8F << 0x008F;
    QTest::newRow("undefined 0x90") << 0x90 << 0x0090;
    QTest::newRow("trade mark") << 0x99 << 0x2122;
    QTest::newRow("undefined 0x9D") << 0x9D << 0x009D;
    QTest::newRow("z caron") << 0x9E << 0x017E;
    QTest::newRow("Y diaeresis") << 0x9F << 0x0178;
    QTest::newRow("no-break space") << 0xA0 << 0x00A0;
    QTest::newRow("sharp s") << 0xDF << 0x00DF;
    QTest::newRow("a umlaut") << 0xE4 << 0x00E4;
    QTest::newRow("u umlaut") << 0xFC << 0x00FC;
    QTest::newRow("y diaeresis") << 0xFF << 0x00FF;
}

void Windows1252Test::decodes()
{
    QFETCH(int, byte);
    QFETCH(int, codePoint);
    // The byte sits between two ASCII characters, so a decoder that drops, merges or shifts
    // characters fails the comparison; the explicit length keeps the NUL row's zero byte.
    const char bytes[] = {'<', static_cast<char>(byte), '>'};
    const QString text = dravik::platform::fromWindows1252(std::string_view(bytes, sizeof bytes));
    QCOMPARE(text, QStringLiteral("<") + QChar(codePoint) + QStringLiteral(">"));
}

// Characters with no byte become one '?' each; a surrogate pair counts as one character, and so
// does a lone surrogate.
void Windows1252Test::encodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii") << QStringLiteral("MOV R0, #1") << QByteArray("MOV R0, #1");
    // The literal is split because the hex escape would otherwise swallow the following 'e', which
    // is a hex digit.
    QTest::newRow("german") << QStringLiteral("Grüße, Händler")
                            << QByteArray("Gr\xFC\xDF"
                                          "e, H\xE4ndler");
    // € and the en dash take bytes from the 0x80-0x9F block, not their code points.
    QTest::newRow("euro and dash") << QStringLiteral("5 € – 7") << QByteArray("5 \x80 \x96 7");
    QTest::newRow("U+0100") << QStringLiteral("\u0100") << QByteArray("?");
    // U+0080 has no byte of its own: 0x80 decodes to the euro, so encoding U+0080 as 0x80 would
    // not round-trip.
    QTest::newRow("U+0080, whose byte holds the euro") << QStringLiteral("\u0080") << QByteArray("?");
    QTest::newRow("U+009F") << QStringLiteral("\u009F") << QByteArray("?");
    QTest::newRow("cyrillic") << QStringLiteral("Ж") << QByteArray("?");
    QTest::newRow("emoji is one character") << QStringLiteral("a\U0001F600b") << QByteArray("a?b");
    QTest::newRow("two emoji") << QStringLiteral("\U0001F600\U0001F601") << QByteArray("??");
    QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) + QStringLiteral("x") << QByteArray("?x");
    QTest::newRow("high surrogate at the end") << QStringLiteral("x") + QChar(0xD83D) << QByteArray("x?");
    QTest::newRow("lone low surrogate") << QString(QChar(0xDE00)) + QStringLiteral("x") << QByteArray("?x");
    // The first high surrogate has no low one after it and gives '?'; the second pairs with U+DE00
    // into one character and gives the second '?'.
    QTest::newRow("two high surrogates") << QString(QChar(0xD83D)) + QChar(0xD83D) + QChar(0xDE00) << QByteArray("??");
}

void Windows1252Test::encodes()
{
    QFETCH(QString, text);
    QTEST(QByteArray::fromStdString(dravik::platform::toWindows1252(text)), "bytes");
}

// Every code unit of the Basic Multilingual Plane encodes either to '?' or to the one byte that decodes back to it,
// and exactly 256 of them (one per byte) are representable.
void Windows1252Test::encodesExactlyTheDecodedCharacters()
{
    int representable = 0;
    // char32_t lets the counter pass 0xFFFF and end the loop, where a 16-bit counter would wrap to
    // 0.
    for (char32_t codeUnit = 0; codeUnit <= 0xFFFF; ++codeUnit) {
        // Surrogates are not characters on their own; the encodes rows cover them.
        if (codeUnit >= 0xD800 && codeUnit <= 0xDFFF)
            continue;
        const QChar character(static_cast<char16_t>(codeUnit));
        const std::string bytes = dravik::platform::toWindows1252(QStringView(&character, 1));
        // Each single character yields exactly one byte, either a real one or '?'.
        QCOMPARE(bytes.size(), std::size_t{1});
        // A '?' from anything but '?' itself means the character has no byte; U+003F is counted
        // because its byte really is '?'.
        if (bytes[0] == '?' && character != u'?')
            continue;
        ++representable;
        // Each character that has a byte must decode back from it, so on these characters the
        // encoder is the inverse of the decoder.
        const QString decoded = dravik::platform::fromWindows1252(bytes);
        if (decoded != QString(character))
            QFAIL(qPrintable(QStringLiteral("U+%1 encodes to 0x%2, which decodes to U+%3")
                                 .arg(codeUnit, 4, 16, QLatin1Char('0'))
                                 .arg(static_cast<unsigned char>(bytes[0]), 2, 16, QLatin1Char('0'))
                                 .arg(decoded.at(0).unicode(), 4, 16, QLatin1Char('0'))));
    }
    // One character per byte: 256 bytes decode to 256 distinct characters, and exactly those
    // encode.
    QCOMPARE(representable, 256);
}

void Windows1252Test::appendKeepsWhatIsThere()
{
    QString text = QStringLiteral("Preis: ");
    // Only the new bytes are decoded: 0x80 becomes €, the empty view adds nothing, 0xFC becomes ü,
    // and 'Preis: ' stays in front.
    dravik::platform::appendWindows1252(text, "5 \x80");
    dravik::platform::appendWindows1252(text, {});
    dravik::platform::appendWindows1252(text, " f\xFCr alle");
    QCOMPARE(text, QStringLiteral("Preis: 5 € für alle"));
}

int main(int argc, char** argv)
{
    // QApplication rather than QCoreApplication, because the gauge tests create and show widgets.
    QApplication app(argc, argv);
    int failures = 0;
    {
        // Each test object lives in its own block, so it is destroyed before the next runs; the
        // exit code is 1 if either run reports failures.
        GaugeTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        Windows1252Test test;
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures == 0 ? 0 : 1;
}

#include "platform_tests.moc"
