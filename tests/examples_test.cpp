// What ships beside the program: the manual page, the NES example project
// and the tile preview in the README, each checked against the program.
#include "pictures.h"
#include "run.h"

#include "nescolors.h"
#include "options.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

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

// Makes one ROM of examples/nes into `out` with this build's program (and
// the make variables given); the make output is shown when it fails.
testing::AssertionResult madeRom(const QTemporaryDir &out, const QString &rom,
                                 const QStringList &variables = {})
{
    const Outcome make = runProgram("make",
                                    QStringList{"-C", source + "/examples/nes", "OUT=" + out.path(),
                                                "LUMARC=" LUMARC_BIN}
                                        + variables + QStringList{out.filePath(rom)},
                                    out.path());
    if (make.status == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << make.out.toStdString() << make.err.toStdString();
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

// The pages that may hold recipes, by their path in the source tree: the
// README and every page in docs/.
QStringList recipePages()
{
    QStringList pages{"README.md"};
    for (const QString &name : QDir(source + "/docs").entryList({"*.md"}, QDir::Files, QDir::Name))
        pages << "docs/" + name;
    return pages;
}

// A recipe: a shell block marked "<!-- recipe -->", whose commands run one
// by one, or another block marked "<!-- recipe FILE: COMMAND -->", which is
// written to FILE for COMMAND.
struct Recipe {
    QString page;    // README.md or docs/NAME.md
    QString section; // the heading it stands under
    QString file;    // with its text, for a block that is no shell
    QString text;
    QStringList commands;
};

// Every recipe of a page, in order. A shell block that calls lumarc and is
// no recipe is a problem: the test would not run it. So is a marked block
// that cannot run.
std::vector<Recipe> pageRecipes(const QString &page, QStringList *problems)
{
    const QStringList lines = QString::fromUtf8(readFile(source + "/" + page)).split('\n');
    const QRegularExpression marker(R"re(^<!-- recipe(?: (\S+): (.*))? -->$)re");
    const QRegularExpression callsLumarc(R"re(^(\$ )?lumarc )re");
    const QStringList shells{"sh", "bash", "shell", "console", ""}; // "": a block without a language
    std::vector<Recipe> recipes;
    QString section;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith('#'))
            section = lines[i];
        if (!lines[i].startsWith("```"))
            continue;
        // A block runs to the next bare fence, whatever its language: a
        // '#' line inside (a shell comment) is no heading.
        const QString language = lines[i].mid(3).trimmed();
        const QRegularExpressionMatch mark = i > 0 ? marker.match(lines[i - 1])
                                                   : QRegularExpressionMatch();
        QStringList block;
        for (++i; i < lines.size() && lines[i] != "```"; ++i)
            block << lines[i];
        const QString where = page + ", " + section + ":\n" + block.join('\n');
        if (!mark.hasMatch()) {
            if (shells.contains(language) && !block.filter(callsLumarc).isEmpty())
                *problems << "not marked as a recipe: " + where;
            continue;
        }
        Recipe recipe{page, section, mark.captured(1), block.join('\n') + '\n', {}};
        if (recipe.file.isEmpty()) {
            if (language != "sh")
                *problems << "a recipe without a file is a sh block: " + where;
            QString command;
            for (const QString &line : block) {
                command += line;
                if (command.endsWith('\\')) {
                    command.chop(1);
                    continue;
                }
                if (!command.trimmed().isEmpty() && !command.trimmed().startsWith('#'))
                    recipe.commands << command;
                command.clear();
            }
        } else {
            recipe.commands << mark.captured(2);
        }
        recipes.push_back(recipe);
    }
    return recipes;
}

// The words of a command that name files: those with an extension, or the
// value after an option's "=".
QStringList namedFiles(QString command)
{
    command.remove(QRegularExpression(R"re(\s#.*$)re"));
    const QRegularExpression fileName(R"re(^[\w./-]*\w\.[A-Za-z0-9]+$)re");
    QStringList files;
    for (QString word : command.split(QRegularExpression(R"re(\s+)re"), Qt::SkipEmptyParts)) {
        word = word.mid(word.indexOf('=') + 1).remove('\'').remove('"');
        if (!word.startsWith('-') && fileName.match(word).hasMatch())
            files << word;
    }
    return files;
}

// Each recipe of the README and of the pages in docs/ runs as shown, with
// lumarc the program just built: every section of every page in a fresh
// copy of examples/, its recipes in order. Each command succeeds, and every
// file it names is there after it; the files that were not there before are
// not empty.
TEST(Readme, RecipesRunAsShown)
{
    QStringList problems;
    std::vector<Recipe> recipes;
    for (const QString &page : recipePages()) {
        const std::vector<Recipe> found = pageRecipes(page, &problems);
        recipes.insert(recipes.end(), found.begin(), found.end());
    }
    EXPECT_EQ(problems.join("\n\n").toStdString(), "");
    ASSERT_FALSE(recipes.empty());

    const QString bin = QFileInfo(LUMARC_BIN).absolutePath();
    const QStringList path{"PATH=" + bin + ":" + qEnvironmentVariable("PATH")};
    std::unique_ptr<QTemporaryDir> dir;
    QString page, section;
    for (const Recipe &recipe : recipes) {
        if (!dir || recipe.page != page || recipe.section != section) {
            page = recipe.page;
            section = recipe.section;
            dir = std::make_unique<QTemporaryDir>();
            ASSERT_TRUE(dir->isValid());
            const QDir examples(source + "/examples");
            for (const QString &name : examples.entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(examples.filePath(name), dir->filePath(name))) << name.toStdString();
            const Outcome which = runProgram("sh", {"-c", "command -v lumarc"}, dir->path(), {}, path);
            ASSERT_EQ(which.out.trimmed().toStdString(), LUMARC_BIN);
        }
        if (!recipe.file.isEmpty()) {
            ASSERT_TRUE(writeFile(dir->filePath(recipe.file), recipe.text.toUtf8()));
        }
        for (const QString &command : recipe.commands) {
            const std::string where = (page + ", " + section + ": " + command).toStdString();
            const QStringList files = namedFiles(command);
            QStringList made;
            for (const QString &file : files)
                if (!QFileInfo::exists(dir->filePath(file)))
                    made << file;
            const Outcome run = runProgram("sh", {"-c", command}, dir->path(), {}, path);
            EXPECT_EQ(run.status, 0) << where << "\n" << run.out.toStdString() << run.err.toStdString();
            for (const QString &file : files) {
                const QFileInfo info(dir->filePath(file));
                if (!info.exists())
                    ADD_FAILURE() << where << ": no " << file.toStdString();
                else if (made.contains(file) && info.size() == 0)
                    ADD_FAILURE() << where << ": empty " << file.toStdString();
            }
        }
    }
}

