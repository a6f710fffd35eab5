// The console's lines: printed whole, kept out of any output on the same
// stream, and a line that could not be written remembered for the status.
#include "console.h"

#include "messages.h"
#include "status.h"

#include <QString>
#include <QtGlobal>

#include <utility>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

// C stdio rather than iostreams: setting up the latter's locale costs more
// than converting a small picture.

namespace {
bool outputOnStdout = false, outputOnStderr = false;
std::FILE *failed = nullptr;
int failedErrno = 0;

// The stream a line meant for `wanted` goes to; null when the outputs take
// both.
std::FILE *route(std::FILE *wanted)
{
    std::FILE *other = wanted == stdout ? stderr : stdout;
    const auto taken = [](std::FILE *stream) {
        return stream == stdout ? outputOnStdout : outputOnStderr;
    };
    return !taken(wanted) ? wanted : !taken(other) ? other : nullptr;
}

// The line and its newline in one piece: one write even where the stream
// is unbuffered (standard error).
void writeLine(std::FILE *stream, std::string line)
{
    line += '\n';
    errno = 0;
    bool ok = std::fputs(line.c_str(), stream) >= 0;
    ok = std::fflush(stream) == 0 && ok;
    if (!ok && !failed) {
        failed = stream;
        failedErrno = errno ? errno : EIO;
    }
    // Forget the error, so the stream's next line is tried again.
    std::clearerr(stream);
}

void printRouted(std::FILE *wanted, const char *format, std::va_list args)
{
    std::FILE *stream = route(wanted);
    if (!stream)
        return;
    std::va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    std::string text(size_t(size > 0 ? size : 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    writeLine(stream, std::move(text));
}

void qtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = qFormatLogMessage(type, context, message);
    if (line.isNull())
        return; // as Qt's own handler does
    printWarning("%s", line.toLocal8Bit().constData());
}

// Qt's messages take the same way from the first one on.
const QtMessageHandler qtHandler = qInstallMessageHandler(qtMessage);
} // namespace

void printLine(std::FILE *stream, const char *format, ...)
{
    if (!stream)
        return;
    std::va_list args;
    va_start(args, format);
    printRouted(stream, format, args);
    va_end(args);
}

void printStatus(const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    printRouted(stdout, format, args);
    va_end(args);
}

void printWarning(const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    printRouted(stderr, format, args);
    va_end(args);
}

void outputsGoTo(bool standardOutput, bool standardError)
{
    outputOnStdout = standardOutput;
    outputOnStderr = standardError;
}

LibraryLines::LibraryLines()
{
    std::FILE *stream = route(stderr);
    if (stream == stderr)
        return;
    const int target = stream ? STDOUT_FILENO : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (target >= 0 && saved >= 0)
        dup2(target, STDERR_FILENO);
    if (target > STDERR_FILENO)
        ::close(target);
}

LibraryLines::~LibraryLines()
{
    if (saved < 0)
        return;
    dup2(saved, STDERR_FILENO);
    ::close(saved);
}

std::FILE *failedStream() { return failed; }

std::string failedReason() { return std::strerror(failedErrno); }

bool readerLeft() { return failed && failedErrno == EPIPE; }

int finish(bool readerMayLeave)
{
    if (std::FILE *stream = failedStream(); stream && !(readerMayLeave && readerLeft())) {
        printLine(stderr, msgLostLine,
                  stream == stdout ? standardOutputName : standardErrorName, failedReason().c_str());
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
