// Layout of the class wizard.
#include "ClassWizard.h"

#include <FL/Fl_Pixmap.H>
#include <FL/fl_draw.H>
#include <algorithm>

#include "gui-dialog.h"
#include "images/wizard.xpm"

// Where the text of the frame may go: left of the side picture, which is
// wider than its box and reaches over its left edge.
static const int LEFT = 20, RIGHT = 405;

// The largest font size up to size at which text fits into width pixels
// (the welcome line is longer in some languages).
static int fitting_size(Fl_Widget *w, const char *text, int size, int width)
{
  for (; size > 10; size--) {
    w->labelsize(size);
    if (guiLabelWidth(w, text) <= width)
      break;
  }
  return size;
}

// A bold-labelled input at column x of row y.
static Fl_Input *labelled_input(int x, int y, int w, const char *label)
{
  Fl_Input *input = new Fl_Input(x, y, w, 25, label);
  input->labelfont(FL_HELVETICA_BOLD);
  return input;
}

// One of the two printer lists: icons, several lines selectable, its bold
// label above its left corner, names shown as they are.
static Fl_File_Browser *printer_list(int x, int y, const char *label, Fl_Callback *cb)
{
  Fl_File_Browser *list = new Fl_File_Browser(x, y, 170, 120, label);
  list->type(FL_MULTI_BROWSER);
  list->labelfont(FL_HELVETICA_BOLD);
  list->align(FL_ALIGN_TOP_LEFT);
  list->format_char(0);
  list->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
  list->callback(cb);
  return list;
}

void ClassWizard::build_window()
{
  static Fl_Pixmap *side = new Fl_Pixmap(wizard_xpm);
  static char *title_text = guiTitle(guiString("Class Wizard"));

  DialogWindow *dialog = new DialogWindow(500, 380, title_text);
  window = dialog;
  window->user_data(this);
  window->callback(cb_window);

  frame = new Fl_Group(10, 10, 480, 325);
  frame->box(FL_THIN_UP_BOX);

  sidePicture = new Fl_Box(415, 20, 65, 305);
  sidePicture->image(side);

  const char *welcome = guiString("Welcome to the Calvero Class Wizard!");
  title = new Fl_Box(LEFT, 20, RIGHT - LEFT, 25, welcome);
  title->labelfont(FL_HELVETICA_BOLD);
  title->labelcolor(FL_BLUE);
  title->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  fitting_size(title, welcome, 17, RIGHT - LEFT);

  // Below the title with room between their texts.
  text = new Fl_Box(LEFT, 48, RIGHT - LEFT, 40,
                    guiString("The class wizard allows you to manipulate printer classes on your system."));
  text->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);

  // One label column for the three fields, as wide as the widest label.
  const char *name_label = guiString("Class Name: "), *info_label = guiString("Description: "),
             *where_label = guiString("Location: ");
  className = labelled_input(0, 90, 120, name_label);
  int column = 0;
  for (const char *label : {name_label, info_label, where_label})
    column = std::max(column, guiLabelWidth(className, label));
  int x = LEFT + column;
  className->resize(x, 90, 120, 25);
  className->when(FL_WHEN_ENTER_KEY_ALWAYS);
  className->callback(cb_className);
  // The hint beside the name, on at most two lines between the text
  // above and the field below: a smaller size where a language needs it.
  const char *hint = guiString("Up to 127 printable characters.");
  nameHint = new Fl_Box(x + 125, 87, RIGHT - x - 125, 31, hint);
  nameHint->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  for (int size = 10; size >= 8; size--) {
    int tw = nameHint->w() - 6, th = 0;
    fl_font(nameHint->labelfont(), size);
    fl_measure(hint, tw, th, 0);
    nameHint->labelsize(size);
    if (th <= nameHint->h())
      break;
  }

  description = labelled_input(x, 120, std::min(265, RIGHT - 3 - x), info_label);
  description->when(FL_WHEN_ENTER_KEY_ALWAYS);
  description->callback(cb_description);
  location = labelled_input(x, 150, std::min(265, RIGHT - 3 - x), where_label);

  availDests = printer_list(LEFT, 200, guiString("Available Printers:"), cb_availDests);
  availButton = new Fl_Button(LEFT + 180, 225, 25, 25, "@<");
  availButton->callback(cb_availButton);
  availButton->deactivate();
  classButton = new Fl_Button(LEFT + 180, 265, 25, 25, "@>");
  classButton->callback(cb_classButton);
  classButton->deactivate();
  classDests = printer_list(LEFT + 215, 200, guiString("Printers In Class:"), cb_classDests);
  // Both list labels in one size, small enough for the longer one to fit
  // above its list.
  int size = std::min(fitting_size(availDests, availDests->label(), 14, 175),
                      fitting_size(classDests, classDests->label(), 14, RIGHT - classDests->x()));
  availDests->labelsize(size);
  classDests->labelsize(size);
  frame->end();

  helpButton = new Fl_Button(225, 345, 75, 25, guiString("Help..."));
  helpButton->callback(cb_helpButton);
  okButton = new Fl_Return_Button(310, 345, 85, 25, guiString("OK"));
  okButton->callback(cb_okButton);
  cancelButton = new Fl_Button(405, 345, 85, 25, guiString("Cancel"));
  cancelButton->callback(cb_cancelButton);
  window->end();

  // Larger, the member lists share the room (long names); the fields grow
  // with the width, the side picture and the buttons keep to the right.
  dialog->stretch(frame, 0, 1, 0, 1);
  dialog->stretch(sidePicture, 1, 1, 0, 1);
  for (Fl_Widget *w : {(Fl_Widget *)title, (Fl_Widget *)text, (Fl_Widget *)nameHint,
                       (Fl_Widget *)description, (Fl_Widget *)location})
    dialog->stretch(w, 0, 1, 0, 0);
  dialog->stretch(availDests, 0, 0.5, 0, 1);
  dialog->stretch(availButton, 0.5, 0.5, 0.5, 0.5);
  dialog->stretch(classButton, 0.5, 0.5, 0.5, 0.5);
  dialog->stretch(classDests, 0.5, 1, 0, 1);
  for (Fl_Widget *b : {(Fl_Widget *)helpButton, (Fl_Widget *)okButton, (Fl_Widget *)cancelButton})
    dialog->stretch(b, 1, 1, 1, 1);
}

ClassWizard::ClassWizard()
{
  loaded_ = replacing_ = members_unread_ = 0;
  change_cb_ = nullptr;
  change_data_ = nullptr;
  build_window();
  server(nullptr);
  port(0);
}

ClassWizard::~ClassWizard()
{
  delete window;
  guiHelpHide();
}

void ClassWizard::server(const char *host)
{
  vornStrlcpy(server_, host ? host : vornServer(), sizeof(server_));
}

void ClassWizard::port(int p)
{
  port_ = p ? p : ippPort();
}

void ClassWizard::hide()
{
  int was_shown = window->shown();
  window->hide();
  if (was_shown)
    tell_owner(GUI_CLOSED);
}

int ClassWizard::shown()
{
  return window->shown();
}

int ClassWizard::visible()
{
  return window->visible();
}

// -------------------------------------------------------------- callbacks

void ClassWizard::cb_window(Fl_Widget *w, void *) { guiOwner<ClassWizard>(w)->hide(); }
void ClassWizard::cb_helpButton(Fl_Widget *, void *) { guiHelpShow("calvero-sam.html#CLASS_GUI"); }