// The README's list after "<!-- pages with recipes -->" (one "- [...](page)"
// line each) names exactly the pages in docs/ that hold recipes, and each
// holds at least one: a page whose recipes were lost, or never marked, does
// not pass for one without any.
TEST(Readme, ListsEveryRecipePage)
{
    const QStringList lines = QString::fromUtf8(readFile(source + "/README.md")).split('\n');
    const qsizetype start = lines.indexOf("<!-- pages with recipes -->");
    ASSERT_GE(start, 0) << "no list of the pages with recipes";
    const QRegularExpression item(R"re(^- \[[^\]]+\]\(([^)\s]+)\))re");
    QStringList listed;
    for (qsizetype i = start + 1; i < lines.size() && lines[i].startsWith("- "); ++i) {
        const QRegularExpressionMatch m = item.match(lines[i]);
        EXPECT_TRUE(m.hasMatch()) << "no link at the start of: " << lines[i].toStdString();
        if (m.hasMatch())
            listed << QDir::cleanPath(m.captured(1));
    }
    ASSERT_FALSE(listed.isEmpty()) << "the list of the pages with recipes is empty";

    for (const QString &page : listed) {
        QStringList problems;
        EXPECT_FALSE(pageRecipes(page, &problems).empty()) << page.toStdString() << " holds no recipe";
    }
    for (const QString &page : recipePages()) {
        QStringList problems;
        if (page != "README.md" && !pageRecipes(page, &problems).empty()) {
            EXPECT_TRUE(listed.contains(page)) << page.toStdString() << " holds recipes, unlisted";
        }
    }
}

// Every relative link and picture of the README and the pages in docs/,
// outside code, leads to a file of the source tree (the part before a '#').
TEST(Readme, RelativeLinksLeadToFiles)
{
    const QRegularExpression link(R"re(\]\(([^)\s]+)(?:\s+"[^"]*")?\))re");
    const QRegularExpression code(R"re(`[^`]*`)re");
    const QRegularExpression absolute(R"re(^([A-Za-z][A-Za-z0-9+.-]*:|#))re"); // a URL or an anchor here
    for (const QString &page : recipePages()) {
        const QDir folder = QFileInfo(source + "/" + page).absoluteDir();
        const QStringList lines = QString::fromUtf8(readFile(source + "/" + page)).split('\n');
        int relative = 0;
        bool inBlock = false;
        for (QString line : lines) {
            if (line.startsWith("```"))
                inBlock = !inBlock;
            if (inBlock || line.startsWith("```"))
                continue;
            line.remove(code);
            for (auto m = link.globalMatch(line); m.hasNext();) {
                const QString target = m.next().captured(1);
                if (absolute.match(target).hasMatch())
                    continue;
                ++relative;
                const QString file = target.left(target.indexOf('#'));
                EXPECT_TRUE(QFileInfo::exists(folder.filePath(file)))
                    << page.toStdString() << ": " << target.toStdString();
            }
        }
        EXPECT_GT(relative, 0) << page.toStdString() << ": no relative link found, not even to the README";
    }
}

// Picture files by extension: whether the completion offers them for the
// first name, without and with --colors, which must be exactly whether the
// program converts a 4-colour indexed picture saved in that format, and,
// with --colors, a picture of black and white.
struct PictureExtension {
    const char *extension;
    bool converts;
    bool convertsWithColors;
};
const PictureExtension pictureExtensions[] = {
    {"png", true, true},    {"bmp", true, true},   {"xbm", true, true},   {"xpm", true, true},
    {"pbm", true, true},    {"tif", true, true},   {"tiff", true, true},  {"wbmp", true, true},
    {"pgm", false, true},   {"ppm", false, true},  {"ico", false, true},  {"cur", false, true},
    {"webp", false, true},  {"jpg", false, true},  {"jpeg", false, true}, {"gif", false, true},
    {"tga", false, true},   {"icns", true, true},
};

// The picture in a format; GIF and TGA, which Qt does not write, by hand.
bool savePicture(const QImage &picture, const QString &path, const char *extension)
{
    if (std::strcmp(extension, "gif") == 0)
        return writeFile(path, gif(picture));
    if (std::strcmp(extension, "tga") == 0)
        return writeFile(path, tga(picture.convertToFormat(QImage::Format_RGB32), 24));
    return picture.save(path, extension);
}

