// --colors auto: each unit's colours gathered, and the exact search for the
// fewest sub-palettes that hold them, or for the units that prove none do;
// the step that puts the list found into the run.
#include "palettesearch.h"

#include "colorpicture.h"
#include "console.h"
#include "messages.h"
#include "metasprites.h"
#include "options.h"
#include "pipeline.h"
#include "status.h"

#include <QtAlgorithms>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace {

const char unitSeparator[] = ", ";

const int tileSize = 8;         // pixels per side
const int paletteColors = 3;    // besides the backdrop
const int maxPalettes = 4;
const int namedUnitsLimit = 8;  // a refused group names at most this many
const int transparent = 64;     // a pixel's "number" when it is less than half opaque
const int defaultBackdrop = 0x0F;

int colorCount(quint64 set) { return qPopulationCount(set); }
quint64 bit(int number) { return quint64(1) << number; }

// The numbers that are the backdrop: the one given, and the one the
// picture's pixels of its colour get ($0F for $0D or $3F).
quint64 backdropSet(int backdrop, const ColorMatcher &matcher)
{
    return bit(backdrop) | bit(matcher.nearest(matcher.rgb(backdrop)));
}

// Places sets[i...] into `groups`, the first `used` of which are open; a
// group's union holds at most 3 colours, and at most k are opened.
bool place(const std::vector<quint64> &sets, size_t i, std::vector<quint64> &groups, size_t used,
           size_t k)
{
    if (i == sets.size())
        return true;
    for (size_t g = 0; g < used; ++g) {
        const quint64 before = groups[g];
        if (colorCount(before | sets[i]) > paletteColors)
            continue;
        groups[g] |= sets[i];
        if (place(sets, i + 1, groups, used, k))
            return true;
        groups[g] = before;
    }
    // A new group: the first empty one only, since empty groups are alike.
    if (used < k) {
        groups[used] = sets[i];
        if (place(sets, i + 1, groups, used + 1, k))
            return true;
        groups[used] = 0;
    }
    return false;
}

// The fewest groups (1 to `most`, at most 4) whose unions of at most 3
// colours each hold one of `sets` whole; none when `most` cannot. No sets,
// or only empty ones: one empty group.
std::optional<std::vector<quint64>> fewestGroups(std::vector<quint64> sets,
                                                 size_t most = maxPalettes)
{
    quint64 all = 0;
    for (quint64 set : sets)
        all |= set;
    if (colorCount(all) > int(most) * paletteColors)
        return std::nullopt;
    sets.erase(std::remove(sets.begin(), sets.end(), 0), sets.end());
    std::sort(sets.begin(), sets.end());
    sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
    // A set within another needs no room of its own.
    std::vector<quint64> widest;
    for (quint64 set : sets) {
        bool within = false;
        for (quint64 other : sets)
            within = within || (other != set && (set & ~other) == 0);
        if (!within)
            widest.push_back(set);
    }
    // The sets of one group lie within 3 colours; no 4 of them are
    // incomparable there, so more than 3 per group need another group.
    if (widest.size() > most * size_t(paletteColors))
        return std::nullopt;
    if (widest.empty())
        return std::vector<quint64>{0};
    // The widest first: they leave the fewest choices.
    std::stable_sort(widest.begin(), widest.end(),
                     [](quint64 a, quint64 b) { return colorCount(a) > colorCount(b); });
    for (size_t k = 1; k <= most; ++k) {
        std::vector<quint64> groups(k, 0);
        if (place(widest, 0, groups, 0, k))
            return groups;
    }
    return std::nullopt;
}

// The distinct sets of the units' colours besides the backdrop, each with
// the first unit that has it, in reading order; empty sets left out.
std::vector<std::pair<size_t, quint64>> distinctSets(
    const std::vector<std::pair<size_t, quint64>> &distinctUnits, quint64 backdrop)
{
    std::unordered_map<quint64, size_t> first;
    for (const auto &[unit, colors] : distinctUnits) {
        const quint64 set = colors & ~backdrop;
        if (set == 0)
            continue;
        auto found = first.emplace(set, unit);
        if (!found.second)
            found.first->second = std::min(found.first->second, unit);
    }
    std::vector<std::pair<size_t, quint64>> sets;
    for (const auto &[set, unit] : first)
        sets.emplace_back(unit, set);
    std::sort(sets.begin(), sets.end());
    return sets;
}

