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

const char dumpProgram[] = "#include <stdio.h>\n"
                           "#include \"tiles.c\"\n"
                           "int main(void)\n"
                           "{\n"
                           "    return fwrite(picData, 1, sizeof picData, stdout) == sizeof picData ? 0 : 1;\n"
                           "}\n";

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
    ASSERT_TRUE(writeFile(dir.filePath("dump.c"), dumpProgram));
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

} // namespace
