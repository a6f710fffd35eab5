// The text encodings fed to the programs they are written for: the C array
// compiled by gcc and by cc65, the assembler source assembled by ca65; each
// must give back exactly the raw output.
#include "pictures.h"
#include "run.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Puts every segment, in order, into the output file as plain bytes.
const char linkerConfig[] = "MEMORY { OUT: start = $0000, size = $10000, file = %O; }\n"
                            "SEGMENTS { CODE: load = OUT, type = ro; DATA: load = OUT, type = rw; }\n";

// Prints the array `symbol` that `file` defines.
QByteArray dumpProgram(const QByteArray &file, const QByteArray &symbol)
{
    return "#include <stdio.h>\n"
           "#include \"" + file + "\"\n"
           "int main(void)\n"
           "{\n"
           "    return fwrite(" + symbol + ", 1, sizeof " + symbol + ", stdout) == sizeof " + symbol
        + " ? 0 : 1;\n"
          "}\n";
}

// The four outputs of a background, each with its symbol.
struct Part {
    const char *file; // without the ending
    const char *symbol;
};
const Part backgroundParts[] = {
    {"bg", "title"}, {"nt", "title_nametable"}, {"at", "title_attributes"}, {"pal", "title_palette"}};

class Toolchain : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // 16x16 tiles; tile t starts with the plane byte t, so every byte
        // value turns up.
        const auto index = [](int x, int y) {
            const int t = y / 8 * 16 + x / 8, r = y % 8, bit = 7 - x % 8;
            const int low = (t + 37 * r) & 255, high = (255 - t + 11 * r) & 255;
            return ((low >> bit) & 1) | (((high >> bit) & 1) << 1);
        };
        ASSERT_TRUE(indexedPicture(128, 128, index).save(dir.filePath("in.png")));
        for (const char *option : {"-r", "-c", "-s"}) {
            const QString name = QString("tiles") + (option[1] == 'r' ? ".chr" : option[1] == 'c' ? ".c" : ".s");
            const Outcome run = runLumarc({option, "in.png", name}, dir.path());
            ASSERT_EQ(run.status, 0) << run.err.toStdString();
        }
        raw = readFile(dir.filePath("tiles.chr"));
        ASSERT_EQ(raw.size(), 256 * 16);
    }

    // Runs a tool that the test setup installs; its absence is a failure.
    Outcome tool(const QString &name, const QStringList &args)
    {
        const QString path = QStandardPaths::findExecutable(name);
        EXPECT_FALSE(path.isEmpty()) << name.toStdString() << " is not installed";
        const Outcome run = runProgram(path.isEmpty() ? name : path, args, dir.path());
        EXPECT_EQ(run.status, 0) << name.toStdString() << ": " << run.err.toStdString();
        return run;
    }

    QTemporaryDir dir;
    QByteArray raw;
};

TEST_F(Toolchain, GccCompilesTheArray)
{
    ASSERT_TRUE(writeFile(dir.filePath("dump.c"), dumpProgram("tiles.c", "picData")));
    tool("gcc", {"-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", "-o", "dump", "dump.c"});
    const Outcome run = runProgram(dir.filePath("dump"), {}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.toHex(), raw.toHex());
}

TEST_F(Toolchain, Cc65CompilesTheArray)
{
    ASSERT_TRUE(writeFile(dir.filePath("raw.cfg"), linkerConfig));
    tool("cc65", {"-o", "c.s", "tiles.c"});
    tool("ca65", {"-o", "c.o", "c.s"});
    tool("ld65", {"-C", "raw.cfg", "-o", "c.bin", "c.o"});
    EXPECT_EQ(readFile(dir.filePath("c.bin")).toHex(), raw.toHex());
}

TEST_F(Toolchain, Ca65AssemblesTheSource)
{
    ASSERT_TRUE(writeFile(dir.filePath("raw.cfg"), linkerConfig));
    tool("ca65", {"-o", "s.o", "tiles.s"});
    tool("ld65", {"-C", "raw.cfg", "-o", "s.bin", "s.o"});
    EXPECT_EQ(readFile(dir.filePath("s.bin")).toHex(), raw.toHex());
}

