// Layout of the server configuration editor: the tabbed main window with
// its eight panes, the listen, browse, location and ACL editors, the
// restart window, and the menus of their choices.
#include "ConfigWizard.h"

#include "ConfigReview.h"
#include "gui-dialog.h"

#include <FL/fl_draw.H>
#include <math.h>

#include <algorithm>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// The item carries no callback of its own, so picking it runs the callback of the choice that
// shows the menu. Font 0 is Helvetica and the size is 14, the same font and size new_choice
// measures with; a change here must be made there too.
#define ENTRY(label) { label, 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 14, 0 }
// A null label ends a menu, for FLTK and for the loop in new_choice. Each array's size counts this
// item, so six log levels need seven places.
#define END_MENU { nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0 }

// Built while the program's static data is initialised, so the entries are
// translated once, before the first dialog exists.  An entry's position is
// what the file's words map to (gui-config.cxx).
Fl_Menu_Item ConfigWizard::menu_browseOrder[3] = {
  ENTRY(guiString("allow,deny")), ENTRY(guiString("deny,allow")), END_MENU,
};

Fl_Menu_Item ConfigWizard::menu_logLevel[7] = {
  ENTRY(guiString("No Logging")),          ENTRY(guiString("Errors")),
  ENTRY(guiString("Warnings")),            ENTRY(guiString("General Information")),
  ENTRY(guiString("Debugging Information")), ENTRY(guiString("Detailed Debugging")),
  END_MENU,
};

Fl_Menu_Item ConfigWizard::menu_hostNameLookups[4] = {
  ENTRY(guiString("Off")), ENTRY(guiString("On")), ENTRY(guiString("Double")), END_MENU,
};

Fl_Menu_Item ConfigWizard::menu_classification[7] = {
  ENTRY(guiString("None")),       ENTRY(guiString("Classified")), ENTRY(guiString("Confidential")),
  ENTRY(guiString("Secret")),     ENTRY(guiString("Top Secret")), ENTRY(guiString("Unclassified")),
  END_MENU,
};

// Positions follow the part numbers only up to 10: entry 0 is UTF-8 and entries 1 to 10 are
// ISO-8859-1 to -10, but entry 11 is ISO-8859-13, since 11 and 12 are not offered. Inserting an
// entry moves the positions of those after it.
Fl_Menu_Item ConfigWizard::menu_defaultCharset[15] = {
  ENTRY(guiString("UTF-8")),       ENTRY(guiString("ISO-8859-1")),  ENTRY(guiString("ISO-8859-2")),
  ENTRY(guiString("ISO-8859-3")),  ENTRY(guiString("ISO-8859-4")),  ENTRY(guiString("ISO-8859-5")),
  ENTRY(guiString("ISO-8859-6")),  ENTRY(guiString("ISO-8859-7")),  ENTRY(guiString("ISO-8859-8")),
  ENTRY(guiString("ISO-8859-9")),  ENTRY(guiString("ISO-8859-10")), ENTRY(guiString("ISO-8859-13")),
  ENTRY(guiString("ISO-8859-14")), ENTRY(guiString("ISO-8859-15")), END_MENU,
};

Fl_Menu_Item ConfigWizard::menu_printcapFormat[3] = {
  ENTRY(guiString("BSD")), ENTRY(guiString("Solaris")), END_MENU,
};

Fl_Menu_Item ConfigWizard::menu_browseType[6] = {
  ENTRY(guiString("Send")),  ENTRY(guiString("Allow")), ENTRY(guiString("Deny")),
  ENTRY(guiString("Relay")), ENTRY(guiString("Poll")),  END_MENU,
};

Fl_Menu_Item ConfigWizard::menu_authType[5] = {
  ENTRY(guiString("None")),   ENTRY(guiString("Basic")), ENTRY(guiString("Digest")),
  ENTRY(guiString("Basic with Digest")), END_MENU,
};

Fl_Menu_Item ConfigWizard::menu_authClass[5] = {
  ENTRY(guiString("None")),  ENTRY(guiString("User")), ENTRY(guiString("Group")),
  ENTRY(guiString("System Group")), END_MENU,
};

Fl_Menu_Item ConfigWizard::menu_authEncryption[4] = {
  ENTRY(guiString("Not Allowed")), ENTRY(guiString("If Requested")), ENTRY(guiString("Required")),
  END_MENU,
};

Fl_Menu_Item ConfigWizard::menu_authSatisfy[3] = {
  ENTRY(guiString("All")), ENTRY(guiString("Any")), END_MENU,
};

Fl_Menu_Item ConfigWizard::menu_authOrder[3] = {
  ENTRY(guiString("allow,deny")), ENTRY(guiString("deny,allow")), END_MENU,
};

Fl_Menu_Item ConfigWizard::menu_aclType[3] = {
  ENTRY(guiString("Allow")), ENTRY(guiString("Deny")), END_MENU,
};

// ------------------------------------------------------------ builders

// A text input with a bold label at its left.
static Fl_Input *new_input(int x, int y, int w, int h, const char *label)
{
  Fl_Input *in = new Fl_Input(x, y, w, h, label);
  in->labelfont(FL_HELVETICA_BOLD);
  return in;
}

// Width of a text in a font and size.
static int text_width(const char *text, Fl_Font font, Fl_Fontsize size)
{
  // fl_width measures in the font set last, so the font has to be set first. Rounding up keeps a
  // fraction of a pixel from cutting the text, and a null text measures as empty.
  fl_font(font, size);
  return (int)ceil(fl_width(text ? text : ""));
}

