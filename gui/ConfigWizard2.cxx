// Behaviour of the server configuration editor: moving the record of the
// server's file (gui-config.cxx) into the dialog's fields, lists and
// editors and back, the checks of what changed, the transfers, the review
// of the changes before an upload and the restart wait.
//
// The dialog edits the server's own file: it keeps the record it read and
// the state its fields showed when it opened, and OK changes only the
// lines of what the user changed since (guiConfigEdit).
#include "ConfigWizard.h"

#include "ConfigReview.h"
#include "gui-dialog.h"

#include <algorithm>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Fetches a print server's configuration file, shows it in a dialog, and sends the edited version
// back before waiting for the server to restart. Loading fills a config_t with defaults, lets the
// line reader overwrite what the file names, completes the lists that stayed empty, and moves the
// result into the widgets. Saving checks the fields, gathers them into a new config_t and writes
// it to a temporary file that is uploaded. The record as read stays in "loaded", because the
// writer compares against it to decide whether an original line may stand in for the dialog's own.
// Location blocks carry their own loaded values and are held in the wizard's sorted "locations"
// array, whose order the list widget follows line by line. The flags busy and restarting keep show
// and save_config from starting during a transfer or a wait.
static const char CONFIG_RESOURCE[] = "/admin/conf/vornd.conf";

// Longest entry a list of the dialog keeps (a line of the file).
static const size_t MAX_LINE = 1023;
// The largest configuration file the dialog downloads.
static const long long CONFIG_DOWNLOAD_MAX = 16LL << 20;
// Problems of the file listed for the user at most.
static const size_t PROBLEMS_SHOWN = 10;
// Unchanged lines the review shows around each change.
static const int REVIEW_CONTEXT = 3;
// The restart wait: tries, and the steps of the wait before each.
static const int RESTART_TRIES = 12;
static const int RESTART_STEPS = 5;

// ------------------------------------------------------------ locations

// The record a list line of locationList stands for (lines follow the array).
static location_t *location_at(std::vector<location_t> &locations, int line)
{
  // Browser lines count from 1, and 0 means that nothing is selected. The pointer is good until a
  // record is added, removed or sorted.
  return line >= 1 && line <= (int)locations.size() ? &locations[line - 1] : nullptr;
}

location_t *ConfigWizard::add_location(const char *path)
{
  if (!path)
    return nullptr;
  location_t loc = guiConfigNewLocation(path);
  auto at = std::upper_bound(locations.begin(), locations.end(), loc,
                             [](const location_t &a, const location_t &b) { return a.path < b.path; });
  at = locations.insert(at, std::move(loc));
  num_locations = (int)locations.size();
  return &*at;
}

location_t *ConfigWizard::find_location(const char *path)
{
  if (!path || locations.empty())
    return nullptr;
  std::string key = std::string(path).substr(0, LOCATION_TEXT_MAX);
  auto at = std::lower_bound(locations.begin(), locations.end(), key,
                             [](const location_t &loc, const std::string &k) { return loc.path < k; });
  return at != locations.end() && at->path == key ? &*at : nullptr;
}

// Works by path and so removes the first of several equal ones; cb_locationDelete goes by the line
// instead. An unknown path changes nothing.
void ConfigWizard::delete_location(const char *path)
{
  location_t *loc = find_location(path);
  if (loc)
    locations.erase(locations.begin() + (loc - locations.data()));
  num_locations = (int)locations.size();
}

void ConfigWizard::delete_all_locations()
{
  locations.clear();
  num_locations = 0;
}

int ConfigWizard::add_acl(location_t *loc, const char *text)
{
  if (!loc || !text)
    return -1;
  loc->acls.push_back(text);
  loc->acl_lines.push_back(CONFIG_NO_LINE);
  loc->num_acls = (int)loc->acls.size();
  return loc->num_acls - 1;
}

void ConfigWizard::delete_all_acls(location_t *loc)
{
  if (!loc)
    return;
  loc->acls.clear();
  loc->acl_lines.clear();
  loc->num_acls = 0;
}

void ConfigWizard::default_locations()
{
  guiConfigDefaultLocations(&locations);
  num_locations = (int)locations.size();
}

void ConfigWizard::show_locations()
{
  locationList->clear();
  locationEdit->deactivate();
  locationDelete->deactivate();
  for (const location_t &loc : locations)
    locationList->add(loc.path.c_str());
}

// ------------------------------------------------------------ the fields

// The kind of widget that shows a setting.
typedef enum { UI_RADIO, UI_CHECK, UI_SPIN, UI_CHOICE, UI_INPUT, UI_PROTOCOLS } setting_ui_t;

// What kind of widget w is (null: the two protocol check buttons).
static setting_ui_t ui_of(Fl_Widget *w)
{
  if (!w)
    return UI_PROTOCOLS;
  if (dynamic_cast<SpinBox *>(w))
    return UI_SPIN;
  if (dynamic_cast<Fl_Check_Button *>(w))
    return UI_CHECK;
  if (dynamic_cast<Fl_Choice *>(w))
    return UI_CHOICE;
  if (dynamic_cast<Fl_Input *>(w))
    return UI_INPUT;
  return UI_RADIO;   // a group of a Yes and a No button
}