// Every single letter as --label: the program takes exactly those that
// ca65 takes in the source it writes ("x:" is a register, "f:" an
// address-size prefix), and what it takes assembles to the raw tiles.
TEST_F(Toolchain, SingleLetterLabelsAsCa65TakesThem)
{
    ASSERT_TRUE(writeFile(dir.filePath("raw.cfg"), linkerConfig));
    const QString ca65 = QStandardPaths::findExecutable("ca65");
    ASSERT_FALSE(ca65.isEmpty()) << "ca65 is not installed";
    for (char letter : QByteArray("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
        const QString label(QChar::fromLatin1(letter));
        SCOPED_TRACE("label " + label.toStdString());
        ASSERT_TRUE(writeFile(dir.filePath("probe.s"), label.toLatin1() + ":\n\t.byte $1\n"));
        const bool ca65Takes = runProgram(ca65, {"-o", "probe.o", "probe.s"}, dir.path()).status == 0;
        const Outcome run = runLumarc({"-s", "--label", label, "in.png", "l.s"}, dir.path());
        EXPECT_EQ(run.status, ca65Takes ? 0 : 255) << run.err.toStdString();
        if (run.status != 0)
            continue;
        tool("ca65", {"-o", "l.o", "l.s"});
        tool("ld65", {"-C", "raw.cfg", "-o", "l.bin", "l.o"});
        EXPECT_EQ(readFile(dir.filePath("l.bin")).toHex(), raw.toHex());
    }
}

// A full screen of 256x240 pixels: 200 distinct tiles, and a sub-palette
// that changes from one 16x16 area to the next.
class BackgroundToolchain : public Toolchain
{
protected:
    void SetUp() override
    {
        Toolchain::SetUp();
        const auto index = [](int x, int y) {
            const int t = (x / 8 + 32 * (y / 8)) % 200, r = y % 8, bit = 7 - x % 8;
            const int low = (t + 37 * r) & 255, high = (255 - t + 11 * r) & 255;
            const int colour = ((low >> bit) & 1) | (((high >> bit) & 1) << 1);
            return colour + 4 * ((x / 16 + y / 16) % 4);
        };
        ASSERT_TRUE(indexedPicture(256, 240, index, 16).save(dir.filePath("bg.png")));
        for (const char *option : {"-r", "-c", "-s"}) {
            const QString end = option[1] == 'r' ? ".bin" : option[1] == 'c' ? ".c" : ".s";
            const Outcome run = runLumarc({option, "--label", "title", "--unique", "--nametable",
                                           "nt" + end, "--attributes", "at" + end, "--palette",
                                           "pal" + end, "bg.png", "bg" + end},
                                          dir.path());
            ASSERT_EQ(run.status, 0) << run.err.toStdString();
        }
        ASSERT_EQ(readFile(dir.filePath("bg.bin")).size(), 200 * 16);
        ASSERT_EQ(readFile(dir.filePath("nt.bin")).size(), 960);
        ASSERT_EQ(readFile(dir.filePath("at.bin")).size(), 64);
        ASSERT_EQ(readFile(dir.filePath("pal.bin")).size(), 16);
    }

    // Each part's C array, compiled alone by gcc and dumped, is its raw bytes.
    template <size_t N> void gccGivesTheRawBytes(const Part (&parts)[N])
    {
        for (const Part &part : parts) {
            const QByteArray file = QByteArray(part.file) + ".c";
            ASSERT_TRUE(writeFile(dir.filePath("dump.c"), dumpProgram(file, part.symbol)));
            tool("gcc", {"-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", "-o", "dump", "dump.c"});
            const Outcome run = runProgram(dir.filePath("dump"), {}, dir.path());
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out.toHex(), readFile(dir.filePath(QString(part.file) + ".bin")).toHex())
                << part.file;
        }
    }
};

TEST_F(BackgroundToolchain, GccCompilesEveryArray)
{
    gccGivesTheRawBytes(backgroundParts);
}