// A choice with a bold label, its static menu and its first entry chosen;
// at least as wide as its longest entry (in any language) and the arrow.
static Fl_Choice *new_choice(int x, int y, int w, int h, const char *label, Fl_Menu_Item *menu,
                             Fl_Callback *cb = nullptr)
{
  // With a height of 25, an entry 120 pixels wide needs 120 + 25 + 12 = 157: a choice asked to be
  // 120 wide becomes 157, one asked to be 185 stays. The height stands in for the width of the
  // arrow.
  for (const Fl_Menu_Item *m = menu; m->label(); m++)
    w = std::max(w, text_width(m->label(), FL_HELVETICA, m->labelsize()) + h + 12);
  Fl_Choice *c = new Fl_Choice(x, y, w, h, label);
  c->labelfont(FL_HELVETICA_BOLD);
  c->down_box(FL_BORDER_BOX);
  c->textsize(14);
  // FLTK uses the array in place and does not copy it. Choices of several dialogs therefore share
  // one menu, and a change to an item shows in each of them.
  c->menu(menu);
  // Setting the value from code does not run the callback, so whatever depends on the first entry
  // has to be put in its matching state by the builder.
  c->value(0);
  // Without a callback here the widget keeps FLTK's default one, which changes nothing in the
  // dialog.
  if (cb)
    c->callback(cb);
  return c;
}

// A spin box with its range and step: a sunken white field whose changes
// are reported at once, with a bold label of size 14 at its left; wide
// enough to show its largest number.
static SpinBox *new_spin(int x, int y, int w, int h, const char *label, int lo, int hi, int step)
{
  // Sixteen characters hold any 32-bit int with its sign and the final zero.
  char largest[16];
  snprintf(largest, sizeof(largest), "%d", hi);
  // Only the upper bound is measured, so it has to be the longest number of the range. At a height
  // of 25 the text gets 12 + 2 + 10 = 24 more pixels: a number 40 wide makes a field of 60 grow to
  // 64.
  w = std::max(w, text_width(largest, FL_HELVETICA, FL_NORMAL_SIZE) + h / 2 + 2 + 10);
  SpinBox *sb = new SpinBox(x, y, w, h, label);
  sb->labelfont(FL_HELVETICA_BOLD);
  sb->labelsize(14);
  sb->input.box(FL_DOWN_BOX);
  sb->input.color(FL_BACKGROUND2_COLOR);
  sb->when(FL_WHEN_CHANGED);
  sb->minimum(lo);
  sb->maximum(hi);
  sb->step(step);
  return sb;
}

// A check button with a sunken box, w wide or as wide as its label needs.
static Fl_Check_Button *new_check(int x, int y, int w, int h, const char *label)
{
  Fl_Check_Button *b = new Fl_Check_Button(x, y, w, h, label);
  b->down_box(FL_DOWN_BOX);
  // The width is worked out from the finished button, label included, so the size can be set only
  // after construction.
  b->size(guiButtonWidth(b, w), h);
  return b;
}

// A group of radio buttons with the row's bold label at its left.
static Fl_Group *new_radio_group(int x, int y, int w, int h, const char *label)
{
  // The new group becomes FLTK's current group, and radio buttons made next land in it. The caller
  // must call end() after the last one, or the pane's later widgets would join the row as well.
  Fl_Group *g = new Fl_Group(x, y, w, h, label);
  g->labelfont(FL_HELVETICA_BOLD);
  g->align(FL_ALIGN_LEFT);
  return g;
}

// A round radio button of the current group.
static Fl_Round_Button *new_radio(int x, int y, int w, int h, const char *label, Fl_Callback *cb)
{
  Fl_Round_Button *b = new Fl_Round_Button(x, y, w, h, label);
  // Pressing a radio button turns off the others of the same parent, which is why each Yes/No pair
  // needs a group of its own.
  b->type(FL_RADIO_BUTTON);
  b->down_box(FL_ROUND_DOWN_BOX);
  if (cb)
    b->callback(cb);
  return b;
}

// The plain box that labels a list: bold text aligned right inside it.
static Fl_Box *list_caption(int x, int y, int w, int h, const char *label)
{
  Fl_Box *b = new Fl_Box(x, y, w, h, label);
  b->labelfont(FL_HELVETICA_BOLD);
  // Right and inside, without a box, is how stretch_captions recognises a caption, and
  // label_overflow looks for the same alignment. A caption with another alignment would be neither
  // measured nor stretched.
  b->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
  return b;
}

// Let every list caption of g (and of the unlabelled groups in it) reach
// left to left, so that a longer text stays inside its box (the box draws
// nothing).
static void stretch_captions(Fl_Group *g, int left)
{
  // The right edge stays and the left edge moves out. A caption at x 100, 170 wide, stretched to
  // left 10 becomes 260 wide and still ends at 270, next to its list.
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    Fl_Group *inner = w->as_group();
    // Labelled groups, such as the radio rows, are passed over because their label stands outside
    // them at the left. Lists are groups without a label too, so the walk enters them, but their
    // scrollbars have no caption to match.
    if (inner && (!inner->label() || !inner->label()[0]))
      stretch_captions(inner, left);
    else if (!inner && w->label() && w->box() == FL_NO_BOX && (w->align() & FL_ALIGN_INSIDE) &&
             (w->align() & FL_ALIGN_RIGHT) && w->x() > left)
      w->resize(left, w->y(), w->x() + w->w() - left, w->h());
  }
}

