// --metasprites, --frame and --origin through the built program, on sheets
// made here: every output byte, line and status spelled out, and the files
// a refused run must leave as they were.
#include "expected.h"
#include "pictures.h"
#include "run.h"
#include "sheets.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {
using namespace sheets;

// The contents every pre-existing output starts with; a refused run must leave exactly these bytes
// behind.
const QByteArray oldContents = "old\n";
// A default-constructed QByteArray is null, unlike the empty string literals passed as expected
// output, so the file table can tell "must not exist" from "exists and is empty".
const QByteArray absent; // null: the file must not exist
// Sixteen zero bytes, the size of one tile as written, so sums such as F + empty + G compare whole
// tile banks byte for byte.
const QByteArray empty(16, 0); // the tile of index 0 everywhere
// Kept as a char array so it can be added to a QByteArray; where a QByteArray comes first it is
// wrapped as QByteArray(done).
const char done[] = "Done ...\n";

// Two frames of 16x16, the second the first mirrored left-right; the
// origin 8,16 is the middle of the bottom edge.
//   frame 0: F1 G    frame 1: g  H1
//            .  T             T  .
const std::vector<QByteArray> twoFrameRows = {"F1 G g H1", ". T T ."};
// Holds only the frame, origin and input picture; each run adds its own format flag and outputs in
// front and the tile file after.
const QStringList twoFrameArgs = {"--frame", "16x16", "--origin", "8,16", "sheet.png"};
// Three distinct tiles in the order they are first met: g and H1 are mirrors of G and F and reuse
// their numbers, and the "." cells add none.
const QByteArray twoFrameTiles = F + G + T;
// Worked for frame 0 with origin 8,16: F at 0,0 gives -8,-16; G at 8,0 gives 0,-16; T at 8,8 gives
// 0,-8. The 1 after F and H shows in the low bits of the last byte, and 0x40 marks a left-right
// mirror, so H1 becomes tile 0 with 0x41. Each list's C text below ends with an extra 0x80 after
// its four-byte entries.
const QByteArray twoFrameLists = list({entry(-8, -16, 0, 0x01), entry(0, -16, 1, 0x00),
                                       entry(0, -8, 2, 0x00)})
    + list({entry(-8, -16, 1, 0x40), entry(0, -16, 0, 0x41), entry(-8, -8, 2, 0x00)});
// 4x2 tiles is the 32x16 sheet; 6 sprites because the two empty cells make none.
const QByteArray twoFrameLines = "Convert Image 4x2 Tiles\nKeep 3 distinct Tiles\n"
                                 "Make 2 Metasprites with 6 Sprites in all\nDone ...\n";

// Written out by hand: the C and assembler text of the two lists above.
const QByteArray twoFrameC = "const unsigned char hero_metasprite_0[] = {\n"
                             "\t0xf8,\n\t0xf0,\n\t0x0,\n\t0x1,\n"
                             "\t0x0,\n\t0xf0,\n\t0x1,\n\t0x0,\n"
                             "\t0x0,\n\t0xf8,\n\t0x2,\n\t0x0,\n"
                             "\t0x80\n"
                             "};\n"
                             "const unsigned char hero_metasprite_1[] = {\n"
                             "\t0xf8,\n\t0xf0,\n\t0x1,\n\t0x40,\n"
                             "\t0x0,\n\t0xf0,\n\t0x0,\n\t0x41,\n"
                             "\t0xf8,\n\t0xf8,\n\t0x2,\n\t0x0,\n"
                             "\t0x80\n"
                             "};\n"
                             "const unsigned char *const hero_metasprites[] = {\n"
                             "\thero_metasprite_0,\n"
                             "\thero_metasprite_1\n"
                             "};\n";
// Same bytes as twoFrameC in assembler form, with the default label picdata and a blank line after
// each block.
const QByteArray twoFrameAsm = "picdata_metasprite_0:\n"
                               "\t.byte $f8\n\t.byte $f0\n\t.byte $0\n\t.byte $1\n"
                               "\t.byte $0\n\t.byte $f0\n\t.byte $1\n\t.byte $0\n"
                               "\t.byte $0\n\t.byte $f8\n\t.byte $2\n\t.byte $0\n"
                               "\t.byte $80\n"
                               "\n"
                               "picdata_metasprite_1:\n"
                               "\t.byte $f8\n\t.byte $f0\n\t.byte $1\n\t.byte $40\n"
                               "\t.byte $0\n\t.byte $f0\n\t.byte $0\n\t.byte $41\n"
                               "\t.byte $f8\n\t.byte $f8\n\t.byte $2\n\t.byte $0\n"
                               "\t.byte $80\n"
                               "\n"
                               "picdata_metasprites:\n"
                               "\t.word picdata_metasprite_0\n"
                               "\t.word picdata_metasprite_1\n"
                               "\n";

