/*
 * Declares the text of every message as an extern char array, grouped by the stage that prints it,
 * so each source file names a message instead of repeating its text. Most are passed to printLine
 * or printStatus as the format, with the arguments in the order the format consumes them.
 * msgNoSprite is the exception: it goes through a "%s" format and is printed as it stands.
 * Changing a format's conversions means changing every call that passes it.
 */
#ifndef LUMARC_MESSAGES_H
#define LUMARC_MESSAGES_H

// Every line the program prints, as printf formats, and the words that go
// into them: one place to read them all, and the manual's DIAGNOSTICS is
// checked against this list.

// Each run
extern const char msgVersion[];
extern const char msgDone[];
extern const char msgLostLine[];
extern const char standardOutputName[];
extern const char standardErrorName[];

// The picture check and its tiles
extern const char msgUnsupportedFormat[];
extern const char msgUnsupportedColors[];
extern const char msgTooSmall[];
extern const char msgColorCount[];
extern const char msgHighIndex[];
extern const char msgConvert[];
extern const char msgTooLowForSprites[];

// Outputs and inputs
extern const char msgCantOpen[];
extern const char msgSameFile[];
extern const char msgSameOutput[];
extern const char msgCantWrite[];
extern const char msgCantRead[];

// The command line
extern const char msgBadFirstTile[];
extern const char msgBadLabel[];
extern const char msgBadOrder[];
extern const char msgBadColumns[];
extern const char msgBadMaxTiles[];
extern const char msgMaxTilesPastLast[];
extern const char msgOddMaxTiles[];
extern const char msgNotWith[];
extern const char msgNeeds[];

// Unique tiles, nametables and attributes
extern const char msgDistinct[];
extern const char msgDistinctNew[];
extern const char msgDistinctCut[];
extern const char msgDistinctCutNew[];
extern const char msgTooManyTiles[];
extern const char msgAreaMixed[];

// A bank of tiles (--tiles-from)
extern const char msgCantReadBank[];
extern const char msgBankEmpty[];
extern const char msgBankNotTiles[];
extern const char msgBankNotPairs[];
extern const char msgBankOverBudget[];
extern const char msgBankIsInput[];
extern const char msgBankIsOutput[];
extern const char msgBankIsText[];

// RLE
extern const char msgNoRleTag[];
extern const char msgNoRleTagMap[];

// Metasprites
extern const char msgOddFirstTile[];
extern const char msgMetaspriteLabel[];
extern const char msgBadFrame[];
extern const char msgBadOrigin[];
// Takes the picture's width and height, then a frame's width and height, when not one whole frame
// fits.
extern const char msgNoFrame[];
// Printed through "%s", so a percent sign in it is shown literally rather than read as a
// conversion.
extern const char msgNoSprite[];
// Takes nine values: sprite width 8, height 8 or 16, the sprite's top-left pixel, the frame, the
// two sub-palettes, then the first pixel of the second one.
extern const char msgSpriteMixed[];
// Takes the frame number and the offending x and y offsets.
extern const char msgSpriteTooFar[];
extern const char msgTooManySprites[];
extern const char msgTooManySpriteTiles[];
extern const char msgSheet[];

// Preview and the way back
extern const char msgPreviewTooBig[];
extern const char msgCantReadChr[];
extern const char msgChrEmpty[];
extern const char msgChrNotTiles[];
extern const char msgChrTooBig[];
extern const char msgDraw[];

// Colours
extern const char msgCantReadNesPalette[];
extern const char msgNesPaletteSize[];
extern const char msgNesPaletteIsOutput[];
extern const char msgColorsForm[];
extern const char msgColorsPastLast[];
extern const char msgColorsPalettes[];
extern const char msgColorsCount[];
extern const char msgColorsTwice[];
extern const char msgColorsBackdrop[];
extern const char msgFarColor[];
extern const char msgFarColorsMore[];
extern const char msgBackdropEntry[];
extern const char msgOpaqueBackdrop[];
extern const char msgNoSubPalette[];
extern const char msgNoRoom[];

// Metatiles
extern const char msgMetatileLabel[];
extern const char msgBadMapOrder[];
extern const char msgBadMetatileLayout[];
// Takes the level picture's width and height when either is not a whole number of metatiles.
extern const char msgLevelSize[];
extern const char msgTooManyMetatiles[];
extern const char msgLevel[];
// Takes msgLevel's count, across and down, then how many metatiles were added to the seeded set.
extern const char msgLevelNew[];
extern const char msgCantReadCollision[];
extern const char msgCollisionNoPicture[];
extern const char msgCollisionNotIndexed[];
extern const char msgCollisionIsInput[];
extern const char msgCollisionIsOutput[];
extern const char msgCollisionSize[];
// Takes the area's top-left pixel, the index of its first pixel and the differing index found.
extern const char msgCollisionMixed[];
extern const char msgCantReadMetatiles[];
extern const char msgMetatilesEmpty[];
// Takes the file name, its size in bytes and the bytes per record.
extern const char msgMetatilesNotWhole[];
extern const char msgMetatilesTooMany[];
// Takes the file name, the metatile, its tile byte, and the lowest and highest tile allowed.
extern const char msgMetatileTileOutside[];
extern const char msgMetatilePastPalette[];
extern const char msgMetatilesIsInput[];
extern const char msgMetatilesIsOutput[];
// Takes the file name and the output it matches, when that output is the metatiles but not written
// raw.
extern const char msgMetatilesIsText[];
// Sub-palettes found (--colors auto)
extern const char msgColorsAuto[];
extern const char msgColorsFit[];
extern const char msgColorsChosen[];
extern const char msgAutoTooMany[];
extern const char msgAutoTooManyEvery[];
extern const char msgAutoTooManyAny[];
extern const char msgAutoNoFit[];
extern const char msgAutoNoFitAny[];
extern const char autoNamedUnit[];
extern const char autoMoreUnits[];
// What fitting changed
extern const char msgFit[];

#endif
