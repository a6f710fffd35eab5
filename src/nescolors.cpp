// The NES colours: the 64-colour table, .pal files, CIELAB and CIEDE2000,
// and matching colours to numbers.
#include "nescolors.h"

#include "console.h"
#include "messages.h"
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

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

double ciede2000Bound(const Lab &one, const Lab &other)
{
    const double lMean = (one.l + other.l) / 2, l50 = (lMean - 50) * (lMean - 50);
    return std::fabs(other.l - one.l) / (1 + 0.015 * l50 / std::sqrt(20 + l50));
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

Weighed weighed(const Lab &lab)
{
    return {lab.l, lab.a, lab.b, std::sqrt(lab.a * lab.a + lab.b * lab.b)};
}

// Powers by products and the four cosines of the mean hue from one sine and
// cosine.

double quickCiede2000(const Weighed &one, const Weighed &other)
{
    const double pi = 3.14159265358979323846, toRadians = pi / 180, toDegrees = 180 / pi;
    const double pow25_7 = 6103515625.0; // 25^7
    const auto seventh = [](double x) {
        const double x2 = x * x, x3 = x2 * x;
        return x3 * x3 * x;
    };
    const double cMean7 = seventh((one.c + other.c) / 2);
    const double g = 0.5 * (1 - std::sqrt(cMean7 / (cMean7 + pow25_7)));
    const double a1 = (1 + g) * one.a, a2 = (1 + g) * other.a;
    const double cp1 = std::sqrt(a1 * a1 + one.b * one.b), cp2 = std::sqrt(a2 * a2 + other.b * other.b);
    const auto hue = [toDegrees](double b, double a) {
        if (a == 0 && b == 0)
            return 0.0;
        const double h = std::atan2(b, a) * toDegrees;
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
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(dh / 2 * toRadians);
    const double lMean = (one.l + other.l) / 2, cpMean = (cp1 + cp2) / 2;
    double hMean = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hMean = (h1 + h2) / 2;
        else
            hMean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double s1 = std::sin(hMean * toRadians), c1 = std::cos(hMean * toRadians);
    const double c2 = 2 * c1 * c1 - 1, s2 = 2 * s1 * c1;
    const double c3 = c1 * (4 * c1 * c1 - 3), s3 = s1 * (3 - 4 * s1 * s1);
    const double c4 = 2 * c2 * c2 - 1, s4 = 2 * s2 * c2;
    const double cos30 = std::sqrt(3.0) / 2, sin30 = 0.5;
    const double cos6 = std::cos(6 * toRadians), sin6 = std::sin(6 * toRadians);
    const double cos63 = std::cos(63 * toRadians), sin63 = std::sin(63 * toRadians);
    const double t = 1 - 0.17 * (c1 * cos30 + s1 * sin30) + 0.24 * c2
        + 0.32 * (c3 * cos6 - s3 * sin6) - 0.20 * (c4 * cos63 + s4 * sin63);
    const double away = (hMean - 275) / 25;
    const double dTheta = 30 * std::exp(-away * away);
    const double cpMean7 = seventh(cpMean);
    const double rC = 2 * std::sqrt(cpMean7 / (cpMean7 + pow25_7));
    const double l50 = (lMean - 50) * (lMean - 50);
    const double sL = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double sC = 1 + 0.045 * cpMean, sH = 1 + 0.015 * cpMean * t;
    const double rT = -std::sin(2 * dTheta * toRadians) * rC;
    const double l = dL / sL, c = dC / sC, h = dH / sH;
    return std::sqrt(l * l + c * c + h * h + rT * c * h);
}

double quickCiede2000(const Lab &one, const Lab &other)
{
    return quickCiede2000(weighed(one), weighed(other));
}

ColorMatcher::ColorMatcher(const NesTable &table) : table(table), cache(64), mask(63)
{
    for (size_t n = 0; n < labs.size(); ++n) {
        labs[n] = toLab(table[n]);
        weighedLabs[n] = weighed(labs[n]);
    }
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
        // The lowest difference, the lowest number on a tie. CIEDE2000 is
        // at least |dL| / S_L (the other terms add up to no less than 0, as
        // |R_T| <= 2), which costs no trigonometry: a number that cannot
        // beat the best so far is skipped, and the one nearest in lightness
        // is weighed first so that the best is small from the start.
        const Lab lab = toLab(rgb);
        const auto lightnessBound = [&](int n) { return ciede2000Bound(lab, labs[size_t(n)]); };
        int first = 0;
        for (int n = 1; n < 64; ++n)
            if (std::fabs(labs[size_t(n)].l - lab.l) < std::fabs(labs[size_t(first)].l - lab.l))
                first = n;
        best = first;
        bestDifference = ciede2000(lab, labs[size_t(first)]);
        // The margin keeps rounding from skipping a number that ties.
        for (int n = 0; n < 64; ++n) {
            if (n == first || lightnessBound(n) > bestDifference * (1 + 1e-9) + 1e-12)
                continue;
            const double d = ciede2000(lab, labs[size_t(n)]);
            if (d < bestDifference || (d == bestDifference && n < best)) {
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

bool ColorMatcher::isNearest(QRgb rgb, const Lab &lab, int number, double difference) const
{
    // Another colour nearer than `number`'s is the match, or beats it; one
    // as near leaves it to the full match; one whose lightness alone is
    // farther is neither.
    // The quick difference settles all but a near tie, which the exact one
    // does: the two agree far closer than the margin.
    const double margin = 1e-6;
    const QRgb shown = table[size_t(number)] & 0xffffffu;
    const Weighed own = weighed(lab);
    for (int n = 0; n < 64; ++n) {
        if ((table[size_t(n)] & 0xffffffu) == shown
            || ciede2000Bound(lab, labs[size_t(n)]) > difference * (1 + 1e-9) + 1e-12)
            continue;
        const double quick = quickCiede2000(own, weighedLabs[size_t(n)]);
        if (quick > difference + margin)
            continue;
        const double d = quick < difference - margin ? quick : ciede2000(lab, labs[size_t(n)]);
        if (d < difference)
            return false;
        if (d == difference)
            return nearest(rgb) == number;
    }
    // The nearest colour is `number`'s; of the numbers that hold it, the
    // one nearest() gives.
    for (int n = 0; n < 64; ++n)
        if ((table[size_t(n)] & 0xffffffu) == shown
            && (rank(n) < rank(number) || (rank(n) == rank(number) && n < number)))
            return false;
    return true;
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
    if (difference > farDifference && farTold < farLines) {
        ++farTold;
        printWarning(msgFarColor, unsigned(rgb & 0xffffffu), difference, number);
    } else if (difference > farDifference) {
        ++farUntold;
    }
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

void ColorMatcher::tellFarColors()
{
    if (farUntold > 0)
        printWarning(msgFarColorsMore, static_cast<long long>(farUntold));
    farUntold = 0;
}
