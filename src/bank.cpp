// A bank of tiles that a run begins with (--tiles-from).
#include "bank.h"

#include "console.h"
#include "lumarc.h"
#include "messages.h"
#include "options.h"
#include "outputs.h"
#include "picture.h"
#include "pipeline.h"
#include "status.h"

#include <sys/stat.h>

// 65535 / 8 truncates to 8191 whole tile rows, so this is 8191 rows of 256 tiles plus one tile
// more, in bytes.
const qint64 chrLimit = qint64(65535 / 8) * 256 * bytesPerTile + bytesPerTile;

int readBank(Run &run)
{
    const Settings &settings = run.settings;
    if (!settings.tilesFrom)
        return statusDone;
    const QByteArray &name = *settings.tilesFrom;
    struct stat file, input;
    // Comparing device and inode catches the input even when it is reached by another path or a
    // link; if either stat fails, this check is skipped.
    if (stat(name.constData(), &file) == 0 && stat(run.inputName.constData(), &input) == 0
        && file.st_dev == input.st_dev && file.st_ino == input.st_ino) {
        printLine(stderr, msgBankIsInput, name.constData());
        return statusCantOpen;
    }
    // Only raw tiles can be read back as a bank.
    if (const std::optional<Output> output = run.outputs.whichIs(name);
        output && (*output != Output::Tiles || settings.mode != Raw)) {
        // A match with the tile output lands here only when the mode is not Raw, so it gets its
        // own message.
        printLine(stderr, *output != Output::Tiles ? msgBankIsOutput : msgBankIsText,
                  name.constData(), run.outputs.name(*output).constData());
        return statusCantOpen;
    }
    QString why;
    // With 8x16 the tiles come in pairs, so the size must be a multiple of two tiles.
    const qint64 unit = settings.sprites8x16 ? 2 * bytesPerTile : bytesPerTile;
    if (!readWholeFile(name, chrLimit, &run.bank, &why)) {
        printLine(stderr, msgCantReadBank, name.constData(), why.toLocal8Bit().constData());
        return statusFailed;
    }
    // Checked before the remainder test, since an empty bank would pass it with 0 % unit == 0.
    if (run.bank.isEmpty()) {
        printLine(stderr, msgBankEmpty, name.constData());
        return statusFailed;
    }
    // For example, three tiles' worth of bytes passes without 8x16 but fails with it.
    if (run.bank.size() % unit != 0) {
        printLine(stderr, settings.sprites8x16 ? msgBankNotPairs : msgBankNotTiles, name.constData(),
                  static_cast<long long>(run.bank.size()));
        return statusFailed;
    }
    return statusDone;
}
