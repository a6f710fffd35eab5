// The built program, run as a user runs it, on pictures written here.
#include "expected.h"
#include "options.h"
#include "pictures.h"
#include "png.h"
#include "run.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <thread>

#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The tile under test spells these plane bytes; they include 0x00, 0x0a,
// 0x0d, 0x80 and 0xff. The second tile has the planes swapped.
const int plane0[8] = {0x0a, 0x80, 0xff, 0x00, 0x0d, 0x55, 0x01, 0xfe};
const int plane1[8] = {0xff, 0x00, 0x0a, 0x80, 0x33, 0x0d, 0x7f, 0x10};

int planeIndex(int x, int y)
{
    if (x >= 16 || y >= 8)
        return 3; // the partial edge tiles, never read
    const int *low = x < 8 ? plane0 : plane1, *high = x < 8 ? plane1 : plane0;
    const int bit = 7 - x % 8;
    return ((low[y] >> bit) & 1) | (((high[y] >> bit) & 1) << 1);
}

QByteArray expectedTiles()
{
    QByteArray tiles;
    for (const int *plane : {plane0, plane1, plane1, plane0})
        for (int r = 0; r < 8; ++r)
            tiles.append(char(plane[r]));
    return tiles;
}

const QByteArray oldOutput = "the previous output\n";
const QByteArray convertedLines = "Convert Image 2x1 Tiles\nDone ...\n";

// A folder holding the test pictures:
//   in.png     17x9, 4 colours: the two tiles above plus an edge column and row
//   eight.png  the same tiles with a palette of 8, half the pixels using 4..7
//   rgb.png    true colour
//   small.png  7x8, 4 colours
//   in.tif     in.png as TIFF, which only an image plugin reads
//   in.ico     in.png as an icon, which a plugin reads as true colour
//   cut.png    the first 100 bytes of in.png
//   badchunk.png  in.png with a chunk's type spoiled (byte 40)
//   text.png   a text file; text.tga the same, named as a format that has
//              no signature
//   grey2.png, grey4.png, grey8.png   in.png's indices as the grey samples of
//              a greyscale PNG of 2, 4 and 8 bits; grey2t.png ... also with tRNS
//   past8.png, past4.png  in.png's indices, 4 more on every other pixel
//              (5 for 1, ...), in a PNG of 8 and 4 bits with a palette of 4
class Folder : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(indexedPicture(17, 9, planeIndex).save(path("in.png")));
        ASSERT_TRUE(indexedPicture(
                        17, 9,
                        [](int x, int y) { return planeIndex(x, y) + ((x + y) % 2 ? 4 : 0); }, 8)
                        .save(path("eight.png")));
        QImage rgb(16, 16, QImage::Format_RGB32);
        rgb.fill(Qt::blue);
        ASSERT_TRUE(rgb.save(path("rgb.png")));
        ASSERT_TRUE(indexedPicture(7, 8, planeIndex).save(path("small.png")));
        picture = readFile(path("in.png"));
        ASSERT_TRUE(indexedPicture(17, 9, planeIndex).save(path("in.tif")));
        ASSERT_TRUE(indexedPicture(17, 9, planeIndex).save(path("in.ico")));
        ASSERT_TRUE(writeFile(path("cut.png"), picture.left(100)));
        QByteArray spoiled = picture;
        spoiled[40] = char(spoiled[40] ^ 0xff);
        ASSERT_TRUE(writeFile(path("badchunk.png"), spoiled));
        ASSERT_TRUE(writeFile(path("text.png"), "not a picture\n"));
        ASSERT_TRUE(writeFile(path("text.tga"), "not a picture\n"));
        for (int depth : {2, 4, 8})
            for (bool transparent : {false, true})
                ASSERT_TRUE(writeFile(path(QString("grey%1%2.png").arg(depth).arg(transparent ? "t" : "")),
                                      greyPng(17, 9, depth, transparent, planeIndex)));
        for (int depth : {4, 8})
            ASSERT_TRUE(writeFile(path(QString("past%1.png").arg(depth)),
                                  palettePng(17, 9, depth, 4, [](int x, int y) {
                                      return planeIndex(x, y) + ((x + y) % 2 ? 4 : 0);
                                  })));
    }
    void TearDown() override
    {
        EXPECT_EQ(readFile(path("in.png")), picture) << "the input picture was changed";
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    Outcome lumarc(const QStringList &args, const std::function<void()> &inChild = {},
                   const QStringList &environment = {}) const
    {
        return runLumarc(args, dir.path(), inChild, environment);
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::System); }

    QTemporaryDir dir;
    QByteArray picture;
};