// The line a list entry came from is kept as the entry's data (the line
// plus one, so that an entry without a line has none); the editors replace
// an entry's text, which keeps its data, and add new entries without.
static void *line_data(int line)
{
  return (void *)(intptr_t)(line + 1);
}

// The line a list entry came from (CONFIG_NO_LINE for none).
static int data_line(void *data)
{
  return (int)(intptr_t)data - 1;
}

// Fill a list with entries, each with the line it came from.
static void fill_list(Fl_Hold_Browser *list, const std::vector<std::string> &entries,
                      const std::vector<int> &lines)
{
  list->clear();
  for (size_t i = 0; i < entries.size(); i++)
    list->add(entries[i].c_str(), line_data(i < lines.size() ? lines[i] : CONFIG_NO_LINE));
}

// The entries of a list, in list order.
static std::vector<std::string> list_lines(Fl_Hold_Browser *list)
{
  std::vector<std::string> lines;
  // The lines of a browser start at 1, and the text of a line may be null.
  for (int i = 1; i <= list->size(); i++)
    lines.push_back(list->text(i) ? list->text(i) : "");
  return lines;
}

// The lines the entries of a list came from.
static std::vector<int> list_origins(Fl_Hold_Browser *list)
{
  std::vector<int> lines;
  for (int i = 1; i <= list->size(); i++)
    lines.push_back(data_line(list->data(i)));
  return lines;
}

void ConfigWizard::show_config(config_t *cfg)
{
  for (int s = 0; s < CONFIG_SETTINGS; s++) {
    Fl_Widget *w = setting_widget(s);
    int v = cfg->value[s];
    switch (ui_of(w)) {
      case UI_RADIO: {
        Fl_Group *g = (Fl_Group *)w;
        ((Fl_Round_Button *)g->child(v ? 0 : 1))->setonly();
        break;
      }
      case UI_CHECK: ((Fl_Check_Button *)w)->value(v ? 1 : 0); break;
      case UI_SPIN: ((SpinBox *)w)->value(v); break;
      case UI_CHOICE: guiChoiceSelect((Fl_Choice *)w, v); break;
      case UI_INPUT: ((Fl_Input *)w)->value(cfg->text[s].c_str()); break;
      case UI_PROTOCOLS:
        browseVorn->value(v & CONFIG_PROTOCOL_VORN ? 1 : 0);
        browseSLP->value(v & CONFIG_PROTOCOL_SLP ? 1 : 0);
        break;
    }
  }
  fill_list(browseList, cfg->browse, cfg->browse_lines);
  browseEdit->deactivate();
  browseDelete->deactivate();
  fill_list(listenList, cfg->listen, cfg->listen_lines);
  listenEdit->deactivate();
  listenDelete->deactivate();
  locations = std::move(cfg->locations);
  cfg->locations.clear();
  num_locations = (int)locations.size();
  show_locations();
  update_states();
}

void ConfigWizard::take_config(config_t *cfg)
{
  guiConfigDefaults(cfg, servername);
  for (int s = 0; s < CONFIG_SETTINGS; s++) {
    Fl_Widget *w = setting_widget(s);
    int *v = &cfg->value[s];
    cfg->text[s].clear();
    switch (ui_of(w)) {
      case UI_RADIO: *v = ((Fl_Round_Button *)((Fl_Group *)w)->child(0))->value() ? 1 : 0; break;
      case UI_CHECK: *v = ((Fl_Check_Button *)w)->value() ? 1 : 0; break;
      case UI_SPIN: *v = ((SpinBox *)w)->value(); break;
      case UI_CHOICE: *v = ((Fl_Choice *)w)->value(); break;
      case UI_INPUT:
        *v = 0;
        cfg->text[s] = ((Fl_Input *)w)->value();
        break;
      case UI_PROTOCOLS:
        *v = (browseVorn->value() ? CONFIG_PROTOCOL_VORN : 0) | (browseSLP->value() ? CONFIG_PROTOCOL_SLP : 0);
        break;
    }
  }
  cfg->browse = list_lines(browseList);
  cfg->browse_lines = list_origins(browseList);
  cfg->listen = list_lines(listenList);
  cfg->listen_lines = list_origins(listenList);
  cfg->locations = locations;
}

// Turns off the fields that depend on a switch which is off. Their values remain and take_config
// still reads them.
void ConfigWizard::update_states()
{
  if (browsingYes->value())
    browseOptions->activate();
  else
    browseOptions->deactivate();
  if (preserveJobHistoryYes->value()) {
    preserveJobFiles->activate();
    autoPurgeJobs->activate();
  } else {
    preserveJobFiles->deactivate();
    autoPurgeJobs->deactivate();
  }
  if (keepAliveYes->value())
    keepAliveTimeout->activate();
  else
    keepAliveTimeout->deactivate();
  if (classification->value() > 0)
    classifyOverride->activate();
  else
    classifyOverride->deactivate();
}

