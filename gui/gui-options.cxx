// The option lists of the options dialog: the dialog's widgets and its
// driver file's marks read into a list of options (vorn_option_t), the
// widgets set from such a list, and the saved list with the dialog's own
// options in place.  The window (PrinterOptions.cxx, PrinterOptions2.cxx)
// keeps the layout and the callbacks and calls these.
#include "PrinterOptions.h"

#include <ctype.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Keywords of the hold choice's entries, in menu order (never translated).
static const char *const HOLD_KEYWORDS[] = {
  "none", "time (HH:MM)", "indefinite", "day-time", "evening", "second-shift", "third-shift",
  "weekend"};
static const int HOLD_TIME = PrinterOptions::HOLD_TIME;

// Keywords of the position choice's entries, in menu order.
static const char *const POSITION_KEYWORDS[] = {
  "bottom", "bottom-left", "bottom-right", "center", "left", "right", "top", "top-left",
  "top-right"};
static const int POSITION_CENTERED = 3;

// Micrometres per pen width unit ("cm", "in", "mm", "pt").
static const double PEN_MICRONS[] = {10000.0, 25400.0, 1000.0, 25400.0 / 72.0};
static const int PEN_MM = 2;
// Points per margin unit ("cm", "in", "mm", "pt": entries 1 to 4 of the margins choice).
static const double MARGIN_POINTS[] = {28.35, 72.0, 2.835, 1.0};

// Index of keyword in a table (any case), or -1.
static int find_keyword(const char *const *table, int count, const char *keyword)
{
  for (int i = 0; i < count; i++)
    if (!vornStrcasecmp(table[i], keyword))
      return i;
  return -1;
}

// 1 for "true", "yes" and "on" (any case).
static int is_true(const char *value)
{
  return !vornStrcasecmp(value, "true") || !vornStrcasecmp(value, "yes") ||
         !vornStrcasecmp(value, "on");
}

// 1 for "false", "no" and "off" (any case).
static int is_false(const char *value)
{
  return !vornStrcasecmp(value, "false") || !vornStrcasecmp(value, "no") ||
         !vornStrcasecmp(value, "off");
}

// The keyword of the entry that shows guiBannerNoneText().
static char BANNER_NONE[] = "none";

const char *guiBannerNoneText(void)
{
  // Looked up under a key of its own ("none" alone is too short a word to
  // translate well), and "none" where no catalog translates it.
  const char *key = "none (no banner)";
  const char *text = guiString("none (no banner)");
  return strcmp(text, key) ? text : BANNER_NONE;
}

const char *guiBannerKeyword(const Fl_Menu_Item *entry)
{
  if (!entry)
    return nullptr;
  return entry->user_data() ? (const char *)entry->user_data() : entry->label();
}

// The entry of banner choice c that stands for keyword (any case), or -1.
static int find_banner(Fl_Choice *c, const char *keyword)
{
  const Fl_Menu_Item *menu = c->menu();
  for (int i = 0; i < guiChoiceEntries(c); i++)
    if (guiBannerKeyword(menu + i) && !vornStrcasecmp(guiBannerKeyword(menu + i), keyword))
      return i;
  return -1;
}

// Make both banner choices hold exactly the n names, nothing selected;
// "none" shows in the user's language.
void guiOptionsBanners(PrinterOptions *d, int n, char **names)
{
  char text[1024];
  Fl_Choice *choices[] = {d->bannerStart, d->bannerEnd};
  for (Fl_Choice *c : choices) {
    guiChoiceClear(c);
    for (int i = 0; i < n && names; i++) {
      if (!names[i])
        continue;
      int none = !strcmp(names[i], BANNER_NONE);
      guiMenuText(none ? guiBannerNoneText() : names[i], text, sizeof(text));
      c->add(text, 0, nullptr, none ? BANNER_NONE : nullptr, 0);
    }
    c->value(-1);
    // As wide as the longest name, within the pane.
    int right = d->jobTab->x() + d->jobTab->w() - 10;
    int w = guiChoiceWidth(c, 150);
    c->size(w < right - c->x() ? w : right - c->x(), c->h());
    c->redraw();
  }
  d->jobTab->redraw();
}

