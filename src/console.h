#ifndef LUMARC_CONSOLE_H
#define LUMARC_CONSOLE_H

#include <cstdio>
#include <string>

// The console's lines: each printed whole and flushed at once, so that it
// keeps its place among the other stream's lines and comes before any output
// that goes to the same pipe. A line that could not be written is remembered,
// so that the run can end by saying so.

// printf-style; the newline is added.
void printLine(std::FILE *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Where the status lines ("Convert Image", "Done ...") go: standard output,
// unless the tiles themselves go there.
std::FILE *statusStream();
void sendStatusToStandardError();

// The first stream that failed to take a line, and why; null when none did.
std::FILE *failedStream();
std::string failedReason();
// Whether it failed because its reader had gone (a closed pipe).
bool readerLeft();

#endif
