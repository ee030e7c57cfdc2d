// Behaviour of the options dialog: the panes built from the driver file,
// conflicts and custom page sizes, the OK checks; the option lists going
// in and out of the widgets are gui-options.cxx's.
#include "PrinterOptions.h"

#include <string>

#include <FL/fl_draw.H>
#include <FL/x.H>
#include <ctype.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// Units of the custom page size fields ("cm", "in", "mm", "pt").
static const char *const CUSTOM_UNITS[] = {"cm", "in", "mm", "pt"};
static const double POINTS_PER_UNIT[] = {28.346457, 72.0, 2.8346457, 1.0};
static const double UNITS_PER_POINT[] = {0.035277778, 0.013888889, 0.35277778, 1.0};
static const int UNIT_IN = 1;

// Room for the widgets of one driver pane before a continuation pane starts.
static const int PANE_LAST_Y = 385;
static const int SIZE_LAST_Y = 380;
// The height of the tabs with the standard panes alone.
static const int PANE_CONTENT_H = 335;

// ------------------------------------------------------------- helpers

// Width of a text in the font the panes measure with.
static int text_width(const char *text)
{
  return (int)fl_width(text);
}

// Width of the widest choice text of an option, as the dialog shows them.
static int widest_choice(PrinterOptions *d, const ppd_option_t *o)
{
  int widest = 0;
  for (int i = 0; i < o->num_choices; i++) {
    int w = text_width(d->choice_text(o->choices + i).c_str());
    if (w > widest)
      widest = w;
  }
  return widest;
}

// Options that the driver panes show: PageRegion follows PageSize, and a
// boolean needs exactly two choices.
static int has_widget(const ppd_option_t *o)
{
  if (!strcmp(o->keyword, "PageRegion"))
    return 0;
  if (o->ui == PPD_UI_BOOLEAN)
    return o->num_choices == 2;
  return o->ui == PPD_UI_PICKONE || o->ui == PPD_UI_PICKMANY;
}

// The first marked choice of an option, or null.
ppd_choice_t *PrinterOptions::first_marked(ppd_option_t *o)
{
  for (int i = 0; i < o->num_choices; i++)
    if (o->choices[i].marked)
      return o->choices + i;
  return nullptr;
}

// ------------------------------------------------------- pane accessors

// Append the Document, HP-GL/2, Image and Text panes unless they are shown.
void PrinterOptions::show_options()
{
  if (options_shown)
    return;
  options_shown = 1;
  tabs->add(documentTab);
  tabs->add(hpglTab);
  tabs->add(imageTab);
  tabs->add(textTab);
  tabs->redraw();
}

// Take the Document, HP-GL/2, Image and Text panes out of the tabs.
void PrinterOptions::hide_options()
{
  if (!options_shown)
    return;
  options_shown = 0;
  tabs->remove(documentTab);
  tabs->remove(hpglTab);
  tabs->remove(imageTab);
  tabs->remove(textTab);
  tabs->redraw();
}

// Append the installed-options pane and an active Device pane unless shown.
void PrinterOptions::show_installed()
{
  if (installed_shown)
    return;
  installed_shown = 1;
  if (installed_pane)
    tabs->add(installed_pane);
  if (deviceTab->active())
    tabs->add(deviceTab);
  tabs->redraw();
}

// Take the installed-options pane and the Device pane out of the tabs.
void PrinterOptions::hide_installed()
{
  if (!installed_shown)
    return;
  installed_shown = 0;
  if (installed_pane)
    tabs->remove(installed_pane);
  if (deviceTab->active())
    tabs->remove(deviceTab);
  tabs->redraw();
}

// Keep a heap copy of text until remove_labels(); the copy, or null without memory.
const char *PrinterOptions::add_label(const char *text)
{
  if (num_labels >= labels_alloc) {
    int alloc = labels_alloc + 32;
    char **grown = (char **)realloc(labels, (size_t)alloc * sizeof(char *));
    if (!grown)
      return nullptr;
    labels = grown;
    labels_alloc = alloc;
  }
  char *copy = vornStrdup(text ? text : "");
  if (copy)
    labels[num_labels++] = copy;
  return copy;
}

// Free every label copy; the array itself is kept for reuse.
void PrinterOptions::remove_labels()
{
  for (int i = 0; i < num_labels; i++)
    free(labels[i]);
  num_labels = 0;
}

// ------------------------------------------------------- driver panes

// A driver option's label: for a file made from the printer's attributes
// (English, as the format has it) the text of the IPP attribute behind
// it in the user's language, else the file's own.
const char *PrinterOptions::option_text(const ppd_option_t *o)
{
  const char *ipp = ipp_file ? ppdIPPOption(ppd, o->keyword) : nullptr;
  return ipp ? guiIPPOptionText(ipp, o->text) : o->text;
}

