// The class wizard: one dialog that creates a printer class or changes the
// description, location and members of an existing one.  Layout in
// ClassWizard.cxx, behaviour in ClassWizard2.cxx.
#ifndef CALVERO_CLASSWIZARD_H
#define CALVERO_CLASSWIZARD_H

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_File_Icon.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>

#include <string>
#include <vector>

#include "gui-dialog.h"
#include "gui.h"

// The longest class name the wizard sends, in characters.
enum { CLASS_NAME_MAX = 127 };

class ClassWizard {
 public:
  int port_;                   // server port
  char server_[1024];          // server host name
  // A request of the wizard is running: the engine's answer (its
  // requests run inside an action of the wizard, guiBeginAction).
  int busy() { return guiRunning(GUI_JOB_ACTION, this) != 0; }

  Fl_Double_Window *window;
  Fl_Group *frame;
  Fl_Box *sidePicture, *title, *text, *nameHint;
  Fl_Input *className, *description, *location;
  Fl_File_Browser *availDests, *classDests;
  Fl_Button *availButton, *classButton;
  Fl_Button *helpButton;
  Fl_Return_Button *okButton;
  Fl_Button *cancelButton;

  // The printer icon of both lists, loaded on the first load_printers().
  static Fl_File_Icon *icon_;

  ClassWizard();
  ~ClassWizard();

  // The window that opened the wizard hears through cb when the wizard has
  // changed a class on the server and when it is hidden (null: nobody).
  void on_change(gui_change_cb_t cb, void *data);
  // 1 while the fields show a class value() loaded (Modify).
  int loaded() const { return loaded_; }

  // A null host means the client library's default server; 0 the default port.
  void server(const char *host);
  void port(int p);
  // Show the window, list the server's printers and load the class named
  // in the name field (none when it is empty).
  void show();
  void hide();
  int shown();
  int visible();

  // Load class name from the server (its members, description and
  // location) and fix the name; a null or empty name prepares a new class.
  void value(const char *name);
  // Fill "Available Printers:" with every printer of the server.
  void load_printers();
  // Move a printer into the class list, or back to the available list,
  // keeping both in name order (letter case ignored).
  void add_printer(const char *name);
  void remove_printer(const char *name);
  // Check the fields and send the class to the server; 1 when the server
  // took it or a loaded class was left unchanged (nothing is sent then),
  // 0 after an alert saying why not.  A new name that the server knows
  // asks first whether to replace that class (No by default: No sends
  // nothing and keeps the fields); a printer's name is refused.
  int add_class();

  // The error message (localised) for a class name the wizard must not
  // send, or "" for a good one.
  static std::string name_error(const char *name);
  // The VORN-Add-Class request for the fields as they stand (the caller
  // owns it), or null when a URI would not fit.  A new class gets every
  // field, idle and accepting jobs; one replaced after the question gets
  // every field but keeps its state; a loaded class only what differs from
  // what was loaded (members as a set, letter case ignored), so that its
  // state and whatever was not changed stay.  *changes is the count of
  // printer attributes.
  ipp_str *class_request(int *changes);
  // The question before replacing class name of the server: its members,
  // description and location.
  static std::string replace_question(const char *name, const std::vector<std::string> &members,
                                      const char *info, const char *location);
  // The URI of a printer or class ("printers" or "classes") on the
  // wizard's server and port (vornURIPrinter: the port unless it is 631,
  // the bytes of name that a URI path segment cannot hold as they are
  // ("/", "#", "?", "%", blanks, controls, non-ASCII) escaped as %XX).  0
  // when it does not fit into buflen - 1 characters.
  int dest_uri(char *buf, size_t buflen, const char *kind, const char *name) const;

 private:
  void build_window();
  void begin_request();
  void end_request();
  void update_buttons();
  void read_class(ipp_str *response, const char *name);
  int ask_replace(const char *name);
  void tell_owner(gui_change_t what);

  int loaded_;                 // the fields show a class loaded from the server
  int replacing_;              // the user agreed to replace the class of that name
  int members_unread_;         // the loaded class's members could not be read
  std::vector<std::string> loaded_members_;   // as the server listed them
  std::string loaded_info_, loaded_location_;
  gui_change_cb_t change_cb_;
  void *change_data_;

  static void cb_window(Fl_Widget *w, void *);
  static void cb_className(Fl_Widget *w, void *);
  static void cb_description(Fl_Widget *w, void *);
  static void cb_availDests(Fl_Widget *w, void *);
  static void cb_classDests(Fl_Widget *w, void *);
  static void cb_availButton(Fl_Widget *w, void *);
  static void cb_classButton(Fl_Widget *w, void *);
  static void cb_helpButton(Fl_Widget *w, void *);
  static void cb_okButton(Fl_Widget *w, void *);
  static void cb_cancelButton(Fl_Widget *w, void *);
};

#endif
