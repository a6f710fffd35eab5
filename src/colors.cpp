// The NES colours: the 64-colour table, matching colours to numbers, the
// --colors list, reading a picture by its colours, and the palette bytes.
#include "colors.h"

#include "messages.h"
#include "options.h"
#include "outputs.h"
#include "pipeline.h"
#include "status.h"
#include "console.h"
#include "picture.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

const char listedColor[] = "$%02X %s"; // a colour as the NES number and the picture's #rrggbb
const char colorSeparator[] = ", ";

const int tileSize = 8; // pixels per side

// The 64-colour NTSC table of NES Screen Tool by Shiru (public domain), as it
// ships in the program (NESst.exe's default palette); the same values are
// listed on the NESdev wiki's "PPU palettes" page.
const NesTable nesScreenTool = {
    0x7C7C7C, 0x0000FC, 0x0000BC, 0x4428BC, 0x940084, 0xA80020, 0xA81000, 0x881400,
    0x503000, 0x007800, 0x006800, 0x005800, 0x004058, 0x000000, 0x000000, 0x000000,
    0xBCBCBC, 0x0078F8, 0x0058F8, 0x6844FC, 0xD800CC, 0xE40058, 0xF83800, 0xE45C10,
    0xAC7C00, 0x00B800, 0x00A800, 0x00A844, 0x008888, 0x000000, 0x000000, 0x000000,
    0xF8F8F8, 0x3CBCFC, 0x6888FC, 0x9878F8, 0xF878F8, 0xF85898, 0xF87858, 0xFCA044,
    0xF8B800, 0xB8F818, 0x58D854, 0x58F898, 0x00E8D8, 0x787878, 0x000000, 0x000000,
    0xFCFCFC, 0xA4E4FC, 0xB8B8F8, 0xD8B8F8, 0xF8B8F8, 0xF8A4C0, 0xF0D0B0, 0xFCE0A8,
    0xF8D878, 0xD8F878, 0xB8F8B8, 0xB8F8D8, 0x00FCFC, 0xF8D8F8, 0x000000, 0x000000,
};

const qint64 palSize = 64 * 3;              // bytes: one RGB triple per number
const qint64 emphasisPalSize = 8 * palSize; // bytes: every emphasis variant

// Which of several numbers holding one colour wins: lower is better.
int rank(int number)
{
    if (number == 0x0F)
        return 0;
    if ((number & 0x0F) < 0x0D)
        return 1;
    return number != 0x0D ? 2 : 3; // $0D is darker than black
}

double linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double labF(double t)
{
    const double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
}

const double pi = 3.14159265358979323846;
double degrees(double radians) { return radians * 180.0 / pi; }
double radians(double degrees) { return degrees * pi / 180.0; }

