#ifndef LUMARC_CONSOLE_H
#define LUMARC_CONSOLE_H

#include <cstdio>
#include <string>

// The console's lines: each printed whole and flushed at once, so that it
// keeps its place among the other stream's lines and comes before any output
// that goes to the same pipe. A line that could not be written is remembered,
// so that the run can end by saying so.

// printf-style; the newline is added. A null stream: the line is left out.
// A line for standard error while lines are held (a refusal) comes after
// them: they are printed there first. Once an output has taken standard
// error, a line for it goes to standard output where that is free.
void printLine(std::FILE *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Lines that only tell how the run goes never land among an output's bytes.
// Progress lines ("Convert Image", "Done ...") go to standard output and
// warnings to standard error; either goes to the other stream when an output
// goes where its own goes, and is left out when outputs take both. Lines
// that report a failure always go to standard error.
//
// Until outputsGoTo() has decided where the outputs go, progress lines,
// warnings and Qt's own messages ("libpng warning: ...", printed as Qt
// prints them) are held, in order, from the start of the program; then they
// come out where the rules above say. A run that ends before that prints
// them to standard error (releaseHeldLines(stderr), or any line printed
// there, or the end of the process).
void printStatus(const char *format, ...) __attribute__((format(printf, 1, 2)));
void printWarning(const char *format, ...) __attribute__((format(printf, 1, 2)));
void outputsGoTo(bool standardOutput, bool standardError);
void releaseHeldLines(std::FILE *stream);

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
