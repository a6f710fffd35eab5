// Backgrounds: distinct tiles, the nametable, the attribute table, labels
// and the long options, run through the built program on pictures made here.
// Every expected byte and line is spelled out.
#include "pictures.h"
#include "run.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// 32x32: four 16x16 areas of index 1, 5, 9 and 13; all colour 1, the
// sub-palettes 0 (top left), 1 (top right), 2 (bottom left), 3 (bottom right).
int quarterIndex(int x, int y) { return 1 + 4 * (x / 16) + 8 * (y / 16); }

// 2056x8: 257 tiles, tile t spelling t in plane 0's first two rows.
int countingIndex(int x, int y)
{
    // tile is the number of the 8-pixel column that x falls in (0 to 256 across 2056 pixels), and
    // bit is the bit of that number shown at x, with the most significant bit at the tile's left
    // pixel. For example, x = 13 gives tile 1 and bit 2.
    const int tile = x / 8, bit = 7 - x % 8;
    // Rows 2 to 7 stay 0, so tiles differ only in their first two rows, and each tile number gives
    // its own pattern.
    if (y > 1)
        return 0;
    // Row 0 spells the low eight bits of the tile number and row 1 the bits above them. Tile 256
    // has row 0 all 0 and a single 1 at the right end of row 1, so it differs from tile 0, and all
    // 257 tiles stay distinct under --unique.
    return ((y == 0 ? tile : tile >> 8) >> bit) & 1;
}

// Written to nt.bin and at.bin before each run, so a file that still holds these bytes afterwards
// was not written by the run.
const QByteArray oldContents = "old\n";
// The closing line of standard output after a successful conversion; every expected output of
// status 0 ends with it.
const char done[] = "Done ...\n";

// One run of the program: its arguments, the exit status, the exact standard output and standard
// error, and the files checked afterwards.
struct BackgroundCase {
    const char *name;
    QStringList args;
    int status;
    QByteArray out;
    QByteArray err;
    // Every file the run may touch, with its contents afterwards; an empty
    // QByteArray() means it must not exist. nt.bin and at.bin hold oldContents
    // before the run, out.bin does not exist.
    std::map<QString, QByteArray> files;
};
// Lets gtest print a case by its name instead of dumping its fields.
void PrintTo(const BackgroundCase &c, std::ostream *os) { *os << c.name; }

// Default-constructed and therefore null, so the cases can write absent where a file must not
// exist.
const QByteArray absent; // null: the file must not exist

