// Every line the program prints, as printf formats (see messages.h). Their
// words are the ones scripts already match: spelling included, they stay.
#include "messages.h"

// Each run
const char msgVersion[] = "lumarc " LUMARC_VERSION;
// Takes no arguments, so it may be printed as a format of its own or through a plain "%s" as the
// other lines here are.
const char msgDone[] = "Done ...";
// Two %s arguments in order: what could not be written, then the error text that tells why.
const char msgLostLine[] = "Cant write %s: %s!";
// These hold no conversions, so they stand in a %s as they are and print unchanged.
const char standardOutputName[] = "standard output";
const char standardErrorName[] = "standard error";

// The picture check and its tiles
const char msgUnsupportedFormat[] = "Lumarc::readImage(): Unsupported Pictureformat!";
// Lumarc::readImage() picks this for any picture that loaded but is not Format_Indexed8, whatever
// its number of colours; the count itself draws at most the msgColorCount warning.
const char msgUnsupportedColors[] = "Lumarc::readImage(): Unsupported Colorformat, only 4 Colors allowed!";
// Printed when either side is under 8 pixels, so a 16x7 picture is refused, while a side of 12
// passes and its last 4 pixels fall out of the whole-tile division.
const char msgTooSmall[] = "Lumarc::readImage(): Picture is to small, lowest size is 8x8 Pixel!";
// Gets image->colorCount() and only warns: with 16 colours, index 5 still converts, its low bits
// 01 making colour 1.
const char msgColorCount[] = "Warning: Picture use %d Colors, only lowest 4 will used.";
// Gets the highest index in use, and is printed only with sub-palettes and above 15: index 17
// keeps its four low bits, 0001.
const char msgHighIndex[] = "Warning: Picture uses palette index %d, only the lowest 4 bits of an index count.";
// Tiles across, then tiles down: a 256x240 picture prints 32x30.
const char msgConvert[] = "Convert Image %dx%d Tiles";
// cutTiles() prints this with 8x16 sprites when the height is under 16, after readImage() has
// already passed any height of 8 or more.
const char msgTooLowForSprites[] = "Picture is to small for 8x16 sprites, lowest height is 16 Pixel!";

// Outputs and inputs
const char msgCantOpen[] = "Cant open outputFile (Picture) '%s'!";
const char msgSameFile[] = "Cant open outputFile (Picture) '%s', it is the inputPicture!";
// The name just given first, then the earlier output name it matches.
const char msgSameOutput[] = "Cant open outputFile (Picture) '%s', it is outputFile '%s' already!";
// The output's name as given, then the device's error text.
const char msgCantWrite[] = "Cant write outputFile (Picture) '%s': %s!";
const char msgCantRead[] = "Cant read inputPicture '%s': %s!";

// The command line
const char msgBadFirstTile[] = "Wrong value for --first-tile: '%s', it takes a number from 0 to 255!";
// The 64 here is symbolLimit in encodings.h, and the kinds of refused name follow isSymbol();
// change this text along with them.
const char msgBadLabel[] = "Wrong value for --label: '%s', it takes letters, digits and _ (at most 64 with the _nametable or _attributes after it, no digit first, no C keyword, no name of the compiler's, no 6502 register, instruction or address size)!";
const char msgBadOrder[] = "Wrong value for --order: '%s', it takes rows or 8x16!";
const char msgBadColumns[] = "Wrong value for --columns: '%s', it takes a number from 1 to 256!";
const char msgBadMaxTiles[] = "Wrong value for --max-tiles: '%s', it takes a number from 1 to 256!";
// Both are ints, the --max-tiles value first and then --first-tile, unlike the %s forms above,
// which echo the text typed.
const char msgMaxTilesPastLast[] = "Wrong value for --max-tiles: '%d', with --first-tile %d the tiles would pass number 255!";
const char msgOddMaxTiles[] = "Wrong value for --max-tiles: '%d', 8x16 sprites take an even number!";
const char msgNotWith[] = "Option %s does not go with %s!";
const char msgNeeds[] = "Option %s needs %s!";

