// Draws the benchmark's pictures into the folder given: indexed, 4 colours,
// in blocks of 4x4 pixels so that they compress like pixel art, not noise;
// two backgrounds made of 200 distinct tiles; and the same backgrounds in
// RGB, drawn in 16 NES colours, for --colors; the worst picture for
// --colors auto; noise, as a photo is to it; a sheet of frames for
// --metasprites; and for fitting, a true-colour title screen and a
// photo-like picture (--colors fit), and levels of 500 to 4000 distinct
// tiles, most of them near-copies of others (--max-tiles).
#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// xorshift32: the same sequence on every run.
unsigned next(unsigned &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

unsigned hash(unsigned h)
{
    h *= 2654435761u;
    h ^= h >> 15;
    return h * 2246822519u;
}

// a to b, t of scale of the way, channel by channel.
QRgb mix(QRgb a, QRgb b, int t, int scale)
{
    const auto channel = [&](int shift) {
        const int x = int(a >> shift & 255), y = int(b >> shift & 255);
        return unsigned(x + (y - x) * t / scale) << shift;
    };
    return 0xff000000u | channel(16) | channel(8) | channel(0);
}

// A title screen as an artist draws it, with no thought for the NES: a sky
// graded over 168 rows with a glow round a sun, six blocky letters filled
// with a gradient and outlined, green hills and brown ground speckled. Its
// 16x16 areas hold far more than three colours and hundreds of its tiles
// differ.
QImage titleScreen()
{
    const int width = 256, height = 240, horizon = 168, ground = 208;
    QImage image(width, height, QImage::Format_RGB32);
    unsigned state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            QRgb colour;
            if (y < horizon) {
                const QRgb row = y < 84 ? mix(0x282888, 0xA05898, y, 84)
                                        : mix(0xA05898, 0xFCB048, y - 84, horizon - 84);
                const int d2 = (x - 196) * (x - 196) + (y - 132) * (y - 132);
                colour = d2 < 324 ? mix(0xFFFCC8, 0xFFDC60, d2, 324)
                         : d2 < 3136 ? mix(0xFFC878, row, d2, 3136) : row;
                if (y < 80 && next(state) % 97 == 0)
                    colour = 0xffF0F0FF; // a star
            } else if (y < ground) {
                colour = mix(0x60C840, 0x187030, y - horizon, ground - horizon);
                const unsigned roll = next(state) % 12;
                colour = roll == 0 ? mix(colour, 0xC8FF78, 1, 2)
                         : roll == 1 ? mix(colour, 0x003010, 1, 2) : colour;
            } else {
                colour = mix(0x966030, 0x583018, y - ground, height - ground);
                if (next(state) % 16 == 0) {
                    const int grey = 120 + int(next(state) % 100);
                    colour = qRgb(grey, grey - 8, grey - 24);
                }
            }
            out[x] = 0xff000000u | colour;
        }
    }
    // The letters: 5x7 cells of 5x5 pixels, each cell ink by a hash, the
    // outline (2 pixels round the ink) first, then the ink over it.
    const int top = 48, cell = 5;
    for (const bool ink : {false, true})
        for (int letter = 0; letter < 6; ++letter)
            for (int cy = 0; cy < 7; ++cy)
                for (int cx = 0; cx < 5; ++cx) {
                    if (hash(unsigned(letter * 64 + cy * 8 + cx)) >> 31 == 0 && cx % 4 != 0)
                        continue; // the sides of every letter are ink: letter-like
                    const int left = 36 + 32 * letter + cx * cell, up = top + cy * cell;
                    const int grow = ink ? 0 : 2;
                    for (int y = up - grow; y < up + cell + grow; ++y)
                        for (int x = left - grow; x < left + cell + grow; ++x) {
                            const int t = y - top;
                            image.setPixel(x, y, !ink ? 0xff180818u
                                                 : t < 18 ? mix(0xFFF496, 0xFC9628, t, 18)
                                                          : mix(0xFC9628, 0xD02018, t - 18, 17));
                        }
                }
    return image;
}