// Every standard widget back to its reset state.
static void reset_widgets(PrinterOptions *d)
{
  guiChoiceSelect(d->bannerStart, d->start_banner);
  guiChoiceSelect(d->bannerEnd, d->end_banner);
  d->holdChooser->value(0);
  d->holdHour->value(12);
  d->holdMinute->value(0);
  d->holdHour->deactivate();
  d->holdMinute->deactivate();
  d->prioritySlider->value(50);
  d->pageLabel->value("");
  d->billingField->value("");

  d->pagesAll->setonly();
  d->documentAll->setonly();
  d->pageRange->value("");
  d->pageRange->hide();
  d->autoorient->setonly();
  d->reverseNo->setonly();
  d->mirrorNo->setonly();
  d->format1up->setonly();
  d->gamma->value(1.0);
  d->brightness->value(100);

  d->fitNo->setonly();
  d->shadingNormal->setonly();
  d->penWidth->value("1.0");
  d->penUnits->value(PEN_MM);

  d->scaleNatural->setonly();
  d->zoomNatural->value(100);
  d->zoomPercent->value(100);
  d->zoomPPI->value(100);
  d->zoomNatural->activate();
  d->zoomPercent->deactivate();
  d->zoomPPI->deactivate();
  d->saturation->value(100);
  d->hue->value(0);
  d->position->value(POSITION_CENTERED);

  d->cpi->value(0);
  d->lpi->value(0);
  d->columns->value(0);
  d->ppNo->setonly();
  d->wtYes->setonly();
  d->margins->value(0);
  Fl_Input *fields[] = {d->marginsTop, d->marginsLeft, d->marginsRight, d->marginsBottom};
  for (Fl_Input *f : fields) {
    f->value("");
    f->deactivate();
  }
}

// "job-sheets": start and end banner, split at the first comma.
static void read_job_sheets(PrinterOptions *d, const char *value)
{
  char sheets[256];
  vornStrlcpy(sheets, value, sizeof(sheets));
  char *comma = strchr(sheets, ',');
  if (!comma) {
    d->end_banner = 0;
  } else {
    *comma++ = '\0';
    int end = find_banner(d->bannerEnd, comma);
    if (end >= 0)
      d->end_banner = end;
  }
  d->start_banner = 0;
  int start = find_banner(d->bannerStart, sheets);
  if (start >= 0)
    d->start_banner = start;
  guiChoiceSelect(d->bannerStart, d->start_banner);
  guiChoiceSelect(d->bannerEnd, d->end_banner);
}

// "job-hold-until": a time of day ("HHMMSS") or a keyword.
static void set_hold(PrinterOptions *d, const char *value)
{
  if (isdigit((unsigned char)value[0])) {
    long hhmmss = strtol(value, nullptr, 10);
    if (hhmmss < 0 || hhmmss > INT_MAX)
      hhmmss = 0;
    long hour = hhmmss / 10000, minute = (hhmmss / 100) % 100;
    d->holdChooser->value(HOLD_TIME);
    d->holdHour->value(hour > d->holdHour->maximum() ? d->holdHour->maximum() : (int)hour);
    d->holdMinute->value(minute > d->holdMinute->maximum() ? d->holdMinute->maximum() : (int)minute);
    d->holdHour->activate();
    d->holdMinute->activate();
    return;
  }
  int entry = find_keyword(HOLD_KEYWORDS, 8, value);
  if (entry >= 0)
    d->holdChooser->value(entry);
  d->holdHour->value(12);
  d->holdMinute->value(0);
  d->holdHour->deactivate();
  d->holdMinute->deactivate();
}

// One of the scaling rows with its counter's value.
static void set_scaling(PrinterOptions *d, Fl_Round_Button *button, Fl_Counter *counter, double value)
{
  button->setonly();
  guiSetValuator(counter, value);
  Fl_Counter *counters[] = {d->zoomNatural, d->zoomPercent, d->zoomPPI};
  for (Fl_Counter *c : counters) {
    if (c == counter)
      c->activate();
    else
      c->deactivate();
  }
}

// One of the four margins in points: the unit becomes "pt" and all four
// fields are enabled.
static void read_margin(PrinterOptions *d, Fl_Input *field, const char *value)
{
  d->margins->value(4);
  field->value(value);
  for (Fl_Input *f : {d->marginsTop, d->marginsLeft, d->marginsRight, d->marginsBottom})
    f->activate();
}

