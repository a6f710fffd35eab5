// --metatiles, --map, --map-order, --metatile-layout, --collision and
// --metatiles-from through the built program, on levels drawn here from
// 16x16 blocks of the test tiles A-D: every output byte, line and status
// spelled out, and the files a refused run must leave as they were.
#include "expected.h"
#include "pictures.h"
#include "png.h"
#include "run.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The contents old.chr and old.bin hold before every run, so a refused run can be checked to have
// left them byte for byte as they were.
const QByteArray oldContents = "old\n";
const QByteArray absent; // null: the file must not exist
// The last line of standard output on every run that succeeds; keep4 plus a Make line plus this
// gives the lines of the collision runs.
const char done[] = "Done ...\n";

// A level given as rows of blocks, each block five characters: its tiles
// top-left, top-right, bottom-left, bottom-right (letters of pictures.h)
// and its sub-palette digit, which every pixel of the block carries in
// index bits 2-3.
QImage levelPicture(const std::vector<std::vector<std::string>> &rows)
{
    // The picture is as wide as the first row of blocks, so every row must have as many blocks as
    // rows[0], each 16x16 pixels.
    return indexedPicture(
        int(rows[0].size()) * 16, int(rows.size()) * 16,
        [&rows](int x, int y) {
            // Integer division picks the block: pixel 20,5 lies in block row 0, column 1.
            const std::string &block = rows[size_t(y / 16)][size_t(x / 16)];
            // The quarter of the block picks the character in the order top-left, top-right,
            // bottom-left, bottom-right: pixel 29,21 has y % 16 = 5, giving 0, and x % 16 = 13,
            // giving 1, so index 1, the top-right tile.
            const char tile = block[size_t((y % 16 / 8) * 2 + x % 16 / 8)];
            // The digit times 4 fills index bits 2-3 and the tile's colour is added below it, so a
            // block "ABCD2" gives every pixel 8 plus its tile colour.
            return (block[4] - '0') * 4 + tileIndex(tile, x);
        },
        16);
}

// A collision layer: one index per 16x16 block.
QImage collisionPicture(const std::vector<std::vector<int>> &rows)
{
    // Each pixel's index is its block's number as written, so 255 in levelCollision becomes index
    // 255 in every pixel of that block.
    return indexedPicture(
        int(rows[0].size()) * 16, int(rows.size()) * 16,
        [&rows](int x, int y) { return rows[size_t(y / 16)][size_t(x / 16)]; }, 256);
}

// 256 blocks of every arrangement of the tiles A-D, then a row of one
// more block (AAAA in sub-palette 1), 16 blocks across; `rows` of them.
QImage crowdedPicture(int rows)
{
    // Blocks go 16 to a row, so 16 rows make the 256x256 full.png (32x32 tiles, a 16x16 map) and
    // 17 rows make the 256x272 crowded.png (32x34 tiles).
    std::vector<std::vector<std::string>> blocks;
    for (int r = 0; r < rows; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < 16; ++c) {
            // Blocks are counted row by row, so block n is the nth one a row-by-row scan meets.
            const int n = r * 16 + c;
            // Blocks from 256 on keep this value, all alike, so together they add exactly one more
            // distinct block.
            std::string block = "AAAA1";
            // The four base-4 digits of n, lowest first, pick the tiles top-left to bottom-right:
            // n = 27 has digits 3, 2, 1, 0 and becomes "DCBA".
            if (n < 256)
                for (int t = 0; t < 4; ++t)
                    block[size_t(t)] = "ABCD"[n >> (2 * t) & 3];
            // Sub-palette 0 for the 256 arrangements and 1 for the rest, so the extra AAAA1
            // differs from block 0's AAAA0 and needs a 257th metatile: by rows it is met first at
            // 0,256, by columns DDDD0 at 240,240 comes after it and is the 257th.
            if (n < 256)
                block[4] = '0';
            row.push_back(block);
        }
        blocks.push_back(row);
    }
    return levelPicture(blocks);
}