// A driver choice's text, as option_text has it.
std::string PrinterOptions::choice_text(const ppd_choice_t *c)
{
  ppd_option_t *o = c->option;
  const char *ipp = ipp_file && o ? ppdIPPOption(ppd, o->keyword) : nullptr;
  if (!ipp)
    return c->text;
  if (!strcmp(o->keyword, "PageSize") && !strcmp(c->choice, "Custom"))
    return guiString("Custom Size");
  char value[256];
  return guiIPPChoiceText(ipp, ppdIPPChoice(ppd, o->keyword, c->choice, value, sizeof(value)), c->text);
}

// The label of a driver option's widget into buf: its text and a colon as
// the user's language writes it ("Duplex: ", "Recto verso : ").
static void option_label(PrinterOptions *d, const ppd_option_t *o, char *buf, size_t buflen)
{
  snprintf(buf, buflen, guiString("%s: "), d->option_text(o));
}

// A driver group's pane label: the General group of a file made from the
// printer's attributes in the user's language, else the file's text.
std::string PrinterOptions::group_text(const ppd_group_t *g)
{
  if (!ipp_file || strcmp(g->name, "General"))
    return g->text;
  vorn_lang_t *lang = vornLangDefault();
  const char *general = lang ? vornLangString(lang, VORN_MSG_GENERAL) : nullptr;
  std::string text = general && *general ? general : g->text;
  vornLangFree(lang);
  return text;
}

// Take the standard panes out of the tabs and destroy every driver pane.
void PrinterOptions::remove_panes()
{
  Fl_Group *standard[] = {jobTab, documentTab, hpglTab, imageTab, textTab, deviceTab};
  for (Fl_Group *p : standard)
    tabs->remove(p);
  while (tabs->children()) {
    Fl_Widget *w = tabs->child(0);
    tabs->remove(w);
    if (w == installed_pane)
      installed_pane = nullptr;
    delete w;
  }
  // The installed-options pane stays out of the tabs while it is not shown.
  delete installed_pane;
  installed_pane = nullptr;
  custom_width = custom_length = nullptr;
  custom_units = nullptr;
}

// The Device pane and its choice from the driver's protocols.
void PrinterOptions::set_binary_protocols()
{
  const char *protocols = ppd ? ppd->protocols : nullptr;
  if (!protocols || !strstr(protocols, "BCP")) {
    deviceTab->deactivate();
    binaryPS->deactivate();
    guiChoiceSelect(binaryPS, 0);
    return;
  }
  deviceTab->activate();
  binaryPS->activate();
  guiChoiceClear(binaryPS);
  binaryPS->add("None", 0, nullptr, nullptr, 0);
  binaryPS->add(strstr(protocols, "TBCP") ? "TBCP" : "BCP", 0, nullptr, nullptr, 0);
  binaryPS->value(0);
  ppd_attr_t *attr = ppdFindAttr(ppd, "vornProtocol", nullptr);
  if (attr && attr->value && attr->value[0] && vornStrcasecmp(attr->value, "None"))
    binaryPS->value(1);
}

// Size the label column, the tabs and the window for the driver's options.
void PrinterOptions::size_window()
{
  char text[256];
  fl_font(tabs->labelfont(), tabs->labelsize());

  label_width = 0;
  for (int g = 0; g < ppd->num_groups; g++)
    for (int o = 0; o < ppd->groups[g].num_options; o++) {
      const ppd_option_t *option = ppd->groups[g].options + o;
      if (!has_widget(option))
        continue;
      option_label(this, option, text, sizeof(text));
      int w = text_width(text);
      if (w > label_width)
        label_width = w;
    }
  label_width += 20;

  // The standard panes give the smallest size, measured in the language shown.
  int W = standard_w, H = PANE_CONTENT_H;
  for (int g = 0; g < ppd->num_groups; g++) {
    int y = 40;
    for (int o = 0; o < ppd->groups[g].num_options; o++) {
      const ppd_option_t *option = ppd->groups[g].options + o;
      if (!strcmp(option->keyword, "PageRegion"))
        continue;
      int width = 0;
      if (option->ui == PPD_UI_PICKONE) {
        width = widest_choice(this, option) + 45 + label_width;
        y += 30;
        if (ppd->variable_sizes && !strcmp(option->keyword, "PageSize")) {
          // The fields, their labels and the unit choice, as wide as its entries.
          Fl_Choice units(0, 0, 50, 25);
          for (const char *unit : CUSTOM_UNITS)
            units.add(guiString(unit), 0, nullptr, nullptr, 0);
          y += 30;
          if (width < label_width + 135 + guiChoiceWidth(&units, 50) + 45)
            width = label_width + 135 + guiChoiceWidth(&units, 50) + 45;
          fl_font(tabs->labelfont(), tabs->labelsize());
        }
      } else if (option->ui == PPD_UI_BOOLEAN && option->num_choices == 2) {
        width = text_width(choice_text(option->choices + 0).c_str()) + label_width + 65 +
                text_width(choice_text(option->choices + 1).c_str());
        y += 30;
      } else if (option->ui == PPD_UI_PICKMANY) {
        width = widest_choice(this, option) + label_width + 35;
        y += 80;
      }
      if (width > W)
        W = width;
      if (y > H)
        H = y;
      if (y > SIZE_LAST_Y)
        y = 40;
    }
  }

  int row = 0;
  for (int g = 0; g < ppd->num_groups; g++)
    row += (int)(fl_width(group_text(ppd->groups + g).c_str()) + 20.5) * ((ppd->groups[g].num_options + 11) / 12);
  if (options_shown) {
    Fl_Group *standard[] = {documentTab, hpglTab, imageTab, textTab};
    for (Fl_Group *p : standard)
      row += (int)(fl_width(p->label()) + 20.5);
  }
  if (row > W)
    W = row;

  size_content(W, H);
}