const char *ConfigWizard::help_anchor()
{
  const struct {
    Fl_Group *pane;
    const char *anchor;
  } PANES[] = {
    {browsingTab, "calvero-sam.html#BROWSING_TAB"}, {directoriesTab, "calvero-sam.html#DIRECTORY_TAB"},
    {filterTab, "calvero-sam.html#FILTER_TAB"},     {jobsTab, "calvero-sam.html#JOBS_TAB"},
    {logFilesTab, "calvero-sam.html#LOGFILES_TAB"}, {networkTab, "calvero-sam.html#NETWORK_TAB"},
    {securityTab, "calvero-sam.html#SECURITY_TAB"},
  };
  // Goes through the panes until it finds the visible one; when none of those listed is, the
  // server pane's anchor is the answer.
  for (const auto &p : PANES)
    if (p.pane->visible())
      return p.anchor;
  return "calvero-sam.html#SERVER_TAB";
}

// ------------------------------------------------------------ the dialog

void ConfigWizard::show()
{
  // A transfer or the restart wait is under way: it finishes first.
  if (busy())
    return;
  load_config();
  window->show();
}

void ConfigWizard::hide()
{
  review->window->hide();   // (a review under way then ends as Back)
  window->hide();
  listenWindow->hide();
  browseWindow->hide();
  locationWindow->hide();
  aclWindow->hide();
}

int ConfigWizard::shown()
{
  return busy() || window->shown() || restartWindow->shown() || review->window->shown();
}

// Tell the user what the reader could not read (at most a few lines).
void ConfigWizard::report_problems(const config_t *cfg)
{
  if (cfg->problems.empty())
    return;
  std::string list;
  size_t shown_count = std::min(cfg->problems.size(), PROBLEMS_SHOWN);
  for (size_t i = 0; i < shown_count; i++)
    list += cfg->problems[i] + "\n";
  // Adds the stored problems that do not fit in the list to those that were only counted.
  int more = (int)(cfg->problems.size() - shown_count) + cfg->more_problems;
  if (more > 0) {
    char text[256];
    snprintf(text, sizeof(text), guiString("... and %d more."), more);
    list += text;
  }
  guiAlert(guiString("Some lines of the configuration file of %s could not be read. The dialog "
                     "shows everything else; saving keeps these lines as they are.\n\n%s"),
           servername, list.c_str());
}

// Tell the user that a transfer failed: fmt with the server and the
// library's reason when no answer came, else the HTTP status's name, then
// what that status means.
static void transfer_failed(const char *fmt, const char *server, int status)
{
  // A negative status means that no answer came. The library's own reason is then used, provided
  // it has one, instead of the status name.
  const char *reason = httpStatus(status);
  if (status < 0 && vornLastErrorString()[0])
    reason = vornLastErrorString();
  char text[2048];
  snprintf(text, sizeof(text), fmt, server, reason);
  std::string sentence = guiHttpSentence(status, guiTarget(GUI_TARGET_FILE, CONFIG_RESOURCE));
  if (sentence.empty())
    guiAlert("%s", text);
  else
    guiAlert("%s\n\n%s", text, sentence.c_str());
}

// Make the temporary file of one transfer (mode 0600); 0 after an alert
// when it cannot be made.  The copy of the server's file never outlives
// the transfer: drop_temp removes it.
int ConfigWizard::make_temp()
{
  // Removes a file left from an earlier transfer before its name is overwritten.
  drop_temp();
  int fd = vornTempFile(tempfile, sizeof(tempfile));
  if (fd < 0) {
    guiAlert(guiString("Unable to create %s: %s"), guiString("a temporary file"), strerror(errno));
    // An empty name is the mark for "no file", so drop_temp will not try to remove anything.
    tempfile[0] = '\0';
    return 0;
  }
  // Just the name is needed: the transfer and the later fopen open the file by its path.
  close(fd);
  return 1;
}

// Clearing the name makes a second call harmless.
void ConfigWizard::drop_temp()
{
  if (tempfile[0])
    unlink(tempfile);
  tempfile[0] = '\0';
}

int ConfigWizard::load_config()
{
  delete_all_locations();
  aclWindow->hide();
  locationWindow->hide();
  browseWindow->hide();
  listenWindow->hide();

  config_t cfg;
  guiConfigDefaults(&cfg, servername);
  loaded_ok = 0;
  if (make_temp()) {
    const char *refused = guiString("Unable to get config file from %s: %s!");
    guiBeginAction(this);
    int status = guiGetFile(servername, port, CONFIG_RESOURCE, tempfile, CONFIG_DOWNLOAD_MAX, refused);
    guiEndAction(this);
    if (status == GUI_HTTP_TOLD) {
      // A refusal of the user, told with the offer to log in.
    } else if (status == HTTP_ERROR && vornLastError() == VORN_TOO_LARGE) {
      guiAlert(guiString("The configuration file sent by %s is larger than %d MiB. It was not read: "
                         "the dialog shows the defaults."),
               servername, (int)(CONFIG_DOWNLOAD_MAX >> 20));
    } else if (status != 200) {
      transfer_failed(refused, servername, status);
    } else {
      FILE *fp = fopen(tempfile, "rb");
      if (fp) {
        loaded_ok = guiConfigRead(fp, &cfg) == 0 && ftell(fp) > 0;
        fclose(fp);
      }
      // Nothing usable came: the fields show defaults, not the server's
      // settings, which is said (and saving asks before replacing them).
      // Lines of a file read only in part cannot be edited either.
      if (!loaded_ok) {
        guiConfigDefaults(&cfg, servername);
        guiAlert(guiString("The configuration file of %s could not be read: the server sent an empty or "
                           "unreadable file.\n\nThe dialog shows the defaults."),
                 servername);
      }
    }
    drop_temp();
  }
  open_config(&cfg, loaded_ok);
  return 1;
}