bool fits(const std::vector<std::pair<size_t, quint64>> &units)
{
    std::vector<quint64> sets;
    for (const auto &unit : units)
        sets.push_back(unit.second);
    return fewestGroups(std::move(sets)).has_value();
}

// A group of the units that cannot share 4 sub-palettes while any group of
// one fewer can, from `sets` (which cannot): the shortest beginning, in
// reading order, that cannot, then each unit dropped in turn where the rest
// still cannot.
std::vector<size_t> irreducibleGroup(const std::vector<std::pair<size_t, quint64>> &sets)
{
    size_t fitting = 0, failing = sets.size();
    while (failing - fitting > 1) {
        const size_t middle = (fitting + failing) / 2;
        if (fits({sets.begin(), sets.begin() + qsizetype(middle)}))
            fitting = middle;
        else
            failing = middle;
    }
    std::vector<std::pair<size_t, quint64>> group(sets.begin(), sets.begin() + qsizetype(failing));
    // The last one is needed: the units before it fit.
    for (size_t i = 0; i + 1 < group.size();) {
        std::vector<std::pair<size_t, quint64>> rest = group;
        rest.erase(rest.begin() + qsizetype(i));
        if (fits(rest))
            ++i;
        else
            group = std::move(rest);
    }
    std::vector<size_t> units;
    for (const auto &unit : group)
        units.push_back(unit.first);
    return units;
}

// The groups as sub-palettes in the order of the first unit each takes:
// a unit takes the first sub-palette placed so far that holds its colours,
// else the first group left that does, which is placed next. Colours from
// dark to light.
SubPalettes orderedPalettes(const std::vector<quint64> &groups,
                            const std::vector<std::pair<size_t, quint64>> &sets, int backdrop,
                            const ColorMatcher &matcher)
{
    std::vector<quint64> placed;
    std::vector<bool> taken(groups.size(), false);
    for (const auto &unit : sets) {
        const quint64 set = unit.second;
        if (std::any_of(placed.begin(), placed.end(), [set](quint64 p) { return (set & ~p) == 0; }))
            continue;
        for (size_t g = 0; g < groups.size(); ++g) {
            if (!taken[g] && (set & ~groups[g]) == 0) {
                taken[g] = true;
                placed.push_back(groups[g]);
                break;
            }
        }
    }
    // Only where no unit has a colour besides the backdrop is a group left.
    for (size_t g = 0; g < groups.size(); ++g)
        if (!taken[g])
            placed.push_back(groups[g]);

    SubPalettes palettes;
    for (quint64 group : placed) {
        std::vector<int> colors;
        for (int n = 0; n < 64; ++n)
            if (group & bit(n))
                colors.push_back(n);
        std::stable_sort(colors.begin(), colors.end(), [&matcher](int a, int b) {
            return toLab(matcher.rgb(a)).l < toLab(matcher.rgb(b)).l;
        });
        colors.insert(colors.begin(), backdrop);
        palettes.push_back(colors);
    }
    return palettes;
}

// What one backdrop gives: the sub-palettes, at most `most` of them, or the
// refusal (its units only with `refusal`).
SearchResult searchWith(const std::vector<std::pair<size_t, quint64>> &distinctUnits, int backdrop,
                        const ColorMatcher &matcher, bool refusal, size_t most = maxPalettes)
{
    SearchResult result;
    result.backdrop = backdrop;
    const quint64 backdrops = backdropSet(backdrop, matcher);
    for (const auto &[unit, colors] : distinctUnits) {
        if (colorCount(colors & ~backdrops) > paletteColors) {
            result.fault = SearchFault::TooManyColors;
            result.units = {unit};
            return result;
        }
    }
    // More colours than the sub-palettes hold: known without the sets,
    // which a refusal alone needs.
    quint64 all = 0;
    for (const auto &unit : distinctUnits)
        all |= unit.second;
    if (!refusal && colorCount(all & ~backdrops) > int(most) * paletteColors) {
        result.fault = SearchFault::NoFit;
        return result;
    }
    const std::vector<std::pair<size_t, quint64>> sets = distinctSets(distinctUnits, backdrops);
    std::vector<quint64> plain;
    for (const auto &unit : sets)
        plain.push_back(unit.second);
    if (const std::optional<std::vector<quint64>> groups = fewestGroups(plain, most)) {
        result.palettes = orderedPalettes(*groups, sets, backdrop, matcher);
        return result;
    }
    result.fault = SearchFault::NoFit;
    if (refusal)
        result.units = irreducibleGroup(sets);
    return result;
}