// Unique tiles, nametables and attributes
const char msgDistinct[] = "Keep %d distinct Tiles";
const char msgDistinctNew[] = "Keep %d distinct Tiles, %d new";
// Tiles kept first, then how many distinct tiles were found, as in "Keep 200 of 300 distinct
// Tiles".
const char msgDistinctCut[] = "Keep %d of %d distinct Tiles";
const char msgDistinctCutNew[] = "Keep %d of %d distinct Tiles, %d new";
// The tile count, then the first number: 200 tiles from 100 on would need numbers up to 299.
const char msgTooManyTiles[] = "Picture needs %d Tiles from number %d on, a nametable holds numbers up to 255 only!";
// The area's top-left corner in pixels, then the two sub-palette numbers that met in it.
const char msgAreaMixed[] = "Picture area of 16x16 Pixel at %d,%d uses sub-palettes %d and %d, only one allowed!";

// A bank of tiles (--tiles-from)
const char msgCantReadBank[] = "Cant read --tiles-from '%s': %s!";
const char msgBankEmpty[] = "Cant read --tiles-from '%s': it is empty!";
// %lld needs a long long, so a qint64 size is passed as one; 100 bytes draws this line, since that
// is 6 tiles and 4 bytes over.
const char msgBankNotTiles[] = "Cant read --tiles-from '%s': %lld bytes are no whole Tiles of 16!";
// Pairs take 32 bytes, so 48 bytes pass the test for whole tiles of 16 yet are refused here as one
// and a half pairs.
const char msgBankNotPairs[] = "Cant read --tiles-from '%s': %lld bytes are no whole 8x16 pairs of 32!";
// The bank's tile count, then the --max-tiles value.
const char msgBankOverBudget[] = "Cant keep the %d Tiles of --tiles-from within --max-tiles %d!";
const char msgBankIsInput[] = "Cant read --tiles-from '%s', it is the inputPicture!";
const char msgBankIsOutput[] = "Cant read --tiles-from '%s', it is outputFile '%s', which only the tile outputFile may be!";
// Both %s are names: the bank as given, then the output it turned out to be.
const char msgBankIsText[] = "Cant read --tiles-from '%s', it is outputFile '%s', which holds text with -c and -s, not raw CHR!";

// RLE
const char msgNoRleTag[] = "Cant pack outputFile '%s' with --rle: it uses all 256 byte values, none is left for the tag; leave --rle out or use fewer distinct Tiles!";
// The same refusal as msgNoRleTag, worded for the metatile output.
const char msgNoRleTagMap[] = "Cant pack outputFile '%s' with --rle: it uses all 256 byte values, none is left for the tag; leave --rle out or use fewer distinct Metatiles!";

// Metasprites
const char msgOddFirstTile[] = "Wrong value for --first-tile: '%s', 8x16 sprites take an even number!";
const char msgMetaspriteLabel[] = "Wrong value for --label: '%s', with --metasprites it takes at most %d characters, the frames' names add %d!";
const char msgBadFrame[] = "Wrong value for --frame: '%s', it takes WxH in Pixel, each from 8 to 65535 and a multiple of 8 (the height of 16 with --order 8x16), such as 16x32!";
const char msgBadOrigin[] = "Wrong value for --origin: '%s', it takes X,Y in Pixel from a frame's top-left corner, each from -65535 to 65535, such as 8,32!";
// The picture's width and height, then the frame's.
const char msgNoFrame[] = "Picture of %dx%d Pixel holds no whole frame of %dx%d Pixel!";
const char msgNoSprite[] = "Picture has no Sprite, every Pixel of its frames is of color 0!";
// Eight ints in order: the sprite's width and height, its position, the frame number, the two
// sub-palettes, then the pixel where they met.
const char msgSpriteMixed[] = "Sprite of %dx%d Pixel at %d,%d in frame %d uses sub-palettes %d and %d (Pixel %d,%d), only one allowed!";
// The frame number, then the offsets across and down.
const char msgSpriteTooFar[] = "Frame %d has a Sprite at %d,%d from its origin, offsets go from -127 to 127 across and from -128 to 127 down!";
const char msgTooManySprites[] = "Frame %d needs %d Sprites, the OAM holds 64 only!";
const char msgTooManySpriteTiles[] = "Picture needs %d Tiles from number %d on, a sprite's tile byte holds numbers up to 255 only!";
// Metasprites made, then the number of sprites in all of them together.
const char msgSheet[] = "Make %d Metasprites with %d Sprites in all";

