// The password dialog's widgets, for tests that answer it.
#ifndef CALVERO_GUI_PASSWORD_H
#define CALVERO_GUI_PASSWORD_H

class Fl_Window;
class Fl_Input;

// Null until the first prompt builds the dialog.
Fl_Window *guiPasswordWindow(void);
Fl_Input *guiPasswordUsername(void);
Fl_Input *guiPasswordPassword(void);
// The text of the last prompt shown.
const char *guiPasswordPrompt(void);

#endif
