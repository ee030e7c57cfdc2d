// Behaviour of the class wizard: the server's printers, loading a class,
// moving printers between the two lists, checking the name and sending
// the class.
#include "ClassWizard.h"

#include <stdarg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui-dialog.h"

Fl_File_Icon *ClassWizard::icon_ = nullptr;

// The texts of the wizard's failed requests (the layer adds the reason).
static const char *unsent_text()
{
  return guiString("A networking error occurred.");
}

static const char *refused_text()
{
  return guiString("IPP error: %s");
}

void ClassWizard::on_change(gui_change_cb_t cb, void *data)
{
  change_cb_ = cb;
  change_data_ = data;
}

// Tell the window that opened the wizard what became of the class.
void ClassWizard::tell_owner(gui_change_t what)
{
  if (change_cb_)
    change_cb_(what, what == GUI_CLOSED ? nullptr : className->value(), change_data_);
}

// ------------------------------------------------------------ the lists

// The line (from 1) of list whose text equals name, letter case ignored;
// 0 when there is none.
static int find_line(Fl_Browser *list, const char *name)
{
  for (int i = 1; i <= list->size(); i++)
    if (!vornStrcasecmp(list->text(i), name))
      return i;
  return 0;
}

// Move printer name from one list into the other: it goes before the first
// line that sorts after it (letter case ignored) unless it is there
// already, and every line of that name leaves the list it came from.
static void move_printer(Fl_File_Browser *from, Fl_File_Browser *to, const char *name,
                         Fl_File_Icon *icon)
{
  std::string copy = name;  // name may be the text of a line removed below
  if (!find_line(to, copy.c_str())) {
    int line = 1;
    while (line <= to->size() && vornStrcasecmp(to->text(line), copy.c_str()) <= 0)
      line++;
    to->insert(line, copy.c_str(), icon);
  }
  for (int i = from->size(); i >= 1; i--)
    if (!vornStrcasecmp(from->text(i), copy.c_str()))
      from->remove(i);
}

// The texts of the selected lines of list, top to bottom.
static std::vector<std::string> selected_lines(Fl_Browser *list)
{
  std::vector<std::string> lines;
  for (int i = 1; i <= list->size(); i++)
    if (list->selected(i))
      lines.push_back(list->text(i));
  return lines;
}

static int any_selected(Fl_Browser *list)
{
  for (int i = 1; i <= list->size(); i++)
    if (list->selected(i))
      return 1;
  return 0;
}

void ClassWizard::add_printer(const char *name)
{
  if (name)
    move_printer(availDests, classDests, name, icon_);
}

void ClassWizard::remove_printer(const char *name)
{
  if (name)
    move_printer(classDests, availDests, name, icon_);
}

// An arrow is active exactly when its list has a selected line.
void ClassWizard::update_buttons()
{
  if (any_selected(availDests))
    classButton->activate();
  else
    classButton->deactivate();
  if (any_selected(classDests))
    availButton->activate();
  else
    availButton->deactivate();
}

// ---------------------------------------------------------- the requests

// While a request runs OK cannot send (the lists may be half filled).
void ClassWizard::begin_request()
{
  guiBeginAction(this);
  okButton->deactivate();
  if (window->shown())
    window->cursor(FL_CURSOR_WAIT);
}

void ClassWizard::end_request()
{
  guiEndAction(this);
  if (busy())
    return;
  okButton->activate();
  if (window->shown())
    window->cursor(FL_CURSOR_DEFAULT);
}

// The kind of URI of "printers" or "classes".
static vorn_uri_kind_t uri_kind(const char *kind)
{
  return kind && !strcmp(kind, "classes") ? VORN_URI_CLASS : VORN_URI_PRINTER;
}

int ClassWizard::dest_uri(char *buf, size_t buflen, const char *kind, const char *name) const
{
  return vornURIPrinter(buf, buflen, server_, port_, uri_kind(kind), name ? name : "") >= 0;
}

