// --show and --changes through the built program: on pictures that fit, the
// picture shown is the picture itself, pixel for pixel, in every form of
// output it is decoded from; nothing is drawn as changed; and the two
// pictures are refused and checked as every output is.
#include "run.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// Colours of NES Screen Tool's table, by number.
const QRgb sky = qRgb(0x68, 0x88, 0xFC);        // $22
const QRgb paleBlue = qRgb(0xA4, 0xE4, 0xFC);   // $31
const QRgb lightBlue = qRgb(0x3C, 0xBC, 0xFC);  // $21
const QRgb white = qRgb(0xFC, 0xFC, 0xFC);      // $30
const QRgb paleYellow = qRgb(0xF8, 0xD8, 0x78); // $38
const QRgb yellow = qRgb(0xF8, 0xB8, 0x00);     // $28
const QRgb red = qRgb(0xF8, 0x38, 0x00);        // $16
const QRgb seaGreen = qRgb(0x00, 0xA8, 0x44);   // $1B
const QRgb green = qRgb(0x58, 0xD8, 0x54);      // $2A
const QRgb darkGreen = qRgb(0x00, 0x68, 0x00);  // $0A
const QRgb orange = qRgb(0xFC, 0xA0, 0x44);     // $27
const QRgb brown = qRgb(0xE4, 0x5C, 0x10);      // $17
const QRgb darkBrown = qRgb(0x88, 0x14, 0x00);  // $07

// Row n is sub-palette n and column c is colour c; every row starts with sky as the common
// backdrop. This is the same order as the numbers in the list below, so fittingPicture's colours
// always fit it.
const QRgb subPalettes[4][4] = {{sky, paleBlue, lightBlue, white},
                                {sky, paleYellow, yellow, red},
                                {sky, seaGreen, green, darkGreen},
                                {sky, orange, brown, darkBrown}};
// These are the same colours as subPalettes, as hex numbers: commas separate colours and slashes
// separate the four sub-palettes.
const char list[] = "22,31,21,30/22,38,28,16/22,1b,2a,0a/22,27,17,07";

// A picture that fits: each 16x16 area in one sub-palette, each 8x16 pair
// of tiles a lopsided pattern, mirrored in odd columns of tiles and odd rows
// of pairs (so that metasprites flip), and a few tiles repeated. A sprite sheet's backdrop is
// see-through.
QImage fittingPicture(int width, int height, bool seeThrough)
{
    // ARGB32 keeps an alpha channel, so the see-through backdrop of a sprite sheet survives the
    // save to PNG.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int tx = x / 8;
            // px runs 7..0 in odd tile columns and py runs 15..0 in odd 16-row bands, so the same
            // 8x16 pattern appears mirrored left-right and top-bottom. For example, x=9 gives tx=1
            // and px=6.
            const int px = tx % 2 ? 7 - x % 8 : x % 8, py = y / 16 % 2 ? 15 - y % 16 : y % 16;
            // The pattern is lopsided so that a mirror is never the same as the original, and tile
            // columns 4 and 5 are shifted by one colour so they differ from the rest. Worked:
            // x=9,y=0 gives (36+0)/2=18, 18%4=2; x=32,y=0 gives 0+0+1=1.
            const int color = ((px * px + 3 * py) / 2 + py / 8 + (tx / 2 == 2 ? 1 : 0)) % 4;
            // The sub-palette steps every 16 pixels across and by 2 per 16-pixel band down, modulo
            // 4. For example, x=32,y=0 gives 2 (sea green for colour 1), and x=0,y=32 wraps to
            // (0+4)%4=0.
            const int palette = (x / 16 + 2 * (y / 16)) % 4;
            // Colour 0 is the shared sky backdrop, or fully transparent black when the picture
            // stands for sprites.
            image.setPixel(x, y, color == 0 && seeThrough
                                     ? qRgba(0, 0, 0, 0)
                                     : subPalettes[palette][color]);
        }
    }
    return image;
}

// This is one run of the program whose --show and --changes outputs are checked against
// fittingPicture.
struct ShownCase {
    const char *name;
    QStringList args; // with --show shown.png --changes changes.png in.png out.chr after them
    bool sprites;     // the backdrop see-through, in the picture and in what is shown
    // picture is the size drawn; converted is the size expected of both shown.png and changes.png.
    QSize picture, converted;
    // When non-empty, these bytes are written to bank.chr before the run. 48 bytes are three tiles
    // of 16 bytes each.
    QByteArray bank = {}; // bank.chr, where given
};

