// Behaviour of the Settings dialog: filling the widgets from the record,
// storing them back, the host list editing and the buttons.
#include "Preferences.h"

#include <initializer_list>
#include <stdlib.h>

#include "gui-dialog.h"

// Printer-type bits of the Filter pane.
enum {
  // Single bits, so they can be or-ed together in the record's type and type_mask. For colour and
  // remote, type_mask says that the choice matters and type says which way: bit 8 in type_mask but
  // not in type means mono, in both means colour, and in neither means either.
  TYPE_REMOTE = 2, TYPE_COLOR = 8, TYPE_DUPLEX = 16, TYPE_STAPLE = 32, TYPE_COLLATE = 128,
  TYPE_BIND = 1024, TYPE_SMALL = 4096, TYPE_MEDIUM = 8192, TYPE_LARGE = 16384, TYPE_CUSTOM = 32768
};

// The scheme of the look a record asks for.
static const char *scheme_of(const prefs_t *prefs)
{
  // Without a record the answer is "none", so cancel() can call this before prefs() has supplied
  // one.
  return prefs && prefs->modern_skin ? "plastic" : "none";
}

// Every widget in its state for a record of defaults.
void Preferences::reset_widgets()
{
  jobLabels_->value(1);
  jobName_->value(1);
  jobOwner_->value(1);
  jobOptions_->value(0);
  jobState_->value(1);
  // setonly() also turns off the other radio buttons of the same group, which value(1) would not
  // do.
  jobsAll_->setonly();

  printerLabels_->value(1);
  printerName_->value(1);
  printerMakeModel_->value(1);
  printerLocation_->value(0);
  printerDescription_->value(0);
  printerState_->value(1);
  pshowAll_->setonly();

  filterLocation_->value("");
  filterDescription_->value("");
  showEither_->setonly();
  typeEither_->setonly();
  for (Fl_Check_Button *b : {mediaSmall_, mediaMedium_, mediaLarge_, mediaCustom_, finishCollate_,
                             finishDuplex_, finishStaple_, finishBind_})
    b->value(0);
  // The filter fields are usable only while the printer choice is the filter, and the choice has
  // just been set to all.
  filterPane_->deactivate();

  refresh_->value(30);
  toolBar_->value(1);
  locationBar_->value(1);
  modernSkin_->value(0);
}

// Starts from the defaults and then overlays the record, so the code below need only handle values
// that differ from a radio group's default. Nothing is written to the record here, which is why
// cancel() can use this to throw edits away.
void Preferences::load_prefs()
{
  historyList_->clear();
  historyUp_->deactivate();
  historyDown_->deactivate();
  historyDelete_->deactivate();
  reset_widgets();
  if (!prefs_) {
    window_->redraw();
    return;
  }
  const prefs_t *p = prefs_;
  // Null entries are skipped, so list line numbers need not match indexes in uris.
  for (int i = 0; i < p->num_uris; i++)
    if (p->uris[i])
      historyList_->add(p->uris[i]);

  // Jobs reuse the printer label bits: MAKE stands for the owner and LOCATION for the options.
  // save_prefs() must keep the same pairing.
  int jobs = p->label_jobs;
  jobLabels_->value((jobs & PREFS_LABEL_ICON) != 0);
  jobName_->value((jobs & PREFS_LABEL_NAME) != 0);
  jobOwner_->value((jobs & PREFS_LABEL_MAKE) != 0);
  jobOptions_->value((jobs & PREFS_LABEL_LOCATION) != 0);
  jobState_->value((jobs & PREFS_LABEL_STATE) != 0);
  if (p->show_jobs)
    jobsMine_->setonly();

  int printers = p->label_printers;
  printerLabels_->value((printers & PREFS_LABEL_ICON) != 0);
  printerName_->value((printers & PREFS_LABEL_NAME) != 0);
  printerMakeModel_->value((printers & PREFS_LABEL_MAKE) != 0);
  printerLocation_->value((printers & PREFS_LABEL_LOCATION) != 0);
  printerDescription_->value((printers & PREFS_LABEL_INFO) != 0);
  printerState_->value((printers & PREFS_LABEL_STATE) != 0);
  // 0 or an unexpected value leaves the default, all printers, with the Filter pane inactive.
  if (p->show_printers == 1) {
    pshowLocal_->setonly();
  } else if (p->show_printers == 2) {
    pshowFilter_->setonly();
    filterPane_->activate();
  }

  filterLocation_->value(p->location);
  filterDescription_->value(p->description);
  // With the mask bit clear, the "either" button set by reset_widgets() stays on.
  if (p->type_mask & TYPE_COLOR)
    ((p->type & TYPE_COLOR) ? typeColor_ : typeMono_)->setonly();
  if (p->type_mask & TYPE_REMOTE)
    ((p->type & TYPE_REMOTE) ? showRemote_ : showLocal_)->setonly();
  const struct {
    Fl_Check_Button *check;
    int bit;
  } bits[] = {{mediaSmall_, TYPE_SMALL},       {mediaMedium_, TYPE_MEDIUM},
              {mediaLarge_, TYPE_LARGE},       {mediaCustom_, TYPE_CUSTOM},
              {finishCollate_, TYPE_COLLATE},  {finishDuplex_, TYPE_DUPLEX},
              {finishStaple_, TYPE_STAPLE},    {finishBind_, TYPE_BIND}};
  // Only type is read for these boxes; save_prefs() sets the same bit in type and type_mask for
  // each box that is checked.
  for (const auto &b : bits)
    b.check->value((p->type & b.bit) != 0);

  // An interval outside the slider's range (a hand-edited file) is shown
  // as the nearest value the slider has, which is what OK then stores.
  guiSetValuator(refresh_, p->interval);
  toolBar_->value(p->show_toolbar != 0);
  modernSkin_->value(p->modern_skin != 0);
  locationBar_->value(p->show_location != 0);
  window_->redraw();
}