// The pictures of the table, by file name.
std::map<QString, QImage> pictures()
{
    // 13x5 tiles of F, with the last one empty or not.
    std::vector<QByteArray> crowded(5, "F F F F F F F F F F F F F"), fewer = crowded;
    // Emptying only the last of the 13x5 = 65 cells brings the frame down to 64 sprites, one under
    // the 65 that crowded.png needs.
    fewer[4] = "F F F F F F F F F F F F .";
    // Rebuilt on each call, so SetUp and the final no-extra-files check both see the same names.
    return {
        {"sheet.png", sheetPicture(twoFrameRows)},
        {"mixed.png", sheetPicture({"F G", "T M2"})},
        {"pairs.png", sheetPicture({"F Q", "G V"})},
        {"mirrors.png", sheetPicture({"B H G"})},
        {"crowded.png", sheetPicture(crowded)},
        {"fewer.png", sheetPicture(fewer)},
        {"small.png", sheetPicture({"F G"})},
        {"tall.png", sheetPicture({"F", ".", "G", ".", "T", "."})},
    };
}

// Besides the pictures: the bank and the outputs that exist before a run.
std::map<QString, QByteArray> fixtureFiles()
{
    // bank.chr holds F then S, so tiles taken from it keep numbers 0 and 1 and new ones start at
    // 2.
    return {{"old.chr", oldContents}, {"old.bin", oldContents}, {"bank.chr", F + S}};
}

// One command-line run with everything it must leave behind: status, both streams and the listed
// files.
struct SheetRun {
    const char *name;
    // Passed as given; the working directory is the per-test temporary folder.
    QStringList args;
    // 0 on success, 255 for option errors found before any file is read, 1 for refusals after the
    // picture is read.
    int status;
    // Compared whole, so a refused run must print exactly the lines up to its refusal.
    QByteArray out;
    QByteArray err;
    std::map<QString, QByteArray> files; // after the run; null: must not exist
};
// Lets gtest print a case by its name rather than dumping its fields.
void PrintTo(const SheetRun &c, std::ostream *os) { *os << c.name; }

// A refusal before any file is opened: the new outputs are not made, the
// old ones keep their contents.
SheetRun usage(const char *name, const QStringList &options, const char *err)
{
    // The output m.bin does not exist beforehand and must still be absent, while old.chr must keep
    // oldContents, proving nothing was opened for writing.
    return {name,
            QStringList{"-r", "--metasprites", "m.bin"} + options + QStringList{"old.chr"},
            255,
            "",
            err,
            {{"m.bin", absent}, {"old.chr", oldContents}}};
}

// A refusal once the picture is read: every output as it was.
SheetRun refused(const char *name, const QStringList &options, const QByteArray &out,
                 const char *err)
{
    // Both outputs exist before the run, so keeping oldContents in each shows a late refusal
    // neither truncates nor rewrites them.
    return {name,
            QStringList{"-r", "--metasprites", "old.bin"} + options + QStringList{"old.chr"},
            1,
            out,
            err,
            {{"old.bin", oldContents}, {"old.chr", oldContents}}};
}

