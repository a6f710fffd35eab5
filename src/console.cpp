#include "console.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

// C stdio rather than iostreams: setting up the latter's locale costs more
// than converting a small picture.

namespace {
std::FILE *status = nullptr; // null: standard output
std::FILE *failed = nullptr;
int failedErrno = 0;
} // namespace

void printLine(std::FILE *stream, const char *format, ...)
{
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

std::FILE *statusStream() { return status ? status : stdout; }

void sendStatusToStandardError() { status = stderr; }

std::FILE *failedStream() { return failed; }

std::string failedReason() { return std::strerror(failedErrno); }

bool readerLeft() { return failed && failedErrno == EPIPE; }
