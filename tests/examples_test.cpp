// What ships beside the program: the manual page, the NES example project
// and the tile preview in the README, each checked against the program.
#include "run.h"

#include <QDir>
#include <QImage>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString source = QStringLiteral(LUMARC_SOURCE_DIR);

// Every message text in the sources: the constants named msg..., whose
// pieces around a number or a name (%d, %lld, %s, %02X, %.1f) must each appear in the
// manual.
QStringList messagePieces()
{
    QStringList pieces;
    const QRegularExpression constant(R"re(const char msg\w+\[\] =\s*((?:"[^"]*"\s*)+);)re");
    const QRegularExpression literal(R"re("([^"]*)")re");
    for (const QString &file : QDir(source + "/src").entryList({"*.cpp"})) {
        const QString text = QString::fromUtf8(readFile(source + "/src/" + file));
        for (auto m = constant.globalMatch(text); m.hasNext();) {
            QString message;
            for (auto l = literal.globalMatch(m.next().captured(1)); l.hasNext();)
                message += l.next().captured(1);
            for (QString piece : message.split(QRegularExpression("%[0-9.]*(?:lld|d|s|x|X|f)"))) {
                piece = piece.trimmed();
                if (piece.size() >= 4) // "x", "'!", "': " say nothing alone
                    pieces << piece;
            }
        }
    }
    return pieces;
}

Outcome renderManual(const QStringList &extra)
{
    QProcess man;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MANWIDTH", "1000"); // one line per paragraph: nothing split
    env.insert("LANG", "C.UTF-8");
    man.setProcessEnvironment(env);
    man.start("man", extra + QStringList{"-l", source + "/doc/lumarc.1"});
    man.waitForFinished(60000);
    return {man.exitStatus() == QProcess::NormalExit ? man.exitCode() : -1,
            man.readAllStandardOutput(), man.readAllStandardError()};
}

// The README shows the usage text and the help text exactly as printed.
TEST(Readme, ShowsUsageAndHelpAsPrinted)
{
    const QByteArray readme = readFile(source + "/README.md");
    QTemporaryDir dir;
    for (const char *option : {"-h", "--help"}) {
        QByteArray printed = runLumarc({option}, dir.path()).out;
        printed.replace(LUMARC_BIN, "lumarc");
        ASSERT_FALSE(printed.isEmpty()) << option;
        EXPECT_TRUE(readme.contains("```\n" + printed + "```\n")) << option << "\n"
                                                                    << printed.toStdString();
    }
}

// The bash completion, driven as bash-completion drives it: the words so far
// in, the offers out.
TEST(Completion, OffersOptionsValuesAndPictures)
{
    QTemporaryDir dir;
    for (const char *name : {"a.png", "b.bmp", "c.chr", "notes.txt"})
        ASSERT_TRUE(writeFile(dir.filePath(name), ""));
    const char script[] = R"sh(
source /usr/share/bash-completion/bash_completion || exit 3
source "$1" || exit 4
offers() {
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _lumarc lumarc "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
    echo
}
offers lumarc --order ''
offers lumarc --rev
offers lumarc -r ''
offers lumarc --reverse ''
offers lumarc -r --preview ''
offers lumarc -r a.png ''
)sh";
    const Outcome run = runProgram("bash", {"-c", script, "bash", source + "/completion/lumarc"},
                                   dir.path());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(), "8x16 rows \n"
                                     "--reverse \n"
                                     "a.png b.bmp \n"  // pictures first
                                     "c.chr \n"        // CHR for the way back
                                     "a.png b.bmp c.chr notes.txt \n"
                                     "a.png b.bmp c.chr notes.txt \n");
}

TEST(Manual, RendersWithoutWarnings)
{
    const Outcome run = renderManual({"--warnings"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err.toStdString(), "");
    for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                                "ENCODINGS", "EXAMPLES", "DIAGNOSTICS"})
        EXPECT_TRUE(run.out.contains(QByteArray("\n") + section + "\n")) << section;
}