// A single-selection list whose selection stays; its lines are shown as
// they are (no "@" formatting, no tab columns: they are the file's text).
static Fl_Hold_Browser *new_list(int x, int y, int w, int h, Fl_Callback *cb)
{
  Fl_Hold_Browser *b = new Fl_Hold_Browser(x, y, w, h);
  b->format_char(0);
  b->column_char(0);
  b->callback(cb);
  return b;
}

static Fl_Button *new_button(int x, int y, int w, int h, const char *label, Fl_Callback *cb)
{
  Fl_Button *b = new Fl_Button(x, y, w, h, label);
  // No user data is handed over, so the callback has just the widget to start from; the pointer to
  // the dialog is put on the windows instead.
  b->callback(cb);
  return b;
}

// The thin raised frame of an editor window's fields.
static Fl_Group *new_frame(int x, int y, int w, int h)
{
  // Like the radio groups, the frame stays the current group until its end(), which decides what
  // belongs to it and so what fit_editor moves as a field. Positions of children are counted from
  // the window, not from the frame.
  Fl_Group *g = new Fl_Group(x, y, w, h);
  g->box(FL_THIN_UP_BOX);
  return g;
}

// ------------------------------------------------------ fitting labels

// 1 when a widget's label stands at its left, outside it.
static int label_at_left(Fl_Widget *w)
{
  // Inputs, choices and radio rows pass this test. Check and radio buttons have their label
  // inside, so they do not count here.
  return w->label() && w->label()[0] && !(w->align() & FL_ALIGN_INSIDE) &&
         (w->align() & FL_ALIGN_LEFT);
}

// How far the widgets of g must move right so that every label at the
// left of a field (and every list caption) fits between left and its
// field, in the language the labels are in; 0 when they all fit.
static int label_overflow(Fl_Group *g, int left)
{
  // Starting at 0 means spare room in one row cannot make up for a lack in another, and the result
  // is never negative. A label 300 pixels wide before a field at x 270, with left at 15, needs
  // 304, has 255 and gives 49.
  int overflow = 0;
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    int need = 0, room = 0;
    if (label_at_left(w)) {
      // The 4 pixels keep the text from touching the field.
      need = text_width(w->label(), w->labelfont(), w->labelsize()) + 4;
      room = w->x() - left;
    } else if (w->label() && (w->align() & FL_ALIGN_INSIDE) && (w->align() & FL_ALIGN_RIGHT) &&
               !w->as_group()) {
      need = text_width(w->label(), w->labelfont(), w->labelsize()) + 4;  // a list caption
      // A caption's text ends at its right edge, so the room runs from left to that edge, whatever
      // the box's present width. Stretching a caption therefore does not change this result.
      room = w->x() + w->w() - left;
    } else if (w->as_group() && (!w->label() || !w->label()[0])) {
      // An unlabelled group is only a container, so its children are measured against the same
      // left edge. A labelled one was handled above by its own label, and its children are not
      // looked at.
      overflow = std::max(overflow, label_overflow(w->as_group(), left));
    }
    // A widget that matched no case has need and room of 0 and leaves the result as it is.
    overflow = std::max(overflow, need - room);
  }
  return overflow;
}

// Move every child of g right by dx (groups take their children along).
static void shift_children(Fl_Group *g, int dx)
{
  // A group that is moved without a change of size moves its children by the same amount and keeps
  // their sizes, so one level of loop is enough.
  for (int i = 0; i < g->children(); i++)
    g->child(i)->position(g->child(i)->x() + dx, g->child(i)->y());
}

// Widen buttons that stand at the right edge of their pane or frame so
// that the longest of their labels fits; returns how much wider they got.
static int widen_buttons(std::initializer_list<Fl_Button *> buttons)
{
  // The largest shortfall is applied to the whole set, so a column keeps a common width. A label
  // of 120 pixels in a button 105 wide gives 120 + 10 - 105 = 25, and the other buttons grow by 25
  // too, even those that had room.
  int grow = 0;
  for (Fl_Button *b : buttons)
    grow = std::max(grow, text_width(b->label(), b->labelfont(), b->labelsize()) + 10 - b->w());
  // The buttons grow to the right from a fixed left edge, past the edge of their pane or frame.
  // The caller must widen the container by the returned amount.
  if (grow > 0)
    for (Fl_Button *b : buttons)
      b->size(b->w() + grow, b->h());
  return std::max(grow, 0);
}

// Widen an editor window so that the labels of its frame's fields fit:
// the fields move right, the frame grows, the buttons move with its edge.
static void fit_editor(Fl_Window *window, Fl_Group *frame)
{
  // The labels may come within 5 pixels of the frame's left edge.
  int dx = label_overflow(frame, frame->x() + 5);
  if (dx <= 0)
    return;
  // While a resizable is set, size() stretches the children in proportion; an Fl_Group starts as
  // its own resizable. Both have to be cleared before the sizes change, or the fields would be
  // scaled on top of being moved.
  window->resizable(nullptr);
  frame->resizable(nullptr);
  shift_children(frame, dx);
  frame->size(frame->w() + dx, frame->h());
  // The frame keeps its left edge and has grown already; what stands outside it follows the right
  // edge. With dx at 40 the listen editor grows from 335 to 375 and Cancel moves from 230 to 270,
  // still ending 10 pixels before the edge.
  for (int i = 0; i < window->children(); i++)
    if (window->child(i) != frame)
      window->child(i)->position(window->child(i)->x() + dx, window->child(i)->y());
  window->size(window->w() + dx, window->h());
}

