// Inner records of the driver file reader, shared by ppd.cxx (reading) and
// ppd-mark.cxx (marking, conflicts, sizes).  Not part of the public
// interface; the tests may look at it.
#ifndef VORN_PPD_PRIVATE_H
#define VORN_PPD_PRIVATE_H

#include <stddef.h>
#include <stdint.h>

#include "vorn/ppd.h"

// One side of a constraint, resolved to the records it names.  For a side
// naming PageSize or PageRegion, [0] is the named option and [1] the other
// one, each with its choice of that name; other sides use [0] only.
typedef struct ppd_side_s {
  ppd_option_t *option[2];
  ppd_choice_t *choice[2];
  unsigned char any;    // the constraint names no choice
  unsigned char page;   // the side names PageSize or PageRegion
  unsigned char valid;  // the named option (and choice) exist
} ppd_side_t;

// A constraint as two positions in the side table (equal sides share one).
typedef struct ppd_rconst_s {
  int side[2];
} ppd_rconst_t;

// Slot of an index by keyword: hash and position, position -1 when free.
typedef struct ppd_slot_s {
  uint32_t hash;
  int value;
} ppd_slot_t;

struct ppd_arena_s;

struct ppd_private_s {
  struct ppd_arena_s *arena;      // the records and texts made while reading
  char *text;                     // the file's text; attribute values and codes point into it
  ppd_option_t *options;          // all options, groups and subgroups, in one array
  int num_options;
  ppd_choice_t *choices;          // all choices in one array
  int num_choices;
  ppd_slot_t *option_slots;       // options by ppdHashKeyword of their keyword
  unsigned option_mask;
  ppd_option_t *page_size, *page_region;
  ppd_size_t *custom_size;        // the "Custom" record when custom sizes are allowed
  ppd_side_t *sides;              // distinct constraint sides, resolved
  int num_sides;
  ppd_option_t **side_flags;      // scratch of ppdConflicts, one per side
  ppd_rconst_t *rconsts;          // ppd->consts as side positions
  const ppd_const_t *rconsts_for; // the array and count they were resolved from
  int rconsts_count;
  ppd_const_t *consts_buffer;     // heap arrays behind ppd->consts and ppd->attrs
  ppd_attr_t **attrs_buffer;
  int num_skipped;                // lines left out because they cannot be read
  int skipped_line;               // the first of them and why
  ppd_status_t skipped_status;
};

// Case-insensitive hash of a keyword (ASCII letters folded).
uint32_t ppdHashKeyword(const char *s, size_t len);

// The CRC-32 of gzip (as zlib's crc32 computes it) of len bytes after the
// running value crc.
uint32_t ppdCrc32(uint32_t crc, const unsigned char *buf, size_t len);

// Locale-independent decimal number at *s (sign, digits, point, exponent);
// advances *s past it and returns 1, or returns 0 and leaves *s when there
// is none.
int ppdParseNumber(const char **s, double *value);

#endif