enum class Output { Absent, Old, Raw, CSource, AsmSource };

struct CliCase {
    const char *name;
    QStringList args;
    bool hadOutput; // out.chr holds oldOutput before the run
    int status;
    QByteArray out;
    QByteArray err;
    Output output;
};
void PrintTo(const CliCase &c, std::ostream *os) { *os << c.name; }

const QByteArray unsupportedFormat = "Lumarc::readImage(): Unsupported Pictureformat!\n";

std::vector<CliCase> cliCases()
{
    const QByteArray u = usageText();
    return {
        {"NoWords", {}, false, 255, u, "", Output::Absent},
        {"OneWord", {"-r"}, false, 255, u, "", Output::Absent},
        {"TwoWords", {"-r", "in.png"}, false, 255, u, "", Output::Absent},
        {"Help", {"-h", "in.png", "out.chr"}, false, 255, u, "", Output::Absent},
        {"QuestionMark", {"-?", "in.png", "out.chr"}, false, 255, u, "", Output::Absent},
        {"WrongLetterAfterValid", {"-rh", "in.png", "out.chr"}, true, 255, u, "", Output::Old},
        {"UnknownLetter", {"-x", "in.png", "out.chr"}, false, 255, u,
         LUMARC_BIN ": invalid option -- 'x'\n", Output::Absent},
        {"NoOption", {"in.png", "out.chr", "more"}, false, 255, u, "", Output::Absent},
        // Only one name once the options are read: in.png must not become the output.
        {"TwoOptionsOneName", {"-r", "-c", "in.png"}, false, 255, u, "", Output::Absent},
        {"Raw", {"-r", "in.png", "out.chr"}, false, 0, convertedLines, "", Output::Raw},
        {"CSource", {"-c", "in.png", "out.chr"}, false, 0, convertedLines, "", Output::CSource},
        {"AsmSource", {"-s", "in.png", "out.chr"}, false, 0, convertedLines, "", Output::AsmSource},
        {"ReplacesOldOutput", {"-r", "in.png", "out.chr"}, true, 0, convertedLines, "", Output::Raw},
        {"LastLetterCountsC", {"-sc", "in.png", "out.chr"}, false, 0, convertedLines, "",
         Output::CSource},
        {"LastLetterCountsRaw", {"-cr", "in.png", "out.chr"}, false, 0, convertedLines, "",
         Output::Raw},
        {"FourthWordIgnored", {"-s", "in.png", "out.chr", "more"}, false, 0, convertedLines, "",
         Output::AsmSource},
        {"NamesAfterTwoOptions", {"-r", "-c", "in.png", "out.chr"}, false, 0, convertedLines, "",
         Output::CSource},
        {"NamesAfterDoubleDash", {"-r", "--", "in.png", "out.chr"}, false, 0, convertedLines, "",
         Output::Raw},
        {"ColorCountWarning", {"-r", "eight.png", "out.chr"}, false, 0, convertedLines,
         "Warning: Picture use 8 Colors, only lowest 4 will used.\n", Output::Raw},
        {"MissingPicture", {"-r", "nothing.png", "out.chr"}, false, 1, "",
         "Cant read inputPicture 'nothing.png': No such file or directory!\n" + unsupportedFormat,
         Output::Absent},
        {"MissingPictureKeepsOld", {"-s", "nothing.png", "out.chr"}, true, 1, "",
         "Cant read inputPicture 'nothing.png': No such file or directory!\n" + unsupportedFormat,
         Output::Old},
        {"TrueColorKeepsOld", {"-r", "rgb.png", "out.chr"}, true, 1, "",
         "Lumarc::readImage(): Unsupported Colorformat, only 4 Colors allowed!\n", Output::Old},
        {"TooSmallKeepsOld", {"-c", "small.png", "out.chr"}, true, 1, "",
         "Lumarc::readImage(): Picture is to small, lowest size is 8x8 Pixel!\n", Output::Old},
        // Read by a plugin once the built-in handlers have given up on it.
        {"PluginPicture", {"-r", "in.tif", "out.chr"}, false, 0, convertedLines,
         "Warning: Picture use 256 Colors, only lowest 4 will used.\n", Output::Raw},
        {"PluginTrueColor", {"-r", "in.ico", "out.chr"}, true, 1, "",
         "Lumarc::readImage(): Unsupported Colorformat, only 4 Colors allowed!\n", Output::Old},
        // The decoder's own complaint, once, then the refusal.
        {"TruncatedPng", {"-r", "cut.png", "out.chr"}, true, 1, "",
         "libpng error: Read Error\n" + unsupportedFormat, Output::Old},
        {"BrokenChunkPng", {"-r", "badchunk.png", "out.chr"}, true, 1, "",
         "libpng error: PLT[BA]: invalid chunk type\n" + unsupportedFormat, Output::Old},
        {"TextFile", {"-c", "text.png", "out.chr"}, true, 1, "", unsupportedFormat, Output::Old},
        // Tried by its name too, and that guess adds nothing to the line.
        {"TextFileNamedTga", {"-c", "text.tga", "out.chr"}, true, 1, "", unsupportedFormat,
         Output::Old},
        // Samples of 2 and 4 bits are palette indices; of 8 bits, grey
        // levels, which Qt reads as indexed only with a tRNS chunk.
        {"GreyTwoBits", {"-r", "grey2.png", "out.chr"}, false, 0, convertedLines, "", Output::Raw},
        {"GreyTwoBitsTransparent", {"-r", "grey2t.png", "out.chr"}, false, 0, convertedLines, "",
         Output::Raw},
        {"GreyFourBitsTransparent", {"-r", "grey4t.png", "out.chr"}, false, 0, convertedLines,
         "Warning: Picture use 16 Colors, only lowest 4 will used.\n", Output::Raw},
        // An index past the palette keeps its two low bits, as in a BMP.
        {"IndexPastPalette", {"-r", "past8.png", "out.chr"}, false, 0, convertedLines, "",
         Output::Raw},
        {"IndexPastPaletteFourBits", {"-r", "past4.png", "out.chr"}, false, 0, convertedLines, "",
         Output::Raw},
        {"GreyEightBitsKeepsOld", {"-r", "grey8.png", "out.chr"}, true, 1, "",
         "Lumarc::readImage(): Unsupported Colorformat, only 4 Colors allowed!\n", Output::Old},
        {"GreyEightBitsTransparentKeepsOld", {"-r", "grey8t.png", "out.chr"}, true, 1, "",
         "Lumarc::readImage(): Unsupported Colorformat, only 4 Colors allowed!\n", Output::Old},
        {"MissingPictureAndFolder", {"-r", "nothing.png", "missing/out.chr"}, false, 254, "",
         "Cant open outputFile (Picture) 'missing/out.chr'!\n", Output::Absent},
        {"EmptyOutputName", {"-r", "in.png", ""}, false, 254, "",
         "Cant open outputFile (Picture) ''!\n", Output::Absent},
        {"OutputUnderAFile", {"-r", "in.png", "in.png/out.chr"}, false, 254, "",
         "Cant open outputFile (Picture) 'in.png/out.chr'!\n", Output::Absent},
    };
}