// Set the standard widgets from one option of a list; names the dialog
// does not know (the driver's) are skipped.
static void read_option(PrinterOptions *d, const char *name, const char *value)
{
  typedef void (*reader_t)(PrinterOptions *d, const char *value);
  static const struct {
    const char *name;
    reader_t read;
  } READERS[] = {
    {"job-sheets", [](PrinterOptions *d, const char *v) { read_job_sheets(d, v); }},
    {"page-label", [](PrinterOptions *d, const char *v) { d->pageLabel->value(v); }},
    {"job-hold-until", [](PrinterOptions *d, const char *v) { set_hold(d, v); }},
    {"job-priority", [](PrinterOptions *d, const char *v) {
       guiSetValuator(d->prioritySlider, guiWholeNumber(v));
     }},
    {"job-billing", [](PrinterOptions *d, const char *v) { d->billingField->value(v); }},
    {"page-set", [](PrinterOptions *d, const char *v) {
       Fl_Round_Button *b = !vornStrcasecmp(v, "odd")    ? d->pagesOdd
                            : !vornStrcasecmp(v, "even") ? d->pagesEven
                                                         : d->pagesAll;
       b->setonly();
     }},
    {"page-ranges", [](PrinterOptions *d, const char *v) {
       d->documentRange->setonly();
       d->pageRange->show();
       d->pageRange->value(v);
     }},
    {"orientation-requested", [](PrinterOptions *d, const char *v) {
       int n = guiWholeNumber(v);
       (n == 4 || n == 5 ? d->landscape : d->portrait)->setonly();
     }},
    {"landscape", [](PrinterOptions *d, const char *) { d->landscape->setonly(); }},
    {"OutputOrder", [](PrinterOptions *d, const char *v) {
       (!vornStrcasecmp(v, "Reverse") ? d->reverseYes : d->reverseNo)->setonly();
     }},
    {"number-up", [](PrinterOptions *d, const char *v) {
       int n = guiWholeNumber(v);
       (n == 1 ? d->format1up : n == 2 ? d->format2up : d->format4up)->setonly();
     }},
    {"mirror", [](PrinterOptions *d, const char *v) {
       if (is_true(v))
         d->mirrorYes->setonly();
     }},
    {"gamma", [](PrinterOptions *d, const char *v) { guiSetValuator(d->gamma, guiNumber(v) * 0.001); }},
    {"brightness", [](PrinterOptions *d, const char *v) {
       guiSetValuator(d->brightness, guiNumber(v));
     }},
    {"fitplot", [](PrinterOptions *d, const char *v) {
       (is_true(v) ? d->fitYes : d->fitNo)->setonly();
     }},
    {"blackplot", [](PrinterOptions *d, const char *v) {
       (is_true(v) ? d->shadingBlack : d->shadingNormal)->setonly();
     }},
    {"penwidth", [](PrinterOptions *d, const char *v) {
       char text[64];
       snprintf(text, sizeof(text), "%.1f", guiNumber(v) * 0.001);
       d->penWidth->value(text);
       d->penUnits->value(PEN_MM);
     }},
    {"natural-scaling", [](PrinterOptions *d, const char *v) {
       set_scaling(d, d->scaleNatural, d->zoomNatural, guiNumber(v));
     }},
    {"scaling", [](PrinterOptions *d, const char *v) {
       set_scaling(d, d->scalePercent, d->zoomPercent, guiNumber(v));
     }},
    {"ppi", [](PrinterOptions *d, const char *v) {
       set_scaling(d, d->scalePPI, d->zoomPPI, guiNumber(v));
     }},
    {"saturation", [](PrinterOptions *d, const char *v) {
       guiSetValuator(d->saturation, guiNumber(v));
     }},
    {"hue", [](PrinterOptions *d, const char *v) { guiSetValuator(d->hue, guiNumber(v)); }},
    {"position", [](PrinterOptions *d, const char *v) {
       guiChoiceSelect(d->position, find_keyword(POSITION_KEYWORDS, 9, v));
     }},
    {"prettyprint", [](PrinterOptions *d, const char *v) {
       (is_false(v) ? d->ppNo : d->ppYes)->setonly();
     }},
    {"noprettyprint", [](PrinterOptions *d, const char *) { d->ppNo->setonly(); }},
    {"wrap", [](PrinterOptions *d, const char *v) {
       (is_false(v) ? d->wtNo : d->wtYes)->setonly();
     }},
    {"cpi", [](PrinterOptions *d, const char *v) {
       int n = guiWholeNumber(v);
       guiChoiceSelect(d->cpi, n == 10 ? 0 : n == 12 ? 1 : n == 17 ? 2 : -1);
     }},
    {"lpi", [](PrinterOptions *d, const char *v) {
       int n = guiWholeNumber(v);
       guiChoiceSelect(d->lpi, n == 6 ? 0 : n == 8 ? 1 : -1);
     }},
    {"columns", [](PrinterOptions *d, const char *v) {
       int n = guiWholeNumber(v);
       guiChoiceSelect(d->columns, n >= 1 && n <= 3 ? n - 1 : -1);
     }},
    {"page-left", [](PrinterOptions *d, const char *v) { read_margin(d, d->marginsLeft, v); }},
    {"page-right", [](PrinterOptions *d, const char *v) { read_margin(d, d->marginsRight, v); }},
    {"page-bottom", [](PrinterOptions *d, const char *v) { read_margin(d, d->marginsBottom, v); }},
    {"page-top", [](PrinterOptions *d, const char *v) { read_margin(d, d->marginsTop, v); }},
  };
  for (const auto &r : READERS)
    if (!vornStrcasecmp(name, r.name)) {
      r.read(d, value);
      return;
    }
}

