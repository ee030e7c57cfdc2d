// The yardstick of the start-up benchmark: a minimal FLTK program that
// builds and maps the same main window as printer-manager (the same size,
// title, menu bar, toolbar with its pictures, location bar, list and
// status line) and does nothing else.  bench_startup measures the time
// from its start to its mapped window against the real program's.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Pixmap.H>

#include "images/back.xpm"
#include "images/back_inactive.xpm"
#include "images/classes.xpm"
#include "images/forward.xpm"
#include "images/forward_inactive.xpm"
#include "images/jobs.xpm"
#include "images/printers.xpm"
#include "images/reload.xpm"
#include "images/server.xpm"
#include "images/stop.xpm"

// The fields follow the order of Fl_Menu_Item: text, shortcut, callback, user data, flags, label
// type, font, size and colour. The callback is null, so choosing an item, even Quit, runs no
// action of its own.
#define ITEM(label, shortcut, flags) {label, shortcut, nullptr, nullptr, flags, FL_NORMAL_LABEL, 0, 14, 0}
#define MENU(label) {label, 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, 0, 14, 0}
// FLTK reads an entry with null text as the end of the current menu level, so each MENU needs its
// own END_MENU.
#define END_MENU {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}

// The first of the two END_MENU entries at the bottom closes Help, the second the whole array;
// without it FLTK would read past the end.
static Fl_Menu_Item menu[] = {
  MENU("&Action"),
  ITEM("&Add...", 0x4006e, FL_MENU_INACTIVE), ITEM("&Modify...", 0, FL_MENU_INACTIVE),
  ITEM("&Delete...", 0, FL_MENU_INACTIVE | FL_MENU_DIVIDER), ITEM("Sta&rt", 0, FL_MENU_INACTIVE),
  ITEM("St&op", 0, FL_MENU_INACTIVE | FL_MENU_DIVIDER), ITEM("&Set As Default", 0, FL_MENU_INACTIVE),
  ITEM("&Export...", 0, FL_MENU_INACTIVE), ITEM("Set &Options...", 0, FL_MENU_INACTIVE),
  ITEM("Send &Test Page", 0x40070, FL_MENU_INACTIVE | FL_MENU_DIVIDER), ITEM("&Quit", 0x40071, 0),
  END_MENU,
  MENU("&Go"),
  ITEM("&Back", 0x4ff51, 0), ITEM("&Forward", 0x4ff53, FL_MENU_DIVIDER), ITEM("&Printers", 0, 0),
  ITEM("&Classes", 0, 0), ITEM("&Jobs", 0, 0), ITEM("&Server", 0, 0),
  END_MENU,
  MENU("&View"),
  ITEM("&Toolbar", 0, FL_MENU_TOGGLE), ITEM("&Location", 0, FL_MENU_TOGGLE | FL_MENU_DIVIDER),
  ITEM("&Clear History", 0, 0), ITEM("&Settings...", 0, 0),
  END_MENU,
  MENU("&Help"),
  ITEM("Administrators Manual", 0, 0), ITEM("Users Manual", 0, FL_MENU_DIVIDER),
  ITEM("Adding Classes", 0, 0), ITEM("Adding Printers", 0, 0), ITEM("Changing Printer Options", 0, 0),
  ITEM("Deleting Classes", 0, 0), ITEM("Deleting Jobs", 0, 0), ITEM("Deleting Printers", 0, 0),
  END_MENU,
  END_MENU,
};

// The new button joins whichever group is open, so calls belong between the creation of the tools
// pack and its end(). The button is returned so that the caller can deactivate or hide it in the
// same statement.
static Fl_Button *tool_button(int x, const char *label, const char *const *xpm,
                              const char *const *inactive)
{
  Fl_Button *b = new Fl_Button(x, 25, 60, 55, label);
  b->box(FL_NO_BOX);
  b->image(new Fl_Pixmap(xpm));
  // The second picture is the one FLTK draws while the button is inactive; null leaves it unset.
  if (inactive)
    b->deimage(new Fl_Pixmap(inactive));
  b->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);
  return b;
}

int main()
{
  Fl_Double_Window *window = new Fl_Double_Window(450, 405, "Printer Manager - Calvero v4.4.1");
  Fl_Menu_Bar *bar = new Fl_Menu_Bar(0, 0, 450, 25);
  // The bar uses the array in place, which is why the array has static storage.
  bar->menu(menu);
  // Creating a group makes it the current parent until its end(), so the order of the lines below
  // sets the nesting.
  Fl_Group *content = new Fl_Group(0, 25, 455, 380);
  Fl_Pack *top = new Fl_Pack(0, 25, 455, 100);
  top->type(Fl_Pack::VERTICAL);
  Fl_Pack *tools = new Fl_Pack(0, 25, 450, 55);
  tools->type(Fl_Pack::HORIZONTAL);
  tool_button(0, "Back", back_xpm, back_inactive_xpm)->deactivate();
  tool_button(60, "Forward", forward_xpm, forward_inactive_xpm)->deactivate();
  tool_button(120, "Reload", reload_xpm, nullptr);
  // Stop has the same place as Reload; a pack gives hidden children no room, so Printers still
  // follows at 180.
  tool_button(120, "Stop", stop_xpm, nullptr)->hide();
  tool_button(180, "Printers", printers_xpm, nullptr);
  tool_button(240, "Classes", classes_xpm, nullptr);
  tool_button(300, "Jobs", jobs_xpm, nullptr);
  tool_button(360, "Server", server_xpm, nullptr);
  tools->end();
  Fl_Group *location = new Fl_Group(0, 80, 450, 45);
  location->box(FL_THIN_UP_BOX);
  Fl_Input *input = new Fl_Input(95, 90, 320, 25, "Location:");
  input->labelfont(FL_BOLD);
  input->value("ipp://localhost/printers/");
  new Fl_Menu_Button(415, 90, 25, 25);
  location->end();
  top->end();
  Fl_File_Browser *list = new Fl_File_Browser(0, 125, 450, 255);
  list->type(FL_MULTI_BROWSER);
  // The list takes up the change when the window is resized, while the rows above and below it
  // keep their height. The rows meet exactly: 25 + 100 = 125, 125 + 255 = 380, 380 + 25 = 405.
  content->resizable(list);
  Fl_Box *status = new Fl_Box(10, 380, 430, 25, "Done.");
  status->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  content->end();
  window->resizable(content);
  window->end();
  // FLTK takes a non-const argv, hence a writable array instead of a string literal.
  static char name[] = "PrinterManager";
  static char *argv[] = {name, nullptr};
  window->show(1, argv);
  // Runs the event loop until no window is shown.
  return Fl::run();
}
