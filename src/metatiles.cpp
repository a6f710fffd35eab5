// A level's 16x16 blocks as metatiles, their map and collision bytes, a set
// grown across levels, and the record and array layouts.
#include "metatiles.h"

#include "console.h"
#include "lumarc.h"
#include "messages.h"
#include "options.h"
#include "outputs.h"
#include "picture.h"
#include "pipeline.h"
#include "status.h"

#include <QImage>

#include <cstring>
#include <optional>
#include <unordered_map>

#include <sys/stat.h>

namespace {

const int tileSize = 8; // pixels per side
// The arrays' suffixes, in field order.
const char *const fieldSuffixes[] = {"_tl", "_tr", "_bl", "_br", "_palette", "_collision"};

// A record of up to 8 bytes as one number, for the index of records kept.
quint64 recordKey(const char *record, int fields)
{
    // Starting from zero leaves the bytes past `fields` zero, so two records with the same field
    // count get equal keys only when their bytes match. fields must be 8 at most.
    quint64 key = 0;
    std::memcpy(&key, record, size_t(fields));
    return key;
}

// The index of every 16x16 area of `collision`, row by row; false, with
// *problem told, at the first area (row by row) that holds two.
bool collisionBytes(const QImage &collision, int across, int down, std::vector<uchar> *bytes,
                    LevelProblem *problem)
{
    // Sized to one byte per area and cleared.
    bytes->assign(size_t(across) * size_t(down), 0);
    for (int ay = 0; ay < down; ++ay) {
        for (int ax = 0; ax < across; ++ax) {
            const int left = ax * metatileSize, top = ay * metatileSize;
            // An area's first pixel gives its value, and every pixel of the area must equal it.
            const uchar value = collision.constScanLine(top)[left];
            for (int y = top; y < top + metatileSize; ++y) {
                const uchar *line = collision.constScanLine(y) + left;
                for (int x = 0; x < metatileSize; ++x) {
                    if (line[x] != value) {
                        *problem = {LevelFault::CollisionMixed, left, top, value, line[x]};
                        return false;
                    }
                }
            }
            (*bytes)[size_t(ay) * size_t(across) + size_t(ax)] = value;
        }
    }
    return true;
}

} // namespace