TEST(Manual, DiagnosticsNameEveryMessage)
{
    const QString page = QString::fromUtf8(renderManual({}).out);
    const qsizetype start = page.indexOf("\nDIAGNOSTICS\n"), end = page.indexOf("\nSEE ALSO\n");
    ASSERT_TRUE(start >= 0 && end > start);
    const QString diagnostics = page.mid(start, end - start).simplified();
    const QStringList pieces = messagePieces();
    EXPECT_GE(pieces.size(), 10) << "the message constants were not found";
    for (const QString &piece : pieces)
        EXPECT_TRUE(diagnostics.contains(piece.simplified())) << piece.toStdString();
}

// The example NES project builds (all of it, the background ROM too), the
// sample's ROM three ways alike, and its CHR bank is the program's raw
// output, padded to 8 KiB.
TEST(Examples, NesRomCarriesTheTiles)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const Outcome make = runProgram(
        "make", {"-C", source + "/examples/nes", "OUT=" + out.path(), "LUMARC=" LUMARC_BIN},
        out.path());
    ASSERT_EQ(make.status, 0) << make.out.toStdString() << make.err.toStdString();

    const Outcome raw = runLumarc({"-r", source + "/examples/sample.png", "tiles.chr"}, out.path());
    ASSERT_EQ(raw.status, 0);
    const QByteArray tiles = readFile(out.filePath("tiles.chr"));
    ASSERT_EQ(tiles.size(), 4096);

    const QByteArray rom = readFile(out.filePath("sample-raw.nes"));
    ASSERT_EQ(rom.size(), 16 + 16384 + 8192);
    EXPECT_EQ(rom.left(8).toHex(), "4e45531a01010000"); // "NES" 1A, 1 PRG bank, 1 CHR bank
    const QByteArray chr = rom.right(8192);
    EXPECT_EQ(chr.left(4096), tiles);
    EXPECT_EQ(chr.mid(4096), QByteArray(4096, 0));
    // The reset vector, at $FFFC, points into the PRG ROM at $C000-$FFF9.
    const int reset = uchar(rom[16 + 16384 - 4]) | uchar(rom[16 + 16384 - 3]) << 8;
    EXPECT_GE(reset, 0xC000);
    EXPECT_LT(reset, 0xFFFA);
    for (const char *other : {"sample-asm.nes", "sample-c.nes"})
        EXPECT_EQ(readFile(out.filePath(other)), rom) << other;
}

// The full-screen example: one lumarc call gives the background ROM its
// tiles (the CHR bank, padded to 8 KiB), its nametable and its attribute
// table, which background.s keeps as the PPU has them at $2000-$23FF, at the
// start of the PRG ROM ($C000), and its palette, which follows there twice
// (background and sprites, 32 bytes for $3F00).
TEST(Examples, BackgroundRomCarriesTheScreen)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const Outcome make = runProgram("make",
                                    {"-C", source + "/examples/nes", "OUT=" + out.path(),
                                     "LUMARC=" LUMARC_BIN, out.filePath("background.nes")},
                                    out.path());
    ASSERT_EQ(make.status, 0) << make.out.toStdString() << make.err.toStdString();

    const Outcome run = runLumarc({"-r", "--unique", "--nametable", "screen.nam", "--attributes",
                                   "screen.atr", "--palette", "screen.pal",
                                   source + "/examples/background.png", "tiles.chr"},
                                  out.path());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QByteArray tiles = readFile(out.filePath("tiles.chr"));
    const QByteArray nametable = readFile(out.filePath("screen.nam"));
    const QByteArray attributes = readFile(out.filePath("screen.atr"));
    ASSERT_EQ(nametable.size(), 32 * 30);
    ASSERT_EQ(attributes.size(), 64);
    ASSERT_EQ(tiles.size() % 16, 0);
    ASSERT_GT(tiles.size(), 0);
    ASSERT_LE(tiles.size(), 4096); // one pattern table
    int highest = 0;
    for (const char n : nametable)
        highest = std::max(highest, int(uchar(n)));
    EXPECT_EQ(highest, tiles.size() / 16 - 1) << "the nametable shows every tile, and no other";

    const QByteArray rom = readFile(out.filePath("background.nes"));
    ASSERT_EQ(rom.size(), 16 + 16384 + 8192);
    EXPECT_EQ(rom.left(8).toHex(), "4e45531a01010000"); // "NES" 1A, 1 PRG bank, 1 CHR bank
    const QByteArray prg = rom.mid(16, 16384);
    EXPECT_EQ(prg.left(960), nametable);      // $C000-$C3BF
    EXPECT_EQ(prg.mid(960, 64), attributes);  // $C3C0-$C3FF
    // The sub-palettes make_background.py draws with, as NES numbers.
    const QByteArray palette = readFile(out.filePath("screen.pal"));
    EXPECT_EQ(palette.toHex(), "2230312122382816221b2a0a22271707");
    EXPECT_EQ(prg.mid(1024, 32), palette + palette); // $C400-$C41F
    const QByteArray chr = rom.right(8192);
    EXPECT_EQ(chr.left(tiles.size()), tiles);
    EXPECT_EQ(chr.mid(tiles.size()), QByteArray(8192 - tiles.size(), 0));
    // The reset vector points past the screen, into the PRG ROM.
    const int reset = uchar(rom[16 + 16384 - 4]) | uchar(rom[16 + 16384 - 3]) << 8;
    EXPECT_GE(reset, 0xC420);
    EXPECT_LT(reset, 0xFFFA);
}