TEST(Completion, OffersPicturesThatConvert)
{
    QTemporaryDir dir;
    QImage picture(16, 16, QImage::Format_Indexed8);
    picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, (x / 2 + y) % 4);
    // Halves of $0F and $30, which survive JPEG's losses as themselves.
    QImage blackWhite = picture.copy();
    blackWhite.setColorTable({qRgb(0, 0, 0), qRgb(0xFC, 0xFC, 0xFC)});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            blackWhite.setPixel(x, y, x / 8);
    for (const PictureExtension &e : pictureExtensions) {
        const QString name = QString("picture.") + e.extension;
        const QString colored = QString("colors.") + e.extension;
        ASSERT_TRUE(savePicture(picture, dir.filePath(name), e.extension)) << name.toStdString();
        ASSERT_TRUE(savePicture(blackWhite, dir.filePath(colored), e.extension))
            << colored.toStdString();
        const Outcome run = runLumarc({"-r", name, "out.chr"}, dir.path());
        EXPECT_EQ(run.status, e.converts ? 0 : 1) << name.toStdString() << run.err.toStdString();
        // In the sanitized build (GCC 12), LeakSanitizer's tracer may crash
        // at the exit of a run that loaded libjpeg-turbo, whose thread-local
        // variable glibc keeps in a block it mallocs: where that block begins
        // 16 bytes into a page, the sanitizer's __tls_get_addr hook takes the
        // bytes before it for an old glibc's header and hands the tracer a
        // bogus range to scan. Without the hook, leaks are still looked for.
        const Outcome withColors =
            runLumarc({"-r", "--colors", "0f,30", colored, "out.chr"}, dir.path(), {},
                      {"ASAN_OPTIONS=intercept_tls_get_addr=0"});
        EXPECT_EQ(withColors.status, e.convertsWithColors ? 0 : 1)
            << colored.toStdString() << withColors.err.toStdString();
    }
}

// The completion knows every option of the table, no other, and which of
// them take a value (their values are skipped when it counts the names).
TEST(Completion, ListsTheOptionTable)
{
    QStringList offered, takingValue;
    for (const Option &option : optionTable()) {
        if (!option.name) {
            offered << QString(option.shown).section(',', 0, 0);
            continue;
        }
        offered << QString("--") + option.name + (option.takesValue ? "=" : "");
        if (option.takesValue)
            takingValue << QString("--") + option.name;
    }
    const QString script = QString::fromUtf8(readFile(source + "/completion/lumarc"));
    const QRegularExpressionMatch words =
        QRegularExpression(R"re(compgen -W '(-r [^']*)')re").match(script);
    ASSERT_TRUE(words.hasMatch());
    QStringList completed = words.captured(1).simplified().split(' ');
    // The options whose arm in the loop over the words skips the next one.
    const qsizetype loop = script.indexOf("for ((i = 1;");
    ASSERT_GE(loop, 0);
    const QString loopText = script.mid(loop, script.indexOf("\n    done", loop) - loop);
    QStringList skips;
    const QRegularExpression arm(R"re(((?:--[\w-]+[\s|\\]*)+)\)([^;]*);;)re");
    for (auto m = arm.globalMatch(loopText); m.hasNext();) {
        const QRegularExpressionMatch a = m.next();
        if (a.captured(2).contains("((i++))"))
            skips << a.captured(1).split(QRegularExpression(R"re([\s|\\]+)re"), Qt::SkipEmptyParts);
    }
    ASSERT_FALSE(skips.isEmpty());
    for (QStringList *list : {&offered, &completed, &takingValue, &skips})
        list->sort();
    EXPECT_EQ(completed.join(' ').toStdString(), offered.join(' ').toStdString());
    EXPECT_EQ(skips.join(' ').toStdString(), takingValue.join(' ').toStdString());
}

// The bash completion, driven as bash-completion drives it: the words so far
// in, the offers out.
TEST(Completion, OffersOptionsValuesAndPictures)
{
    QTemporaryDir dir;
    QStringList names{"c.chr", "notes.txt"}, pictures, colorPictures;
    for (const PictureExtension &e : pictureExtensions) {
        names << QString(e.extension) + "." + e.extension;
        if (e.converts)
            pictures << names.last();
        if (e.convertsWithColors)
            colorPictures << names.last();
    }
    for (const QString &name : names)
        ASSERT_TRUE(writeFile(dir.filePath(name), ""));
    names.sort();
    pictures.sort();
    colorPictures.sort();
    const std::string offered = pictures.join(' ').toStdString() + " ";
    const std::string offeredWithColors = colorPictures.join(' ').toStdString() + " ";
    const std::string everything = names.join(' ').toStdString() + " ";
    const char script[] = R"sh(
source /usr/share/bash-completion/bash_completion || exit 3
source "$1" || exit 4
offers() {
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _lumarc lumarc "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
    echo
}
offers lumarc --order ''
offers lumarc --rev
offers lumarc -r ''
offers lumarc --reverse ''
offers lumarc -r --preview ''
offers lumarc -r png.png ''
offers lumarc -r --unique --tiles-from ''
offers lumarc -r --tiles-from c.chr ''
offers lumarc --met
offers lumarc -r --fr
offers lumarc -r --metasprites ''
offers lumarc -r --frame ''
offers lumarc -r --metasprites c.ms --frame 16x24 --origin 8,24 ''
offers lumarc -r --metasprites=c.ms --frame=16x24 --origin=8,24 ''
offers lumarc -r --metatiles m.bin --map-order ''
offers lumarc -r --metatiles m.bin --metatile-layout ''
offers lumarc -r --metatiles m.bin --collision ''
offers lumarc -r --metatiles m.bin --map map.bin --collision c.png --metatiles-from c.chr ''
offers lumarc -r --map-
offers lumarc -r --colors ''
offers lumarc -r --colors=0
offers lumarc -r --colors 0f,30 ''
offers lumarc -r --colors=0f,30 --unique ''
offers lumarc --colors 0f,30 -r --reverse ''
)sh";
    const Outcome run = runProgram("bash", {"-c", script, "bash", source + "/completion/lumarc"},
                                   dir.path());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(), "8x16 rows \n"
                                     "--reverse \n"
                                     + offered + "\n"  // pictures that convert
                                     "c.chr \n"        // CHR for the way back
                                     + everything + "\n" + everything + "\n"
                                     "c.chr \n"        // a tile bank
                                     + offered + "\n"  // the bank is no name
                                     "--metasprites= --metatile-layout= --metatiles-from= --metatiles= \n"
                                     "--frame= \n"
                                     + everything + "\n" // the metasprites file, any name
                                     " \n"             // a frame size: nothing to offer
                                     + offered + "\n"  // their values are no names
                                     + offered + "\n"
                                     "columns rows \n"
                                     "arrays records \n"
                                     + offered + "\n"  // a collision layer is a picture
                                     + offered + "\n"  // the level: their values are no names
                                     "--map-order= \n"
                                     "auto fit \n"      // or a list of the user's own
                                     " \n"
                                     + offeredWithColors + "\n" // every picture --colors reads
                                     + offeredWithColors + "\n"
                                     "c.chr \n");     // CHR for the way back, --colors or not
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