// Reset (when asked), mark the driver from the list and set the widgets; clears modified.
void guiOptionsSet(PrinterOptions *d, int num_options, vorn_option_t *options, int reset)
{
  if (reset) {
    reset_widgets(d);
    if (d->ppd)
      ppdMarkDefaults(d->ppd);
  }
  if (d->ppd) {
    vornMarkOptions(d->ppd, num_options, options);
    // Saved lines in the printer's own terms (a file made from its attributes).
    ppdMarkIPPOptions(d->ppd, num_options, options);
  }
  d->update();
  for (int i = 0; i < num_options && options; i++)
    if (options[i].name && options[i].value)
      read_option(d, options[i].name, options[i].value);
  d->modified = 0;
}

// Add one driver option: under the IPP attribute and value behind it
// while the dialog saves those (the server has no driver file to read the
// driver's names with) and the file gives them, else as keyword=choice.
static int add_driver_option(PrinterOptions *d, const char *keyword, const char *choice, int n,
                             vorn_option_t **list)
{
  char value[256];
  const char *ipp = d->ipp_names ? ppdIPPOption(d->ppd, keyword) : nullptr;
  if (ipp && ppdIPPChoice(d->ppd, keyword, choice, value, sizeof(value)))
    return vornAddOption(ipp, value, n, list);
  return vornAddOption(keyword, choice, n, list);
}

// Add the driver options of one group whose marked choice is not the
// default; page sizes come from media_size() unless inside a subgroup.
static int add_driver_options(PrinterOptions *d, ppd_group_t *group, int sub, int n,
                              vorn_option_t **list)
{
  for (int o = 0; o < group->num_options; o++) {
    ppd_option_t *option = group->options + o;
    ppd_choice_t *choice = PrinterOptions::first_marked(option);
    if (!choice || !strcmp(choice->choice, option->defchoice))
      continue;
    if (!sub && (!strcmp(option->keyword, "PageSize") || !strcmp(option->keyword, "PageRegion"))) {
      // A custom size named by its millimetres keeps what the fields say
      // (100 mm is not a whole number of points).
      char exact[128];
      double width, length;
      const char *size = d->media_size();
      if (d->ipp_names && d->custom_size(&width, &length)) {
        snprintf(exact, sizeof(exact), "Custom.%.3fx%.3f", width, length);
        size = exact;
      }
      if (size)
        n = add_driver_option(d, "PageSize", size, n, list);
    } else {
      n = add_driver_option(d, option->keyword, choice->choice, n, list);
    }
  }
  return n;
}