bool makeMetatiles(const QImage &indexed, const std::vector<int> &tileMap,
                   const QImage *collision, const QByteArray &seed,
                   const MetatileOptions &options, Metatiles *set, LevelProblem *problem)
{
    *problem = LevelProblem();
    const int width = indexed.width(), height = indexed.height();
    // Only whole metatiles are used; a partial row or column is a fault, not dropped.
    if (width % metatileSize != 0 || height % metatileSize != 0) {
        *problem = {LevelFault::Size, width, height, 0, 0};
        return false;
    }
    // The collision picture must have the level's exact size.
    if (collision && collision->size() != indexed.size()) {
        *problem = {LevelFault::CollisionSize, collision->width(), collision->height(), 0, 0};
        return false;
    }
    const int across = width / metatileSize, down = height / metatileSize;
    std::vector<uchar> collisions;
    // Collision bytes are checked before set is touched, so a mixed area leaves the set as it was.
    if (collision && !collisionBytes(*collision, across, down, &collisions, problem))
        return false;

    const int fields = options.collision ? collisionFields : metatileFields;
    set->fields = fields;
    set->across = across;
    set->down = down;
    // Only whole records of the seed count; trailing bytes are dropped.
    set->seeded = int(seed.size() / fields);
    set->records = seed.left(qsizetype(set->seeded) * fields);
    std::unordered_map<quint64, int> kept; // a record's key: its number
    kept.reserve(size_t(metatileLimit) * 2);
    // emplace leaves an existing key alone, so for a record repeated in the seed the earliest
    // number is the one found.
    for (int m = 0; m < set->seeded; ++m)
        kept.emplace(recordKey(set->records.constData() + m * fields, fields), m);

    // The row stride of tileMap: each metatile covers 2 x 2 of its tiles.
    const size_t tilesAcross = size_t(width / tileSize);
    const int places = across * down;
    set->map = QByteArray(places, 0);
    for (int i = 0; i < places; ++i) {
        // With 4 across and 3 down, i = 5 is block (1, 1) in rows order and (1, 2) in columns
        // order, so the map's bytes follow the chosen order.
        const int bx = options.order == MapOrder::Rows ? i % across : i / down;
        const int by = options.order == MapOrder::Rows ? i / across : i % down;
        const size_t topLeft = size_t(2 * by) * tilesAcross + size_t(2 * bx);
        const int x = bx * metatileSize, y = by * metatileSize;
        // The sub-palette comes from the top-left pixel alone. Without collision the sixth byte is
        // still built but neither the key nor append uses it, since both stop at fields.
        const char record[collisionFields] = {
            char(tileMap[topLeft] + options.firstTile),
            char(tileMap[topLeft + 1] + options.firstTile),
            char(tileMap[topLeft + tilesAcross] + options.firstTile),
            char(tileMap[topLeft + tilesAcross + 1] + options.firstTile),
            char(indexed.constScanLine(y)[x] >> 2 & 3),
            char(collision ? collisions[size_t(by) * size_t(across) + size_t(bx)] : 0),
        };
        // Looked up before it is added: most places repeat a metatile, and
        // emplace would make (and free) a node for each of them.
        const quint64 key = recordKey(record, fields);
        auto at = kept.find(key);
        if (at == kept.end()) {
            // Numbered after every record kept, repeats of the seed's included.
            if (set->count() >= metatileLimit) {
                *problem = {LevelFault::TooManyMetatiles, x, y, 0, 0};
                return false;
            }
            // A new record's number is the count before it is appended, i.e. its index in records.
            at = kept.emplace(key, set->count()).first;
            set->records.append(record, fields);
        }
        set->map[i] = char(at->second);
    }
    return true;
}

// Field f of metatile m moves to f * count + m, e.g. with 3 records of 6 fields, record 1 field 2
// becomes byte 7. Trailing bytes that fill no record are dropped, and fields <= 0 returns the
// input unchanged.
QByteArray layOut(const QByteArray &records, int fields, RecordLayout layout)
{
    if (layout == RecordLayout::Records || fields <= 0)
        return records;
    const qsizetype count = records.size() / fields;
    QByteArray arrays(count * fields, 0);
    for (qsizetype m = 0; m < count; ++m)
        for (int f = 0; f < fields; ++f)
            arrays[f * count + m] = records[m * fields + f];
    return arrays;
}

// The inverse of layOut: byte f * count + m goes back to m * fields + f.
QByteArray recordsOf(const QByteArray &laidOut, int fields, RecordLayout layout)
{
    if (layout == RecordLayout::Records || fields <= 0)
        return laidOut;
    const qsizetype count = laidOut.size() / fields;
    QByteArray records(count * fields, 0);
    for (qsizetype m = 0; m < count; ++m)
        for (int f = 0; f < fields; ++f)
            records[m * fields + f] = laidOut[f * count + m];
    return records;
}