// Every message lives in src/messages.cpp, where the test above finds them:
// no other source defines one or prints a literal of its own.
TEST(Manual, MessagesLiveInOnePlace)
{
    const QRegularExpression elsewhere(
        R"re(const char msg\w+\[\]|printLine\([^,]+, "(?!%s")[^"]*")re");
    for (const QString &file : QDir(source + "/src").entryList({"*.cpp", "*.h"})) {
        if (file.startsWith("messages."))
            continue;
        const QString text = QString::fromUtf8(readFile(source + "/src/" + file));
        const QRegularExpressionMatch m = elsewhere.match(text);
        EXPECT_FALSE(m.hasMatch()) << file.toStdString() << ": " << m.captured(0).toStdString();
    }
}

// The refusal of a picture that is not indexed points to --colors, which
// converts it.
TEST(Manual, TrueColorRefusalPointsToColors)
{
    const QString page = QString::fromUtf8(renderManual({}).out);
    const qsizetype start = page.indexOf("Unsupported Colorformat, only 4 Colors allowed!",
                                         page.indexOf("\nDIAGNOSTICS\n"));
    ASSERT_GE(start, 0);
    const QString entry = page.mid(start, page.indexOf("Status 1.", start) - start);
    EXPECT_TRUE(entry.contains("--colors")) << entry.toStdString();
}

// The SYNOPSIS line of --reverse names exactly the options that work with
// it.
TEST(Manual, SynopsisOfReverseNamesItsOptions)
{
    const QString page = QString::fromUtf8(renderManual({}).out);
    const qsizetype start = page.indexOf("lumarc --reverse");
    ASSERT_GE(start, 0);
    const QString synopsis = page.mid(start, page.indexOf('\n', start) - start);
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath("in.chr"), QByteArray(32, '\x0f')));
    QByteArray pal;
    for (int n = 0; n < 64; ++n)
        pal += QByteArray(3, char(4 * n));
    ASSERT_TRUE(writeFile(dir.filePath("nes.pal"), pal));
    const struct {
        const char *option, *value;
    } options[] = {{"--order", "8x16"},         {"--columns", "4"},    {"--colors", "0f,16"},
                   {"--nes-palette", "nes.pal"}, {"--palette", "p.bin"}, {"--preview", "p.png"}};
    for (const auto &o : options) {
        QStringList args{"--reverse", o.option, o.value};
        if (std::strcmp(o.option, "--nes-palette") == 0)
            args << "--colors" << "0f,16";
        const Outcome run = runLumarc(args + QStringList{"in.chr", "out.png"}, dir.path());
        EXPECT_EQ(synopsis.contains(QString(o.option) + " "), run.status == 0)
            << o.option << ": status " << run.status << ", synopsis: " << synopsis.toStdString();
    }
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
    ASSERT_TRUE(madeRom(out, "background.nes"));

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

// Runs a program that the test setup installs (Debian puts games in
// /usr/games); its absence is a failure, never a skip.
Outcome runInstalled(const QString &name, const QStringList &args, const QString &dir,
                     const QStringList &environment = {})
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {"/usr/games"});
    EXPECT_FALSE(path.isEmpty()) << name.toStdString() << " is not installed: scripts/test installs it";
    return runProgram(path.isEmpty() ? name : path, args, dir, {}, environment);
}

// The two-screen example: both screens unpacked by the program's own
// routine in fceux (headless, under Xvfb), read back from the PPU's
// nametable memory by tests/screens.lua, are the tool's unpacked --screen
// output; the CHR bank is the one the two runs grew.
TEST(Examples, ScreensRomUnpacksBothScreensInFceux)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    ASSERT_TRUE(madeRom(out, "screens.nes"));

    // The same two runs without --rle.
    ASSERT_TRUE(writeFile(out.filePath("blank.bin"), QByteArray(16, 0)));
    const QStringList runs[] = {
        {"-r", "--unique", "--tiles-from", "blank.bin", "--screen", "title.nam",
         source + "/examples/background.png", "title.bin"},
        {"-r", "--unique", "--tiles-from", "title.bin", "--screen", "level.nam",
         source + "/examples/level.png", "screens.bin"},
    };
    for (const QStringList &args : runs) {
        const Outcome run = runLumarc(args, out.path());
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
    }
    const QByteArray tiles = readFile(out.filePath("screens.bin"));
    ASSERT_EQ(tiles, readFile(out.filePath("screens.chr")));
    ASSERT_LE(tiles.size(), 4096);
    EXPECT_GT(tiles.size(), readFile(out.filePath("title.bin")).size()) << "the level adds tiles";
    const QByteArray rom = readFile(out.filePath("screens.nes"));
    ASSERT_EQ(rom.size(), 16 + 16384 + 8192);
    EXPECT_EQ(rom.right(8192).left(tiles.size()), tiles);

    // fceux keeps its settings in $HOME/.fceux: a fresh one here, no sound.
    const Outcome emulator = runInstalled(
        "xvfb-run",
        {"-a", "fceux", "--loadlua", source + "/tests/screens.lua", out.filePath("screens.nes")},
        out.path(),
        {"SCREENS_DUMP=" + out.path(), "HOME=" + out.path(), "SDL_AUDIODRIVER=dummy",
         "PATH=/usr/games:" + qEnvironmentVariable("PATH")});
    for (const char *screen : {"title", "level"}) {
        const QString dump = out.filePath(QString(screen) + ".ppu");
        ASSERT_TRUE(QFileInfo::exists(dump))
            << "fceux (status " << emulator.status << ") wrote no " << screen
            << " screen within 1200 frames or 2 minutes: " << emulator.err.toStdString();
        const QByteArray expected = readFile(out.filePath(QString(screen) + ".nam"));
        ASSERT_EQ(expected.size(), 1024);
        EXPECT_EQ(readFile(dump).toHex(' ').toStdString(), expected.toHex(' ').toStdString())
            << screen;
    }
}