// The committed background picture is what its script draws, and the
// script's own checks pass (one sub-palette per 16x16 area, at most 200
// distinct tiles).
TEST(Examples, BackgroundPictureIsCurrent)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const Outcome draw =
        runProgram("python3",
                   {source + "/examples/make_background.py", "background.png", "background-rgb.png"},
                   out.path());
    ASSERT_EQ(draw.status, 0) << draw.err.toStdString();
    const QImage drawn(out.filePath("background.png"));
    const QImage committed(source + "/examples/background.png");
    ASSERT_FALSE(drawn.isNull() || committed.isNull());
    EXPECT_EQ(drawn.format(), QImage::Format_Indexed8);
    EXPECT_EQ(drawn.size(), QSize(256, 240));
    EXPECT_EQ(drawn.colorCount(), 16);
    EXPECT_EQ(drawn, committed); // the same palette and the same indices
    const QImage rgb(out.filePath("background-rgb.png"));
    EXPECT_EQ(rgb.format(), QImage::Format_RGB32);
    EXPECT_EQ(rgb, QImage(source + "/examples/background-rgb.png"));
    EXPECT_EQ(rgb, committed.convertToFormat(QImage::Format_RGB32));
}

// The true-colour example: the screen saved as RGB, read by its colours,
// gives the tiles, nametable, attributes and palette of the indexed one.
TEST(Examples, TrueColorBackgroundGivesTheSameScreen)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    for (const char *form : {"background", "background-rgb"}) {
        QStringList args = {"-r", "--unique", "--nametable", QString(form) + ".nam",
                            "--attributes", QString(form) + ".atr", "--palette",
                            QString(form) + ".pal"};
        if (QByteArray(form) == "background-rgb")
            args += {"--colors", "22,30,31,21/22,38,28,16/22,1b,2a,0a/22,27,17,07"};
        const Outcome run = runLumarc(args + QStringList{source + "/examples/" + form + ".png",
                                                         QString(form) + ".chr"},
                                      out.path());
        ASSERT_EQ(run.status, 0) << form << ": " << run.err.toStdString();
        EXPECT_EQ(run.err, "") << form;
    }
    for (const char *ending : {".chr", ".nam", ".atr", ".pal"}) {
        const QByteArray indexed = readFile(out.filePath(QString("background") + ending));
        EXPECT_FALSE(indexed.isEmpty()) << ending;
        EXPECT_EQ(readFile(out.filePath(QString("background-rgb") + ending)), indexed) << ending;
    }
}

// The tile picture in the README is the program's own preview of the sample.
TEST(Examples, TilePreviewIsCurrent)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const Outcome run = runLumarc(
        {"-r", "--preview", "tiles.png", source + "/examples/sample.png", "tiles.chr"}, out.path());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QImage drawn(out.filePath("tiles.png"));
    const QImage committed(source + "/examples/sample-tiles.png");
    ASSERT_FALSE(drawn.isNull() || committed.isNull());
    EXPECT_EQ(drawn.size(), QSize(128, 128));
    EXPECT_EQ(drawn.convertToFormat(QImage::Format_RGB32),
              committed.convertToFormat(QImage::Format_RGB32));
}

} // namespace
