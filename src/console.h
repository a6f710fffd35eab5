#ifndef LUMARC_CONSOLE_H
#define LUMARC_CONSOLE_H

#include <cstdio>
#include <string>

// The console's lines: each printed whole and flushed at once, so that it
// keeps its place among the other stream's lines and comes before any output
// that goes to the same pipe. A line that could not be written is remembered,
// so that the run can end by saying so.

// printf-style; the newline is added. A null stream: the line is left out.
void printLine(std::FILE *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Lines that only tell how the run goes never land among an output's bytes.
// Progress lines ("Convert Image", "Done ...") go to standard output and
// warnings to standard error; either goes to the other stream when an output
// goes where its own goes, and is left out (null) when outputs take both.
// Lines that report a failure always go to standard error.
std::FILE *statusStream();
std::FILE *warningStream();
void outputsGoTo(bool standardOutput, bool standardError);

// Qt's own messages (a decoder's "libpng warning: ..."), printed as Qt
// prints them. From holdQtMessages() on they are kept back until
// releaseQtMessages(), which prints them to `stream` (null: leaves them
// out); later ones go to the warning stream at once.
void holdQtMessages();
void releaseQtMessages(std::FILE *stream);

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
