// The options dialog of one destination: panes built from the printer's
// driver file and the standard job options.  Layout in PrinterOptions.cxx,
// behaviour in PrinterOptions2.cxx.
#ifndef CALVERO_PRINTEROPTIONS_H
#define CALVERO_PRINTEROPTIONS_H

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Slider.H>

#include <string>

#include "SpinBox.h"
#include "gui-dialog.h"
#include "gui.h"
#include "vorn/ppd.h"

class PrinterOptions {
 public:
  int start_banner, end_banner;   // banner entries of the last "job-sheets" read
  int modified;                   // 1 once the user changed anything since the last reset
  int installed_shown;            // the installed-options and Device panes are in the tabs
  Fl_Group *installed_pane;       // pane of the driver's installable options, or null
  int options_shown;              // the Document, HP-GL/2, Image and Text panes are in the tabs
  int num_labels;                 // label copies of the driver widgets (add_label)
  char **labels;
  int label_width;                // label column of the driver panes, pixels
  ppd_file_t *ppd;                // the driver file shown; not owned
  Fl_Float_Input *custom_width, *custom_length;  // custom page size fields, or null
  Fl_Choice *custom_units;
  int custom_unit;                // the unit the custom size fields hold their numbers in
  int field_x;                    // the column of the standard panes' fields (measured)
  int ipp_names;                  // save driver options under their IPP names (set by the caller
                                  // when the server has no driver file and ppd was made from the
                                  // printer's attributes)
  int ipp_file;                   // ppd names the IPP attributes behind its options (value() sets it)
  int standard_w;                 // the width the standard panes need

  // Entries of the custom size unit choice.
  enum { UNIT_CM, UNIT_INCH, UNIT_MM, UNIT_PT };
  // The hold choice's entry "time (HH:MM)".
  static const int HOLD_TIME = 1;

  Fl_Double_Window *window;
  DialogTabs *tabs;
  Fl_Group *buttons;              // the row of buttons under the tabs
  Fl_Box *buttonSpace;            // the part of that row that grows
  Fl_Button *help;
  Fl_Return_Button *ok;
  Fl_Button *cancel;

  // Job pane.
  Fl_Group *jobTab;
  Fl_Choice *bannerStart, *bannerEnd;
  Fl_Input *pageLabel;
  Fl_Choice *holdChooser;
  SpinBox *holdHour, *holdMinute;
  Fl_Value_Slider *prioritySlider;
  Fl_Input *billingField;

  // Document pane.
  Fl_Group *documentTab;
  Fl_Group *pagesGroup;
  Fl_Round_Button *pagesAll, *pagesOdd, *pagesEven;
  Fl_Group *documentGroup;
  Fl_Round_Button *documentAll, *documentRange;
  Fl_Input *pageRange;
  Fl_Group *orientationGroup;
  Fl_Round_Button *portrait, *landscape, *autoorient;
  Fl_Group *reverseGroup;
  Fl_Round_Button *reverseNo, *reverseYes;
  Fl_Group *mirrorGroup;
  Fl_Round_Button *mirrorNo, *mirrorYes;
  Fl_Group *formatGroup;
  Fl_Round_Button *format1up, *format2up, *format4up;
  Fl_Counter *gamma;
  Fl_Box *gammaHint;
  Fl_Counter *brightness;
  Fl_Box *brightnessHint;

  // HP-GL/2 pane.
  Fl_Group *hpglTab;
  Fl_Group *fitGroup;
  Fl_Round_Button *fitNo, *fitYes;
  Fl_Group *shadingGroup;
  Fl_Round_Button *shadingNormal, *shadingBlack;
  Fl_Float_Input *penWidth;
  Fl_Choice *penUnits;

  // Image pane.
  Fl_Group *imageTab;
  Fl_Box *scalingLabel;
  Fl_Group *scalingGroup;
  Fl_Round_Button *scaleNatural, *scalePercent, *scalePPI;
  Fl_Counter *zoomNatural, *zoomPercent, *zoomPPI;
  Fl_Counter *saturation, *hue;
  Fl_Choice *position;

  // Text pane.
  Fl_Group *textTab;
  Fl_Choice *cpi, *lpi;
  Fl_Group *ppGroup;
  Fl_Round_Button *ppNo, *ppYes;
  Fl_Group *wtGroup;
  Fl_Round_Button *wtNo, *wtYes;
  Fl_Choice *columns, *margins;
  Fl_Float_Input *marginsTop, *marginsLeft, *marginsRight, *marginsBottom;

  // Device pane.
  Fl_Group *deviceTab;
  Fl_Choice *binaryPS;

  static Fl_Menu_Item menu_bannerStart[8], menu_bannerEnd[8], menu_holdChooser[9],
      menu_penUnits[5], menu_position[10], menu_cpi[4], menu_lpi[3], menu_columns[4],
      menu_margins[6], menu_binaryPS[4];
  static Fl_Menu_Item *marginsDefault;

  // Build the window with every pane and widget (layout file).
  PrinterOptions();
  // Destroy the window and its widgets and the label copies; the driver
  // file is the caller's.
  ~PrinterOptions();

