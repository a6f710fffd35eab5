#ifndef LUMARC_STATUS_H
#define LUMARC_STATUS_H

// The exit statuses of a run; the parent sees -1 as 255 and -2 as 254.
const int statusDone = 0;
const int statusFailed = 1;    // picture refused, an output not fully written, a lost line
const int statusUsage = -1;
const int statusCantOpen = -2; // an output unopenable, or the input itself

#endif