// Show driver p (null for none): rebuild the panes, size the window, refresh.
void PrinterOptions::value(ppd_file_t *p)
{
  Fl_Group *saved = Fl_Group::current();
  Fl_Group::current(nullptr);

  fl_open_display();   // text widths need the display's fonts
  remove_panes();
  ppd = p;
  ipp_file = ppd && ppdFindAttr(ppd, "vornIPPOption", nullptr) != nullptr;
  set_binary_protocols();

  if (ppd) {
    size_window();
    vorn_lang_t *lang = vornLangDefault();
    const char *general = vornLangString(lang, VORN_MSG_GENERAL);
    for (int g = 0; g < ppd->num_groups; g++) {
      ppd_group_t *group = ppd->groups + g;
      int first = tabs->children();
      Fl_Group *pane = add_group(group);
      if (!installed_pane && (strstr(group->text, "inst") || strstr(group->text, "Inst"))) {
        installed_pane = pane;
      } else if (general && general[0] && group_text(group) == general) {
        // The general options lead, their continuation panes in order.
        tabs->add(pane);
        for (int moved = 0; first + moved < tabs->children(); moved++)
          tabs->insert(*tabs->child(first + moved), moved);
      } else {
        tabs->add(pane);
      }
    }
    vornLangFree(lang);
  }

  if (installed_shown) {
    if (installed_pane)
      tabs->add(installed_pane);
    if (deviceTab->active())
      tabs->add(deviceTab);
  }
  tabs->add(jobTab);
  if (options_shown) {
    tabs->add(documentTab);
    tabs->add(hpglTab);
    tabs->add(imageTab);
    tabs->add(textTab);
  }
  tabs->value(tabs->child(0));
  // Every tab label measured now that the tabs are complete.
  size_content(tabs->w(), tabs->h());
  Fl_Group::current(saved);

  update();
  window->redraw();
}

// The three custom page size widgets under the PageSize choice.
void PrinterOptions::add_page_size_row(int y)
{
  custom_width = new Fl_Float_Input(label_width, y, 40, 25, guiString("W x"));
  custom_width->align(FL_ALIGN_RIGHT);
  custom_width->when(FL_WHEN_CHANGED);
  custom_width->callback(cb_changed);
  custom_length = new Fl_Float_Input(label_width + 75, y, 40, 25, guiString("H"));
  custom_length->align(FL_ALIGN_RIGHT);
  custom_length->when(FL_WHEN_CHANGED);
  custom_length->callback(cb_changed);
  custom_units = new Fl_Choice(label_width + 135, y, 50, 25);
  custom_units->down_box(FL_BORDER_BOX);
  // Shown in the user's language; the entry's place says the unit.
  for (const char *unit : CUSTOM_UNITS)
    custom_units->add(guiString(unit), 0, nullptr, nullptr, 0);
  custom_units->value(UNIT_IN);
  custom_units->size(guiChoiceWidth(custom_units, 50), 25);
  custom_units->callback(cb_customUnits);
  custom_unit = UNIT_IN;
}

// Driver text for a label FLTK reads "&" in (menu entries, buttons,
// choices): each "&" doubled so that it shows as itself ("Black & White")
// instead of underlining the next letter.  A copy kept by the dialog.
static const char *literal_label(PrinterOptions *dialog, const char *text)
{
  std::vector<char> doubled(2 * strlen(text ? text : "") + 1);
  return dialog->add_label(guiMenuLabel(text, doubled.data(), doubled.size()));
}