// The table of cases. Each case runs in a fresh folder set up by Background::SetUp, so no case
// sees another's outputs.
std::vector<BackgroundCase> backgroundCases()
{
    // Read once here, because every refusal of the command line expects the whole usage text on
    // standard output.
    const QByteArray usage = usageText();
    // The same bytes as oldContents under a second name, marking the files a case expects the run
    // to leave alone.
    const QByteArray untouched = oldContents;
    // Status 0 is success, 1 a picture that cannot be converted as asked, 254 an output that
    // cannot be opened, and 255 a refused command line. In every failing case out.bin must be
    // absent.
    return {
        // Without --unique the nametable numbers the tiles 0, 1, 2, ...
        {"NametableCountsTiles",
         {"-r", "--nametable", "nt.bin", "four.png", "out.bin"},
         0,
         QByteArray("Convert Image 2x2 Tiles\n") + done,
         "",
         {{"out.bin", tileA + tileB + tileC + tileD},
          {"nt.bin", QByteArray::fromHex("00010203")},
          {"at.bin", untouched}}},
        {"UniqueKeepsFirstAppearance",
         {"-r", "--unique", "--nametable=nt.bin", "repeat.png", "out.bin"},
         0,
         QByteArray("Convert Image 3x2 Tiles\nKeep 3 distinct Tiles\n") + done,
         "",
         {{"out.bin", tileB + tileA + tileD}, {"nt.bin", QByteArray::fromHex("000100010201")}}},
        // Rows B A B / A D A: B first, then A, then D.
        {"UniqueWithoutNametable",
         {"-r", "--unique", "repeat.png", "out.bin"},
         0,
         QByteArray("Convert Image 3x2 Tiles\nKeep 3 distinct Tiles\n") + done,
         "",
         {{"out.bin", tileB + tileA + tileD}, {"nt.bin", untouched}}},
        // A tile and its mirror image stay two tiles: backgrounds cannot flip.
        {"MirrorImageIsAnotherTile",
         {"-r", "--unique", "mirror.png", "out.bin"},
         0,
         QByteArray("Convert Image 2x1 Tiles\nKeep 2 distinct Tiles\n") + done,
         "",
         {{"out.bin", tileD + QByteArray::fromHex("01010101010101010000000000000000")}}},
        {"FirstTileAdds",
         {"-r", "--nametable", "nt.bin", "--first-tile", "252", "four.png", "out.bin"},
         0,
         QByteArray("Convert Image 2x2 Tiles\n") + done,
         "",
         {{"out.bin", tileA + tileB + tileC + tileD}, {"nt.bin", QByteArray::fromHex("fcfdfeff")}}},
        // Tiles 1 and 3 share bit 0 with N = 1: only adding gives 2 and 4.
        {"FirstTileAddsCarrying",
         {"-r", "--nametable", "nt.bin", "--first-tile", "1", "four.png", "out.bin"},
         0,
         QByteArray("Convert Image 2x2 Tiles\n") + done,
         "",
         {{"out.bin", tileA + tileB + tileC + tileD}, {"nt.bin", QByteArray::fromHex("01020304")}}},
        {"FirstTilePastTheByte",
         {"-r", "--nametable", "nt.bin", "--first-tile=253", "four.png", "out.bin"},
         1,
         "Convert Image 2x2 Tiles\n",
         "Picture needs 4 Tiles from number 253 on, a nametable holds numbers up to 255 only!\n",
         {{"out.bin", absent}, {"nt.bin", untouched}}},
        {"TooManyTilesForANametable",
         {"-r", "--unique", "--nametable", "nt.bin", "count.png", "out.bin"},
         1,
         "Convert Image 257x1 Tiles\nKeep 257 distinct Tiles\n",
         "Picture needs 257 Tiles from number 0 on, a nametable holds numbers up to 255 only!\n",
         {{"out.bin", absent}, {"nt.bin", untouched}}},
        // The bit layout: top left in bits 0-1 ... bottom right in bits 6-7.
        {"AttributeBits",
         {"-r", "--unique", "--nametable", "nt.bin", "--attributes", "at.bin", "quarters.png",
          "out.bin"},
         0,
         QByteArray("Convert Image 4x4 Tiles\nKeep 1 distinct Tiles\n") + done,
         "",
         {{"out.bin", tileA}, {"nt.bin", QByteArray(16, 0)}, {"at.bin", QByteArray::fromHex("e4")}}},
        // 24x24: the right and bottom areas are 8 pixels, those past them count 0.
        {"AttributeEdgeAreas",
         {"-r", "--attributes", "at.bin", "edge.png", "out.bin"},
         0,
         QByteArray("Convert Image 3x3 Tiles\n") + done,
         "",
         {{"out.bin", QByteArray(9 * 16, 0)}, {"at.bin", QByteArray::fromHex("e4")}}},
        {"AreaMixesSubPalettes",
         {"-r", "--nametable", "nt.bin", "--attributes", "at.bin", "mixed.png", "out.bin"},
         1,
         "Convert Image 4x4 Tiles\n",
         "Picture area of 16x16 Pixel at 16,16 uses sub-palettes 3 and 0, only one allowed!\n",
         {{"out.bin", absent}, {"nt.bin", untouched}, {"at.bin", untouched}}},
        // With sub-palettes the palette of 32 is expected; index 17 loses bit 4.
        {"HighIndexWarning",
         {"-r", "--attributes", "at.bin", "high.png", "out.bin"},
         0,
         QByteArray("Convert Image 1x1 Tiles\n") + done,
         "Warning: Picture uses palette index 17, only the lowest 4 bits of an index count.\n",
         {{"out.bin", tileA}, {"at.bin", QByteArray::fromHex("00")}}},
        {"CNametableAndLabel",
         {"-c", "--label", "title_1", "--nametable", "nt.bin", "--attributes", "at.bin",
          "four.png", "out.bin"},
         0,
         QByteArray("Convert Image 2x2 Tiles\n") + done,
         "",
         {{"nt.bin", "unsigned char title_1_nametable[] = {\n\t0x0,\n\t0x1,\n\t0x2,\n\t0x3\n};\n"},
          {"at.bin", "unsigned char title_1_attributes[] = {\n\t0x0\n};\n"}}},
        {"AsmDefaultSymbols",
         {"-s", "--nametable", "nt.bin", "--attributes", "at.bin", "four.png", "out.bin"},
         0,
         QByteArray("Convert Image 2x2 Tiles\n") + done,
         "",
         {{"nt.bin", "picdata_nametable:\n\t.byte $0\n\t.byte $1\n\t.byte $2\n\t.byte $3\n\n"},
          {"at.bin", "picdata_attributes:\n\t.byte $0\n\n"}}},
        {"CDefaultSymbol",
         {"-c", "--nametable", "nt.bin", "four.png", "out.bin"},
         0,
         QByteArray("Convert Image 2x2 Tiles\n") + done,
         "",
         {{"nt.bin", "unsigned char picData_nametable[] = {\n\t0x0,\n\t0x1,\n\t0x2,\n\t0x3\n};\n"}}},
        {"AsmLabel",
         {"-s", "--label=Hero", "one.png", "out.bin"},
         0,
         QByteArray("Convert Image 1x1 Tiles\n") + done,
         "",
         {{"out.bin", "Hero:\n\t.byte $80\n\t.byte $80\n\t.byte $80\n\t.byte $80\n\t.byte $80\n"
                      "\t.byte $80\n\t.byte $80\n\t.byte $80\n\t.byte $0\n\t.byte $0\n\t.byte $0\n"
                      "\t.byte $0\n\t.byte $0\n\t.byte $0\n\t.byte $0\n\t.byte $0\n\n"}}},
        // Refusals on the command line: one line, the usage text, nothing touched.
        {"FirstTileTooBig",
         {"-r", "--nametable", "nt.bin", "--first-tile", "300", "four.png", "out.bin"},
         255,
         usage,
         "Wrong value for --first-tile: '300', it takes a number from 0 to 255!\n",
         {{"out.bin", absent}, {"nt.bin", untouched}}},
        {"FirstTileNotANumber",
         {"-r", "--first-tile=x", "four.png", "out.bin"},
         255,
         usage,
         "Wrong value for --first-tile: 'x', it takes a number from 0 to 255!\n",
         {{"out.bin", absent}}},
        {"MissingValue",
         {"-r", "four.png", "out.bin", "--nametable"},
         255,
         usage,
         LUMARC_BIN ": option '--nametable' requires an argument\n",
         {{"out.bin", absent}}},
        {"UnknownLongOption",
         {"-r", "--tilez", "four.png", "out.bin"},
         255,
         usage,
         LUMARC_BIN ": unrecognized option '--tilez'\n",
         {{"out.bin", absent}}},
        // Same file: the input, or another output.
        {"NametableIsTheInput",
         {"-r", "--nametable", "four.png", "four.png", "out.bin"},
         254,
         "",
         "Cant open outputFile (Picture) 'four.png', it is the inputPicture!\n",
         {{"out.bin", absent}}},
        {"NametableIsTheTileOutput",
         {"-r", "--nametable", "./out.bin", "four.png", "out.bin"},
         254,
         "",
         "Cant open outputFile (Picture) './out.bin', it is outputFile 'out.bin' already!\n",
         {{"out.bin", absent}}},
        {"AttributesAreTheNametable",
         {"-r", "--nametable", "nt.bin", "--attributes", "at.bin/../nt.bin", "four.png",
          "out.bin"},
         254,
         "",
         "Cant open outputFile (Picture) 'at.bin/../nt.bin'!\n",
         {{"out.bin", absent}, {"nt.bin", untouched}, {"at.bin", untouched}}},
        {"AttributesLinkToTheNametable",
         {"-r", "--nametable", "nt.bin", "--attributes", "nt.link", "four.png", "out.bin"},
         254,
         "",
         "Cant open outputFile (Picture) 'nt.link', it is outputFile 'nt.bin' already!\n",
         {{"out.bin", absent}, {"nt.bin", untouched}}},
        // The longest suffix must fit too: cc65 tells no longer names apart.
        {"LabelTooLongForAttributes",
         {"-c", "--label", QString(54, 'q'), "--attributes", "at.bin", "four.png", "out.bin"},
         255,
         usage,
         "Wrong value for --label: '" + QByteArray(54, 'q')
             + "', it takes letters, digits and _ (at most 64 with the _nametable or _attributes "
               "after it, no digit first, no C keyword, no name of the compiler's, no 6502 "
               "register, instruction or address size)!\n",
         {{"out.bin", absent}, {"at.bin", untouched}}},
        {"LabelFitsWithNametable",
         {"-c", "--label", QString(54, 'q'), "--nametable", "nt.bin", "one.png", "out.bin"},
         0,
         QByteArray("Convert Image 1x1 Tiles\n") + done,
         "",
         {{"nt.bin", "unsigned char " + QByteArray(54, 'q') + "_nametable[] = {\n\t0x0\n};\n"}}},
        {"NametableFolderMissing",
         {"-r", "--nametable", "missing/nt.bin", "four.png", "out.bin"},
         254,
         "",
         "Cant open outputFile (Picture) 'missing/nt.bin'!\n",
         {{"out.bin", absent}}},
    };
}

