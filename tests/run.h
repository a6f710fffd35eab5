#ifndef LUMARC_TEST_RUN_H
#define LUMARC_TEST_RUN_H

#include "encodings.h"
#include "lumarc.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

#include <gtest/gtest.h>

// What a child process left behind.
struct Outcome {
    int status = -1; // exit status; -1 when it did not start or did not exit normally
    QByteArray out;
    QByteArray err;
};

// `environment` adds NAME=value entries to this process's environment.
inline Outcome runProgram(const QString &program, const QStringList &args, const QString &dir,
                          const std::function<void()> &inChild = {},
                          const QStringList &environment = {})
{
    QProcess process;
    process.setWorkingDirectory(dir);
    if (inChild)
        process.setChildProcessModifier(inChild);
    if (!environment.isEmpty())
        process.setEnvironment(QProcess::systemEnvironment() + environment);
    process.start(program, args);
    process.closeWriteChannel();
    Outcome run;
    if (!process.waitForFinished(120000))
        process.kill();
    process.waitForFinished();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    // A program that never started also "exits normally", with a made-up code.
    if (process.error() != QProcess::FailedToStart && process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    return run;
}

#ifdef LUMARC_BIN
inline Outcome runLumarc(const QStringList &args, const QString &dir,
                         const std::function<void()> &inChild = {},
                         const QStringList &environment = {})
{
    return runProgram(QStringLiteral(LUMARC_BIN), args, dir, inChild, environment);
}


// The six-line usage text, as the program prints it when started by its path.
inline QByteArray usageText()
{
    return "Usage: " LUMARC_BIN " -[scrh?] inputPicture outputPicture\n\n"
           "       -s  = asm source p65\n"
           "       -c  = c-source\n"
           "       -r  = raw\n"
           "       -h or -? = this\n";
}
#endif

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
}


// A run ended as a table row expects: its status, and each stream whole.
inline void expectOutcome(const Outcome &run, int status, const QByteArray &out,
                          const QByteArray &err)
{
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.out.toStdString(), out.toStdString());
    EXPECT_EQ(run.err.toStdString(), err.toStdString());
}

// Each file named in `files`, in `dir`, holds the bytes given, or does not
// exist where they are null.
inline void expectFiles(const QDir &dir, const std::map<QString, QByteArray> &files)
{
    for (const auto &[name, contents] : files) {
        if (contents.isNull())
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(name))) << name.toStdString();
        else
            EXPECT_EQ(readFile(dir.filePath(name)).toHex(' ').toStdString(),
                      contents.toHex(' ').toStdString())
                << name.toStdString() << ": " << readFile(dir.filePath(name)).toStdString();
    }
}

// Besides the files a run was to leave (`files`), the folder holds only the
// pictures and the fixture files put there, each fixture as it was.
inline void expectNothingElse(const QDir &dir, const std::map<QString, QImage> &pictures,
                              const std::map<QString, QByteArray> &fixtures,
                              const std::map<QString, QByteArray> &files)
{
    for (const auto &[name, contents] : fixtures) {
        if (!files.count(name)) {
            EXPECT_EQ(readFile(dir.filePath(name)), contents) << name.toStdString();
        }
    }
    for (const QString &name : dir.entryList(QDir::Files | QDir::System))
        EXPECT_TRUE(pictures.count(name) || fixtures.count(name) || files.count(name))
            << name.toStdString();
}

#endif
