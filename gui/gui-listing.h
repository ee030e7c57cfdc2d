// The lines of the main window's list: one record per printer, class or
// job that a listing answer holds, the texts a line shows (made when the
// line is drawn, never stored), and the list widget that draws them.
#ifndef CALVERO_GUI_LISTING_H
#define CALVERO_GUI_LISTING_H

#include <FL/Fl_Browser_.H>

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "gui.h"

class Fl_File_Icon;

// What a listed line stands for.
typedef enum { GUI_LINE_PRINTER, GUI_LINE_CLASS, GUI_LINE_JOB } gui_line_kind_t;

// The longest text a line shows, with its NUL: longer texts are cut.
enum { GUI_LINE_TEXT_SIZE = 10240 };

// The orders the lines can be shown in (View > Sort By): as the server
// listed them; by name (a job's document name); by state; by the time a
// job was submitted (unknown times last); by a job's owner.  Lines the
// key leaves equal keep the server's order; printers and classes have no
// time or owner.
typedef enum {
  GUI_SORT_SERVER,
  GUI_SORT_NAME,
  GUI_SORT_STATE,
  GUI_SORT_TIME,
  GUI_SORT_OWNER,
  GUI_SORT_COUNT
} gui_sort_t;

// The job actions (bits): Hold, Release, Print Again.
enum { GUI_JOB_HOLD = 1, GUI_JOB_RELEASE = 2, GUI_JOB_RESTART = 4 };

// One listed line, as the server described it.  The strings belong to the
// listing that holds the record (its text store) and are never null: an
// attribute the answer did not hold is "" (or the default the listing
// tables give: "Untitled", "Unknown", "application/octet-stream").
typedef struct gui_line_s {
  const char *uri;          // printer-uri-supported, job-uri: what actions send
  const char *name;         // printer or class name; a job's job-name
  // Printers and classes ("" for jobs).
  const char *make_model, *location, *info, *message;
  // Jobs ("" for printers and classes).
  const char *printer_uri;  // job-printer-uri
  const char *user;         // job-originating-user-name
  const char *format;       // document-format
  const char *attributes;   // every other attribute as the line shows it (label bit 8), else ""
  int job_id;
  int k_octets;             // job-k-octets
  time_t created;           // when the job was submitted (guiJobCreated), 0 when unknown
  int pages;                // job-impressions, -1 when unknown
  int sheets;               // job-media-sheets, -1 when unknown
  const char *search_text;  // what a search looks in, folded (guiListingShow makes it), "" before
  unsigned char kind;       // gui_line_kind_t
  unsigned char state;      // printer-state or job-state
  unsigned char accepting;  // printer-is-accepting-jobs
  unsigned char is_default; // the default destination: the user's jobs go there (guiListingMarkDefault)
  unsigned char selected;   // selected in the list
  unsigned char odd;        // a text holds a newline or may pass GUI_LINE_TEXT_SIZE: its
                            // line count is counted from its text
  unsigned short text_lines;  // text lines for the labels last laid out (guiListingLayout)
} gui_line_t;

// Strings of a listing: copied in and released together; blocks never move,
// so the pointers stay valid for the listing's life.
class GuiTextStore {
 public:
  GuiTextStore() = default;
  GuiTextStore(const GuiTextStore &) = delete;
  GuiTextStore &operator=(const GuiTextStore &) = delete;
  // A copy of s[0..len) with a NUL after it; "" when memory runs out.
  const char *copy(const char *s, size_t len);
  // Forget every string, keeping the blocks of the usual size for the
  // next strings (the pointers handed out so far are no longer valid).
  void reset();
  // Bytes held.
  size_t bytes() const { return held_; }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;   // of the usual size, in use up to next_
  std::vector<std::unique_ptr<char[]>> large_;    // one string each
  size_t next_ = 0;
  char *ptr_ = nullptr, *end_ = nullptr;
  size_t held_ = 0;
};