// The fixture folder holds all input pictures, nt.bin and at.bin with oldContents, and the link
// nt.link to nt.bin, so every case finds the same set whatever it names.
class Background : public testing::TestWithParam<BackgroundCase>
{
protected:
    // Runs before each case. A failing ASSERT here ends that case before the program is started.
    void SetUp() override
    {
        // QTemporaryDir can fail to create its folder, and every path below would then point
        // nowhere.
        ASSERT_TRUE(dir.isValid());
        // The cases expect four.png to convert to tileA + tileB + tileC + tileD, the tiles in
        // row-major order.
        ASSERT_TRUE(tilePicture({"AB", "CD"}).save(path("four.png")));
        // With --unique, B takes number 0, A number 1 and D number 2, so the rows B A B / A D A
        // give the nametable 00 01 00 01 02 01.
        ASSERT_TRUE(tilePicture({"BAB", "ADA"}).save(path("repeat.png")));
        // A single tile, for the cases that check only a listing's name or a short nametable.
        ASSERT_TRUE(tilePicture({"D"}).save(path("one.png")));
        // Tile D and its mirror image: index 1 in column 7.
        ASSERT_TRUE(indexedPicture(16, 8, [](int x, int) { return x == 0 || x == 15 ? 1 : 0; })
                        .save(path("mirror.png")));
        // 257 distinct tiles, one more than the 256 numbers a nametable byte can hold.
        ASSERT_TRUE(indexedPicture(2056, 8, countingIndex).save(path("count.png")));
        // The expected attribute byte e4 is 11 10 01 00 in binary: sub-palette 0 in bits 0-1, 1 in
        // bits 2-3, 2 in bits 4-5 and 3 in bits 6-7, one per quarter.
        ASSERT_TRUE(indexedPicture(32, 32, quarterIndex, 16).save(path("quarters.png")));
        // 24x24, colour 0: areas of index 0, 4, 8 and 12.
        ASSERT_TRUE(indexedPicture(24, 24, [](int x, int y) { return 4 * (x / 16) + 8 * (y / 16); },
                                   16)
                        .save(path("edge.png")));
        // The bottom right area holds one pixel of sub-palette 0 among 3s.
        ASSERT_TRUE(indexedPicture(
                        32, 32,
                        [](int x, int y) { return x == 20 && y == 17 ? 1 : quarterIndex(x, y); }, 16)
                        .save(path("mixed.png")));
        // 17 is 10001 in binary, so its bits 2-3 give sub-palette 0, as index 1 does. The tile has
        // no conflict and its attribute byte is 00; the index above 15 brings only the warning.
        ASSERT_TRUE(indexedPicture(8, 8, [](int x, int) { return x == 0 ? 17 : 1; }, 32)
                        .save(path("high.png")));
        // Both files exist with known contents, so a refused run can be seen to leave them as they
        // were.
        ASSERT_TRUE(writeFile(path("nt.bin"), oldContents));
        ASSERT_TRUE(writeFile(path("at.bin"), oldContents));
        // The link target is relative and resolves inside the folder. AttributesLinkToTheNametable
        // uses the link to check that an output reached through it is taken for nt.bin.
        ASSERT_TRUE(QFile::link("nt.bin", path("nt.link")));
    }
    // Full paths for the fixture's own files. The cases' arguments use bare names relative to
    // dir.path(), which is passed to runLumarc.
    QString path(const QString &name) const { return dir.filePath(name); }
    // Removed with its contents when the fixture is destroyed after each case.
    QTemporaryDir dir;
};

