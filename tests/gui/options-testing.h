// Helpers shared by the options dialog's tests.
#ifndef CALVERO_OPTIONS_TESTING_H
#define CALVERO_OPTIONS_TESTING_H

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "PrinterOptions.h"

// The dialog's option list as name/value pairs, in the order it gives them.
typedef std::vector<std::pair<std::string, std::string>> Options;

inline Options optionsOf(PrinterOptions &d)
{
  vorn_option_t *list = nullptr;
  int n = d.get_options(&list);
  Options got;
  for (int i = 0; i < n; i++)
    got.push_back({list[i].name, list[i].value});
  vornFreeOptions(n, list);
  return got;
}

// The value of option name, or null.
inline const std::string *findOption(const Options &options, const std::string &name)
{
  for (const auto &o : options)
    if (o.first == name)
      return &o.second;
  return nullptr;
}

// "A|B": the entries of a choice as it shows them.
inline std::string entriesOf(Fl_Choice *c)
{
  std::string s;
  for (int i = 0; c->menu() && i < c->size() - 1; i++)
    s += std::string(i ? "|" : "") + c->menu()[i].label();
  return s;
}

// Every driver widget (a widget with an option as user data) of the dialog,
// the installed-options pane included.
inline std::vector<Fl_Widget *> driverWidgets(PrinterOptions &d)
{
  std::vector<Fl_Widget *> found;
  std::vector<Fl_Group *> panes;
  for (int i = 0; i < d.panes(); i++)
    panes.push_back((Fl_Group *)d.tabs->child(i));
  if (d.installed_pane && d.installed_pane->parent() != d.tabs)
    panes.push_back(d.installed_pane);
  const Fl_Group *standard[] = {d.jobTab, d.documentTab, d.hpglTab, d.imageTab, d.textTab, d.deviceTab};
  for (Fl_Group *p : panes) {
    if (std::find(std::begin(standard), std::end(standard), p) != std::end(standard))
      continue;
    for (int i = 0; i < p->children(); i++)
      if (p->child(i)->user_data())
        found.push_back(p->child(i));
  }
  return found;
}

// The driver widget of option keyword, or null.
inline Fl_Widget *widgetFor(PrinterOptions &d, const char *keyword)
{
  for (Fl_Widget *w : driverWidgets(d))
    if (!strcmp(((ppd_option_t *)w->user_data())->keyword, keyword))
      return w;
  return nullptr;
}

// Pick the entry of a pick-one widget by choice name, as the user does.
inline void chooseDriver(PrinterOptions &d, const char *keyword, const char *choice)
{
  Fl_Choice *c = (Fl_Choice *)widgetFor(d, keyword);
  ASSERT_NE(nullptr, c) << keyword;
  ppd_option_t *o = (ppd_option_t *)c->user_data();
  for (int i = 0; i < o->num_choices; i++)
    if (!strcmp(o->choices[i].choice, choice)) {
      c->value(i);
      c->do_callback();
      return;
    }
  ADD_FAILURE() << keyword << " has no choice " << choice;
}

#endif
