// The driver list of the printer wizard: its records, reading the maker
// and description of a driver file of this machine (Have Disk), the
// language merge of the server's list, its order, and the driver that
// best matches the make and model a device reports.  Nothing here shows a
// dialog or touches a widget.
#ifndef CALVERO_GUI_DRIVERS_H
#define CALVERO_GUI_DRIVERS_H

#include <stddef.h>
#include <zlib.h>

// One driver of the driver list: 512 bytes, each text NUL-terminated
// within its field.  A name that starts with "/" is a file of this
// machine (Have Disk); the server's names never do (the list leaves such
// names out).
typedef struct ppd_info_s {
  char make_and_model[128];   // the server's ppd-make-and-model, or a file's *NickName
  char make[64];              // ppd-make, *Manufacturer, or derived from the description
  char natural_language[64];  // ppd-natural-language; empty for local files
  char name[256];             // ppd-name, or the full path of a local file
} ppd_info_t;

// Bounds of reading local driver files.  A driver names itself in its
// first few kilobytes and the format keeps lines to 255 bytes, so these
// are far above any real driver and stop a hostile file quickly.
static const long long PPD_TEXT_MAX = 4LL << 20;     // text read from one file (after inflating)
static const long long PPD_LINE_MAX = 64LL << 10;    // one line
static const long long DRIVER_FILE_MAX = 64LL << 20; // a file on disk, and the text copied from it

// Read one line of a plain or gzip-compressed file into buf (at most
// size - 1 characters; the rest of a longer line is dropped).  Line ends
// and blank lines are skipped.  Returns buf, or null at the end of the data
// (or for a null stream or buffer, or a size below 2), and null as well,
// short of the end, once the stream's text passes PPD_TEXT_MAX bytes or a
// line PPD_LINE_MAX bytes (gzeof then tells the end from a bound).
char *ppd_gets(gzFile fp, char *buf, int size);

// The maker a driver description stands for when its file names none (or
// "ORV"): its first word, or AGFA, Linotype or Other, renamed by the table
// of known aliases (XPrint is Xerox, designjet is HP, ...).  Into make
// (makelen bytes); returns make.
char *ppd_derive_make(const char *make_and_model, char *make, size_t makelen);

// What ppd_read_info found.
enum {
  PPD_INFO_TOO_LARGE = -2,  // refused: larger than DRIVER_FILE_MAX, or a bound of ppd_gets passed
  PPD_INFO_NOT_FILE = -1,   // refused: not a regular file (a FIFO, a device, a link to one)
  PPD_INFO_NONE = 0,        // cannot be opened, is no driver or has no description
  PPD_INFO_OK = 1           // a driver with a description
};
// Open path for reading when it is a regular file of at most
// DRIVER_FILE_MAX bytes (a link to one counts), never blocking on the
// open; the stream (gzclose it), or null with *why set to PPD_INFO_NONE
// (it cannot be opened), PPD_INFO_NOT_FILE or PPD_INFO_TOO_LARGE.
gzFile ppd_open_driver_file(const char *path, int *why);
// Read one local driver file's maker and description into info (its name
// set to path).  Only regular files are opened (never blocking) and read,
// within the bounds above.  Returns one of PPD_INFO_*.
int ppd_read_info(const char *path, ppd_info_t *info);

// Merge drivers offered in several languages (adjacent records with equal
// descriptions) for the user's language code lang ("en", "de", ...):
// the record in that language replaces its run, else every record of the
// run gets " (<language>)" appended.  Returns the new count.
int ppd_merge_languages(ppd_info_t *ppds, int num_ppds, const char *lang);

// The user's two-letter language code from a language record name ("C"
// and "POSIX" count as "en"), into code (at least 3 bytes).
void ppd_language_code(const char *language, char *code);

// 1 when the description is a 3rd-party driver ("GIMP" or "Foomatic").
int ppd_third_party(const char *make_and_model);

// The order of the driver list: by maker (without regard to case), then
// by description in natural order (numbers by their value, leading zeros
// aside, everything else without regard to case); <0, 0 or >0.
int ppd_info_compare(const ppd_info_t *a, const ppd_info_t *b);

// The driver of the list that best matches make_model, a printer's make
// and model as its device reports it ("HP DeskJet 970C"), or -1 (also for
// an empty text or "Unknown").  Both texts are compared normalised: letter
// case ignored, every run of other characters than letters and digits a
// single word break, "Hewlett-Packard" read as "HP".  A description equal
// to it wins (the first such); else the one that shares the most leading
// words with it, the one with the fewest other words among those, the
// first of those.  *words (when not null) gets the count of leading words
// they share, PPD_MATCH_EXACT for an equal one.
enum { PPD_MATCH_EXACT = 1000 };
int ppd_best_match(const ppd_info_t *ppds, int num_ppds, const char *make_model, int *words);

#endif