// A pick-one choice whose entries are the option's choice texts as they
// are: the menu is built directly, so a "/" stays part of its entry and
// equal texts stay separate entries (entry i is choice i).
static Fl_Choice *new_driver_choice(PrinterOptions *dialog, int x, int y, const char *label,
                                    ppd_option_t *option)
{
  Fl_Choice *c = new Fl_Choice(x, y, widest_choice(dialog, option) + 35, 25, label);
  c->labelfont(FL_HELVETICA_BOLD);
  c->down_box(FL_BORDER_BOX);
  c->user_data(option);
  c->callback(PrinterOptions::one_callback, option);
  std::vector<Fl_Menu_Item> items((size_t)option->num_choices + 1);
  memset(items.data(), 0, items.size() * sizeof(Fl_Menu_Item));
  for (int i = 0; i < option->num_choices; i++) {
    items[(size_t)i].text = literal_label(dialog, dialog->choice_text(option->choices + i).c_str());
    items[(size_t)i].labelsize_ = 14;
  }
  c->copy(items.data());
  return c;
}

// A two-choice boolean: a labelled group holding one radio button per choice.
static Fl_Group *new_driver_boolean(PrinterOptions *dialog, int x, int y, int right,
                                    const char *label, ppd_option_t *option)
{
  Fl_Group *g = new Fl_Group(x, y, right - x, 25, label);
  g->labelfont(FL_HELVETICA_BOLD);
  g->align(FL_ALIGN_LEFT);
  g->user_data(option);
  std::string t0 = dialog->choice_text(option->choices + 0), t1 = dialog->choice_text(option->choices + 1);
  int w0 = text_width(t0.c_str()), w1 = text_width(t1.c_str());
  Fl_Round_Button *b = new Fl_Round_Button(x, y, w0 + 25, 25, literal_label(dialog, t0.c_str()));
  b->type(FL_RADIO_BUTTON);
  b->down_box(FL_ROUND_DOWN_BOX);
  b->callback(PrinterOptions::boolean_callback, option->choices + 0);
  b = new Fl_Round_Button(x + w0 + 30, y, w1 + 25, 25, literal_label(dialog, t1.c_str()));
  b->type(FL_RADIO_BUTTON);
  b->down_box(FL_ROUND_DOWN_BOX);
  b->callback(PrinterOptions::boolean_callback, option->choices + 1);
  g->end();
  return g;
}

// A pick-many list with one line per choice text (no format codes).
static Fl_Browser *new_driver_list(PrinterOptions *dialog, int x, int y, const char *label,
                                   ppd_option_t *option)
{
  Fl_Browser *b = new Fl_Browser(x, y, widest_choice(dialog, option) + 25, 75, label);
  b->type(FL_MULTI_BROWSER);
  b->labelfont(FL_HELVETICA_BOLD);
  b->align(FL_ALIGN_LEFT);
  b->format_char(0);
  b->column_char(0);
  b->when(FL_WHEN_CHANGED);
  b->callback(PrinterOptions::many_callback, option);
  for (int i = 0; i < option->num_choices; i++)
    b->add(dialog->choice_text(option->choices + i).c_str());
  return b;
}

// A driver pane at the tabs' content area, labelled label (bold).
static Fl_Group *new_driver_pane(Fl_Tabs *tabs, const char *label, PrinterOptions *dialog)
{
  Fl_Group *pane = guiNewPane(10, 35, tabs->w(), tabs->h() - 25, label, dialog);
  // Its widgets keep their places when the window grows.
  pane->resizable(nullptr);
  return pane;
}

// Build a group's pane(s); earlier panes go into the tabs, the last is returned.
Fl_Group *PrinterOptions::add_group(ppd_group_t *group)
{
  char text[256];
  Fl_Group *saved = Fl_Group::current();
  Fl_Group::current(nullptr);
  fl_font(tabs->labelfont(), tabs->labelsize());

  std::string label = group_text(group);
  Fl_Group *pane = new_driver_pane(tabs, label == group->text ? group->text : add_label(label.c_str()), this);
  int y = 45, page = 1;
  for (int o = 0; o < group->num_options; o++) {
    ppd_option_t *option = group->options + o;
    if (!strcmp(option->keyword, "PageRegion"))
      continue;
    option_label(this, option, text, sizeof(text));
    if (option->ui == PPD_UI_PICKONE) {
      new_driver_choice(this, label_width, y, literal_label(this, text), option);
      y += 30;
      if (ppd && ppd->variable_sizes && !strcmp(option->keyword, "PageSize")) {
        add_page_size_row(y);
        y += 30;
      }
    } else if (option->ui == PPD_UI_BOOLEAN && option->num_choices == 2) {
      new_driver_boolean(this, label_width, y, tabs->x() + tabs->w(), add_label(text), option);
      y += 30;
    } else if (option->ui == PPD_UI_PICKMANY) {
      new_driver_list(this, label_width, y, add_label(text), option);
      y += 80;
    }

    int more = 0;
    for (int next = o + 1; next < group->num_options && !more; next++)
      more = strcmp(group->options[next].keyword, "PageRegion") != 0;
    if (y > PANE_LAST_Y && more) {
      pane->end();
      tabs->add(pane);
      snprintf(text, sizeof(text), "%s %d", label.c_str(), ++page);
      pane = new_driver_pane(tabs, add_label(text), this);
      y = 45;
    }
  }
  pane->end();
  Fl_Group::current(saved);
  return pane;
}

