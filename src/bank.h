#ifndef LUMARC_BANK_H
#define LUMARC_BANK_H

// A bank of tiles that a run begins with (--tiles-from): read in full before
// any output is written, since it may be the tile output itself.

#include <QtGlobal>

struct Run;

// No CHR file holds more tiles than one picture can show: 65535 pixels down
// at 256 tiles across.
extern const qint64 chrLimit; // bytes

// The step: reads the bank into run.bank; it may be no other output and not
// the picture, and must be whole tiles (8x16 pairs with --order 8x16).
int readBank(Run &run);

#endif