QRect unitRect(const UnitGrid &grid, size_t unit)
{
    const int x = int(unit % size_t(grid.across())) * grid.unitWidth;
    const int y = int(unit / size_t(grid.across())) * grid.unitHeight;
    return QRect(x, y, std::min(grid.unitWidth, grid.width - x),
                 std::min(grid.unitHeight, grid.height - y));
}

} // namespace

UnitGrid unitGrid(QSize picture, bool areas, bool pairs, const SheetLayout *sheet)
{
    UnitGrid grid;
    const int across = sheet ? sheet->frameWidth : tileSize;
    const int down = sheet ? sheet->frameHeight : pairs ? 2 * tileSize : tileSize;
    grid.width = picture.width() / across * across;
    grid.height = picture.height() / down * down;
    grid.unitWidth = areas ? 2 * tileSize : tileSize;
    grid.unitHeight = areas || pairs ? 2 * tileSize : tileSize;
    return grid;
}

UnitColors gatherUnitColors(const QImage &picture, const UnitGrid &grid, ColorMatcher &matcher,
                            std::optional<int> backdrop)
{
    UnitColors colors;
    const int across = grid.across();
    colors.units.assign(size_t(across) * size_t(grid.down()), 0);
    if (colors.units.empty())
        return colors;
    std::array<qint64, 65> counts{}; // by number; the last for less than half opaque
    const auto numberOf = [&matcher](QRgb argb) {
        return qAlpha(argb) < 128 ? transparent : matcher.number(argb);
    };
    // Whether pixel row y ends a row of units of which one has more colours
    // than any backdrop leaves room for: noise is refused after one row of
    // units, not after every pixel is matched.
    const quint64 leave = backdrop ? backdropSet(*backdrop, matcher) : 0;
    const int room = backdrop ? paletteColors : paletteColors + 1;
    const auto crowdedRowEnds = [&](int y) {
        if ((y + 1) % grid.unitHeight != 0 && y + 1 != grid.height)
            return false;
        const quint64 *row = colors.units.data() + size_t(y / grid.unitHeight) * size_t(across);
        return std::any_of(row, row + across,
                           [&](quint64 unit) { return colorCount(unit & ~leave) > room; });
    };
    if (picture.format() == QImage::Format_Indexed8) {
        int byIndex[256];
        const QVector<QRgb> table = picture.colorTable();
        for (int i = 0; i < 256; ++i)
            byIndex[i] = i < table.size() ? numberOf(table[i]) : transparent;
        quint64 maskOf[256];
        for (int i = 0; i < 256; ++i)
            maskOf[i] = byIndex[i] == transparent ? 0 : bit(byIndex[i]);
        std::array<qint64, 256> perIndex{};
        for (int y = 0; y < grid.height; ++y) {
            const uchar *line = picture.constScanLine(y);
            quint64 *row = colors.units.data() + size_t(y / grid.unitHeight) * size_t(across);
            for (int u = 0; u < across; ++u) {
                const int right = std::min(grid.width, (u + 1) * grid.unitWidth);
                quint64 mask = 0;
                for (int x = u * grid.unitWidth; x < right; ++x) {
                    mask |= maskOf[line[x]];
                    ++perIndex[line[x]];
                }
                row[u] |= mask;
            }
            if (crowdedRowEnds(y))
                break;
        }
        for (int i = 0; i < 256; ++i)
            counts[size_t(byIndex[i])] += perIndex[size_t(i)];
    } else {
        const bool direct = picture.format() == QImage::Format_RGB32
            || picture.format() == QImage::Format_ARGB32;
        QImage converted;
        for (int y = 0; y < grid.height; ++y) {
            const QRgb *line;
            if (direct) {
                line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
            } else {
                converted = picture.copy(0, y, grid.width, 1).convertToFormat(QImage::Format_ARGB32);
                line = reinterpret_cast<const QRgb *>(converted.constScanLine(0));
            }
            quint64 *row = colors.units.data() + size_t(y / grid.unitHeight) * size_t(across);
            // Pictures come in runs of one colour: the last one is kept at hand.
            QRgb last = line[0] ^ 1u;
            int number = transparent;
            quint64 mask = 0;
            for (int u = 0; u < across; ++u) {
                const int right = std::min(grid.width, (u + 1) * grid.unitWidth);
                quint64 unit = 0;
                for (int x = u * grid.unitWidth; x < right; ++x) {
                    if (line[x] != last) {
                        last = line[x];
                        number = numberOf(last);
                        mask = number == transparent ? 0 : bit(number);
                    }
                    unit |= mask;
                    ++counts[size_t(number)];
                }
                row[u] |= unit;
            }
            if (crowdedRowEnds(y))
                break;
        }
    }
    std::copy(counts.begin(), counts.begin() + 64, colors.pixels.begin());
    colors.seeThrough = counts[transparent];
    return colors;
}