class CommandLine : public Folder, public testing::WithParamInterface<CliCase>
{
};

TEST_P(CommandLine, StatusLinesAndOutput)
{
    const CliCase &c = GetParam();
    if (c.hadOutput) {
        ASSERT_TRUE(writeFile(path("out.chr"), oldOutput));
    }
    const QStringList before = files();

    const Outcome run = lumarc(c.args);
    expectOutcome(run, c.status, c.out, c.err);

    const QByteArray tiles = expectedTiles();
    const QByteArray written = readFile(path("out.chr"));
    switch (c.output) {
    case Output::Absent: {
        EXPECT_FALSE(QFileInfo::exists(path("out.chr")));
        break;
    }
    case Output::Old: {
        EXPECT_EQ(written, oldOutput);
        break;
    }
    case Output::Raw: {
        EXPECT_EQ(written.toHex(' '), tiles.toHex(' '));
        break;
    }
    case Output::CSource: {
        EXPECT_EQ(written.toStdString(), twoTiles::cSource.toStdString());
        break;
    }
    case Output::AsmSource: {
        EXPECT_EQ(written.toStdString(), twoTiles::asmSource.toStdString());
        break;
    }
    }
    // No temporary file is left behind, whatever the outcome.
    QStringList after = files();
    after.removeAll("out.chr");
    QStringList expected = before;
    expected.removeAll("out.chr");
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(Lumarc, CommandLine, testing::ValuesIn(cliCases()),
                         [](const auto &info) { return info.param.name; });

// Every way of naming the input picture as the output is refused untouched.
struct SameFileCase {
    const char *name;
    const char *output;
    std::function<bool(const QString &dir)> make;
};
void PrintTo(const SameFileCase &c, std::ostream *os) { *os << c.name; }

class SameFile : public Folder, public testing::WithParamInterface<SameFileCase>
{
};

TEST_P(SameFile, RefusedAndNothingTouched)
{
    const SameFileCase &c = GetParam();
    ASSERT_TRUE(c.make(dir.path()));
    const Outcome run = lumarc({"-c", "in.png", c.output});
    EXPECT_EQ(run.status, 254);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.toStdString(), std::string("Cant open outputFile (Picture) '") + c.output
                                         + "', it is the inputPicture!\n");
    EXPECT_EQ(readFile(path(c.output)), picture);
}

