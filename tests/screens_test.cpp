// Screens that share a bank: --tiles-from, --screen and --rle, run through
// the built program on pictures made here. Every expected byte and line is
// spelled out; packed outputs are also unpacked by the test's own decoder.
#include "pictures.h"
#include "run.h"
#include "unrle.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Every successful run ends its standard output with this line; lines() and the cases without
// --unique append it after their own lines.
const char done[] = "Done ...\n";
// nt.bin holds these bytes before the first run, so a case that expects nt.bin unchanged compares
// it with this value.
const QByteArray oldContents = "old\n";
// expectFiles tells this apart from an empty file by isNull, so QByteArray("") would instead
// require a file of no bytes.
const QByteArray absent; // null: the file must not exist

// A tile that none of A-D equals: its first byte is `number`, its second 0x55.
QByteArray otherTile(int number)
{
    // The 16 bytes are plane 0 followed by plane 1, as in tileA to tileD. Second byte 0x55 differs
    // from that byte in A (ff), B (00), C (ff) and D (80), so no other tile matches any of them.
    // The first byte keeps tiles numbered 0 to 255 apart from each other.
    QByteArray tile(16, 0);
    tile[0] = char(number);
    tile[1] = 0x55;
    return tile;
}

// These are count tiles, numbered 0 to count-1 and all distinct. many.chr takes 254 of them,
// leaving nametable numbers fe and ff for one.png's A and B.
QByteArray otherTiles(int count)
{
    QByteArray tiles;
    for (int t = 0; t < count; ++t)
        tiles += otherTile(t);
    return tiles;
}

// One run of the program and what it must give.
struct Step {
    QStringList args;
    // The exit status expected. The cases below use 0 for success, 1 for a failed read, pack or
    // conversion, 254 for an option naming the input or an output, and 255 for options that do not
    // go together.
    int status;
    QByteArray out;
    QByteArray err;
};

// All steps of a case run in order in the same fixture folder, so a later step reads the files an
// earlier one wrote, such as bank.chr.
struct ScreenCase {
    const char *name;
    std::vector<Step> steps;
    // Every file the runs may touch, with its contents after the last; a
    // null QByteArray() means it must not exist. nt.bin holds oldContents
    // before the first run.
    std::map<QString, QByteArray> files;
};
// GoogleTest prints a failing parameter by its name instead of dumping the bytes of its files.
void PrintTo(const ScreenCase &c, std::ostream *os) { *os << c.name; }

// The fixture files besides the pictures, with their contents.
std::map<QString, QByteArray> fixtureFiles()
{
    // dup.chr repeats A so that repeats in a bank can be seen keeping their places. half.chr is
    // half a tile and empty.chr has no bytes. many.chr's 254 tiles bring the bank up to the 256
    // nametable numbers.
    return {{"nt.bin", oldContents},
            {"dup.chr", tileA + tileA + tileB},
            {"pair.chr", tileB + tileD},
            {"three.chr", tileA + tileB + tileC},
            {"half.chr", tileA.left(8)},
            {"empty.chr", ""},
            {"many.chr", otherTiles(254)}};
}

// This is the standard output of a successful --unique run: the conversion line, the tile count
// line, then done. For example, lines("Convert Image 2x1 Tiles", "Keep 2 distinct Tiles") gives
// three lines.
QByteArray lines(const char *convert, const QByteArray &keep)
{
    return QByteArray(convert) + "\n" + keep + "\n" + done;
}