// The sprite example: sprites.s draws each frame of the sheet by walking
// the tool's metasprite entries into its OAM copy. In fceux (headless, under
// Xvfb), tests/sprites.lua takes that page and the screen once per frame:
// the page must be the tool's entries with the kid's position added, in
// OAM's order, every other slot $FF; and the screen must show the sheet's
// frame, pixel for pixel, which holds only if the tiles, the flip bits and
// the mirrored offsets are right.
TEST(Examples, SpritesRomDrawsEveryFrameInFceux)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    ASSERT_TRUE(madeRom(out, "sprites.nes"));

    // The Makefile's conversion, with raw bytes out.
    const QString sheet = source + "/examples/sprites.png";
    const QStringList layout{"--frame", "24x32", "--origin", "12,32"};
    const Outcome run = runLumarc(QStringList{"-r", "--metasprites", "meta.bin", "--palette",
                                              "palette.bin"}
                                      + layout + QStringList{sheet, "tiles.bin"},
                                  out.path());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QByteArray tiles = readFile(out.filePath("tiles.bin"));
    const QByteArray meta = readFile(out.filePath("meta.bin"));
    // make_sprites.py's colours as NES colour numbers: backdrop, outline,
    // skin, cap and shirt.
    const QByteArray palette = QByteArray::fromHex("210f3716");
    EXPECT_EQ(readFile(out.filePath("palette.bin")).toHex(), palette.toHex());

    // Frames 2 and 3 mirror 0 and 1: the first two frames alone need every tile.
    const QImage picture(sheet);
    ASSERT_EQ(picture.format(), QImage::Format_Indexed8);
    ASSERT_EQ(picture.size(), QSize(4 * 24, 32));
    ASSERT_TRUE(picture.copy(0, 0, 2 * 24, 32).save(out.filePath("right.png")));
    const Outcome right = runLumarc(QStringList{"-r", "--metasprites", "right.bin"} + layout
                                        + QStringList{"right.png", "right.chr"},
                                    out.path());
    ASSERT_EQ(right.status, 0) << right.err.toStdString();
    EXPECT_EQ(readFile(out.filePath("right.chr")).toHex().toStdString(), tiles.toHex().toStdString());

    const QByteArray rom = readFile(out.filePath("sprites.nes"));
    ASSERT_EQ(rom.size(), 16 + 16384 + 8192);
    ASSERT_FALSE(tiles.isEmpty());
    EXPECT_EQ(rom.right(8192).left(tiles.size()), tiles);
    EXPECT_EQ(rom.right(8192).mid(tiles.size()), QByteArray(8192 - tiles.size(), 0));

    // Each frame's entries: 4 bytes each up to an x of $80.
    std::vector<QByteArray> frames;
    for (qsizetype at = 0; at < meta.size();) {
        qsizetype end = at;
        while (end < meta.size() && uchar(meta[end]) != 0x80)
            end += 4;
        ASSERT_LT(end, meta.size()) << "a frame without its end byte";
        frames.push_back(meta.mid(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(frames.size(), 4u);

    const Outcome emulator = runInstalled(
        "xvfb-run",
        {"-a", "fceux", "--loadlua", source + "/tests/sprites.lua", out.filePath("sprites.nes")},
        out.path(),
        {"SPRITES_DUMP=" + out.path(), "HOME=" + out.path(), "SDL_AUDIODRIVER=dummy",
         "PATH=/usr/games:" + qEnvironmentVariable("PATH")});
    const int kidX = 128, kidY = 160; // where sprites.s draws the origin (OAM's y)
    const int originX = 12, originY = 32;
    // A screen as text, a character per pixel, for a readable difference.
    const auto text = [&palette](const QByteArray &colours) {
        std::string lines;
        for (qsizetype i = 0; i < colours.size(); ++i) {
            const qsizetype colour = palette.indexOf(colours[i]);
            lines += colour < 0 ? '?' : ".#o+"[colour];
            if (i % 256 == 255)
                lines += '\n';
        }
        return lines;
    };
    for (int f = 0; f < 4; ++f) {
        const QString name = out.filePath("frame" + QString::number(f));
        ASSERT_TRUE(QFileInfo::exists(name + ".oam") && QFileInfo::exists(name + ".screen"))
            << "fceux (status " << emulator.status << ") showed no frame " << f
            << " within 600 frames or 2 minutes: " << emulator.err.toStdString();

        QByteArray oam(256, char(0xFF));
        for (qsizetype e = 0; e < frames[f].size() / 4; ++e) {
            const char *entry = frames[f].constData() + 4 * e;
            oam[4 * e] = char(entry[1] + kidY);
            oam[4 * e + 1] = entry[2];
            oam[4 * e + 2] = entry[3];
            oam[4 * e + 3] = char(entry[0] + kidX);
        }
        EXPECT_EQ(readFile(name + ".oam").toHex(' ').toStdString(), oam.toHex(' ').toStdString())
            << "frame " << f;

        // A sprite shows from the line after its OAM y.
        QByteArray screen(256 * 240, palette[0]);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 24; ++x)
                if (const int colour = picture.pixelIndex(24 * f + x, y) & 3)
                    screen[(kidY + 1 - originY + y) * 256 + kidX - originX + x] = palette[colour];
        const QByteArray shown = readFile(name + ".screen");
        EXPECT_EQ(shown.size(), screen.size()) << "frame " << f;
        EXPECT_EQ(text(shown), text(screen)) << "frame " << f;
    }
}

// The scrolling level: level.s draws examples/world.png from the tool's
// metatiles and map column by column, ahead of the camera, and a digit
// sprite shows the collision byte under it. In fceux (headless, under
// Xvfb) tests/level.lua takes, at several camera positions, both nametables
// with their attribute tables, the palettes, the OAM copy and the screen.
// What the camera sees must be the level: every expectation comes from the
// two pictures, none from the tool's output, so this checks the tool too.
// The tile numbers are the picture's distinct tiles numbered by first
// appearance, row by row (as --unique --nametable numbers them), and the
// CHR must hold those tiles in that order.
TEST(Examples, LevelRomScrollsThroughTheLevelInFceux)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    ASSERT_TRUE(madeRom(out, "level.nes"));

    const QImage level(source + "/examples/world.png");
    const QImage collision(source + "/examples/world-collision.png");
    ASSERT_EQ(level.format(), QImage::Format_Indexed8);
    ASSERT_EQ(collision.format(), QImage::Format_Indexed8);
    ASSERT_EQ(level.size(), QSize(1024, 240));
    ASSERT_EQ(collision.size(), level.size());

    // Each 8x8 tile's 16 bytes, low plane first, and its number.
    const int columns = level.width() / 8;
    QByteArray tiles; // the distinct ones, in order
    std::vector<int> numbers; // row by row over the picture
    QHash<QByteArray, int> known;
    for (int ty = 0; ty < level.height() / 8; ++ty)
        for (int tx = 0; tx < columns; ++tx) {
            QByteArray tile(16, 0);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const int colour = level.pixelIndex(8 * tx + x, 8 * ty + y) & 3;
                    tile[y] = char(tile[y] | (colour & 1) << (7 - x));
                    tile[8 + y] = char(tile[8 + y] | (colour >> 1) << (7 - x));
                }
            if (!known.contains(tile)) {
                const int number = int(known.size());
                known.insert(tile, number);
                tiles += tile;
            }
            numbers.push_back(known.value(tile));
        }
    const QByteArray rom = readFile(out.filePath("level.nes"));
    ASSERT_EQ(rom.size(), 16 + 16384 + 8192);
    EXPECT_EQ(rom.left(8).toHex(), "4e45531a01010100"); // vertical mirroring: side by side
    ASSERT_LE(tiles.size(), 4096);
    EXPECT_EQ(rom.right(8192).left(tiles.size()).toHex().toStdString(), tiles.toHex().toStdString())
        << "pattern table 0 holds the level's distinct tiles in order";

    // The camera at the start, the digit on a crate, mid-way through the
    // first screen, the digit over water, one pixel before and at the first
    // screen's end, past it, the digit on the fake crate (air, drawn as the
    // crates are), on a ladder, past the second screen's end (nametable 0
    // drawn again), and at the level's end, where the camera stops.
    const int positions[] = {0, 90, 128, 188, 255, 256, 300, 340, 410, 520, 700, 768};
    QStringList at;
    for (const int x : positions)
        at << QString::number(x);
    const Outcome emulator = runInstalled(
        "xvfb-run",
        {"-a", "fceux", "--loadlua", source + "/tests/level.lua", out.filePath("level.nes")},
        out.path(),
        {"LEVEL_DUMP=" + out.path(), "LEVEL_AT=" + at.join(','), "HOME=" + out.path(),
         "SDL_AUDIODRIVER=dummy", "PATH=/usr/games:" + qEnvironmentVariable("PATH")});

    // make_world.py's sub-palettes as NES colour numbers, backdrop first.
    const QByteArray colours = QByteArray::fromHex("22303121222a1a0a222a170722311101");
    const int probeX = 124, probeY = 180; // level.s's PROBE_X and PROBE_Y
    std::set<int> probed;
    for (const int x : positions) {
        const QString name = out.filePath(QString("at%1.dump").arg(x));
        ASSERT_TRUE(QFileInfo::exists(name))
            << "fceux (status " << emulator.status << ") never scrolled to " << x
            << " within 1200 frames or 2 minutes: " << emulator.err.toStdString();
        const QByteArray dump = readFile(name);
        ASSERT_EQ(dump.size(), 2048 + 32 + 256 + 4 + 256 * 240);
        const QByteArray nametables = dump.left(2048);
        const QByteArray oam = dump.mid(2080, 256);
        const int shown = uchar(dump[2336]) | uchar(dump[2337]) << 8;
        const int camera = uchar(dump[2338]) | uchar(dump[2339]) << 8;
        const QByteArray screen = dump.mid(2340);
        ASSERT_EQ(shown, x);
        EXPECT_EQ(dump.mid(2048, 16).toHex(), colours.toHex()) << "at " << x;

        // 32 tile columns, 33 when x is no multiple of 8; 16 or 17 of metatiles.
        QStringList wrong;
        for (int c = x / 8; c <= (x + 255) / 8; ++c)
            for (int r = 0; r < 30; ++r) {
                const int tile = uchar(nametables[c / 32 % 2 * 1024 + r * 32 + c % 32]);
                if (tile != numbers[size_t(r * columns + c)])
                    wrong << QString("tile column %1 row %2: %3, not %4")
                                 .arg(c).arg(r).arg(tile).arg(numbers[size_t(r * columns + c)]);
            }
        for (int m = x / 16; m <= (x + 255) / 16; ++m)
            for (int r = 0; r < 15; ++r) {
                const int byte = uchar(nametables[m / 16 % 2 * 1024 + 960 + r / 2 * 8 + m % 16 / 2]);
                const int sub = byte >> (2 * (r % 2 * 2 + m % 2)) & 3;
                const int drawn = level.pixelIndex(16 * m, 16 * r) >> 2 & 3;
                if (sub != drawn)
                    wrong << QString("metatile column %1 row %2: sub-palette %3, not %4")
                                 .arg(m).arg(r).arg(sub).arg(drawn);
            }
        // The screen, the digit sprite aside, is the level's pixels at x.
        for (int y = 0; y < 240; ++y)
            for (int sx = 0; sx < 256; ++sx) {
                if (sx >= probeX && sx < probeX + 8 && y >= probeY && y < probeY + 8)
                    continue;
                const int index = level.pixelIndex(x + sx, y);
                const int colour = uchar(colours[index & 3 ? index : 0]);
                if (uchar(screen[y * 256 + sx]) != colour)
                    wrong << QString("screen %1,%2: colour %3, not %4")
                                 .arg(sx).arg(y).arg(uchar(screen[y * 256 + sx]), 2, 16, QChar('0'))
                                 .arg(colour, 2, 16, QChar('0'));
            }
        EXPECT_TRUE(wrong.isEmpty()) << "at " << x << ", " << wrong.size() << " wrong, first:\n"
                                     << wrong.mid(0, 8).join('\n').toStdString();

        // The OAM copy is filled for the next frame's camera: the digit is
        // the collision value under its middle, in the sub-palette of that number.
        const int value = collision.pixelIndex(camera + probeX + 4, probeY + 4);
        probed.insert(value);
        const char digit[] = {char(probeY - 1), char(value), char(value & 3), char(probeX)};
        EXPECT_EQ(oam.left(4).toHex(' ').toStdString(), QByteArray(digit, 4).toHex(' ').toStdString())
            << "camera " << camera;
        EXPECT_EQ(oam.mid(4), QByteArray(252, char(0xFF))) << "camera " << camera;
    }
    EXPECT_EQ(probed, (std::set<int>{0, 1, 2, 3})) << "the digit over air, solid, ladder and water";
}

