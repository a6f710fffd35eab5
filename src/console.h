#ifndef LUMARC_CONSOLE_H
#define LUMARC_CONSOLE_H

#include <cstdio>
#include <string>

// The console's lines: each printed whole and flushed at once, so that it
// keeps its place among the other stream's lines and comes before any output
// that goes to the same pipe. A line that could not be written is remembered,
// so that the run can end by saying so.

// Every line goes to its own stream unless an output takes that one: then
// to the other where that is free, and nowhere where the outputs take both.
// Progress lines ("Convert Image", "Done ...") and the usage and help texts
// go to standard output; warnings, Qt's own messages ("libpng error: ...",
// as Qt prints them) and failures to standard error.
//
// Which streams the outputs take is decided once (outputsGoTo), from their
// names alone, before the first line: no line of any kind, a refusal of
// the outputs themselves included, lands among an output's bytes.

// printf-style; the newline is added. A null stream: the line is left out.
void printLine(std::FILE *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// printLine(stdout, ...) and printLine(stderr, ...), by what the line is.
void printStatus(const char *format, ...) __attribute__((format(printf, 1, 2)));
void printWarning(const char *format, ...) __attribute__((format(printf, 1, 2)));
void outputsGoTo(bool standardOutput, bool standardError);

// While one exists, what a library writes straight to descriptor 2, past
// Qt (libpng's "libpng error: ..." line for a damaged PNG), goes where a
// line for standard error goes.
class LibraryLines
{
public:
    LibraryLines();
    ~LibraryLines();
    LibraryLines(const LibraryLines &) = delete;
    LibraryLines &operator=(const LibraryLines &) = delete;

private:
    int saved = -1; // descriptor 2 as it was, while it points elsewhere
};

// The first stream that failed to take a line, and why; null when none did.
std::FILE *failedStream();
std::string failedReason();
// Whether it failed because its reader had gone (a closed pipe).
bool readerLeft();

// The end of a run whose every file was written: a status line that could
// not be written still fails it, as it would for any other tool. Text that
// is all the run gives (--help, --version) may be left unread by a reader
// that has seen enough (`readerMayLeave`). The exit status.
int finish(bool readerMayLeave = false);

#endif
