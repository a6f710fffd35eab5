// Hostile pictures, failing outputs and interrupted runs: each must end with
// one clear message and the documented status, leave the previous output
// whole and never change the picture.
#include "expected.h"
#include "pictures.h"
#include "png.h"
#include "run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray oldOutput = "the previous output\n";
const QByteArray pictureFormat = "Lumarc::readImage(): Unsupported Pictureformat!\n";

// A hand-made indexed PNG of 8x8 pixels; the header may claim another size,
// and the CRC or the compressed data may be spoiled.
QByteArray png(quint32 width, quint32 height, bool badCrc, bool badDeflate)
{
    QByteArray rows;
    for (int y = 0; y < 8; ++y) {
        rows += char(0); // filter: none
        for (int x = 0; x < 8; ++x)
            rows += char((x + y) % 4);
    }
    QByteArray deflated = qCompress(rows).mid(4); // drop Qt's length prefix: a zlib stream
    if (badDeflate) {
        deflated[4] = char(deflated[4] ^ 0xff);
        deflated[5] = char(deflated[5] ^ 0x55);
    }
    const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray("\x08\x03\0\0\0", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header, badCrc)
        + pngChunk("PLTE", QByteArray(12, '\x40')) + pngChunk("IDAT", deflated)
        + pngChunk("IEND", QByteArray());
}

class Faults : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(writeFile(path("out.chr"), oldOutput));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    Outcome lumarc(const QStringList &args, const std::function<void()> &inChild = {}) const
    {
        return runLumarc(args, dir.path(), inChild);
    }
    QStringList files() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

struct PictureFault {
    const char *name;
    std::function<bool(const QString &dir)> make; // makes "picture" in dir
    QByteArray err;
};
void PrintTo(const PictureFault &c, std::ostream *os) { *os << c.name; }

std::function<bool(const QString &)> file(const QByteArray &contents)
{
    return [contents](const QString &d) { return writeFile(d + "/picture", contents); };
}

class BadPicture : public Faults, public testing::WithParamInterface<PictureFault>
{
};

TEST_P(BadPicture, RefusedOldOutputKept)
{
    ASSERT_TRUE(GetParam().make(dir.path()));
    // Only a regular file can be read back whole; /dev/zero never ends.
    const bool regular = QFileInfo(path("picture")).isFile();
    const QByteArray before = regular ? readFile(path("picture")) : QByteArray();
    const QStringList entries = files();

    const Outcome run = lumarc({"-c", "picture", "out.chr"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.toStdString(), GetParam().err.toStdString());
    EXPECT_EQ(readFile(path("out.chr")), oldOutput);
    if (regular) {
        EXPECT_EQ(readFile(path("picture")), before);
    }
    EXPECT_EQ(files(), entries);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BadPicture,
    testing::Values(
        PictureFault{"EmptyFile", file(""), pictureFormat},
        PictureFault{"TextFile", file("P3 this is no picture\n"), pictureFormat},
        PictureFault{"BadCrc", file(png(8, 8, true, false)),
                     "libpng error: IHDR: CRC error\n" + pictureFormat},
        PictureFault{"BadDeflate", file(png(8, 8, false, true)),
                     "libpng error: IDAT: invalid distance too far back\n" + pictureFormat},
        PictureFault{"HeaderClaimsMore", file(png(64, 64, false, false)),
                     "libpng error: Not enough image data\n" + pictureFormat},
        // Refused from the header alone, before any memory is taken for it.
        PictureFault{"HeaderClaims65535Square", file(png(65535, 65535, false, false)),
                     "qt.gui.imageio: QImageIOHandler: Rejecting image as it exceeds the current "
                     "allocation limit of 512 megabytes\n"
                         + pictureFormat},
        PictureFault{"Directory", [](const QString &d) { return QDir(d).mkdir("picture"); },
                     "Cant read inputPicture 'picture': Is a directory!\n" + pictureFormat},
        PictureFault{"DanglingLink",
                     [](const QString &d) { return QFile::link("nowhere.png", d + "/picture"); },
                     "Cant read inputPicture 'picture': No such file or directory!\n"
                         + pictureFormat},
        // Never ends: read up to the size of the largest picture, then refused.
        PictureFault{"DevZero",
                     [](const QString &d) { return QFile::link("/dev/zero", d + "/picture"); },
                     "Cant read inputPicture 'picture': File too large!\n" + pictureFormat}),
    [](const auto &info) { return info.param.name; });

// A picture from a pipe or a device is held in memory up to 513 MiB: a pipe
// of exactly that many bytes is read whole (and then is no picture); one
// byte more, or /dev/zero, which never ends, is too large.
TEST_F(Faults, PipesAndDevicesStopAtOneBound)
{
    const QByteArray tooLarge = "Cant read inputPicture 'picture': File too large!\n";
    const struct {
        const char *reads; // what "picture" names
        const char *feed;  // the command whose output is standard input
        QByteArray err;
    } cases[] = {
        {"/dev/stdin", "head -c 537919488 /dev/zero", pictureFormat},
        {"/dev/stdin", "head -c 537919489 /dev/zero", tooLarge + pictureFormat},
        {"/dev/zero", "true", tooLarge + pictureFormat},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.feed) + " | lumarc -c " + c.reads);
        QFile::remove(path("picture"));
        ASSERT_TRUE(QFile::link(c.reads, path("picture")));
        const Outcome run = runProgram(
            "/bin/sh", {"-c", QString(c.feed) + " | \"$0\" -c picture out.chr", LUMARC_BIN},
            dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.toStdString(), c.err.toStdString());
        EXPECT_EQ(readFile(path("out.chr")), oldOutput);
    }
}