// ---------------------------------------------------------- the panes

void ConfigWizard::build_browsing(int x, int y)
{
  // x and y place the pane alone. The fields have fixed window positions that suit a pane at 10,
  // 35, so another origin would not take them along.
  browsingTab = guiNewPane(x, y, 580, 325, guiString("Browsing"), this);
  // Holds the pane's settings other than the Yes/No switch, so one call can activate or deactivate
  // them together. It must stay without a label, because stretch_captions and label_overflow enter
  // only unlabelled groups.
  browseOptions = new Fl_Group(70, 45, 510, 310);
  list_caption(100, 160, 170, 25, guiString("Browse Addresses: "));
  browseList = new_list(270, 160, 200, 100, cb_browseList);
  browseAdd = new_button(470, 160, 110, 25, guiString("Add..."), cb_browseAdd);
  browseEdit = new_button(470, 185, 110, 25, guiString("Edit..."), cb_browseEdit);
  // A new list has no selected line, so the buttons that work on a selection start inactive; the
  // same holds for the other lists below.
  browseEdit->deactivate();
  browseDelete = new_button(470, 210, 110, 25, guiString("Delete"), cb_browseDelete);
  browseDelete->deactivate();
  browseOrder = new_choice(270, 265, 140, 25, guiString("Browse Order: "), menu_browseOrder);
  list_caption(70, 293, 200, 20, guiString("Browse Options: "));
  // Rows 21 apart, so that a row's texts stand apart from the next row's.
  implicitClasses = new_check(270, 293, 155, 20, guiString("Implicit Classes"));
  implicitAnyClasses = new_check(425, 293, 145, 20, guiString("\"Any\" Classes"));
  hideImplicitMembers = new_check(270, 314, 170, 20, guiString("Hide Implicit Members"));
  browseShortNames = new_check(270, 335, 170, 20, guiString("Use Short Names"));
  browsePort = new_spin(270, 70, 60, 25, guiString("Browse Port: "), 1, 65535, 1);
  // 42300, not 43200: the server's own upper bound.
  browseInterval = new_spin(270, 100, 60, 25, guiString("Browse Interval: "), 0, 42300, 5);
  browseTimeout = new_spin(270, 130, 60, 25, guiString("Browse Timeout: "), 30, 86400, 10);
  browseDefault = new_button(470, 235, 110, 25, guiString("Default List"), cb_browseDefault);
  browseVorn = new_check(415, 45, 75, 20, guiString("VORN"));
  browseSLP = new_check(490, 45, 80, 20, guiString("SLP"));
  browseOptions->end();
  // This row lies within the rectangle of browseOptions but is made after that group has ended. As
  // the later sibling it is drawn on top and gets mouse clicks first, and it stays outside
  // whatever is done to browseOptions.
  browsingGroup = new_radio_group(270, 45, 140, 20, guiString("Browsing: "));
  browsingYes = new_radio(270, 45, 70, 20, guiString("Yes"), cb_browsingGroup);
  browsingNo = new_radio(340, 45, 70, 20, guiString("No"), cb_browsingGroup);
  browsingGroup->end();
  browsingTab->end();
}

void ConfigWizard::build_directories(int x, int y)
{
  directoriesTab = guiNewPane(x, y, 570, 325, guiString("Directories"), this);
  // The value column starts at 270 here as in the other panes, which lets build_window use one
  // shift for the whole set of tabs.
  dataDir = new_input(270, 45, 310, 25, guiString("Data Directory: "));
  documentRoot = new_input(270, 75, 310, 25, guiString("Document Directory: "));
  fontPath = new_input(270, 105, 310, 25, guiString("Font Path: "));
  requestRoot = new_input(270, 135, 310, 25, guiString("Request Directory: "));
  serverBin = new_input(270, 165, 310, 25, guiString("Server Binaries: "));
  serverRoot = new_input(270, 195, 310, 25, guiString("Server Files: "));
  tempDir = new_input(270, 225, 310, 25, guiString("Temporary Files: "));
  directoriesTab->end();
}

void ConfigWizard::build_filter(int x, int y)
{
  filterTab = guiNewPane(x, y, 520, 325, guiString("Filter"), this);
  user = new_input(270, 45, 185, 25, guiString("User: "));
  group = new_input(270, 75, 185, 25, guiString("Group: "));
  filterLimit = new_spin(270, 135, 70, 25, guiString("Filter Limit: "), 0, 999999, 100);
  ripCache = new_spin(270, 105, 45, 25, guiString("RIP Cache (Mb): "), 1, 256, 1);
  filterTab->end();
}

