// The details window of one printer or class: what the server says about
// it (location, description, device, driver, make and model, state and
// its reasons in sentences, accepting, shared, the members of a class)
// and its supplies as bars in their own colours.  It asks the server in
// the background and is asked again with each poll of the main window.
// Layout in PrinterDetails.cxx, behaviour in PrinterDetails2.cxx.
#ifndef CALVERO_PRINTERDETAILS_H
#define CALVERO_PRINTERDETAILS_H

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Widget.H>

#include <time.h>

#include <string>
#include <vector>

#include "gui.h"

// ------------------------------------------------------------- records

// One supply of a printer: the values of the marker-* attributes at one
// index (PWG 5100.13).
typedef struct details_supply_s {
  std::string name;     // marker-names ("" when the printer sent fewer names)
  std::string type;     // marker-types keyword ("toner-cartridge"), "" when not sent
  std::string colors;   // marker-colors as sent ("#00FFFF#FF00FF#FFFF00", "none"), "" when not sent
  int level;            // marker-levels: 0..100 percent, or an ipp_marker_level_t
  int low;              // marker-low-levels, -1 when not sent
  int high;             // marker-high-levels, -1 when not sent
} details_supply_t;

// What the window shows of one printer or class (copies, owned by the
// record; texts cleaned of control characters and bounded).
typedef struct printer_details_s {
  std::string name;         // printer-name
  std::string uri;          // printer-uri-supported
  std::string location;     // printer-location
  std::string info;         // printer-info (the description)
  std::string make_model;   // printer-make-and-model
  std::string driver;       // ppd-name
  std::string device_uri;   // device-uri
  std::string message;      // printer-state-message
  int state;                // printer-state, IPP_PRINTER_IDLE when not sent
  int accepting;            // printer-is-accepting-jobs, 1 when not sent
  int shared;               // printer-is-shared: 1, 0, or -1 when not sent
  int is_class;             // a class (printer-type bit 1, or asked for as one)
  std::vector<std::string> reasons;          // printer-state-reasons keywords as sent
  std::vector<std::string> members;          // member-names of a class
  std::vector<details_supply_t> supplies;    // one per marker
} printer_details_t;

// Bounds of what one answer may put into the window.
enum {
  GUI_DETAILS_MAX_TEXT = 1023,      // bytes of one text (IPP's text(MAX))
  GUI_DETAILS_MAX_REASONS = 32,     // reasons shown
  GUI_DETAILS_MAX_SUPPLIES = 32,    // supplies shown
  GUI_DETAILS_MAX_MEMBERS = 1000    // members of a class listed
};

// The attributes the window asks for (requested-attributes).
extern const char *const GUI_DETAILS_ATTRS[];
extern const int GUI_DETAILS_NUM_ATTRS;

// The Get-Printer-Attributes request for the destination uri (the caller
// owns it).
ipp_str *guiDetailsRequest(const char *uri);
// Fill d from the first printer group of a Get-Printer-Attributes answer,
// each attribute taken only in its proper syntax; is_class says the
// destination was asked for as a class.  0 (with d cleared) when the
// answer holds no printer group.
int guiReadDetails(ipp_str *response, int is_class, printer_details_t *d);

// ------------------------------------------------------------ decisions

// One printer-state-reasons keyword as the window tells it: its severity
// (ipp_severity_t), a sentence in the user's language ("The paper has run
// out."; a keyword the table does not know becomes its words, "Bin jam"),
// and the keyword as sent.
typedef struct details_reason_s {
  int severity;
  std::string sentence;
  std::string keyword;
} details_reason_t;
details_reason_t guiReasonSentence(const char *keyword);
// The reasons of d to show: "none" left out, the gravest first (the
// server's order within one severity), at most GUI_DETAILS_MAX_REASONS.
std::vector<details_reason_t> guiDetailsReasons(const printer_details_t &d);
// The severity's word ("Error", "Warning", "Report"), translated.
const char *guiSeverityName(int severity);

// How a supply's level is drawn.
typedef enum {
  GUI_SUPPLY_PERCENT,       // a bar filled to percent
  GUI_SUPPLY_UNRESTRICTED,  // -1: other, or no restriction on the supply
  GUI_SUPPLY_UNKNOWN,       // -2, or a value outside -3..100: nothing filled
  GUI_SUPPLY_SOME           // -3: some remains, how much is not known
} gui_supply_kind_t;
// What the level means for the supply.
typedef enum {
  GUI_SUPPLY_OK,
  GUI_SUPPLY_LOW,           // at or below its low level
  GUI_SUPPLY_EMPTY,         // 0
  GUI_SUPPLY_ALMOST_FULL,   // a waste receptacle at or above its high level
  GUI_SUPPLY_FULL           // a waste receptacle at 100
} gui_supply_mark_t;

// A supply as its bar shows it.
typedef struct supply_look_s {
  int kind;                       // gui_supply_kind_t
  int percent;                    // the fill, 0..100 (0 unless GUI_SUPPLY_PERCENT)
  int mark;                       // gui_supply_mark_t
  int tick;                       // where the low (or high) level is marked, percent; -1 for none
  int waste;                      // a receptacle that fills up (marker-types "waste-...")
  std::vector<unsigned> colors;   // 0xRRGGBB each; empty: the neutral colour
  std::string text;               // "30%", "8% (low)", "Some remaining"... translated
  std::string tip;                // the name, the type keyword and the levels
} supply_look_t;
supply_look_t guiSupplyLook(const details_supply_t &s);
// The colours of a marker-colors value: "#RRGGBB", or several run
// together ("#00FFFF#FF00FF#FFFF00"); empty for "none", "" and anything
// malformed.
std::vector<unsigned> guiMarkerColors(const char *value);