// Built once when the suite is instantiated; each element becomes one named test.
std::vector<SheetRun> sheetRuns()
{
    // The mirrors.png and small.png sheets are one tile high; this line opens the output of the
    // three-tile cases.
    const QByteArray convert3x1 = "Convert Image 3x1 Tiles\n";
    std::vector<QByteArray> entries; // fewer.png: 64 times F, row by row
    // Worked: i = 0 gives -48,-16 with origin 48,16; i = 13 wraps to the next row at -48,-8; i =
    // 63 gives column 11, row 4, so 40,16.
    for (int i = 0; i < 64; ++i)
        entries.push_back(entry(i % 13 * 8 - 48, i / 13 * 8 - 16, 0, 0));
    // Used only by SixtyFourSprites, so every sprite names tile 0 with no flip bits.
    const QByteArray crowdedList = list(entries);
    return {
        {"Raw", QStringList{"-r", "--metasprites", "m.bin"} + twoFrameArgs + QStringList{"t.chr"},
         0, twoFrameLines, "", {{"m.bin", twoFrameLists}, {"t.chr", twoFrameTiles}}},
        {"CSource",
         QStringList{"-c", "--label", "hero", "--metasprites", "m.c"} + twoFrameArgs
             + QStringList{"t.c"},
         0, twoFrameLines, "",
         {{"m.c", twoFrameC},
          {"t.c", cSourceOf(twoFrameTiles).replace("unsigned char picData[]",
                                                   "unsigned char hero[]")}}},
        {"AsmSource",
         QStringList{"-s", "--metasprites", "m.s"} + twoFrameArgs + QStringList{"t.s"}, 0,
         twoFrameLines, "", {{"m.s", twoFrameAsm}, {"t.s", asmSourceOf(twoFrameTiles)}}},
        // The outputs already there are replaced.
        {"OldOutputsReplaced",
         QStringList{"-r", "--metasprites", "old.bin"} + twoFrameArgs + QStringList{"old.chr"}, 0,
         twoFrameLines, "", {{"old.bin", twoFrameLists}, {"old.chr", twoFrameTiles}}},
        // B is kept first; H is B mirrored top-bottom.
        {"FirstTileAdded",
         {"-r", "--metasprites", "m.bin", "--frame", "24x8", "--first-tile", "200", "mirrors.png",
          "t.chr"},
         0, convert3x1 + "Keep 2 distinct Tiles\nMake 1 Metasprites with 3 Sprites in all\n" + done, "",
         {{"m.bin", list({entry(0, 0, 200, 0), entry(8, 0, 200, 0x80), entry(16, 0, 201, 0)})},
          {"t.chr", B + G}}},
        // The bank's F drawn mirrored both ways and left-right.
        {"TilesFromABank",
         {"-r", "--metasprites", "m.bin", "--frame", "24x8", "--tiles-from", "bank.chr",
          "mirrors.png", "t.chr"},
         0, convert3x1 + "Keep 3 distinct Tiles, 1 new\nMake 1 Metasprites with 3 Sprites in all\n" + done,
         "",
         {{"m.bin", list({entry(0, 0, 0, 0xc0), entry(8, 0, 0, 0x40), entry(16, 0, 2, 0)})},
          {"t.chr", F + S + G}}},
        {"TilesFromABankInPlace",
         {"-r", "--metasprites", "m.bin", "--frame", "8x8", "--tiles-from", "bank.chr",
          "mirrors.png", "bank.chr"},
         0, convert3x1 + "Keep 3 distinct Tiles, 1 new\nMake 3 Metasprites with 3 Sprites in all\n" + done,
         "",
         {{"m.bin", list({entry(0, 0, 0, 0xc0)}) + list({entry(0, 0, 0, 0x40)})
                        + list({entry(0, 0, 2, 0)})},
          {"bank.chr", F + S + G}}},
        // 8x16: G over Q is V over F mirrored top-bottom, its tiles swapped.
        {"PairsFlippedTopBottom",
         {"-r", "--metasprites", "m.bin", "--order", "8x16", "--frame", "8x16", "--first-tile",
          "2", "pairs.png", "t.chr"},
         0,
         "Convert Image 2x2 Tiles\nKeep 2 distinct Tiles\nMake 2 Metasprites with 2 Sprites in all\n"
             + QByteArray(done),
         "", {{"m.bin", list({entry(0, 0, 2, 0)}) + list({entry(0, 0, 2, 0x80)})}, {"t.chr", F + G}}},
        // Frames of two and three rows of 8x16 pairs: each row 16 pixels
        // below the one before.
        {"PairsInTwoRows",
         {"-r", "--metasprites", "m.bin", "--order", "8x16", "--frame", "8x32", "tall.png",
          "t.chr"},
         0,
         "Convert Image 1x6 Tiles\nKeep 4 distinct Tiles\nMake 1 Metasprites with 2 Sprites in all\n"
             + QByteArray(done),
         "", {{"m.bin", list({entry(0, 0, 0, 0), entry(0, 16, 2, 0)})}, {"t.chr", F + empty + G + empty}}},
        {"PairsInTwoRowsWithOrigin",
         {"-r", "--metasprites", "m.bin", "--order", "8x16", "--frame", "8x32", "--origin", "4,20",
          "tall.png", "t.chr"},
         0,
         "Convert Image 1x6 Tiles\nKeep 4 distinct Tiles\nMake 1 Metasprites with 2 Sprites in all\n"
             + QByteArray(done),
         "", {{"m.bin", list({entry(-4, -20, 0, 0), entry(-4, -4, 2, 0)})}, {"t.chr", F + empty + G + empty}}},
        {"PairsInThreeRows",
         {"-r", "--metasprites", "m.bin", "--order", "8x16", "--frame", "8x48", "tall.png",
          "t.chr"},
         0,
         "Convert Image 1x6 Tiles\nKeep 6 distinct Tiles\nMake 1 Metasprites with 3 Sprites in all\n"
             + QByteArray(done),
         "", {{"m.bin", list({entry(0, 0, 0, 0), entry(0, 16, 2, 0), entry(0, 32, 4, 0)})},
              {"t.chr", F + empty + G + empty + T + empty}}},
        {"PairsInThreeRowsWithOrigin",
         {"-r", "--metasprites", "m.bin", "--order", "8x16", "--frame", "8x48", "--origin", "0,48",
          "tall.png", "t.chr"},
         0,
         "Convert Image 1x6 Tiles\nKeep 6 distinct Tiles\nMake 1 Metasprites with 3 Sprites in all\n"
             + QByteArray(done),
         "", {{"m.bin", list({entry(0, -48, 0, 0), entry(0, -32, 2, 0), entry(0, -16, 4, 0)})},
              {"t.chr", F + empty + G + empty + T + empty}}},
        // Raw lists name nothing: the label is not cut short for them.
        {"RawListsTakeALongLabel",
         QStringList{"-r", "--label", QString(46, 'a'), "--metasprites", "m.bin"} + twoFrameArgs
             + QStringList{"t.chr"},
         0, twoFrameLines, "", {{"m.bin", twoFrameLists}, {"t.chr", twoFrameTiles}}},
        {"SixtyFourSprites",
         {"-r", "--metasprites", "m.bin", "--frame", "104x40", "--origin", "48,16", "fewer.png",
          "t.chr"},
         0,
         "Convert Image 13x5 Tiles\nKeep 1 distinct Tiles\nMake 1 Metasprites with 64 Sprites in all\n"
             + QByteArray(done),
         "", {{"m.bin", crowdedList}, {"t.chr", F}}},

        // Refused before any file is opened.
        usage("FrameMissing", {"sheet.png"}, "Option --metasprites needs --frame!\n"),
        {"FrameWithoutMetasprites",
         {"-r", "--frame", "16x16", "sheet.png", "old.chr"}, 255, "",
         "Option --frame needs --metasprites!\n", {{"old.chr", oldContents}}},
        {"OriginWithoutMetasprites",
         {"-r", "--origin", "8,8", "sheet.png", "old.chr"}, 255, "",
         "Option --origin needs --metasprites!\n", {{"old.chr", oldContents}}},
        usage("FrameNotAMultipleOf8", {"--frame", "12x16", "sheet.png"},
              "Wrong value for --frame: '12x16', it takes WxH in Pixel, each from 8 to 65535 and "
              "a multiple of 8 (the height of 16 with --order 8x16), such as 16x32!\n"),
        usage("FrameOneNumber", {"--frame", "16", "sheet.png"},
              "Wrong value for --frame: '16', it takes WxH in Pixel, each from 8 to 65535 and "
              "a multiple of 8 (the height of 16 with --order 8x16), such as 16x32!\n"),
        usage("FrameZero", {"--frame", "0x8", "sheet.png"},
              "Wrong value for --frame: '0x8', it takes WxH in Pixel, each from 8 to 65535 and "
              "a multiple of 8 (the height of 16 with --order 8x16), such as 16x32!\n"),
        usage("FrameHeightNotPairs", {"--order", "8x16", "--frame", "16x8", "sheet.png"},
              "Wrong value for --frame: '16x8', it takes WxH in Pixel, each from 8 to 65535 and "
              "a multiple of 8 (the height of 16 with --order 8x16), such as 16x32!\n"),
        usage("OriginOneNumber", {"--frame", "16x16", "--origin", "8", "sheet.png"},
              "Wrong value for --origin: '8', it takes X,Y in Pixel from a frame's top-left "
              "corner, each from -65535 to 65535, such as 8,32!\n"),
        usage("OriginNotNumbers", {"--frame", "16x16", "--origin", "a,b", "sheet.png"},
              "Wrong value for --origin: 'a,b', it takes X,Y in Pixel from a frame's top-left "
              "corner, each from -65535 to 65535, such as 8,32!\n"),
        usage("OddFirstTileWithPairs",
              {"--order", "8x16", "--frame", "8x16", "--first-tile", "3", "pairs.png"},
              "Wrong value for --first-tile: '3', 8x16 sprites take an even number!\n"),
        // The longest frame name, the label, "_metasprite_" and up to 7
        // digits, must fit a symbol's 64 characters in text.
        usage("LabelTooLongForTheFrames",
              {"-s", "--frame", "16x16", "--label", QString(46, 'a'), "sheet.png"},
              "Wrong value for --label: 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', with "
              "--metasprites it takes at most 45 characters, the frames' names add 19!\n"),
        {"WithReverse",
         {"--reverse", "--metasprites", "m.bin", "--frame", "8x8", "bank.chr", "back.png"}, 255,
         "", "Option --metasprites does not go with --reverse!\n",
         {{"m.bin", absent}, {"back.png", absent}}},
        usage("WithNametable", {"--frame", "16x16", "--nametable", "nt.bin", "sheet.png"},
              "Option --nametable does not go with --metasprites!\n"),
        usage("WithAttributes", {"--frame", "16x16", "--attributes", "at.bin", "sheet.png"},
              "Option --attributes does not go with --metasprites!\n"),
        usage("WithScreen", {"--frame", "16x16", "--screen", "sc.bin", "sheet.png"},
              "Option --screen does not go with --metasprites!\n"),

        // Refused once the sheet is read.
        refused("NoWholeFrame", {"--frame", "24x8", "small.png"}, "Convert Image 2x1 Tiles\n",
                "Picture of 16x8 Pixel holds no whole frame of 24x8 Pixel!\n"),
        refused("MixedSubPalettes", {"--frame", "8x8", "mixed.png"}, "Convert Image 2x2 Tiles\n",
                "Sprite of 8x8 Pixel at 8,8 in frame 3 uses sub-palettes 2 and 3 (Pixel 13,11), "
                "only one allowed!\n"),
        refused("OffsetTooFar", {"--frame", "16x8", "--origin", "-120,0", "small.png"},
                "Convert Image 2x1 Tiles\n",
                "Frame 0 has a Sprite at 128,0 from its origin, offsets go from -127 to 127 "
                "across and from -128 to 127 down!\n"),
        refused("SixtyFiveSprites", {"--frame", "104x40", "--origin", "48,16", "crowded.png"},
                "Convert Image 13x5 Tiles\n", "Frame 0 needs 65 Sprites, the OAM holds 64 only!\n"),
        refused("TileBytePastTheLast", {"--frame", "8x8", "--first-tile", "255", "small.png"},
                "Convert Image 2x1 Tiles\n",
                "Picture needs 2 Tiles from number 255 on, a sprite's tile byte holds numbers up "
                "to 255 only!\n"),
    };
}