void ConfigWizard::open_config(config_t *cfg, int from_server)
{
  loaded_ok = from_server;
  guiConfigComplete(cfg);
  report_problems(cfg);
  // The record as read keeps the file's lines, the dialog its locations
  // (a copy of both would double what a large file costs); the state the
  // fields show now is what saving compares with.
  std::vector<location_t> read_locations = std::move(cfg->locations);
  cfg->locations.clear();
  loaded = *cfg;
  cfg->lines.clear();
  cfg->locations = std::move(read_locations);
  show_config(cfg);
  take_config(&baseline);
}

config_edit_t ConfigWizard::pending_edit()
{
  config_t now;
  take_config(&now);
  return guiConfigEdit(&loaded, &baseline, &now);
}

// 1 when setting s of now differs from what the dialog showed when it opened.
static int setting_changed(const config_t *now, const config_t *baseline, int s)
{
  return now->value[s] != baseline->value[s] || now->text[s] != baseline->text[s];
}

int ConfigWizard::check_fields()
{
  config_t now;
  take_config(&now);
  // The fields are checked as far as they are written: a field the user
  // left alone keeps its line (or its absence), whatever it holds.
  auto changed = [&](std::initializer_list<int> settings) {
    for (int s : settings)
      if (setting_changed(&now, &baseline, s))
        return 1;
    return 0;
  };
  auto emptied = [&](std::initializer_list<int> settings) {
    for (int s : settings)
      if (setting_changed(&now, &baseline, s) && now.text[s].empty())
        return 1;
    return 0;
  };
  const struct {
    int failed;
    Fl_Group *pane;
    const char *alert;
  } CHECKS[] = {
    {changed({CONFIG_BROWSING, CONFIG_BROWSE_INTERVAL, CONFIG_BROWSE_TIMEOUT}) && browsingYes->value() &&
         browseInterval->value() >= browseTimeout->value(),
     browsingTab, guiString("Error: Browse Interval cannot be larger than Browse Timeout!")},
    {emptied({CONFIG_DATA_DIR, CONFIG_DOCUMENT_ROOT, CONFIG_FONT_PATH, CONFIG_REQUEST_ROOT,
              CONFIG_SERVER_BIN, CONFIG_SERVER_ROOT, CONFIG_TEMP_DIR}),
     directoriesTab, guiString("Error: All directories must be defined!")},
    {emptied({CONFIG_USER, CONFIG_GROUP}), filterTab,
     guiString("Error: The filter user and group names must be defined!")},
    {changed({CONFIG_USER}) && !strcmp(user->value(), "root"), filterTab,
     guiString("Error: The filter user cannot be set to root!")},
    // The lists open with an entry at least: only the user empties them.
    {!listenList->size(), networkTab, guiString("Error: You must listen to at least one address and port!")},
    {locations.empty(), securityTab, guiString("Error: You must have at least one location defined!")},
    {emptied({CONFIG_REMOTE_ROOT}), securityTab, guiString("Error: The remote root user name must be defined!")},
    {emptied({CONFIG_SYSTEM_GROUP}), securityTab, guiString("Error: The system group name must be defined!")},
    {emptied({CONFIG_SERVER_NAME}), serverTab, guiString("Error: The server name must be defined!")},
    {emptied({CONFIG_SERVER_ADMIN}), serverTab, guiString("Error: The server administrator must be defined!")},
    {emptied({CONFIG_DEFAULT_LANGUAGE}), serverTab, guiString("Error: The default language must be defined!")},
  };
  for (const auto &c : CHECKS)
    if (c.failed) {
      tabs->value(c.pane);
      guiAlert("%s", c.alert);
      return 1;
    }
  return 0;
}

// Write text into the transfer's temporary file; 0 after an alert.
int ConfigWizard::write_temp(const std::string &text)
{
  if (!make_temp())
    return 0;
  FILE *fp = fopen(tempfile, "wb");
  int failed = !fp || fwrite(text.data(), 1, text.size(), fp) != text.size();
  int err = errno;
  if (fp && fclose(fp) && !failed) {
    failed = 1;
    err = errno;
  }
  if (failed) {
    guiAlert(guiString("Unable to create %s: %s"), tempfile, strerror(err));
    drop_temp();
    return 0;
  }
  return 1;
}