// One listing: every line of an answer in the server's order, and the
// lines shown in the order they are shown.  A sort key or a filter over
// the records fills shown differently (guiListingShowAll shows all of
// them in order).
typedef struct gui_listing_s {
  gui_line_kind_t kind = GUI_LINE_PRINTER;
  std::vector<gui_line_t> lines;
  std::vector<uint32_t> shown;      // indices into lines
  GuiTextStore texts;
  int ended = 0;                    // a group without its required attributes ended it
  int filtered = 0;                 // printers or classes the filters of the preferences left out
  int num_selected = 0;             // lines whose selected is set (kept by the list)
  // What guiListingShow showed: every line in the order of sort, and the
  // folded text the shown ones hold ("" for all of them).
  int sort = GUI_SORT_SERVER;
  std::vector<uint32_t> order;
  std::string search;
  int searchable = 0;               // every line's search_text is made
  // Set by guiListingLayout: the text lines of every line when they all
  // have the same count (else 0: each line's text_lines says).
  int uniform_lines = 0;
  gui_read_cache_t read_cache = {};
  // How it is built (guiListingInit): the filters of the preferences (FLTK
  // file-name patterns, "" for none) and whether the job lines keep every
  // other attribute.
  std::string location_filter, description_filter;
  int job_attributes = 0;
  // The answer's groups come in here as they are decoded (guiListingSink).
  ipp_group_sink_t sink = {};
} gui_listing_t;

// Start an empty listing of kind with the filters and label bits prefs
// holds now; reserve: lines expected (the previous listing's count).  A
// listing used before keeps its memory for the new lines.
void guiListingInit(gui_listing_t *listing, gui_line_kind_t kind, const prefs_t *prefs,
                    size_t reserve = 0);
// Add the line of one printer, class or job group (first up to end, a
// separator or null): skipped when it fails a filter; 0 once the listing has
// ended (this group or an earlier one lacked a required attribute: name
// and URI; job id, job URI and printer URI), else 1.
int guiListingAdd(gui_listing_t *listing, ipp_attribute_t *first, ipp_attribute_t *end);
// Add every group of the listing's kind of a decoded answer.
void guiListingRead(gui_listing_t *listing, const ipp_str *response);
// The sink that feeds the listing the groups of its kind while the answer
// is decoded (ippDecoderSetGroupSink); it lives as long as the listing.
const ipp_group_sink_t *guiListingSink(gui_listing_t *listing);
// Show every line, in the server's order.
void guiListingShowAll(gui_listing_t *listing);
// Show the lines in the order sort gives (GUI_SORT_*; another value is the
// server's) that hold search (compared as guiFoldText folds both: any
// letter case) in a name, description, location or model of a printer or
// class, or in a job's document name, owner, destination or number; ""
// shows every line.  A line no longer shown is deselected, so that no
// action reaches a line the user cannot see.  The order is made again only
// when sort changes (or the lines), so that typing a search costs a pass
// over the lines.
void guiListingShow(gui_listing_t *listing, int sort, const char *search);
// Mark the lines of the destination called name (any letter case) as the
// default and no others ("" or null marks none); the number marked.
int guiListingMarkDefault(gui_listing_t *listing, const char *name);
// The status line's text for what listing shows: "7 printer(s) found.",
// with the lines the filters of the preferences left out, or while a
// search narrows them "5 of 1000 printer(s) shown.".
std::string guiListingStatus(const gui_listing_t *listing);
// The job actions (GUI_JOB_ bits) that at least one selected line's job
// state allows.
int guiListingJobActions(const gui_listing_t *listing);
// Whether a job's state allows an action (one GUI_JOB_ bit): Hold a
// pending job, Release a held one, Print Again a cancelled, aborted or
// completed one.
int guiJobAllows(const gui_line_t *line, int action);
// text folded for a search: UTF-8 with the capital letters of ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic made small (and "ẞ" made
// "ß"); other bytes as they are.
std::string guiFoldText(const char *text);
// The moment a job line shows for when, seen at now: the time of day for
// a moment of today, else the date and the time, as the user's locale
// (LC_ALL, LC_TIME, LANG) writes them; into buf, "" for 0.
void guiJobTimeText(time_t when, time_t now, char *buf, size_t buflen);
// The which-jobs keyword a jobs location asks for ("completed" after
// "?which-jobs=completed", also "all"), or null for the active jobs; its
// resource without the query goes into path.
const char *guiLocationWhichJobs(const char *resource, char *path, size_t pathlen);
// How a question or a refusal names a job: its number and its document
// ("6 \"portrait.png\"").
std::string guiJobTitle(const gui_line_t *line);
// Count each line's text lines for the label bits (text_lines).
void guiListingLayout(gui_listing_t *listing, int bits);
// Load the icons lines of kind show with the label bits (once; see
// guiLineIcon), so that the list's heights count them from the start.
void guiListingLoadIcons(gui_line_kind_t kind, int bits);
// The URIs of the selected lines, for carrying the selection over to the
// next listing (guiListingSelect).
std::unordered_set<std::string> guiListingSelectedURIs(const gui_listing_t *listing);
// Select the shown lines whose URI is in uris and no other; the number
// selected.
int guiListingSelect(gui_listing_t *listing, const std::unordered_set<std::string> &uris);

