// Printer driver files in the PPD 4.3 format: reading (plain or gzip),
// marking choices, conflicts and page sizes.
//
// A ppd_file_t owns everything reachable from it; ppdClose releases it.
// All display texts (group, option and choice texts, nickname) are UTF-8,
// converted from the file's *LanguageEncoding; in a text that should be
// UTF-8 (the file says so, or a localised "ll_CC.Keyword" attribute) each
// malformed byte sequence becomes U+FFFD.
//
// The reader is tolerant where real drivers bend the format and their
// meaning is clear:
// - blanks after the asterisk of a main keyword ("* DefaultScreenProc")
//   are ignored;
// - a translation string may hold colons: when no quoted value follows its
//   first colon but one follows a later colon, the text runs up to that one;
// - an *OrderDependency naming a section other than the six standard ones
//   orders its option like AnySetup (the attribute keeps the line as is);
// - a line that cannot be read at all (bad characters, a missing colon, a
//   malformed constraint, order dependency, *OpenUI or custom size
//   parameter, no asterisk) is left out, with a quoted value it starts;
//   the lines around it are read as if it were not there;
// - a missing *CloseUI before the next *OpenUI, or at the end of a group,
//   ends the open option.
// A file whose structure is broken still fails to open, with the reason and
// line in ppdLastError: no *PPD-Adobe line (not a driver file), a NUL byte,
// a quoted value never closed, options or groups nested wrongly, a
// subgroup outside a group, a gzip file cut short or damaged.
#ifndef VORN_PPD_H
#define VORN_PPD_H

#include <stddef.h>

struct vorn_option_s;
struct ipp_str;

typedef enum ppd_ui_e {
  PPD_UI_BOOLEAN = 0,
  PPD_UI_PICKONE = 1,
  PPD_UI_PICKMANY = 2
} ppd_ui_t;

typedef enum ppd_section_e {
  PPD_ORDER_ANY = 0,
  PPD_ORDER_DOCUMENT,
  PPD_ORDER_EXIT,
  PPD_ORDER_JCL,
  PPD_ORDER_PAGE,
  PPD_ORDER_PROLOG
} ppd_section_t;

typedef enum ppd_status_e {
  PPD_OK = 0,
  PPD_FILE_OPEN_ERROR,
  PPD_NULL_FILE,
  PPD_ALLOC_ERROR,
  PPD_MISSING_PPDADOBE4,
  PPD_MISSING_VALUE,
  PPD_INTERNAL_ERROR,
  PPD_BAD_OPEN_GROUP,
  PPD_NESTED_OPEN_GROUP,
  PPD_BAD_OPEN_UI,
  PPD_NESTED_OPEN_UI,
  PPD_BAD_ORDER_DEPENDENCY,
  PPD_BAD_UI_CONSTRAINTS,
  PPD_MISSING_ASTERISK,
  PPD_LINE_TOO_LONG,
  PPD_ILLEGAL_CHARACTER,
  PPD_ILLEGAL_MAIN_KEYWORD,
  PPD_ILLEGAL_OPTION_KEYWORD,
  PPD_ILLEGAL_TRANSLATION,
  PPD_ILLEGAL_WHITESPACE,
  PPD_BAD_CUSTOM_PARAM,
  PPD_MAX_STATUS
} ppd_status_t;

struct ppd_option_s;

typedef struct ppd_choice_s {
  char marked;                  // 1 while chosen
  char choice[41];              // choice keyword ("A4", "True", "Custom")
  char text[81];                // display text (translation string, else the keyword)
  char *code;                   // the choice's code text, heap copy (may be "")
  struct ppd_option_s *option;  // owning option
} ppd_choice_t;

typedef struct ppd_option_s {
  char conflicted;              // 1 when a marked choice of it takes part in a conflict
  char keyword[41];             // main keyword without "*" ("PageSize", "Duplex")
  char defchoice[41];           // choice named by its *Default line
  char text[81];                // display text
  ppd_ui_t ui;
  ppd_section_t section;
  float order;                  // from *OrderDependency
  int num_choices;
  ppd_choice_t *choices;
} ppd_option_t;

