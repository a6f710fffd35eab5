// --colors fit: the sub-palettes and backdrop that draw a picture breaking
// the limits with the least CIEDE2000 error found, a local search from
// several starts, and the picture redrawn in them; the step that puts them
// into the run.
#include "colorfit.h"

#include "console.h"
#include "messages.h"
#include "metasprites.h"
#include "options.h"
#include "pipeline.h"
#include "status.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>

namespace {

const int noColor = -1;
const int maxPalettes = 4;
const int paletteColors = 3; // besides the backdrop
const int backdropStarts = 4; // the commonest colours tried as the backdrop
const int maxRounds = 200;    // a safety net: each round lowers the total
const size_t movedEntries = 200000; // units' colours up to which every start is relocated
const float far = 1e20f;      // the difference to no colour
const int defaultBackdrop = 0x0F;
const size_t maxRemembered = size_t(1) << 20; // drawing choices kept: a photo's colours are many



using Palette = std::array<int, paletteColors>; // NES numbers, noColor where empty

// The colours of the converted pixels, and each unit's as (colour, pixels).
struct Units {
    std::vector<QRgb> rgb;           // each distinct colour (or 5-bit cell's mean)
    std::vector<float> table;        // 64 differences a colour, far for unusable numbers
    std::vector<int> own;            // the nearest usable number of each colour
    std::vector<int> colorOf;        // per converted pixel, row by row: -1 when see-through
    std::vector<int> entryColor;     // every unit's colours, unit by unit
    std::vector<float> entryPixels;  // and how many of its pixels have each
    std::vector<size_t> unitStart;   // unit u's entries: [unitStart[u], unitStart[u + 1])
    std::array<bool, 64> usable{};   // the number its own colour matches
    std::array<qint64, 64> ownPixels{};
    bool seeThrough = false;
    float difference(int color, int number) const
    {
        return number == noColor ? far : table[size_t(color) * 64 + size_t(number)];
    }
};

struct State {
    int backdrop = defaultBackdrop;
    std::array<Palette, maxPalettes> palettes;
    std::vector<quint8> unitPalette;
    double error = 0;
};

QRect unitRect(const UnitGrid &grid, size_t unit)
{
    const int x = int(unit % size_t(grid.across())) * grid.unitWidth;
    const int y = int(unit / size_t(grid.across())) * grid.unitHeight;
    return QRect(x, y, std::min(grid.unitWidth, grid.width - x),
                 std::min(grid.unitHeight, grid.height - y));
}

QImage argbOf(const QImage &picture)
{
    if (picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32)
        return picture;
    return picture.convertToFormat(QImage::Format_ARGB32);
}

Units readUnits(const QImage &argb, const UnitGrid &grid, const ColorMatcher &matcher)
{
    Units units;
    std::array<Weighed, 64> labs;
    for (int n = 0; n < 64; ++n) {
        units.usable[size_t(n)] = matcher.nearest(matcher.rgb(n)) == n;
        labs[size_t(n)] = weighed(toLab(matcher.rgb(n)));
    }
    // Each distinct colour once, with its pixels; past exactColors, too many
    // to weigh against every NES colour: 5-bit cells, each read as the mean
    // of its pixels, from then on.
    std::unordered_map<QRgb, int> index;
    index.reserve(4096);
    std::vector<qint64> pixels;
    bool cells = false;
    std::vector<int> cellIndex;
    std::vector<std::array<double, 4>> sums; // a cell's r, g, b and pixels
    const auto cellOf = [&](QRgb rgb, double count) {
        const size_t cell = size_t((qRed(rgb) >> 3) << 10 | (qGreen(rgb) >> 3) << 5 | qBlue(rgb) >> 3);
        if (cellIndex[cell] < 0) {
            cellIndex[cell] = int(sums.size());
            sums.push_back({0, 0, 0, 0});
        }
        std::array<double, 4> &sum = sums[size_t(cellIndex[cell])];
        sum[0] += count * qRed(rgb);
        sum[1] += count * qGreen(rgb);
        sum[2] += count * qBlue(rgb);
        sum[3] += count;
        return cellIndex[cell];
    };
    units.colorOf.assign(size_t(grid.width) * size_t(grid.height), -1);
    for (int y = 0; y < grid.height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        int *out = units.colorOf.data() + size_t(y) * size_t(grid.width);
        QRgb last = line[0] ^ 1u; // runs of one colour: the last one kept at hand
        int lastIndex = -1;
        for (int x = 0; x < grid.width; ++x) {
            const QRgb rgb = line[x] | 0xff000000u;
            if (qAlpha(line[x]) < 128) {
                units.seeThrough = true;
                continue;
            }
            if (cells) {
                out[x] = cellOf(rgb, 1);
                continue;
            }
            if (line[x] != last) {
                last = line[x];
                const auto found = index.emplace(rgb, int(units.rgb.size()));
                if (found.second) {
                    units.rgb.push_back(rgb);
                    pixels.push_back(0);
                }
                lastIndex = found.first->second;
            }
            out[x] = lastIndex;
            ++pixels[size_t(lastIndex)];
            if (units.rgb.size() > size_t(exactColors)) {
                cells = true;
                cellIndex.assign(size_t(1) << 15, -1);
                std::vector<int> cellOfColor(units.rgb.size());
                for (size_t c = 0; c < units.rgb.size(); ++c)
                    cellOfColor[c] = cellOf(units.rgb[c], double(pixels[c]));
                for (int &c : units.colorOf)
                    if (c >= 0)
                        c = cellOfColor[size_t(c)];
                index = {};
            }
        }
    }
    if (cells) {
        units.rgb.clear();
        for (const auto &sum : sums)
            units.rgb.push_back(qRgb(int(sum[0] / sum[3] + 0.5), int(sum[1] / sum[3] + 0.5),
                                     int(sum[2] / sum[3] + 0.5)));
        pixels.clear();
        for (const auto &sum : sums)
            pixels.push_back(qint64(sum[3]));
    }
    units.table.assign(units.rgb.size() * 64, far);
    units.own.assign(units.rgb.size(), defaultBackdrop);
    for (size_t c = 0; c < units.rgb.size(); ++c) {
        const Weighed lab = weighed(toLab(units.rgb[c]));
        // The nearest, the lower number on a tie, by the differences before
        // they are rounded to floats: as the matching finds it.
        int nearest = noColor;
        double nearestDifference = 0;
        for (int n = 0; n < 64; ++n) {
            if (!units.usable[size_t(n)])
                continue;
            const double d = quickCiede2000(lab, labs[size_t(n)]);
            units.table[c * 64 + size_t(n)] = float(d);
            if (nearest == noColor || d < nearestDifference) {
                nearest = n;
                nearestDifference = d;
            }
        }
        units.own[c] = nearest;
        units.ownPixels[size_t(nearest)] += pixels[c];
    }
    // Each unit's colours.
    const size_t count = size_t(grid.across()) * size_t(grid.down());
    std::vector<int> inUnit;
    for (size_t u = 0; u < count; ++u) {
        units.unitStart.push_back(units.entryColor.size());
        const QRect r = unitRect(grid, u);
        inUnit.clear();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (const int c = units.colorOf[size_t(y) * size_t(grid.width) + size_t(x)]; c >= 0)
                    inUnit.push_back(c);
        std::sort(inUnit.begin(), inUnit.end());
        for (size_t i = 0; i < inUnit.size();) {
            size_t j = i;
            while (j < inUnit.size() && inUnit[j] == inUnit[i])
                ++j;
            units.entryColor.push_back(inUnit[i]);
            units.entryPixels.push_back(float(j - i));
            i = j;
        }
    }
    units.unitStart.push_back(units.entryColor.size());
    return units;
}

// The backdrop as drawn: none where pixels are see-through, whose colour it is.
int shownBackdrop(const Units &units, int backdrop) { return units.seeThrough ? noColor : backdrop; }

double unitError(const Units &units, size_t u, int backdrop, const Palette &palette)
{
    double error = 0;
    for (size_t e = units.unitStart[u]; e < units.unitStart[u + 1]; ++e) {
        const int c = units.entryColor[e];
        float d = units.difference(c, backdrop);
        for (int n : palette)
            d = std::min(d, units.difference(c, n));
        error += double(units.entryPixels[e]) * double(d);
    }
    return error;
}

// Every unit to the sub-palette that draws it best, the first on a tie.
void assignUnits(const Units &units, State &state)
{
    const int backdrop = shownBackdrop(units, state.backdrop);
    // Each colour's difference to the nearest of each sub-palette, once.
    std::vector<std::array<float, maxPalettes>> nearest(units.rgb.size());
    for (size_t c = 0; c < nearest.size(); ++c) {
        for (size_t p = 0; p < state.palettes.size(); ++p) {
            float d = units.difference(int(c), backdrop);
            for (int n : state.palettes[p])
                d = std::min(d, units.difference(int(c), n));
            nearest[c][p] = d;
        }
    }
    const size_t count = units.unitStart.size() - 1;
    state.unitPalette.assign(count, 0);
    state.error = 0;
    for (size_t u = 0; u < count; ++u) {
        std::array<double, maxPalettes> errors{};
        for (size_t e = units.unitStart[u]; e < units.unitStart[u + 1]; ++e) {
            const std::array<float, maxPalettes> &d = nearest[size_t(units.entryColor[e])];
            const double pixels = double(units.entryPixels[e]);
            for (size_t p = 0; p < errors.size(); ++p)
                errors[p] += pixels * double(d[p]);
        }
        size_t best = 0;
        for (size_t p = 1; p < errors.size(); ++p)
            if (errors[p] < errors[best])
                best = p;
        state.unitPalette[u] = quint8(best);
        state.error += errors[best];
    }
}

bool lower(double candidate, double current) { return candidate < current - 1e-9 * (1 + current); }

// The pixels of each colour in the units of each sub-palette: what a
// change of a sub-palette's colours weighs, whichever unit they are in.
using Weights = std::array<std::vector<std::pair<int, float>>, maxPalettes>;
Weights paletteWeights(const Units &units, const State &state)
{
    Weights weights;
    std::vector<float> pixels(units.rgb.size(), 0);
    std::vector<int> touched;
    for (size_t p = 0; p < weights.size(); ++p) {
        touched.clear();
        for (size_t u = 0; u < state.unitPalette.size(); ++u) {
            if (state.unitPalette[u] != p)
                continue;
            for (size_t e = units.unitStart[u]; e < units.unitStart[u + 1]; ++e) {
                const int c = units.entryColor[e];
                if (pixels[size_t(c)] == 0)
                    touched.push_back(c);
                pixels[size_t(c)] += units.entryPixels[e];
            }
        }
        std::sort(touched.begin(), touched.end());
        for (int c : touched) {
            weights[p].emplace_back(c, pixels[size_t(c)]);
            pixels[size_t(c)] = 0;
        }
    }
    return weights;
}

// One colour of each sub-palette, in turn, replaced by the NES colour that
// lowers the error of its units most; true when any was.
bool improveColors(const Units &units, State &state)
{
    const int backdrop = shownBackdrop(units, state.backdrop);
    const Weights weights = paletteWeights(units, state);
    bool improved = false;
    for (size_t p = 0; p < state.palettes.size(); ++p) {
        if (weights[p].empty())
            continue;
        for (size_t s = 0; s < size_t(paletteColors); ++s) {
            Palette &palette = state.palettes[p];
            std::array<double, 64> totals{};
            double current = 0;
            for (const auto &[c, pixels] : weights[p]) {
                float rest = units.difference(c, backdrop);
                for (size_t o = 0; o < palette.size(); ++o)
                    if (o != s)
                        rest = std::min(rest, units.difference(c, palette[o]));
                current += double(pixels * std::min(rest, units.difference(c, palette[s])));
                const float *row = units.table.data() + size_t(c) * 64;
                for (size_t n = 0; n < 64; ++n)
                    totals[n] += double(pixels * std::min(rest, row[n]));
            }
            int best = noColor;
            for (int n = 0; n < 64; ++n) {
                if (!units.usable[size_t(n)] || n == state.backdrop
                    || std::find(palette.begin(), palette.end(), n) != palette.end())
                    continue;
                if (best == noColor || totals[size_t(n)] < totals[size_t(best)])
                    best = n;
            }
            if (best != noColor && lower(totals[size_t(best)], current)) {
                palette[s] = best;
                improved = true;
            }
        }
    }
    return improved;
}

// The backdrop replaced by the NES colour that lowers the error most; true
// when it was. Not where it is fixed or see-through.
bool improveBackdrop(const Units &units, State &state)
{
    const Weights weights = paletteWeights(units, state);
    std::array<double, 64> totals{};
    double current = 0;
    for (size_t p = 0; p < weights.size(); ++p) {
        const Palette &palette = state.palettes[p];
        for (const auto &[c, pixels] : weights[p]) {
            float rest = far;
            for (int n : palette)
                rest = std::min(rest, units.difference(c, n));
            current += double(pixels * std::min(rest, units.difference(c, state.backdrop)));
            const float *row = units.table.data() + size_t(c) * 64;
            for (size_t n = 0; n < 64; ++n)
                totals[n] += double(pixels * std::min(rest, row[n]));
        }
    }
    int best = noColor;
    for (int n = 0; n < 64; ++n) {
        bool taken = false;
        for (const Palette &palette : state.palettes)
            taken = taken || std::find(palette.begin(), palette.end(), n) != palette.end();
        if (!units.usable[size_t(n)] || taken)
            continue;
        if (best == noColor || totals[size_t(n)] < totals[size_t(best)])
            best = n;
    }
    if (best == noColor || !lower(totals[size_t(best)], current))
        return false;
    state.backdrop = best;
    return true;
}

// Sub-palette p given the colours, chosen one at a time, that draw the
// unit drawn worst best; the units then assigned anew.
void seedFromWorst(const Units &units, State &state, size_t p)
{
    const int backdrop = shownBackdrop(units, state.backdrop);
    size_t worst = 0;
    double worstError = -1;
    for (size_t u = 0; u < state.unitPalette.size(); ++u) {
        const double error = unitError(units, u, backdrop, state.palettes[state.unitPalette[u]]);
        if (error > worstError) {
            worst = u;
            worstError = error;
        }
    }
    Palette &palette = state.palettes[p];
    palette.fill(noColor);
    for (size_t s = 0; s < palette.size(); ++s) {
        int best = noColor;
        double bestError = 0;
        for (int n = 0; n < 64; ++n) {
            if (!units.usable[size_t(n)] || n == state.backdrop
                || std::find(palette.begin(), palette.end(), n) != palette.end())
                continue;
            palette[s] = n;
            const double error = unitError(units, worst, backdrop, palette);
            if (best == noColor || error < bestError) {
                best = n;
                bestError = error;
            }
        }
        palette[s] = best;
    }
    assignUnits(units, state);
}

// A sub-palette no unit takes seeded from the unit drawn worst, kept only
// where that lowers the total.
void reseedUnused(const Units &units, State &state)
{
    for (size_t p = 0; p < state.palettes.size(); ++p) {
        if (std::find(state.unitPalette.begin(), state.unitPalette.end(), quint8(p))
            != state.unitPalette.end())
            continue;
        State tried = state;
        seedFromWorst(units, tried, p);
        if (lower(tried.error, state.error))
            state = std::move(tried);
    }
}

// Until nothing lowers the total: units to their best sub-palette, each
// colour and the backdrop replaced where that lowers it.
void descend(const Units &units, State &state, bool backdropFree)
{
    assignUnits(units, state);
    for (int round = 0; round < maxRounds; ++round) {
        const double before = state.error;
        improveColors(units, state);
        if (backdropFree)
            improveBackdrop(units, state);
        assignUnits(units, state);
        reseedUnused(units, state);
        if (!lower(state.error, before))
            break;
    }
}

// Each sub-palette in turn moved to the unit drawn worst and the descent
// again, kept where the total is lower: out of a hollow where one
// sub-palette serves too few.
void relocate(const Units &units, State &state, bool backdropFree)
{
    for (size_t p = 0; p < state.palettes.size(); ++p) {
        State tried = state;
        seedFromWorst(units, tried, p);
        descend(units, tried, backdropFree);
        if (lower(tried.error, state.error))
            state = std::move(tried);
    }
}

// Each unit's set: its three commonest nearest colours besides the backdrop,
// the lower number first on a tie, with its pixels.
std::vector<std::pair<Palette, qint64>> unitSets(const Units &units, int backdrop)
{
    std::vector<std::pair<Palette, qint64>> sets;
    for (size_t u = 0; u + 1 < units.unitStart.size(); ++u) {
        std::array<qint64, 64> counts{};
        qint64 total = 0;
        for (size_t e = units.unitStart[u]; e < units.unitStart[u + 1]; ++e) {
            counts[size_t(units.own[size_t(units.entryColor[e])])] += qint64(units.entryPixels[e]);
            total += qint64(units.entryPixels[e]);
        }
        counts[size_t(backdrop)] = 0;
        std::vector<int> order;
        for (int n = 0; n < 64; ++n)
            if (counts[size_t(n)] > 0)
                order.push_back(n);
        std::stable_sort(order.begin(), order.end(),
                         [&counts](int a, int b) { return counts[size_t(a)] > counts[size_t(b)]; });
        order.resize(std::min(order.size(), size_t(paletteColors)));
        std::sort(order.begin(), order.end());
        Palette set;
        set.fill(noColor);
        std::copy(order.begin(), order.end(), set.begin());
        sets.emplace_back(set, total);
    }
    return sets;
}

// The plain answer: the four sets the most units have, the first in
// reading order on a tie.
State plainStart(const std::vector<std::pair<Palette, qint64>> &sets, int backdrop)
{
    std::vector<std::pair<Palette, std::pair<size_t, size_t>>> counted; // set, (units, first)
    for (size_t u = 0; u < sets.size(); ++u) {
        auto found = std::find_if(counted.begin(), counted.end(),
                                  [&](const auto &c) { return c.first == sets[u].first; });
        if (found == counted.end())
            counted.push_back({sets[u].first, {1, u}});
        else
            ++found->second.first;
    }
    std::stable_sort(counted.begin(), counted.end(), [](const auto &a, const auto &b) {
        return a.second.first > b.second.first;
    });
    State state;
    state.backdrop = backdrop;
    for (auto &palette : state.palettes)
        palette.fill(noColor);
    for (size_t p = 0; p < counted.size() && p < size_t(maxPalettes); ++p)
        state.palettes[p] = counted[p].first;
    return state;
}

// Sets packed by their pixels, the most first: each into the first
// sub-palette that can still hold it, or left out.
State packedStart(const std::vector<std::pair<Palette, qint64>> &sets, int backdrop)
{
    std::map<Palette, qint64> pixels;
    for (const auto &set : sets)
        pixels[set.first] += set.second;
    std::vector<std::pair<Palette, qint64>> order(pixels.begin(), pixels.end());
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    std::array<quint64, maxPalettes> groups{};
    for (const auto &set : order) {
        quint64 bits = 0;
        for (int n : set.first)
            if (n != noColor)
                bits |= quint64(1) << n;
        for (quint64 &group : groups) {
            if (qPopulationCount(group | bits) <= paletteColors) {
                group |= bits;
                break;
            }
        }
    }
    State state;
    state.backdrop = backdrop;
    for (size_t p = 0; p < groups.size(); ++p) {
        state.palettes[p].fill(noColor);
        size_t s = 0;
        for (int n = 0; n < 64; ++n)
            if (groups[p] >> n & 1)
                state.palettes[p][s++] = n;
    }
    return state;
}

// The backdrops to start from: the one fixed; with see-through pixels $0F
// where no pixel is near it, else the darkest usable colour none is near;
// else the commonest nearest colours.
std::vector<int> backdropsToTry(const Units &units, std::optional<int> fixed,
                                const ColorMatcher &matcher)
{
    if (fixed)
        return {*fixed};
    if (units.seeThrough) {
        if (units.ownPixels[size_t(defaultBackdrop)] == 0)
            return {defaultBackdrop};
        int darkest = noColor;
        for (int n = 0; n < 64; ++n)
            if (units.usable[size_t(n)] && units.ownPixels[size_t(n)] == 0
                && (darkest == noColor
                    || toLab(matcher.rgb(n)).l < toLab(matcher.rgb(darkest)).l))
                darkest = n;
        return {darkest == noColor ? defaultBackdrop : darkest};
    }
    std::vector<int> order;
    for (int n = 0; n < 64; ++n)
        if (units.ownPixels[size_t(n)] > 0)
            order.push_back(n);
    std::stable_sort(order.begin(), order.end(), [&units](int a, int b) {
        return units.ownPixels[size_t(a)] > units.ownPixels[size_t(b)];
    });
    order.resize(std::min(order.size(), size_t(backdropStarts)));
    if (order.empty())
        order.push_back(defaultBackdrop);
    return order;
}

// The number a number's colour is matched to: a fixed $0D is drawn as $0F.
int canonical(int number, const ColorMatcher &matcher)
{
    return matcher.nearest(matcher.rgb(number));
}

} // namespace