// ------------------------------------------------ marks and conflicts

// Every driver pane: those in the tabs and the installed-options pane
// while it is not shown.
static void driver_panes(PrinterOptions *d, std::vector<Fl_Group *> &panes)
{
  Fl_Group *standard[] = {d->jobTab, d->documentTab, d->hpglTab, d->imageTab, d->textTab,
                          d->deviceTab};
  for (int i = 0; i < d->tabs->children(); i++) {
    Fl_Group *p = (Fl_Group *)d->tabs->child(i);
    int is_standard = 0;
    for (Fl_Group *s : standard)
      is_standard |= p == s;
    if (!is_standard)
      panes.push_back(p);
  }
  if (d->installed_pane && d->installed_pane->parent() != d->tabs)
    panes.push_back(d->installed_pane);
}

// Activate or deactivate the custom size fields and their unit, when present.
void PrinterOptions::custom_size_active(int active)
{
  Fl_Widget *widgets[] = {custom_width, custom_length, custom_units};
  for (Fl_Widget *w : widgets) {
    if (!w)
      continue;
    if (active)
      w->activate();
    else
      w->deactivate();
  }
}

// Show a custom size (points) in inches.
void PrinterOptions::fill_custom_size(float width, float length)
{
  char text[64];
  if (!custom_width || !custom_length || !custom_units)
    return;
  custom_size_active(1);
  custom_units->value(UNIT_IN);
  custom_unit = UNIT_IN;
  snprintf(text, sizeof(text), "%.1f", width * UNITS_PER_POINT[UNIT_IN]);
  custom_width->value(text);
  snprintf(text, sizeof(text), "%.1f", length * UNITS_PER_POINT[UNIT_IN]);
  custom_length->value(text);
}

// A length for a custom size field: at most two decimals, no trailing zeros.
static void length_text(double value, char *text, size_t len)
{
  snprintf(text, len, "%.2f", value);
  char *end = text + strlen(text);
  while (end > text && end[-1] == '0')
    *--end = '\0';
  if (end > text && end[-1] == '.')
    *--end = '\0';
}

// Fill the custom size fields with a size in points, in the unit chosen.
void PrinterOptions::show_custom_size(double width, double length)
{
  char text[64];
  if (!custom_width || !custom_length)
    return;
  length_text(width * UNITS_PER_POINT[custom_unit], text, sizeof(text));
  custom_width->value(text);
  length_text(length * UNITS_PER_POINT[custom_unit], text, sizeof(text));
  custom_length->value(text);
}

// The unit of the custom size changed: the numbers follow it, so that the
// size stays the same.
void PrinterOptions::custom_units_changed()
{
  int unit = custom_units->value();
  if (unit < 0 || unit > 3)
    return;
  Fl_Float_Input *fields[] = {custom_width, custom_length};
  for (Fl_Float_Input *f : fields) {
    if (!f->value()[0])
      continue;
    char text[64];
    length_text(guiNumber(f->value()) * POINTS_PER_UNIT[custom_unit] * UNITS_PER_POINT[unit], text,
                sizeof(text));
    f->value(text);
  }
  custom_unit = unit;
  modified = 1;
}

// Clear modified and set every driver widget from the driver's marks.
void PrinterOptions::update()
{
  modified = 0;
  if (!ppd)
    return;
  ppdConflicts(ppd);
  if (ppd->variable_sizes)
    custom_size_active(0);

  std::vector<Fl_Group *> panes;
  driver_panes(this, panes);
  for (Fl_Group *pane : panes)
    for (int i = 0; i < pane->children(); i++) {
      Fl_Widget *w = pane->child(i);
      ppd_option_t *option = (ppd_option_t *)w->user_data();
      if (!option)
        continue;
      ppd_choice_t *choice = first_marked(option);
      if (!choice)
        continue;
      int index = (int)(choice - option->choices);
      if (option->ui == PPD_UI_PICKONE) {
        guiChoiceSelect((Fl_Choice *)w, index);
        ppd_size_t *size;
        if (ppd->variable_sizes && !strcmp(option->keyword, "PageSize") &&
            !strcmp(choice->choice, "Custom") && (size = ppdPageSize(ppd, "Custom")) != nullptr)
          fill_custom_size(size->width, size->length);
      } else if (option->ui == PPD_UI_BOOLEAN) {
        Fl_Group *g = (Fl_Group *)w;
        for (int b = 0; b < g->children(); b++)
          if (g->child(b)->user_data() == choice)
            ((Fl_Button *)g->child(b))->setonly();
      } else if (option->ui == PPD_UI_PICKMANY) {
        // Every line follows its choice, so that no line selected before
        // a Cancel or a reset survives to be marked again by the next click.
        Fl_Browser *b = (Fl_Browser *)w;
        for (int c = 0; c < option->num_choices && c < b->size(); c++)
          b->select(c + 1, option->choices[c].marked ? 1 : 0);
      }
    }
  conflicts();
}