// All four in one program, as a game would have them: no symbol clashes.
TEST_F(BackgroundToolchain, Cc65AndCa65TakeAllTogether)
{
    ASSERT_TRUE(writeFile(dir.filePath("raw.cfg"), linkerConfig));
    ASSERT_TRUE(writeFile(dir.filePath("all.c"),
                          "#include \"bg.c\"\n#include \"nt.c\"\n#include \"at.c\"\n"
                          "#include \"pal.c\"\n"));
    ASSERT_TRUE(writeFile(dir.filePath("all.s"),
                          ".include \"bg.s\"\n.include \"nt.s\"\n.include \"at.s\"\n"
                          ".include \"pal.s\"\n"));
    tool("cc65", {"-o", "c.s", "all.c"});
    tool("ca65", {"-o", "c.o", "c.s"});
    tool("ld65", {"-C", "raw.cfg", "-o", "c.bin", "c.o"});
    tool("ca65", {"-o", "s.o", "all.s"});
    tool("ld65", {"-C", "raw.cfg", "-o", "s.bin", "s.o"});
    const QByteArray raw = readFile(dir.filePath("bg.bin")) + readFile(dir.filePath("nt.bin"))
        + readFile(dir.filePath("at.bin")) + readFile(dir.filePath("pal.bin"));
    EXPECT_EQ(readFile(dir.filePath("c.bin")).toHex(), raw.toHex());
    EXPECT_EQ(readFile(dir.filePath("s.bin")).toHex(), raw.toHex());
}

// The outputs of --screen, and the three packed by --rle, of the same
// screen: every one compiled by gcc, and all of them together by cc65 and
// by ca65, give back the raw bytes.
class ScreenToolchain : public BackgroundToolchain
{
protected:
    void SetUp() override
    {
        BackgroundToolchain::SetUp();
        for (const char *option : {"-r", "-c", "-s"}) {
            const QString end = option[1] == 'r' ? ".bin" : option[1] == 'c' ? ".c" : ".s";
            Outcome run = runLumarc({option, "--label", "title", "--unique", "--screen", "sc" + end,
                                     "bg.png", "bg" + end},
                                    dir.path());
            ASSERT_EQ(run.status, 0) << run.err.toStdString();
            run = runLumarc({option, "--label", "packed", "--unique", "--rle", "--nametable",
                             "pnt" + end, "--attributes", "pat" + end, "--screen", "psc" + end,
                             "bg.png", "pbg" + end},
                            dir.path());
            ASSERT_EQ(run.status, 0) << run.err.toStdString();
        }
        ASSERT_EQ(readFile(dir.filePath("sc.bin")).size(), 1024);
    }
};
const Part screenParts[] = {{"sc", "title_screen"},
                            {"pnt", "packed_nametable"},
                            {"pat", "packed_attributes"},
                            {"psc", "packed_screen"}};

TEST_F(ScreenToolchain, GccCompilesEveryArray)
{
    gccGivesTheRawBytes(screenParts);
}

TEST_F(ScreenToolchain, Cc65AndCa65TakeThemAllTogether)
{
    ASSERT_TRUE(writeFile(dir.filePath("raw.cfg"), linkerConfig));
    QByteArray c, s, raw;
    for (const Part &part : screenParts) {
        c += "#include \"" + QByteArray(part.file) + ".c\"\n";
        s += ".include \"" + QByteArray(part.file) + ".s\"\n";
        raw += readFile(dir.filePath(QString(part.file) + ".bin"));
    }
    ASSERT_TRUE(writeFile(dir.filePath("all.c"), c));
    ASSERT_TRUE(writeFile(dir.filePath("all.s"), s));
    tool("cc65", {"-o", "c.s", "all.c"});
    tool("ca65", {"-o", "c.o", "c.s"});
    tool("ld65", {"-C", "raw.cfg", "-o", "c.bin", "c.o"});
    tool("ca65", {"-o", "s.o", "all.s"});
    tool("ld65", {"-C", "raw.cfg", "-o", "s.bin", "s.o"});
    EXPECT_EQ(readFile(dir.filePath("c.bin")).toHex(), raw.toHex());
    EXPECT_EQ(readFile(dir.filePath("s.bin")).toHex(), raw.toHex());
}