// The level of most rows, 3x2 blocks:
//   AAAA0 ABCD1 AAAA0
//   ABCD2 AAAA0 DDDD0
// Its tiles, row by row: A 0, B 1, C 2, D 3. Row by row the blocks are
// metatiles 0 1 0 2 0 3; column by column the two ABCD blocks change places.
const std::vector<std::vector<std::string>> levelBlocks = {{"AAAA0", "ABCD1", "AAAA0"},
                                                           {"ABCD2", "AAAA0", "DDDD0"}};
// The tile bank every run over level.png must write: its first tile row reads A A A B A A and its
// second A A C D A A, which gives the numbers A 0, B 1, C 2, D 3.
const QByteArray levelTiles = tileA + tileB + tileC + tileD;
// Five bytes a metatile: the tiles top-left, top-right, bottom-left and bottom-right, then the
// sub-palette; ABCD1 is 00 01 02 03 01.
const QByteArray rowRecords = QByteArray::fromHex("0000000000" "0001020301" "0001020302" "0303030300");
// The same four metatiles as five arrays of four bytes, one byte per metatile: top-left tiles A A
// A D give 00 00 00 03, and the last array holds the sub-palettes 0 1 2 0.
const QByteArray rowArrays = QByteArray::fromHex("00000003" "00010103" "00020203" "00030303" "00010200");
// One byte per block, row by row: 0 1 0 over 2 0 3.
const QByteArray rowMap = QByteArray::fromHex("000100020003");
// Scanning column by column meets AAAA0, then ABCD2 below it, then ABCD1 at the top of the second
// column, then DDDD0, which gives metatiles 0 to 3 in that order.
const QByteArray columnRecords = QByteArray::fromHex("0000000000" "0001020302" "0001020301" "0303030300");
// The map written column by column as well: column 0 is 0 1, column 1 is 2 0, column 2 is 0 3.
const QByteArray columnMap = QByteArray::fromHex("000102000003");
// Collision bytes by block: the second AAAA0 (top right) behaves otherwise.
const std::vector<std::vector<int>> levelCollision = {{0, 1, 5}, {0, 0, 255}};
// With --collision each record gains a sixth byte. Row by row, AAAA0 with collision 0 is metatile
// 0, ABCD1 with 1 is 1, AAAA0 with 5 is a new metatile 2, ABCD2 with 0 is 3, AAAA0 with 0 is
// metatile 0 again, and DDDD0 with 255 ends in ff.
const QByteArray collisionRecords = QByteArray::fromHex("000000000000" "000102030101" "000000000005"
                                                        "000102030200" "0303030300ff");
// The map of that scan: 0 1 2 over 3 0 4.
const QByteArray collisionMap = QByteArray::fromHex("000102030004");
// The level is 48x32 pixels: 6x4 tiles, 3x2 blocks.
const QByteArray levelLines = "Convert Image 6x4 Tiles\nKeep 4 distinct Tiles\n"
                              "Make 4 Metatiles for a Map of 3x2\nDone ...\n";
// Another level over the same tiles: ABCD1 again, and a new BBBB3.
const std::vector<std::vector<std::string>> nextBlocks = {{"ABCD1", "BBBB3"}};

// The pictures of the table, by file name.
std::map<QString, QImage> pictures()
{
    // The level with its palette dropped, for the refusal of a collision picture that is not
    // indexed.
    QImage rgb = levelPicture(levelBlocks).convertToFormat(QImage::Format_RGB32);
    // small.png is 32x16 against the level's 48x32; odd.png is 24x16, whole tiles of one colour
    // but no whole number of blocks across.
    return {
        {"level.png", levelPicture(levelBlocks)},
        {"next.png", levelPicture(nextBlocks)},
        {"collision.png", collisionPicture(levelCollision)},
        {"mixed.png", [] {
             // A copy of collision.png with one pixel changed, so that one area holds two indices,
             // 0 and 7, which the refusal names.
             QImage c = collisionPicture(levelCollision);
             c.setPixel(27, 21, 7); // in the area at 16,16, whose index is 0
             return c;
         }()},
        {"small.png", collisionPicture({{0, 1}})},
        {"rgb.png", rgb},
        {"odd.png", indexedPicture(24, 16, [](int, int) { return 1; })},
        {"full.png", crowdedPicture(16)},
        {"crowded.png", crowdedPicture(17)},
    };
}