INSTANTIATE_TEST_SUITE_P(
    Lumarc, SameFile,
    testing::Values(
        SameFileCase{"SamePath", "in.png", [](const QString &) { return true; }},
        SameFileCase{"OtherPath", "sub/../in.png",
                     [](const QString &d) { return QDir(d).mkdir("sub"); }},
        SameFileCase{"HardLink", "hard.png",
                     [](const QString &d) {
                         return link(QFile::encodeName(d + "/in.png"),
                                     QFile::encodeName(d + "/hard.png")) == 0;
                     }},
        SameFileCase{"SymbolicLink", "soft.png",
                     [](const QString &d) { return QFile::link("in.png", d + "/soft.png"); }}),
    [](const auto &info) { return info.param.name; });

TEST_F(Folder, NewOutputFollowsUmaskAndOldKeepsItsPermissions)
{
    const Outcome fresh = lumarc({"-r", "in.png", "new.chr"}, [] { umask(027); });
    EXPECT_EQ(fresh.status, 0);
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(path("new.chr")), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    ASSERT_TRUE(writeFile(path("old.chr"), oldOutput));
    ASSERT_EQ(chmod(QFile::encodeName(path("old.chr")), 0604), 0);
    EXPECT_EQ(lumarc({"-s", "in.png", "old.chr"}).status, 0);
    ASSERT_EQ(stat(QFile::encodeName(path("old.chr")), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(readFile(path("old.chr")), twoTiles::asmSource);

    // Root may replace a file that nobody may write; it stays that way.
    if (getuid() == 0) {
        ASSERT_EQ(chmod(QFile::encodeName(path("old.chr")), 0444), 0);
        EXPECT_EQ(lumarc({"-r", "in.png", "old.chr"}).status, 0);
        ASSERT_EQ(stat(QFile::encodeName(path("old.chr")), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u);
        EXPECT_EQ(readFile(path("old.chr")), expectedTiles());
    }
}

TEST_F(Folder, SymbolicLinkStaysALink)
{
    ASSERT_TRUE(writeFile(path("target.chr"), oldOutput));
    ASSERT_TRUE(QFile::link("target.chr", path("link.chr")));
    EXPECT_EQ(lumarc({"-r", "in.png", "link.chr"}).status, 0);
    EXPECT_TRUE(QFileInfo(path("link.chr")).isSymLink());
    EXPECT_EQ(readFile(path("target.chr")), expectedTiles());
}

TEST_F(Folder, FifoIsWrittenInPlace)
{
    const QByteArray fifo = QFile::encodeName(path("pipe"));
    ASSERT_EQ(mkfifo(fifo, 0600), 0);
    QByteArray received;
    std::thread reader([&] { received = readFile(path("pipe")); });
    const Outcome run = lumarc({"-r", "in.png", "pipe"});
    reader.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(received, expectedTiles());
    struct stat st;
    ASSERT_EQ(lstat(fifo, &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Private copies of /dev/null (1, 3) and /dev/full (1, 7); the real /dev is
// never touched.
TEST_F(Folder, DeviceNodesStayDevices)
{
    const QByteArray null = QFile::encodeName(path("null")), full = QFile::encodeName(path("full"));
    if (mknod(null, S_IFCHR | 0666, makedev(1, 3)) != 0
        || mknod(full, S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "mknod needs root: " << strerror(errno);

    const Outcome toNull = lumarc({"-c", "in.png", "null"});
    EXPECT_EQ(toNull.status, 0);
    EXPECT_EQ(toNull.err, "");

    const Outcome toFull = lumarc({"-r", "in.png", "full"});
    EXPECT_EQ(toFull.status, 1);
    EXPECT_EQ(toFull.out, convertedLines);
    EXPECT_EQ(toFull.err, "Cant write outputFile (Picture) 'full': No space left on device!\n");

    for (const QByteArray &node : {null, full}) {
        struct stat st;
        ASSERT_EQ(lstat(node, &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << node.constData();
    }
}

// A file-size limit cuts each encoding short well past 16 KiB; the old
// output must survive whole and no temporary file may stay.
class SizeLimit : public Folder, public testing::WithParamInterface<const char *>
{
};

TEST_P(SizeLimit, FailedWriteKeepsOldOutput)
{
    // 64x64 tiles: 64 KiB raw, about 0.5 MiB of text.
    ASSERT_TRUE(indexedPicture(512, 512, [](int x, int y) { return (x * 7 + y * 3 + x / 8) % 4; })
                    .save(path("big.png")));
    ASSERT_TRUE(writeFile(path("out.chr"), oldOutput));
    const QStringList before = files();

    // SIGXFSZ as the shell leaves it: the program must not die of it.
    const Outcome run = lumarc({GetParam(), "big.png", "out.chr"}, [] {
        signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{40000, 40000};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Convert Image 64x64 Tiles\nDone ...\n");
    EXPECT_EQ(run.err, "Cant write outputFile (Picture) 'out.chr': File too large!\n");
    EXPECT_EQ(readFile(path("out.chr")), oldOutput);
    EXPECT_EQ(files(), before);

    // Without the limit the same run succeeds.
    EXPECT_EQ(lumarc({GetParam(), "big.png", "out.chr"}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Lumarc, SizeLimit, testing::Values("-r", "-c", "-s"),
                         [](const auto &info) {
                             return std::string(info.param) == "-r"   ? "Raw"
                                    : std::string(info.param) == "-c" ? "CSource"
                                                                      : "AsmSource";
                         });

// Where unnamed temporary files are not supported, the new output is written
// under a random name beside the old one; a preloaded library that refuses
// them stands in for such a file system. Everything else stays the same.
TEST_F(Folder, WithoutUnnamedFiles)
{
    const QStringList refuse = {"LD_PRELOAD=" NO_UNNAMED_FILES,
                                // The sanitizer runtime insists on coming first.
                                "ASAN_OPTIONS=verify_asan_link_order=0"};
    const QByteArray refused = "no_unnamed_files: O_TMPFILE refused\n";
    ASSERT_TRUE(writeFile(path("old.chr"), oldOutput));
    ASSERT_EQ(chmod(QFile::encodeName(path("old.chr")), 0604), 0);
    ASSERT_TRUE(writeFile(path("target.chr"), oldOutput));
    ASSERT_TRUE(QFile::link("target.chr", path("link.chr")));
    const QStringList before = files();

    const Outcome fresh = lumarc({"-r", "in.png", "new.chr"}, [] { umask(027); }, refuse);
    EXPECT_EQ(fresh.status, 0);
    EXPECT_EQ(fresh.err, refused);
    EXPECT_EQ(readFile(path("new.chr")), expectedTiles());
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(path("new.chr")), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    const Outcome replaced = lumarc({"-c", "in.png", "old.chr"}, {}, refuse);
    EXPECT_EQ(replaced.status, 0);
    EXPECT_EQ(replaced.err, refused);
    EXPECT_EQ(readFile(path("old.chr")), twoTiles::cSource);
    ASSERT_EQ(stat(QFile::encodeName(path("old.chr")), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);

    EXPECT_EQ(lumarc({"-r", "in.png", "link.chr"}, {}, refuse).status, 0);
    EXPECT_TRUE(QFileInfo(path("link.chr")).isSymLink());
    EXPECT_EQ(readFile(path("target.chr")), expectedTiles());

    // A failed write removes the named file again.
    const Outcome full = lumarc({"-s", "in.png", "target.chr"}, [] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{20, 20};
        setrlimit(RLIMIT_FSIZE, &limit);
    }, refuse);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, refused + "Cant write outputFile (Picture) 'target.chr': File too large!\n");
    EXPECT_EQ(readFile(path("target.chr")), expectedTiles());

    QStringList expected = before + QStringList{"new.chr"};
    expected.sort();
    EXPECT_EQ(files().join(' ').toStdString(), expected.join(' ').toStdString());
}

TEST_F(Folder, NonAsciiNames)
{
    ASSERT_TRUE(QFile::copy(path("in.png"), path("bild-ä.png")));
    const Outcome run = lumarc({"-r", "bild-ä.png", "kachel-ö.chr"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(path("kachel-ö.chr")), expectedTiles());

    const Outcome refused = lumarc({"-r", "bild-ä.png", "fehlt-ü/kachel.chr"});
    EXPECT_EQ(refused.status, 254);
    EXPECT_EQ(refused.err.toStdString(), "Cant open outputFile (Picture) 'fehlt-ü/kachel.chr'!\n");
}

// A link of /proc names another process's open file, here this test's own
// after it was deleted: the kernel writes into that file, whatever the
// link's text ("... (deleted)") says.
TEST_F(Folder, ProcLinkIsFollowedByTheKernel)
{
    const int fd = ::open(QFile::encodeName(path("gone.chr")), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(unlink(QFile::encodeName(path("gone.chr"))), 0);
    const QString link = QString("/proc/%1/fd/%2").arg(getpid()).arg(fd);
    const Outcome run = lumarc({"-r", "in.png", link});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    QByteArray written(64, 0);
    EXPECT_EQ(pread(fd, written.data(), size_t(written.size()), 0), 32);
    written.truncate(32);
    EXPECT_EQ(written.toHex(), expectedTiles().toHex());
    close(fd);
    EXPECT_EQ(files().filter("gone").size(), 0) << files().join(' ').toStdString();
}

// A reader that goes away (`lumarc ... | true`): the output is written all
// the same, and the lost lines make the status 1.
TEST_F(Folder, ReaderGoneStillWritesTheOutput)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    const Outcome run = lumarc({"-r", "in.png", "out.chr"}, [&pipeEnds] {
        signal(SIGPIPE, SIG_DFL); // as a shell starts it
        dup2(pipeEnds[1], 1);
    });
    close(pipeEnds[1]);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Cant write standard output: Broken pipe!\n");
    EXPECT_EQ(readFile(path("out.chr")).toHex(), expectedTiles().toHex());
}

// --help and --version print all the run gives: a reader that has seen
// enough and left (`lumarc --help | head -1`) is no failure, a full device is.
enum class Reader { LeavesAfterOneLine, GoneBeforehand, FullDevice };
struct TextCase {
    const char *name;
    const char *option;
    Reader reader;
    int status;
    QByteArray err;
};
void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class TextReader : public testing::TestWithParam<TextCase>
{
};

TEST_P(TextReader, StatusAsTheReaderLeft)
{
    const TextCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int ends[2] = {-1, -1};
    if (c.reader == Reader::FullDevice) {
        ends[1] = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(ends[1], 0);
    } else {
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    }
    if (c.reader == Reader::GoneBeforehand)
        close(ends[0]);
    QByteArray firstLine;
    std::thread reader;
    if (c.reader == Reader::LeavesAfterOneLine) {
        reader = std::thread([&] {
            char ch = 0;
            while (ch != '\n' && read(ends[0], &ch, 1) == 1)
                firstLine += ch;
            close(ends[0]);
        });
    }
    const int target = ends[1];
    const Outcome run = runLumarc({c.option}, dir.path(), [target] {
        signal(SIGPIPE, SIG_DFL); // as a shell starts it
        dup2(target, 1);
    });
    close(target);
    if (reader.joinable())
        reader.join();
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.toStdString(), c.err.toStdString());
    if (c.reader == Reader::LeavesAfterOneLine) {
        EXPECT_EQ(firstLine.toStdString(),
                  std::string(c.option) == "--help"
                      ? "Usage: " LUMARC_BIN " -r|-c|-s [option...] inputPicture outputPicture\n"
                      : "lumarc " LUMARC_VERSION "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lumarc, TextReader,
    testing::Values(
        TextCase{"HelpReadOneLine", "--help", Reader::LeavesAfterOneLine, 0, ""},
        TextCase{"HelpUnread", "--help", Reader::GoneBeforehand, 0, ""},
        TextCase{"HelpToFullDevice", "--help", Reader::FullDevice, 1,
                 "Cant write standard output: No space left on device!\n"},
        TextCase{"VersionReadOneLine", "--version", Reader::LeavesAfterOneLine, 0, ""},
        TextCase{"VersionUnread", "--version", Reader::GoneBeforehand, 0, ""},
        TextCase{"VersionToFullDevice", "--version", Reader::FullDevice, 1,
                 "Cant write standard output: No space left on device!\n"}),
    [](const auto &info) { return info.param.name; });

// Started with no argument words at all (Linux then supplies an empty one).
TEST(Lumarc, NoArgumentWords)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        char *const noArgs[] = {nullptr};
        dup2(pipeEnds[1], 1);
        execve(LUMARC_BIN, noArgs, environ);
        _exit(100);
    }
    close(pipeEnds[1]);
    QFile out;
    ASSERT_TRUE(out.open(pipeEnds[0], QIODevice::ReadOnly, QFile::AutoCloseHandle));
    const QByteArray text = out.readAll();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_TRUE(text.startsWith("Usage: lumarc -[scrh?] inputPicture outputPicture\n"))
        << text.toStdString();
}

// Every rule between options, as the manual gives them: an option and what
// it does not go with, or what it needs. The program's table must hold
// exactly these, in this order (the first rule broken is the one told).
const OptionRule everyRule[] = {
    {false, "--nametable", "--order 8x16"},
    {false, "--attributes", "--order 8x16"},
    {false, "--screen", "--order 8x16"},
    {false, "-c", "--reverse"},
    {false, "-s", "--reverse"},
    {false, "--unique", "--reverse"},
    {false, "--nametable", "--reverse"},
    {false, "--attributes", "--reverse"},
    {false, "--preview", "--reverse"},
    {false, "--label", "--reverse"},
    {false, "--screen", "--reverse"},
    {false, "--rle", "--reverse"},
    {false, "--tiles-from", "--reverse"},
    {false, "--palette", "--reverse"},
    {false, "--nametable", "--metasprites"},
    {false, "--attributes", "--metasprites"},
    {false, "--screen", "--metasprites"},
    {false, "--metasprites", "--reverse"},
    {false, "--metatiles", "--metasprites"},
    {false, "--metatiles", "--reverse"},
    {false, "--metatiles", "--order 8x16"},
    {false, "--colors fit", "--reverse"},
    {false, "--colors auto", "--reverse"},
    {false, "--show", "--reverse"},
    {false, "--changes", "--reverse"},
    {true, "--first-tile", "--nametable, --screen, --metasprites or --metatiles"},
    {true, "--columns", "--preview or --reverse"},
    {true, "--tiles-from", "--unique, --metasprites or --metatiles"},
    {true, "--max-tiles", "--unique, --metasprites or --metatiles"},
    {true, "--rle", "--nametable, --attributes, --screen or --map"},
    {true, "--nes-palette", "--palette or --colors"},
    {true, "--metasprites", "--frame"},
    {true, "--frame", "--metasprites"},
    {true, "--origin", "--metasprites"},
    {true, "--map", "--metatiles"},
    {true, "--map-order", "--metatiles"},
    {true, "--metatile-layout", "--metatiles"},
    {true, "--collision", "--metatiles"},
    {true, "--metatiles-from", "--metatiles"},
    {true, "--metatiles-from", "--tiles-from"},
    {true, "--show", "--colors (a list, auto or fit)"},
    {true, "--changes", "--colors (a list, auto or fit)"},
};

std::string ruleText(const OptionRule &rule)
{
    return std::string("Option ") + rule.option + (rule.needs ? " needs " : " does not go with ")
        + rule.other + "!";
}

// The words that give an option a rule names: with its value where it takes
// one, which must be listed here; a flag stands alone.
QStringList ruleWords(const QString &option)
{
    static const std::map<QString, QStringList> values = {
        {"--order 8x16", {"--order", "8x16"}}, {"--colors auto", {"--colors", "auto"}},
        {"--colors fit", {"--colors", "fit"}},
        {"--nametable", {"o.nam"}},            {"--attributes", {"o.atr"}},
        {"--screen", {"o.scr"}},               {"--preview", {"o.png"}},
        {"--label", {"lv"}},                   {"--tiles-from", {"bank.chr"}},
        {"--palette", {"o.pal"}},              {"--metasprites", {"o.ms"}},
        {"--metatiles", {"o.mt"}},             {"--first-tile", {"1"}},
        {"--columns", {"4"}},                  {"--nes-palette", {"nes.pal"}},
        {"--frame", {"16x16"}},                {"--origin", {"8,8"}},
        {"--map", {"o.map"}},                  {"--map-order", {"columns"}},
        {"--metatile-layout", {"arrays"}},     {"--collision", {"c.png"}},
        {"--metatiles-from", {"mt.bin"}},      {"--show", {"shown.png"}},
        {"--changes", {"changes.png"}},        {"--max-tiles", {"4"}},
    };
    const auto found = values.find(option);
    if (found == values.end())
        return {option}; // a flag: -c, -s, --unique, --reverse, --rle
    return found->second.size() == 2 ? found->second : QStringList{option} + found->second;
}

// Each rule through the program: the options it names, with what the
// earlier rules of the same option need (the first one each names), are
// refused with its line and status 255 before any file is touched.
TEST(OptionRules, EachRefusedWithItsLine)
{
    std::string table, expected; // a line a rule
    for (const OptionRule &rule : optionRules())
        table += ruleText(rule) + "\n";
    for (const OptionRule &rule : everyRule)
        expected += ruleText(rule) + "\n";
    EXPECT_EQ(table, expected);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::map<QString, QStringList> satisfied; // by option: what its earlier rules need
    for (const OptionRule &rule : everyRule) {
        QStringList args = QStringList{"-r"} + ruleWords(rule.option);
        if (!rule.needs)
            args += ruleWords(rule.other);
        for (const QString &other : satisfied[rule.option])
            args += ruleWords(other);
        if (rule.needs)
            satisfied[rule.option] << QString(rule.other).split(QRegularExpression(", | or ")).first();
        args << "in.png" << "out.chr";
        const Outcome run = runLumarc(args, dir.path());
        const std::string shown = args.join(' ').toStdString();
        EXPECT_EQ(run.status, 255) << shown;
        EXPECT_EQ(run.out.toStdString(), "") << shown;
        EXPECT_EQ(run.err.toStdString(), ruleText(rule) + "\n") << shown;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList())
            << shown;
    }
}

} // namespace