QByteArray rgbText(QRgb rgb)
{
    return "#" + QByteArray::number(rgb & 0xffffffu, 16).rightJustified(6, '0');
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

const NesTable &defaultNesTable() { return nesScreenTool; }

bool loadNesTable(const QByteArray &fileName, NesTable *table, qint64 *size, QString *why)
{
    QByteArray data;
    *size = -1;
    // Anything longer than the larger size is refused unread (EFBIG).
    if (!readWholeFile(fileName, emphasisPalSize, &data, why))
        return false;
    *size = data.size();
    if (data.size() != palSize && data.size() != emphasisPalSize)
        return false;
    for (int n = 0; n < 64; ++n)
        (*table)[size_t(n)] =
            qRgb(uchar(data[3 * n]), uchar(data[3 * n + 1]), uchar(data[3 * n + 2]));
    return true;
}

Lab toLab(QRgb rgb)
{
    const double r = linear(qRed(rgb)), g = linear(qGreen(rgb)), b = linear(qBlue(rgb));
    // sRGB to XYZ, relative to the D65 white.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    return {116 * labF(y) - 16, 500 * (labF(x) - labF(y)), 200 * (labF(y) - labF(z))};
}

double ciede2000(const Lab &one, const Lab &other)
{
    const double c1 = std::hypot(one.a, one.b), c2 = std::hypot(other.a, other.b);
    const double cMean7 = std::pow((c1 + c2) / 2, 7), pow25_7 = std::pow(25.0, 7);
    const double g = 0.5 * (1 - std::sqrt(cMean7 / (cMean7 + pow25_7)));
    const double a1 = (1 + g) * one.a, a2 = (1 + g) * other.a;
    const double cp1 = std::hypot(a1, one.b), cp2 = std::hypot(a2, other.b);
    const auto hue = [](double b, double a) {
        if (a == 0 && b == 0)
            return 0.0;
        const double h = degrees(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(one.b, a1), h2 = hue(other.b, a2);

    const double dL = other.l - one.l, dC = cp2 - cp1;
    double dh = 0;
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2));

    const double lMean = (one.l + other.l) / 2, cpMean = (cp1 + cp2) / 2;
    double hMean = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hMean = (h1 + h2) / 2;
        else
            hMean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos(radians(hMean - 30)) + 0.24 * std::cos(radians(2 * hMean))
        + 0.32 * std::cos(radians(3 * hMean + 6)) - 0.20 * std::cos(radians(4 * hMean - 63));
    const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double cpMean7 = std::pow(cpMean, 7);
    const double rC = 2 * std::sqrt(cpMean7 / (cpMean7 + pow25_7));
    const double l50 = (lMean - 50) * (lMean - 50);
    const double sL = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double sC = 1 + 0.045 * cpMean, sH = 1 + 0.015 * cpMean * t;
    const double rT = -std::sin(radians(2 * dTheta)) * rC;
    const double l = dL / sL, c = dC / sC, h = dH / sH;
    return std::sqrt(l * l + c * c + h * h + rT * c * h);
}

ColorMatcher::ColorMatcher(const NesTable &table) : table(table), cache(64), mask(63)
{
    for (size_t n = 0; n < labs.size(); ++n)
        labs[n] = toLab(table[n]);
}

int ColorMatcher::nearest(QRgb rgb, double *difference) const
{
    rgb &= 0xffffffu;
    int best = -1;
    double bestDifference = 0;
    for (int n = 0; n < 64 && best < 0; ++n)
        if ((table[size_t(n)] & 0xffffffu) == rgb)
            best = n;
    if (best < 0) {
        const Lab lab = toLab(rgb);
        for (int n = 0; n < 64; ++n) {
            const double d = ciede2000(lab, labs[size_t(n)]);
            if (best < 0 || d < bestDifference) {
                best = n;
                bestDifference = d;
            }
        }
    }
    // Every number that holds the colour found takes part.
    const QRgb found = table[size_t(best)] & 0xffffffu;
    for (int n = 0; n < 64; ++n) {
        if ((table[size_t(n)] & 0xffffffu) != found)
            continue;
        if (rank(n) < rank(best) || (rank(n) == rank(best) && n < best))
            best = n;
    }
    if (difference)
        *difference = bestDifference;
    return best;
}

int ColorMatcher::remember(QRgb rgb)
{
    // A colour seen before but not in its first slot: moved there, so that
    // the next look finds it at once.
    const size_t home = hash(rgb) & mask;
    for (size_t i = home; cache[i].number >= 0; i = (i + 1) & mask) {
        if (cache[i].rgb == rgb) {
            std::swap(cache[i], cache[home]);
            return cache[home].number;
        }
    }
    double difference = 0;
    const int number = nearest(rgb, &difference);
    if (difference > farDifference)
        printWarning(msgFarColor, unsigned(rgb & 0xffffffu), difference, number);
    if (2 * (used + 1) > cache.size()) {
        std::vector<Slot> old;
        old.swap(cache);
        cache.assign(old.size() * 2, Slot());
        mask = cache.size() - 1;
        for (const Slot &slot : old)
            if (slot.number >= 0)
                for (size_t i = hash(slot.rgb) & mask;; i = (i + 1) & mask)
                    if (cache[i].number < 0) {
                        cache[i] = slot;
                        break;
                    }
    }
    const size_t first = hash(rgb) & mask;
    size_t i = first;
    while (cache[i].number >= 0)
        i = (i + 1) & mask;
    cache[i] = {rgb, number};
    ++used;
    std::swap(cache[i], cache[first]);
    return number;
}

ListProblem parseColorList(const QByteArray &text, ListedColors *list)
{
    ListProblem problem;
    list->clear();
    const QList<QByteArray> palettes = text.split('/');
    if (palettes.size() > 4) {
        problem.fault = ListFault::TooManyPalettes;
        return problem;
    }
    for (const QByteArray &palette : palettes) {
        const QList<QByteArray> words = palette.split(',');
        if (words.size() > 4) {
            problem.fault = ListFault::TooManyColors;
            return problem;
        }
        std::vector<ListedColor> colors;
        for (const QByteArray &word : words) {
            ListedColor color;
            QByteArray digits = word;
            if (word.startsWith('#')) {
                digits = word.mid(1);
                color.isRgb = true;
            } else if (word.startsWith('$')) {
                digits = word.mid(1);
            } else if (word.startsWith("0x") || word.startsWith("0X")) {
                digits = word.mid(2);
            }
            const bool hex = !digits.isEmpty()
                && std::all_of(digits.begin(), digits.end(), isHex);
            if (!hex || (color.isRgb && digits.size() != 6) || (!color.isRgb && digits.size() > 2)) {
                // Three digits or more are a number too big, not a slip of form,
                // unless they are no more than $3F (00f).
                bool fits = false;
                if (hex && !color.isRgb && (digits.toUInt(&fits, 16) > 0x3F || !fits)) {
                    problem.fault = ListFault::PastLastNumber;
                    problem.word = word;
                    return problem;
                }
                problem.fault = ListFault::Syntax;
                return problem;
            }
            const uint value = digits.toUInt(nullptr, 16);
            if (color.isRgb) {
                color.rgb = qRgb(int(value >> 16), int(value >> 8 & 255), int(value & 255));
            } else if (value > 0x3F) {
                problem.fault = ListFault::PastLastNumber;
                problem.word = word;
                return problem;
            } else {
                color.number = int(value);
            }
            colors.push_back(color);
        }
        list->push_back(colors);
    }
    return problem;
}

ListProblem resolveColorList(const ListedColors &list, ColorMatcher &matcher, SubPalettes *palettes)
{
    ListProblem problem;
    palettes->clear();
    for (const std::vector<ListedColor> &colors : list) {
        std::vector<int> numbers;
        for (const ListedColor &color : colors)
            numbers.push_back(color.isRgb ? matcher.number(color.rgb) : color.number);
        palettes->push_back(numbers);
    }
    for (size_t p = 0; p < palettes->size(); ++p) {
        const std::vector<int> &numbers = (*palettes)[p];
        for (size_t i = 0; i < numbers.size(); ++i) {
            // The backdrop's number may come once more: an opaque entry of
            // its colour, for the black outlines of sprites.
            const auto before = std::count(numbers.begin(), numbers.begin() + qsizetype(i), numbers[i]);
            if (before > 1 || (before == 1 && numbers[i] != (*palettes)[0][0])) {
                problem = {ListFault::Twice, int(p), numbers[i], 0, {}};
                return problem;
            }
        }
        if (numbers[0] != (*palettes)[0][0]) {
            problem = {ListFault::OtherBackdrop, int(p), numbers[0], (*palettes)[0][0], {}};
            return problem;
        }
    }
    return problem;
}

namespace {

// What numberPixels gives an opaque pixel of the backdrop's colour in a
// picture with alpha: it takes a listed entry of that colour where its
// sub-palette has one.
const uchar opaqueBackdrop = 64;

// The NES number of every pixel of rows top to bottom - 1, columns up to
// width - 1, the backdrop for one less than half opaque (opaqueBackdrop for
// an opaque one of the backdrop's colour when the picture has alpha), one
// byte per pixel in `numbers`, a picture of the same size. Reads an indexed
// picture through its colour table, 32-bit ones directly, and any other
// format a row at a time as ARGB.
void numberPixels(const QImage &picture, ColorMatcher &matcher, int backdrop, int width, int top,
                  int bottom, QImage *numbers)
{
    const bool alpha = picture.hasAlphaChannel();
    const QRgb backdropRgb = matcher.rgb(backdrop);
    const auto numberOf = [&matcher, backdrop, alpha, backdropRgb](QRgb argb) {
        if (qAlpha(argb) < 128)
            return uchar(backdrop);
        const int number = matcher.number(argb);
        return uchar(alpha && matcher.rgb(number) == backdropRgb ? opaqueBackdrop : number);
    };
    if (picture.format() == QImage::Format_Indexed8) {
        // Matched when a pixel uses it: editors save 256 entries where the
        // picture uses four, and only those used may warn.
        short byIndex[256];
        std::fill(std::begin(byIndex), std::end(byIndex), short(-1));
        const QVector<QRgb> table = picture.colorTable();
        for (int y = top; y < bottom; ++y) {
            const uchar *line = picture.constScanLine(y);
            uchar *out = numbers->scanLine(y);
            for (int x = 0; x < width; ++x) {
                short &number = byIndex[line[x]];
                if (number < 0)
                    number = line[x] < table.size() ? numberOf(table[line[x]]) : short(backdrop);
                out[x] = uchar(number);
            }
        }
        return;
    }
    const bool direct = picture.format() == QImage::Format_RGB32
        || picture.format() == QImage::Format_ARGB32;
    QImage row;
    for (int y = top; y < bottom; ++y) {
        const QRgb *line;
        if (direct) {
            line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        } else {
            row = picture.copy(0, y, width, 1).convertToFormat(QImage::Format_ARGB32);
            line = reinterpret_cast<const QRgb *>(row.constScanLine(0));
        }
        uchar *out = numbers->scanLine(y);
        // Pictures come in runs of one colour: the last one is kept at hand.
        QRgb last = line[0] ^ 1u;
        uchar lastNumber = 0;
        for (int x = 0; x < width; ++x) {
            if (line[x] != last) {
                last = line[x];
                lastNumber = numberOf(last);
            }
            out[x] = lastNumber;
        }
    }
}

} // namespace

QImage indexByColors(const QImage &picture, const SubPalettes &palettes, ColorMatcher &matcher,
                     bool areas, bool pairs, QSize frame, bool found)
{
    const int unitWidth = areas ? 2 * tileSize : tileSize;
    const int unitHeight = areas || pairs ? 2 * tileSize : tileSize;
    // Only the pixels that are converted count: whole frames of a sheet,
    // else whole tiles, and with 8x16 pairs no odd last row of tiles.
    const QSize part = frame.isValid() ? frame : QSize(tileSize, pairs ? 2 * tileSize : tileSize);
    const int width = picture.width() / part.width() * part.width();
    const int height = picture.height() / part.height() * part.height();
    const int backdrop = palettes[0][0];
    QImage indexed = blankIndexed(picture.size());
    if (indexed.isNull()) {
        printLine(stderr, msgNoRoom, picture.width(), picture.height());
        return indexed;
    }
    QVector<QRgb> table;
    for (const std::vector<int> &numbers : palettes)
        for (size_t c = 0; c < 4; ++c)
            table.append(matcher.rgb(c < numbers.size() ? numbers[c] : backdrop));
    indexed.setColorTable(table);
    if (width == 0 || height == 0)
        return indexed;


    // Each sub-palette as the set of its numbers (bit n for number n), and
    // the place of each number in it.
    std::vector<quint64> holds;
    std::vector<std::array<uchar, 65>> place(palettes.size());
    std::vector<bool> darkEntry(palettes.size(), false); // an opaque entry of the backdrop's colour
    for (size_t p = 0; p < palettes.size(); ++p) {
        quint64 set = 0;
        place[p].fill(uchar(4 * p));
        for (size_t c = 0; c < palettes[p].size(); ++c) {
            // Pixels get the number that wins among those of their colour
            // ($0F for black, never $3F or $0D): a listed number stands for
            // that one too, unless an earlier colour of the list is it.
            const int listed = palettes[p][c];
            for (int number : {listed, matcher.number(matcher.rgb(listed))}) {
                if (!(set >> number & 1)) {
                    set |= quint64(1) << number;
                    place[p][size_t(number)] = uchar(4 * p + c);
                }
            }
        }
        holds.push_back(set);
        for (size_t c = 1; c < palettes[p].size() && !darkEntry[p]; ++c) {
            if (matcher.rgb(palettes[p][c]) == matcher.rgb(backdrop)) {
                darkEntry[p] = true;
                place[p][opaqueBackdrop] = uchar(4 * p + c);
            }
        }
    }
    bool warned = found; // auto's list: such pixels are the backdrop, as its search took them

    for (int top = 0; top < height; top += unitHeight) {
        const int bottom = std::min(top + unitHeight, height);
        // A row of units at a time, the NES numbers first, then their
        // places, in the one picture, so that a big one is not held a third
        // time; a refused unit ends the work there.
        numberPixels(picture, matcher, backdrop, width, top, bottom, &indexed);
        for (int left = 0; left < width; left += unitWidth) {
            const int right = std::min(left + unitWidth, width);
            quint64 uses = 0;
            int opaqueX = -1, opaqueY = -1; // the first opaque pixel of the backdrop's colour
            for (int y = top; y < bottom; ++y) {
                const uchar *line = indexed.constScanLine(y);
                for (int x = left; x < right; ++x) {
                    if (line[x] != opaqueBackdrop) {
                        uses |= quint64(1) << line[x];
                    } else if (opaqueX < 0) {
                        opaqueX = x;
                        opaqueY = y;
                    }
                }
            }
            // Where the unit has such pixels, a sub-palette that can show
            // them wins; else the first that holds its other colours.
            size_t p = 0;
            while (p < holds.size()
                   && ((uses & ~holds[p]) != 0 || (opaqueX >= 0 && !darkEntry[p])))
                ++p;
            if (p == holds.size()) {
                p = 0;
                while (p < holds.size() && (uses & ~holds[p]) != 0)
                    ++p;
                if (p < holds.size() && !warned) {
                    warned = true;
                    printWarning(msgOpaqueBackdrop, opaqueX, opaqueY, backdrop, int(p));
                }
            }
            if (p == holds.size()) {
                // Every colour of the unit, in order of first appearance, as
                // the NES number and the first colour of the picture found for it.
                QByteArray list;
                quint64 named = quint64(1) << backdrop;
                for (int y = top; y < bottom; ++y) {
                    for (int x = left; x < right; ++x) {
                        const int n = indexed.constScanLine(y)[x];
                        if (n == opaqueBackdrop || (named & (quint64(1) << n)))
                            continue;
                        named |= quint64(1) << n;
                        if (!list.isEmpty())
                            list += colorSeparator;
                        list += QString::asprintf(listedColor, n,
                                                  rgbText(picture.pixel(x, y)).constData())
                                    .toLatin1();
                    }
                }
                printLine(stderr, msgNoSubPalette, right - left, bottom - top, left, top,
                          list.constData());
                return QImage();
            }
            for (int y = top; y < bottom; ++y) {
                uchar *line = indexed.scanLine(y);
                for (int x = left; x < right; ++x)
                    line[x] = place[p][line[x]];
            }
        }
    }
    return indexed;
}

QByteArray namedColors(const QImage &picture, const QRect &area, ColorMatcher &matcher,
                       quint64 leaveOut)
{
    const bool indexed = picture.format() == QImage::Format_Indexed8;
    QByteArray list;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // An index past the colour table is the backdrop, as in numberPixels.
            if (indexed && picture.pixelIndex(x, y) >= picture.colorCount())
                continue;
            const QRgb argb = picture.pixel(x, y);
            if (qAlpha(argb) < 128)
                continue;
            const int n = matcher.number(argb);
            if (leaveOut & (quint64(1) << n))
                continue;
            leaveOut |= quint64(1) << n;
            if (!list.isEmpty())
                list += colorSeparator;
            list += QString::asprintf(listedColor, n, rgbText(argb).constData()).toLatin1();
        }
    }
    return list;
}