void ConfigWizard::build_jobs(int x, int y)
{
  jobsTab = guiNewPane(x, y, 520, 325, guiString("Jobs"), this);
  // Three rows of radio buttons need three groups; in a shared one, a Yes for job files would
  // clear the answer for job history. Neither button is chosen here, so the values have to be
  // filled in later.
  preserveJobHistory = new_radio_group(270, 45, 185, 20, guiString("Preserve Job History: "));
  preserveJobHistoryYes = new_radio(270, 45, 95, 20, guiString("Yes"), cb_preserveJobHistory);
  preserveJobHistoryNo = new_radio(365, 45, 90, 20, guiString("No"), cb_preserveJobHistory);
  preserveJobHistory->end();
  preserveJobFiles = new_radio_group(270, 70, 185, 20, guiString("Preserve Job Files: "));
  preserveJobFilesYes = new_radio(270, 70, 95, 20, guiString("Yes"), nullptr);
  preserveJobFilesNo = new_radio(365, 70, 90, 20, guiString("No"), nullptr);
  preserveJobFiles->end();
  autoPurgeJobs = new_radio_group(270, 95, 185, 20, guiString("Auto Purge Jobs: "));
  autoPurgeJobsYes = new_radio(270, 95, 95, 20, guiString("Yes"), nullptr);
  autoPurgeJobsNo = new_radio(365, 95, 90, 20, guiString("No"), nullptr);
  autoPurgeJobs->end();
  maxJobs = new_spin(270, 120, 70, 25, guiString("Max Jobs: "), 0, 999999, 10);
  maxJobsPerPrinter = new_spin(270, 150, 70, 25, guiString("Max Jobs Per Printer: "), 0, 999999, 10);
  maxJobsPerUser = new_spin(270, 180, 70, 25, guiString("Max Jobs Per User: "), 0, 999999, 10);
  maxCopies = new_spin(270, 210, 70, 25, guiString("Max Copies Per Job: "), 0, 999999, 1);
  jobsTab->end();
}

void ConfigWizard::build_logfiles(int x, int y)
{
  logFilesTab = guiNewPane(x, y, 570, 325, guiString("Log Files"), this);
  accessLog = new_input(270, 45, 310, 25, guiString("Access Log: "));
  errorLog = new_input(270, 75, 310, 25, guiString("Error Log: "));
  pageLog = new_input(270, 105, 310, 25, guiString("Page Log: "));
  logLevel = new_choice(270, 165, 185, 25, guiString("Log Level: "), menu_logLevel);
  maxLogSize = new_spin(270, 135, 60, 25, guiString("Max Log Size (kb): "), 0, 20480, 128);
  logFilesTab->end();
}

void ConfigWizard::build_network(int x, int y)
{
  // The buttons at the right end at 470 + 110 = 580, 10 pixels inside the pane's edge at 590.
  // build_window keeps that distance when they grow.
  networkTab = guiNewPane(x, y, 580, 325, guiString("Network"), this);
  hostNameLookups = new_choice(270, 45, 140, 25, guiString("Hostname Lookups: "), menu_hostNameLookups);
  keepAlive = new_radio_group(270, 75, 140, 20, guiString("Keep Alive: "));
  keepAliveYes = new_radio(270, 75, 70, 20, guiString("Yes"), cb_keepAlive);
  keepAliveNo = new_radio(340, 75, 70, 20, guiString("No"), cb_keepAlive);
  keepAlive->end();
  listenList = new_list(270, 250, 200, 100, cb_listenList);
  list_caption(120, 250, 150, 25, guiString("Listen To: "));
  listenAdd = new_button(470, 250, 110, 25, guiString("Add..."), cb_listenAdd);
  listenEdit = new_button(470, 275, 110, 25, guiString("Edit..."), cb_listenEdit);
  listenEdit->deactivate();
  listenDelete = new_button(470, 300, 110, 25, guiString("Delete"), cb_listenDelete);
  listenDelete->deactivate();
  maxClients = new_spin(270, 130, 50, 25, guiString("Max Clients: "), 0, 4096, 10);
  maxRequestSize = new_spin(270, 190, 50, 25, guiString("Max Request Size (Mb): "), 0, 2048, 1);
  timeout = new_spin(270, 220, 45, 25, guiString("Client Timeout (seconds): "), 0, 900, 5);
  keepAliveTimeout = new_spin(270, 100, 45, 25, guiString("Keep-Alive Timeout: "), 0, 900, 10);
  listenDefault = new_button(470, 325, 110, 25, guiString("Default List"), cb_listenDefault);
  maxClientsPerHost = new_spin(270, 160, 50, 25, guiString("Max Clients Per Host: "), 0, 4096, 10);
  networkTab->end();
}

void ConfigWizard::build_security(int x, int y)
{
  securityTab = guiNewPane(x, y, 580, 325, guiString("Security"), this);
  list_caption(115, 165, 155, 25, guiString("Locations: "));
  locationList = new_list(270, 165, 205, 100, cb_locationList);
  locationAdd = new_button(475, 165, 105, 25, guiString("Add..."), cb_locationAdd);
  locationEdit = new_button(475, 190, 105, 25, guiString("Edit..."), cb_locationEdit);
  locationEdit->deactivate();
  locationDelete = new_button(475, 215, 105, 25, guiString("Delete"), cb_locationDelete);
  locationDelete->deactivate();
  remoteRoot = new_input(270, 45, 155, 25, guiString("Remote Root User: "));
  systemGroup = new_input(270, 75, 155, 25, guiString("System Group: "));
  serverCertificate = new_input(270, 105, 310, 25, guiString("Encryption Certificate: "));
  serverKey = new_input(270, 135, 310, 25, guiString("Encryption Key: "));
  locationDefault = new_button(475, 240, 105, 25, guiString("Default List"), cb_locationDefault);
  securityTab->end();
}