// A sheet of eight frames of 32x32 with the origin at the middle of their
// bottom edge: random tiles of one sub-palette each, some empty, and the
// last four frames the first four mirrored left-right. Its metasprite
// lists in C, walked by a program as neslib walks them (entries of 4
// bytes up to an x byte of 0x80) under gcc and, in sim65, under cc65; and
// in assembler, assembled by ca65: each gives the raw lists.
class MetaspriteToolchain : public Toolchain
{
protected:
    void SetUp() override
    {
        Toolchain::SetUp();
        const auto pattern = [](int tile, int x, int y) {
            const int t = tile * 37 + 11, bit = 7 - x;
            const int low = (t * 13 + 7 * y) & 255, high = (t * 29 + 3 * y) & 255;
            return ((low >> bit) & 1) | (((high >> bit) & 1) << 1);
        };
        const auto index = [pattern](int x, int y) {
            const int frame = x / 32 + 4 * (y / 32);
            const int fx = frame < 4 ? x % 32 : 31 - x % 32, fy = y % 32;
            const int tile = (frame % 4) * 16 + fy / 8 * 4 + fx / 8;
            if (tile % 5 == 3)
                return 0; // empty
            return pattern(tile, frame < 4 ? fx % 8 : 7 - x % 8, fy % 8) + 4 * (tile % 4);
        };
        ASSERT_TRUE(indexedPicture(128, 64, index, 16).save(dir.filePath("sheet.png")));
        for (const char *option : {"-r", "-c", "-s"}) {
            const QString end = option[1] == 'r' ? ".bin" : option[1] == 'c' ? ".c" : ".s";
            const Outcome run = runLumarc({option, "--label", "hero", "--metasprites", "m" + end,
                                           "--frame", "32x32", "--origin", "16,32", "sheet.png",
                                           "hero" + end},
                                          dir.path());
            ASSERT_EQ(run.status, 0) << run.err.toStdString();
        }
        lists = readFile(dir.filePath("m.bin"));
        // The lists hold negative offsets, flipped entries and every
        // sub-palette, so that the text of each of them is compiled.
        int flipped = 0, negative = 0, palettes = 0;
        for (qsizetype at = 0; at + 4 <= lists.size(); at += uchar(lists[at]) == 0x80 ? 1 : 4) {
            if (uchar(lists[at]) == 0x80)
                continue;
            flipped |= uchar(lists[at + 3]) & 0x40;
            negative |= uchar(lists[at]) & uchar(lists[at + 1]) & 0x80;
            palettes |= 1 << (lists[at + 3] & 3);
        }
        EXPECT_EQ(flipped, 0x40);
        EXPECT_EQ(negative, 0x80);
        EXPECT_EQ(palettes, 15);
        ASSERT_TRUE(writeFile(dir.filePath("walk.c"), walkProgram));
    }

    static constexpr char walkProgram[] =
        "#include <stdio.h>\n"
        "#include \"m.c\"\n"
        "int main(void)\n"
        "{\n"
        "    unsigned n;\n"
        "    for (n = 0; n < sizeof hero_metasprites / sizeof hero_metasprites[0]; ++n) {\n"
        "        const unsigned char *p = hero_metasprites[n];\n"
        "        for (; *p != 0x80; p += 4)\n"
        "            if (fwrite(p, 1, 4, stdout) != 4)\n"
        "                return 1;\n"
        "        if (fwrite(p, 1, 1, stdout) != 1)\n"
        "            return 1;\n"
        "    }\n"
        "    return 0;\n"
        "}\n";
    QByteArray lists;
};

TEST_F(MetaspriteToolchain, GccWalksTheFrames)
{
    tool("gcc", {"-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", "-o", "walk", "walk.c"});
    const Outcome run = runProgram(dir.filePath("walk"), {}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.toHex(), lists.toHex());
}

TEST_F(MetaspriteToolchain, Cc65WalksTheFrames)
{
    tool("cl65", {"-t", "sim6502", "-o", "walk.prg", "walk.c"});
    const Outcome run = tool("sim65", {"walk.prg"});
    EXPECT_EQ(run.out.toHex(), lists.toHex());
}

