// The pictures compiled into the program: they load from the resource paths the window uses, at their sizes,
// and their files are of the exact kinds the window's description calls for (the banner a baseline JFIF 1.00
// JPEG without chroma subsampling, the icon 24 bits per pixel without alpha, the Windows icon the same image).

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTest>

#include <cstdint>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::uint8_t byteAt(const QByteArray& bytes, qsizetype at) { return static_cast<std::uint8_t>(bytes.at(at)); }

std::uint16_t be16(const QByteArray& bytes, qsizetype at)
{
    return static_cast<std::uint16_t>(byteAt(bytes, at) << 8 | byteAt(bytes, at + 1));
}

std::uint32_t be32(const QByteArray& bytes, qsizetype at)
{
    return std::uint32_t{be16(bytes, at)} << 16 | be16(bytes, at + 2);
}

std::uint16_t le16(const QByteArray& bytes, qsizetype at)
{
    return static_cast<std::uint16_t>(byteAt(bytes, at) | byteAt(bytes, at + 1) << 8);
}

std::uint32_t le32(const QByteArray& bytes, qsizetype at)
{
    return std::uint32_t{le16(bytes, at)} | std::uint32_t{le16(bytes, at + 2)} << 16;
}

// What the header segments of a JPEG stream (from SOI up to the first SOS) say.
struct JpegHeader {
    bool startsWithSoi = false;
    bool app0First = false; // the first segment after SOI is APP0
    QByteArray app0Identifier;
    int jfifVersion = -1;    // major in the high byte, minor in the low byte
    QByteArray frameMarkers; // the second byte of every SOFn seen, in order
    int precision = 0;
    int height = 0;
    int width = 0;
    QByteArray samplingFactors; // one byte a component, 0xHV
    bool reachedScan = false;
    bool endsWithEoi = false;
};

bool isFrameMarker(std::uint8_t marker)
{
    // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

JpegHeader parseJpegHeader(const QByteArray& bytes)
{
    JpegHeader header;
    header.endsWithEoi = bytes.size() >= 2 && bytes.endsWith(QByteArray("\xff\xd9", 2));
    if (bytes.size() < 4 || byteAt(bytes, 0) != 0xff || byteAt(bytes, 1) != 0xd8)
        return header;
    header.startsWithSoi = true;

    qsizetype at = 2;
    bool first = true;
    while (at + 4 <= bytes.size() && byteAt(bytes, at) == 0xff) {
        const std::uint8_t marker = byteAt(bytes, at + 1);
        const qsizetype length = be16(bytes, at + 2); // counts itself, not the marker
        const qsizetype body = at + 4;
        if (length < 2 || at + 2 + length > bytes.size())
            break;
        if (marker == 0xe0) {
            header.app0First = header.app0First || first;
            if (length >= 2 + 7 && first) {
                header.app0Identifier = bytes.mid(body, 5);
                header.jfifVersion = be16(bytes, body + 5);
            }
        } else if (isFrameMarker(marker)) {
            header.frameMarkers.append(static_cast<char>(marker));
            header.precision = byteAt(bytes, body);
            header.height = be16(bytes, body + 1);
            header.width = be16(bytes, body + 3);
            const int components = byteAt(bytes, body + 5);
            for (int c = 0; c < components && body + 6 + 3 * c + 2 < at + 2 + length; ++c)
                header.samplingFactors.append(bytes.at(body + 6 + 3 * c + 1));
        } else if (marker == 0xda) {
            header.reachedScan = true;
            break;
        }
        first = false;
        at += 2 + length;
    }
    return header;
}

class ResourcesTest : public QObject {
    Q_OBJECT
private slots:
    void picturesLoadFromTheirPaths_data();
    void picturesLoadFromTheirPaths();
    void bannerIsBaselineJfif100WithoutSubsampling();
    void iconIsTwentyFourBitRgb();
    void windowsIconIsTheSameImage();
};

void ResourcesTest::picturesLoadFromTheirPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");

    QTest::newRow("sponsor banner") << QStringLiteral(":/dravik/banner.jpg") << QByteArray("jpeg") << QSize(670, 90);
    QTest::newRow("main icon") << QStringLiteral(":/dravik/dravik.png") << QByteArray("png") << QSize(32, 30);
}