// The rows of text the window shows, in order.
typedef enum {
  GUI_DETAILS_DESCRIPTION, GUI_DETAILS_LOCATION, GUI_DETAILS_MAKE_MODEL, GUI_DETAILS_DRIVER,
  GUI_DETAILS_DEVICE_URI, GUI_DETAILS_MEMBERS, GUI_DETAILS_STATE, GUI_DETAILS_MESSAGE,
  GUI_DETAILS_ACCEPTING, GUI_DETAILS_SHARED
} gui_details_field_t;
typedef struct details_row_s {
  int field;             // gui_details_field_t
  const char *caption;   // "Location: ", translated (owned by the catalog)
  std::string value;
} details_row_t;
// The rows of d: a printer's device URI and driver, a class's members
// instead; the state message only when there is one.
std::vector<details_row_t> guiDetailsRows(const printer_details_t &d);

// ------------------------------------------------------------- widgets

// A supply's level as a bar: a frame, the fill in the supply's colours
// (stripes for several), hatched for a level that is not a percent, with
// the low (or high) level marked.  The level's text goes beside it.
class SupplyBar : public Fl_Widget {
 public:
  SupplyBar(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
  void look(const supply_look_t &look);
  const supply_look_t &look() const { return look_; }

 protected:
  void draw() override;

 private:
  supply_look_t look_ = {};
  void fill_stripes(int x, int y, int w, int h);
  void hatch(int x, int y, int w, int h, int both);
};

// The window.  Its widgets are public for tests; the rows of text,
// reasons and supplies are made as an answer needs them and kept for the
// next one (hidden when fewer are needed).
class PrinterDetails {
 public:
  // One caption and value.
  struct TextRow {
    Fl_Box *caption;
    Fl_Output *value;
  };
  // One reason: its severity's mark and its sentence.
  struct ReasonRow {
    Fl_Box *mark;
    Fl_Box *text;
  };
  // One supply: its name, bar and level.
  struct SupplyRow {
    Fl_Box *name;
    SupplyBar *bar;
    Fl_Box *level;
  };

  Fl_Double_Window *window;
  Fl_Box *icon;               // a printer's or a class's picture
  Fl_Box *nameBox;            // the destination's name, large
  Fl_Scroll *body;            // the rows
  Fl_Box *reasonsCaption, *suppliesCaption;
  Fl_Box *noReasons, *noSupplies;   // "None", "Not reported"
  std::vector<TextRow> textRows;
  std::vector<ReasonRow> reasonRows;
  std::vector<SupplyRow> supplyRows;
  Fl_Box *statusBar;
  Fl_Button *helpButton, *refreshButton;
  Fl_Return_Button *closeButton;

  PrinterDetails();
  ~PrinterDetails();

  // Show the window for the destination uri of host:port (name shown
  // until the answer comes; is_class: it is a class) and ask the server.
  void show(const char *host, int port, const char *uri, const char *name, int is_class);
  // Ask the server again for what the window shows (the main window's
  // poll, the Refresh button); nothing when the window is not shown or an
  // answer is awaited already.
  void refresh();
  // Hide the window; an answer still awaited is dropped.
  void hide();
  int shown();
  // What the window shows (the last answer).
  const printer_details_t &details() const { return details_; }
  // 1 while an answer is awaited or a retry waits.
  int waiting() const { return key_ != 0 || retrying_; }
  // The URI the window is for.
  const char *uri() const { return uri_.c_str(); }
  // The least width the window may be given (its rows still side by side).
  int min_width() const { return min_width_; }

  // Fill the widgets from a record (as an answer does) and fit the
  // window to them when fit is set.
  void fill(const printer_details_t &d, int fit);
  // Place every widget for the window's size.
  void layout();

 private:
  std::string host_, uri_, resource_;
  int port_;
  int is_class_;
  printer_details_t details_;
  int have_details_;          // details_ holds an answer for uri_
  time_t updated_;            // when it came
  int fit_pending_;           // the next answer fits the window to it
  int min_width_;             // the window's least width for the rows shown
  gui_key_t key_;             // the request under way, 0 for none
  int retrying_;              // a retry timer is set
  std::string status_;        // the status line's text

  void build_window();
  // The header's picture: a printer's or a class's.
  void show_icon(int is_class);
  // The request: started in the background (or tried again shortly while
  // another one runs), its answer shown, dropped so that its end finds
  // nothing.
  void start_request();
  void request_done(gui_result_t *result);
  void retry(double seconds);
  void drop_request();
  void show_status(const std::string &text);
  // Rows made as needed and kept.
  TextRow &text_row(size_t i);
  ReasonRow &reason_row(size_t i);
  SupplyRow &supply_row(size_t i);
  // Placing the shown rows at a width from y (returns the y below them),
  // their height, the captions' column, and the size that shows them.
  int place_rows(int width, int y);
  int content_height(int width);
  int caption_width();
  void fit_window();

  static void done_cb(gui_result_t *result, void *data);
  static void retry_cb(void *data);
  static void cb_window(Fl_Widget *w, void *);
  static void cb_helpButton(Fl_Widget *w, void *);
  static void cb_refreshButton(Fl_Widget *w, void *);
  static void cb_closeButton(Fl_Widget *w, void *);
};

#endif