// Checks the status, both streams and the named files. It then checks that the input picture and
// the link are left as they were and that no stray file appeared.
TEST_P(Background, OutputsAndLines)
{
    const BackgroundCase &c = GetParam();
    // Read before the run, so a case that names four.png as an output can be caught writing over
    // it.
    const QByteArray input = readFile(path("four.png"));
    // The outcome carries the exit status and the captured streams, which are compared as a whole
    // below.
    const Outcome run = runLumarc(c.args, dir.path());
    expectOutcome(run, c.status, c.out, c.err);
    expectFiles(QDir(dir.path()), c.files);
    // four.png must be unchanged byte for byte, also in NametableIsTheInput.
    EXPECT_EQ(readFile(path("four.png")), input);
    // An output reached through nt.link must not replace the link with a plain file.
    EXPECT_TRUE(QFileInfo(path("nt.link")).isSymLink());
    // Nothing but what the test made and the outputs named.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::System))
        EXPECT_TRUE(name.endsWith(".png") || name == "nt.bin" || name == "at.bin"
                    || name == "nt.link" || name == "out.bin")
            << name.toStdString();
}

// One test per case, named after BackgroundCase::name, so the names must be distinct identifiers.
INSTANTIATE_TEST_SUITE_P(Lumarc, Background, testing::ValuesIn(backgroundCases()),
                         [](const auto &info) { return info.param.name; });