// A photo-like picture: broad smooth fields of colour with a grain of noise
// over them, thousands of colours.
QImage photo(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    unsigned state = 88172645u;
    for (int y = 0; y < size; ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const double u = x / double(size), v = y / double(size);
            const auto channel = [&](double a, double b, double c) {
                const int grain = int(next(state) % 17) - 8;
                return std::clamp(int(128 + 90 * std::sin(a * u + b * v + c)) + grain, 0, 255);
            };
            out[x] = qRgb(channel(5.0, 3.0, 0.0), channel(2.0, 7.0, 1.0), channel(6.0, -4.0, 2.0));
        }
    }
    return image;
}

// A level 4096x240 of about `distinct` distinct tiles, for --max-tiles:
// groups of 20 tiles, each a shape of noise and 19 copies of it with one
// pixel changed (each copy another pixel), placed at random over the 15360
// places, a quarter of them the group's shape itself, so that a shape is
// drawn about six times as often as a copy (and a few copies, by chance,
// nowhere); 16 colours, one sub-palette per 16x16 area.
QImage level(int distinct)
{
    const int width = 4096, height = 240;
    QImage image(width, height, QImage::Format_Indexed8);
    QVector<QRgb> palette;
    for (int i = 0; i < 16; ++i)
        palette.append(qRgb(16 * i, 255 - 16 * i, (i % 4) * 80));
    image.setColorTable(palette);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const unsigned place =
                hash(unsigned(y / 8 * (width / 8) + x / 8) * 7919u + unsigned(distinct));
            const unsigned drawn = place % unsigned(distinct);
            const unsigned shape = drawn / 20, copy = (place >> 28) % 4 == 0 ? 0 : drawn % 20;
            const unsigned at = unsigned(y % 8 * 8 + x % 8);
            unsigned colour = hash(shape * 64 + at + 1) >> 30;
            if (copy != 0 && at == (hash(shape) + 3 * copy) % 64)
                colour = (colour + 1) & 3;
            line[x] = uchar(colour + 4 * unsigned((x / 16 + y / 16) % 4));
        }
    }
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const QDir dir(QFile::decodeName(argv[1]));
    const struct {
        int width, height;
        const char *format;
    } pictures[] = {{8, 8, "png"},         {128, 128, "png"},   {256, 240, "png"},
                    {1024, 1024, "png"},   {4096, 4096, "png"}, {4096, 4096, "bmp"}};
    for (const auto &p : pictures) {
        QImage image(p.width, p.height, QImage::Format_Indexed8);
        QVector<QRgb> palette = {qRgb(15, 15, 40), qRgb(90, 120, 220), qRgb(250, 190, 60),
                                 qRgb(245, 245, 245)};
        // Qt writes a BMP of at most 16 colours with 4 bits per pixel.
        if (QByteArray(p.format) == "bmp")
            palette.resize(256);
        image.setColorTable(palette);
        for (int y = 0; y < p.height; ++y) {
            uchar *line = image.scanLine(y);
            for (int x = 0; x < p.width; ++x) {
                unsigned h = unsigned(x / 4) * 2654435761u ^ unsigned(y / 4) * 40503u;
                h ^= h >> 13;
                line[x] = uchar((h * 2246822519u) >> 30);
            }
        }
        const QString name = QString("%1x%2.%3").arg(p.width).arg(p.height).arg(p.format);
        if (!image.save(dir.filePath(name))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
    }

    // Backgrounds: 200 distinct tiles, laid out over and over, with a
    // 16-colour palette whose sub-palette changes from one 16x16 area to the
    // next, as --attributes wants.
    for (const int size : {256, 4096}) {
        const int width = size, height = size == 256 ? 240 : size;
        QImage image(width, height, QImage::Format_Indexed8);
        QVector<QRgb> palette;
        for (int i = 0; i < 16; ++i)
            palette.append(qRgb(16 * i, 255 - 16 * i, (i % 4) * 80));
        image.setColorTable(palette);
        for (int y = 0; y < height; ++y) {
            uchar *line = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const unsigned tile = unsigned(x / 8 * 7 + y / 8 * 13) % 200, bit = 7 - x % 8,
                               row = y % 8;
                const unsigned low = (tile + 37 * row) & 255, high = (255 - tile + 11 * row) & 255;
                const unsigned colour = ((low >> bit) & 1) | (((high >> bit) & 1) << 1);
                line[x] = uchar(colour + 4 * ((x / 16 + y / 16) % 4));
            }
        }
        const QString name = QString("bg%1x%2.png").arg(width).arg(height);
        if (!image.save(dir.filePath(name))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
        // In RGB: the colours of NES Screen Tool's table for the sub-palettes
        // 0f,16,27,30 / 0f,1a,2a,0a / 0f,12,22,32 / 0f,14,24,34.
        const QRgb nes[16] = {0x000000, 0xF83800, 0xFCA044, 0xFCFCFC, 0x000000, 0x00A800,
                              0x58D854, 0x006800, 0x000000, 0x0058F8, 0x6888FC, 0xB8B8F8,
                              0x000000, 0xD800CC, 0xF878F8, 0xF8B8F8};
        QImage rgb(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            const uchar *line = image.constScanLine(y);
            QRgb *out = reinterpret_cast<QRgb *>(rgb.scanLine(y));
            for (int x = 0; x < width; ++x)
                out[x] = 0xff000000u | nes[line[x]];
        }
        const QString rgbName = QString("rgb%1x%2.png").arg(width).arg(height);
        if (!rgb.save(dir.filePath(rgbName))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(rgbName));
            return 1;
        }
    }

    // The worst picture for --colors auto: every tile one of the 286 sets of
    // three out of 13 NES colours, in turn, so that no backdrop lets them
    // fit and the refusal must find its group among 262144 tiles.
    {
        const QRgb thirteen[13] = {0xF83800, 0xFCA044, 0xFCFCFC, 0x00A800, 0x58D854,
                                   0x006800, 0x0058F8, 0x6888FC, 0xB8B8F8, 0xD800CC,
                                   0xF878F8, 0xF8B8F8, 0x3CBCFC};
        std::vector<std::array<int, 3>> sets;
        for (int a = 0; a < 13; ++a)
            for (int b = a + 1; b < 13; ++b)
                for (int c = b + 1; c < 13; ++c)
                    sets.push_back({a, b, c});
        const int size = 4096;
        QImage worst(size, size, QImage::Format_RGB32);
        for (int y = 0; y < size; ++y) {
            QRgb *out = reinterpret_cast<QRgb *>(worst.scanLine(y));
            for (int x = 0; x < size; ++x) {
                const size_t tile = size_t(y / 8) * (size / 8) + size_t(x / 8);
                const auto &set = sets[tile % sets.size()];
                out[x] = 0xff000000u | thirteen[set[size_t((x % 8 + y % 8) % 3)]];
            }
        }
        if (!worst.save(dir.filePath("worst4096x4096.png"))) {
            std::fprintf(stderr, "cannot write worst4096x4096.png\n");
            return 1;
        }
    }

    // Noise: every pixel a colour of its own, nearly, as in a photo, which
    // --colors refuses (an 8x8 tile of it has dozens of NES colours).
    {
        const int size = 4096;
        QImage noise(size, size, QImage::Format_RGB32);
        unsigned state = 2463534242u;
        for (int y = 0; y < size; ++y) {
            QRgb *out = reinterpret_cast<QRgb *>(noise.scanLine(y));
            for (int x = 0; x < size; ++x) {
                state ^= state << 13; // xorshift32
                state ^= state >> 17;
                state ^= state << 5;
                out[x] = 0xff000000u | (state & 0xffffffu);
            }
        }
        if (!noise.save(dir.filePath("noise4096x4096.png"))) {
            std::fprintf(stderr, "cannot write noise4096x4096.png\n");
            return 1;
        }
    }

    // Levels for --metatiles: every 16x16 block one of 200 metatiles, each
    // four of the backgrounds' 200 tiles in one sub-palette, laid out over
    // and over; 200 keep the map within a byte's 256 numbers.
    for (const int size : {256, 4096}) {
        const int width = size, height = size == 256 ? 240 : size;
        QImage image(width, height, QImage::Format_Indexed8);
        QVector<QRgb> palette;
        for (int i = 0; i < 16; ++i)
            palette.append(qRgb(16 * i, 255 - 16 * i, (i % 4) * 80));
        image.setColorTable(palette);
        for (int y = 0; y < height; ++y) {
            uchar *line = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const unsigned metatile = unsigned(x / 16 * 7 + y / 16 * 13) % 200;
                const unsigned quarter = unsigned(y % 16 / 8 * 2 + x % 16 / 8);
                const unsigned tile = (metatile * 3 + quarter * 50) % 200, bit = 7 - x % 8,
                               row = y % 8;
                const unsigned low = (tile + 37 * row) & 255, high = (255 - tile + 11 * row) & 255;
                const unsigned colour = ((low >> bit) & 1) | (((high >> bit) & 1) << 1);
                line[x] = uchar(colour + 4 * (metatile % 4));
            }
        }
        const QString name = QString("lv%1x%2.png").arg(width).arg(height);
        if (!image.save(dir.filePath(name))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
    }

    // A sheet of 32x32 frames for --metasprites, 16 colours: each 8x8 sprite
    // one of 160 shapes of noise, drawn as it is or flipped, in one of four
    // sub-palettes; about one sprite in five is empty, and every fourth frame
    // is the mirror image of the one before it. 160 shapes keep the distinct
    // tiles within a tile byte's 256 numbers.
    {
        const int size = 1024, frame = 32, shapes = 160;
        QImage sheet(size, size, QImage::Format_Indexed8);
        QVector<QRgb> palette;
        for (int i = 0; i < 16; ++i)
            palette.append(qRgb(16 * i, 255 - 16 * i, (i % 4) * 80));
        sheet.setColorTable(palette);
        const auto mix = [](unsigned h) {
            h *= 2654435761u;
            h ^= h >> 15;
            return h * 2246822519u;
        };
        for (int y = 0; y < size; ++y) {
            uchar *line = sheet.scanLine(y);
            for (int x = 0; x < size; ++x) {
                const int fx = x / frame;
                // The fourth frame of each group draws the third, mirrored.
                const bool mirror = fx % 4 == 3;
                const int sx = mirror ? (fx - 1) * frame + frame - 1 - x % frame : x;
                const unsigned sprite = mix(unsigned(y / 8 * (size / 8) + sx / 8) + 1);
                if (sprite % 5 == 0) {
                    line[x] = 0; // an empty sprite
                    continue;
                }
                const unsigned shape = (sprite >> 8) % shapes, flip = (sprite >> 16) % 4,
                               sub = (sprite >> 20) % 4;
                const int px = (flip & 1) ? 7 - sx % 8 : sx % 8, py = (flip & 2) ? 7 - y % 8 : y % 8;
                // Pixel 0,0 of a shape is never colour 0, so no sprite is empty.
                const unsigned colour =
                    px == 0 && py == 0 ? 1 : (mix(shape * 64 + unsigned(py * 8 + px)) >> 30);
                line[x] = uchar(colour == 0 ? 0 : colour + 4 * sub);
            }
        }
        if (!sheet.save(dir.filePath("ms1024x1024.png"))) {
            std::fprintf(stderr, "cannot write ms1024x1024.png\n");
            return 1;
        }
    }

    // For fitting: the title screen, the photo, and the levels of distinct
    // tiles (3000: the level; the others: how the budget grows).
    const std::vector<std::pair<QString, QImage>> fitting = {
        {"title256x240.png", titleScreen()},
        {"photo1024x1024.png", photo(1024)},
        {"tiles500.png", level(500)},
        {"tiles1000.png", level(1000)},
        {"tiles2000.png", level(2000)},
        {"tiles3000.png", level(3000)},
        {"tiles4000.png", level(4000)},
    };
    for (const auto &[name, image] : fitting)
        if (!image.save(dir.filePath(name))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }

    // CHR for --reverse: 512 tiles of varied bytes.
    QByteArray chr(8192, 0);
    for (int i = 0; i < chr.size(); ++i)
        chr[i] = char((i * 2654435761u) >> 24);
    QFile file(dir.filePath("8k.chr"));
    if (!file.open(QIODevice::WriteOnly) || file.write(chr) != chr.size()) {
        std::fprintf(stderr, "cannot write 8k.chr\n");
        return 1;
    }
    return 0;
}
