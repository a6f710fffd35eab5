// The console's lines: printed whole, kept out of any output on the same
// stream, and a line that could not be written remembered for the status.
#include "console.h"

#include "messages.h"
#include "status.h"

#include <QString>
#include <QtGlobal>

#include <vector>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

// C stdio rather than iostreams: setting up the latter's locale costs more
// than converting a small picture.

namespace {
bool outputOnStdout = false, outputOnStderr = false;
std::FILE *failed = nullptr;
int failedErrno = 0;
bool holding = false;
std::vector<std::string> held; // Qt's messages, each a whole line

void qtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = qFormatLogMessage(type, context, message);
    if (line.isNull())
        return; // as Qt's own handler does
    const std::string text = line.toLocal8Bit().toStdString();
    if (holding && type != QtFatalMsg)
        held.push_back(text);
    else
        printLine(type == QtFatalMsg ? stderr : warningStream(), "%s", text.c_str());
}
} // namespace

void printLine(std::FILE *stream, const char *format, ...)
{
    if (!stream)
        return;
    std::va_list args;
    va_start(args, format);
    errno = 0;
    bool ok = std::vfprintf(stream, format, args) >= 0;
    va_end(args);
    ok = std::fputc('\n', stream) != EOF && ok;
    ok = std::fflush(stream) == 0 && ok;
    if (!ok && !failed) {
        failed = stream;
        failedErrno = errno ? errno : EIO;
    }
    // Forget the error, so the stream's next line is tried again.
    std::clearerr(stream);
}

std::FILE *statusStream()
{
    return !outputOnStdout ? stdout : !outputOnStderr ? stderr : nullptr;
}

std::FILE *warningStream()
{
    return !outputOnStderr ? stderr : !outputOnStdout ? stdout : nullptr;
}

void outputsGoTo(bool standardOutput, bool standardError)
{
    outputOnStdout = standardOutput;
    outputOnStderr = standardError;
}

void holdQtMessages()
{
    holding = true;
    qInstallMessageHandler(qtMessage);
}

void releaseQtMessages(std::FILE *stream)
{
    holding = false;
    for (const std::string &line : held)
        printLine(stream, "%s", line.c_str());
    held.clear();
}

std::FILE *failedStream() { return failed; }

std::string failedReason() { return std::strerror(failedErrno); }

bool readerLeft() { return failed && failedErrno == EPIPE; }

int finish(bool readerMayLeave)
{
    if (std::FILE *stream = failedStream(); stream && !(readerMayLeave && readerLeft())) {
        printLine(stderr, msgLostLine, stream == stdout ? standardOutputName : standardErrorName,
                  failedReason().c_str());
        return statusFailed;
    }
    // The exit handlers of Qt and the libraries it loads only free memory
    // that the process is about to lose anyway, and they take about 2 ms:
    // longer than converting a small picture. Every line is flushed already;
    // leak checkers need the handlers.
#ifndef LUMARC_SANITIZED
    std::_Exit(statusDone);
#endif
    return statusDone;
}