// Add name with a number formatted without decimals.
static int add_number(const char *name, double value, int n, vorn_option_t **list)
{
  char text[256];
  snprintf(text, sizeof(text), "%.0f", value);
  return vornAddOption(name, text, n, list);
}

// The Job pane's options: banners, page label, hold time, priority, billing.
static int add_job_options(PrinterOptions *d, int n, vorn_option_t **list)
{
  char text[256];
  if (d->bannerStart->mvalue() && d->bannerEnd->mvalue()) {
    snprintf(text, sizeof(text), "%s,%s", guiBannerKeyword(d->bannerStart->mvalue()),
             guiBannerKeyword(d->bannerEnd->mvalue()));
    n = vornAddOption("job-sheets", text, n, list);
  }
  if (d->pageLabel->size() > 0)
    n = vornAddOption("page-label", d->pageLabel->value(), n, list);
  int hold = d->holdChooser->value();
  if (hold == HOLD_TIME) {
    snprintf(text, sizeof(text), "%02d%02d00", d->holdHour->value(), d->holdMinute->value());
    n = vornAddOption("job-hold-until", text, n, list);
  } else if (hold > 0 && hold < 8) {
    n = vornAddOption("job-hold-until", HOLD_KEYWORDS[hold], n, list);
  }
  int priority = (int)lround(d->prioritySlider->value());
  if (priority != 50) {
    snprintf(text, sizeof(text), "%d", priority);
    n = vornAddOption("job-priority", text, n, list);
  }
  if (d->billingField->size() > 0)
    n = vornAddOption("job-billing", d->billingField->value(), n, list);
  return n;
}

// The Document pane's options, from "page-set" to "brightness".
static int add_document_options(PrinterOptions *d, int n, vorn_option_t **list)
{
  if (d->pagesOdd->value())
    n = vornAddOption("page-set", "odd", n, list);
  if (d->pagesEven->value())
    n = vornAddOption("page-set", "even", n, list);
  if (d->documentRange->value())
    n = vornAddOption("page-ranges", d->pageRange->value(), n, list);
  if (d->portrait->value())
    n = vornAddOption("orientation-requested", "3", n, list);
  else if (d->landscape->value())
    n = vornAddOption("orientation-requested", "4", n, list);
  if (d->reverseYes->value())
    n = vornAddOption("OutputOrder", "Reverse", n, list);
  if (d->format2up->value())
    n = vornAddOption("number-up", "2", n, list);
  if (d->format4up->value())
    n = vornAddOption("number-up", "4", n, list);
  n = vornAddOption("mirror", d->mirrorYes->value() ? "yes" : "no", n, list);
  if (lround(d->gamma->value() * 1000) != 1000)
    n = add_number("gamma", d->gamma->value() * 1000, n, list);
  if (lround(d->brightness->value()) != 100)
    n = add_number("brightness", d->brightness->value(), n, list);
  return n;
}

// The Image pane's options, then the HP-GL/2 pane's, in the saved order.
static int add_image_options(PrinterOptions *d, int n, vorn_option_t **list)
{
  if (d->scaleNatural->value() && lround(d->zoomNatural->value()) != 100)
    n = add_number("natural-scaling", d->zoomNatural->value(), n, list);
  if (d->scalePercent->value())
    n = add_number("scaling", d->zoomPercent->value(), n, list);
  if (d->scalePPI->value())
    n = add_number("ppi", d->zoomPPI->value(), n, list);
  if (lround(d->saturation->value()) != 100)
    n = add_number("saturation", d->saturation->value(), n, list);
  if (lround(d->hue->value()) != 0)
    n = add_number("hue", d->hue->value(), n, list);
  int pos = d->position->value();
  if (pos >= 0 && pos < 9 && pos != POSITION_CENTERED)
    n = vornAddOption("position", POSITION_KEYWORDS[pos], n, list);
  if (d->fitYes->value())
    n = vornAddOption("fitplot", "yes", n, list);
  if (d->shadingBlack->value())
    n = vornAddOption("blackplot", "yes", n, list);
  double pen = guiNumber(d->penWidth->value());
  int unit = d->penUnits->value();
  if ((pen != 1.0 || unit != PEN_MM) && unit >= 0 && unit < 4)
    n = add_number("penwidth", pen * PEN_MICRONS[unit], n, list);
  return n;
}