int ConfigWizard::save_config()
{
  if (busy())
    return 0;
  if (check_fields())
    return 0;
  config_t now;
  take_config(&now);
  if ((now.value[CONFIG_BROWSE_PROTOCOLS] & CONFIG_PROTOCOL_SLP) && now.value[CONFIG_BROWSING] &&
      (setting_changed(&now, &baseline, CONFIG_BROWSE_PROTOCOLS) ||
       setting_changed(&now, &baseline, CONFIG_BROWSING))) {
    tabs->value(browsingTab);
    if (!guiAsk("%s", guiString("Warning: SLP browsing requires a Directory Agent (DA) on your "
                                "network. Do you wish to continue?")))
      return 0;
  }
  config_edit_t edit = pending_edit();
  if (!guiConfigChanged(edit)) {
    guiMessage("%s", guiString("The configuration was not changed; nothing was uploaded."));
    return 1;
  }
  // Without the server's file the changes go into an empty one, which
  // replaces every other setting of the server by its default.
  if (!loaded_ok &&
      !guiAsk(guiString("The configuration file of %s could not be read, so these settings are "
                        "not the server's. Replace the server's configuration with them?"),
              servername))
    return 0;
  if (!review->run(servername, guiConfigDiff(edit, REVIEW_CONTEXT)))
    return 0;
  if (!write_temp(guiConfigText(edit)))
    return 0;

  const char *refused = guiString("Unable to send configuration file to %s: %s");
  guiBeginAction(this);
  int status = guiPutFile(servername, port, CONFIG_RESOURCE, tempfile, refused);
  guiEndAction(this);
  drop_temp();
  if (status != 201) {
    if (status != GUI_HTTP_TOLD)
      transfer_failed(refused, servername, status);
    return 0;
  }
  restart_wait();
  return 1;
}

void ConfigWizard::restart_wait()
{
  restarting = 1;
  guiBeginAction(this);
  restart_attempts = 0;
  restartWindow->hotspot(restartWindow);
  restartWindow->show();
  // Twelve tries, five steps apart: the first after 5 seconds, the last
  // after 60.  The window stays drawn and its OK button works meanwhile;
  // Escape or the wait's Cancel ends the wait.
  int back = guiWaitForServer(servername, port, RESTART_TRIES, RESTART_STEPS * restart_step,
                              &restart_attempts);
  restartWindow->hide();
  guiEndAction(this);
  restarting = 0;
  if (back > 0)
    guiMessage(guiString("The configuration was saved and the server %s answers again."), servername);
  else if (back < 0)
    guiMessage(guiString("The configuration was saved. The wait for the server %s was cancelled "
                         "before it answered again."),
               servername);
  else
    guiAlert("%s", guiString("Unable to connect to Calvero server after 60 seconds.\nPlease run "
                             "\"/etc/software/init.d/vorn restart\" to restart server."));
}

// ------------------------------------------------------------ lists

void ConfigWizard::list_changed(Fl_Hold_Browser *list, Fl_Button *edit, Fl_Button *remove,
                                void (ConfigWizard::*editor)())
{
  // Serves the browse, listen, location and ACL lists alike, which is why the editor comes in as a
  // member pointer. A double click on a line opens it at once.
  if (list->value()) {
    edit->activate();
    remove->activate();
    if (Fl::event_clicks())
      (this->*editor)();
  } else {
    edit->deactivate();
    remove->deactivate();
  }
}

void ConfigWizard::list_add(Fl_Hold_Browser *list, Fl_Button *edit, Fl_Button *remove,
                            void (ConfigWizard::*editor)())
{
  // With nothing selected the editor opens empty, and its OK appends a new line instead of
  // replacing one.
  list->deselect();
  edit->deactivate();
  remove->deactivate();
  (this->*editor)();
}

void ConfigWizard::list_delete(Fl_Hold_Browser *list, Fl_Button *edit, Fl_Button *remove)
{
  // After the removal no line is selected, so Edit and Delete have nothing to work on and are
  // turned off.
  if (list->value())
    list->remove(list->value());
  edit->deactivate();
  remove->deactivate();
}

// Put an editor's entry into a list: replace the selected line or append.
static void store_entry(Fl_Hold_Browser *list, const std::string &entry)
{
  // The selection decides: list_add clears it before opening the editor, while editing leaves it
  // on the line to be replaced.
  if (list->value())
    list->text(list->value(), entry.c_str());
  else
    list->add(entry.c_str());
}

// ------------------------------------------------------ browse editor

void ConfigWizard::browse_type_changed()
{
  // Send needs only a "to" address and Relay needs both; Allow, Deny and Poll need only "from".
  // save_browse checks the fields by the same rules.
  int t = browseType->value();
  if (t == BROWSE_SEND)
    browseFrom->deactivate();
  else
    browseFrom->activate();
  if (t == BROWSE_SEND || t == BROWSE_RELAY)
    browseTo->activate();
  else
    browseTo->deactivate();
}