std::vector<ShownCase> shownCases()
{
    // At 44x36, only whole cells are expected back: 44/8=5 and 36/8=4 tiles give 40x32. With 16x16
    // frames, 44/16=2 and 36/16=2 give 32x32, and 16x32 frames also give 2x1, which is 32x32.
    const QSize picture(44, 36), tiles(40, 32), frames(32, 32);
    return {
        {"ListedScreen", {"--colors", list, "--screen", "o.scr", "--palette", "o.pal"}, false, picture, tiles},
        {"AutoUniqueScreen", {"--colors", "auto", "--unique", "--screen", "o.scr", "--palette", "o.pal"}, false, picture, tiles},
        {"RleScreen", {"--colors", list, "--unique", "--screen", "o.scr", "--rle", "--first-tile", "7"}, false, picture, tiles},
        {"RleNametableAttributes", {"--colors", "auto", "--unique", "--nametable", "o.nam", "--attributes", "o.atr", "--rle"}, false, picture, tiles},
        {"AfterABank", {"--colors", list, "--unique", "--tiles-from", "bank.chr", "--nametable", "o.nam", "--attributes", "o.atr", "--first-tile", "1"}, false, picture, tiles, QByteArray(48, '\x5a')},
        {"SpritesAfterABank", {"--colors", list, "--metasprites", "o.ms", "--frame", "16x16", "--tiles-from", "bank.chr"}, true, picture, frames, QByteArray(48, '\x5a')},
        {"AttributesAlone", {"--colors", list, "--attributes", "o.atr"}, false, picture, tiles},
        {"MetatilesByColumns", {"--colors", list, "--metatiles", "o.mt", "--map", "o.map", "--map-order", "columns", "--first-tile", "2", "--rle"}, false, {48, 32}, {48, 32}},
        {"Sprites", {"--colors", list}, true, picture, tiles},
        {"UniqueSprites", {"--colors", "auto:22", "--unique", "--palette", "o.pal"}, true, picture, tiles},
        {"Sprites8x16", {"--colors", list, "--order", "8x16", "--unique"}, true, picture, tiles},
        {"Metasprites", {"--colors", list, "--metasprites", "o.ms", "--frame", "16x16", "--origin", "8,8", "--first-tile", "5"}, true, picture, frames},
        {"Metasprites8x16", {"--colors", list, "--metasprites", "o.ms", "--frame", "16x32", "--order", "8x16"}, true, picture, frames},
    };
}

// This fixture has no state of its own; each case comes from shownCases() through GetParam().
class Shown : public testing::TestWithParam<ShownCase> {};

// The picture that fits comes back whole: the oracle is the picture itself.
TEST_P(Shown, IsThePictureAndNothingChanged)
{
    const ShownCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage picture =
        fittingPicture(c.picture.width(), c.picture.height(), c.sprites);
    // The picture is saved first because the run reads in.png from the temporary directory, which
    // is its working directory.
    ASSERT_TRUE(picture.save(dir.filePath("in.png")));
    if (!c.bank.isEmpty()) {
        ASSERT_TRUE(writeFile(dir.filePath("bank.chr"), c.bank));
    }
    // The fixed tail puts the outputs under test and the input and output file names after each
    // case's own options.
    const QStringList args = QStringList{"-r"} + c.args
                           + QStringList{"--show", "shown.png", "--changes", "changes.png",
                                         "in.png", "out.chr"};
    const Outcome run = runLumarc(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("Fit")) << run.out.toStdString();

    // Both outputs are converted to ARGB32 so pixels compare as QRgb with alpha, whatever format
    // the PNGs were saved in.
    const QImage shown = QImage(dir.filePath("shown.png")).convertToFormat(QImage::Format_ARGB32);
    const QImage changes =
        QImage(dir.filePath("changes.png")).convertToFormat(QImage::Format_ARGB32);
    // Size is checked before the loop because the loop walks shown's pixels and indexes picture
    // and changes with them.
    ASSERT_EQ(shown.size(), c.converted);
    ASSERT_EQ(changes.size(), c.converted);
    int wrong = 0, notFaint = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb own = picture.pixel(x, y), is = shown.pixel(x, y);
            // Under zero alpha only the transparency is compared, not the hidden RGB; opaque
            // pixels must match exactly.
            const bool same = qAlpha(own) == 0 ? qAlpha(is) == 0 : is == own;
            // Every mismatch is counted, but only the first three are reported, which keeps the
            // output short on a wholesale failure.
            if (!same && wrong++ < 3)
                ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << is << " for "
                              << own;
            const QRgb drawn = changes.pixel(x, y);
            // An unchanged pixel is see-through where shown is see-through, and elsewhere an
            // opaque grey of level 192 or above. Any other value counts as drawn changed.
            const bool faint = qAlpha(is) == 0
                                 ? qAlpha(drawn) == 0
                                 : qAlpha(drawn) == 255 && qRed(drawn) == qGreen(drawn)
                                       && qGreen(drawn) == qBlue(drawn) && qRed(drawn) >= 192;
            if (!faint && notFaint++ < 3)
                ADD_FAILURE() << "changes at " << x << "," << y << ": " << std::hex << drawn;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(notFaint, 0);
}

// Each instance is named after its case, so a failure names the run.
INSTANTIATE_TEST_SUITE_P(Lumarc, Shown, testing::ValuesIn(shownCases()),
                         [](const testing::TestParamInfo<ShownCase> &info) {
                             return std::string(info.param.name);
                         });