// Set a widget's label colour; 1 when it changed.
static int set_label_color(Fl_Widget *w, Fl_Color color)
{
  if (w->labelcolor() == color)
    return 0;
  w->labelcolor(color);
  return 1;
}

// Colour option and tab labels red where the driver flags a conflict, else black.
void PrinterOptions::conflicts()
{
  std::vector<Fl_Group *> panes;
  for (int i = 0; i < tabs->children(); i++)
    panes.push_back((Fl_Group *)tabs->child(i));
  if (installed_pane && installed_pane->parent() != tabs)
    panes.push_back(installed_pane);

  for (Fl_Group *pane : panes) {
    if (set_label_color(pane, FL_BLACK))
      tabs->redraw();
    for (int i = 0; i < pane->children(); i++) {
      Fl_Widget *w = pane->child(i);
      ppd_option_t *option = (ppd_option_t *)w->user_data();
      if (!option || !ppd)
        continue;
      if (!option->conflicted) {
        if (set_label_color(w, FL_BLACK))
          pane->redraw();
      } else {
        if (set_label_color(w, FL_RED))
          pane->redraw();
        if (set_label_color(pane, FL_RED))
          tabs->redraw();
      }
    }
  }
}

// Whether a pane in the tabs has a widget for option.
static int option_shown(PrinterOptions *d, const ppd_option_t *option)
{
  for (int i = 0; i < d->tabs->children(); i++) {
    Fl_Group *pane = d->tabs->child(i)->as_group();
    for (int k = 0; pane && k < pane->children(); k++)
      if (pane->child(k)->user_data() == option)
        return 1;
  }
  return 0;
}

// Whether the installed-options pane has a widget for option.
static int option_installed(PrinterOptions *d, const ppd_option_t *option)
{
  Fl_Group *pane = d->installed_pane;
  for (int k = 0; pane && k < pane->children(); k++)
    if (pane->child(k)->user_data() == option)
      return 1;
  return 0;
}

// Add one sentence for each conflicted option of a group that no shown pane has.
static void name_hidden(PrinterOptions *d, ppd_group_t *group, std::string &text)
{
  char sentence[1024];
  for (int o = 0; o < group->num_options; o++) {
    const ppd_option_t *option = group->options + o;
    if (!option->conflicted || option_shown(d, option))
      continue;
    if (option_installed(d, option))
      snprintf(sentence, sizeof(sentence),
               guiString("The conflict involves the installed option \"%s\" (%s), which is "
                         "changed by modifying the printer."),
               d->option_text(option), d->group_text(group).c_str());
    else
      snprintf(sentence, sizeof(sentence),
               guiString("The conflict involves the option \"%s\" (%s), which this dialog does "
                         "not show."),
               d->option_text(option), d->group_text(group).c_str());
    text += text.empty() ? "" : "\n";
    text += sentence;
  }
  for (int s = 0; s < group->num_subgroups; s++)
    name_hidden(d, group->subgroups + s, text);
}

const char *PrinterOptions::hidden_conflicts(char *buf, size_t buflen)
{
  std::string text;
  for (int g = 0; ppd && g < ppd->num_groups; g++)
    name_hidden(this, ppd->groups + g, text);
  vornStrlcpy(buf, text.c_str(), buflen);
  return buf;
}

// The custom page size the fields hold, in points, while they are in use;
// 1 then, else 0.
int PrinterOptions::custom_size(double *width, double *length)
{
  if (!ppd || !ppd->variable_sizes || !custom_width || !custom_width->active())
    return 0;
  int unit = custom_units->value();
  if (unit < 0 || unit > 3)
    unit = UNIT_IN;
  *width = guiNumber(custom_width->value()) * POINTS_PER_UNIT[unit];
  *length = guiNumber(custom_length->value()) * POINTS_PER_UNIT[unit];
  return 1;
}

// The page size to save: "Custom.WxH" (static buffer) or the marked size; null when none.
const char *PrinterOptions::media_size()
{
  static char size[255];
  double width, length;
  if (!ppd)
    return nullptr;
  if (custom_size(&width, &length)) {
    snprintf(size, sizeof(size), "Custom.%.0fx%.0f", width, length);
    return size;
  }
  ppd_choice_t *choice = ppdFindMarkedChoice(ppd, "PageSize");
  return choice ? choice->choice : nullptr;
}