std::vector<ScreenCase> screenCases()
{
    // A refused run must leave nt.bin exactly as the fixture wrote it.
    const QByteArray untouched = oldContents;
    // Converting one.png (tiles A B) with no bank keeps its two distinct tiles.
    const QByteArray ab = lines("Convert Image 2x1 Tiles", "Keep 2 distinct Tiles");
    // The first run writes bank.chr with no --tiles-from. growTwo and growThree both read bank.chr
    // and write it back, so the bank grows from run to run.
    const QStringList growOne = {"-r", "--unique", "--nametable", "1.nam", "one.png", "bank.chr"};
    const QStringList growTwo = {"-r", "--unique", "--tiles-from", "bank.chr", "--nametable",
                                 "2.nam", "two.png", "bank.chr"};
    const QStringList growThree = {"-r", "--unique", "--tiles-from", "bank.chr", "--nametable",
                                   "3.nam", "three.png", "bank.chr"};
    const Step one = {growOne, 0, ab, ""};
    const Step two = {growTwo, 0, lines("Convert Image 2x1 Tiles", "Keep 3 distinct Tiles, 1 new"), ""};
    const Step three = {growThree, 0,
                        lines("Convert Image 2x2 Tiles", "Keep 4 distinct Tiles, 1 new"), ""};
    // The bank already holds D after three, so a repeat finds nothing new and must leave grown
    // byte for byte as it was.
    const Step threeAgain = {growThree, 0,
                             lines("Convert Image 2x2 Tiles", "Keep 4 distinct Tiles, 0 new"), ""};
    // Worked through: one.png A B gives bank A B and nametable 00 01. two.png C A finds A at 0 and
    // adds C as 2, giving 02 00. three.png D B / C C adds D as 3, giving 03 01 02 02 and a bank of
    // A B C D.
    const std::map<QString, QByteArray> grown = {{"bank.chr", tileA + tileB + tileC + tileD},
                                                 {"1.nam", QByteArray::fromHex("0001")},
                                                 {"2.nam", QByteArray::fromHex("0200")},
                                                 {"3.nam", QByteArray::fromHex("03010202")}};
    // --first-tile adds its value to every number, for example 0x10 + 3 = 0x13. With 254 bank
    // tiles, A and B take fe and ff; from 1 on they would need 256, so the run is refused. In
    // ScreenOfQuarters, e4 is bits 11 10 01 00. Bits 0-1 hold the top-left area's sub-palette 0,
    // bits 2-3 top-right 1, bits 4-5 bottom-left 2, and bits 6-7 bottom-right 3.
    // RleScreenAndAttributes packs as tag 01, literal 00, then 01 0f for fifteen more zeros.
    return {
        // --tiles-from. one.png is A B, two.png C A, three.png D B / C C.
        {"SameBankTwice",
         {one,
          {{"-r", "--unique", "--tiles-from", "bank.chr", "--nametable", "again.nam", "one.png",
            "again.chr"},
           0,
           lines("Convert Image 2x1 Tiles", "Keep 2 distinct Tiles, 0 new"),
           ""}},
         {{"bank.chr", tileA + tileB},
          {"again.chr", tileA + tileB},
          {"1.nam", QByteArray::fromHex("0001")},
          {"again.nam", QByteArray::fromHex("0001")}}},
        {"BankGrownOverThreePictures", {one, two, three}, grown},
        {"GrowthRunTwiceChangesNothing", {one, two, three, threeAgain}, grown},
        // The bank's repeats keep their places; the first of them counts.
        {"RepeatsInTheBankKept",
         {{{"-r", "--unique", "--tiles-from", "dup.chr", "--nametable", "nt.bin", "two.png",
            "out.chr"},
           0,
           lines("Convert Image 2x1 Tiles", "Keep 4 distinct Tiles, 1 new"),
           ""}},
         {{"out.chr", tileA + tileA + tileB + tileC}, {"nt.bin", QByteArray::fromHex("0300")}}},
        {"FirstTileAddsToTheBanksNumbers",
         {{{"-r", "--unique", "--tiles-from", "three.chr", "--nametable", "nt.bin", "--first-tile",
            "16", "three.png", "out.chr"},
           0,
           lines("Convert Image 2x2 Tiles", "Keep 4 distinct Tiles, 1 new"),
           ""}},
         {{"out.chr", tileA + tileB + tileC + tileD}, {"nt.bin", QByteArray::fromHex("13111212")}}},
        {"BankInCSource",
         {{{"-c", "--unique", "--tiles-from", "pair.chr", "one.png", "out.c"},
           0,
           lines("Convert Image 2x1 Tiles", "Keep 3 distinct Tiles, 1 new"),
           ""}},
         {{"out.c", "unsigned char picData[] = {\n" + QByteArray("\t0x0,\n").repeated(8)
                        + QByteArray("\t0xff,\n").repeated(8)
                        + QByteArray("\t0x80,\n").repeated(8) + QByteArray("\t0x0,\n").repeated(8)
                        + QByteArray("\t0xff,\n").repeated(8) + QByteArray("\t0x0,\n").repeated(7)
                        + "\t0x0\n};\n"}}},
        // 8x16: the bank is pairs; the picture's sprites are (A,C) and (B,D).
        {"PairsWithSprites",
         {{{"-r", "--unique", "--order", "8x16", "--tiles-from", "pair.chr", "four.png", "out.chr"},
           0,
           lines("Convert Image 2x2 Tiles", "Keep 4 distinct Tiles, 2 new"),
           ""}},
         {{"out.chr", tileB + tileD + tileA + tileC}}},
        {"OddTilesAreNoPairs",
         {{{"-r", "--unique", "--order", "8x16", "--tiles-from", "three.chr", "four.png",
            "out.chr"},
           1,
           "",
           "Cant read --tiles-from 'three.chr': 48 bytes are no whole 8x16 pairs of 32!\n"}},
         {{"out.chr", absent}}},
        // The nametable's 256 numbers count the bank's 254 tiles.
        {"BankAndPictureFillTheNumbers",
         {{{"-r", "--unique", "--tiles-from", "many.chr", "--nametable", "nt.bin", "one.png",
            "out.chr"},
           0,
           lines("Convert Image 2x1 Tiles", "Keep 256 distinct Tiles, 2 new"),
           ""}},
         {{"out.chr", otherTiles(254) + tileA + tileB}, {"nt.bin", QByteArray::fromHex("feff")}}},
        {"BankAndPicturePastTheNumbers",
         {{{"-r", "--unique", "--tiles-from", "many.chr", "--screen", "nt.bin", "--first-tile",
            "1", "one.png", "out.chr"},
           1,
           "Convert Image 2x1 Tiles\nKeep 256 distinct Tiles, 2 new\n",
           "Picture needs 256 Tiles from number 1 on, a nametable holds numbers up to 255 only!\n"}},
         {{"out.chr", absent}, {"nt.bin", untouched}}},
        // Refusals: nothing touched.
        {"BankIsThePicture",
         {{{"-r", "--unique", "--tiles-from", "./one.png", "--nametable", "nt.bin", "one.png",
            "out.chr"},
           254,
           "",
           "Cant read --tiles-from './one.png', it is the inputPicture!\n"}},
         {{"out.chr", absent}, {"nt.bin", untouched}}},
        {"BankIsTheNametable",
         {{{"-r", "--unique", "--tiles-from", "nt.bin", "--nametable", "nt.bin", "one.png",
            "out.chr"},
           254,
           "",
           "Cant read --tiles-from 'nt.bin', it is outputFile 'nt.bin', which only the tile "
           "outputFile may be!\n"}},
         {{"out.chr", absent}, {"nt.bin", untouched}}},
        {"BankIsTheTextTileOutput",
         {{{"-c", "--unique", "--tiles-from", "nt.bin", "one.png", "nt.bin"},
           254,
           "",
           "Cant read --tiles-from 'nt.bin', it is outputFile 'nt.bin', which holds text with -c "
           "and -s, not raw CHR!\n"}},
         {{"nt.bin", untouched}}},
        // An output not there yet is known by its name.
        {"BankIsANewNametable",
         {{{"-r", "--unique", "--tiles-from", "./new.nam", "--nametable", "new.nam", "one.png",
            "out.chr"},
           254,
           "",
           "Cant read --tiles-from './new.nam', it is outputFile 'new.nam', which only the tile "
           "outputFile may be!\n"}},
         {{"out.chr", absent}, {"new.nam", absent}}},
        {"BankIsANewTextTileOutput",
         {{{"-c", "--unique", "--tiles-from", "new.c", "one.png", "new.c"},
           254,
           "",
           "Cant read --tiles-from 'new.c', it is outputFile 'new.c', which holds text with -c "
           "and -s, not raw CHR!\n"}},
         {{"new.c", absent}}},
        {"BankMissing",
         {{{"-r", "--unique", "--tiles-from", "nosuch.chr", "--nametable", "nt.bin", "one.png",
            "out.chr"},
           1,
           "",
           "Cant read --tiles-from 'nosuch.chr': No such file or directory!\n"}},
         {{"out.chr", absent}, {"nt.bin", untouched}}},
        {"BankEmpty",
         {{{"-r", "--unique", "--tiles-from", "empty.chr", "one.png", "out.chr"},
           1,
           "",
           "Cant read --tiles-from 'empty.chr': it is empty!\n"}},
         {{"out.chr", absent}}},
        {"BankNoWholeTile",
         {{{"-r", "--unique", "--tiles-from", "half.chr", "one.png", "out.chr"},
           1,
           "",
           "Cant read --tiles-from 'half.chr': 8 bytes are no whole Tiles of 16!\n"}},
         {{"out.chr", absent}}},
        {"BankNeedsUnique",
         {{{"-r", "--tiles-from", "three.chr", "one.png", "out.chr"},
           255,
           "",
           "Option --tiles-from needs --unique, --metasprites or --metatiles!\n"}},
         {{"out.chr", absent}}},

        // --screen: the nametable, then the attribute table.
        {"ScreenOfQuarters",
         {{{"-r", "--unique", "--screen", "sc.bin", "quarters.png", "out.chr"},
           0,
           lines("Convert Image 4x4 Tiles", "Keep 1 distinct Tiles"),
           ""}},
         {{"out.chr", tileA}, {"sc.bin", QByteArray(16, 0) + QByteArray::fromHex("e4")}}},
        {"ScreenBesideTheOtherTwo",
         {{{"-r", "--nametable", "nt.bin", "--attributes", "at.bin", "--screen", "sc.bin",
            "--first-tile", "3", "four.png", "out.chr"},
           0,
           QByteArray("Convert Image 2x2 Tiles\n") + done,
           ""}},
         {{"nt.bin", QByteArray::fromHex("03040506")},
          {"at.bin", QByteArray::fromHex("00")},
          {"sc.bin", QByteArray::fromHex("0304050600")}}},
        {"ScreenSymbolInC",
         {{{"-c", "--label", "title", "--screen", "sc.c", "one.png", "out.c"},
           0,
           QByteArray("Convert Image 2x1 Tiles\n") + done,
           ""}},
         {{"sc.c", "unsigned char title_screen[] = {\n\t0x0,\n\t0x1,\n\t0x0\n};\n"}}},
        {"ScreenSymbolInAssembler",
         {{{"-s", "--screen", "sc.s", "one.png", "out.s"},
           0,
           QByteArray("Convert Image 2x1 Tiles\n") + done,
           ""}},
         {{"sc.s", "picdata_screen:\n\t.byte $0\n\t.byte $1\n\t.byte $0\n\n"}}},
        {"ScreenAreaMixesSubPalettes",
         {{{"-r", "--screen", "sc.bin", "mixed.png", "out.chr"},
           1,
           "Convert Image 4x4 Tiles\n",
           "Picture area of 16x16 Pixel at 16,16 uses sub-palettes 3 and 0, only one allowed!\n"}},
         {{"out.chr", absent}, {"sc.bin", absent}}},
        {"ScreenNotWithSprites",
         {{{"-r", "--screen", "sc.bin", "--order", "8x16", "four.png", "out.chr"},
           255,
           "",
           "Option --screen does not go with --order 8x16!\n"}},
         {{"out.chr", absent}, {"sc.bin", absent}}},
        {"ScreenIsThePicture",
         {{{"-r", "--screen", "./one.png", "one.png", "out.chr"},
           254,
           "",
           "Cant open outputFile (Picture) './one.png', it is the inputPicture!\n"}},
         {{"out.chr", absent}}},

        // --rle: 00 01 02 03 has the tag 04.
        {"RleNametable",
         {{{"-r", "--rle", "--nametable", "nt.bin", "four.png", "out.chr"},
           0,
           QByteArray("Convert Image 2x2 Tiles\n") + done,
           ""}},
         {{"out.chr", tileA + tileB + tileC + tileD},
          {"nt.bin", QByteArray::fromHex("04000102030400")}}},
        // Sixteen 00 and E4: one literal, 15 repeats, then E4.
        {"RleScreenAndAttributes",
         {{{"-r", "--unique", "--rle", "--screen", "sc.bin", "--attributes", "at.bin",
            "quarters.png", "out.chr"},
           0,
           lines("Convert Image 4x4 Tiles", "Keep 1 distinct Tiles"),
           ""}},
         {{"sc.bin", QByteArray::fromHex("0100010fe40100")},
          {"at.bin", QByteArray::fromHex("00e40000")}}},
        {"RleInAssembler",
         {{{"-s", "--label", "lv", "--rle", "--nametable", "nt.s", "four.png", "out.s"},
           0,
           QByteArray("Convert Image 2x2 Tiles\n") + done,
           ""}},
         {{"nt.s", "lv_nametable:\n\t.byte $4\n\t.byte $0\n\t.byte $1\n\t.byte $2\n\t.byte $3\n"
                   "\t.byte $4\n\t.byte $0\n\n"}}},
        {"RleEveryValueUsed",
         {{{"-r", "--rle", "--nametable", "nt.bin", "--screen", "sc.bin", "all.png", "out.chr"},
           1,
           "Convert Image 256x1 Tiles\n",
           "Cant pack outputFile 'nt.bin' with --rle: it uses all 256 byte values, none is left "
           "for the tag; leave --rle out or use fewer distinct Tiles!\n"}},
         {{"out.chr", absent}, {"nt.bin", untouched}, {"sc.bin", absent}}},
        {"RleNeedsAnOutputToPack",
         {{{"-r", "--rle", "four.png", "out.chr"},
           255,
           "",
           "Option --rle needs --nametable, --attributes, --screen or --map!\n"}},
         {{"out.chr", absent}}},
        {"RleNotWithReverse",
         {{{"--reverse", "--rle", "three.chr", "out.png"},
           255,
           "",
           "Option --rle does not go with --reverse!\n"}},
         {{"out.png", absent}}},
    };
}

