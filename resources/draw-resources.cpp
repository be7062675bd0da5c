// Draws the sponsor banner and the main icon. Not part of the normal build: redraw.sh builds and runs it, then
// encodes the banner as JPEG. The outputs are committed; the program's build never needs this tool.
//
//   draw-resources OUTDIR [SPONSOR-HOST]
//
// writes OUTDIR/banner.ppm (670 x 90, for cjpeg), OUTDIR/dravik.png and OUTDIR/dravik.ico (32 x 30, 24 bits per
// pixel, no alpha).

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdint>
#include <cstdio>

namespace {

constexpr int kBannerWidth = 670;
constexpr int kBannerHeight = 90;
constexpr int kIconWidth = 32;
constexpr int kIconHeight = 30;

const QColor kNight(14, 36, 58);
const QColor kSea(22, 96, 112);
const QColor kAmber(244, 160, 36);
const QColor kMist(214, 232, 236);
const QColor kLcd(176, 212, 96);
const QColor kLcdInk(28, 44, 20);

// A candy-bar handset with its display half inverted: the left half is ink on the usual green, the right half
// green on ink. body is the outer rectangle of the handset.
void drawHandset(QPainter& painter, const QRectF& body)
{
    const qreal unit = body.width() / 14.0;

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 46, 54));
    painter.drawRoundedRect(QRectF(body.left() + unit * 1.5, body.top() - unit * 2.5, unit * 2.2, unit * 3.5),
                            unit * 0.8, unit * 0.8);

    QLinearGradient shell(body.topLeft(), body.topRight());
    shell.setColorAt(0.0, QColor(92, 102, 116));
    shell.setColorAt(0.5, QColor(150, 160, 172));
    shell.setColorAt(1.0, QColor(78, 86, 98));
    painter.setBrush(shell);
    painter.drawRoundedRect(body, unit * 3.0, unit * 3.0);

    const QRectF screen(body.left() + unit * 2.0, body.top() + unit * 3.0, body.width() - unit * 4.0,
                        body.height() * 0.32);
    painter.setBrush(kLcdInk);
    painter.drawRect(screen);
    const QRectF lit(screen.left(), screen.top(), screen.width() / 2.0, screen.height());
    painter.setBrush(kLcd);
    painter.drawRect(lit);

    // Three rows of "text", drawn in the opposite colour on each half.
    const qreal row = screen.height() / 4.0;
    for (int line = 0; line < 3; ++line) {
        const qreal y = screen.top() + row * (0.6 + line * 1.1);
        const qreal length = (line == 1 ? 0.55 : 0.8) * screen.width();
        const QRectF bar(screen.left() + unit * 0.8, y, length - unit * 0.8, row * 0.5);
        painter.setBrush(kLcdInk);
        painter.drawRect(bar.intersected(lit));
        painter.setBrush(kLcd);
        painter.drawRect(bar.intersected(QRectF(lit.right(), screen.top(), lit.width(), screen.height())));
    }

    painter.setBrush(QColor(222, 226, 232));
    const qreal keysTop = screen.bottom() + unit * 2.4;
    const qreal keysHeight = body.bottom() - unit * 1.8 - keysTop;
    for (int keyRow = 0; keyRow < 4; ++keyRow) {
        for (int column = 0; column < 3; ++column) {
            const QPointF centre(body.left() + body.width() * (0.27 + 0.23 * column),
                                 keysTop + keysHeight * (0.125 + 0.25 * keyRow));
            painter.drawEllipse(centre, unit * 1.05, unit * 0.8);
        }
    }
}