// Besides the pictures: a tile bank and metatiles as the first runs made
// them, and outputs that exist before a run.
std::map<QString, QByteArray> fixtureFiles()
{
    // bank.chr, mt.bin and arrays.bin hold what a first run over level.png writes; bad.bin is one
    // record naming tile 4, one past the bank; short.bin is four bytes, not a whole record of 5.
    return {{"old.chr", oldContents},
            {"old.bin", oldContents},
            {"bank.chr", levelTiles},
            {"mt.bin", rowRecords},
            {"arrays.bin", rowArrays},
            {"bad.bin", QByteArray::fromHex("0001020400")},
            {"short.bin", QByteArray::fromHex("00010203")},
            // Indices past its palette of 4, which are the collision bytes.
            {"past.png", palettePng(48, 32, 8, 4, [](int x, int y) {
                 // One index per 16x16 block, 200 3 7 over 250 0 0. CollisionPastThePalette
                 // expects these numbers as collision bytes as they are (c8, fa), and six
                 // metatiles, since all six blocks differ in tiles or collision.
                 return std::vector<std::vector<int>>{{200, 3, 7}, {250, 0, 0}}[size_t(y / 16)]
                                                                           [size_t(x / 16)];
             })}};
}

// One run of the program: its arguments, the status it must end with, its whole standard output
// and error, and the files that must be in the directory afterwards.
struct LevelRun {
    const char *name;
    QStringList args;
    int status;
    QByteArray out;
    QByteArray err;
    std::map<QString, QByteArray> files; // after the run; null: must not exist
};
// Google Test prints a parameter with this overload, so a failing run is named by its name rather
// than by its fields.
void PrintTo(const LevelRun &c, std::ostream *os) { *os << c.name; }

// A refusal before any file is opened: the new outputs are not made, the
// old ones keep their contents.
LevelRun usage(const char *name, const QStringList &options, const char *err)
{
    // Status 255 marks a refusal of the arguments themselves: nothing is printed on standard
    // output, m.bin must not be made and old.chr must still hold "old\n".
    return {name,
            QStringList{"-r", "--metatiles", "m.bin"} + options + QStringList{"level.png", "old.chr"},
            255,
            "",
            err,
            {{"m.bin", absent}, {"old.chr", oldContents}}};
}

// A label refused for its form, whatever --metatiles adds to it: the line,
// then the usage text.
LevelRun badLabel(const char *name, const QStringList &options, const char *label)
{
    // Starts from usage with an empty error and then sets both streams, since this refusal also
    // prints the usage text on standard output.
    LevelRun run = usage(name, options, "");
    run.out = usageText();
    run.err = QByteArray("Wrong value for --label: '") + label
        + "', it takes letters, digits and _ (at most 64 with the _nametable or _attributes "
          "after it, no digit first, no C keyword, no name of the compiler's, no 6502 register, "
          "instruction or address size)!\n";
    return run;
}

// A refusal once the level is read: every output as it was.
LevelRun refused(const char *name, const QStringList &options, const QByteArray &out,
                 const char *err)
{
    // Status 1, with old.bin as the metatile output and old.chr as the tile output, both existing
    // before the run; the options must name the picture. out holds the lines printed before the
    // refusal, such as keep4 once the tiles are kept.
    return {name,
            QStringList{"-r", "--metatiles", "old.bin"} + options + QStringList{"old.chr"},
            1,
            out,
            err,
            {{"old.bin", oldContents}, {"old.chr", oldContents}}};
}