// Each case gets a fresh temporary folder holding the pictures and fixture files, so no case sees
// another's outputs.
class Screens : public testing::TestWithParam<ScreenCase>
{
protected:
    // The pictures are saved as PNG through Qt. The tile letters follow tileIndex, so one.png is
    // the 16x8 pair A B.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(tilePicture({"AB"}).save(path("one.png")));
        ASSERT_TRUE(tilePicture({"CA"}).save(path("two.png")));
        ASSERT_TRUE(tilePicture({"DB", "CC"}).save(path("three.png")));
        ASSERT_TRUE(tilePicture({"AB", "CD"}).save(path("four.png")));
        // 32x32: four 16x16 areas of sub-palettes 0 (top left), 1, 2 and 3, colour 1.
        const auto quarter = [](int x, int y) { return 1 + 4 * (x / 16) + 8 * (y / 16); };
        // A 16-colour palette is needed because the bottom-right area uses index 13.
        ASSERT_TRUE(indexedPicture(32, 32, quarter, 16).save(path("quarters.png")));
        // Pixel (20, 17) lies in the bottom-right 16x16 area (x and y from 16 to 31), which uses
        // sub-palette 3. That pixel holds index 1 from sub-palette 0, so the program must refuse
        // the area at 16,16.
        ASSERT_TRUE(indexedPicture(
                        32, 32, [&](int x, int y) { return x == 20 && y == 17 ? 1 : quarter(x, y); },
                        16)
                        .save(path("mixed.png")));
        // 256 tiles, tile t spelling t in plane 0's first row.
        ASSERT_TRUE(indexedPicture(2048, 8, [](int x, int y) {
                        // Tile t covers x from 8t to 8t+7. Column x % 8 of row 0 takes bit 7 - x %
                        // 8 of t, so that plane 0 row reads t. All 256 tiles differ, and the
                        // nametable then holds every byte value, leaving no tag free for --rle.
                        return y == 0 ? ((x / 8) >> (7 - x % 8)) & 1 : 0;
                    }).save(path("all.png")));
        // The fixtures are written after the pictures. A failed write stops SetUp, so the test
        // body never runs against a half-built folder.
        for (const auto &[name, contents] : fixtureFiles())
            ASSERT_TRUE(writeFile(path(name), contents));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // The folder and all it holds are removed when the fixture is destroyed after each case.
    QTemporaryDir dir;
};

