// Reading a picture by its colours: each unit's pixels to the sub-palette
// that holds them, the colours of an area named, the palette bytes and the
// tiles' sub-palettes read back from an indexed picture; the steps that read
// a picture by its --colors list and make the --palette bytes.
#include "colorpicture.h"

#include "console.h"
#include "messages.h"
#include "options.h"
#include "outputs.h"
#include "picture.h"
#include "pipeline.h"
#include "status.h"

#include <QPoint>
#include <QString>
#include <QVector>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

const char listedColor[] = "$%02X %s"; // a colour as the NES number and the picture's #rrggbb
const char colorSeparator[] = ", ";

const int tileSize = 8; // pixels per side

QByteArray rgbText(QRgb rgb)
{
    return "#" + QByteArray::number(rgb & 0xffffffu, 16).rightJustified(6, '0');
}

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

// The colour table of the indexed picture: the NES colours of the listed
// sub-palettes, four each, filled with the backdrop.
QVector<QRgb> subPaletteColors(const SubPalettes &palettes, const ColorMatcher &matcher)
{
    const int backdrop = palettes[0][0];
    QVector<QRgb> table;
    for (const std::vector<int> &numbers : palettes)
        for (size_t c = 0; c < 4; ++c)
            table.append(matcher.rgb(c < numbers.size() ? numbers[c] : backdrop));
    return table;
}

// Each sub-palette as the set of its numbers (bit n for number n), the
// index each number takes in it, and whether it has an opaque entry of the
// backdrop's colour.
struct SubPaletteSets {
    std::vector<quint64> holds;
    std::vector<std::array<uchar, 65>> place; // by number, and opaqueBackdrop
    std::vector<bool> darkEntry;
};

SubPaletteSets subPaletteSets(const SubPalettes &palettes, ColorMatcher &matcher)
{
    const int backdrop = palettes[0][0];
    SubPaletteSets sets;
    sets.place.resize(palettes.size());
    sets.darkEntry.assign(palettes.size(), false);
    for (size_t p = 0; p < palettes.size(); ++p) {
        quint64 set = 0;
        sets.place[p].fill(uchar(4 * p));
        for (size_t c = 0; c < palettes[p].size(); ++c) {
            // Pixels get the number that wins among those of their colour
            // ($0F for black, never $3F or $0D): a listed number stands for
            // that one too, unless an earlier colour of the list is it.
            const int listed = palettes[p][c];
            for (int number : {listed, matcher.number(matcher.rgb(listed))}) {
                if (!(set >> number & 1)) {
                    set |= quint64(1) << number;
                    sets.place[p][size_t(number)] = uchar(4 * p + c);
                }
            }
        }
        sets.holds.push_back(set);
        for (size_t c = 1; c < palettes[p].size() && !sets.darkEntry[p]; ++c) {
            if (matcher.rgb(palettes[p][c]) == matcher.rgb(backdrop)) {
                sets.darkEntry[p] = true;
                sets.place[p][opaqueBackdrop] = uchar(4 * p + c);
            }
        }
    }
    return sets;
}

// The numbers the pixels of `unit` use (bit n for number n), from the
// numbers numberPixels wrote; `opaque` gets its first opaque pixel of the
// backdrop's colour, or (-1, -1).
quint64 unitNumbers(const QImage &numbers, const QRect &unit, QPoint *opaque)
{
    quint64 uses = 0;
    *opaque = QPoint(-1, -1);
    for (int y = unit.top(); y <= unit.bottom(); ++y) {
        const uchar *line = numbers.constScanLine(y);
        for (int x = unit.left(); x <= unit.right(); ++x) {
            if (line[x] != opaqueBackdrop)
                uses |= quint64(1) << line[x];
            else if (opaque->x() < 0)
                *opaque = QPoint(x, y);
        }
    }
    return uses;
}