QByteArray listedPalette(const SubPalettes &palettes)
{
    QByteArray bytes;
    for (const std::vector<int> &numbers : palettes)
        for (size_t c = 0; c < 4; ++c)
            bytes += char(c < numbers.size() ? numbers[c] : palettes[0][0]);
    return bytes;
}

QByteArray picturePalette(const QImage &indexed, ColorMatcher &matcher)
{
    const int width = indexed.width() / tileSize * tileSize;
    const int height = indexed.height() / tileSize * tileSize;
    bool used[16] = {}; // sub-palette x 4 + colour, as the tiles and attributes read an index
    for (int y = 0; y < height; ++y) {
        const uchar *line = indexed.constScanLine(y);
        for (int x = 0; x < width; ++x)
            used[line[x] & 15] = true;
    }
    int highest = 0;
    for (int i = 0; i < 16; ++i)
        if (used[i])
            highest = i / 4;
    const QVector<QRgb> table = indexed.colorTable();
    // Entries past the colour table are never seen: they are the backdrop.
    const int backdrop = table.isEmpty() ? 0x0F : matcher.number(table[0]);
    QByteArray bytes;
    for (int i = 0; i < 4 * (highest + 1); ++i) {
        if (i % 4 != 0 || i == 0) {
            bytes += char(i < table.size() ? matcher.number(table[i]) : backdrop);
            continue;
        }
        bytes += char(backdrop);
        if (used[i] && i < table.size() && matcher.number(table[i]) != backdrop)
            printWarning(msgBackdropEntry, i, matcher.number(table[i]), backdrop);
    }
    return bytes;
}