// Ask about conflicts and custom size limits; hide the window unless the user says No.
void PrinterOptions::ok_callback()
{
  if (ppd && ppdConflicts(ppd) > 0) {
    char hidden[2048];
    hidden_conflicts(hidden, sizeof(hidden));
    if (!guiAsk("%s%s%s", guiString("Conflicts have been detected and marked in red. Do you wish to "
                                    "continue using these options?"),
                hidden[0] ? "\n\n" : "", hidden))
      return;
  }

  if (ppd && ppd->variable_sizes && custom_width && custom_width->active()) {
    int unit = custom_units->value();
    if (unit < 0 || unit > 3)
      unit = UNIT_IN;
    const char *name = custom_units->text() ? custom_units->text() : CUSTOM_UNITS[unit];
    double width = guiNumber(custom_width->value()) * POINTS_PER_UNIT[unit];
    double length = guiNumber(custom_length->value()) * POINTS_PER_UNIT[unit];
    // In this order; each question shows the limit in the chosen unit.
    const struct {
      double value, limit;
      int larger;
      const char *question;
    } checks[] = {
      {width, ppd->custom_max[0], 1,
       guiString("The custom width you have specified is larger than the maximum allowed "
                 "(%.1f%s) - do you wish to continue using this width?")},
      {width, ppd->custom_min[0], 0,
       guiString("The custom width you have specified is smaller than the minimum allowed "
                 "(%.1f%s) - do you wish to continue using this width?")},
      {length, ppd->custom_max[1], 1,
       guiString("The custom length you have specified is larger than the maximum allowed "
                 "(%.1f%s) - do you wish to continue using this length?")},
      {length, ppd->custom_min[1], 0,
       guiString("The custom length you have specified is smaller than the minimum allowed "
                 "(%.1f%s) - do you wish to continue using this length?")},
    };
    for (const auto &c : checks) {
      int outside = c.larger ? c.value > c.limit : c.value < c.limit;
      // Enter alone keeps the dialog open to mend the size.
      if (outside && !guiAskNo(c.question, c.limit * UNITS_PER_POINT[unit], name))
        return;
    }
  }
  window->hide();
}

// -------------------------------------------------- driver callbacks

// Callback of a pick-one choice: mark the chosen entry.
void PrinterOptions::one_callback(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (d)
    d->choose_one((Fl_Choice *)w);
}

// Callback of a boolean's radio button: mark its choice.
void PrinterOptions::boolean_callback(Fl_Widget *w, void *choice)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (d)
    d->choose_boolean(w, (ppd_choice_t *)choice);
}

// Callback of a pick-many list: mark the selected lines.
void PrinterOptions::many_callback(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (d)
    d->choose_many((Fl_Browser *)w);
}

// Mark the choice of c's selected entry; Custom page sizes open their fields.
void PrinterOptions::choose_one(Fl_Choice *c)
{
  ppd_option_t *option = (ppd_option_t *)c->user_data();
  int index = c->value();
  if (!ppd || !option || index < 0 || index >= option->num_choices)
    return;
  const char *choice = option->choices[index].choice;
  int page_size = ppd->variable_sizes && !strcmp(option->keyword, "PageSize");
  // Choosing Custom starts from the size chosen before it.
  ppd_size_t *before = nullptr;
  ppd_choice_t *was = page_size ? ppdFindMarkedChoice(ppd, "PageSize") : nullptr;
  if (was && strcmp(was->choice, "Custom"))
    before = ppdPageSize(ppd, was->choice);
  ppdMarkOption(ppd, option->keyword, choice);
  if (page_size) {
    custom_size_active(!strcmp(choice, "Custom"));
    if (before && !strcmp(choice, "Custom"))
      show_custom_size(before->width, before->length);
  }
  conflicts();
  modified = 1;
}

// Mark a boolean option's choice.
void PrinterOptions::choose_boolean(Fl_Widget *, ppd_choice_t *choice)
{
  if (!ppd || !choice || !choice->option)
    return;
  ppdMarkOption(ppd, choice->option->keyword, choice->choice);
  conflicts();
  modified = 1;
}

// Mark exactly the choices whose lines are selected.
void PrinterOptions::choose_many(Fl_Browser *b)
{
  ppd_option_t *option = (ppd_option_t *)b->user_data();
  if (!ppd || !option)
    return;
  for (int i = 0; i < option->num_choices; i++)
    option->choices[i].marked = b->selected(i + 1) ? 1 : 0;
  // Marks set directly bypass the library, so let it recompute the flags.
  ppdConflicts(ppd);
  conflicts();
  modified = 1;
}

// ---------------------------------------------- standard widget callbacks

// The custom size's unit: the numbers are converted to it.
void PrinterOptions::cb_customUnits(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (d)
    d->custom_units_changed();
}

// Callback of the standard widgets without further effect: remember the change.
void PrinterOptions::cb_changed(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (d)
    d->modified = 1;
}

// The time entry enables the hour and minute; any other entry disables them.
void PrinterOptions::cb_holdChooser(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (!d)
    return;
  if (d->holdChooser->value() == PrinterOptions::HOLD_TIME) {
    d->holdHour->activate();
    d->holdMinute->activate();
  } else {
    d->holdHour->deactivate();
    d->holdMinute->deactivate();
  }
  d->modified = 1;
}

