// One line for the user when the image library crashes on a file.  A fault
// inside the decoder (a bad read, heap corruption ending in abort) would
// otherwise end the tool with nothing but a core dump.  While a report is
// armed, SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT write its line, which
// was prepared beforehand, and end the process with status 1.
#ifndef TWOPLY_LAUNCH_CRASH_REPORT_H
#define TWOPLY_LAUNCH_CRASH_REPORT_H

#include <cstddef>

// The line is kept in a fixed buffer; a longer file name is cut short so
// that the line still ends in its newline.
constexpr size_t crashLineSize = 4096;
constexpr int crashStatus = 1;

// Prepares the line naming the file and installs the handlers, on a stack
// of their own so that a stack overflow is reported too.  Standard output
// is flushed first, so the line follows everything printed before it.
void armCrashReport(const char *fileName);
// Puts back the handlers that were there before armCrashReport.
void disarmCrashReport();

#endif