TEST_F(Faults, OutputIsADirectory)
{
    ASSERT_TRUE(indexedPicture(8, 8, [](int, int) { return 1; }).save(path("in.png")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("out.d"));
    const Outcome run = lumarc({"-r", "in.png", "out.d"});
    EXPECT_EQ(run.status, 254);
    EXPECT_EQ(run.err, "Cant open outputFile (Picture) 'out.d'!\n");
    EXPECT_TRUE(QFileInfo(path("out.d")).isDir());
}

// Runs the child as an unprivileged user: root ignores file permissions.
void dropPrivileges()
{
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        _exit(99);
}

TEST_F(Faults, PermissionsAreHonoured)
{
    ASSERT_TRUE(indexedPicture(8, 8, [](int, int) { return 1; }).save(path("in.png")));
    QDir(dir.path()).mkdir("locked");
    QDir(dir.path()).mkdir("open");
    ASSERT_TRUE(writeFile(path("open/readonly.chr"), oldOutput));
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()), 0755), 0);
    ASSERT_EQ(chmod(QFile::encodeName(path("locked")), 0555), 0);
    ASSERT_EQ(chmod(QFile::encodeName(path("open")), 0777), 0);
    ASSERT_EQ(chmod(QFile::encodeName(path("open/readonly.chr")), 0444), 0);

    // A copy of the program that the unprivileged user can surely reach.
    ASSERT_TRUE(QFile::copy(LUMARC_BIN, path("lumarc")));
    for (const char *output : {"locked/out.chr", "open/readonly.chr"}) {
        const Outcome run = runProgram(path("lumarc"), {"-r", "in.png", output}, dir.path(),
                                       dropPrivileges);
        EXPECT_EQ(run.status, 254) << output;
        EXPECT_EQ(run.err.toStdString(),
                  std::string("Cant open outputFile (Picture) '") + output + "'!\n");
    }
    EXPECT_FALSE(QFileInfo::exists(path("locked/out.chr")));
    EXPECT_EQ(readFile(path("open/readonly.chr")), oldOutput);
    EXPECT_EQ(QDir(path("open")).entryList(QDir::Files), QStringList{"readonly.chr"});
}

QImage stripes(int size, int shift)
{
    return indexedPicture(size, size, [shift](int x, int y) { return (x / 3 + y / 5 + shift) % 4; });
}