// The Text pane's options; the margins only while a unit is chosen.
static int add_text_options(PrinterOptions *d, int n, vorn_option_t **list)
{
  n = vornAddOption("prettyprint", d->ppYes->value() ? "yes" : "no", n, list);
  n = vornAddOption("wrap", d->wtYes->value() ? "yes" : "no", n, list);
  if (d->cpi->value() > 0)
    n = vornAddOption("cpi", d->cpi->text(), n, list);
  if (d->lpi->value() > 0)
    n = vornAddOption("lpi", d->lpi->text(), n, list);
  if (d->columns->value() > 0)
    n = vornAddOption("columns", d->columns->text(), n, list);
  int unit = d->margins->value();
  if (unit <= 0 || unit > 4)
    return n;
  static const char *const NAMES[] = {"page-left", "page-right", "page-bottom", "page-top"};
  Fl_Input *fields[] = {d->marginsLeft, d->marginsRight, d->marginsBottom, d->marginsTop};
  for (int m = 0; m < 4; m++)
    if (fields[m]->size() > 0)
      n = add_number(NAMES[m], guiNumber(fields[m]->value()) * MARGIN_POINTS[unit - 1], n, list);
  return n;
}

// The dialog's options as a new list stored through options (the caller frees it); the count.
int guiOptionsGet(PrinterOptions *d, vorn_option_t **options)
{
  vorn_option_t *list = nullptr;
  int n = 0;
  if (d->ppd)
    for (int g = 0; g < d->ppd->num_groups; g++) {
      ppd_group_t *group = d->ppd->groups + g;
      n = add_driver_options(d, group, 0, n, &list);
      for (int s = 0; s < group->num_subgroups; s++)
        n = add_driver_options(d, group->subgroups + s, 1, n, &list);
    }
  n = add_job_options(d, n, &list);
  if (d->options_shown) {
    n = add_document_options(d, n, &list);
    n = add_image_options(d, n, &list);
    n = add_text_options(d, n, &list);
  }
  *options = list;
  return n;
}

// The options only the Document, HP-GL/2, Image and Text panes set.
static const char *const PANE_OPTIONS[] = {
  "page-set", "page-ranges", "orientation-requested", "OutputOrder", "number-up", "mirror",
  "gamma", "brightness", "natural-scaling", "scaling", "ppi", "saturation", "hue", "position",
  "fitplot", "blackplot", "penwidth", "prettyprint", "wrap", "cpi", "lpi", "columns",
  "page-left", "page-right", "page-bottom", "page-top"};
static const char *const JOB_OPTIONS[] = {"job-sheets", "page-label", "job-hold-until",
                                          "job-priority", "job-billing"};

// 1 when the dialog decides option name (see gui.h).
int guiOptionsOwns(PrinterOptions *d, const char *name)
{
  if (!name)
    return 0;
  for (const char *job : JOB_OPTIONS)
    if (!vornStrcasecmp(name, job))
      return 1;
  if (d->options_shown)
    for (const char *pane : PANE_OPTIONS)
      if (!vornStrcasecmp(name, pane))
        return 1;
  if (!d->ppd)
    return 0;
  if (ppdFindOption(d->ppd, name))
    return 1;
  // The IPP names a file made from the printer's attributes gives its options.
  for (int i = 0; i < d->ppd->num_attrs; i++)
    if (!strcmp(d->ppd->attrs[i]->name, "vornIPPOption") && d->ppd->attrs[i]->value &&
        !vornStrcasecmp(d->ppd->attrs[i]->value, name))
      return 1;
  // The standard names the driver's choices are marked from.
  if (!vornStrcasecmp(name, "media"))
    return ppdFindOption(d->ppd, "PageSize") || ppdFindOption(d->ppd, "InputSlot") ||
           ppdFindOption(d->ppd, "MediaType");
  if (!vornStrcasecmp(name, "sides"))
    return ppdFindOption(d->ppd, "Duplex") != nullptr;
  if (!vornStrcasecmp(name, "output-bin"))
    return ppdFindOption(d->ppd, "OutputBin") != nullptr;
  return 0;
}