void ConfigWizard::show_browse()
{
  int line = browseList->value();
  browseType->value(BROWSE_SEND);
  browseFrom->value("");
  browseTo->value("");
  if (line) {
    std::string rest;
    int t = guiConfigBrowseType(browseList->text(line) ? browseList->text(line) : "", &rest);
    if (t < 0) {  // the type word is not the dialog's: show it as Poll, like the file
      std::string e = browseList->text(line);
      size_t blank = e.find(' ');
      rest = blank == std::string::npos ? "" : e.substr(blank + 1);
      t = BROWSE_POLL;
    }
    browseType->value(t);
    if (t == BROWSE_SEND) {
      browseTo->value(rest.c_str());
    } else if (t == BROWSE_RELAY) {
      size_t blank = rest.find(' ');
      browseFrom->value(rest.substr(0, blank).c_str());
      browseTo->value(blank == std::string::npos ? "" : rest.substr(blank + 1).c_str());
    } else {
      browseFrom->value(rest.c_str());
    }
  }
  browse_type_changed();
  browseWindow->show();
}

int ConfigWizard::save_browse()
{
  int t = browseType->value();
  if (!browseFrom->size() && t != BROWSE_SEND) {
    guiAlert("%s", guiString("Please enter a \"from\" address!"));
    return 0;
  }
  if (!browseTo->size() && (t == BROWSE_SEND || t == BROWSE_RELAY)) {
    guiAlert("%s", guiString("Please enter a \"to\" address!"));
    return 0;
  }
  std::string entry = guiConfigBrowseWord(t);
  if (t == BROWSE_SEND)
    entry += std::string(" ") + browseTo->value();
  else if (t == BROWSE_RELAY)
    entry += std::string(" ") + browseFrom->value() + " " + browseTo->value();
  else
    entry += std::string(" ") + browseFrom->value();
  store_entry(browseList, entry.substr(0, MAX_LINE));
  browseWindow->hide();
  return 1;
}

// ------------------------------------------------------ listen editor

void ConfigWizard::show_listen()
{
  int line = listenList->value();
  listenAddress->value("");
  listenPort->value("");
  listenSSLNo->setonly();
  if (line) {
    std::string e = listenList->text(line) ? listenList->text(line) : "";
    // 7 is the length of "Listen " with its blank, and 10 that of "SSLListen ". For "SSLListen
    // *:443" the rest is "*:443", giving the address "*" and the port "443".
    size_t skip = 7;
    if (e.compare(0, 6, "Listen")) {
      listenSSLYes->setonly();
      skip = 10;
    }
    std::string rest = e.size() > skip ? e.substr(skip) : "";
    // The port follows the last colon, so that IPv6 addresses in brackets
    // ("[::1]:631") keep theirs.
    size_t colon = rest.rfind(':');
    // Without a colon the position is npos, so the whole text becomes the address and the port
    // stays empty.
    listenAddress->value(rest.substr(0, colon).c_str());
    if (colon != std::string::npos)
      listenPort->value(rest.substr(colon + 1).c_str());
  }
  listenWindow->show();
}

// Joins address and port into a complete directive line, which write_network later prints without
// further change.
int ConfigWizard::save_listen()
{
  int ssl = listenSSLYes->value();
  if (!listenAddress->size()) {
    guiAlert("%s", guiString("Please enter an address to listen to or \"*\"."));
    return 0;
  }
  if (!listenPort->size()) {
    // The number is just a suggestion in the message, 443 with SSL and 631 without; the field is
    // not filled in.
    guiAlert(guiString("Please enter a port number such as %d."), ssl ? 443 : 631);
    return 0;
  }
  std::string entry = std::string(ssl ? "SSLListen " : "Listen ") + listenAddress->value() + ":" +
                      listenPort->value();
  store_entry(listenList, entry.substr(0, MAX_LINE));
  listenWindow->hide();
  return 1;
}

// ---------------------------------------------------- location editor

void ConfigWizard::show_auth()
{
  aclList->clear();
  aclEdit->deactivate();
  aclDelete->deactivate();
  location_t *loc = location_at(locations, locationList->value());
  if (loc) {
    authLocation->value(loc->path.c_str());
    guiChoiceSelect(authType, loc->authtype);
    guiChoiceSelect(authClass, loc->authclass);
    guiChoiceSelect(authEncryption, loc->encryption);
    guiChoiceSelect(authSatisfy, loc->satisfy);
    guiChoiceSelect(authOrder, loc->order);
    authName->value(loc->names.c_str());
    for (size_t i = 0; i < loc->acls.size(); i++)
      aclList->add(loc->acls[i].c_str(), line_data(i < loc->acl_lines.size() ? loc->acl_lines[i]
                                                                           : CONFIG_NO_LINE));
  } else {
    authLocation->value("");
    authName->value("");
    authType->value(0);
    authClass->value(0);
    authEncryption->value(1);
    authSatisfy->value(0);
    authOrder->value(0);
  }
  if (authClass->value() == 1 || authClass->value() == 2)
    authName->activate();
  else
    authName->deactivate();
  locationWindow->show();
}