// The text of line for the label bits (the "LabelPrinters" or "LabelJobs"
// bits of its kind) in the language lang, into buf (GUI_LINE_TEXT_SIZE
// bytes; longer texts are cut); returns its length.
size_t guiLineText(const gui_line_t *line, int bits, vorn_lang_t *lang, char *buf);
// How many text lines that text has (its newlines and one).
int guiLineTextLines(const gui_line_t *line, int bits, vorn_lang_t *lang);
// The icon of line for the label bits (null for none): printers by state
// when bit 1 is set, classes the class icon, jobs by format.  The icons are
// loaded on first use and kept.
Fl_File_Icon *guiLineIcon(const gui_line_t *line, int bits);
// The destination of line: a printer's or class's name; for a job the last
// path segment of its printer's URI.  Points into the record.
const char *guiLineDest(const gui_line_t *line);
// The job id of a job line as its URI ends (the last path segment); points
// into the record.
const char *guiLineJobNumber(const gui_line_t *line);

// The list of the main window: the lines of a listing, each drawn when it
// comes into view from its record (the look of FLTK's file browser: the
// icon at the left, the text lines beside it).  The heights of all lines
// are added up once per listing, labels and font.  The keys and clicks the
// window gives a meaning of its own (Return, Up, Down, Ctrl+R, the right
// button) go to events first.  Lines are numbered from 1.
class InfoList : public Fl_Browser_ {
 public:
  InfoList(int x, int y, int w, int h);
  // 1 when it took the event; null passes every event to the browser.
  int (*events)(InfoList *list, int event) = nullptr;
  // Show the shown lines of listing (the caller keeps it until the next
  // call or clear()) with the label bits, in the language of the process
  // (guiLanguage) when they are drawn.
  void show_lines(gui_listing_t *listing, int bits);
  // No lines.
  void clear();
  gui_listing_t *listing() const { return listing_; }
  // The record of line n, or null.
  gui_line_t *line(int n) const;
  // The number of lines.
  int size() const;
  // The text of line n as it is drawn, in a buffer of the list valid until
  // the next call ("" outside the lines).
  const char *text(int n) const;
  // The icon of line n (an Fl_File_Icon), or null.
  void *data(int n) const;
  int select(int n, int val = 1);
  int selected(int n) const;
  // The current line (the one with the focus box), 0 for none.
  int value() const;
  // Make line n the only selected line and the current one.
  void value(int n);
  // Scroll so that line n is the top line.
  void topline(int n);
  // Scroll so that line n is in view.
  void make_visible(int n);
  // The line under window coordinate y, 0 for none.
  int line_at(int y);
  // The line number of a browser item, 0 for none.
  int lineno(void *item) const;
  uchar iconsize() const { return iconsize_; }
  void iconsize(uchar size);

 protected:
  void *item_first() const override;
  void *item_next(void *item) const override;
  void *item_prev(void *item) const override;
  void *item_last() const override;
  int item_height(void *item) const override;
  int item_quick_height(void *item) const override;
  int item_width(void *item) const override;
  void item_draw(void *item, int x, int y, int w, int h) const override;
  void item_select(void *item, int val) override;
  int item_selected(void *item) const override;
  int full_height() const override;
  int incr_height() const override;
  int handle(int event) override;

 private:
  gui_line_t *record(void *item) const;
  void *item(int n) const;
  int text_height() const;
  int height_of(const gui_line_t *line, int text_height) const;

  gui_listing_t *listing_ = nullptr;
  int bits_ = 0;
  uchar iconsize_;
  mutable std::unique_ptr<char[]> text_;   // text()'s and the drawing's buffer
  // full_height() and what it was added up for.
  mutable int full_height_ = 0;
  mutable long height_key_[5] = {-1, -1, -1, -1, -1};
  long generation_ = 0;   // counts show_lines and clear
};

#endif