// The saved options the dialog does not own, then the dialog's (see gui.h).
int guiOptionsMerge(PrinterOptions *d, int num_saved, vorn_option_t *saved, vorn_option_t **options)
{
  vorn_option_t *list = nullptr;
  int n = 0;
  for (int i = 0; i < num_saved && saved; i++)
    if (saved[i].name && !guiOptionsOwns(d, saved[i].name))
      n = vornAddOption(saved[i].name, saved[i].value ? saved[i].value : "", n, &list);
  vorn_option_t *mine = nullptr;
  int count = guiOptionsGet(d, &mine);
  for (int i = 0; i < count; i++)
    n = vornAddOption(mine[i].name, mine[i].value, n, &list);
  vornFreeOptions(count, mine);
  *options = list;
  return n;
}

// ------------------------------------------ texts of the printer's options

// The texts a driver file made from a printer's attributes shows (in
// English), by the IPP attribute and value behind them, so that the
// dialog shows them in the user's language: a null value is the
// attribute's own label.  "Automatic" and the like stand for several
// attributes' values.
static const struct {
  const char *ipp, *value, *text;
} IPP_TEXTS[] = {
  {"media", nullptr, GUI_TEXT("Media Size")},
  {"media", "na_letter_8.5x11in", GUI_TEXT("US Letter")},
  {"media", "na_legal_8.5x14in", GUI_TEXT("US Legal")},
  {"media", "na_ledger_11x17in", GUI_TEXT("Tabloid")},
  {"media", "na_invoice_5.5x8.5in", GUI_TEXT("Statement")},
  {"media", "iso_c4_229x324mm", GUI_TEXT("Envelope C4")},
  {"media", "iso_c5_162x229mm", GUI_TEXT("Envelope C5")},
  {"media", "iso_c6_114x162mm", GUI_TEXT("Envelope C6")},
  {"media", "iso_dl_110x220mm", GUI_TEXT("Envelope DL")},
  {"media", "na_number-10_4.125x9.5in", GUI_TEXT("Envelope #10")},
  {"media", "na_monarch_3.875x7.5in", GUI_TEXT("Envelope Monarch")},
  {"media", "jpn_hagaki_100x148mm", GUI_TEXT("Postcard")},
  {"media-source", nullptr, GUI_TEXT("Media Source")},
  {"media-source", "auto", GUI_TEXT("Automatic")},
  {"media-source", "main", GUI_TEXT("Main Tray")},
  {"media-source", "manual", GUI_TEXT("Manual Feed")},
  {"media-source", "by-pass-tray", GUI_TEXT("Multipurpose Tray")},
  {"media-source", "alternate", GUI_TEXT("Alternate Tray")},
  {"media-source", "envelope", GUI_TEXT("Envelope Feeder")},
  {"media-source", "large-capacity", GUI_TEXT("Large Capacity Tray")},
  {"media-source", "photo", GUI_TEXT("Photo Tray")},
  {"media-source", "disc", GUI_TEXT("Disc Tray")},
  {"media-type", nullptr, GUI_TEXT("Media Type")},
  {"media-type", "auto", GUI_TEXT("Automatic")},
  {"media-type", "stationery", GUI_TEXT("Plain Paper")},
  {"media-type", "stationery-letterhead", GUI_TEXT("Letterhead")},
  {"media-type", "stationery-heavyweight", GUI_TEXT("Heavy Paper")},
  {"media-type", "stationery-lightweight", GUI_TEXT("Light Paper")},
  {"media-type", "stationery-recycled", GUI_TEXT("Recycled Paper")},
  {"media-type", "stationery-inkjet", GUI_TEXT("Inkjet Paper")},
  {"media-type", "photographic", GUI_TEXT("Photo Paper")},
  {"media-type", "photographic-glossy", GUI_TEXT("Glossy Photo Paper")},
  {"media-type", "photographic-high-gloss", GUI_TEXT("High-Gloss Photo Paper")},
  {"media-type", "photographic-semi-gloss", GUI_TEXT("Semi-Gloss Photo Paper")},
  {"media-type", "photographic-matte", GUI_TEXT("Matte Photo Paper")},
  {"media-type", "transparency", GUI_TEXT("Transparency")},
  {"media-type", "cardstock", GUI_TEXT("Cardstock")},
  {"media-type", "labels", GUI_TEXT("Labels")},
  {"sides", nullptr, GUI_TEXT("2-Sided Printing")},
  {"sides", "one-sided", GUI_TEXT("Off")},
  {"sides", "two-sided-long-edge", GUI_TEXT("Long Edge (Standard)")},
  {"sides", "two-sided-short-edge", GUI_TEXT("Short Edge (Flip)")},
  {"print-color-mode", nullptr, GUI_TEXT("Color Mode")},
  {"print-color-mode", "auto", GUI_TEXT("Automatic")},
  {"print-color-mode", "auto-monochrome", GUI_TEXT("Automatic Grayscale")},
  {"print-color-mode", "bi-level", GUI_TEXT("Black and White")},
  {"print-color-mode", "color", GUI_TEXT("Color")},
  {"print-color-mode", "highlight", GUI_TEXT("Highlight Color")},
  {"print-color-mode", "monochrome", GUI_TEXT("Grayscale")},
  {"print-color-mode", "process-bi-level", GUI_TEXT("Process Black and White")},
  {"print-color-mode", "process-monochrome", GUI_TEXT("Process Grayscale")},
  {"print-quality", nullptr, GUI_TEXT("Print Quality")},
  {"print-quality", "3", GUI_TEXT("Draft")},
  {"print-quality", "4", GUI_TEXT("Normal")},
  {"print-quality", "5", GUI_TEXT("High")},
  {"printer-resolution", nullptr, GUI_TEXT("Resolution")},
  {"output-bin", nullptr, GUI_TEXT("Output Bin")},
  {"output-bin", "auto", GUI_TEXT("Automatic")},
  {"output-bin", "face-up", GUI_TEXT("Face Up")},
  {"output-bin", "face-down", GUI_TEXT("Face Down")},
  {"output-bin", "large-capacity", GUI_TEXT("Large Capacity Bin")},
  {"output-bin", "top", GUI_TEXT("Top Bin")},
  {"output-bin", "middle", GUI_TEXT("Middle Bin")},
  {"output-bin", "bottom", GUI_TEXT("Bottom Bin")},
  {"output-bin", "center", GUI_TEXT("Center Bin")},
  {"output-bin", "rear", GUI_TEXT("Rear Bin")},
  {"output-bin", "side", GUI_TEXT("Side Bin")},
};