void ResourcesTest::picturesLoadFromTheirPaths()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);

    QImageReader reader(path);
    QCOMPARE(reader.format(), format);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    QVERIFY(!image.hasAlphaChannel());
}

void ResourcesTest::bannerIsBaselineJfif100WithoutSubsampling()
{
    const QByteArray bytes = readAll(QStringLiteral(":/dravik/banner.jpg"));
    QVERIFY(!bytes.isEmpty());
    const JpegHeader header = parseJpegHeader(bytes);

    QVERIFY(header.startsWithSoi);
    QVERIFY(header.app0First);
    QCOMPARE(header.app0Identifier, QByteArray("JFIF\0", 5));
    QCOMPARE(header.jfifVersion, 0x0100);
    QVERIFY2(header.reachedScan, "the header segments do not lead to a scan");
    QCOMPARE(header.frameMarkers, QByteArray("\xc0")); // one frame, and it is baseline
    QCOMPARE(header.precision, 8);
    QCOMPARE(header.width, 670);
    QCOMPARE(header.height, 90);
    QCOMPARE(header.samplingFactors, QByteArray("\x11\x11\x11"));
    QVERIFY(header.endsWithEoi);
}

void ResourcesTest::iconIsTwentyFourBitRgb()
{
    // PNG signature, then IHDR: width, height (4 bytes each), bit depth, colour type 2 (RGB, no alpha).
    const QByteArray bytes = readAll(QStringLiteral(":/dravik/dravik.png"));
    QVERIFY(bytes.size() > 33);
    QCOMPARE(bytes.left(8), QByteArray("\x89PNG\r\n\x1a\n"));
    QCOMPARE(bytes.mid(12, 4), QByteArray("IHDR"));
    QCOMPARE(be32(bytes, 16), 32u);
    QCOMPARE(be32(bytes, 20), 30u);
    QCOMPARE(int(byteAt(bytes, 24)), 8);
    QCOMPARE(int(byteAt(bytes, 25)), 2);
}

void ResourcesTest::windowsIconIsTheSameImage()
{
    const QString path = QStringLiteral(DRAVIK_RESOURCES_SOURCE_DIR "/dravik.ico");
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.size() > 6 + 16 + 40);

    // The directory: one icon image of 32 x 30 at 24 bits per pixel, a bitmap whose header counts the colour
    // rows and the mask rows.
    QCOMPARE(le16(bytes, 2), std::uint16_t{1});
    QCOMPARE(le16(bytes, 4), std::uint16_t{1});
    QCOMPARE(int(byteAt(bytes, 6)), 32);
    QCOMPARE(int(byteAt(bytes, 7)), 30);
    QCOMPARE(le16(bytes, 6 + 6), std::uint16_t{24});
    const std::uint32_t imageSize = le32(bytes, 6 + 8);
    const std::uint32_t imageOffset = le32(bytes, 6 + 12);
    QCOMPARE(qsizetype{imageOffset} + qsizetype{imageSize}, bytes.size());
    QCOMPARE(le32(bytes, imageOffset + 4), 32u);
    QCOMPARE(le32(bytes, imageOffset + 8), 60u);
    QCOMPARE(le16(bytes, imageOffset + 14), std::uint16_t{24});

    QImageReader reader(path, "ico");
    const QImage ico = reader.read();
    QVERIFY2(!ico.isNull(), qPrintable(reader.errorString()));
    const QImage png(QStringLiteral(":/dravik/dravik.png"));
    QCOMPARE(ico.size(), png.size());
    QCOMPARE(ico.convertToFormat(QImage::Format_RGB32), png.convertToFormat(QImage::Format_RGB32));
}

} // namespace

QTEST_GUILESS_MAIN(ResourcesTest)
#include "resources_tests.moc"
