// One line for the user when the image library crashes on a file, or
// spends more processor time on it than its load may take.  A fault inside
// the decoder (a bad read, heap corruption ending in abort) would otherwise
// end the tool with nothing but a core dump, and a decoder going round in
// circles with nothing at all.  While a report is armed, SIGSEGV, SIGBUS,
// SIGILL, SIGFPE and SIGABRT write its line, which was prepared
// beforehand, on standard output and end the process with the line's
// status; the time report does the same for SIGXCPU, which the load's
// processor-time bound sends (launch/load_bounds).
#ifndef TWOPLY_LAUNCH_CRASH_REPORT_H
#define TWOPLY_LAUNCH_CRASH_REPORT_H

#include <cstddef>

// The line is kept in a fixed buffer; a longer file name is cut short so
// that the line still ends in its newline.
constexpr size_t crashLineSize = 4096;

// The words of a line around the file names it prints, given by the program
// (its contract), and the status the process ends with once the line is
// written.  A line naming one file is head, the name, tail; a line naming
// two is head, the first, between, the second, tail, the first taking at
// most half the line.  The pieces are copied at arm time: they need not
// outlive the call.
struct ReportWords {
    const char *head;
    const char *between; // unused where the line names one file
    const char *tail;    // the line's end, its newline included
    int status;
};
// The crash report's two lines: naming the file being read, and naming two
// files when either may have done the damage.
struct CrashReportWords {
    ReportWords oneFile;
    ReportWords twoFiles;
};

// Prepares the line naming the file being read and installs the handlers,
// on a stack of their own so that a stack overflow is reported too.
// Standard output is flushed first, so the line follows everything printed
// before it.  When a file was read before it in this process (earlierName),
// the line names both, the earlier first: a decoder may have damaged the
// heap while reading the earlier file, and the damage shows only now, as
// an abort (the C library finding it) or as a fault.
void armCrashReport(const CrashReportWords &words, const char *fileName,
                    const char *earlierName = nullptr);
// Once the files are read, the library still works on their images
// (conversions, resizing, releasing), and damage a decoder did to the heap
// may only be noticed then: the line names every file read, since it can
// no longer tell which one did it.  secondName may be null.
void armCrashReportOnImages(const CrashReportWords &words,
                            const char *firstName, const char *secondName);
// Puts back the handlers that were there before the first arming.
void disarmCrashReport();

// The line for SIGXCPU while the file is read, one file's words (the bound
// already put in them); disarmed by disarmTimeReport.
void armTimeReport(const ReportWords &words, const char *fileName);
void disarmTimeReport();

#endif
