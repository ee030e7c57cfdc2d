// The one seam of alert, message and question boxes.
#include "gui.h"
#include "gui-dialog.h"

#include <FL/fl_ask.H>
#include <stdarg.h>

static gui_box_hook_t box_hook;
static void *box_hook_data;

void guiSetBoxHook(gui_box_hook_t hook, void *data)
{
  box_hook = hook;
  box_hook_data = data;
}

// FLTK's button texts in the user's language: "Close" of alerts and
// messages too, which FLTK keeps apart from the other four.
static void translate_buttons(void)
{
  fl_close = guiString("Close");
  fl_no = guiString("No");
  fl_yes = guiString("Yes");
  fl_ok = guiString("OK");
  fl_cancel = guiString("Cancel");
}

// Format and show one box; the answer of a question (1 yes, 0 no).
static int show_box(gui_box_t kind, const char *fmt, va_list ap)
{
  char text[4096];
  vsnprintf(text, sizeof(text), fmt, ap);
  if (box_hook)
    return box_hook(kind, text, box_hook_data);
  translate_buttons();
  switch (kind) {
  case GUI_ALERT:
    fl_alert("%s", text);
    return 0;
  case GUI_MESSAGE:
    fl_message("%s", text);
    return 0;
  case GUI_ASK:
    // Yes is FLTK's second button: the return button, with the focus.
    return fl_choice("%s", fl_no, fl_yes, nullptr, text) == 1;
  case GUI_ASK_NO:
    // No in the place of the return button and Yes left of it; without a
    // first button, Escape and the close box answer 0, which is No too.
    return fl_choice("%s", nullptr, fl_no, fl_yes, text) == 2;
  case GUI_ALERT_OFFER:
    break;   // guiAlertOffer shows its own box
  }
  return 0;
}

int guiAlertOffer(const char *offer, const char *fmt, ...)
{
  char text[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  if (box_hook)
    return box_hook(GUI_ALERT_OFFER, text, box_hook_data);
  return guiOfferBox(text, offer);
}

void guiAlert(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  show_box(GUI_ALERT, fmt, ap);
  va_end(ap);
}

void guiMessage(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  show_box(GUI_MESSAGE, fmt, ap);
  va_end(ap);
}

int guiAsk(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int answer = show_box(GUI_ASK, fmt, ap);
  va_end(ap);
  return answer;
}

int guiAskNo(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int answer = show_box(GUI_ASK_NO, fmt, ap);
  va_end(ap);
  return answer;
}