// Preview and the way back
const char msgPreviewTooBig[] = "Preview of %d Tiles is too big, a picture holds at most 65535x65535 Pixel!";
const char msgCantReadChr[] = "Cant read inputCHR '%s': %s!";
const char msgChrEmpty[] = "Cant read inputCHR '%s': it is empty!";
const char msgChrNotTiles[] = "Cant read inputCHR '%s': %lld bytes are no whole Tiles of 16!";
// The tile count is a long long, like the byte counts beside it.
const char msgChrTooBig[] = "Cant read inputCHR '%s': %lld Tiles are too many, a picture holds at most 65535x65535 Pixel!";
const char msgDraw[] = "Draw %lld Tiles as %dx%d Picture";

// Colours
const char msgCantReadNesPalette[] = "Cant read --nes-palette '%s': %s!";
// 192 bytes are 64 colours of three bytes each; 1536 is eight times that.
const char msgNesPaletteSize[] = "Cant read --nes-palette '%s': %lld bytes, it takes 192 (64 colors) or 1536!";
const char msgNesPaletteIsOutput[] = "Cant read --nes-palette '%s', it is outputFile '%s'!";
const char msgColorsForm[] = "Wrong value for --colors: '%s', it takes 1 to 4 sub-palettes split by /, each of 1 to 4 colors split by , (NES numbers such as 0f, $0f or 0x0F, or #rrggbb)!";
const char msgColorsPastLast[] = "Wrong value for --colors: '%s', color %s is past $3F!";
const char msgColorsPalettes[] = "Wrong value for --colors: '%s', it lists more than 4 sub-palettes!";
const char msgColorsCount[] = "Wrong value for --colors: '%s', a sub-palette lists more than 4 colors!";
// The sub-palette number, then a colour as two uppercase hexadecimal digits: 15 prints as $0F.
const char msgColorsTwice[] = "Wrong value for --colors: '%s', sub-palette %d holds $%02X twice!";
// The sub-palette, the colour it begins with, then the backdrop.
const char msgColorsBackdrop[] = "Wrong value for --colors: '%s', sub-palette %d begins with $%02X, not with the backdrop $%02X!";
// %06x takes the 24-bit colour as an int, zero-padded in lowercase, so 0x0a0b0c prints #0a0b0c;
// the distance gets one decimal, then comes the NES number chosen.
const char msgFarColor[] = "Warning: Color #%06x is far from every NES color (CIEDE2000 %.1f), it becomes $%02X.";
const char msgFarColorsMore[] = "Warning: %lld more Colors are far from every NES color.";
const char msgBackdropEntry[] = "Warning: Palette entry %d is $%02X, but the NES shows the backdrop $%02X there.";
// The pixel's position, its colour, then the sub-palette.
const char msgOpaqueBackdrop[] = "Warning: Opaque Pixel at %d,%d has the backdrop's color $%02X, but its sub-palette %d lists that color only as the backdrop; it becomes color 0.";
// The area's size and position in pixels, then a colour list passed in already as text.
const char msgNoSubPalette[] = "Picture area of %dx%d Pixel at %d,%d uses colors %s, no sub-palette of --colors holds them all!";
const char msgNoRoom[] = "Picture of %dx%d Pixel is too big for --colors, there is no memory for its indexed copy!";