// The lists, then the table of their addresses (from 0, little-endian).
TEST_F(MetaspriteToolchain, Ca65AssemblesTheLists)
{
    ASSERT_TRUE(writeFile(dir.filePath("raw.cfg"), linkerConfig));
    tool("ca65", {"-o", "m.o", "m.s"});
    tool("ld65", {"-C", "raw.cfg", "-o", "m.out", "m.o"});
    QByteArray table;
    int frames = 0;
    for (qsizetype at = 0; at < lists.size(); ++frames) {
        table += char(at & 255);
        table += char(at >> 8);
        while (at < lists.size() && uchar(lists[at]) != 0x80)
            at += 4;
        ++at;
    }
    EXPECT_EQ(frames, 8);
    EXPECT_EQ(readFile(dir.filePath("m.out")).toHex(), (lists + table).toHex());
}

} // namespace

namespace {

// The background above as a level: its metatiles in both layouts, with
// collision bytes from a layer of every value 0 to 239, and the map. In C,
// printed in order by one program under gcc and under cc65; in assembler,
// assembled by ca65: each gives the raw outputs back to back.
class LevelToolchain : public BackgroundToolchain
{
protected:
    void SetUp() override
    {
        BackgroundToolchain::SetUp();
        const auto value = [](int x, int y) { return x / 16 + y / 16 * 16; };
        ASSERT_TRUE(indexedPicture(256, 240, value, 256).save(dir.filePath("col.png")));
        for (const char *option : {"-r", "-c", "-s"}) {
            const QString end = option[1] == 'r' ? ".bin" : option[1] == 'c' ? ".c" : ".s";
            Outcome run = runLumarc({option, "--label", "level", "--metatiles", "mt" + end,
                                     "--metatile-layout", "arrays", "--collision", "col.png",
                                     "--map", "map" + end, "--map-order", "columns", "bg.png",
                                     "lt" + end},
                                    dir.path());
            ASSERT_EQ(run.status, 0) << run.err.toStdString();
            run = runLumarc({option, "--label", "rec", "--metatiles", "rec" + end, "bg.png",
                             "rt" + end},
                            dir.path());
            ASSERT_EQ(run.status, 0) << run.err.toStdString();
        }
        // 240 blocks, each its own collision byte: 240 metatiles of 6 bytes.
        ASSERT_EQ(readFile(dir.filePath("mt.bin")).size(), 240 * 6);
        ASSERT_EQ(readFile(dir.filePath("map.bin")).size(), 240);
        raw = readFile(dir.filePath("mt.bin")) + readFile(dir.filePath("map.bin"))
            + readFile(dir.filePath("rec.bin"));
        QByteArray print = "#include <stdio.h>\n"
                           "#include \"mt.c\"\n#include \"map.c\"\n#include \"rec.c\"\n"
                           "#define PRINT(a) if (fwrite(a, 1, sizeof a, stdout) != sizeof a) return 1;\n"
                           "int main(void)\n{\n";
        for (const char *symbol : {"level_metatiles_tl", "level_metatiles_tr", "level_metatiles_bl",
                                   "level_metatiles_br", "level_metatiles_palette",
                                   "level_metatiles_collision", "level_map", "rec_metatiles"})
            print += "    PRINT(" + QByteArray(symbol) + ")\n";
        ASSERT_TRUE(writeFile(dir.filePath("print.c"), print + "    return 0;\n}\n"));
    }
};

TEST_F(LevelToolchain, GccPrintsEveryArray)
{
    tool("gcc", {"-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", "-o", "print", "print.c"});
    const Outcome run = runProgram(dir.filePath("print"), {}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.toHex(), raw.toHex());
}

TEST_F(LevelToolchain, Cc65PrintsEveryArray)
{
    tool("cl65", {"-t", "sim6502", "-o", "print.prg", "print.c"});
    const Outcome run = tool("sim65", {"print.prg"});
    EXPECT_EQ(run.out.toHex(), raw.toHex());
}

TEST_F(LevelToolchain, Ca65AssemblesThemAllTogether)
{
    ASSERT_TRUE(writeFile(dir.filePath("raw.cfg"), linkerConfig));
    ASSERT_TRUE(writeFile(dir.filePath("all.s"),
                          ".include \"mt.s\"\n.include \"map.s\"\n.include \"rec.s\"\n"));
    tool("ca65", {"-o", "s.o", "all.s"});
    tool("ld65", {"-C", "raw.cfg", "-o", "s.bin", "s.o"});
    EXPECT_EQ(readFile(dir.filePath("s.bin")).toHex(), raw.toHex());
}

} // namespace