// The title example: title.s shows the screen of one --colors fit
// --max-tiles 256 call over examples/title.png, a picture that breaks every
// limit. In fceux (headless, under Xvfb) tests/title.lua takes the screen as
// NES colour numbers: every pixel of all 240 rows (fceux's picture hides
// the top and bottom 8, the PPU draws them and fceux reports them) must be
// a number whose colour in the tool's table is the --show picture's pixel
// there, so --show tells the truth. The first row runs the same ROM on a
// picture that fits, by --colors auto, against the picture itself: it
// holds the ROM and the script to account without --show.
TEST(Examples, TitleRomShowsTheShownPictureInFceux)
{
    const struct {
        const char *picture;
        QStringList fit;     // as the Makefile's TITLE_FIT
        bool againstShown;   // else against the picture itself
    } rows[] = {
        {"background-rgb.png", {"--colors", "auto"}, false},
        {"title.png", {"--colors", "fit", "--max-tiles", "256"}, true},
    };
    const NesTable &table = defaultNesTable();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.picture);
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        const QString picture = source + "/examples/" + row.picture;
        QStringList variables{"TITLE=" + picture, "TITLE_FIT=" + row.fit.join(' ')};
        if (!row.againstShown)
            variables << "TITLE_SHOW=";
        ASSERT_TRUE(madeRom(out, "title.nes", variables));

        // The Makefile's call, into files of the test's own.
        QStringList args = QStringList{"-r", "--unique"} + row.fit
                           + QStringList{"--screen", "screen.bin", "--palette", "palette.bin"};
        if (row.againstShown)
            args += {"--show", "shown.png"};
        const Outcome run = runLumarc(args + QStringList{picture, "tiles.bin"}, out.path());
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const QByteArray tiles = readFile(out.filePath("tiles.bin"));
        const QByteArray screen = readFile(out.filePath("screen.bin"));
        const QByteArray palette = readFile(out.filePath("palette.bin"));
        ASSERT_FALSE(tiles.isEmpty());
        ASSERT_LE(tiles.size(), 4096) << "at most 256 tiles";
        ASSERT_EQ(screen.size(), 1024);
        ASSERT_TRUE(palette.size() >= 4 && palette.size() <= 16 && palette.size() % 4 == 0)
            << palette.size();
        const QByteArray rom = readFile(out.filePath("title.nes"));
        ASSERT_EQ(rom.size(), 16 + 16384 + 8192);
        EXPECT_EQ(rom.mid(16, 1024), screen) << "$C000: the screen";
        const QByteArray padded = palette + QByteArray(16 - palette.size(), 0x0F);
        EXPECT_EQ(rom.mid(16 + 1024, 32).toHex().toStdString(), (padded + padded).toHex().toStdString());
        EXPECT_EQ(rom.right(8192).left(tiles.size()), tiles);

        if (row.againstShown) {
            // The picture does not fit as it is: auto refuses it, and
            // without the budget its fitted tiles fill more than a bank.
            const Outcome autoRun =
                runLumarc({"-r", "--unique", "--colors", "auto", picture, "auto.bin"}, out.path());
            EXPECT_EQ(autoRun.status, 1) << autoRun.err.toStdString();
            const Outcome unbudgeted =
                runLumarc({"-r", "--unique", "--colors", "fit", picture, "all.bin"}, out.path());
            ASSERT_EQ(unbudgeted.status, 0) << unbudgeted.err.toStdString();
            EXPECT_GT(readFile(out.filePath("all.bin")).size(), 4096) << "256 tiles or fewer";
        }

        const Outcome emulator = runInstalled(
            "xvfb-run",
            {"-a", "fceux", "--loadlua", source + "/tests/title.lua", out.filePath("title.nes")},
            out.path(),
            {"TITLE_DUMP=" + out.path(), "HOME=" + out.path(), "SDL_AUDIODRIVER=dummy",
             "PATH=/usr/games:" + qEnvironmentVariable("PATH")});
        const QString dump = out.filePath("title.screen");
        ASSERT_TRUE(QFileInfo::exists(dump))
            << "fceux (status " << emulator.status << ") showed no title within 600 frames or 2 "
            << "minutes: " << emulator.err.toStdString();
        const QByteArray shown = readFile(dump);
        ASSERT_EQ(shown.size(), 256 * 240);

        const QImage expected(row.againstShown ? out.filePath("shown.png") : picture);
        ASSERT_EQ(expected.size(), QSize(256, 240));
        QStringList wrong;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 256; ++x) {
                const int number = uchar(shown[y * 256 + x]);
                const QRgb rgb = expected.pixel(x, y) & 0xffffffu;
                if (number >= 64 || (table[size_t(number)] & 0xffffffu) != rgb)
                    wrong << QString("%1,%2: $%3 (#%4), not #%5")
                                 .arg(x).arg(y).arg(number, 2, 16, QChar('0'))
                                 .arg(number < 64 ? table[size_t(number)] & 0xffffffu : 0u, 6, 16,
                                      QChar('0'))
                                 .arg(rgb, 6, 16, QChar('0'));
            }
        EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " pixels wrong, first:\n"
                                     << wrong.mid(0, 8).join('\n').toStdString();
    }
}