SearchResult searchSubPalettes(const UnitColors &colors, std::optional<int> backdrop,
                               const ColorMatcher &matcher)
{
    // Each distinct set of colours once, with the first unit that has it.
    std::unordered_map<quint64, size_t> first;
    for (size_t u = 0; u < colors.units.size(); ++u)
        first.emplace(colors.units[u], u);
    std::vector<std::pair<size_t, quint64>> distinctUnits;
    for (const auto &[set, unit] : first)
        distinctUnits.emplace_back(unit, set);
    std::sort(distinctUnits.begin(), distinctUnits.end());

    if (backdrop)
        return searchWith(distinctUnits, *backdrop, matcher, true);
    // A backdrop takes at most one of a unit's colours away (pixels have
    // only the numbers the table matches them to).
    for (const auto &[unit, set] : distinctUnits) {
        if (colorCount(set) > paletteColors + 1) {
            SearchResult refused;
            refused.fault = SearchFault::TooManyForAny;
            refused.anyBackdrop = true;
            refused.units = {unit};
            return refused;
        }
    }
    // See-through pixels are colour 0: a backdrop that no opaque pixel has
    // leaves every opaque one a colour. Any such backdrop leaves the same
    // sets, so one search tells whether they fit.
    if (colors.seeThrough > 0) {
        if (const std::optional<int> unused = unusedBackdrop(colors, matcher)) {
            SearchResult kept = searchWith(distinctUnits, *unused, matcher, false);
            if (kept.fault == SearchFault::None)
                return kept;
        }
    }
    std::vector<int> candidates;
    for (int n = 0; n < 64; ++n)
        if (colors.pixels[size_t(n)] > 0)
            candidates.push_back(n);
    std::stable_sort(candidates.begin(), candidates.end(), [&colors](int a, int b) {
        return colors.pixels[size_t(a)] > colors.pixels[size_t(b)];
    });
    if (candidates.empty())
        return searchWith(distinctUnits, defaultBackdrop, matcher, true);
    // Every backdrop, in order of preference: a later one counts only where
    // it needs fewer sub-palettes than the best so far.
    std::optional<SearchResult> best;
    for (int candidate : candidates) {
        const size_t most = best ? best->palettes.size() - 1 : size_t(maxPalettes);
        if (most == 0)
            break;
        SearchResult result = searchWith(distinctUnits, candidate, matcher, false, most);
        if (result.fault == SearchFault::None)
            best = std::move(result);
    }
    if (best)
        return *best;
    SearchResult refused = searchWith(distinctUnits, candidates.front(), matcher, true);
    refused.anyBackdrop = true;
    return refused;
}