// The lightness of the picture shows through the faint grey: black 192,
// white ($30, L* 99) 254.
TEST(Changes, GreyFollowsLightness)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The picture is all black except one white pixel, to test both ends of the grey scale.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 0));
    picture.setPixel(3, 4, white);
    ASSERT_TRUE(picture.save(dir.filePath("in.png")));
    const Outcome run = runLumarc({"-r", "--colors", "0f,30", "--nametable", "o.nam", "--changes",
                                   "changes.png", "in.png", "out.chr"},
                                  dir.path());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QImage changes(dir.filePath("changes.png"));
    // This is black's grey, the lowest level the Shown test allows.
    EXPECT_EQ(changes.pixel(0, 0), qRgb(192, 192, 192));
    EXPECT_EQ(changes.pixel(3, 4), qRgb(254, 254, 254));
}

// The colours are those of the table the run uses: an emulator's, given.
TEST(Shown, InTheTableGiven)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is 64 entries of three bytes, 192 bytes in all. Every entry differs from the
    // built-in table, so matching colours prove the file was used. For example, $16 is (88, 167,
    // 22).
    QByteArray pal; // colour n is 4n, 255 - 4n, n
    for (int n = 0; n < 64; ++n)
        pal += QByteArray(1, char(4 * n)) + char(255 - 4 * n) + char(n);
    ASSERT_TRUE(writeFile(dir.filePath("nes.pal"), pal));
    const auto color = [](int n) { return qRgb(4 * n, 255 - 4 * n, n); };
    const int numbers[] = {0x0f, 0x16, 0x27, 0x30};
    QImage picture(16, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, color(numbers[(x + y / 2) % 4]));
    ASSERT_TRUE(picture.save(dir.filePath("in.png")));
    const Outcome run = runLumarc({"-r", "--nes-palette", "nes.pal", "--colors", "0f,16,27,30",
                                   "--nametable", "o.nam", "--show", "shown.png", "in.png",
                                   "out.chr"},
                                  dir.path());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QImage shown = QImage(dir.filePath("shown.png")).convertToFormat(QImage::Format_RGB32);
    // Equality of whole images checks every pixel and the size together.
    EXPECT_EQ(shown, picture);
}

struct RefusedCase {
    const char *name;
    QStringList args;
    int status;
    QByteArray err;
};

// Refused before anything is written, or not written when the run fails:
// the picture and the fixture stay as they were, no other file appears.
TEST(Shown, RefusedAsEveryOutput)
{
    // The expected statuses are 254 for an output that clashes with the input or another output,
    // 255 for an option missing --colors, and 1 for a picture that does not fit.
    const RefusedCase cases[] = {
        {"ShowIsInput", {"--colors", list, "--show", "in.png"}, 254,
         "Cant open outputFile (Picture) 'in.png', it is the inputPicture!\n"},
        {"ChangesIsInput", {"--colors", list, "--changes", "./in.png"}, 254,
         "Cant open outputFile (Picture) './in.png', it is the inputPicture!\n"},
        {"ShowIsPreview", {"--colors", list, "--preview", "p.png", "--show", "p.png"}, 254,
         "Cant open outputFile (Picture) 'p.png', it is outputFile 'p.png' already!\n"},
        {"ChangesIsShow", {"--colors", list, "--show", "s.png", "--changes", "s.png"}, 254,
         "Cant open outputFile (Picture) 's.png', it is outputFile 's.png' already!\n"},
        {"ShowIsTiles", {"--colors", list, "--show", "out.chr"}, 254,
         "Cant open outputFile (Picture) 'out.chr', it is outputFile 'out.chr' already!\n"},
        {"NoColors", {"--show", "s.png"}, 255, "Option --show needs --colors (a list, auto or fit)!\n"},
        {"NoColorsChanges", {"--unique", "--changes", "c.png"}, 255,
         "Option --changes needs --colors (a list, auto or fit)!\n"},
        {"PictureRefused", {"--colors", "22,31/22,38", "--show", "s.png", "--changes", "c.png"}, 1,
         "Picture area of 8x8 Pixel at 0,0 uses colors $21 #3cbcfc, $31 #a4e4fc, $30 #fcfcfc, no "
         "sub-palette of --colors holds them all!\n"},
    };
    for (const RefusedCase &c : cases) {
        // This labels any failure inside the loop with the case's name.
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The picture is 16x16 and opaque; it fits the list, so only the named option or colours
        // cause each refusal.
        const QImage picture = fittingPicture(16, 16, false);
        ASSERT_TRUE(picture.save(dir.filePath("in.png")));
        // The input's bytes are kept to prove that no run overwrote it, even where an output names
        // in.png.
        const QByteArray before = readFile(dir.filePath("in.png"));
        const Outcome run = runLumarc(QStringList{"-r"} + c.args + QStringList{"in.png", "out.chr"},
                                      dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.toStdString(), c.err.toStdString());
        EXPECT_EQ(readFile(dir.filePath("in.png")), before);
        // in.png is the only file left: no out.chr, shown or changes picture, or preview was
        // written.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"in.png"});
    }
}

} // namespace