// Killed while it writes a large output: the old output stays whole (or the
// new one is complete), and the next run is not disturbed by anything left.
TEST_F(Faults, KilledWhileWriting)
{
    ASSERT_TRUE(stripes(2048, 0).save(path("big.png")));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(LUMARC_BIN, {"-s", "big.png", "out.chr"});
    QByteArray out;
    while (!out.contains("Done ...") && process.waitForReadyRead(60000))
        out += process.readAllStandardOutput();
    ASSERT_TRUE(out.contains("Done ..."));
    kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished();
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);

    const QByteArray complete = asmSourceOf([] {
        QByteArray tiles;
        convertPicture(stripes(2048, 0), tiles);
        return tiles;
    }());
    const QByteArray left = readFile(path("out.chr"));
    EXPECT_TRUE(left == oldOutput || left == complete) << left.size() << " bytes";

    const Outcome again = lumarc({"-s", "big.png", "out.chr"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(readFile(path("out.chr")), complete);
    for (const QString &name : files())
        EXPECT_TRUE(name == "big.png" || name == "out.chr" || name.startsWith("out.chr."))
            << name.toStdString();
}

// Two runs into one output at once: it ends up as exactly one run's output.
TEST_F(Faults, ConcurrentRunsDoNotMix)
{
    ASSERT_TRUE(stripes(1024, 0).save(path("a.png")));
    ASSERT_TRUE(stripes(1024, 1).save(path("b.png")));
    for (int round = 0; round < 3; ++round) {
        QProcess a, b;
        a.setWorkingDirectory(dir.path());
        b.setWorkingDirectory(dir.path());
        a.start(LUMARC_BIN, {"-c", "a.png", "out.chr"});
        b.start(LUMARC_BIN, {"-c", "b.png", "out.chr"});
        ASSERT_TRUE(a.waitForFinished(60000) && b.waitForFinished(60000));
        EXPECT_EQ(a.exitCode(), 0);
        EXPECT_EQ(b.exitCode(), 0);
        const QByteArray result = readFile(path("out.chr"));
        QByteArray tilesA, tilesB;
        convertPicture(stripes(1024, 0), tilesA);
        convertPicture(stripes(1024, 1), tilesB);
        EXPECT_TRUE(result == cSourceOf(tilesA) || result == cSourceOf(tilesB));
    }
    EXPECT_EQ(files(), (QStringList{"a.png", "b.png", "out.chr"}));
}

// A BMP cut short loads with rows that were never read; they must come out
// the same in every run, and no uninitialised byte may reach the output.
TEST_F(Faults, CutBmpIsDeterministicUnderValgrind)
{
#ifdef LUMARC_SANITIZED
    GTEST_SKIP() << "valgrind cannot run a sanitizer build";
#endif
    const QString valgrind = QStandardPaths::findExecutable("valgrind");
    ASSERT_FALSE(valgrind.isEmpty()) << "valgrind is not installed";
    ASSERT_TRUE(writeFile(path("cut.bmp"), bmp(16, 0, QByteArray(16 * 4, 3))));
    for (const char *output : {"one.chr", "two.chr"}) {
        const Outcome run = runProgram(
            valgrind, {"-q", "--error-exitcode=42", LUMARC_BIN, "-r", "cut.bmp", output}, dir.path());
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("uninitialised")) << run.err.toStdString();
    }
    // Rows 0 to 11 were never read (index 0); rows 12 to 15 hold index 3.
    const QByteArray bottomTile = QByteArray::fromHex("00000000ffffffff00000000ffffffff");
    EXPECT_EQ(readFile(path("one.chr")).toHex(), (QByteArray(32, 0) + bottomTile + bottomTile).toHex());
    EXPECT_EQ(readFile(path("two.chr")), readFile(path("one.chr")));
}

// The largest pictures the tool promises to convert.
TEST_F(Faults, Converts16384Square)
{
    const int size = 16384;
    {
        QImage big(size, size, QImage::Format_Indexed8);
        big.setColorTable({qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9), qRgb(10, 11, 12)});
        big.fill(0);
        // One marked tile at each corner: colour 1 top left, 2 bottom right.
        for (int i = 0; i < 8; ++i) {
            big.scanLine(i)[i] = 1;
            big.scanLine(size - 8 + i)[size - 8 + i] = 2;
        }
        ASSERT_TRUE(big.save(path("big.png"), "PNG", 90)); // fast, light compression
    }
    const Outcome run = lumarc({"-r", "big.png", "out.chr"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "Convert Image 2048x2048 Tiles\nDone ...\n");
    const QByteArray tiles = readFile(path("out.chr"));
    ASSERT_EQ(tiles.size(), qsizetype(2048) * 2048 * 16);
    EXPECT_EQ(tiles.left(16).toHex(), "80402010080402010000000000000000");
    EXPECT_EQ(tiles.right(16).toHex(), "00000000000000008040201008040201");
    EXPECT_EQ(tiles.count(char(0)), tiles.size() - 16);
}

} // namespace