  // Window title "%s - Calvero v4.4.1" from name (one buffer for every dialog).
  void label(const char *name);
  void show();
  void hide();
  // Show the dialog (modal) and wait until it is closed; returns changed().
  int run();
  int shown();
  int visible();
  // 1 when the user changed something since the last reset.
  int changed() const { return modified; }
  // The driver file shown, or null.
  ppd_file_t *value() const { return ppd; }
  // Select tab i (0 first, in tab order); out of range does nothing.
  void pane(int i);
  // The selected tab's index, or -1.
  int pane();
  // The number of tabs.
  int panes();
  void show_options();
  void hide_options();
  void show_installed();
  void hide_installed();

  // Driver panes (behaviour file).
  // Show the driver file p (null: none): rebuild its panes, size the
  // window, refresh the widgets.  p must stay open while it is shown.
  void value(ppd_file_t *p);
  // Build the pane(s) of one group; the last pane, not yet in the tabs.
  Fl_Group *add_group(ppd_group_t *group);
  // Clear modified and set the driver widgets from the file's marks.
  void update();
  // Colour option labels and tab labels red where the driver reports conflicts.
  void conflicts();
  // The page size to save ("Custom.WxH" in a buffer the next call
  // overwrites, or the marked PageSize choice), null when none.
  const char *media_size();
  // The custom size of the fields in points (*width, *length) while they
  // are in use: 1, else 0.
  int custom_size(double *width, double *length);
  // The checks of OK (questions through guiAsk); hides the window when
  // they pass.
  void ok_callback();
  // A heap copy of text kept until remove_labels(); returns it (null when
  // memory runs out).
  const char *add_label(const char *text);
  void remove_labels();

  // Option lists (gui-options.cxx does the work).
  // Make both banner choices hold exactly the n names, nothing selected.
  void set_banners(int n, char **names);
  // Reset the widgets and driver marks (reset != 0), mark the list in the
  // driver file and set the widgets from it; changed() is false afterwards.
  void set_options(int num_options, vorn_option_t *options, int reset);
  // The option list of the dialog's state, stored through options (free it
  // with vornFreeOptions); returns the count (driver options under their
  // IPP names while ipp_names is set).
  int get_options(vorn_option_t **options);
  // Whether option name is one the dialog shows (so that get_options
  // decides it): the job options, the standard panes' options while they
  // are shown, the driver file's options, the standard names its choices
  // are marked from and the IPP names a made file gives its options.
  int owns(const char *name);
  // The saved list with the dialog's state in place of the options it
  // owns: the saved options it does not own, in their order, then
  // get_options.  A new list through options (free it with
  // vornFreeOptions); returns the count.
  int merge_options(int num_saved, vorn_option_t *saved, vorn_option_t **options);

  // The sentences that name each conflicted option no shown pane has (an
  // installable option while the installed options are not shown), one a
  // line, into buf (empty when there is none); returns buf.
  const char *hidden_conflicts(char *buf, size_t buflen);
  // The custom size unit changed: convert the numbers of the fields.
  void custom_units_changed();

  // The texts the driver widgets show: the file's, or for a file made
  // from the printer's attributes (ipp_file) those of the IPP attributes
  // and values behind them in the user's language (gui-options).  The
  // option label lives as long as the file or the catalog.
  const char *option_text(const ppd_option_t *o);
  std::string choice_text(const ppd_choice_t *c);
  std::string group_text(const ppd_group_t *g);

  // Help page of the selected tab.
  const char *help_page(char *buf, size_t buflen);
  // The first marked choice of option o, or null.
  static ppd_choice_t *first_marked(ppd_option_t *o);

  // Callbacks of the driver widgets (option or choice as user data).
  static void one_callback(Fl_Widget *w, void *option);
  static void boolean_callback(Fl_Widget *w, void *choice);
  static void many_callback(Fl_Widget *w, void *option);

 private:
  int labels_alloc;               // capacity of labels

  Fl_Group *radio_row(int y, int h, const char *label);
  void size_content(int W, int H);
  void build_job_pane();
  void build_document_pane();
  void build_hpgl_pane();
  void build_image_pane();
  void build_text_pane();
  void build_device_pane();
  void choose_one(Fl_Choice *choice);
  void choose_boolean(Fl_Widget *button, ppd_choice_t *choice);
  void choose_many(Fl_Browser *browser);
  void custom_size_active(int active);
  void fill_custom_size(float width, float length);
  void show_custom_size(double width, double length);
  void add_page_size_row(int y);
  void remove_panes();
  void set_binary_protocols();
  void size_window();

  // Widget callbacks: each forwards to one operation.
  static void cb_window(Fl_Widget *w, void *);
  static void cb_help(Fl_Widget *w, void *);
  static void cb_ok(Fl_Widget *w, void *);
  static void cb_cancel(Fl_Widget *w, void *);
  static void cb_changed(Fl_Widget *w, void *);
  static void cb_holdChooser(Fl_Widget *w, void *);
  static void cb_documentAll(Fl_Widget *w, void *);
  static void cb_documentRange(Fl_Widget *w, void *);
  static void cb_scaleNatural(Fl_Widget *w, void *);
  static void cb_scalePercent(Fl_Widget *w, void *);
  static void cb_scalePPI(Fl_Widget *w, void *);
  static void cb_margins(Fl_Widget *w, void *);
  static void cb_customUnits(Fl_Widget *w, void *);
};

#endif