void ConfigWizard::build_server(int x, int y)
{
  serverTab = guiNewPane(x, y, 570, 325, guiString("Server"), this);
  serverName = new_input(270, 45, 310, 25, guiString("Server Name: "));
  serverAdmin = new_input(270, 75, 310, 25, guiString("Server Administrator: "));
  classification = new_choice(270, 105, 185, 25, guiString("Classification: "), menu_classification,
                              cb_classification);
  defaultCharset = new_choice(270, 160, 185, 25, guiString("Default Character Set: "),
                              menu_defaultCharset);
  defaultLanguage = new_input(270, 190, 185, 25, guiString("Default Language: "));
  printcap = new_input(270, 220, 310, 25, guiString("Printcap File: "));
  printcapFormat = new_choice(270, 250, 185, 25, guiString("Printcap Format: "), menu_printcapFormat);
  classifyOverride = new_check(290, 135, 165, 20, guiString("Allow Overrides"));
  // new_choice starts the classification at its first entry, None, and the override starts
  // inactive with it.
  classifyOverride->deactivate();
  serverTab->end();
  serverTab->show();
}

// How much wider than 580 pixels the tabs must be for the panes' labels
// (FLTK gives each tab its label's width and 12 pixels).
static int extra_tab_width(const char *const *labels, int count)
{
  // Exactly 580 still fits and gives 0. Eight labels that are 500 pixels wide together need 500 +
  // 8 * 12 + 4 = 600, so the result is 20. The font set here must be the one the tabs are drawn
  // in, or the sum is off.
  fl_font(FL_HELVETICA_BOLD, FL_NORMAL_SIZE);
  int total = 0;
  for (int i = 0; i < count; i++)
    total += (int)ceil(fl_width(labels[i])) + 12;
  return total + 4 > 580 ? total + 4 - 580 : 0;
}

void ConfigWizard::build_window()
{
  // These repeat the labels given to guiNewPane in the builders and serve only to measure the
  // tabs. A new or renamed pane has to be changed here too, along with the count passed to
  // extra_tab_width.
  const char *const panes[] = {guiString("Browsing"), guiString("Directories"), guiString("Filter"),
                               guiString("Jobs"),     guiString("Log Files"),   guiString("Network"),
                               guiString("Security"), guiString("Server")};
  title = guiTitle(guiString("Configuration Wizard"));
  window = new DialogWindow(600, 405, title);
  window->user_data(this);
  window->callback(cb_window);
  window->xclass("ConfigWizard");

  // Fl_Tabs becomes the current group, so the panes made by the builders are its children up to
  // end(). The order of the calls is the order of the tabs.
  tabs = new Fl_Tabs(10, 10, 580, 350);
  build_browsing(10, 35);
  build_directories(10, 35);
  build_filter(10, 35);
  build_jobs(10, 35);
  build_logfiles(10, 35);
  build_network(10, 35);
  build_security(10, 35);
  build_server(10, 35);
  tabs->end();
  // Shows this pane and hides its siblings, so it has to come after the last pane was added.
  tabs->value(serverTab);

  helpButton = new_button(285, 370, 95, 25, guiString("Help..."), cb_helpButton);
  okButton = new Fl_Return_Button(390, 370, 95, 25, guiString("OK"));
  okButton->callback(cb_okButton);
  cancelButton = new_button(495, 370, 95, 25, guiString("Cancel"), cb_cancelButton);
  window->end();

  // Translated labels may be wider than the English ones: the fields move
  // right until every label fits, and the window grows so that the tabs'
  // labels fit too; nothing is resized, only moved.
  int shift = 0;
  // The pane that lacks the most room sets the shift for all of them, so the fields do not jump
  // sideways between tabs. If Security lacks 30 pixels and the others less, each pane moves by 30.
  for (int i = 0; i < tabs->children(); i++)
    shift = std::max(shift, label_overflow(tabs->child(i)->as_group(), tabs->child(i)->x() + 5));
  int grow = widen_buttons({browseAdd, browseEdit, browseDelete, browseDefault, listenAdd,
                            listenEdit, listenDelete, listenDefault, locationAdd, locationEdit,
                            locationDelete, locationDefault});
  // The shift and the buttons' growth add up, since the buttons move right and also get wider. The
  // tabs' need is met by the same extra width, so the larger of the two counts: a shift of 30, a
  // growth of 15 and 20 for the tabs give 45.
  int extra = std::max(shift + grow, extra_tab_width(panes, 8));
  // Both shift and growth are 0 here, so the layout stands as built, but the captions still get
  // their wider boxes.
  if (extra <= 0) {
    for (int i = 0; i < tabs->children(); i++)
      stretch_captions(tabs->child(i)->as_group(), tabs->child(i)->x());
    return;
  }
  // Cleared on the window, the tabs and each pane before the first size() call, so that the growth
  // adds empty space and does not stretch the fields.
  window->resizable(nullptr);
  tabs->resizable(nullptr);
  for (int i = 0; i < tabs->children(); i++) {
    Fl_Group *pane = tabs->child(i)->as_group();
    pane->resizable(nullptr);
    // The fields move by shift while the pane grows by extra. When the tabs' labels ask for more
    // than the fields do, the difference stays free at the right.
    shift_children(pane, shift);
    pane->size(pane->w() + extra, pane->h());
  }
  tabs->size(tabs->w() + extra, tabs->h());
  for (Fl_Widget *b : {(Fl_Widget *)helpButton, (Fl_Widget *)okButton, (Fl_Widget *)cancelButton})
    b->position(b->x() + extra, b->y());
  window->size(window->w() + extra, window->h());
  // This comes after the move: captions stretched earlier would have been shifted along and would
  // no longer begin at the pane's left edge.
  for (int i = 0; i < tabs->children(); i++)
    stretch_captions(tabs->child(i)->as_group(), tabs->child(i)->x());
}