typedef struct ppd_group_s {
  char text[81];                // display text
  char name[41];                // group keyword
  int num_options;
  ppd_option_t *options;
  int num_subgroups;
  struct ppd_group_s *subgroups;
} ppd_group_t;

typedef struct ppd_const_s {
  char option1[41];             // keyword without "*"
  char choice1[41];             // "" means any choice but None, False or Off
  char option2[41];
  char choice2[41];
} ppd_const_t;

typedef struct ppd_size_s {
  int marked;
  char name[41];                // "Letter", "A4", or "Custom"
  float width, length;          // points
  float left, bottom, right, top;  // imageable area in points
} ppd_size_t;

typedef struct ppd_attr_s {
  char name[41];                // main keyword without "*"
  char selector[41];                // option keyword, "" when none
  char text[81];                // translation string
  char *value;                  // value text, heap copy (quotes removed, hex decoded)
} ppd_attr_t;

typedef struct ppd_file_s {
  int language_level;
  int color_device;
  int variable_sizes;           // 1 when custom page sizes are allowed
  int accurate_screens;
  int contone_only;
  int landscape;                // +90 or -90
  int model_number;
  int manual_copies;
  int throughput;
  char *lang_encoding;          // "ISOLatin1", "UTF-8", ...
  char *lang_version;           // "English", "German", ...
  char *modelname;
  char *nickname;
  char *manufacturer;
  char *shortnickname;
  char *pcfilename;
  char *product;
  char *protocols;              // *Protocols text ("BCP TBCP"), null when absent
  char *jcl_begin, *jcl_ps, *jcl_end;
  char *lang_encoding_src;      // reserved
  int num_groups;
  ppd_group_t *groups;
  int num_consts;
  ppd_const_t *consts;
  int num_sizes;
  ppd_size_t *sizes;
  float custom_min[2];          // smallest custom width and length, points
  float custom_max[2];          // largest custom width and length (*MaxMediaWidth/Height)
  float custom_margins[4];      // hardware margins left, bottom, right, top
  int num_attrs;
  ppd_attr_t **attrs;           // every attribute in file order (constraint lines are in consts only)
  int cur_attr;                 // cursor of ppdFindAttr/ppdFindNextAttr
  struct ppd_private_s *priv;
} ppd_file_t;

// Read a driver file, plain or gzip-compressed.  Returns the parsed file
// (release with ppdClose) or null; ppdLastError then says why and where.
ppd_file_t *ppdOpenFile(const char *filename);
// The same from a memory buffer (used by the fuzz target).
ppd_file_t *ppdOpenBuffer(const char *data, size_t len);
// Status and line number of the last failed open; text of a status.
ppd_status_t ppdLastError(int *line);
const char *ppdErrorString(ppd_status_t status);
void ppdClose(ppd_file_t *ppd);

// Mark every option's default choice (PageRegion follows PageSize).
void ppdMarkDefaults(ppd_file_t *ppd);
// Mark one choice (case-insensitive keyword and choice; "Custom.WxH" for a
// custom PageSize); PageSize and PageRegion stay in step; a pick-many option
// keeps its other marks.  Returns the number of conflicts afterwards.
int ppdMarkOption(ppd_file_t *ppd, const char *keyword, const char *choice);
ppd_option_t *ppdFindOption(ppd_file_t *ppd, const char *keyword);
ppd_choice_t *ppdFindChoice(ppd_option_t *option, const char *choice);
ppd_choice_t *ppdFindMarkedChoice(ppd_file_t *ppd, const char *keyword);
// Attribute by name and optional selector (null: any); ppdFindNextAttr goes on.
ppd_attr_t *ppdFindAttr(ppd_file_t *ppd, const char *name, const char *selector);
ppd_attr_t *ppdFindNextAttr(ppd_file_t *ppd, const char *name, const char *selector);
// Recompute every option's conflicted flag from the constraints and the
// marks; returns the number of options in conflict.
int ppdConflicts(ppd_file_t *ppd);
// Size by name ("A4", "Custom.612x792" sets and returns the custom size);
// null for the marked size.  Null when unknown.
ppd_size_t *ppdPageSize(ppd_file_t *ppd, const char *name);