// Every run gets a fresh temporary folder holding the pictures and fixture files, so cases cannot
// see each other's outputs.
class Sheets : public testing::TestWithParam<SheetRun>
{
protected:
    // Uses ASSERT, so a failed save or write ends the test before the program runs.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // QImage::save picks PNG from the .png suffix of each name.
        for (const auto &[name, picture] : pictures())
            ASSERT_TRUE(picture.save(dir.filePath(name)));
        // writeFile is checked so a missing fixture fails here rather than as a confusing program
        // result.
        for (const auto &[name, contents] : fixtureFiles())
            ASSERT_TRUE(writeFile(dir.filePath(name), contents));
    }
    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir dir;
};

// Status and both streams are checked, then the listed files, then that no other file in the
// folder was made or changed.
TEST_P(Sheets, OutputsAndLines)
{
    const SheetRun &c = GetParam();
    // Runs the built program with the folder as its working directory, so relative names like
    // m.bin land inside it.
    const Outcome run = runLumarc(c.args, dir.path());
    expectOutcome(run, c.status, c.out, c.err);
    // Each listed name must either hold exactly the given bytes or, when the bytes are null, not
    // exist.
    expectFiles(QDir(dir.path()), c.files);
    // Nothing else made or changed.
    expectNothingElse(QDir(dir.path()), pictures(), fixtureFiles(), c.files);
}