bool readMetatiles(const QByteArray &bytes, const MetatileOptions &options, int bankTiles,
                   QByteArray *records, SeedProblem *problem)
{
    *problem = SeedProblem();
    const int fields = options.collision ? collisionFields : metatileFields;
    // Checked in order: empty, not whole records, too many, then each record's values.
    if (bytes.isEmpty()) {
        problem->fault = SeedFault::Empty;
        return false;
    }
    if (bytes.size() % fields != 0) {
        problem->fault = SeedFault::NotWhole;
        problem->value = bytes.size();
        return false;
    }
    if (bytes.size() / fields > metatileLimit) {
        problem->fault = SeedFault::TooMany;
        problem->value = bytes.size() / fields;
        return false;
    }
    // Turned into records first, so the checks below read fields the same way in either layout.
    const QByteArray read = recordsOf(bytes, fields, options.layout);
    for (int m = 0; m < read.size() / fields; ++m) {
        const uchar *record = reinterpret_cast<const uchar *>(read.constData()) + m * fields;
        for (int f = TopLeft; f <= BottomRight; ++f) {
            // Each tile byte must fall in firstTile to firstTile + bankTiles - 1; with an empty
            // bank every record fails here.
            if (record[f] < options.firstTile || record[f] >= options.firstTile + bankTiles) {
                *problem = {SeedFault::TileOutside, m, record[f]};
                return false;
            }
        }
        // Past the four tiles only the sub-palette is checked; a collision byte may hold any
        // value.
        if (record[SubPalette] > 3) {
            *problem = {SeedFault::PastPalette, m, record[SubPalette]};
            return false;
        }
    }
    *records = read;
    return true;
}

std::vector<NamedBytes> metatileArrays(const Metatiles &set, RecordLayout layout,
                                       const QByteArray &symbol)
{
    // Records layout is one array under the bare symbol; otherwise each field is its own array,
    // named the symbol plus its suffix, with set.fields deciding whether a collision array is
    // made.
    if (layout == RecordLayout::Records)
        return {{symbol, set.records}};
    const QByteArray arrays = layOut(set.records, set.fields, layout);
    const qsizetype count = set.count();
    std::vector<NamedBytes> named;
    for (int f = 0; f < set.fields; ++f)
        named.push_back({symbol + fieldSuffixes[f], arrays.mid(f * count, count)});
    return named;
}

int metatileSuffixLength(const MetatileOptions &options)
{
    // Zero with Records, whose one array takes the bare symbol; otherwise the length of the suffix
    // at Collision or SubPalette.
    if (options.layout == RecordLayout::Records)
        return 0;
    return int(std::strlen(fieldSuffixes[options.collision ? Collision : SubPalette]));
}

namespace {

const qint64 metatilesFromLimit = 64 * 1024; // bytes: far more than 256 metatiles

// Explains what is wrong with a --metatiles-from file.
void tellSeedProblem(const Settings &settings, const SeedProblem &problem, int bankTiles)
{
    const char *name = settings.metatilesFrom->constData();
    switch (problem.fault) {
    case SeedFault::None: break;
    case SeedFault::Empty: printLine(stderr, msgMetatilesEmpty, name); break;
    case SeedFault::NotWhole:
        printLine(stderr, msgMetatilesNotWhole, name, problem.value,
                  settings.collision ? collisionFields : metatileFields);
        break;
    case SeedFault::TooMany: printLine(stderr, msgMetatilesTooMany, name, problem.value); break;
    case SeedFault::TileOutside:
        // The allowed range is shown as firstTile to firstTile + bankTiles - 1.
        printLine(stderr, msgMetatileTileOutside, name, problem.metatile, problem.value,
                  settings.firstTile, settings.firstTile + bankTiles - 1);
        break;
    case SeedFault::PastPalette:
        printLine(stderr, msgMetatilePastPalette, name, problem.metatile, problem.value);
        break;
    }
}

} // namespace