void ClassWizard::load_printers()
{
  if (!icon_)
    icon_ = guiLoadIcon("printer-idle.fti");
  availDests->clear();
  classDests->clear();
  classButton->deactivate();
  availButton->deactivate();

  begin_request();
  ipp_str *response = guiRequest(server_, port_, guiNewRequest(VORN_GET_PRINTERS), "/printers/",
                                 nullptr, unsent_text(), refused_text());
  end_request();
  if (!response)
    return;
  ipp_attribute_t *end = nullptr;
  for (ipp_attribute_t *group = guiNextGroup(response->attrs, IPP_TAG_PRINTER, &end); group;
       group = guiNextGroup(end, IPP_TAG_PRINTER, &end)) {
    gui_printer_t p;
    guiReadPrinter(group, end, &p);
    if (p.name)
      availDests->add(p.name, icon_);
  }
  availDests->topline(1);
  ippDelete(response);
}

// Take the members, description and location of class name from the
// server's answer.  A member list of the wrong kind loads no member, and
// members the server does not list as printers stay out of the class
// list; either way the user is told, so that OK sends only what is shown.
void ClassWizard::read_class(ipp_str *response, const char *name)
{
  gui_printer_t p;
  guiFirstPrinter(response, &p);
  if (p.info)
    description->value(p.info);
  if (p.location)
    location->value(p.location);
  // The fields now show the class as it is: OK sends only what changes.
  loaded_ = 1;
  loaded_info_ = description->value();
  loaded_location_ = location->value();

  ipp_attribute_t *members = p.members;
  if (!members)
    return;
  for (int i = 0; i < members->num_values; i++) {
    ipp_tag_t tag = ippValueTag(members, i);
    if ((tag != IPP_TAG_NAME && tag != IPP_TAG_NAMELANG) || !members->values[i].string.text) {
      members_unread_ = 1;
      guiAlert(guiString("The server sent the members of class %s in a form that cannot be read.\n\n"
                         "No member is listed; OK gives the class only the printers you move into it."),
               name);
      return;
    }
  }
  std::string unknown;
  for (int i = 0; i < members->num_values; i++) {
    const char *member = members->values[i].string.text;
    loaded_members_.push_back(member);
    if (find_line(availDests, member) || find_line(classDests, member)) {
      add_printer(member);
    } else {
      if (!unknown.empty())
        unknown += ", ";
      unknown += member;
    }
  }
  classDests->topline(1);
  if (!unknown.empty())
    guiAlert(guiString("The server no longer knows these members of class %s: %s\n\n"
                       "They are not listed and are left out when you press OK."),
             name, unknown.c_str());
}

void ClassWizard::value(const char *name)
{
  std::string n = name ? name : "";
  if (!n.empty()) {
    className->value(n.c_str());
    className->deactivate();
  } else {
    className->value("");
    className->activate();
  }
  while (classDests->size())
    remove_printer(classDests->text(1));
  loaded_ = replacing_ = members_unread_ = 0;
  loaded_members_.clear();
  loaded_info_.clear();
  loaded_location_.clear();
  availDests->deselect();
  availButton->deactivate();
  classButton->deactivate();
  if (n.empty())
    return;

  char uri[VORN_URI_MAX], resource[VORN_URI_MAX];
  if (!dest_uri(uri, sizeof(uri), "classes", n.c_str()) ||
      vornURIResource(resource, sizeof(resource), VORN_URI_CLASS, n.c_str()) < 0) {
    guiAlert("%s", guiString("Error: The class name can have at most 127 characters."));
    return;
  }
  ipp_str *request = guiNewRequest(IPP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  begin_request();
  ipp_str *response = guiRequest(server_, port_, request, resource, nullptr, unsent_text(),
                                 refused_text());
  end_request();
  if (!response)
    return;
  read_class(response, n.c_str());
  ippDelete(response);
}

// ------------------------------------------------------- sending a class

std::string ClassWizard::name_error(const char *name)
{
  if (!name || !*name)
    return guiString("Error: The class name cannot be empty.");
  std::string fault = guiNameFault(name);
  if (!fault.empty())
    return guiFormat(guiString("Error: The class name may not contain %s in \"%s\"."), fault.c_str(), name);
  int characters = 0;
  for (const unsigned char *p = (const unsigned char *)name; *p; p++)
    if ((*p & 0xC0) != 0x80)  // UTF-8 continuation bytes belong to the character before
      characters++;
  if (characters > CLASS_NAME_MAX)
    return guiString("Error: The class name can have at most 127 characters.");
  return "";
}

// The names of a list of members, letter case ignored, sorted.
static std::vector<std::string> member_set(std::vector<std::string> names)
{
  for (std::string &n : names)
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return (char)tolower(c); });
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