QImage drawBanner(const QString& sponsorHost)
{
    QImage banner(kBannerWidth, kBannerHeight, QImage::Format_RGB888);
    QPainter painter(&banner);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient sky(0, 0, kBannerWidth, 0);
    sky.setColorAt(0.0, kNight);
    sky.setColorAt(1.0, kSea);
    painter.fillRect(banner.rect(), sky);

    // A soft glow behind the handset and a few faint arcs across the field, like radio waves leaving it.
    QRadialGradient glow(QPointF(44, 45), 70);
    glow.setColorAt(0.0, QColor(255, 255, 255, 60));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.fillRect(banner.rect(), glow);
    painter.setBrush(Qt::NoBrush);
    for (int arc = 1; arc <= 4; ++arc) {
        painter.setPen(QPen(QColor(255, 255, 255, 34 - arc * 6), 2.0));
        const qreal radius = 40.0 + arc * 22.0;
        painter.drawArc(QRectF(44 - radius, 45 - radius, radius * 2, radius * 2), -40 * 16, 80 * 16);
    }

    drawHandset(painter, QRectF(30, 18, 28, 64));

    painter.fillRect(QRect(0, kBannerHeight - 4, kBannerWidth, 4), kAmber);

    QFont brand(QStringLiteral("DejaVu Sans"));
    brand.setPixelSize(30);
    brand.setBold(true);
    QFont tagline(QStringLiteral("DejaVu Sans"));
    tagline.setPixelSize(17);
    QFont address(QStringLiteral("DejaVu Sans"));
    address.setPixelSize(15);
    address.setBold(true);

    const int textLeft = 92;
    const int firstBaseline = 44;
    const QString brandText = QStringLiteral("GSM Stuff");
    painter.setFont(brand);
    painter.setPen(Qt::white);
    painter.drawText(textLeft, firstBaseline, brandText);
    const int brandWidth = QFontMetrics(brand).horizontalAdvance(brandText);

    painter.setFont(tagline);
    painter.setPen(kMist);
    painter.drawText(textLeft + brandWidth + 10, firstBaseline,
                     QStringLiteral("\u2014 parts & accessories for your Siemens"));

    painter.setFont(address);
    painter.setPen(kAmber);
    painter.drawText(textLeft, firstBaseline + 30, sponsorHost);

    QFont shop(QStringLiteral("DejaVu Sans"));
    shop.setPixelSize(13);
    painter.setFont(shop);
    painter.setPen(kMist);
    const QString shopText = QStringLiteral("batteries \u00b7 housings \u00b7 cables \u00b7 displays  \u203a");
    const int shopWidth = QFontMetrics(shop).horizontalAdvance(shopText);
    painter.drawText(kBannerWidth - 18 - shopWidth, firstBaseline + 30, shopText);

    painter.end();
    return banner;
}

QImage drawIcon()
{
    QImage icon(kIconWidth, kIconHeight, QImage::Format_RGB888);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient tile(0, 0, kIconWidth, kIconHeight);
    tile.setColorAt(0.0, kSea);
    tile.setColorAt(1.0, kNight);
    painter.fillRect(icon.rect(), tile);
    painter.fillRect(QRect(0, kIconHeight - 2, kIconWidth, 2), kAmber);

    drawHandset(painter, QRectF(9, 4, 14, 23.5));
    painter.end();
    return icon;
}

void putLe16(QByteArray& out, std::uint16_t value)
{
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>(value >> 8));
}

void putLe32(QByteArray& out, std::uint32_t value)
{
    putLe16(out, static_cast<std::uint16_t>(value & 0xffff));
    putLe16(out, static_cast<std::uint16_t>(value >> 16));
}

// One image of 24 bits per pixel: the icon directory, one entry, then a bitmap header whose height counts the
// colour rows and the mask rows, the colour rows bottom up, and an all-clear AND mask (every pixel opaque).
QByteArray encodeIco(const QImage& icon)
{
    const int width = icon.width();
    const int height = icon.height();
    const int colourStride = (width * 3 + 3) / 4 * 4;
    const int maskStride = ((width + 31) / 32) * 4;
    const std::uint32_t headerSize = 40;
    const std::uint32_t imageSize = static_cast<std::uint32_t>(headerSize + (colourStride + maskStride) * height);

    QByteArray out;
    putLe16(out, 0); // reserved
    putLe16(out, 1); // type: icon
    putLe16(out, 1); // one image
    out.append(static_cast<char>(width));
    out.append(static_cast<char>(height));
    out.append('\0'); // no palette
    out.append('\0'); // reserved
    putLe16(out, 1);  // planes
    putLe16(out, 24); // bits per pixel
    putLe32(out, imageSize);
    putLe32(out, 6 + 16); // the bitmap follows the directory and its one entry

    putLe32(out, headerSize);
    putLe32(out, static_cast<std::uint32_t>(width));
    putLe32(out, static_cast<std::uint32_t>(height * 2));
    putLe16(out, 1);
    putLe16(out, 24);
    putLe32(out, 0); // no compression
    putLe32(out, static_cast<std::uint32_t>((colourStride + maskStride) * height));
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, 0);

    for (int y = height - 1; y >= 0; --y) {
        QByteArray row;
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = icon.pixel(x, y);
            row.append(static_cast<char>(qBlue(pixel)));
            row.append(static_cast<char>(qGreen(pixel)));
            row.append(static_cast<char>(qRed(pixel)));
        }
        row.append(QByteArray(colourStride - row.size(), '\0'));
        out.append(row);
    }
    out.append(QByteArray(maskStride * height, '\0'));
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fputs("usage: draw-resources OUTDIR [SPONSOR-HOST]\n", stderr);
        return 64;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString sponsorHost = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("www.gsm-stuff.example");

    const QImage icon = drawIcon();
    const bool written = drawBanner(sponsorHost).save(out.filePath(QStringLiteral("banner.ppm")), "PPM") &&
                         icon.save(out.filePath(QStringLiteral("dravik.png")), "PNG", 0) &&
                         writeFile(out.filePath(QStringLiteral("dravik.ico")), encodeIco(icon));
    if (!written) {
        std::fprintf(stderr, "draw-resources: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