std::vector<LevelRun> levelRuns()
{
    // The lines of a level.png run up to the tile count; each run adds its own Make line.
    const QByteArray keep4 = "Convert Image 6x4 Tiles\nKeep 4 distinct Tiles\n";
    // In full.png the blocks appear in the order n and the tiles A-D first appear in that order,
    // so metatile n is block n and its tiles are the base-4 digits of n, lowest first, as
    // crowdedPicture set them; n / 64 needs no % 4 because n stays below 256.
    QByteArray everyArrangement; // full.png: metatile n has tiles n % 4, n / 4 % 4, ...
    for (int n = 0; n < 256; ++n)
        everyArrangement += bytes({n % 4, n / 4 % 4, n / 16 % 4, n / 64, 0});
    return {
        {"Records", {"-r", "--metatiles", "m.bin", "--map", "map.bin", "level.png", "t.chr"}, 0,
         levelLines, "", {{"m.bin", rowRecords}, {"map.bin", rowMap}, {"t.chr", levelTiles}}},
        {"Arrays",
         {"-r", "--metatiles", "m.bin", "--metatile-layout", "arrays", "level.png", "t.chr"}, 0,
         levelLines, "", {{"m.bin", rowArrays}, {"t.chr", levelTiles}}},
        // The tiles stay numbered row by row; the metatiles follow the map.
        {"Columns",
         {"-r", "--metatiles", "m.bin", "--map", "map.bin", "--map-order", "columns", "level.png",
          "t.chr"},
         0, levelLines, "",
         {{"m.bin", columnRecords}, {"map.bin", columnMap}, {"t.chr", levelTiles}}},
        {"FirstTileAdded",
         {"-r", "--metatiles", "m.bin", "--first-tile", "250", "level.png", "t.chr"}, 0,
         levelLines, "",
         {{"m.bin", QByteArray::fromHex("fafafafa00" "fafbfcfd01" "fafbfcfd02" "fdfdfdfd00")},
          {"t.chr", levelTiles}}},
        {"FirstTilePastTheLast",
         {"-r", "--metatiles", "m.bin", "--first-tile", "253", "level.png", "t.chr"}, 1, keep4,
         "Picture needs 4 Tiles from number 253 on, a nametable holds numbers up to 255 only!\n",
         {{"m.bin", absent}, {"t.chr", absent}}},
        // Two blocks that look alike but behave otherwise are two metatiles.
        {"CollisionIsIdentity",
         {"-r", "--metatiles", "m.bin", "--map", "map.bin", "--collision", "collision.png",
          "level.png", "t.chr"},
         0, keep4 + "Make 5 Metatiles for a Map of 3x2\n" + done, "",
         {{"m.bin", collisionRecords}, {"map.bin", collisionMap}, {"t.chr", levelTiles}}},
        {"CollisionPastThePalette",
         {"-r", "--metatiles", "m.bin", "--map", "map.bin", "--collision", "past.png",
          "level.png", "t.chr"},
         0, keep4 + "Make 6 Metatiles for a Map of 3x2\n" + done, "",
         {{"m.bin", QByteArray::fromHex("0000000000c8" "000102030103" "000000000007"
                                        "0001020302fa" "000000000000" "030303030000")},
          {"map.bin", QByteArray::fromHex("000102030405")},
          {"t.chr", levelTiles}}},
        {"CollisionArrays",
         {"-r", "--metatiles", "m.bin", "--metatile-layout", "arrays", "--collision",
          "collision.png", "level.png", "t.chr"},
         0, keep4 + "Make 5 Metatiles for a Map of 3x2\n" + done, "",
         {{"m.bin", QByteArray::fromHex("0000000003" "0001000103" "0002000203" "0003000303"
                                        "0001000200" "00010500ff")},
          {"t.chr", levelTiles}}},
        // 256 metatiles over 4 tiles: the map uses every byte value.
        {"RleMapOfEveryValue",
         {"-r", "--rle", "--metatiles", "m.bin", "--map", "old.bin", "full.png", "old.chr"}, 1,
         "Convert Image 32x32 Tiles\nKeep 4 distinct Tiles\nMake 256 Metatiles for a Map of 16x16\n",
         "Cant pack outputFile 'old.bin' with --rle: it uses all 256 byte values, none is left "
         "for the tag; leave --rle out or use fewer distinct Metatiles!\n",
         {{"m.bin", absent}, {"old.bin", oldContents}, {"old.chr", oldContents}}},
        // The map packed as --nametable is; the metatiles are not.
        {"RlePacksTheMap",
         {"-r", "--rle", "--metatiles", "m.bin", "--map", "map.bin", "level.png", "t.chr"}, 0,
         levelLines, "",
         {{"m.bin", rowRecords},
          {"map.bin", QByteArray::fromHex("040001000200030400")},
          {"t.chr", levelTiles}}},
        {"BesideNametableAndAttributes",
         {"-r", "--metatiles", "m.bin", "--nametable", "nt.bin", "--attributes", "at.bin",
          "level.png", "t.chr"},
         0, levelLines, "",
         {{"m.bin", rowRecords},
          {"nt.bin", QByteArray::fromHex("000000010000" "000002030000" "000100000303" "020300000303")},
          {"at.bin", QByteArray::fromHex("2400")},
          {"t.chr", levelTiles}}},
        {"CSource",
         {"-c", "--label", "lv", "--metatiles", "m.c", "--map", "map.c", "level.png", "t.c"}, 0,
         levelLines, "",
         {{"m.c", cSourceOf(rowRecords).replace("picData", "lv_metatiles")},
          {"map.c", cSourceOf(rowMap).replace("picData", "lv_map")},
          {"t.c", cSourceOf(levelTiles).replace("picData", "lv")}}},
        {"AsmArrays",
         {"-s", "--metatiles", "m.s", "--metatile-layout", "arrays", "--collision",
          "collision.png", "level.png", "t.s"},
         0, keep4 + "Make 5 Metatiles for a Map of 3x2\n" + done, "",
         {{"m.s", asmSourceOf(QByteArray::fromHex("0000000003")).replace("picdata", "picdata_metatiles_tl")
                      + asmSourceOf(QByteArray::fromHex("0001000103")).replace("picdata", "picdata_metatiles_tr")
                      + asmSourceOf(QByteArray::fromHex("0002000203")).replace("picdata", "picdata_metatiles_bl")
                      + asmSourceOf(QByteArray::fromHex("0003000303")).replace("picdata", "picdata_metatiles_br")
                      + asmSourceOf(QByteArray::fromHex("0001000200")).replace("picdata", "picdata_metatiles_palette")
                      + asmSourceOf(QByteArray::fromHex("00010500ff")).replace("picdata", "picdata_metatiles_collision")},
          {"t.s", asmSourceOf(levelTiles)}}},
        {"TwoHundredFiftySix", {"-r", "--metatiles", "m.bin", "full.png", "t.chr"}, 0,
         "Convert Image 32x32 Tiles\nKeep 4 distinct Tiles\nMake 256 Metatiles for a Map of 16x16\n"
             + QByteArray(done),
         "", {{"m.bin", everyArrangement}, {"t.chr", levelTiles}}},

        // One set across levels: the old metatiles keep their numbers.
        {"MetatilesFromGrow",
         {"-r", "--tiles-from", "bank.chr", "--metatiles", "m.bin", "--metatiles-from", "mt.bin",
          "--map", "map.bin", "next.png", "t.chr"},
         0,
         "Convert Image 4x2 Tiles\nKeep 4 distinct Tiles, 0 new\n"
         "Make 5 Metatiles for a Map of 2x1, 1 new\nDone ...\n",
         "",
         {{"m.bin", rowRecords + QByteArray::fromHex("0101010103")},
          {"map.bin", QByteArray::fromHex("0104")},
          {"t.chr", levelTiles}}},
        // The first run's own outputs read back: nothing changes.
        {"MetatilesFromInPlace",
         {"-r", "--tiles-from", "bank.chr", "--metatiles", "mt.bin", "--metatiles-from", "mt.bin",
          "level.png", "bank.chr"},
         0,
         "Convert Image 6x4 Tiles\nKeep 4 distinct Tiles, 0 new\n"
         "Make 4 Metatiles for a Map of 3x2, 0 new\nDone ...\n",
         "", {{"mt.bin", rowRecords}, {"bank.chr", levelTiles}}},
        {"MetatilesFromArrays",
         {"-r", "--tiles-from", "bank.chr", "--metatiles", "m.bin", "--metatile-layout", "arrays",
          "--metatiles-from", "arrays.bin", "next.png", "t.chr"},
         0,
         "Convert Image 4x2 Tiles\nKeep 4 distinct Tiles, 0 new\n"
         "Make 5 Metatiles for a Map of 2x1, 1 new\nDone ...\n",
         "", {{"m.bin", QByteArray::fromHex("0000000301" "0001010301" "0002020301" "0003030301" "0001020003")},
          {"t.chr", levelTiles}}},

        // Refused before any file is opened.
        {"MapWithoutMetatiles", {"-r", "--map", "map.bin", "level.png", "old.chr"}, 255, "",
         "Option --map needs --metatiles!\n", {{"map.bin", absent}, {"old.chr", oldContents}}},
        {"CollisionWithoutMetatiles",
         {"-r", "--collision", "collision.png", "level.png", "old.chr"}, 255, "",
         "Option --collision needs --metatiles!\n", {{"old.chr", oldContents}}},
        usage("MetatilesFromWithoutTilesFrom", {"--metatiles-from", "mt.bin"},
              "Option --metatiles-from needs --tiles-from!\n"),
        usage("WrongMapOrder", {"--map-order", "diagonal"},
              "Wrong value for --map-order: 'diagonal', it takes rows or columns!\n"),
        usage("WrongLayout", {"--metatile-layout", "struct"},
              "Wrong value for --metatile-layout: 'struct', it takes records or arrays!\n"),
        usage("WithMetasprites", {"--metasprites", "ms.bin", "--frame", "16x16"},
              "Option --metatiles does not go with --metasprites!\n"),
        usage("With8x16", {"--order", "8x16"}, "Option --metatiles does not go with --order 8x16!\n"),
        {"WithReverse", {"--reverse", "--metatiles", "m.bin", "bank.chr", "back.png"}, 255, "",
         "Option --metatiles does not go with --reverse!\n",
         {{"m.bin", absent}, {"back.png", absent}}},
        // A label of the wrong form is told so, however short.
        badLabel("LabelKeyword", {"-c", "--label", "int"}, "int"),
        badLabel("LabelDigitFirst", {"-c", "--label", "9abc"}, "9abc"),
        badLabel("LabelDash", {"-c", "--label", "a-b"}, "a-b"),
        badLabel("LabelInstruction", {"-s", "--label", "lda"}, "lda"),
        badLabel("LabelRegister", {"-s", "--label", "A"}, "A"),
        badLabel("LabelKeywordArrays", {"-c", "--label", "while", "--metatile-layout", "arrays"},
                 "while"),
        // NAME_metatiles_collision must fit 64 characters.
        usage("LabelTooLongForTheArrays",
              {"-s", "--label", QString(45, 'a'), "--metatile-layout", "arrays", "--collision",
               "collision.png"},
              "Wrong value for --label: 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', with "
              "--metatiles it takes at most 44 characters, the metatiles' names add 20!\n"),
        {"CollisionIsAnOutput",
         {"-r", "--metatiles", "m.bin", "--map", "old.bin", "--collision", "old.bin", "level.png",
          "old.chr"},
         254, "", "Cant read --collision 'old.bin', it is outputFile 'old.bin'!\n",
         {{"m.bin", absent}, {"old.bin", oldContents}, {"old.chr", oldContents}}},
        // An output that does not exist yet is known by its name: the
        // refusal is the same as once it exists.
        {"CollisionIsANewOutput",
         {"-r", "--metatiles", "m.bin", "--map", "new.png", "--collision", "./new.png",
          "level.png", "old.chr"},
         254, "", "Cant read --collision './new.png', it is outputFile 'new.png'!\n",
         {{"m.bin", absent}, {"new.png", absent}, {"old.chr", oldContents}}},
        {"MetatilesFromIsANewMap",
         {"-r", "--tiles-from", "bank.chr", "--metatiles", "m.bin", "--map", "new.bin",
          "--metatiles-from", "new.bin", "level.png", "old.chr"},
         254, "",
         "Cant read --metatiles-from 'new.bin', it is outputFile 'new.bin', which only the "
         "metatile outputFile may be!\n",
         {{"m.bin", absent}, {"new.bin", absent}, {"old.chr", oldContents}}},
        {"MetatilesFromIsNewText",
         {"-c", "--tiles-from", "bank.chr", "--metatiles", "new.c", "--metatiles-from", "new.c",
          "level.png", "old.chr"},
         254, "",
         "Cant read --metatiles-from 'new.c', it is outputFile 'new.c', which holds text with "
         "-c and -s, not raw metatiles!\n",
         {{"new.c", absent}, {"old.chr", oldContents}}},
        // The raw metatile output may be read back: not there yet, it is
        // missing like any other file.
        {"MetatilesFromIsTheNewMetatiles",
         {"-r", "--tiles-from", "bank.chr", "--metatiles", "new.bin", "--metatiles-from",
          "new.bin", "level.png", "old.chr"},
         1, "", "Cant read --metatiles-from 'new.bin': No such file or directory!\n",
         {{"new.bin", absent}, {"old.chr", oldContents}}},
        {"CollisionIsTheLevel",
         {"-r", "--metatiles", "m.bin", "--collision", "level.png", "level.png", "old.chr"}, 254,
         "", "Cant read --collision 'level.png', it is the inputPicture!\n",
         {{"m.bin", absent}, {"old.chr", oldContents}}},
        {"MetatilesFromIsTheMap",
         {"-r", "--tiles-from", "bank.chr", "--metatiles", "m.bin", "--map", "mt.bin",
          "--metatiles-from", "mt.bin", "level.png", "old.chr"},
         254, "",
         "Cant read --metatiles-from 'mt.bin', it is outputFile 'mt.bin', which only the "
         "metatile outputFile may be!\n",
         {{"m.bin", absent}, {"mt.bin", rowRecords}, {"old.chr", oldContents}}},
        {"MetatilesFromIsText",
         {"-s", "--tiles-from", "bank.chr", "--metatiles", "mt.bin", "--metatiles-from", "mt.bin",
          "level.png", "old.chr"},
         254, "",
         "Cant read --metatiles-from 'mt.bin', it is outputFile 'mt.bin', which holds text with "
         "-c and -s, not raw metatiles!\n",
         {{"mt.bin", rowRecords}, {"old.chr", oldContents}}},

        // Refused once the files are read.
        refused("MetatilesFromNotWhole",
                {"--tiles-from", "bank.chr", "--metatiles-from", "short.bin", "level.png"}, "",
                "Cant read --metatiles-from 'short.bin': 4 bytes are no whole Metatiles of 5!\n"),
        // With a collision byte, records are 6 bytes.
        refused("MetatilesFromOtherCollisionSetting",
                {"--tiles-from", "bank.chr", "--metatiles-from", "mt.bin", "--collision",
                 "collision.png", "level.png"},
                "", "Cant read --metatiles-from 'mt.bin': 20 bytes are no whole Metatiles of 6!\n"),
        refused("MetatilesFromPastTheBank",
                {"--tiles-from", "bank.chr", "--metatiles-from", "bad.bin", "level.png"}, "",
                "Cant read --metatiles-from 'bad.bin': Metatile 0 names Tile 4, the tile bank "
                "holds 0 to 3!\n"),
        refused("MetatilesFromBelowTheFirstTile",
                {"--tiles-from", "bank.chr", "--first-tile", "1", "--metatiles-from", "mt.bin",
                 "level.png"},
                "", "Cant read --metatiles-from 'mt.bin': Metatile 0 names Tile 0, the tile bank "
                    "holds 1 to 4!\n"),
        refused("CollisionNotIndexed", {"--collision", "rgb.png", "level.png"}, "",
                "Cant read --collision 'rgb.png': it is no indexed picture, the collision bytes "
                "are palette indices!\n"),
        refused("CollisionMissing", {"--collision", "none.png", "level.png"}, "",
                "Cant read --collision 'none.png': No such file or directory!\n"),
        refused("CollisionOtherSize", {"--collision", "small.png", "level.png"}, keep4,
                "Collision picture of 32x16 Pixel is not the picture's size, 48x32 Pixel!\n"),
        refused("CollisionMixed", {"--collision", "mixed.png", "level.png"}, keep4,
                "Collision area of 16x16 Pixel at 16,16 holds indices 0 and 7, only one allowed!\n"),
        refused("SizeNotBlocks", {"odd.png"}, "Convert Image 3x2 Tiles\nKeep 1 distinct Tiles\n",
                "Picture of 24x16 Pixel is no whole number of 16x16 Metatiles, its width and "
                "height must be multiples of 16!\n"),
        refused("TwoHundredFiftySeventhByRows", {"crowded.png"},
                "Convert Image 32x34 Tiles\nKeep 4 distinct Tiles\n",
                "Picture needs a 257th Metatile for the 16x16 Pixel at 0,256, a map byte holds "
                "numbers up to 255 only!\n"),
        refused("TwoHundredFiftySeventhByColumns", {"--map-order", "columns", "crowded.png"},
                "Convert Image 32x34 Tiles\nKeep 4 distinct Tiles\n",
                "Picture needs a 257th Metatile for the 16x16 Pixel at 240,240, a map byte holds "
                "numbers up to 255 only!\n"),
    };
}