TEST_P(Screens, OutputsAndLines)
{
    const ScreenCase &c = GetParam();
    // Each step runs in the case's folder. A mismatch is tagged with the step's index, so a
    // failure in a multi-step case names its run.
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step &step = c.steps[i];
        const Outcome run = runLumarc(step.args, dir.path());
        EXPECT_EQ(run.status, step.status) << "run " << i;
        EXPECT_EQ(run.out.toStdString(), step.out.toStdString()) << "run " << i;
        EXPECT_EQ(run.err.toStdString(), step.err.toStdString()) << "run " << i;
    }
    // This checks only the files the case names; a null entry there checks the file does not
    // exist.
    expectFiles(QDir(dir.path()), c.files);
    // The fixtures are as they were, unless named above, and nothing else
    // is there but the tile output.
    const std::map<QString, QByteArray> fixtures = fixtureFiles();
    // Fixtures the case does not name must be byte-for-byte unchanged. For example, BankInCSource
    // reads pair.chr but must leave it as it was.
    for (const auto &[name, contents] : fixtures) {
        if (!c.files.count(name)) {
            EXPECT_EQ(readFile(path(name)), contents) << name.toStdString();
        }
    }
    // Any other file must be a picture, a tile output named out.*, a fixture or a file the case
    // names. This catches a run that wrote an output no case expected.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::System))
        EXPECT_TRUE(name.endsWith(".png") || name.startsWith("out.") || fixtures.count(name)
                    || c.files.count(name))
            << name.toStdString();
}