QVector<QRgb> firstPaletteColors(const SubPalettes &palettes, const ColorMatcher &matcher)
{
    QVector<QRgb> colors;
    for (size_t c = 0; c < 4; ++c)
        colors.append(matcher.rgb(c < palettes[0].size() ? palettes[0][c] : palettes[0][0]));
    return colors;
}

QByteArray tilePalettes(const QImage &indexed, bool sprites8x16, const std::vector<int> *unique,
                        int tileCount)
{
    const int across = indexed.width() / tileSize;
    const int unitTiles = sprites8x16 ? 2 : 1;
    // The sub-palette of unit u, in the order the tile steps wrote the units.
    const auto unitPalette = [&](size_t u) {
        const int tx = int(u % size_t(across)), row = int(u / size_t(across)) * unitTiles;
        return char(indexed.pixelIndex(tx * tileSize, row * tileSize) >> 2);
    };
    QByteArray palettes(tileCount, 0);
    if (unique) {
        std::vector<bool> seen(size_t(tileCount), false);
        for (size_t u = 0; u < unique->size(); ++u) {
            const int first = (*unique)[u];
            if (first + unitTiles > tileCount || seen[size_t(first)])
                continue;
            seen[size_t(first)] = true;
            for (int t = 0; t < unitTiles; ++t)
                palettes[first + t] = unitPalette(u);
        }
        return palettes;
    }
    for (int t = 0; t < tileCount; ++t)
        palettes[t] = unitPalette(size_t(t / unitTiles));
    return palettes;
}

int indexColors(Run &run)
{
    const Settings &settings = run.settings;
    if (!settings.colors || run.image.isNull())
        return statusDone;
    // Only what is converted is read: whole 8x16 pairs, whole frames.
    run.image = indexByColors(run.image, run.colors, run.matcher, run.needsAttributes,
                              settings.sprites8x16,
                              settings.metasprites ? QSize(settings.layout.frameWidth,
                                                           settings.layout.frameHeight)
                                                   : QSize(),
                              settings.autoColors);
    return run.image.isNull() ? statusFailed : statusDone; // every output is left as it was
}

int makePalette(Run &run)
{
    if (run.outputs.asked(Output::Palette))
        run.palette = run.settings.colors ? listedPalette(run.colors)
                                          : picturePalette(run.image, run.matcher);
    return statusDone;
}