ipp_str *ClassWizard::class_request(int *changes)
{
  *changes = 0;
  char uri[VORN_URI_MAX];
  if (!dest_uri(uri, sizeof(uri), "classes", className->value()))
    return nullptr;
  std::vector<std::string> members, names;
  for (int i = 1; i <= classDests->size(); i++) {
    char member[VORN_URI_MAX];
    if (!dest_uri(member, sizeof(member), "printers", classDests->text(i)))
      return nullptr;
    members.push_back(member);
    names.push_back(classDests->text(i));
  }
  std::vector<const char *> values;
  for (const std::string &m : members)
    values.push_back(m.c_str());

  int all = !loaded_, n = 0;
  ipp_str *request = guiNewRequest(VORN_ADD_CLASS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  if (!values.empty() && (all || members_unread_ || member_set(names) != member_set(loaded_members_))) {
    ippAddStrings(request, IPP_TAG_PRINTER, IPP_TAG_URI, "member-uris", (int)values.size(), nullptr,
                  values.data());
    n++;
  }
  if (all || loaded_info_ != description->value()) {
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, description->value());
    n++;
  }
  if (all || loaded_location_ != location->value()) {
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr, location->value());
    n++;
  }
  // Only a new class starts idle and accepting jobs.
  if (all && !replacing_) {
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PRINTER_IDLE);
    n += 2;
  }
  *changes = n;
  return request;
}

std::string ClassWizard::replace_question(const char *name, const std::vector<std::string> &members,
                                          const char *info, const char *location)
{
  std::string text = guiFormat(guiString("Replace the class \"%s\"?"), name);
  text += "\n";
  std::string list;
  for (const std::string &m : members)
    list += (list.empty() ? "" : ", ") + m;
  if (!list.empty())
    text += "\n" + guiFormat(guiString("Members: %s"), list.c_str());
  if (info && *info)
    text += "\n" + guiFormat(guiString("Description: %s"), info);
  if (location && *location)
    text += "\n" + guiFormat(guiString("Location: %s"), location);
  text += "\n\n";
  text += guiString("Its members, description and location become the ones you give here.\n"
                    "Its state and its jobs stay.");
  return text;
}