// Each test instance is named after its case instead of a running number.
INSTANTIATE_TEST_SUITE_P(Lumarc, Screens, testing::ValuesIn(screenCases()),
                         [](const auto &info) { return info.param.name; });

// Packed outputs unpack into the plain ones: the example background and
// random screens of up to 256 tiles, in every encoding's raw bytes.
TEST(RleScreens, UnpackIntoThePlainOutputs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // LUMARC_SOURCE_DIR comes from the build. The example background is converted along with the
    // random pictures.
    std::vector<QString> pictures = {QStringLiteral(LUMARC_SOURCE_DIR "/examples/background.png")};
    // A fixed seed makes the same six pictures on every run, so a failure can be repeated.
    std::mt19937 random(2026);
    for (int p = 0; p < 6; ++p) {
        // Tile rows of runs of one random tile among `kinds`, each tile a
        // random pattern of four colours in one sub-palette per 16x16 area.
        const int kinds = 2 + int(random() % 120), width = 64 + 64 * int(random() % 4);
        std::vector<int> kind(size_t(width / 8) * 30);
        // kind is filled with runs of 1 to 40 equal tiles. The inner loop's bound cuts the last
        // run at the end of the vector.
        for (size_t t = 0; t < kind.size();) {
            const int k = int(random() % unsigned(kinds));
            for (unsigned n = 1 + random() % 40; n > 0 && t < kind.size(); --n)
                kind[t++] = k;
        }
        const QString name = dir.filePath(QString("random%1.png").arg(p));
        ASSERT_TRUE(indexedPicture(width, 240, [&](int x, int y) {
                        const int k = kind[size_t(y / 8 * (width / 8) + x / 8)];
                        // Colours 0 to 3 come from k and the pixel's place in its tile, so
                        // different kinds mostly give different tiles. The sub-palette is (x / 16
                        // + y / 16) % 4, which is constant within each 16x16 area, so no area
                        // mixes sub-palettes.
                        const int colour = (k * 7 + (x % 8) * 3 + (y % 8) * k) % 4;
                        return colour + 4 * ((x / 16 + y / 16) % 4);
                    }, 16).save(name));
        pictures.push_back(name);
    }
    for (const QString &picture : pictures) {
        // Each picture is converted twice into the same folder: plain, and with --rle prepended.
        // The outputs differ only in their ending, and the tiles file is overwritten each time.
        for (const QString end : {".raw", ".rle"}) {
            QStringList args = {"-r", "--unique", "--nametable", "nt" + end, "--attributes",
                                "at" + end, "--screen", "sc" + end, picture, "tiles"};
            if (end == ".rle")
                args.prepend("--rle");
            const Outcome run = runLumarc(args, dir.path());
            ASSERT_EQ(run.status, 0) << picture.toStdString() << run.err.toStdString();
        }
        for (const char *part : {"nt", "at", "sc"}) {
            const QByteArray plain = readFile(dir.filePath(QString(part) + ".raw"));
            const QByteArray packed = readFile(dir.filePath(QString(part) + ".rle"));
            QByteArray back;
            // Unpacking each .rle output with the test's own decoder must give back exactly the
            // plain output for the same picture.
            EXPECT_TRUE(unrle(packed, &back)) << picture.toStdString() << " " << part;
            EXPECT_EQ(back.toHex(), plain.toHex()) << picture.toStdString() << " " << part;
        }
        // The plain screen output is the nametable followed directly by the attribute table.
        EXPECT_EQ(readFile(dir.filePath("sc.raw")),
                  readFile(dir.filePath("nt.raw")) + readFile(dir.filePath("at.raw")));
    }
}

} // namespace