FitResult fitPicture(const QImage &picture, const UnitGrid &grid, const ColorMatcher &matcher,
                     std::optional<int> backdrop)
{
    FitResult result;
    const QImage argb = argbOf(picture);
    const Units units = readUnits(argb, grid, matcher);
    result.seeThrough = units.seeThrough;

    const bool backdropFree = !backdrop && !units.seeThrough;
    // Each start moved out of its hollow where the units' colours are few
    // enough; in a photo, only the best start, to keep to a few seconds.
    const bool everyStartMoved = units.entryColor.size() <= movedEntries;
    std::optional<State> best;
    for (int tried : backdropsToTry(units, backdrop, matcher)) {
        const int drawn = canonical(tried, matcher);
        const std::vector<std::pair<Palette, qint64>> sets = unitSets(units, drawn);
        for (State state : {plainStart(sets, drawn), packedStart(sets, drawn)}) {
            descend(units, state, backdropFree);
            if (everyStartMoved)
                relocate(units, state, backdropFree);
            if (!best || lower(state.error, best->error))
                best = std::move(state);
        }
    }
    if (!everyStartMoved)
        relocate(units, *best, backdropFree);
    const State &chosen = *best;
    result.error = chosen.error;
    const int shown = shownBackdrop(units, chosen.backdrop);

    // The picture redrawn: each pixel in the nearest colour of its unit's
    // sub-palette, the backdrop first, then the colours in their order.
    result.picture = argb.copy();
    if (result.picture.format() != QImage::Format_ARGB32 && picture.hasAlphaChannel())
        result.picture = result.picture.convertToFormat(QImage::Format_ARGB32);
    std::array<quint64, maxPalettes> drawnIn{}; // the colours drawn in each sub-palette
    std::array<Weighed, 64> labs;
    for (int n = 0; n < 64; ++n)
        labs[size_t(n)] = weighed(toLab(matcher.rgb(n)));
    // Each pixel's own colour weighed exactly against its sub-palette's
    // few, once per colour and sub-palette.
    std::unordered_map<quint64, int> choice;
    choice.reserve(std::min(units.rgb.size() * 2, maxRemembered));
    for (size_t u = 0; u + 1 < units.unitStart.size(); ++u) {
        const quint8 p = chosen.unitPalette[u];
        std::array<int, paletteColors + 1> colors{shown};
        std::copy(chosen.palettes[p].begin(), chosen.palettes[p].end(), colors.begin() + 1);
        const QRect r = unitRect(grid, u);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(result.picture.scanLine(y));
            const QRgb *own = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            for (int x = r.left(); x <= r.right(); ++x) {
                const int c = units.colorOf[size_t(y) * size_t(grid.width) + size_t(x)];
                if (c < 0)
                    continue;
                int pick = noColor;
                const quint64 key = quint64(own[x] & 0xffffffu) << 8 | p;
                const auto found = choice.find(key);
                if (found != choice.end()) {
                    pick = found->second;
                } else {
                    const Weighed lab = weighed(toLab(own[x]));
                    double nearest = 0;
                    for (int n : colors) {
                        if (n == noColor)
                            continue;
                        const double d = quickCiede2000(lab, labs[size_t(n)]);
                        if (pick == noColor || d < nearest) {
                            pick = n;
                            nearest = d;
                        }
                    }
                    if (choice.size() < maxRemembered)
                        choice.emplace(key, pick);
                }
                drawnIn[p] |= quint64(1) << pick;
                line[x] = (own[x] & 0xff000000u) | (matcher.rgb(pick) & 0xffffffu);
            }
        }
    }
    // The sub-palettes: those drawn in, each once, in the order of the first
    // unit that takes each; colours from dark to light.
    std::vector<quint64> placed;
    for (size_t u = 0; u < chosen.unitPalette.size(); ++u) {
        const quint64 colors = drawnIn[chosen.unitPalette[u]] & ~(quint64(1) << chosen.backdrop);
        if (colors != 0 && std::find(placed.begin(), placed.end(), colors) == placed.end())
            placed.push_back(colors);
    }
    const int listedBackdrop = backdrop.value_or(chosen.backdrop);
    for (quint64 set : placed) {
        std::vector<int> colors;
        for (int n = 0; n < 64; ++n)
            if (set >> n & 1)
                colors.push_back(n);
        std::stable_sort(colors.begin(), colors.end(), [&labs](int a, int b) {
            return labs[size_t(a)].l < labs[size_t(b)].l;
        });
        colors.insert(colors.begin(), listedBackdrop);
        result.palettes.push_back(colors);
    }
    if (result.palettes.empty())
        result.palettes.push_back({listedBackdrop});
    return result;
}

int fitColors(Run &run)
{
    const Settings &settings = run.settings;
    if (!settings.fitColors || run.image.isNull() || run.colorsFound)
        return statusDone;
    // The units findColors and indexColors read.
    const UnitGrid grid = unitGrid(run.image.size(), run.needsAttributes, settings.sprites8x16,
                                   settings.metasprites ? &settings.layout : nullptr);
    if (grid.across() == 0 || grid.down() == 0)
        return statusDone;
    const std::optional<int> backdrop =
        run.colors.empty() ? std::nullopt : std::optional<int>(run.colors.front().front());
    FitResult fit;
    try {
        fit = fitPicture(run.image, grid, run.matcher, backdrop);
    } catch (const std::bad_alloc &) {
        // A few bytes a pixel more than the picture: told as for its copy.
        printLine(stderr, msgNoRoom, run.image.width(), run.image.height());
        return statusFailed; // every output is left as it was
    }
    run.image = fit.picture;
    run.colors = std::move(fit.palettes);
    // Pixels drawn in the backdrop's colour are the backdrop: no warning.
    run.quietBackdrop = !fit.seeThrough;
    run.colorsFound = true; // orderColors orders and tells them
    run.fitted = true;
    return statusDone;
}