// Each committed example picture is what its script draws, and the script's
// own checks pass (for the background: one sub-palette per 16x16 area, at
// most 200 distinct tiles; for the world: also one collision value per
// 16x16 area, at most 120 distinct tiles and 60 distinct blocks; for the
// title: more than 256 distinct tiles and more than 8 colours in some
// 16x16 area). A picture of 0 colours is true colour, with no palette.
TEST(Examples, PicturesAreCurrent)
{
    const struct {
        const char *script, *picture;
        QSize size;
        int colours;
    } pictures[] = {
        {"make_sample.py", "sample.png", {128, 128}, 4},
        {"make_background.py", "background.png", {256, 240}, 16},
        {"make_hero.py", "hero.png", {32, 32}, 4},
        {"make_level.py", "level.png", {256, 240}, 16},
        {"make_sprites.py", "sprites.png", {96, 32}, 4},
        {"make_world.py", "world.png", {1024, 240}, 16},
        {"make_world.py", "world-collision.png", {1024, 240}, 4},
        {"make_title.py", "title.png", {256, 240}, 0},
    };
    // Each script once, given the names of all its pictures in the table's order.
    QMap<QString, QStringList> scripts;
    for (const auto &p : pictures)
        scripts[p.script] << p.picture;
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    for (auto script = scripts.cbegin(); script != scripts.cend(); ++script) {
        const Outcome draw = runProgram(
            "python3", QStringList{source + "/examples/" + script.key()} + script.value(), out.path());
        ASSERT_EQ(draw.status, 0) << script.key().toStdString() << draw.err.toStdString();
    }
    for (const auto &p : pictures) {
        const QImage drawn(out.filePath(p.picture));
        const QImage committed(source + "/examples/" + p.picture);
        ASSERT_FALSE(drawn.isNull() || committed.isNull()) << p.picture;
        EXPECT_EQ(drawn.format(), p.colours ? QImage::Format_Indexed8 : QImage::Format_RGB32)
            << p.picture;
        EXPECT_EQ(drawn.size(), p.size) << p.picture;
        EXPECT_EQ(drawn.colorCount(), p.colours) << p.picture;
        EXPECT_EQ(drawn, committed) << p.picture; // the same palette and the same indices
    }
}