int ConfigWizard::save_auth()
{
  if (!authLocation->size()) {
    guiAlert("%s", guiString("Please enter a location path such as /printers/name, etc."));
    return 0;
  }
  char path[1024];
  vornStrlcpy(path, authLocation->value(), sizeof(path));
  int line = locationList->value();
  location_t *loc = location_at(locations, line);
  // Two records of one path would leave it open which one the server
  // uses; the editor refuses to make a second one.
  location_t *same = find_location(path);
  if (same && same != loc && (!loc || loc->path != path)) {
    guiAlert(guiString("The location %s is already listed."), path);
    return 0;
  }
  if (!loc) {
    loc = add_location(path);
    if (!loc)
      return 0;
  } else if (loc->path != path) {
    loc->path = path;
    std::stable_sort(locations.begin(), locations.end(),
                     [](const location_t &a, const location_t &b) { return a.path < b.path; });
    loc = find_location(path);
  }
  loc->names = std::string(authName->value()).substr(0, LOCATION_TEXT_MAX);
  loc->order = authOrder->value();
  loc->satisfy = authSatisfy->value();
  loc->authtype = authType->value();
  loc->authclass = authClass->value();
  loc->encryption = authEncryption->value();
  loc->acls = list_lines(aclList);
  loc->acl_lines = list_origins(aclList);
  loc->num_acls = (int)loc->acls.size();
  int index = (int)(loc - locations.data());
  show_locations();
  if (line) {
    locationList->select(index + 1);
    locationEdit->activate();
    locationDelete->activate();
  }
  locationWindow->hide();
  return 1;
}

// --------------------------------------------------------- ACL editor

void ConfigWizard::show_acl()
{
  int line = aclList->value();
  aclType->value(0);
  aclFrom->value("");
  if (line) {
    std::string e = aclList->text(line) ? aclList->text(line) : "";
    if (!e.compare(0, 5, "Allow")) {
      aclFrom->value(e.size() > 6 ? e.substr(6).c_str() : "");
    } else {
      aclType->value(1);
      aclFrom->value(e.size() > 5 ? e.substr(5).c_str() : "");
    }
  }
  aclWindow->show();
}

// Changes just the list in the location editor; the record gets the entry when save_auth runs.
int ConfigWizard::save_acl()
{
  if (!aclFrom->size()) {
    guiAlert("%s", guiString("Please enter an address or domain name!"));
    return 0;
  }
  std::string entry = std::string(aclType->value() == 0 ? "Allow " : "Deny ") + aclFrom->value();
  store_entry(aclList, entry.substr(0, MAX_LINE));
  aclWindow->hide();
  return 1;
}

// ------------------------------------------------------------ callbacks

static ConfigWizard *owner(Fl_Widget *w)
{
  // FLTK callbacks are static functions, so each of them has to find its wizard through the widget
  // that was used.
  return guiOwner<ConfigWizard>(w);
}

void ConfigWizard::cb_window(Fl_Widget *w, void *) { owner(w)->hide(); }
void ConfigWizard::cb_helpButton(Fl_Widget *w, void *) { guiHelpShow(owner(w)->help_anchor()); }
// Only hides the windows; nothing is sent, and the next show loads the file again.
void ConfigWizard::cb_cancelButton(Fl_Widget *w, void *) { owner(w)->hide(); }
// This and the next three switches all recompute the whole set of dependent fields, so none needs
// to know which ones are its own.
void ConfigWizard::cb_browsingGroup(Fl_Widget *w, void *) { owner(w)->update_states(); }
void ConfigWizard::cb_preserveJobHistory(Fl_Widget *w, void *) { owner(w)->update_states(); }
void ConfigWizard::cb_keepAlive(Fl_Widget *w, void *) { owner(w)->update_states(); }
void ConfigWizard::cb_classification(Fl_Widget *w, void *) { owner(w)->update_states(); }
void ConfigWizard::cb_browseEdit(Fl_Widget *w, void *) { owner(w)->show_browse(); }
void ConfigWizard::cb_listenEdit(Fl_Widget *w, void *) { owner(w)->show_listen(); }
void ConfigWizard::cb_locationEdit(Fl_Widget *w, void *) { owner(w)->show_auth(); }
void ConfigWizard::cb_aclEdit(Fl_Widget *w, void *) { owner(w)->show_acl(); }
void ConfigWizard::cb_listenOK(Fl_Widget *w, void *) { owner(w)->save_listen(); }
void ConfigWizard::cb_browseOK(Fl_Widget *w, void *) { owner(w)->save_browse(); }
void ConfigWizard::cb_locationOK(Fl_Widget *w, void *) { owner(w)->save_auth(); }
void ConfigWizard::cb_aclOK(Fl_Widget *w, void *) { owner(w)->save_acl(); }
// The editors change their list only on OK, so hiding the window is all that cancelling takes.
void ConfigWizard::cb_listenCancel(Fl_Widget *w, void *) { owner(w)->listenWindow->hide(); }
void ConfigWizard::cb_browseCancel(Fl_Widget *w, void *) { owner(w)->browseWindow->hide(); }
void ConfigWizard::cb_locationCancel(Fl_Widget *w, void *) { owner(w)->locationWindow->hide(); }
void ConfigWizard::cb_aclCancel(Fl_Widget *w, void *) { owner(w)->aclWindow->hide(); }
// Hides the notice but does not end the wait; "restarting" remains set until restart_wait returns.
void ConfigWizard::cb_restartOK(Fl_Widget *w, void *) { owner(w)->restartWindow->hide(); }
void ConfigWizard::cb_browseType(Fl_Widget *w, void *) { owner(w)->browse_type_changed(); }
void ConfigWizard::cb_listenHelp(Fl_Widget *, void *) { guiHelpShow("calvero-sam.html#LISTEN_TO"); }
void ConfigWizard::cb_browseHelp(Fl_Widget *, void *) { guiHelpShow("calvero-sam.html#BROWSE_ADDRESSES"); }
void ConfigWizard::cb_locationHelp(Fl_Widget *, void *) { guiHelpShow("calvero-sam.html#LOCATIONS"); }
void ConfigWizard::cb_aclHelp(Fl_Widget *, void *) { guiHelpShow("calvero-sam.html#ACL_ADDRESSES"); }

