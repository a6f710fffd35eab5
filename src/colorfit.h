#ifndef LUMARC_COLORFIT_H
#define LUMARC_COLORFIT_H

// --colors fit: for a picture that no four sub-palettes hold, the backdrop
// and at most four sub-palettes that draw it with the least CIEDE2000 error
// found, and the picture redrawn in them.

#include "colorlist.h"
#include "palettesearch.h"

#include <QImage>

#include <optional>


struct FitResult {
    SubPalettes palettes;     // each the backdrop and at most 3 colours
    QImage picture;           // every converted opaque pixel in a colour of its unit's sub-palette
    double error = 0;         // CIEDE2000 summed over the converted opaque pixels, as the search
                              // weighed them (past exactColors, by their cells)
    bool seeThrough = false;  // some converted pixels are less than half opaque
};

// The units of `grid` drawn in at most four sub-palettes, each pixel in the
// colour of its unit's sub-palette nearest to its own (CIEDE2000 against
// the table's colours); pixels less than half opaque are left as they are,
// and with them the backdrop is never an opaque pixel's colour. With
// `backdrop` that one. The search: each distinct colour's difference to
// every NES colour once; starts from the plain answer (each pixel's nearest
// colour, the commonest of those the backdrop, each unit's three commonest
// besides it its set, the four commonest sets) and from sets packed by
// pixels, for each of the commonest colours as the backdrop; from each,
// units to their best sub-palette and one colour at a time replaced by any
// NES colour that lowers the total, until nothing does; then each
// sub-palette moved to the unit drawn worst, kept where the total is lower.
// The lowest total wins, the earlier start on a tie. Past `exactColors` distinct colours the
// search reads colours to 5 bits a channel (the drawing stays exact).
const int exactColors = 16384;
FitResult fitPicture(const QImage &picture, const UnitGrid &grid, const ColorMatcher &matcher,
                     std::optional<int> backdrop);

// The step of a run: under --colors fit, where findColors found no
// sub-palettes for a picture with units, run.image redrawn to fit and
// run.colors the sub-palettes, as found ones.
struct Run;
int fitColors(Run &run);

#endif