// The same background saved as RGB is what the script draws too: the
// indexed picture's colours, pixel for pixel.
TEST(Examples, RgbBackgroundIsCurrent)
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

// The fitted title in docs/fitting.md is the program's own: its --show and
// --changes pictures are what the page's recipe draws, and the Fit line the
// page quotes is the one that run prints.
TEST(Examples, FittedTitleIsCurrent)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const Outcome run = runLumarc({"-r", "--unique", "--colors", "fit", "--max-tiles", "256",
                                   "--screen", "title.scr", "--palette", "title.pal", "--show",
                                   "shown.png", "--changes", "changes.png",
                                   source + "/examples/title.png", "title.chr"},
                                  out.path());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    for (const char *name : {"shown", "changes"}) {
        const QImage drawn(out.filePath(QString(name) + ".png"));
        const QImage committed(source + "/examples/title-" + name + ".png");
        ASSERT_FALSE(drawn.isNull() || committed.isNull()) << name;
        EXPECT_EQ(drawn.size(), QSize(256, 240)) << name;
        EXPECT_EQ(drawn.convertToFormat(QImage::Format_RGB32),
                  committed.convertToFormat(QImage::Format_RGB32))
            << name;
    }
    const auto fitLines = [](const QString &text) {
        return text.split('\n').filter(QRegularExpression("^Fit \\d"));
    };
    const QStringList printed = fitLines(QString::fromUtf8(run.out + run.err));
    ASSERT_EQ(printed.size(), 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(fitLines(QString::fromUtf8(readFile(source + "/docs/fitting.md"))), printed);
}

} // namespace