// Symbols that gcc and ca65 both take, and those one of them refuses.
struct LabelCase {
    const char *name;
    // Passed as the --label value. It points at a literal or into longest or tooLong, all of which
    // outlive the tests.
    const char *label;
    // true means status 0 and an out.c that opens with the declaration of that name. false means
    // status 255, the usage text, the refusal line and no out.c.
    bool accepted;
};
// Prints a label case by its name, as for BackgroundCase.
void PrintTo(const LabelCase &c, std::ostream *os) { *os << c.name; }

// No shared state: each test makes its own folder.
class Label : public testing::TestWithParam<LabelCase>
{
};

TEST_P(Label, AcceptedOrRefused)
{
    // Each label gets its own folder, so an out.c from one case cannot satisfy another.
    QTemporaryDir dir;
    // One tile is enough, since only the name in the listing is checked.
    ASSERT_TRUE(tilePicture({"A"}).save(dir.filePath("in.png")));
    const LabelCase &c = GetParam();
    // -c writes a C listing whose first line declares the array under the label.
    const Outcome run = runLumarc({"-c", "--label", c.label, "in.png", "out.c"}, dir.path());
    if (c.accepted) {
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        // Only the opening of the listing is compared; the data bytes are checked in the
        // Background cases.
        EXPECT_TRUE(readFile(dir.filePath("out.c")).startsWith(QByteArray("unsigned char ") + c.label
                                                                + "[] = {\n"));
    } else {
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, usageText());
        // Every refused label gets this same message, whether it is too long, starts with a digit,
        // or is a keyword, register, instruction or predefined name.
        EXPECT_EQ(run.err.toStdString(),
                  std::string("Wrong value for --label: '") + c.label
                      + "', it takes letters, digits and _ (at most 64 with the _nametable or "
                        "_attributes after it, no digit first, no C keyword, no name of the "
                        "compiler's, no 6502 register, instruction or address size)!\n");
        // A refused label must stop the run before any output file is created.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.c")));
    }
}