// Metatiles
const char msgMetatileLabel[] = "Wrong value for --label: '%s', with --metatiles it takes at most %d characters, the metatiles' names add %d!";
const char msgBadMapOrder[] = "Wrong value for --map-order: '%s', it takes rows or columns!";
const char msgBadMetatileLayout[] = "Wrong value for --metatile-layout: '%s', it takes records or arrays!";
const char msgLevelSize[] = "Picture of %dx%d Pixel is no whole number of 16x16 Metatiles, its width and height must be multiples of 16!";
// The pixel position of the 16x16 area that would need the extra metatile.
const char msgTooManyMetatiles[] = "Picture needs a 257th Metatile for the 16x16 Pixel at %d,%d, a map byte holds numbers up to 255 only!";
const char msgLevel[] = "Make %d Metatiles for a Map of %dx%d";
// As msgLevel, plus the count of new metatiles last.
const char msgLevelNew[] = "Make %d Metatiles for a Map of %dx%d, %d new";
const char msgCantReadCollision[] = "Cant read --collision '%s': %s!";
const char msgCollisionNoPicture[] = "Cant read --collision '%s': it is no picture!";
const char msgCollisionNotIndexed[] = "Cant read --collision '%s': it is no indexed picture, the collision bytes are palette indices!";
const char msgCollisionIsInput[] = "Cant read --collision '%s', it is the inputPicture!";
const char msgCollisionIsOutput[] = "Cant read --collision '%s', it is outputFile '%s'!";
const char msgCollisionSize[] = "Collision picture of %dx%d Pixel is not the picture's size, %dx%d Pixel!";
const char msgCollisionMixed[] = "Collision area of 16x16 Pixel at %d,%d holds indices %d and %d, only one allowed!";
const char msgCantReadMetatiles[] = "Cant read --metatiles-from '%s': %s!";
const char msgMetatilesEmpty[] = "Cant read --metatiles-from '%s': it is empty!";
// The file's size in bytes as a long long, then the bytes per metatile as an int.
const char msgMetatilesNotWhole[] = "Cant read --metatiles-from '%s': %lld bytes are no whole Metatiles of %d!";
const char msgMetatilesTooMany[] = "Cant read --metatiles-from '%s': %lld Metatiles are too many, a map byte holds numbers up to 255 only!";
// The metatile number, the tile as a long long, then the lowest and highest numbers in the bank.
const char msgMetatileTileOutside[] = "Cant read --metatiles-from '%s': Metatile %d names Tile %lld, the tile bank holds %d to %d!";
const char msgMetatilePastPalette[] = "Cant read --metatiles-from '%s': Metatile %d has sub-palette %lld, past 3!";
const char msgMetatilesIsInput[] = "Cant read --metatiles-from '%s', it is the inputPicture!";
const char msgMetatilesIsOutput[] = "Cant read --metatiles-from '%s', it is outputFile '%s', which only the metatile outputFile may be!";
const char msgMetatilesIsText[] = "Cant read --metatiles-from '%s', it is outputFile '%s', which holds text with -c and -s, not raw metatiles!";
// Sub-palettes found (--colors auto)
const char msgColorsFit[] = "Wrong value for --colors: '%s', fit: takes one color, the backdrop (an NES number such as 0f, or #rrggbb)!";
const char msgColorsAuto[] = "Wrong value for --colors: '%s', auto: takes one color, the backdrop (an NES number such as 0f, or #rrggbb)!";
const char msgColorsChosen[] = "Colors %s";
// The area's width, height and position, its colours as text, then the backdrop.
const char msgAutoTooMany[] = "Picture area of %dx%d Pixel at %d,%d uses colors %s besides the backdrop $%02X, more than the 3 a sub-palette holds!";
const char msgAutoTooManyEvery[] = "Picture area of %dx%d Pixel at %d,%d uses colors %s, more than the 3 a sub-palette holds besides any one backdrop!";
const char msgAutoTooManyAny[] = "Picture area of %dx%d Pixel at %d,%d uses colors %s besides the backdrop $%02X, its most common color, more than the 3 a sub-palette holds; no other backdrop fits either!";
// The %s is a list of areas, each written as autoNamedUnit writes one.
const char msgAutoNoFit[] = "Picture areas %s cannot share 4 sub-palettes of 3 colors besides the backdrop $%02X!";
const char msgAutoNoFitAny[] = "Picture areas %s cannot share 4 sub-palettes of 3 colors besides the backdrop $%02X, its most common color; no other backdrop fits either!";
const char autoNamedUnit[] = "%dx%d at %d,%d (%s)"; // one unit of a refused group and its colours
const char autoMoreUnits[] = "and %d more";        // past the eighth unit of a group
// What fitting changed
const char msgFit[] = "Fit %lld of %lld Pixels changed, mean %.2f, worst %.1f at %d,%d";