// The case name becomes the test name, so each must be unique and a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Metasprites, Sheets, testing::ValuesIn(sheetRuns()),
                         [](const auto &info) { return std::string(info.param.name); });

// The preview shows the distinct tiles as written: F, G and T of the
// two-frame sheet in its first four colours, one tile after the other.
TEST(MetaspritesPreview, DistinctTilesAsWritten)
{
    // Outside the Sheets fixture, this test makes only the one sheet it needs.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The same two-frame sheet as the table's sheet.png, so the tiles written must equal
    // twoFrameTiles.
    ASSERT_TRUE(sheetPicture(twoFrameRows).save(dir.filePath("sheet.png")));
    // --preview is added to the usual raw run; the preview goes to p.png beside the other outputs.
    const Outcome run = runLumarc(QStringList{"-r", "--metasprites", "m.bin", "--preview", "p.png"}
                                      + twoFrameArgs + QStringList{"t.chr"},
                                  dir.path());
    // Stops here on failure and shows the program's error stream, since the checks below would
    // only report a missing preview.
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QImage preview(dir.filePath("p.png"));
    // The preview is indexed, so pixel indices can be compared against the glyph's colour numbers
    // directly.
    ASSERT_EQ(preview.format(), QImage::Format_Indexed8);
    // Three 8x8 tiles side by side, one per distinct tile.
    ASSERT_EQ(preview.size(), QSize(24, 8));
    // Worked: x = 13 is tile "FGT"[1], G, at column 5 of its glyph.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 24; ++x)
            EXPECT_EQ(preview.pixelIndex(x, y), glyphColour("FGT"[x / 8], x % 8, y))
                << x << "," << y;
    // Compared as hex text so a failure prints readable bytes.
    EXPECT_EQ(readFile(dir.filePath("t.chr")).toHex().toStdString(),
              twoFrameTiles.toHex().toStdString());
}