// Mark every driver option that the list names (also "Custom.WxH" page
// sizes and the standard names media, sides, output-bin when present);
// returns the conflict count.
int vornMarkOptions(ppd_file_t *ppd, int num_options, const struct vorn_option_s *options);


// ------------------------------------------ driver files made from IPP
// Bounds of a driver file made from a printer's description: page sizes
// past the first PPD_IPP_MAX_SIZES, choices of another option past the
// first PPD_IPP_MAX_CHOICES and document formats past the first
// PPD_IPP_MAX_FORMATS are left out (a comment in the file counts them).
#define PPD_IPP_MAX_SIZES 200
#define PPD_IPP_MAX_CHOICES 50
#define PPD_IPP_MAX_FORMATS 20

// A PPD 4.3 driver file for an IPP printer from its answer to
// Get-Printer-Attributes (the first printer group counts): page sizes,
// custom sizes and margins from media-supported, media-col-database,
// media-size-supported and the media-*-margin-supported attributes;
// Duplex, ColorModel, PrintQuality, Resolution, InputSlot, MediaType and
// OutputBin from the matching -supported attributes; defaults from the
// -default attributes and media-col-default; the make and model from
// printer-make-and-model and printer-device-id; the formats from
// document-format-supported (the "vornIPP" lines name the IPP attribute
// and value behind every option and choice, and the format to send).
// Returns the text (malloc'd, NUL-terminated, the caller frees it; its
// length in *length, which may be null) or null with vornLastError set:
// IPP_NOT_POSSIBLE with a sentence when the printer answers too little to
// print (no printer group, no page size at all, or no document format of
// PDF, PostScript, PWG Raster and URF), IPP_INTERNAL_ERROR when memory
// runs out.  The response is only read (its find cursor moves).
char *ppdFromIPP(struct ipp_str *response, size_t *length);
// The same text written to a new temporary file (mode 0600, see
// vornTempFile) whose name goes into filename (filelen bytes); returns
// filename, or null with vornLastError set (no file is left behind).  The
// caller removes the file.
const char *ppdFileFromIPP(struct ipp_str *response, char *filename, size_t filelen);

// The mapping of such a file's options to the IPP attributes behind them,
// both ways (its "vornIPP" lines), for a print service that takes the
// printer's own names.  ppdIPPOption: the IPP attribute of option keyword
// ("media" for PageSize and PageRegion, "sides" for Duplex), or null when
// the file names none.  ppdIPPChoice: the IPP value of one of its choices
// ("iso_a4_210x297mm" for PageSize A4, "monochrome" for ColorModel Gray)
// into buf (buflen bytes), where a page size without a value of its own (a
// size the printer gave by its dimensions only, or "Custom.WxH") gets the
// PWG 5101.1 name of its dimensions ("custom_100x150mm_100x150mm"); returns
// buf, or null when the choice has none (or buf is too small).
const char *ppdIPPOption(ppd_file_t *ppd, const char *keyword);
const char *ppdIPPChoice(ppd_file_t *ppd, const char *keyword, const char *choice, char *buf, size_t buflen);
// Mark the choices that a list names by IPP attribute and value
// ("print-color-mode=monochrome" marks ColorModel Gray); a "media" value
// no size has as its own marks the size of its PWG 5101.1 dimensions, or
// a custom size of them when the file takes one.  Options the file maps
// to nothing are left alone (vornMarkOptions reads the driver's own
// names).  Returns the conflict count.
int ppdMarkIPPOptions(ppd_file_t *ppd, int num_options, const struct vorn_option_s *options);

#endif
