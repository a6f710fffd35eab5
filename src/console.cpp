// The console's lines: printed whole, kept out of any output on the same
// stream, and a line that could not be written remembered for the status.
#include "console.h"

#include "messages.h"
#include "status.h"

#include <QString>
#include <QtGlobal>

#include <utility>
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

enum class Kind { Status, Warning };
struct HeldLine {
    Kind kind;
    std::string text;
};

// Until the outputs are found, no line that only tells how the run goes is
// printed: one printed earlier could land inside an output.
struct Held {
    bool holding = true;
    std::vector<HeldLine> lines;
    // A run that ends before the decision (a refusal) still shows them.
    // Qt's libraries end after this file: their last messages, if any, are
    // printed by Qt's own handler.
    ~Held()
    {
        qInstallMessageHandler(nullptr);
        releaseHeldLines(stderr);
        holding = false;
    }
} held;

std::FILE *statusStream()
{
    return !outputOnStdout ? stdout : !outputOnStderr ? stderr : nullptr;
}

std::FILE *warningStream()
{
    return !outputOnStderr ? stderr : !outputOnStdout ? stdout : nullptr;
}

// Where an output took standard error and left standard output free, a
// failure goes there instead: the output's bytes stay a plain run's.
std::FILE *failureStream() { return outputOnStderr && !outputOnStdout ? stdout : stderr; }

std::FILE *streamFor(Kind kind) { return kind == Kind::Status ? statusStream() : warningStream(); }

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

std::string formatted(const char *format, std::va_list args)
{
    std::va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    std::string text(size_t(size > 0 ? size : 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

void printHeldOr(Kind kind, const char *format, std::va_list args)
{
    std::string text = formatted(format, args);
    if (held.holding)
        held.lines.push_back({kind, std::move(text)});
    else if (std::FILE *stream = streamFor(kind))
        writeLine(stream, std::move(text));
}

void qtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = qFormatLogMessage(type, context, message);
    if (line.isNull())
        return; // as Qt's own handler does
    const std::string text = line.toLocal8Bit().toStdString();
    if (type == QtFatalMsg)
        printLine(stderr, "%s", text.c_str());
    else
        printWarning("%s", text.c_str());
}

// Qt's messages take the same way from the first one on.
const QtMessageHandler qtHandler = qInstallMessageHandler(qtMessage);
} // namespace

void printLine(std::FILE *stream, const char *format, ...)
{
    if (!stream)
        return;
    if (stream == stderr) {
        releaseHeldLines(stderr);
        stream = failureStream();
    }
    std::va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    writeLine(stream, std::move(text));
}

void printStatus(const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    printHeldOr(Kind::Status, format, args);
    va_end(args);
}

void printWarning(const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    printHeldOr(Kind::Warning, format, args);
    va_end(args);
}

void outputsGoTo(bool standardOutput, bool standardError)
{
    outputOnStdout = standardOutput;
    outputOnStderr = standardError;
    held.holding = false;
    std::vector<HeldLine> lines;
    lines.swap(held.lines);
    for (const HeldLine &line : lines)
        if (std::FILE *stream = streamFor(line.kind))
            writeLine(stream, line.text);
}

void releaseHeldLines(std::FILE *stream)
{
    std::vector<HeldLine> lines;
    lines.swap(held.lines);
    for (const HeldLine &line : lines)
        writeLine(stream, line.text);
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