// Numbered values ("tray-2"): the attribute, the value up to the number,
// the text with the number.
static const struct {
  const char *ipp, *prefix, *format;
} IPP_NUMBERED[] = {
  {"media-source", "tray-", GUI_TEXT("Tray %d")},
  {"media-source", "roll-", GUI_TEXT("Roll %d")},
  {"output-bin", "tray-", GUI_TEXT("Tray %d")},
  {"output-bin", "stacker-", GUI_TEXT("Stacker %d")},
  {"output-bin", "mailbox-", GUI_TEXT("Mailbox %d")},
};
// The largest number a numbered value is read with.
static const int IPP_NUMBER_MAX = 999;

const char *guiIPPOptionText(const char *ipp_name, const char *text)
{
  for (const auto &t : IPP_TEXTS)
    if (!t.value && ipp_name && !strcmp(t.ipp, ipp_name))
      return guiString(t.text);
  return text;
}

std::string guiIPPChoiceText(const char *ipp_name, const char *value, const char *text)
{
  if (!ipp_name || !value)
    return text ? text : "";
  for (const auto &t : IPP_TEXTS)
    if (t.value && !strcmp(t.ipp, ipp_name) && !strcmp(t.value, value))
      return guiString(t.text);
  for (const auto &n : IPP_NUMBERED) {
    size_t len = strlen(n.prefix);
    if (strcmp(n.ipp, ipp_name) || strncmp(value, n.prefix, len))
      continue;
    const char *digits = value + len;
    size_t count = strspn(digits, "0123456789");
    if (count < 1 || count > 3 || digits[count] || digits[0] == '0')
      continue;
    int number = atoi(digits);
    if (number > IPP_NUMBER_MAX)
      continue;
    char formatted[256];
    snprintf(formatted, sizeof(formatted), guiString(n.format), number);
    return formatted;
  }
  return text ? text : "";
}