void ConfigWizard::cb_okButton(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  // The dialog closes only after a successful upload, so a failed check or transfer leaves the
  // user's input in place.
  if (cw->save_config())
    cw->hide();
}

void ConfigWizard::cb_browseList(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_changed(cw->browseList, cw->browseEdit, cw->browseDelete, &ConfigWizard::show_browse);
}

void ConfigWizard::cb_browseAdd(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_add(cw->browseList, cw->browseEdit, cw->browseDelete, &ConfigWizard::show_browse);
}

void ConfigWizard::cb_browseDelete(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_delete(cw->browseList, cw->browseEdit, cw->browseDelete);
}

void ConfigWizard::cb_browseDefault(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->browseList->clear();
  cw->browseList->add((std::string(guiConfigBrowseWord(BROWSE_SEND)) + " 255.255.255.255").c_str());
  cw->browseEdit->deactivate();
  cw->browseDelete->deactivate();
}

void ConfigWizard::cb_listenList(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_changed(cw->listenList, cw->listenEdit, cw->listenDelete, &ConfigWizard::show_listen);
}

void ConfigWizard::cb_listenAdd(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_add(cw->listenList, cw->listenEdit, cw->listenDelete, &ConfigWizard::show_listen);
}

void ConfigWizard::cb_listenDelete(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_delete(cw->listenList, cw->listenEdit, cw->listenDelete);
}

void ConfigWizard::cb_listenDefault(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->listenList->clear();
  // Fixed at 631, whereas configComplete uses the port of the connection.
  cw->listenList->add("Listen *:631");
  cw->listenEdit->deactivate();
  cw->listenDelete->deactivate();
}

void ConfigWizard::cb_locationList(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_changed(cw->locationList, cw->locationEdit, cw->locationDelete, &ConfigWizard::show_auth);
}

void ConfigWizard::cb_locationAdd(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_add(cw->locationList, cw->locationEdit, cw->locationDelete, &ConfigWizard::show_auth);
}

// The selected record goes, by its line (two blocks of one path may come
// from the file, and the line says which one the user chose).
void ConfigWizard::cb_locationDelete(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  int line = cw->locationList->value();
  // A line of 0 or beyond the array gives null, and then no record is erased.
  if (location_at(cw->locations, line)) {
    cw->locations.erase(cw->locations.begin() + (line - 1));
    cw->num_locations = (int)cw->locations.size();
  }
  // Removes the matching line from the list, so that lines and array positions keep agreeing
  // without a rebuild.
  cw->list_delete(cw->locationList, cw->locationEdit, cw->locationDelete);
}

void ConfigWizard::cb_locationDefault(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  // The records change first, then the list is rebuilt from them. Records the user had are dropped
  // without a question, but the server's file is untouched until a save.
  cw->default_locations();
  cw->show_locations();
}

void ConfigWizard::cb_authClass(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  // Unlike show_auth, this runs on the user's choice; the names typed so far stay in the field
  // even when it is turned off.
  int c = cw->authClass->value();
  if (c == 1 || c == 2)
    cw->authName->activate();
  else
    cw->authName->deactivate();
}

void ConfigWizard::cb_aclList(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_changed(cw->aclList, cw->aclEdit, cw->aclDelete, &ConfigWizard::show_acl);
}

void ConfigWizard::cb_aclAdd(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_add(cw->aclList, cw->aclEdit, cw->aclDelete, &ConfigWizard::show_acl);
}

void ConfigWizard::cb_aclDelete(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  // Takes the line out of the editor's list only; the record still has the entry until the
  // location is confirmed with OK.
  cw->list_delete(cw->aclList, cw->aclEdit, cw->aclDelete);
}
