#ifndef LUMARC_SHOWN_H
#define LUMARC_SHOWN_H

// The picture as the NES will show it, drawn back from the bytes the run
// writes; what changed against the picture as read, measured (the Fit line)
// and drawn (--changes).

#include "nescolors.h"

#include <QImage>

#include <vector>

// The colours a shown picture's entries stand for.
struct ShownColors {
    // The NES number of each entry of the shown picture's colour table; empty
    // where the run has no NES colours and the picture's own palette is shown.
    std::vector<int> numbers;
    // Without NES colours: the bits of the picture's own indices that the
    // tiles keep (3: the colour alone; 15: the sub-palette too).
    int indexMask = 15;
};

// What changed between the picture as read and as shown, over every pixel
// of the shown picture.
struct FitFigures {
    long long changed = 0; // pixels whose colour shown differs from their own
    long long pixels = 0;
    double mean = 0;  // CIEDE2000 between each pixel's own colour and the one shown, over all
    double worst = 0; // the largest, at its first pixel in reading order
    int worstX = 0, worstY = 0;
};

// `own` is the picture as read, `shown` an 8-bit indexed picture of the
// converted part (its top-left corner at the picture's); only the pixels of
// both count, and an entry past those of `colors` counts as entry 0. With
// NES numbers, a
// pixel has changed where the number shown differs from the number its own
// colour matches; a pixel less than half opaque is the backdrop (entry 0),
// and a shown entry that is see-through (a sprite's colour 0) shows the
// backdrop too, so neither counts as changed against the other. Without
// them, `own` is 8-bit indexed: a pixel has changed where the entry shown differs
// from its own index, colour 0 of every sub-palette being entry 0 as on the
// NES, and the colours compared are those of shown's table at both entries.
FitFigures measureFit(const QImage &own, const QImage &shown, const ShownColors &colors,
                      ColorMatcher &matcher);

// The --changes picture, of shown's size: unchanged pixels a light grey of
// their lightness (192 for black to 255 for white), changed ones red, from
// 255,128,128 for the smallest difference to 255,0,0 at CIEDE2000
// `strongDifference` and past it; see-through where shown is and the pixel
// did not change.
const double strongDifference = 32.0;
QImage drawChanges(const QImage &own, const QImage &shown, const ShownColors &colors,
                   ColorMatcher &matcher);

// The step of a run, the last: with --show, --changes, or where fitting
// may have changed pixels (--colors fit, --max-tiles), the picture as the NES
// shows it into run.shown, decoded from the output bytes: tiles through the
// screen, nametable, metatiles or map, sub-palettes through the attribute
// table (or each tile's, for sprites and bare tiles), colours through the
// palette bytes; sprites' colour 0 see-through. The Fit line where a fitting
// option changed a pixel; the --changes picture into run.changes.
struct Run;
int drawShown(Run &run);

#endif
