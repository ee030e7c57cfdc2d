// Helpers shared by the options dialog's tests.
#ifndef CALVERO_OPTIONS_TESTING_H
#define CALVERO_OPTIONS_TESTING_H

#include <string>
#include <utility>
#include <vector>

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

#endif