class Levels : public testing::TestWithParam<LevelRun>
{
protected:
    // Google Test makes a new fixture for each run, so every case starts from freshly written
    // pictures and fixture files, whatever an earlier case wrote over them.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const auto &[name, picture] : pictures())
            ASSERT_TRUE(picture.save(dir.filePath(name)));
        for (const auto &[name, contents] : fixtureFiles())
            ASSERT_TRUE(writeFile(dir.filePath(name), contents));
    }
    // QTemporaryDir removes the directory and what the run left in it when the fixture is
    // destroyed.
    QTemporaryDir dir;
};

TEST_P(Levels, OutputsAndLines)
{
    const LevelRun &c = GetParam();
    // Every file name in the arguments is relative, so the run reads and writes only inside the
    // temporary directory.
    const Outcome run = runLumarc(c.args, dir.path());
    // Checks the exit status, standard output and standard error, each exactly.
    expectOutcome(run, c.status, c.out, c.err);
    // Each named file must hold the given bytes, or must be missing where the value is null.
    expectFiles(QDir(dir.path()), c.files);
    // Nothing else made or changed.
    expectNothingElse(QDir(dir.path()), pictures(), fixtureFiles(), c.files);
}

// Each test is named by its run's name, so every name in levelRuns must be different and may use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Metatiles, Levels, testing::ValuesIn(levelRuns()),
                         [](const auto &info) { return std::string(info.param.name); });