// --------------------------------------------------------- the editors

void ConfigWizard::build_listen_window()
{
  listenWindow = new DialogWindow(335, 155, guiString("Listen To"));
  // The buttons below carry no pointer to the dialog; this one on the window is what leads from a
  // widget back to it. The close box shares the callback of Cancel.
  listenWindow->user_data(this);
  listenWindow->callback(cb_listenCancel);
  Fl_Group *frame = new_frame(10, 10, 315, 100);
  listenAddress = new_input(170, 20, 145, 25, guiString("Address: "));
  // Made directly because new_input returns a plain Fl_Input. It accepts only integers as they are
  // typed but sets no bounds, unlike the spin boxes, and it can be left empty.
  listenPort = new Fl_Int_Input(170, 50, 145, 25, guiString("Port: "));
  listenPort->labelfont(FL_HELVETICA_BOLD);
  listenSSL = new_radio_group(170, 80, 145, 20, guiString("SSL Encryption: "));
  listenSSLYes = new_radio(170, 80, 75, 20, guiString("Yes"), nullptr);
  listenSSLNo = new_radio(245, 80, 70, 20, guiString("No"), nullptr);
  // Turns this button on and its siblings off, so the row has one answer from the start. It works
  // through the parent group, hence after both buttons exist.
  listenSSLNo->setonly();
  listenSSL->end();
  frame->end();
  // The pointer is not kept: the window owns its children and deletes them with itself.
  new_button(20, 120, 95, 25, guiString("Help..."), cb_listenHelp);
  Fl_Return_Button *ok = new Fl_Return_Button(125, 120, 95, 25, guiString("OK"));
  ok->callback(cb_listenOK);
  new_button(230, 120, 95, 25, guiString("Cancel"), cb_listenCancel);
  listenWindow->end();
  // Needs the finished window, since it moves whatever stands beside the frame; a button added
  // later would stay behind.
  fit_editor(listenWindow, frame);
  listenWindow->set_modal();
}

void ConfigWizard::build_browse_window()
{
  browseWindow = new DialogWindow(325, 170, guiString("Browse Addresses..."));
  browseWindow->user_data(this);
  browseWindow->callback(cb_browseCancel);
  Fl_Group *frame = new_frame(10, 10, 305, 115);
  browseType = new_choice(120, 20, 125, 25, guiString("Type: "), menu_browseType, cb_browseType);
  browseFrom = new_input(120, 50, 125, 30, guiString("From: "));
  browseTo = new_input(120, 85, 125, 30, guiString("To: "));
  frame->end();
  new_button(10, 135, 95, 25, guiString("Help..."), cb_browseHelp);
  Fl_Return_Button *ok = new Fl_Return_Button(115, 135, 95, 25, guiString("OK"));
  ok->callback(cb_browseOK);
  new_button(220, 135, 95, 25, guiString("Cancel"), cb_browseCancel);
  browseWindow->end();
  fit_editor(browseWindow, frame);
  browseWindow->set_modal();
}

void ConfigWizard::build_location_window()
{
  locationWindow = new DialogWindow(460, 360, guiString("Location..."));
  locationWindow->user_data(this);
  locationWindow->callback(cb_locationCancel);
  Fl_Group *frame = new_frame(10, 10, 440, 305);
  authType = new_choice(170, 50, 150, 25, guiString("Authentication: "), menu_authType);
  authClass = new_choice(170, 80, 120, 25, guiString("Class: "), menu_authClass, cb_authClass);
  authName = new_input(170, 110, 270, 25, guiString("Names: "));
  authEncryption = new_choice(170, 140, 120, 25, guiString("Encryption: "), menu_authEncryption);
  authSatisfy = new_choice(170, 170, 120, 25, guiString("Satisfy: "), menu_authSatisfy);
  authOrder = new_choice(170, 200, 120, 25, guiString("ACL Order: "), menu_authOrder);
  // The caption starts at 15, the very edge fit_editor measures from, so its room is its own width
  // of 155 and texts up to 151 pixels fit without a shift.
  list_caption(15, 230, 155, 25, guiString("ACL Addresses: "));
  aclList = new_list(170, 230, 180, 75, cb_aclList);
  aclAdd = new_button(350, 230, 90, 25, guiString("Add..."), cb_aclAdd);
  aclEdit = new_button(350, 255, 90, 25, guiString("Edit..."), cb_aclEdit);
  aclEdit->deactivate();
  aclDelete = new_button(350, 280, 90, 25, guiString("Delete"), cb_aclDelete);
  aclDelete->deactivate();
  authLocation = new_input(170, 20, 270, 25, guiString("Location: "));
  frame->end();
  // The ACL buttons stand at the frame's edge: what they grow by, the
  // window grows by.
  int grow = widen_buttons({aclAdd, aclEdit, aclDelete});
  // Cleared before size(), so that the frame's new width goes to the widened buttons and the
  // fields keep theirs.
  frame->resizable(nullptr);
  frame->size(frame->w() + grow, frame->h());
  // The bottom row is made after the ACL buttons were widened and takes their growth into its
  // positions; fit_editor then adds its own shift. With a growth of 20 and a shift of 30 the
  // window becomes 510 wide and Cancel ends at 500.
  new_button(145 + grow, 325, 95, 25, guiString("Help..."), cb_locationHelp);
  Fl_Return_Button *ok = new Fl_Return_Button(250 + grow, 325, 95, 25, guiString("OK"));
  ok->callback(cb_locationOK);
  new_button(355 + grow, 325, 95, 25, guiString("Cancel"), cb_locationCancel);
  locationWindow->end();
  locationWindow->resizable(nullptr);
  locationWindow->size(locationWindow->w() + grow, locationWindow->h());
  fit_editor(locationWindow, frame);
  locationWindow->set_modal();
}