int readLevel(Run &run)
{
    const Settings &settings = run.settings;
    if (!settings.metatiles)
        return statusDone;
    struct stat file, input;
    // If the input cannot be stat'ed, isInput matches nothing.
    const bool inputExists = stat(run.inputName.constData(), &input) == 0;
    const auto isInput = [&](const struct stat &f) {
        // Compared by device and inode, so another path to the same file still matches.
        return inputExists && f.st_dev == input.st_dev && f.st_ino == input.st_ino;
    };
    // Both names are checked against the input and the outputs before anything is read.
    if (settings.collision) {
        const char *name = settings.collision->constData();
        if (stat(name, &file) == 0 && isInput(file)) {
            printLine(stderr, msgCollisionIsInput, name);
            return statusCantOpen;
        }
        if (const std::optional<Output> output = run.outputs.whichIs(*settings.collision)) {
            printLine(stderr, msgCollisionIsOutput, name, run.outputs.name(*output).constData());
            return statusCantOpen;
        }
    }
    if (settings.metatilesFrom) {
        const char *name = settings.metatilesFrom->constData();
        if (stat(name, &file) == 0 && isInput(file)) {
            printLine(stderr, msgMetatilesIsInput, name);
            return statusCantOpen;
        }
        // Only the raw metatile output can be read back.
        if (const std::optional<Output> output = run.outputs.whichIs(*settings.metatilesFrom);
            output && (*output != Output::Metatiles || settings.mode != Raw)) {
            printLine(stderr, *output != Output::Metatiles ? msgMetatilesIsOutput : msgMetatilesIsText,
                      name, run.outputs.name(*output).constData());
            return statusCantOpen;
        }
        QByteArray bytes;
        QString why;
        if (!readWholeFile(*settings.metatilesFrom, metatilesFromLimit, &bytes, &why)) {
            printLine(stderr, msgCantReadMetatiles, name, why.toLocal8Bit().constData());
            return statusFailed;
        }
        // Taken from run.bank, so the tile bank must already be read: with no bank, every metatile
        // tile is out of range.
        const int bankTiles = int(run.bank.size() / bytesPerTile);
        SeedProblem problem;
        // run.metatileSeed is set only when every record checks out.
        if (!readMetatiles(bytes, settings.level, bankTiles, &run.metatileSeed, &problem)) {
            tellSeedProblem(settings, problem, bankTiles);
            return statusFailed;
        }
    }
    if (settings.collision) {
        const char *name = settings.collision->constData();
        QString why;
        run.collision = loadPicture(*settings.collision, &why);
        if (run.collision.isNull()) {
            // An empty reason gets the not-a-picture message; otherwise the reason is shown.
            if (why.isEmpty())
                printLine(stderr, msgCollisionNoPicture, name);
            else
                printLine(stderr, msgCantReadCollision, name, why.toLocal8Bit().constData());
            return statusFailed;
        }
        // collisionBytes reads one byte per pixel as the area's value, so only 8-bit indexed
        // pictures are accepted.
        if (run.collision.format() != QImage::Format_Indexed8) {
            printLine(stderr, msgCollisionNotIndexed, name);
            return statusFailed;
        }
    }
    return statusDone;
}

int makeLevel(Run &run)
{
    const Settings &settings = run.settings;
    if (!settings.metatiles)
        return statusDone;
    Metatiles &set = run.metatiles;
    LevelProblem problem;
    // A null collision picture means no collision file was given, and every collision byte is 0.
    if (!makeMetatiles(run.image, run.map, run.collision.isNull() ? nullptr : &run.collision,
                       run.metatileSeed, settings.level, &set, &problem)) {
        switch (problem.fault) {
        case LevelFault::None: break;
        case LevelFault::Size: printLine(stderr, msgLevelSize, problem.x, problem.y); break;
        case LevelFault::CollisionSize:
            printLine(stderr, msgCollisionSize, problem.x, problem.y, run.image.width(),
                      run.image.height());
            break;
        case LevelFault::CollisionMixed:
            printLine(stderr, msgCollisionMixed, problem.x, problem.y, problem.first, problem.second);
            break;
        case LevelFault::TooManyMetatiles:
            printLine(stderr, msgTooManyMetatiles, problem.x, problem.y);
            break;
        }
        return statusFailed;
    }
    // With a seed, the message also tells how many metatiles are new.
    if (settings.metatilesFrom)
        printStatus(msgLevelNew, set.count(), set.across, set.down, set.count() - set.seeded);
    else
        printStatus(msgLevel, set.count(), set.across, set.down);
    // Moved out, so set.map is left empty; the level's map is run.metatileMap from here on.
    run.metatileMap = std::move(set.map);
    return statusDone;
}
