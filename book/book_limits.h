// twoply-book's limits and defaults, each beside its reason.  The checks of
// the command line and of the files it names, the help text and the
// refusal lines all read them here, so that what the book is documented to
// take is what it takes.  The background's factor is twoply's own
// (minDownsampleFactor to maxDownsampleFactor, app/arguments.h).
#ifndef TWOPLY_BOOK_BOOK_LIMITS_H
#define TWOPLY_BOOK_BOOK_LIMITS_H

#include <climits>
#include <cstddef>

// ---- the book ---------------------------------------------------------------

// A bundled document's directory counts its files in 16 bits (65535 at
// most): a book stays well below that.  The join is cut into commands that
// fit the system's limit on arguments, whatever the names' lengths.
constexpr size_t maxBookPages = 20000;
// Every part has a page at least, so a book has no more parts than pages.
constexpr int maxParts = static_cast<int>(maxBookPages);

// ---- the command line -------------------------------------------------------

// More workers than this only thrash the machine; a book has at most this
// many pages running at once.
constexpr int minJobs = 1;
constexpr int maxJobs = 1024;
// The --factor a book takes unless told: the background at a third of the
// page's resolution, as DjVu encoders commonly make it.
constexpr int defaultFactor = 3;
// The resolutions the encoder takes; a page that states none is taken at
// the usual one of scans.
constexpr int minDpi = 25;
constexpr int maxDpi = 6000;
constexpr int defaultDpi = 300;
// The encoder's slice list ("-q 72,83,93"): a few dozen characters at most.
constexpr size_t qualityTextSize = 64;
// A page of a book takes seconds; ten minutes means it hangs (a damaged
// image the library spins on, an encoder or OCR engine that never ends).
constexpr int defaultPageTimeout = 600;
// The longest limit taken is the most seconds the count holds (68 years):
// a longer one would wrap, and 0 is the way to give none.
constexpr int maxPageTimeout = INT_MAX;
// The DjVu tools that join a book (djvm, djvused) go through a document at
// many megabytes a second: one still running after --page-timeout seconds
// and a second more for each megabyte of the files it reads hangs, and is
// stopped.
constexpr double joinToolBytesPerSecond = 1 << 20;
// A wait for a page's (or a block of pages') time to run out lasts this
// long at most (seconds), then is taken up again: the milliseconds of a
// timeout of days do not fit the wait's count.
constexpr double longestWaitSeconds = 3600;
// A document's metadata holds a handful of keys (title, author, year, ...);
// more than this many --meta options is a mistake, not a book.
constexpr int maxMetaEntries = 64;
// The engine's page segmentation modes that read text: 0 and 2 only find
// the layout.  Without --ocr-psm the engine takes its fully automatic one.
constexpr int minOcrSegmentation = 1;
constexpr int layoutOnlyOcrSegmentation = 2;
constexpr int maxOcrSegmentation = 13;
constexpr int defaultOcrSegmentation = 3;

// ---- --lossy ----------------------------------------------------------------

// Pages that share one dictionary of shapes.  A block's masks are held in
// memory together (about 1 MB a page of A4 at 300 dpi) and its classes are
// found among all of its shapes, a time that grows faster than the block.
// On rendered manuals blocks of 16 pages come to three quarters of the
// exact book, blocks of 8 to four fifths, of 64 to three fifths; blocks of
// scans cost seconds each.
constexpr int minShapeBlock = 1;
constexpr int maxShapeBlock = 500;
constexpr int defaultShapeBlock = 16;
// The matcher's scale (libminidjvu's aggression): 1 takes only shapes that
// differ in a few pixels for one another, 200 also shapes that differ in
// whole strokes (0 would take none, not even shapes alike to the pixel).
// A class's shape may change each of its shapes by at most 0.2 x
// aggression per cent of its ink (20% at the default).
constexpr int defaultAggression = 100;
// A page's shared form replaces its exact one only when a reader draws it
// with at most this share of the exact mask's ink pixels changed (pixels
// turned either way, over the exact mask's ink): rendered text changes
// about 1% of its ink, scanned text, whose letters differ at their edges,
// a few per cent; a page whose shapes were drawn with ones of other
// strokes far more.
constexpr double maxInkChange = 0.08;
// A block of --lossy may take this many times what its pages took to
// convert, and at least minBlockSeconds (a worker's start, a busy
// machine); one stopped leaves its pages exact.
constexpr double maxBlockCost = 10.0;
constexpr double minBlockSeconds = 5.0;
constexpr int minAggression = 1;
constexpr int maxAggression = 200;

// ---- the files the command line names ---------------------------------------

// The longest path the system opens.
constexpr size_t longestPathBytes = 4096;
// A list's line holds two paths of the longest and a title; a longer one,
// or more lines than fifty books of the page limit, is a stream that is no
// list (a device, a damaged file), refused before it fills memory.
constexpr size_t maxListLineBytes = 3 * longestPathBytes + 2;
constexpr size_t maxListLines = 50 * maxBookPages;

// A list or an outline may come from a pipe (a shell's <(...), a FIFO) and
// is read before any page starts.  A command that writes one (ls, find, a
// script) gives its next lines within seconds; one silent this long is
// stuck, or is a FIFO no one writes to, and the book ends with a line
// instead of waiting for ever.
constexpr int maxInputWaitSeconds = 10;

// A table of contents, not a concordance: more entries than this is not an
// outline a reader can use, and the file is refused.
constexpr size_t maxOutlineEntries = 100000;
// A bookmark's title is a heading, not a paragraph; and an outline file is
// read whole before any page starts, so an endless stream (a device, a
// pipe) must end in a refusal, not in all the memory or all the time.
constexpr size_t maxOutlineLineBytes = 4096;
constexpr size_t maxOutlineLines = 1000000;

// A --page-titles rule names front matter, parts and plates: a few dozen
// ranges at most.  Past this many, the rule is refused, which keeps its
// checks cheap.
constexpr size_t maxTitleRanges = 256;

// The longest --ocr language list taken, and the longest name in it
// (Debian's longest is "chi_sim_vert").
constexpr size_t maxOcrLanguagesLength = 255;
constexpr size_t maxOcrLanguageNameLength = 32;

#endif