void ConfigWizard::build_acl_window()
{
  aclWindow = new DialogWindow(325, 135, guiString("ACL..."));
  aclWindow->user_data(this);
  aclWindow->callback(cb_aclCancel);
  Fl_Group *frame = new_frame(10, 10, 305, 80);
  aclType = new_choice(120, 20, 125, 25, guiString("Type: "), menu_aclType);
  aclFrom = new_input(120, 50, 125, 30, guiString("From: "));
  frame->end();
  new_button(10, 100, 95, 25, guiString("Help..."), cb_aclHelp);
  Fl_Return_Button *ok = new Fl_Return_Button(115, 100, 95, 25, guiString("OK"));
  ok->callback(cb_aclOK);
  new_button(220, 100, 95, 25, guiString("Cancel"), cb_aclCancel);
  aclWindow->end();
  fit_editor(aclWindow, frame);
  // Being modal takes effect when a window is shown, so it is set while the window is still
  // hidden.
  aclWindow->set_modal();
}

void ConfigWizard::build_restart_window()
{
  // Not made modal here, and not passed to fit_editor: it has no labelled fields, and the message
  // wraps inside its box. The close box does the same as OK.
  restartWindow = new Fl_Double_Window(380, 110, guiString("Server Restarting..."));
  restartWindow->user_data(this);
  restartWindow->callback(cb_restartOK);
  Fl_Group *frame = new_frame(10, 10, 360, 55);
  restartMessage = new Fl_Box(20, 20, 340, 35, guiString("Please wait while the Calvero server restarts."));
  restartMessage->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  frame->end();
  restartOK = new Fl_Return_Button(290, 75, 80, 25, guiString("OK"));
  restartOK->callback(cb_restartOK);
  restartWindow->end();
}

// ------------------------------------------------------ the dialog

ConfigWizard::ConfigWizard(const char *name, int p)
{
  num_locations = 0;
  loaded_ok = 0;
  restarting = restart_attempts = 0;
  restart_step = 1.0;
  // An empty name means there is no temporary file to remove; the destructor tests for this.
  tempfile[0] = '\0';
  build_window();
  build_listen_window();
  build_browse_window();
  build_location_window();
  build_acl_window();
  build_restart_window();
  review = new ConfigReview();
  // The server name has to be stored before the defaults are made, as both calls below read
  // servername. loaded and baseline thus begin from the same defaults for the same server.
  server(name, p);
  guiConfigDefaults(&loaded, servername);
  guiConfigDefaults(&baseline, servername);
}

ConfigWizard::~ConfigWizard()
{
  // Deleting a window deletes the widgets in it, so the members that point to them need no deletes
  // of their own. The choices' menus are static and outlive the dialog.
  delete review;
  delete restartWindow;
  delete aclWindow;
  delete locationWindow;
  delete browseWindow;
  delete listenWindow;
  delete window;
  // Freed after the window that was given this string as its label. It comes from guiTitle and is
  // released with free, not delete.
  free(title);
  if (tempfile[0])
    unlink(tempfile);
}

void ConfigWizard::server(const char *name, int p)
{
  // A null name is stored as an empty string, and the copy is bounded by the size of servername.
  // loaded and baseline are not refilled here; the constructor does that itself after this call.
  vornStrlcpy(servername, name ? name : "", sizeof(servername));
  port = p;
}

void ConfigWizard::label(const char *text)
{
  // Changes what the window shows and leaves the title member alone, so the destructor still frees
  // the string made in build_window.
  window->label(text);
}

Fl_Widget *ConfigWizard::setting_widget(int setting)
{
  // The position in this table is the setting's number, so the rows must keep the order of that
  // numbering: 0 gives the browsing row, 2 the browse port. Setting 1 has two check buttons and
  // gives null. Radio rows are given as their group, not as a button. The table is filled on each
  // call from the current members.
  Fl_Widget *const widgets[CONFIG_SETTINGS] = {
    browsingGroup, nullptr /* browseVorn, browseSLP */, browsePort, browseInterval, browseTimeout,
    browseOrder, implicitClasses, implicitAnyClasses, hideImplicitMembers, browseShortNames,
    dataDir, documentRoot, fontPath, requestRoot, serverBin, serverRoot, tempDir,
    user, group, ripCache, filterLimit,
    preserveJobHistory, preserveJobFiles, autoPurgeJobs, maxJobs, maxJobsPerPrinter,
    maxJobsPerUser, maxCopies,
    accessLog, errorLog, maxLogSize, pageLog, logLevel,
    hostNameLookups, keepAlive, keepAliveTimeout, maxClients, maxClientsPerHost, maxRequestSize,
    timeout,
    remoteRoot, systemGroup, serverCertificate, serverKey,
    serverName, serverAdmin, classification, classifyOverride, defaultCharset, defaultLanguage,
    printcap, printcapFormat,
  };
  // A number outside the table gives null, just as setting 1 does, so the caller has to test the
  // result before using it.
  return setting >= 0 && setting < CONFIG_SETTINGS ? widgets[setting] : nullptr;
}