// Copy a filter text for the file: no leading white space (reading would
// drop it), no control characters (a line break would end the line), and
// at most buflen - 1 bytes without cutting a character in two.
static void filter_text(const char *text, char *buf, size_t buflen)
{
  // Bytes are read as unsigned so that UTF-8 bytes of 128 and up don't turn negative and get
  // dropped as control characters.
  const unsigned char *p = (const unsigned char *)(text ? text : "");
  size_t n = 0;
  for (; *p; p++) {
    if (*p < 32 || *p == 127 || (*p == ' ' && n == 0))
      continue;
    // One byte is kept for the terminator. With buflen 4, "ab" followed by a two-byte character
    // stops at that character's second byte with n = 3.
    if (n + 1 >= buflen)
      break;
    buf[n++] = (char)*p;
  }
  // Cut inside a character (the next byte continues it): drop its start too.
  if (*p && (*p & 0xC0) == 0x80) {
    // Steps back over continuation bytes already copied, then over the lead byte. In the case of
    // buflen 4 above there are none to step over, the lead byte goes, and "ab" remains.
    while (n > 0 && ((unsigned char)buf[n - 1] & 0xC0) == 0x80)
      n--;
    if (n > 0)
      n--;
  }
  buf[n] = '\0';
}

// Whether a host list line can go into the file as it is.
static int storable_host(const char *line)
{
  if (!line || !*line)
    return 0;
  for (const unsigned char *p = (const unsigned char *)line; *p; p++)
    if (*p < 32 || *p == 127)
      return 0;
  return 1;
}