// A plain listing adds no suffix, so 64 characters pass and 65 are refused. With a suffix the name
// and suffix together count: 54 + "_nametable" (10) is 64 and passes, while 54 + "_attributes"
// (11) is 65 and is refused.
const std::string longest(64, 'q');
const std::string tooLong(65, 'q');

// _x is accepted and _Pragma refused, so a leading underscore alone does not make a name refused.
INSTANTIATE_TEST_SUITE_P(
    Lumarc, Label,
    testing::Values(LabelCase{"Plain", "hero", true}, LabelCase{"Underscores", "_title_2", true},
                    LabelCase{"MixedCase", "HeroTiles", true},
                    LabelCase{"SixtyFour", longest.c_str(), true},
                    // ca65 takes "s" and "if" as labels; only gcc refuses "if".
                    LabelCase{"RegisterLikeS", "s", true},
                    LabelCase{"SixtyFive", tooLong.c_str(), false},
                    LabelCase{"Empty", "", false}, LabelCase{"DigitFirst", "1up", false},
                    LabelCase{"Hyphen", "hero-tiles", false}, LabelCase{"Dot", "hero.chr", false},
                    LabelCase{"NonAscii", "kachel_\xc3\xa4", false},
                    LabelCase{"CKeyword", "int", false}, LabelCase{"CKeywordIf", "if", false},
                    LabelCase{"Register", "x", false}, LabelCase{"RegisterUpper", "A", false},
                    // ca65 reads "f:" as the far address-size prefix.
                    LabelCase{"FarPrefix", "f", false}, LabelCase{"FarPrefixUpper", "F", false},
                    LabelCase{"Instruction", "lda", false},
                    LabelCase{"InstructionUpper", "JMP", false},
                    LabelCase{"Undocumented", "lax", false},
                    LabelCase{"Cmos", "stz", false},
                    // gcc's and cc65's own names, and gcc's predefined macros.
                    LabelCase{"Cc65Keyword", "far", false},
                    LabelCase{"Cc65Fastcall", "__fastcall__", false},
                    LabelCase{"GccKeyword", "__attribute__", false},
                    LabelCase{"ReservedCapital", "_Pragma", false},
                    LabelCase{"GccMacro", "unix", false},
                    LabelCase{"FileMacro", "__FILE__", false},
                    LabelCase{"SingleUnderscore", "_x", true}),
    [](const auto &info) { return info.param.name; });

// --help and --version stand alone, whatever the count of words.
TEST(LongOptions, HelpAndVersionAlone)
{
    // Nothing should be written here; the last check shows that neither option creates a file.
    QTemporaryDir dir;
    // --help alone succeeds, without a mode letter or any file names.
    const Outcome help = runLumarc({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.startsWith("Usage: " LUMARC_BIN " -r|-c|-s [option...] inputPicture "
                                    "outputPicture\n"))
        << help.out.toStdString();
    // The space after -r, -c and -s keeps the first line's "-r|-c|-s" from meeting the check, so
    // each mode must be described in its own words.
    for (const char *option : {"--label", "--unique", "--nametable", "--first-tile",
                               "--attributes", "--help", "--version", "-r ", "-c ", "-s "})
        EXPECT_TRUE(help.out.contains(option)) << option;

    // The version line is the program name followed by the version the build was given.
    const Outcome version = runLumarc({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "lumarc " LUMARC_VERSION "\n");

    // The letters alone keep their short usage text and status.
    EXPECT_EQ(runLumarc({"-h"}, dir.path()).out, usageText());
    // Neither option may leave anything behind in the folder, not even an empty file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

} // namespace