// The sub-palette a unit takes, or sets.holds.size() when none holds its
// colours. Where the unit has opaque pixels of the backdrop's colour, a
// sub-palette that can show them wins; else the first that holds its other
// colours, and the first time (`warned` false) a warning line says so.
size_t chooseSubPalette(const SubPaletteSets &sets, quint64 uses, QPoint opaque, int backdrop,
                        bool *warned)
{
    size_t p = 0;
    while (p < sets.holds.size()
           && ((uses & ~sets.holds[p]) != 0 || (opaque.x() >= 0 && !sets.darkEntry[p])))
        ++p;
    if (p == sets.holds.size()) {
        p = 0;
        while (p < sets.holds.size() && (uses & ~sets.holds[p]) != 0)
            ++p;
        if (p < sets.holds.size() && !*warned) {
            *warned = true;
            printWarning(msgOpaqueBackdrop, opaque.x(), opaque.y(), backdrop, int(p));
        }
    }
    return p;
}

// Every colour of a refused unit but the backdrop, in order of first
// appearance, as the NES number and the first colour of the picture found
// for it.
QByteArray unitColorNames(const QImage &picture, const QImage &numbers, const QRect &unit,
                          int backdrop)
{
    QByteArray list;
    quint64 named = quint64(1) << backdrop;
    for (int y = unit.top(); y <= unit.bottom(); ++y) {
        for (int x = unit.left(); x <= unit.right(); ++x) {
            const int n = numbers.constScanLine(y)[x];
            if (n == opaqueBackdrop || (named & (quint64(1) << n)))
                continue;
            named |= quint64(1) << n;
            if (!list.isEmpty())
                list += colorSeparator;
            list += QString::asprintf(listedColor, n, rgbText(picture.pixel(x, y)).constData())
                        .toLatin1();
        }
    }
    return list;
}

// Each number of `unit` replaced by its index in the sub-palette of `place`.
void placeUnit(QImage *indexed, const QRect &unit, const std::array<uchar, 65> &place)
{
    for (int y = unit.top(); y <= unit.bottom(); ++y) {
        uchar *line = indexed->scanLine(y);
        for (int x = unit.left(); x <= unit.right(); ++x)
            line[x] = place[line[x]];
    }
}

} // namespace

QImage indexByColors(const QImage &picture, const SubPalettes &palettes, ColorMatcher &matcher,
                     bool areas, bool pairs, QSize frame, bool quiet)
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
    indexed.setColorTable(subPaletteColors(palettes, matcher));
    if (width == 0 || height == 0)
        return indexed;

    const SubPaletteSets sets = subPaletteSets(palettes, matcher);
    bool warned = quiet; // auto's list: such pixels are the backdrop, as its search took them
    for (int top = 0; top < height; top += unitHeight) {
        const int bottom = std::min(top + unitHeight, height);
        // A row of units at a time, the NES numbers first, then their
        // places, in the one picture, so that a big one is not held a third
        // time; a refused unit ends the work there.
        numberPixels(picture, matcher, backdrop, width, top, bottom, &indexed);
        for (int left = 0; left < width; left += unitWidth) {
            const QRect unit(left, top, std::min(left + unitWidth, width) - left, bottom - top);
            QPoint opaque;
            const quint64 uses = unitNumbers(indexed, unit, &opaque);
            const size_t p = chooseSubPalette(sets, uses, opaque, backdrop, &warned);
            if (p == sets.holds.size()) {
                matcher.tellFarColors(); // before the refusal, which ends the run
                printLine(stderr, msgNoSubPalette, unit.width(), unit.height(), unit.x(), unit.y(),
                          unitColorNames(picture, indexed, unit, backdrop).constData());
                return QImage();
            }
            placeUnit(&indexed, unit, sets.place[p]);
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
                              run.quietBackdrop);
    return run.image.isNull() ? statusFailed : statusDone; // every output is left as it was
}

int makePalette(Run &run)
{
    if (run.outputs.asked(Output::Palette))
        run.palette = run.settings.colors ? listedPalette(run.colors)
                                          : picturePalette(run.image, run.matcher);
    return statusDone;
}