// Before a new class is sent: whether the server has a destination of
// that name.  A class is replaced only after the question (No by default);
// a printer's name is refused.  1 when the class may be sent.
int ClassWizard::ask_replace(const char *name)
{
  replacing_ = 0;
  char uri[VORN_URI_MAX], resource[VORN_URI_MAX];
  if (!dest_uri(uri, sizeof(uri), "classes", name) ||
      vornURIResource(resource, sizeof(resource), VORN_URI_CLASS, name) < 0)
    return 1;
  begin_request();
  http_t *http = guiConnect(server_, port_);
  if (!http) {
    end_request();
    return 0;
  }
  ipp_str *request = guiNewRequest(IPP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  // Not found is the usual answer: no alert for it.
  ipp_str *response = guiDoFileRequest(http, request, resource, nullptr);
  httpClose(http);
  end_request();
  int is_class = 0, exists = 0;
  std::string question;
  if (response && ippSucceeded(response->status_code)) {
    gui_printer_t p;
    exists = guiFirstPrinter(response, &p);
    is_class = guiPrinterIsClass(&p);
    std::vector<std::string> members;
    for (int i = 0; p.members && i < p.members->num_values; i++)
      if (p.members->values[i].string.text)
        members.push_back(p.members->values[i].string.text);
    question = replace_question(name, members, p.info, p.location);
  }
  ippDelete(response);
  if (!exists)
    return 1;
  if (!is_class) {
    guiAlert(guiString("Error: A printer named \"%s\" is on the server: a class cannot have its name."),
             name);
    className->take_focus();
    return 0;
  }
  if (!guiAskNo("%s", question.c_str())) {
    className->take_focus();
    return 0;
  }
  replacing_ = 1;
  return 1;
}

int ClassWizard::add_class()
{
  std::string name = className->value();
  std::string error = name_error(name.c_str());
  if (!error.empty()) {
    guiAlert("%s", error.c_str());
    className->take_focus();
    return 0;
  }
  if (!classDests->size()) {
    guiAlert("%s", guiString("Error: A class must have at least one printer in it."));
    return 0;
  }
  if (!loaded_ && !ask_replace(name.c_str()))
    return 0;
  int changes = 0;
  ipp_str *request = class_request(&changes);
  if (!request) {
    guiAlert("%s", guiString("Error: The class name can have at most 127 characters."));
    className->take_focus();
    return 0;
  }
  if (loaded_ && !changes) {
    // Nothing changed: nothing to send.
    ippDelete(request);
    return 1;
  }
  begin_request();
  ipp_str *response = guiRequest(server_, port_, request, "/admin/", nullptr, unsent_text(),
                                 refused_text());
  end_request();
  if (!response)
    return 0;
  ippDelete(response);
  tell_owner(GUI_CHANGED_CLASS);
  return 1;
}

void ClassWizard::show()
{
  window->show();
  load_printers();
  std::string name = className->value();
  value(name.c_str());
}

// -------------------------------------------------------------- callbacks

void ClassWizard::cb_className(Fl_Widget *w, void *)
{
  ClassWizard *cw = guiOwner<ClassWizard>(w);
  if (cw->busy())
    return;
  // A name the wizard would refuse to send is not asked for either: the
  // field would become fixed with a name that cannot be used.
  std::string name = cw->className->value();
  std::string error = name.empty() ? "" : name_error(name.c_str());
  if (!error.empty()) {
    guiAlert("%s", error.c_str());
    cw->className->take_focus();
    return;
  }
  cw->value(name.c_str());
  cw->description->take_focus();
}

void ClassWizard::cb_description(Fl_Widget *w, void *)
{
  guiOwner<ClassWizard>(w)->location->take_focus();
}

void ClassWizard::cb_availDests(Fl_Widget *w, void *)
{
  guiOwner<ClassWizard>(w)->update_buttons();
}

void ClassWizard::cb_classDests(Fl_Widget *w, void *)
{
  guiOwner<ClassWizard>(w)->update_buttons();
}

void ClassWizard::cb_availButton(Fl_Widget *w, void *)
{
  ClassWizard *cw = guiOwner<ClassWizard>(w);
  if (cw->busy())
    return;
  for (const std::string &name : selected_lines(cw->classDests))
    cw->remove_printer(name.c_str());
  cw->update_buttons();
}

void ClassWizard::cb_classButton(Fl_Widget *w, void *)
{
  ClassWizard *cw = guiOwner<ClassWizard>(w);
  if (cw->busy())
    return;
  for (const std::string &name : selected_lines(cw->availDests))
    cw->add_printer(name.c_str());
  cw->update_buttons();
}

void ClassWizard::cb_okButton(Fl_Widget *w, void *)
{
  ClassWizard *cw = guiOwner<ClassWizard>(w);
  if (!cw->busy() && cw->add_class())
    cw->hide();
}

void ClassWizard::cb_cancelButton(Fl_Widget *w, void *)
{
  guiOwner<ClassWizard>(w)->hide();
}