std::optional<int> unusedBackdrop(const UnitColors &colors, const ColorMatcher &matcher)
{
    // $0F is the number its own colour matches to, as are the candidates.
    if (colors.pixels[size_t(defaultBackdrop)] == 0)
        return defaultBackdrop;
    std::optional<int> darkest;
    double darkestL = 0;
    for (int n = 0; n < 64; ++n) {
        if (colors.pixels[size_t(n)] > 0 || matcher.nearest(matcher.rgb(n)) != n)
            continue;
        const double l = toLab(matcher.rgb(n)).l;
        if (!darkest || l < darkestL) {
            darkest = n;
            darkestL = l;
        }
    }
    return darkest;
}

bool findSubPalettes(const QImage &picture, const UnitGrid &grid, ColorMatcher &matcher,
                     SubPalettes *palettes, bool *seeThrough, bool tellRefusal)
{
    const std::optional<int> backdrop =
        palettes->empty() ? std::nullopt : std::optional<int>(palettes->front().front());
    if (seeThrough)
        *seeThrough = false;
    if (grid.across() == 0 || grid.down() == 0) {
        *palettes = {{backdrop.value_or(defaultBackdrop)}};
        return true;
    }
    const UnitColors colors = gatherUnitColors(picture, grid, matcher, backdrop);
    if (seeThrough)
        *seeThrough = colors.seeThrough > 0;
    const SearchResult result = searchSubPalettes(colors, backdrop, matcher);
    if (result.fault == SearchFault::None) {
        *palettes = result.palettes;
        return true;
    }
    if (!tellRefusal)
        return false;
    matcher.tellFarColors(); // before the refusal, which ends the run
    if (result.fault == SearchFault::TooManyForAny) {
        const QRect unit = unitRect(grid, result.units.front());
        printLine(stderr, msgAutoTooManyEvery, unit.width(), unit.height(), unit.x(), unit.y(),
                  namedColors(picture, unit, matcher, 0).constData());
        return false;
    }
    const quint64 leaveOut = backdropSet(result.backdrop, matcher);
    if (result.fault == SearchFault::TooManyColors) {
        const QRect unit = unitRect(grid, result.units.front());
        printLine(stderr, result.anyBackdrop ? msgAutoTooManyAny : msgAutoTooMany, unit.width(),
                  unit.height(), unit.x(), unit.y(),
                  namedColors(picture, unit, matcher, leaveOut).constData(), result.backdrop);
        return false;
    }
    QByteArray units;
    for (size_t i = 0; i < result.units.size() && i < size_t(namedUnitsLimit); ++i) {
        const QRect unit = unitRect(grid, result.units[i]);
        if (!units.isEmpty())
            units += unitSeparator;
        units += QString::asprintf(autoNamedUnit, unit.width(), unit.height(), unit.x(), unit.y(),
                                   namedColors(picture, unit, matcher, leaveOut).constData())
                     .toLatin1();
    }
    if (result.units.size() > size_t(namedUnitsLimit))
        units += unitSeparator
            + QString::asprintf(autoMoreUnits, int(result.units.size()) - namedUnitsLimit).toLatin1();
    printLine(stderr, result.anyBackdrop ? msgAutoNoFitAny : msgAutoNoFit, units.constData(),
              result.backdrop);
    return false;
}

int findColors(Run &run)
{
    const Settings &settings = run.settings;
    if (!settings.autoColors || run.image.isNull())
        return statusDone;
    // The units indexColors reads: 16x16 areas where the attributes or the
    // metatiles need them (run.needsAttributes, which convert sets).
    const UnitGrid grid = unitGrid(run.image.size(), run.needsAttributes, settings.sprites8x16,
                                   settings.metasprites ? &settings.layout : nullptr);
    bool seeThrough = false;
    // Under fit a refusal is not told: fitColors fits the picture instead.
    if (!findSubPalettes(run.image, grid, run.matcher, &run.colors, &seeThrough,
                         !settings.fitColors))
        return settings.fitColors ? statusDone : statusFailed; // every output is left as it was
    // Without see-through pixels, those of the backdrop's colour are the
    // backdrop as the search took them; with them, an opaque one that
    // becomes the backdrop is warned about, as with a list.
    run.quietBackdrop = !seeThrough;
    // orderColors tells the list once its order is chosen.
    run.colorsFound = grid.across() > 0 && grid.down() > 0;
    return statusDone;
}