// Grown twice in place, as a Makefile does for each level: the second time
// changes nothing.
TEST(MetatilesFrom, TwiceChangesNothing)
{
    // Its own directory, with only the two levels in it, since the runs depend on what the first
    // run writes.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(levelPicture(levelBlocks).save(dir.filePath("level.png")));
    ASSERT_TRUE(levelPicture(nextBlocks).save(dir.filePath("next.png")));
    // The first run makes m.bin and t.chr from level.png alone: rowRecords and levelTiles.
    ASSERT_EQ(runLumarc({"-r", "--metatiles", "m.bin", "level.png", "t.chr"}, dir.path()).status, 0);
    // The grow run reads back the same two files it then writes over, as --tiles-from and
    // --metatiles-from.
    const QStringList grow = {"-r", "--tiles-from", "t.chr", "--metatiles", "m.bin",
                              "--metatiles-from", "m.bin", "next.png", "t.chr"};
    // next.png adds only BBBB3, so m.bin gains one record while ABCD1 keeps its number 1.
    ASSERT_EQ(runLumarc(grow, dir.path()).status, 0);
    // The files after the first grow, to compare the second one against.
    const QByteArray tiles = readFile(dir.filePath("t.chr")), metatiles = readFile(dir.filePath("m.bin"));
    EXPECT_EQ(metatiles.toHex().toStdString(), (rowRecords + QByteArray::fromHex("0101010103")).toHex().toStdString());
    // The same grow again finds every tile and metatile already there, so both counts report 0
    // new.
    const Outcome again = runLumarc(grow, dir.path());
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out.toStdString(), "Convert Image 4x2 Tiles\nKeep 4 distinct Tiles, 0 new\n"
                                       "Make 5 Metatiles for a Map of 2x1, 0 new\nDone ...\n");
    // The bank and the metatiles must stay byte for byte the same after the second grow.
    EXPECT_EQ(readFile(dir.filePath("t.chr")), tiles);
    EXPECT_EQ(readFile(dir.filePath("m.bin")), metatiles);
}

} // namespace