// Overwrites the record in place from the widgets; without a record it does nothing. The record
// owns its host strings and their array, so both are freed before new ones are made.
void Preferences::save_prefs()
{
  if (!prefs_)
    return;
  prefs_t *p = prefs_;

  for (int i = 0; i < p->num_uris; i++)
    free(p->uris[i]);
  free(p->uris);
  // Emptied before allocating, so if calloc() fails the record holds a valid empty list and the
  // loop below is skipped.
  p->uris = nullptr;
  p->num_uris = 0;
  int lines = historyList_->size();
  if (lines > 0)
    p->uris = (char **)calloc((size_t)lines, sizeof(char *));
  // Browser lines count from 1. The array has room for every line, while num_uris counts only the
  // copies stored, so a skipped line leaves no gap.
  for (int i = 1; p->uris && i <= lines; i++) {
    if (!storable_host(historyList_->text(i)))
      continue;
    char *copy = strdup(historyList_->text(i));
    if (copy)
      p->uris[p->num_uris++] = copy;
  }

  p->interval = (int)refresh_->value();
  p->show_location = locationBar_->value();
  p->show_toolbar = toolBar_->value();
  p->modern_skin = modernSkin_->value();

  // Both masks are rebuilt from zero, so bits from an earlier filter cannot linger.
  p->type = p->type_mask = 0;
  if (pshowFilter_->value()) {
    filter_text(filterLocation_->value(), p->location, sizeof(p->location));
    filter_text(filterDescription_->value(), p->description, sizeof(p->description));
    if (typeMono_->value()) {
      p->type_mask |= TYPE_COLOR;
    } else if (typeColor_->value()) {
      p->type_mask |= TYPE_COLOR;
      p->type |= TYPE_COLOR;
    }
    if (showLocal_->value()) {
      p->type_mask |= TYPE_REMOTE;
    } else if (showRemote_->value()) {
      p->type_mask |= TYPE_REMOTE;
      p->type |= TYPE_REMOTE;
    }
    const struct {
      Fl_Check_Button *check;
      int bit;
    } bits[] = {{mediaSmall_, TYPE_SMALL},       {mediaMedium_, TYPE_MEDIUM},
                {mediaLarge_, TYPE_LARGE},       {mediaCustom_, TYPE_CUSTOM},
                {finishCollate_, TYPE_COLLATE},  {finishDuplex_, TYPE_DUPLEX},
                {finishStaple_, TYPE_STAPLE},    {finishBind_, TYPE_BIND}};
    for (const auto &b : bits)
      if (b.check->value()) {
        p->type |= b.bit;
        p->type_mask |= b.bit;
      }
  } else {
    // Any choice but the filter clears the stored filter texts. Local is also expressed as a mask:
    // the remote bit in type_mask with type left 0 selects printers that are not remote.
    p->location[0] = p->description[0] = '\0';
    if (pshowLocal_->value())
      p->type_mask |= TYPE_REMOTE;
  }

  int printers = 0;
  if (printerLabels_->value()) printers |= PREFS_LABEL_ICON;
  if (printerName_->value()) printers |= PREFS_LABEL_NAME;
  if (printerMakeModel_->value()) printers |= PREFS_LABEL_MAKE;
  if (printerLocation_->value()) printers |= PREFS_LABEL_LOCATION;
  if (printerState_->value()) printers |= PREFS_LABEL_STATE;
  if (printerDescription_->value()) printers |= PREFS_LABEL_INFO;
  // An icon alone would leave a line without text, so the name is forced on: ICON by itself, or
  // nothing at all, gains NAME.
  if (!(printers & ~PREFS_LABEL_ICON))
    printers |= PREFS_LABEL_NAME;
  p->label_printers = printers;
  // The numbers must match those load_prefs() tests: 0 all, 1 local, 2 filter.
  p->show_printers = pshowAll_->value() ? 0 : pshowLocal_->value() ? 1 : 2;

  int jobs = 0;
  if (jobLabels_->value()) jobs |= PREFS_LABEL_ICON;
  if (jobName_->value()) jobs |= PREFS_LABEL_NAME;
  if (jobOwner_->value()) jobs |= PREFS_LABEL_MAKE;
  if (jobOptions_->value()) jobs |= PREFS_LABEL_LOCATION;
  if (jobState_->value()) jobs |= PREFS_LABEL_STATE;
  if (!(jobs & ~PREFS_LABEL_ICON))
    jobs |= PREFS_LABEL_NAME;
  p->label_jobs = jobs;
  p->show_jobs = jobsAll_->value() ? 0 : 1;
}

// ---------------------------------------------------------- host list

// Delete works on a selection; up and down also need one, and a line to
// move past.
void Preferences::update_history_buttons()
{
  int n = historyList_->size(), first = 0;
  for (int i = 1; i <= n && !first; i++)
    if (historyList_->selected(i))
      first = i;
  if (first)
    historyDelete_->activate();
  else
    historyDelete_->deactivate();
  if (first > 1)
    historyUp_->activate();
  else
    historyUp_->deactivate();
  // first is tested before selected(n) because in an empty list n is 0, which is no line.
  if (first && !historyList_->selected(n))
    historyDown_->activate();
  else
    historyDown_->deactivate();
}

// Scroll the host list so that line shows.
void Preferences::show_history_line(int line)
{
  // Callers may pass 0 or 1 for an empty list; both are ignored here.
  if (line < 1 || line > historyList_->size())
    return;
  if (!historyList_->displayed(line))
    historyList_->middleline(line);
}