// Whole document: hide the range field, keeping its text.
void PrinterOptions::cb_documentAll(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (!d)
    return;
  d->pageRange->hide();
  d->modified = 1;
}

// Page range: show the range field.
void PrinterOptions::cb_documentRange(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (!d)
    return;
  d->pageRange->show();
  d->modified = 1;
}

// Choose one of the three scaling rows: its counter alone is active.
static void scaling_row(PrinterOptions *d, Fl_Counter *active)
{
  Fl_Counter *counters[] = {d->zoomNatural, d->zoomPercent, d->zoomPPI};
  for (Fl_Counter *c : counters) {
    if (c == active)
      c->activate();
    else
      c->deactivate();
  }
  d->modified = 1;
}

// Natural scaling: only its counter is active.
void PrinterOptions::cb_scaleNatural(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (d)
    scaling_row(d, d->zoomNatural);
}

// Page scaling: only its counter is active.
void PrinterOptions::cb_scalePercent(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (d)
    scaling_row(d, d->zoomPercent);
}

// Custom resolution: only its counter is active.
void PrinterOptions::cb_scalePPI(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (d)
    scaling_row(d, d->zoomPPI);
}

// A margin unit enables the four fields; "Default" disables them.
void PrinterOptions::cb_margins(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (!d)
    return;
  Fl_Widget *fields[] = {d->marginsTop, d->marginsLeft, d->marginsRight, d->marginsBottom};
  for (Fl_Widget *f : fields) {
    if (d->margins->value() > 0)
      f->activate();
    else
      f->deactivate();
  }
  d->modified = 1;
}

// ------------------------------------------------- buttons and closing

// OK: the checks of ok_callback(); modified keeps its value.
void PrinterOptions::cb_ok(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (d)
    d->ok_callback();
}

// Cancel: forget the changes, re-mark the driver defaults and hide.
void PrinterOptions::cb_cancel(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (!d)
    return;
  d->modified = 0;
  if (d->ppd)
    ppdMarkDefaults(d->ppd);
  d->update();
  d->hide();
}

// Closed by the window manager: re-mark the driver defaults and hide.
void PrinterOptions::cb_window(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  if (!d)
    return;
  if (d->ppd)
    ppdMarkDefaults(d->ppd);
  d->update();
  d->hide();
}

// The manual page of the selected tab, written into buf; returns buf.
const char *PrinterOptions::help_page(char *buf, size_t buflen)
{
  static const struct {
    Fl_Group *PrinterOptions::*pane;
    const char *anchor;
  } ANCHORS[] = {
    {&PrinterOptions::jobTab, "JOB_TAB"},     {&PrinterOptions::documentTab, "DOCUMENT_TAB"},
    {&PrinterOptions::hpglTab, "HPGL_TAB"},   {&PrinterOptions::imageTab, "IMAGE_TAB"},
    {&PrinterOptions::textTab, "TEXT_TAB"},
  };
  Fl_Widget *selected = tabs->children() ? tabs->value() : nullptr;
  for (const auto &a : ANCHORS)
    if (selected == this->*a.pane) {
      snprintf(buf, buflen, "calvero-sum.html#%s", a.anchor);
      return buf;
    }
  if (selected && (selected == deviceTab || selected == installed_pane))
    vornStrlcpy(buf, "calvero-sam.html#GUI_CONFIG", buflen);
  else
    vornStrlcpy(buf, "calvero-sum.html#GENERAL_TAB", buflen);
  return buf;
}

// Help...: show the manual page of the selected tab.
void PrinterOptions::cb_help(Fl_Widget *w, void *)
{
  PrinterOptions *d = guiOwner<PrinterOptions>(w);
  char page[1024];
  if (d)
    guiHelpShow(d->help_page(page, sizeof(page)));
}

// ------------------------------------------------------- option lists

// Make both banner choices hold exactly the n names (gui-options).
void PrinterOptions::set_banners(int n, char **names)
{
  guiOptionsBanners(this, n, names);
}

// Set the widgets and marks from a list (gui-options).
void PrinterOptions::set_options(int num_options, vorn_option_t *options, int reset)
{
  guiOptionsSet(this, num_options, options, reset);
}

// The dialog's state as an option list (gui-options).
int PrinterOptions::get_options(vorn_option_t **options)
{
  return guiOptionsGet(this, options);
}

// Whether the dialog decides option name (gui-options).
int PrinterOptions::owns(const char *name)
{
  return guiOptionsOwns(this, name);
}

// The saved list with the dialog's options in place of its own (gui-options).
int PrinterOptions::merge_options(int num_saved, vorn_option_t *saved, vorn_option_t **options)
{
  return guiOptionsMerge(this, num_saved, saved, options);
}
