#ifndef LUMARC_RLE_H
#define LUMARC_RLE_H

#include <QByteArray>

// Run-length packing in the format of neslib's vram_unrle, which NES Screen
// Tool exports. The first byte is the tag, the lowest byte value the data
// does not use; every other byte but the tag is a literal, written and
// remembered; the tag and N (1-255) write the remembered byte N more times,
// the tag and 0 end the data. A run of three or more equal bytes is the
// byte, the tag and the count of repeats; a run of two is two literals; a
// run longer than 255 bytes is cut after 255 and the rest packed as a run
// of its own. 00 00 00 00 05 gives 01 00 01 03 05 01 00.
//
// False, with *packed left alone, when all 256 byte values occur: no tag
// is free.
bool rlePack(const QByteArray &data, QByteArray *packed);

// The bytes that `packed` (rlePack's form) holds; false when it is not
// packed whole: no end, or a repeat before any byte.
bool rleUnpack(const QByteArray &packed, QByteArray *data);

// The step of a run: with --rle, packs the nametable, attribute and screen
// outputs asked for; refused when one uses every byte value.
struct Run;
int packRle(Run &run);

#endif