void Preferences::history_list_cb()
{
  update_history_buttons();
}

// Walks downward so that a selected block moves as a whole, the selection travelling with the
// lines. With B and C selected in A B C, i = 2 gives B A C and i = 3 gives B C A.
void Preferences::history_up_cb()
{
  int n = historyList_->size(), first = 0;
  // A selected line moves up past an unselected one; lines at the top stay.
  for (int i = 2; i <= n; i++)
    if (historyList_->selected(i) && !historyList_->selected(i - 1))
      historyList_->swap(i - 1, i);
  for (int i = 1; i <= n && !first; i++)
    if (historyList_->selected(i))
      first = i;
  show_history_line(first ? first : n);
  update_history_buttons();
  historyList_->redraw();
}

// The mirror of history_up_cb(), walking upward from the last pair: with A and B selected in A B
// C, i = 2 gives A C B and i = 1 gives C A B.
void Preferences::history_down_cb()
{
  int n = historyList_->size(), last = 0;
  for (int i = n - 1; i >= 1; i--)
    if (historyList_->selected(i) && !historyList_->selected(i + 1))
      historyList_->swap(i, i + 1);
  for (int i = n; i >= 1 && !last; i--)
    if (historyList_->selected(i))
      last = i;
  show_history_line(last ? last : 1);
  update_history_buttons();
  historyList_->redraw();
}

// Runs from the end because removing a line renumbers those after it. No selected line is left
// afterwards, so all three buttons go off. The record keeps its hosts until OK.
void Preferences::history_delete_cb()
{
  for (int i = historyList_->size(); i >= 1; i--)
    if (historyList_->selected(i))
      historyList_->remove(i);
  historyUp_->deactivate();
  historyDown_->deactivate();
  historyDelete_->deactivate();
}

// ------------------------------------------------------------ buttons

// Cancel and the close box: the widgets go back to the record and a
// previewed look is undone.
void Preferences::cancel()
{
  // The record still holds the old values, since only save_prefs() changes them, so both the
  // widgets and the scheme can be restored from it.
  accepted_ = 0;
  load_prefs();
  hide();
  Fl::scheme(scheme_of(prefs_));
}

void Preferences::cb_window(Fl_Widget *w, void *) { guiOwner<Preferences>(w)->cancel(); }
void Preferences::cb_cancelButton(Fl_Widget *w, void *) { guiOwner<Preferences>(w)->cancel(); }
void Preferences::cb_historyList(Fl_Widget *w, void *) { guiOwner<Preferences>(w)->history_list_cb(); }
void Preferences::cb_historyUp(Fl_Widget *w, void *) { guiOwner<Preferences>(w)->history_up_cb(); }
void Preferences::cb_historyDown(Fl_Widget *w, void *) { guiOwner<Preferences>(w)->history_down_cb(); }
void Preferences::cb_historyDelete(Fl_Widget *w, void *) { guiOwner<Preferences>(w)->history_delete_cb(); }
void Preferences::cb_helpButton(Fl_Widget *, void *) { guiHelpShow("calvero-sum.html#SETTINGS_DIALOG"); }

void Preferences::cb_historyClear(Fl_Widget *w, void *)
{
  Preferences *p = guiOwner<Preferences>(w);
  p->historyList_->clear();
  p->update_history_buttons();
}

void Preferences::cb_pshow(Fl_Widget *w, void *)
{
  Preferences *p = guiOwner<Preferences>(w);
  if (p->pshowFilter_->value())
    p->filterPane_->activate();
  else
    p->filterPane_->deactivate();
  p->tabs_->redraw();  // the Filter tab's label follows
}

// Applies the look at once as a preview without touching the record; OK stores it and cancel()
// reverts it.
void Preferences::cb_modernSkin(Fl_Widget *w, void *)
{
  Preferences *p = guiOwner<Preferences>(w);
  Fl::scheme(p->modernSkin_->value() ? "plastic" : "none");
}

void Preferences::cb_okButton(Fl_Widget *w, void *)
{
  Preferences *p = guiOwner<Preferences>(w);
  // The record is saved and accepted_ set before the callback, so the callback sees the new
  // settings and accepted() returns 1. The window is hidden only after it returns.
  p->save_prefs();
  p->accepted_ = 1;
  if (p->callback_)
    p->callback_(nullptr, p->callback_data_);
  p->hide();
}