// With --colors the sub-palette is the listed one whose colours a tile
// takes: F in red, then F in green mirrored left-right, are the same tile.
TEST(MetaspritesColors, SubPaletteOfTheListedColours)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QRgb black = qRgb(0x00, 0x00, 0x00); // $0F
    const QRgb red = qRgb(0xF8, 0x38, 0x00);   // $16
    const QRgb green = qRgb(0x58, 0xD8, 0x54); // $2A
    // RGB rather than indexed, so the sub-palette must come from matching colours against the
    // --colors list.
    QImage picture(16, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, x < 8 ? (glyphColour('F', x, y) ? red : black)
                                         : (glyphColour('H', x - 8, y) ? green : black));
    // Both tiles share the one black background colour, $0F in each listed sub-palette.
    ASSERT_TRUE(picture.save(dir.filePath("rgb.png")));
    // The slash splits the colours into two sub-palettes: red is only in the first and green only
    // in the second, so F picks 0 and H picks 1.
    const Outcome run = runLumarc({"-r", "--colors", "0f,16,27,30/0f,2a", "--metasprites", "m.bin",
                                   "--frame", "16x8", "--origin", "8,8", "rgb.png", "t.chr"},
                                  dir.path());
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // One distinct tile, as H in green is stored as F mirrored.
    EXPECT_EQ(run.out.toStdString(), "Convert Image 2x1 Tiles\nKeep 1 distinct Tiles\n"
                                     "Make 1 Metasprites with 2 Sprites in all\nDone ...\n");
    // Origin 8,8 puts the left tile at -8,-8; the right one is tile 0 with 0x41, left-right
    // mirrored in sub-palette 1.
    expectFiles(QDir(dir.path()),
                {{"m.bin", list({entry(-8, -8, 0, 0x00), entry(0, -8, 0, 0x41)})}, {"t.chr", F}});
}

} // namespace
