// The --colors list: its words read and checked (auto, fit and their :COLOR too),
// its colours matched to sub-palettes of NES numbers, the list written back,
// and the palette bytes and colours made from it.
#include "colorlist.h"

#include <QString>

#include <algorithm>

namespace {

const char listedNumber[] = "%02x";
const char numberSeparator = ',';
const char paletteSeparator = '/';
const char autoWord[] = "auto";
const char autoWithColor[] = "auto:";
const char fitWord[] = "fit";
const char fitWithColor[] = "fit:";

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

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

ListProblem parseColorsValue(const QByteArray &text, ListedColors *list, bool *isAuto, bool *isFit)
{
    const bool fit = text == fitWord || text.startsWith(fitWithColor);
    if (isFit)
        *isFit = fit;
    *isAuto = fit || text == autoWord || text.startsWith(autoWithColor);
    if (!*isAuto)
        return parseColorList(text, list);
    list->clear();
    if (text == autoWord || text == fitWord)
        return ListProblem();
    const qsizetype prefix = qsizetype(fit ? sizeof fitWithColor : sizeof autoWithColor) - 1;
    ListProblem problem = parseColorList(text.mid(prefix), list);
    // A number past $3F is told as in a list; anything else but one colour
    // is not what auto: or fit: takes.
    if (problem.fault != ListFault::PastLastNumber
        && (problem.fault != ListFault::None || list->size() != 1 || list->front().size() != 1))
        problem.fault = fit ? ListFault::NotOneFitColor : ListFault::NotOneColor;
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

QByteArray colorListText(const SubPalettes &palettes)
{
    QByteArray text;
    for (const std::vector<int> &colors : palettes) {
        if (!text.isEmpty())
            text += paletteSeparator;
        for (size_t c = 0; c < colors.size(); ++c) {
            if (c > 0)
                text += numberSeparator;
            text += QString::asprintf(listedNumber, colors[c]).toLatin1();
        }
    }
    return text;
}

QByteArray listedPalette(const SubPalettes &palettes)
{
    QByteArray bytes;
    for (const std::vector<int> &numbers : palettes)
        for (size_t c = 0; c < 4; ++c)
            bytes += char(c < numbers.size() ? numbers[c] : palettes[0][0]);
    return bytes;
}

QVector<QRgb> firstPaletteColors(const SubPalettes &palettes, const ColorMatcher &matcher)
{
    QVector<QRgb> colors;
    for (size_t c = 0; c < 4; ++c)
        colors.append(matcher.rgb(c < palettes[0].size() ? palettes[0][c] : palettes[0][0]));
    return colors;
}
