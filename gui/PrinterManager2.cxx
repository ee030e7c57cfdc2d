// Behaviour of the main window: start-up, locations and history, polling
// the server, the listings, and the window's callbacks.
#include "PrinterManager.h"

#include "AboutDialog.h"
#include "ClassWizard.h"
#include "ConfigWizard.h"
#include "Preferences.h"
#include "PrinterDetails.h"
#include "PrinterOptions.h"
#include "PrinterWizard.h"
#include "gui-dialog.h"
#include "gui-samba.h"

#include <FL/filename.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/Fl_File_Icon.H>
#include <algorithm>
#include <string>
#include <vector>
#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <unistd.h>

// Help pages of the Help menu, by the item's position in the menu table.
static const struct {
  int item;
  const char *page;
} HELP_ITEMS[] = {
  {29, "calvero-sam.html#CONTENTS"},         {30, "calvero-sum.html#CONTENTS"},
  {31, "calvero-sam.html#CLASS_GUI"},        {32, "calvero-sam.html#ADD_GUI"},
  {33, "calvero-sum.html#STANDARD_OPTIONS"}, {34, "calvero-sam.html#CLASS_GUI"},
  {35, "calvero-sum.html#MANAGING_JOBS"},    {36, "calvero-sam.html#GUI_MANAGE"},
};

char *guiLineName(const char *line, char *buf, size_t buflen)
{
  vornStrlcpy(buf, line ? line : "", buflen);
  char *newline = strchr(buf, '\n');
  if (newline)
    *newline = '\0';
  return buf;
}

static void listing_target(PrinterManager *pm, char *target, size_t len);
static gui_line_kind_t line_kind(int op);

// The window object behind a widget (the user data of its window).
static PrinterManager *owner(Fl_Widget *w)
{
  return guiOwner<PrinterManager>(w);
}

// ------------------------------------------------------------ start-up

PrinterManager::PrinterManager(const char *uri)
{
  build_window();
  find_samba();
  prefs = guiPrefsLoad();
  language = nullptr;
  history_index = history_count = 0;
  memset(history, 0, sizeof(history));
  status_text[0] = username[0] = host[0] = listed[0] = '\0';
  strcpy(resource, "/printers/");
  op = VORN_GET_PRINTERS;
  port = ippPort();
  dest_result = 0;
  listed_at = 0;
  polling = poll_asked = poll_again = poll_again_asked = acting = put_off = poll_after_action = 0;
  poll_key = 0;
  held_ = relist_ = 0;
  held_text_[0] = '\0';
  refused_until = 0;
  wait_text[0] = remember_uri[0] = '\0';
  // The companion windows are made when first needed, so that the main
  // window shows without waiting for their layout.
  classWizard = nullptr;
  configWizard = nullptr;
  preferences = nullptr;
  printerWizard = nullptr;
  printerDetails = nullptr;
  aboutDialog = nullptr;
  guiSetWaitHook(window, wait_changed, this);
  guiSetLoginHook(login_changed, this);

  // The bars are shown, so their check marks start set; load_history then
  // hides whichever the preferences turn off.
  toolItem->set();
  locationItem->set();
  // The first poll runs in the background: the window shows before its
  // answer comes.  It starts from the event loop, so that its thread and
  // connection come after the window has been asked for.
  location(uri, 1 | 2 | 4);
  load_history();
  build_dest_dialog();
}

PrinterManager::~PrinterManager()
{
  guiSetLoginHook(nullptr, nullptr);
  drop_poll();
  // The companions go with the window: they tell it nothing any more.
  if (printerWizard)
    printerWizard->on_change(nullptr, nullptr);
  if (classWizard)
    classWizard->on_change(nullptr, nullptr);
  Fl::remove_timeout(hold_check, this);
  hide();
  save_history();
  guiSetWaitHook(nullptr, nullptr, nullptr);
  delete printerWizard;
  delete window;
  delete destDialog;
  delete classWizard;
  delete configWizard;
  delete preferences;
  delete printerDetails;
  delete aboutDialog;
  infoList = nullptr;
  guiPrefsFree(prefs);
}

void PrinterManager::show()
{
  static char name[] = "PrinterManager";
  static char *argv[] = {name, nullptr};
  window->show(1, argv);
}

void PrinterManager::hide()
{
  save_history();
  // A request still under way ends with the window; its end comes back
  // through its key (main() gives the workers a moment at the program's
  // end).
  guiCancelRequest();
  window->hide();
  if (preferences)
    preferences->hide();
  if (configWizard)
    configWizard->hide();
  guiHelpHide();
  if (classWizard)
    classWizard->hide();
  if (printerWizard)
    printerWizard->hide();
  if (printerDetails)
    printerDetails->hide();
  if (aboutDialog)
    aboutDialog->hide();
}

void PrinterManager::color(Fl_Color c)
{
  infoList->color(c);
}

void PrinterManager::find_samba()
{
  const char *path = getenv("PATH");
  guiSambaFind(path, GUI_SAMBA_PATH, "rpcclient", rpcclient_path, sizeof(rpcclient_path));
  guiSambaFind(path, GUI_SAMBA_PATH, "smbclient", smbclient_path, sizeof(smbclient_path));
}

// ----------------------------------------------------------- View toggles

void PrinterManager::toggletoolbar()
{
  int h = toolBar->h();
  if (toolBar->visible()) {
    toolBar->hide();
    toolItem->clear();
    locationBar->position(locationBar->x(), locationBar->y() - h);
    infoList->resize(infoList->x(), infoList->y() - h, infoList->w(), infoList->h() + h);
  } else {
    toolBar->show();
    toolItem->set();
    locationBar->position(locationBar->x(), locationBar->y() + h);
    infoList->resize(infoList->x(), infoList->y() + h, infoList->w(), infoList->h() - h);
  }
  prefs->show_toolbar = toolItem->value() != 0;
  window->redraw();
}

void PrinterManager::togglelocation()
{
  int h = locationBar->h();
  if (locationBar->visible()) {
    locationBar->hide();
    locationItem->clear();
    infoList->resize(infoList->x(), infoList->y() - h, infoList->w(), infoList->h() + h);
  } else {
    locationBar->show();
    locationItem->set();
    infoList->resize(infoList->x(), infoList->y() + h, infoList->w(), infoList->h() - h);
  }
  prefs->show_location = locationItem->value() != 0;
  window->redraw();
}

// -------------------------------------------------------------- locations

const char *PrinterManager::location()
{
  return locationServer->value();
}

// uri split as an IPP URI whatever its scheme, so that a location without
// a port means the configured IPP port ("http://host/" is not port 80).
static void split_location(const char *uri, char *user, size_t userlen, char *host,
                           size_t hostlen, int *port, char *resource, size_t resourcelen)
{
  const char *p = uri;
  while (isalnum((unsigned char)*p) || *p == '+' || *p == '-' || *p == '.')
    p++;
  std::string ipp = p > uri && !strncmp(p, "://", 3) ? std::string("ipp") + p : std::string(uri);
  char scheme[1024];
  httpSeparate(ipp.c_str(), scheme, sizeof(scheme), user, (int)userlen, host, (int)hostlen, port,
               resource, (int)resourcelen);
}

void PrinterManager::location(const char *uri, int flags)
{
  char newuri[1024], hostname[1025];
  int newport;
  split_location(uri ? uri : "", username, sizeof(username), host, sizeof(host), &newport, resource,
                 sizeof(resource));
  port = newport ? newport : ippPort();
  if (!resource[0] || !strcmp(resource, "/"))
    vornStrlcpy(resource, "/printers/", sizeof(resource));
  if (!strchr(resource + 1, '/'))
    vornStrlcat(resource, "/", sizeof(resource));
  if (!gethostname(hostname, sizeof(hostname) - 1)) {
    hostname[sizeof(hostname) - 1] = '\0';
    if (!strcasecmp(hostname, host))
      vornStrlcpy(host, "localhost", sizeof(host));
  }

  int default_port = port == ippPort();
  if (username[0] && !default_port)
    snprintf(newuri, sizeof(newuri), "ipp://%s@%s:%d%s", username, host, port, resource);
  else if (username[0])
    snprintf(newuri, sizeof(newuri), "ipp://%s@%s%s", username, host, resource);
  else if (default_port)
    snprintf(newuri, sizeof(newuri), "ipp://%s%s", host, resource);
  else
    snprintf(newuri, sizeof(newuri), "ipp://%s:%d%s", host, port, resource);

  Fl::remove_timeout(poll_timeout, this);
  locationServer->value(newuri);

  if (flags & 1) {
    if (history_index == 9) {
      memmove(history[0], history[1], sizeof(history[0]) * 9);
      history_index = 8;
      history_count--;
    }
    if (history_count > 0)
      history_index++;
    if (history_index >= history_count)
      history_count = history_index + 1;
    vornStrlcpy(history[history_index], newuri, sizeof(history[0]));
  }
  // A server typed (or given at start-up) becomes a known server only once
  // it has answered with a listing, so that typos never enter the menu.
  if (flags & 2)
    vornStrlcpy(remember_uri, newuri, sizeof(remember_uri));
  else
    remember_uri[0] = '\0';

  // The highlighted lines belong to the listing shown: for another
  // location they go (its actions would act on lines of the old one), for
  // the same one they stay with their actions.
  char target[1024];
  listing_target(this, target, sizeof(target));
  if (strcmp(target, listed)) {
    infoList->deselect();
    set_action_items(0);
  } else {
    update_actions();
  }
  if (history_index > 0) {
    backButton->activate();
    backItem->activate();
  } else {
    backButton->deactivate();
    backItem->deactivate();
  }
  if (history_index < history_count - 1) {
    forwardButton->activate();
    forwardItem->activate();
  } else {
    forwardButton->deactivate();
    forwardItem->deactivate();
  }
  infoList->topline(1);
  infoList->hposition(0);
  toolBar->redraw();
  if (flags & 4) {
    put_off = 1;  // waits to start
    Fl::add_timeout(0.0, first_poll, this);
  } else {
    poll_server(this);
  }
}

// The nine items that need a selection.
void PrinterManager::set_action_items(int active)
{
  Fl_Menu_Item *items[] = {detailsItem, startItem, stopItem, defaultItem, printItem,
                           modifyItem, deleteItem, exportItem, optionsItem};
  for (Fl_Menu_Item *item : items) {
    if (active)
      item->activate();
    else
      item->deactivate();
  }
}

void PrinterManager::update_actions()
{
  set_action_items(0);
  if (!current_line())
    return;
  if (op == IPP_GET_JOBS) {
    deleteItem->activate();
    return;
  }
  if (op != VORN_GET_PRINTERS && op != VORN_GET_CLASSES)
    return;
  Fl_Menu_Item *items[] = {detailsItem, modifyItem, deleteItem, startItem, stopItem,
                           defaultItem, printItem, optionsItem};
  for (Fl_Menu_Item *item : items)
    item->activate();
  if (op == VORN_GET_PRINTERS && rpcclient_path[0] && smbclient_path[0])
    exportItem->activate();
}

void PrinterManager::back()
{
  if (history_index > 0)
    history_index--;
  location(history[history_index], 0);
}

void PrinterManager::forward()
{
  if (history_index < history_count - 1)
    history_index++;
  location(history[history_index], 0);
}

void PrinterManager::printers()
{
  char uri[1024];
  snprintf(uri, sizeof(uri), "ipp://%s:%d/printers/", host, port);
  location(uri, 1);
}

void PrinterManager::classes()
{
  char uri[1024];
  snprintf(uri, sizeof(uri), "ipp://%s:%d/classes/", host, port);
  location(uri, 1);
}

void PrinterManager::jobs()
{
  char uri[1024];
  int line = current_line();
  if (line)
    vornStrlcpy(uri, infoList->line(line)->uri, sizeof(uri));
  else
    snprintf(uri, sizeof(uri), "ipp://%s:%d/jobs/", host, port);
  location(uri, 1);
}

void PrinterManager::load_history()
{
  if ((prefs->show_toolbar != 0) != (toolItem->value() != 0))
    toggletoolbar();
  if ((prefs->show_location != 0) != (locationItem->value() != 0))
    togglelocation();

  locationMenu->items(prefs->num_uris, prefs->uris);
}

void PrinterManager::save_history()
{
  guiPrefsSave(prefs);
}

void PrinterManager::clear_history()
{
  for (int i = 0; i < prefs->num_uris; i++)
    free(prefs->uris[i]);
  free(prefs->uris);
  prefs->uris = nullptr;
  prefs->num_uris = 0;
  guiPrefsAddURI(prefs, locationServer->value());
  load_history();
}

void PrinterManager::reload()
{
  Fl::remove_timeout(poll_timeout, this);
  poll_server(this);
}

void PrinterManager::prefs_cb(Fl_Widget *, void *data)
{
  PrinterManager *pm = (PrinterManager *)data;
  pm->load_history();
  Fl::remove_timeout(poll_timeout, pm);
  poll_server(pm);
}

// ---------------------------------------------------------------- polling

void PrinterManager::poll_timeout(void *data)
{
  ((PrinterManager *)data)->poll(0);
}

void PrinterManager::first_poll(void *data)
{
  ((PrinterManager *)data)->poll(1);
}

void PrinterManager::arm_poll()
{
  Fl::remove_timeout(poll_timeout, this);
  if (prefs->interval > 0)
    Fl::add_timeout(prefs->interval, poll_timeout, this);
}

// Whether a wizard is open, which puts polls off.
static int wizard_shown(PrinterManager *pm);

// Seconds between two looks at whether the wizards holding the window
// are still shown.
static const double HOLD_CHECK = 0.25;

void PrinterManager::poll_server(PrinterManager *pm)
{
  pm->poll(1);
}

int PrinterManager::busy()
{
  return polling || acting || put_off;
}

// Start a poll of the current location; asked: the user asked for it, so
// that its failure is told in an alert (a timer's poll only marks the list
// as old).  While a wizard is open, an action runs or another request
// runs, the poll is put off by a second.
void PrinterManager::poll(int asked)
{
  Fl::remove_timeout(poll_timeout, this);
  Fl::remove_timeout(first_poll, this);
  if (polling) {
    // Its answer would be for the location it was sent for: it gives way.
    poll_again = 1;
    poll_again_asked |= asked;
    guiCancelRequest();
    return;
  }
  poll_asked |= asked;
  put_off = 0;
  if (acting) {
    poll_after_action = 1;   // end_action polls
    return;
  }
  // A wizard holds the poll, except the one that lists its own change.
  if ((wizard_shown(this) && !relist_) || guiRequestRunning()) {
    put_off = 1;
    Fl::add_timeout(1.0, poll_timeout, this);
    return;
  }
  language = guiLanguage();
  ipp_str *request = guiListingRequest(host, port, resource, prefs, &op);
  if (op == VORN_GET_PRINTERS || op == VORN_GET_CLASSES)
    addItem->activate();
  else
    addItem->deactivate();
  polling = 1;
  // The lines are made on the worker as the answer is decoded: the answer
  // is never held whole, and the event loop only swaps the lines in.
  // The lines shown before give their memory (no worker shares them).
  if (spare_ && spare_.use_count() == 1)
    poll_listing_ = std::move(spare_);
  else
    poll_listing_ = std::make_shared<gui_listing_t>();
  spare_.reset();
  guiListingInit(poll_listing_.get(), line_kind(op), prefs, listing_ ? listing_->lines.size() : 0);
  std::shared_ptr<const ipp_group_sink_t> sink(poll_listing_, guiListingSink(poll_listing_.get()));
  poll_key = guiStartRequest(host, port, request, resource, poll_done, this, sink);
  if (!poll_key) {
    poll_listing_.reset();
    polling = 0;
    put_off = 1;
    Fl::add_timeout(1.0, poll_timeout, this);
  }
}

void PrinterManager::poll_done(gui_result_t *result, void *data)
{
  PrinterManager *pm = (PrinterManager *)data;
  pm->polling = 0;
  pm->poll_key = 0;
  std::shared_ptr<gui_listing_t> lines = std::move(pm->poll_listing_);
  int asked = pm->poll_asked;
  pm->poll_asked = 0;
  if (pm->poll_again) {
    // The location changed while it ran: the new one is polled now.
    ippDelete(result->response);
    int again = pm->poll_again_asked;
    pm->poll_again = pm->poll_again_asked = 0;
    pm->poll(again | asked);
    return;
  }
  if (result->preempted) {
    // A request the user asked for went first; the poll follows it.
    ippDelete(result->response);
    pm->poll_asked = asked;
    pm->put_off = 1;
    Fl::add_timeout(1.0, poll_timeout, pm);
    return;
  }
  if (!result->response || result->response->status_code >= 0x0003) {
    pm->poll_failed(result, asked);
    ippDelete(result->response);
    return;
  }
  pm->show_listing(result->response, std::move(lines));
  ippDelete(result->response);
  // The details window follows the poll.
  if (pm->printerDetails && pm->printerDetails->shown())
    pm->printerDetails->refresh();
}

// Abort the poll under way, so that its end, whenever its worker gets
// there, calls nothing of this window, and stop the poll timers.
void PrinterManager::drop_poll()
{
  guiAbortRequest(poll_key);
  poll_key = 0;
  poll_listing_.reset();  // the worker keeps its share until it ends
  polling = poll_again = put_off = 0;
  Fl::remove_timeout(poll_timeout, this);
  Fl::remove_timeout(first_poll, this);
}

// A failed poll.  The list keeps the lines of its location and says how
// old they are; the timer goes on, so that the list is current again as
// soon as the server answers.  Only a poll the user asked for is told in
// an alert.
void PrinterManager::poll_failed(const gui_result_t *result, int asked)
{
  relist_ = 0;
  listing_failed();
  int refused = result->response != nullptr;
  int cancelled = result->cancelled || guiRequestCancelled();
  char reason[1024];
  if (refused)
    snprintf(reason, sizeof(reason), "IPP Error %X - %s", result->response->status_code,
             guiStatusSentence((ipp_status_t)result->response->status_code,
                               guiTargetOfURI(resource)).c_str());
  else
    vornStrlcpy(reason, result->reason, sizeof(reason));
  if (listed[0]) {
    char since[32];
    strftime(since, sizeof(since), "%H:%M:%S", localtime(&listed_at));
    snprintf(status_text, sizeof(status_text), guiString("Not updated since %s: %s"), since, reason);
  } else if (cancelled) {
    vornStrlcpy(status_text, guiString("The request was cancelled."), sizeof(status_text));
  } else if (!result->connected) {
    vornStrlcpy(status_text, guiString("Server not available..."), sizeof(status_text));
  } else if (refused) {
    vornStrlcpy(status_text, reason, sizeof(status_text));
  } else {
    snprintf(status_text, sizeof(status_text), "%s %s", guiString("Unable to process IPP request!"),
             reason);
  }
  show_status(status_text);
  arm_poll();
  if (!asked || cancelled || refused)
    return;
  if (!result->connected)
    guiAlert(guiString("Error: Unable to connect to Calvero server:\n\n\"%s\""), reason);
  else
    guiAlert("%s\n\n%s", guiString("Unable to process IPP request!"), reason);
}

// Lines a spare listing may hold beyond twice the lines listed.
static const size_t SPARE_SLACK = 1024;

// Fill the list from a poll's answer (lines: its lines, made while it was
// decoded; null: read them from the answer), keeping its scroll position
// and the selected entries.
void PrinterManager::show_listing(ipp_str *response, std::shared_ptr<gui_listing_t> lines)
{
  int vpos = infoList->position(), hpos = infoList->hposition();
  // The selection follows the entries, not their line numbers: when a job
  // ends, the job below it must not become selected in its place (a second
  // Delete would cancel a job nobody chose).
  std::unordered_set<std::string> selected = guiListingSelectedURIs(listing_.get());
  int line = infoList->value();
  std::string current = line > 0 && line <= infoList->size() ? infoList->line(line)->uri : "";
  infoList->clear();
  spare_ = std::move(listing_);
  if (!lines) {
    lines = std::make_shared<gui_listing_t>();
    guiListingInit(lines.get(), line_kind(op), prefs);
    guiListingRead(lines.get(), response);
  }
  report(std::move(lines));
  // A spare much larger than the lines now listed would only hold memory.
  if (spare_ && spare_->lines.capacity() > 2 * listing_->lines.size() + SPARE_SLACK)
    spare_.reset();
  infoList->position(vpos);
  infoList->hposition(hpos);
  // The current line is the current entry's again (selected only when it
  // was), else the last selected one.
  if (guiListingSelect(listing_.get(), selected) || !current.empty()) {
    int current_at = 0, last = 0;
    for (int i = 1; i <= infoList->size(); i++) {
      const gui_line_t *l = infoList->line(i);
      if (l->selected)
        last = i;
      if (!current_at && current == l->uri)
        current_at = i;
    }
    int focus = current_at ? current_at : last;
    if (focus)
      infoList->select(focus, infoList->selected(focus));
  }
  if (!select_later_.empty() && find_dest(select_later_.c_str())) {
    std::string uri_or_name = std::move(select_later_);
    select_later_.clear();
    select_dest(uri_or_name.c_str());
  }
  relist_ = 0;
  listing_target(this, listed, sizeof(listed));
  listed_at = time(nullptr);
  // The actions follow the current line (gone when its entry went).
  update_actions();
  if (remember_uri[0]) {
    guiPrefsAddURI(prefs, remember_uri);
    remember_uri[0] = '\0';
    load_history();
  }
}

// The status line shows text whole (wrapped, the list giving way).  Until
// the window is mapped and fitted only the text is set: measuring it would
// load the fonts before the window shows; fit_layout() fits it then.
void PrinterManager::show_status(const char *text)
{
  if (held_) {
    // While a wizard holds the window, the line says so after the text.
    snprintf(held_text_, sizeof(held_text_), "%s%s%s", text ? text : "", text && *text ? "  " : "",
             guiString("A wizard is open: this window takes no input until it is closed."));
    text = held_text_;
  }
  if (!fitted) {
    statusBar->label(text);
    return;
  }
  guiShowStatus(statusBar, text, infoList);
}

// The status line follows the request under way: what it waits for and
// for how long, with Stop in Reload's place once it takes a while.
void PrinterManager::wait_changed(void *data)
{
  PrinterManager *pm = (PrinterManager *)data;
  int running = guiRequestRunning();
  if (running) {
    guiWaitText(pm->wait_text, sizeof(pm->wait_text));
    if (guiWaitSeconds() >= pm->refused_until)
      pm->show_status(pm->wait_text);
  } else {
    pm->show_status(pm->status_text);
  }
  int stop = running && guiWaitSeconds() >= 0.5;
  if (stop == (pm->stopButton->visible() != 0))
    return;
  if (stop) {
    pm->reloadButton->hide();
    pm->stopButton->show();
  } else {
    pm->stopButton->hide();
    pm->reloadButton->show();
  }
  pm->toolBar->redraw();
}

// Whether an action must not run now because a request the user waits for
// runs (or another action): then the user hears a beep and reads why.
int PrinterManager::refuse_busy()
{
  if (!acting && !guiBusy())
    return 0;
  fl_beep();
  show_status(guiString("Another request is under way: wait for it, or press Stop."));
  refused_until = guiWaitSeconds() + 2;
  return 1;
}

// An action for the whole of its run (see begin_action).
class ActionScope {
 public:
  explicit ActionScope(PrinterManager *pm) : pm_(pm) { pm_->begin_action(); }
  ~ActionScope() { pm_->end_action(); }
  ActionScope(const ActionScope &) = delete;
  ActionScope &operator=(const ActionScope &) = delete;

 private:
  PrinterManager *pm_;
};

// While an action runs, polls wait and other actions are refused; a poll
// asked for meanwhile runs when it ends.
void PrinterManager::begin_action()
{
  acting++;
}

void PrinterManager::end_action()
{
  if (--acting > 0 || !poll_after_action)
    return;
  poll_after_action = 0;
  poll(0);
}

// The location a listing of the current location is for.
static void listing_target(PrinterManager *pm, char *target, size_t len)
{
  snprintf(target, len, "ipp://%s:%d%s", pm->host, pm->port, pm->resource);
}

void PrinterManager::listing_failed()
{
  char target[1024];
  listing_target(this, target, sizeof(target));
  if (!strcmp(target, listed))
    return;
  infoList->clear();
  listing_.reset();
  spare_.reset();
  listed[0] = '\0';
  set_action_items(0);
}

static int wizard_shown(PrinterManager *pm)
{
  return (pm->classWizard && pm->classWizard->shown()) ||
         (pm->configWizard && pm->configWizard->shown()) ||
         (pm->printerWizard && pm->printerWizard->shown());
}

// --------------------------------------------------------------- listings

// The icon's line count for printer and class lines.
static int dest_line_count(int bits)
{
  int count = (bits & (PREFS_LABEL_MAKE | PREFS_LABEL_LOCATION | PREFS_LABEL_STATE |
                       PREFS_LABEL_INFO)) ? 1 : 0;
  for (int bit : {PREFS_LABEL_NAME, PREFS_LABEL_MAKE, PREFS_LABEL_LOCATION, PREFS_LABEL_INFO})
    if (bits & bit)
      count++;
  if (bits & PREFS_LABEL_STATE)
    count += 2;
  return count;
}

// The same for job lines.
static int job_line_count(int bits)
{
  int count = (bits & (PREFS_LABEL_MAKE | PREFS_LABEL_LOCATION | PREFS_LABEL_STATE)) ? 1 : 0;
  for (int bit : {PREFS_LABEL_NAME, PREFS_LABEL_MAKE, PREFS_LABEL_LOCATION, PREFS_LABEL_STATE})
    if (bits & bit)
      count++;
  return count;
}

// Label bits of a listing: 0 stands for 3 and is stored back.
static int label_bits(int *pref)
{
  if (!*pref)
    *pref = 3;
  return *pref;
}

// The kind of the lines of a listing operation.
static gui_line_kind_t line_kind(int op)
{
  return op == VORN_GET_PRINTERS ? GUI_LINE_PRINTER : op == VORN_GET_CLASSES ? GUI_LINE_CLASS : GUI_LINE_JOB;
}

// Show lines in the list with the labels of their kind, arm the next poll
// and say how many there are.
void PrinterManager::report(std::shared_ptr<gui_listing_t> lines)
{
  int jobs = lines->kind == GUI_LINE_JOB;
  int bits = label_bits(jobs ? &prefs->label_jobs : &prefs->label_printers);
  int count = jobs ? job_line_count(bits) : dest_line_count(bits);
  infoList->iconsize((uchar)std::min(255, infoList->textsize() * count));
  if (!lines->lines.empty())
    guiListingLoadIcons(lines->kind, bits);
  guiListingShowAll(lines.get());
  infoList->show_lines(lines.get(), bits);
  listing_ = std::move(lines);
  arm_poll();
  const char *found = jobs ? guiString("%d job(s) found.")
                           : listing_->kind == GUI_LINE_CLASS ? guiString("%d class(es) found.")
                                                              : guiString("%d printer(s) found.");
  snprintf(status_text, sizeof(status_text), found, infoList->size());
  show_status(status_text);
  window->redraw();
}

void PrinterManager::report_dests(ipp_str *response, int classes)
{
  std::shared_ptr<gui_listing_t> lines = std::make_shared<gui_listing_t>();
  guiListingInit(lines.get(), classes ? GUI_LINE_CLASS : GUI_LINE_PRINTER, prefs);
  guiListingRead(lines.get(), response);
  report(std::move(lines));
}

void PrinterManager::report_printers(ipp_str *response)
{
  report_dests(response, 0);
}

void PrinterManager::report_classes(ipp_str *response)
{
  report_dests(response, 1);
}

void PrinterManager::report_jobs(ipp_str *response)
{
  std::shared_ptr<gui_listing_t> lines = std::make_shared<gui_listing_t>();
  guiListingInit(lines.get(), GUI_LINE_JOB, prefs);
  guiListingRead(lines.get(), response);
  report(std::move(lines));
}

// The shown line of a destination by URI, else by name (exact, then
// ignoring case); 0 for none.
int PrinterManager::find_dest(const char *uri_or_name)
{
  int by_case = 0;
  for (int i = 1; i <= infoList->size(); i++) {
    const gui_line_t *l = infoList->line(i);
    if (!strcmp(l->uri, uri_or_name) || (l->kind != GUI_LINE_JOB && !strcmp(l->name, uri_or_name)))
      return i;
    if (!by_case && l->kind != GUI_LINE_JOB && !strcasecmp(l->name, uri_or_name))
      by_case = i;
  }
  return by_case;
}

int PrinterManager::select_dest(const char *uri_or_name)
{
  if (!uri_or_name || !*uri_or_name)
    return 0;
  int line = find_dest(uri_or_name);
  if (!line) {
    select_later_ = uri_or_name;
    return 0;
  }
  select_later_.clear();
  select_line(line);
  return 1;
}

void PrinterManager::infoListCB()
{
  if (Fl::event_clicks() && open_line(infoList->value()))
    return;
  update_actions();
}

int PrinterManager::open_line(int line)
{
  if (op != VORN_GET_PRINTERS && op != VORN_GET_CLASSES)
    return 0;
  if (line < 1 || line > infoList->size())
    return 0;
  char uri[1024];
  vornStrlcpy(uri, infoList->line(line)->uri, sizeof(uri));
  location(uri, 1);
  return 1;
}

void PrinterManager::select_line(int line)
{
  infoList->deselect();
  infoList->select(line);
  infoList->make_visible(line);
  update_actions();
}

int PrinterManager::list_event(int event)
{
  int plain = !(Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META));
  if (event == FL_KEYBOARD && plain) {
    int key = Fl::event_key();
    if (key == FL_Enter || key == FL_KP_Enter)
      return open_line(current_line());
    if ((key == FL_Up || key == FL_Down) && infoList->size() > 0) {
      // The selection moves, not only the focus box, so that the actions
      // act on the line the user sees marked.
      int line = infoList->value();
      if (line < 1 || line > infoList->size())
        line = key == FL_Up ? infoList->size() : 1;
      else if (key == FL_Up && line > 1)
        line--;
      else if (key == FL_Down && line < infoList->size())
        line++;
      select_line(line);
      return 1;
    }
    return 0;
  }
  if (event == FL_SHORTCUT && (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META | FL_SHIFT)) == FL_CTRL &&
      (Fl::event_key() == 'r' || Fl::event_key() == 'R')) {
    reload();
    return 1;
  }
  if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE) {
    int line = infoList->line_at(Fl::event_y());
    if (line < 1 || line > infoList->size())
      return 1;  // beside the lines: nothing to act on
    infoList->take_focus();
    select_line(line);
    popup_actions(Fl::event_x(), Fl::event_y());
    return 1;
  }
  return 0;
}

void PrinterManager::popup_actions(int x, int y)
{
  // The Action menu's own items (the table's first submenu), with the
  // states the menu bar shows.
  const Fl_Menu_Item *chosen = (menu_menuBar + 1)->popup(x, y, nullptr, nullptr, menuBar);
  if (chosen && chosen->callback())
    chosen->do_callback(menuBar);
}

// ------------------------------------------------ companions and actions

PrinterWizard *PrinterManager::printer_wizard()
{
  if (!printerWizard) {
    printerWizard = new PrinterWizard();
    printerWizard->on_change(companion_changed, this);
  }
  return printerWizard;
}

ClassWizard *PrinterManager::class_wizard()
{
  if (!classWizard) {
    classWizard = new ClassWizard();
    classWizard->on_change(companion_changed, this);
  }
  return classWizard;
}

// What a wizard tells the window (the wizards are the window's own and go
// with it, so data is always the window).
void PrinterManager::companion_changed(gui_change_t what, const char *name, void *data)
{
  PrinterManager *pm = (PrinterManager *)data;
  if (what == GUI_CLOSED) {
    if (!wizard_shown(pm))
      pm->release_input();
    return;
  }
  pm->dest_changed(name);
}

void PrinterManager::dest_changed(const char *name)
{
  if (!name || !*name || !window->shown())
    return;
  // Listed now, also while the wizard stays open on its last pane; the
  // line is selected once the listing shows it.
  select_later_ = name;
  relist_ = 1;
  Fl::remove_timeout(poll_timeout, this);
  poll(0);
}

void PrinterManager::hold_input()
{
  if (!wizard_shown(this) || !window->shown())
    return;
  Fl_Widget *parts[] = {menuBar, toolBar, locationBar, infoList};
  for (Fl_Widget *w : parts)
    w->deactivate();
  held_ = 1;
  show_status(status_text);
  Fl::remove_timeout(hold_check, this);
  Fl::add_timeout(HOLD_CHECK, hold_check, this);
}

void PrinterManager::release_input()
{
  Fl::remove_timeout(hold_check, this);
  if (!held_)
    return;
  held_ = 0;
  Fl_Widget *parts[] = {menuBar, toolBar, locationBar, infoList};
  for (Fl_Widget *w : parts)
    w->activate();
  show_status(status_text);
  window->redraw();
  // The poll the wizard held comes now.
  if (!polling && window->shown()) {
    Fl::remove_timeout(poll_timeout, this);
    poll(0);
  }
}

// A wizard without a word of its own when it closes (the configuration
// editor) is looked for this often.
void PrinterManager::hold_check(void *data)
{
  PrinterManager *pm = (PrinterManager *)data;
  if (!wizard_shown(pm)) {
    pm->release_input();
    return;
  }
  Fl::repeat_timeout(HOLD_CHECK, hold_check, data);
}

ConfigWizard *PrinterManager::config_wizard()
{
  if (!configWizard)
    configWizard = new ConfigWizard("", 0);
  return configWizard;
}

Preferences *PrinterManager::preferences_dialog()
{
  if (!preferences) {
    preferences = new Preferences();
    preferences->callback(prefs_cb, this);
  }
  return preferences;
}

void PrinterManager::show_details()
{
  int line = current_line();
  if (!line || (op != VORN_GET_PRINTERS && op != VORN_GET_CLASSES))
    return;
  const gui_line_t *l = infoList->line(line);
  if (!printerDetails)
    printerDetails = new PrinterDetails();
  printerDetails->show(host, port, l->uri, l->name, l->kind == GUI_LINE_CLASS);
}

void PrinterManager::show_about()
{
  if (!aboutDialog)
    aboutDialog = new AboutDialog();
  aboutDialog->show();
}

void PrinterManager::add_dest()
{
  if (refuse_busy())
    return;
  ActionScope scope(this);
  if (strstr(history[history_index], "/classes/") && !class_wizard()->busy_) {
    classWizard->server(host);
    classWizard->port(port);
    classWizard->value(nullptr);
    classWizard->show();
    hold_input();
    return;
  }
  if (!strstr(history[history_index], "/printers/") || !printer_wizard())
    return;
  printerWizard->server(host);
  printerWizard->port(port);
  printerWizard->clear();
  printerWizard->show();
  hold_input();
  // Polls wait while the wizard is open; this one comes soon after it closes.
  Fl::remove_timeout(poll_timeout, this);
  Fl::add_timeout(1.0, poll_timeout, this);
}

void PrinterManager::modify_dest()
{
  if (refuse_busy())
    return;
  ActionScope scope(this);
  int line = current_line();
  std::string name = line ? infoList->line(line)->name : "";
  if (strstr(history[history_index], "/classes/")) {
    if (name.empty() || class_wizard()->busy_)
      return;
    classWizard->server(host);
    classWizard->port(port);
    // Freed first, so that showing it does not load the class it showed last
    // (which may be gone by now) before the one asked for.
    classWizard->value(nullptr);
    classWizard->show();
    hold_input();
    classWizard->value(name.c_str());
    return;
  }
  if (!strstr(history[history_index], "/printers/") || line <= 0 || !printer_wizard())
    return;
  printerWizard->server(host);
  printerWizard->port(port);
  printerWizard->show();
  hold_input();
  printerWizard->value(name.c_str());
  Fl::remove_timeout(poll_timeout, this);
  Fl::add_timeout(1.0, poll_timeout, this);
}

void PrinterManager::settings()
{
  preferences_dialog();
  // Chosen again while it is open: the edits in it stay.
  if (preferences->shown()) {
    preferences->show();
    return;
  }
  preferences->prefs(prefs);
  preferences->show();
  guiRunDialog(preferences->window_);
  // Cancel leaves the file as it was.
  if (preferences->accepted())
    guiPrefsSave(prefs);
  char uri[1024];
  vornStrlcpy(uri, locationServer->value(), sizeof(uri));
  location(uri, 0);
}

void PrinterManager::show_server_config()
{
  if (refuse_busy())
    return;
  ActionScope scope(this);
  config_wizard()->server(host, port);
  configWizard->show();
  hold_input();
}

// -------------------------------------------------------------- callbacks

void PrinterManager::cb_window(Fl_Widget *w, void *)
{
  // FLTK closes a window on Escape; the main window closes only by Quit,
  // Ctrl+Q or the window manager (a second Escape for a menu must not end
  // the program).
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
    return;
  owner(w)->hide();
}
void PrinterManager::cb_detailsItem(Fl_Widget *w, void *) { owner(w)->show_details(); }
void PrinterManager::cb_aboutItem(Fl_Widget *w, void *) { owner(w)->show_about(); }
void PrinterManager::cb_addItem(Fl_Widget *w, void *) { owner(w)->add_dest(); }
void PrinterManager::cb_modifyItem(Fl_Widget *w, void *) { owner(w)->modify_dest(); }
void PrinterManager::cb_deleteItem(Fl_Widget *w, void *) { owner(w)->delete_dests(); }
void PrinterManager::cb_startItem(Fl_Widget *w, void *) { owner(w)->start_stop_dests(1); }
void PrinterManager::cb_stopItem(Fl_Widget *w, void *) { owner(w)->start_stop_dests(0); }
void PrinterManager::cb_defaultItem(Fl_Widget *w, void *) { owner(w)->set_default(); }
void PrinterManager::cb_exportItem(Fl_Widget *w, void *) { owner(w)->export_dests(); }
void PrinterManager::cb_optionsItem(Fl_Widget *w, void *) { owner(w)->set_options(); }
void PrinterManager::cb_printItem(Fl_Widget *w, void *) { owner(w)->send_test_pages(); }
void PrinterManager::cb_loginItem(Fl_Widget *w, void *) { owner(w)->login_as(); }
void PrinterManager::cb_quitItem(Fl_Widget *w, void *) { owner(w)->hide(); }
void PrinterManager::cb_backItem(Fl_Widget *w, void *) { owner(w)->back(); }
void PrinterManager::cb_forwardItem(Fl_Widget *w, void *) { owner(w)->forward(); }
void PrinterManager::cb_reloadItem(Fl_Widget *w, void *) { owner(w)->reload(); }
void PrinterManager::cb_printersItem(Fl_Widget *w, void *) { owner(w)->printers(); }
void PrinterManager::cb_classesItem(Fl_Widget *w, void *) { owner(w)->classes(); }
void PrinterManager::cb_jobsItem(Fl_Widget *w, void *) { owner(w)->jobs(); }
void PrinterManager::cb_serverItem(Fl_Widget *w, void *) { owner(w)->show_server_config(); }
void PrinterManager::cb_toolItem(Fl_Widget *w, void *) { owner(w)->toggletoolbar(); }
void PrinterManager::cb_locationItem(Fl_Widget *w, void *) { owner(w)->togglelocation(); }
void PrinterManager::cb_clearItem(Fl_Widget *w, void *) { owner(w)->clear_history(); }
void PrinterManager::cb_settingsItem(Fl_Widget *w, void *) { owner(w)->settings(); }
void PrinterManager::cb_backButton(Fl_Widget *w, void *) { owner(w)->back(); }
void PrinterManager::cb_forwardButton(Fl_Widget *w, void *) { owner(w)->forward(); }
void PrinterManager::cb_printersButton(Fl_Widget *w, void *) { owner(w)->printers(); }
void PrinterManager::cb_classesButton(Fl_Widget *w, void *) { owner(w)->classes(); }
void PrinterManager::cb_jobsButton(Fl_Widget *w, void *) { owner(w)->jobs(); }
void PrinterManager::cb_configButton(Fl_Widget *w, void *) { owner(w)->show_server_config(); }
void PrinterManager::cb_infoList(Fl_Widget *w, void *) { owner(w)->infoListCB(); }

void PrinterManager::cb_reloadButton(Fl_Widget *w, void *) { owner(w)->reload(); }

void PrinterManager::cb_stopButton(Fl_Widget *, void *)
{
  guiCancelRequest();
}

void PrinterManager::cb_locationServer(Fl_Widget *w, void *)
{
  PrinterManager *pm = owner(w);
  char uri[1024];
  vornStrlcpy(uri, pm->locationServer->value(), sizeof(uri));
  pm->location(uri, 3);
}

void PrinterManager::cb_locationMenu(Fl_Widget *w, void *)
{
  PrinterManager *pm = owner(w);
  const char *chosen = LocationMenu::uri(pm->locationMenu->mvalue());
  if (!chosen)
    return;
  char uri[1024];
  vornStrlcpy(uri, chosen, sizeof(uri));
  pm->location(uri, 1);
}

void PrinterManager::cb_helpItem(Fl_Widget *w, void *)
{
  const Fl_Menu_Item *item = ((Fl_Menu_ *)w)->mvalue();
  for (const auto &help : HELP_ITEMS)
    if (item == menu_menuBar + help.item)
      guiHelpShow(help.page);
}

void PrinterManager::cb_destOK(Fl_Widget *w, void *)
{
  PrinterManager *pm = owner(w);
  pm->dest_result = 1;
  pm->destDialog->hide();
}

void PrinterManager::cb_destCancel(Fl_Widget *w, void *)
{
  PrinterManager *pm = owner(w);
  pm->dest_result = 0;
  pm->destDialog->hide();
}

void PrinterManager::cb_destHelp(Fl_Widget *, void *)
{
  guiHelpShow("calvero-sam.html#STARTSTOP");
}

// ---------------------------------------------------------------- actions

std::vector<std::string> PrinterManager::selected_names()
{
  std::vector<std::string> names;
  for (int i = 1; i <= infoList->size(); i++) {
    const gui_line_t *l = infoList->line(i);
    if (l->selected)
      names.push_back(l->kind == GUI_LINE_JOB ? guiLineJobNumber(l) : l->name);
  }
  return names;
}

// Names joined by ", ", at most max of them, then "..." for the rest.
static std::string join_names(const std::vector<std::string> &names, size_t max)
{
  std::string text;
  for (size_t i = 0; i < names.size() && i < max; i++)
    text += (i ? ", " : "") + names[i];
  if (names.size() > max)
    text += ", ...";
  return text;
}

// printf into a string of any length.
static std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static std::string format(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  char small[512];
  int n = vsnprintf(small, sizeof(small), fmt, ap);
  va_end(ap);
  if (n < (int)sizeof(small))
    return small;
  std::vector<char> big((size_t)n + 1);
  va_start(ap, fmt);
  vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  return big.data();
}

// The most names a question or the Start/Stop dialog lists.
static const size_t FEW_NAMES = 5;

std::string guiDeleteQuestion(int op, const std::vector<std::string> &names)
{
  size_t n = names.size();
  if (op == IPP_GET_JOBS)
    return n == 1 ? format(guiString("Cancel the job %s?"), names[0].c_str())
                  : format(guiString("Cancel %d jobs?"), (int)n);
  int classes = op == VORN_GET_CLASSES;
  if (n == 1)
    return format(classes ? guiString("Delete the class \"%s\"?") : guiString("Delete the printer \"%s\"?"),
                  names[0].c_str());
  if (n <= FEW_NAMES)
    return format(classes ? guiString("Delete %d classes (%s)?") : guiString("Delete %d printers (%s)?"),
                  (int)n, join_names(names, n).c_str());
  return format(classes ? guiString("Delete %d classes?") : guiString("Delete %d printers?"), (int)n);
}

std::string guiDestTarget(const std::vector<std::string> &names, int classes, int width)
{
  if (names.empty())
    return "";
  if (names.size() == 1)
    return format(classes ? guiString("Class: %s") : guiString("Printer: %s"), names[0].c_str());
  const char *fmt = classes ? guiString("%d classes: %s") : guiString("%d printers: %s");
  // As many names as fit (the count is always there).
  for (size_t shown = std::min(names.size(), FEW_NAMES); shown > 0; shown--) {
    std::string text = format(fmt, (int)names.size(), join_names(names, shown).c_str());
    if (fl_width(text.c_str()) <= width)
      return text;
  }
  return format(fmt, (int)names.size(), "...");
}

// text as a printf format shows it ("%" doubled).
static std::string printf_literal(const std::string &text)
{
  std::string out;
  for (char c : text)
    out += c == '%' ? std::string("%%") : std::string(1, c);
  return out;
}

void PrinterManager::start_stop_dests(int start)
{
  if (refuse_busy())
    return;
  ActionScope scope(this);
  int classes = op == VORN_GET_CLASSES;
  // The names are taken first: a poll may rebuild the list while the
  // dialog is open.
  std::vector<std::string> names = selected_names();
  if (names.empty())
    return;
  http_t *http = guiConnect(host, port, nullptr, GUI_WITHOUT_REASON);
  if (!http)
    return;
  dest_result = -1;
  set_dest_target(names, classes);
  destReason->value("");
  destAccepting->value(start);
  destEnabled->value(start);
  guiRunDialog(destDialog);
  if (dest_result != 1) {
    httpClose(http);
    return;
  }

  // Each destination's failure is collected and told once at the end, one
  // line each; success for several needs no box (the list shows it).
  int enabled = destEnabled->value();
  std::vector<std::string> failures;
  for (const std::string &name : names) {
    char uri[1024];
    snprintf(uri, sizeof(uri), "ipp://%s/%s/%s", host, classes ? "classes" : "printers", name.c_str());
    ipp_str *request = guiNewRequest(classes ? VORN_ADD_CLASS : VORN_ADD_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", (char)destAccepting->value());
    ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", enabled ? 3 : 5);
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-state-message", nullptr,
                 destReason->value());
    // A refusal of the user is told at once, with the offer to log in as
    // another user (and the stop sent again as that user); the name leads
    // its words when several go.
    gui_target_t target = guiTarget(classes ? GUI_TARGET_CLASS : GUI_TARGET_PRINTER, name.c_str(),
                                    classes ? VORN_ADD_CLASS : VORN_ADD_PRINTER);
    std::string refused = guiString("Unable to start/stop destination - %s");
    if (names.size() > 1)
      refused = printf_literal(name) + ": " + refused;
    int told = 0;
    ipp_str *response = guiActionRequest(http, request, "/admin/", nullptr, refused.c_str(), &target, &told);
    if (told) {
      ippDelete(response);
      continue;
    }
    if (!response && guiRequestCancelled()) {
      // The user cancelled the login: the others would ask again.
      guiMessage("%s", guiString("The request was cancelled."));
      break;
    }
    std::string failed;
    if (!response)
      failed = guiString("Unable to send start/stop destination request!");
    else if (response->status_code >= 0x0003)
      failed = guiStatusMessage(format(guiString("Unable to start/stop destination - %s"),
                                       ippErrorString(response->status_code)).c_str(),
                                (ipp_status_t)response->status_code, target);
    ippDelete(response);
    if (!failed.empty())
      failures.push_back(names.size() > 1 ? name + ": " + failed : failed);
    else if (names.size() == 1)
      guiMessage(enabled ? guiString("Destination %s has been started.")
                         : guiString("Destination %s has been stopped."),
                 name.c_str());
  }
  httpClose(http);
  if (!failures.empty()) {
    std::string text;
    // One line each; a failure that carries its reason stands apart.
    for (const std::string &f : failures) {
      if (!text.empty())
        text += text.find('\n') != std::string::npos || f.find('\n') != std::string::npos ? "\n\n" : "\n";
      text += f;
    }
    guiAlert("%s", text.c_str());
  }
  char current[1024];
  vornStrlcpy(current, locationServer->value(), sizeof(current));
  location(current, 0);
}

// The list's current line, or 0 when no line is current (an empty list, a
// click beside the lines, the current entry gone at a refresh).  A line
// that is not selected is not current: a multiple-selection list keeps
// pointing at a line after it was deselected.
int PrinterManager::current_line()
{
  int line = infoList->value();
  return line >= 1 && line <= infoList->size() && infoList->selected(line) ? line : 0;
}

void PrinterManager::set_default()
{
  if (refuse_busy())
    return;
  ActionScope scope(this);
  int line = current_line();
  if (!line)
    return;
  std::string chosen = infoList->line(line)->name;
  const char *name = chosen.c_str();
  // Every user's change needs the server (the option file is written
  // against its listing): without it nothing is written and the default
  // server is not pointed at a server that cannot be reached.
  http_t *http = guiConnect(host, port, nullptr, GUI_WITHOUT_REASON);
  if (!http)
    return;
  // The administrator's default is the server's, and the system option
  // file with it: when the server did not take it (no answer, a refusal)
  // the alert is the whole outcome, and nothing here claims the default
  // that the server did not confirm.
  if (getuid() == 0) {
    char uri[1024];
    snprintf(uri, sizeof(uri), "ipp://%s/printers/%s", host, name);
    ipp_str *request = guiNewRequest(VORN_SET_DEFAULT);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ipp_str *response = guiSend(http, request, "/admin/", nullptr, guiString("Unable to send set default request!"),
                                guiString("Unable to set server default printer!\n\n%s"), GUI_WITHOUT_REASON);
    if (!response) {
      httpClose(http);
      return;
    }
    ippDelete(response);
  }
  httpClose(http);

  // A destination the server no longer lists must not take the default
  // away from the one the file names.
  int saved = guiSetDefaultDest(host, port, name);
  if (saved < 0)
    guiMessage(guiString("Unable to find information on printer %s!\n"), name);
  if (saved <= 0)
    return;  // told
  // The port belongs to the server: without it the next start would look
  // for this server on the default port.
  char server[1100];
  if (port == 631)
    vornStrlcpy(server, host, sizeof(server));
  else
    snprintf(server, sizeof(server), "%s:%d", host, port);
  if (guiSetDefaultServer(server))
    guiMessage(guiString("Default destination set to %s."), name);
}

void PrinterManager::delete_dests()
{
  if (refuse_busy())
    return;
  ActionScope scope(this);
  int jobs_list = op == IPP_GET_JOBS, classes = op == VORN_GET_CLASSES;
  // The question names what goes (jobs by number, the last part of their
  // URI) and answers No to Enter: deleting needs a deliberate Yes.
  std::vector<std::string> names = selected_names();
  if (names.empty())
    return;
  if (!guiAskNo("%s", guiDeleteQuestion(op, names).c_str()))
    return;
  http_t *http = guiConnect(host, port, nullptr, GUI_WITHOUT_REASON);
  if (!http)
    return;
  // The lines are read again after the question (a poll may have brought
  // new ones meanwhile; the selection follows the entries).
  for (int i = 1; i <= infoList->size(); i++) {
    if (!infoList->selected(i))
      continue;
    const char *uri = infoList->line(i)->uri;
    ipp_str *request;
    if (jobs_list) {
      request = guiNewRequest(IPP_CANCEL_JOB);
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                   guiUserFor(host, port));
    } else {
      request = guiNewRequest(classes ? VORN_DELETE_CLASS : VORN_DELETE_PRINTER);
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
      ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
      ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", 3);
    }
    ippDelete(guiSend(http, request, jobs_list ? "/jobs/" : "/admin/", nullptr,
                      jobs_list ? guiString("Unable to send cancel job request!")
                                : guiString("Unable to send delete destination request!"),
                      jobs_list ? guiString("Unable to cancel job - %s")
                                : guiString("Unable to delete destination - %s"),
                      GUI_WITHOUT_REASON));
  }
  httpClose(http);
  Fl::remove_timeout(poll_timeout, this);
  poll_server(this);
}

void PrinterManager::login_as()
{
  if (refuse_busy())
    return;
  guiAskLogin(host, port);   // the status line tells (login_changed)
}

void PrinterManager::login_changed(const char *login_host, int login_port, void *data)
{
  PrinterManager *pm = (PrinterManager *)data;
  char name[HTTP_MAX_HOST];
  if (login_port != pm->port || vornStrcasecmp(guiServerName(pm->host, name, sizeof(name)), login_host))
    return;
  // The line says who the program is now for this server (from the Action
  // menu or a refusal's offer), until a listing tells its own news.
  char server[sizeof(pm->host) + sizeof(":65535")];
  if (pm->port == ippPort())
    vornStrlcpy(server, pm->host, sizeof(server));
  else
    snprintf(server, sizeof(server), "%s:%d", pm->host, pm->port);
  snprintf(pm->status_text, sizeof(pm->status_text), guiString("Requests to %s now go as %s."), server,
           guiUserFor(pm->host, pm->port));
  pm->show_status(pm->status_text);
}

void PrinterManager::send_test_pages()
{
  if (refuse_busy())
    return;
  ActionScope scope(this);
  // The names are copied first: a poll under way may replace the lines
  // while a page is sent.
  for (const std::string &name : selected_names())
    guiSendTestPage(host, port, name.c_str());
}

// The options dialog on the screen, if any: one at a time, or the second
// one's save would be overwritten by the first one's older list.
static PrinterOptions *options_dialog;

// For a destination whose server has no driver file: ask the server's
// queue for the printer's job-template attributes and make a driver file
// of them into a temporary file (its name into ppdname, which the caller
// removes); 1, or 0 after telling the user why there is none.
static int driver_from_queue(const char *uri, const char *name, const char *server, int port,
                             const char *resource, char *ppdname, size_t ppdlen)
{
  ipp_str *request = guiNewRequest(IPP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  // The media database comes only when it is asked for by name.
  static const char *const WANTED[] = {"job-template", "printer-description", "media-col-database"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                (int)(sizeof(WANTED) / sizeof(WANTED[0])), nullptr, WANTED);
  char unsent[1024];
  snprintf(unsent, sizeof(unsent), guiString("Unable to ask %s for its options."), name);
  ipp_str *response = guiRequest(server, port, request, resource, nullptr, unsent,
                                 guiString("Unable to get the options of the printer - %s"));
  if (!response)
    return 0;
  const char *made = ppdFileFromIPP(response, ppdname, ppdlen);
  ippDelete(response);
  if (made)
    return 1;
  if (vornLastError() == IPP_NOT_POSSIBLE)
    guiMessage(guiString("%s has no driver file and does not describe its options either, so there are no "
                         "options to set.\n\n%s"),
               name, vornLastErrorString());
  else
    guiAlert("%s", vornLastErrorString());
  return 0;
}

// Fetch and open the driver file of a destination from the server its URI
// names, or when the server has none make one from the printer's
// attributes (*made is then 1); the file (its temporary copy's name goes
// into ppdname, which the caller removes) or null after telling the user
// why there is none.
static ppd_file_t *open_driver(const destination_t *dest, const char *name, char *ppdname,
                               size_t ppdlen, int *made)
{
  char scheme[1024], user[1024], server[1024], path[1024];
  int server_port;
  httpSeparate(dest->uri, scheme, sizeof(scheme), user, sizeof(user), server, sizeof(server),
               &server_port, path, sizeof(path));
  const char *slash = strrchr(path, '/');
  const char *file = guiGetPPD(server, server_port, slash ? slash + 1 : path);
  ppdname[0] = '\0';
  *made = 0;
  if (!file && vornLastError() == IPP_NOT_FOUND) {
    if (!driver_from_queue(dest->uri, name, server, server_port, path, ppdname, ppdlen))
      return nullptr;
    *made = 1;
  } else if (!file) {
    guiAlert(guiString("Unable to get the driver file of %s: %s"), name, vornLastErrorString());
    return nullptr;
  } else {
    vornStrlcpy(ppdname, file, ppdlen);
  }
  ppd_file_t *ppd = ppdOpenFile(ppdname);
  if (!ppd) {
    int line = 0;
    ppd_status_t status = ppdLastError(&line);
    guiAlert(guiString("Unable to read the driver file of %s: %s (line %d)"), name,
             ppdErrorString(status), line);
    unlink(ppdname);
    ppdname[0] = '\0';
  }
  return ppd;
}

// What the options dialog on the screen started from: the saved options
// it was filled with, and what it would have saved right then.
typedef struct {
  int num_saved;
  vorn_option_t *saved;
  int num_start;
  vorn_option_t *start;
} options_start_t;
static options_start_t options_start;

// Save the dialog's state as the defaults of name over what the option
// files say at the moment of writing (another window or program may have
// saved since the dialog opened): the saved options the dialog does not
// show stay, and so does another program's change of an option this
// dialog left alone.  1 when saved (0 after telling why not).
int PrinterManager::save_options(const char *name, PrinterOptions *dialog)
{
  int saved = guiSaveDestOptions(host, port, name, nullptr,
                                 [dialog](int num_fresh, vorn_option_t *fresh, vorn_option_t **options) {
    vorn_option_t *mine = nullptr;
    int num_mine = dialog->merge_options(num_fresh, fresh, &mine);
    int n = guiRebaseOptions(options_start.num_saved, options_start.saved, options_start.num_start,
                             options_start.start, num_mine, mine, num_fresh, fresh, options);
    vornFreeOptions(num_mine, mine);
    return n;
  });
  if (saved < 0)
    guiMessage(guiString("Unable to find information on printer %s!\n"), name);
  return saved > 0;
}

void PrinterManager::set_options()
{
  if (refuse_busy())
    return;
  ActionScope scope(this);
  if (options_dialog) {
    options_dialog->show();  // raise the one already open
    return;
  }
  // The destination: the one whose jobs are listed, else the current line's.
  std::string chosen;
  if (op == IPP_GET_JOBS) {
    const char *slash = strrchr(locationServer->value(), '/');
    chosen = slash ? slash + 1 : "";
  } else {
    int line = current_line();
    if (!line)
      return;
    chosen = infoList->line(line)->name;
  }
  const char *name = chosen.c_str();
  if (!name[0])
    return;

  destination_t *dests = nullptr;
  int count = guiGetDests(host, port, &dests);
  if (!dests)
    return;  // told by guiGetDests
  destination_t *dest = guiGetDest(name, nullptr, count, dests);
  if (!dest || !dest->uri) {
    guiMessage(guiString("Unable to find information on printer %s!\n"), name);
    guiFreeDests(count, dests);
    return;
  }
  char ppdname[1024];
  int made = 0;
  ppd_file_t *ppd = open_driver(dest, name, ppdname, sizeof(ppdname), &made);
  if (!ppd) {
    guiFreeDests(count, dests);
    return;
  }

  PrinterOptions *dialog = new PrinterOptions();
  options_dialog = dialog;
  // A server without a driver file for the printer passes the options to
  // it under the names the printer gave them.
  dialog->ipp_names = made;
  dialog->window->set_modal();
  dialog->label(name);
  dialog->show_options();
  ppdMarkDefaults(ppd);
  dialog->value(ppd);
  dialog->set_banners(dest->num_job_sheets, dest->job_sheets);
  dialog->set_options(dest->num_options, dest->options, 1);
  options_start.num_saved = 0;
  for (int i = 0; i < dest->num_options; i++)
    options_start.num_saved = vornAddOption(dest->options[i].name, dest->options[i].value,
                                            options_start.num_saved, &options_start.saved);
  options_start.num_start = dialog->merge_options(dest->num_options, dest->options, &options_start.start);
  guiFreeDests(count, dests);
  dialog->show();
  guiRunDialog(dialog->window);

  if (dialog->changed() && save_options(name, dialog))
    guiMessage(guiString("Default options saved for %s."), name);
  vornFreeOptions(options_start.num_saved, options_start.saved);
  vornFreeOptions(options_start.num_start, options_start.start);
  memset(&options_start, 0, sizeof(options_start));
  options_dialog = nullptr;
  delete dialog;
  ppdClose(ppd);
  unlink(ppdname);
}

// ------------------------------------------------------- export to SAMBA

// What became of one printer of an export.
enum { EXPORT_SKIPPED, EXPORT_DONE, EXPORT_FAILED };

// 1 while an export runs: the menu stays live while the SAMBA programs run
// and the password is asked, and a second export must not start inside
// the first one's waits.
static int export_running;

// The SAMBA programs' output is only of interest when tracing.
static void samba_output(const char *line, void *)
{
  if (getenv("DEBUG")) {
    printf("%s\n", line);
    fflush(stdout);
  }
}

// Overwrite a secret before its memory is given back.
static void wipe(std::string &secret)
{
  volatile char *p = &secret[0];
  for (size_t i = 0; i < secret.size(); i++)
    p[i] = 0;
  secret.clear();
}

// Split a SAMBA command into its program and its one argument.  The
// program is one of the two found at start-up when the command starts with
// its path (which may hold blanks), else the text up to the first blank.
static void split_command(const PrinterManager *pm, const char *command, std::string *program,
                          std::string *argument)
{
  const char *paths[] = {pm->smbclient_path, pm->rpcclient_path};
  for (const char *path : paths) {
    size_t len = strlen(path);
    if (len && !strncmp(command, path, len) && (command[len] == ' ' || !command[len])) {
      *program = path;
      *argument = command[len] ? command + len + 1 : "";
      return;
    }
  }
  const char *blank = strchr(command, ' ');
  *program = blank ? std::string(command, blank - command) : command;
  *argument = blank ? blank + 1 : "";
}

int PrinterManager::do_samba_command(const char *command, const char *subcommand)
{
  int status = 1;
  std::string program, argument;
  split_command(this, command, &program, &argument);
  for (;;) {
    // The login typed at the last prompt for this host stays until a
    // command fails; it is never offered to another host.
    password_t *login = guiFindPassword(host, "SAMBA");
    if (!login) {
      char prompt[1280];
      snprintf(prompt, sizeof(prompt), guiString("Password required to access %s via SAMBA."),
               host);
      if (!guiGetPasswordFor(host, "SAMBA", prompt))
        return status;
      Fl::check();
      login = guiFindPassword(host, "SAMBA");
      if (!login)
        return status;
    }
    // The SAMBA clients read the password from PASSWD; it goes into the
    // child's environment only, never onto its command line.
    std::string user = login->username;
    std::string secret = std::string("PASSWD=") + login->password;
    std::vector<const char *> argv = {program.c_str()};
    if (!argument.empty())
      argv.push_back(argument.c_str());
    for (const char *arg : {"-U", user.c_str(), "-c", subcommand})
      argv.push_back(arg);
    argv.push_back(nullptr);
    const char *env[] = {secret.c_str(), nullptr};
    status = guiRunProgram(argv.data(), env, guiSambaTimeout(), 0, samba_output, nullptr);
    int saved = errno;
    wipe(secret);
    if (status == 0)
      return 0;

    guiClearPassword(host, "SAMBA");
    Fl::check();
    if (status == GUI_RUN_TIMEOUT) {
      guiAlert(guiString("Error: %s did not finish within %d seconds and was stopped."),
               program.c_str(), (int)guiSambaTimeout());
      return status;
    }
    if (status == GUI_RUN_FAILED) {
      guiAlert(guiString("Error: Unable to run %s - %s"), program.c_str(), strerror(saved));
      return status;
    }
    if (status == GUI_RUN_CANCELLED)
      return status;
    std::string limit = guiRunLimitText(status, program.c_str());
    if (!limit.empty()) {
      guiAlert(guiString("Error: %s"), limit.c_str());
      return status;
    }
    // Anything else may be a wrong password: ask again.
  }
}

// Fetch the printer's banner and hold-time choices and append them to its
// driver file; 0 after an alert when that fails.
static int add_banners(PrinterManager *pm, const char *name, const char *ppdfile)
{
  http_t *http = guiConnect(pm->host, pm->port);
  if (!http)
    return 0;
  ipp_str *request = guiNewRequest(IPP_GET_PRINTER_ATTRIBUTES);
  std::string uri = guiSambaPrinterURI(pm->host, name);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                GUI_SAMBA_NUM_ATTRS, nullptr, GUI_SAMBA_ATTRS);
  ipp_str *response = guiDoFileRequest(http, request, "/", nullptr);
  std::string failed;
  if (!response)
    failed = vornLastErrorString();
  else if (response->status_code >= 0x0003)
    failed = guiStatusMessage(ippErrorString(response->status_code),
                              (ipp_status_t)response->status_code,
                              guiTarget(GUI_TARGET_PRINTER, name));
  if (!failed.empty()) {
    guiAlert(guiString("get-printer-attributes failed for %s: %s"), name, failed.c_str());
    ippDelete(response);
    httpClose(http);
    return 0;
  }
  int ok = 1;
  if (guiSambaAppendPPD(ppdfile, response) < 0) {
    guiAlert(guiString("Unable to append banner attributes to PPD file for %s - %s"), name,
             strerror(errno));
    ok = 0;
  }
  ippDelete(response);
  httpClose(http);
  return ok;
}

// Copy the driver file and the Windows driver files into print$; 0 after
// the alert when a copy fails.
static int copy_drivers(PrinterManager *pm, const char *name, const char *ppdfile)
{
  char command[2304];
  snprintf(command, sizeof(command), "%s //%s/print$", pm->smbclient_path, pm->host);
  for (int arch = 0; arch < GUI_SAMBA_NUM_ARCHS; arch++) {
    std::string copy = guiSambaCopyCommand(arch, ppdfile, name, guiDataDir());
    if (pm->do_samba_command(command, copy.c_str())) {
      guiAlert("%s", guiString("Error: Unable to copy Windows printer driver files!"));
      return 0;
    }
  }
  return 1;
}

// Register the drivers and give them to the printer; 0 after the alert
// when a step fails.
static int install_drivers(PrinterManager *pm, const char *name)
{
  char command[2304];
  snprintf(command, sizeof(command), "%s %s", pm->rpcclient_path, pm->host);
  for (int step = 0; step < GUI_SAMBA_INSTALL_STEPS; step++) {
    std::string install = guiSambaInstallCommand(step, name);
    if (pm->do_samba_command(command, install.c_str())) {
      guiAlert("%s", guiString("Error: Unable to install Windows printer driver files!"));
      return 0;
    }
  }
  return 1;
}

// Export one printer: EXPORT_DONE, EXPORT_SKIPPED after a warning, or
// EXPORT_FAILED after an alert, which ends the export.  The temporary
// copy of its driver file is gone on every way out.
static int export_printer(PrinterManager *pm, const char *name)
{
  if (guiSambaNameChar(name)) {
    guiAlert(guiString("Warning: The printer name \"%s\" cannot be passed to the SAMBA "
                       "programs - skipping."),
             name);
    return EXPORT_SKIPPED;
  }
  const char *fetched = guiGetPPD(pm->host, pm->port, name);
  if (!fetched) {
    guiAlert(guiString("Warning: No PPD file for printer \"%s\" - skipping."), name);
    return EXPORT_SKIPPED;
  }
  char ppdfile[1024];
  vornStrlcpy(ppdfile, fetched, sizeof(ppdfile));
  int ok = 1;
  if (guiSambaPathChar(ppdfile)) {
    guiAlert(guiString("Error: The file name \"%s\" cannot be passed to the SAMBA programs."),
             ppdfile);
    ok = 0;
  }
  ok = ok && add_banners(pm, name, ppdfile) && copy_drivers(pm, name, ppdfile);
  unlink(ppdfile);
  if (!ok)
    return EXPORT_FAILED;
  return install_drivers(pm, name) ? EXPORT_DONE : EXPORT_FAILED;
}

void PrinterManager::export_dests()
{
  if (refuse_busy())
    return;
  ActionScope scope(this);
  if (export_running || !rpcclient_path[0] || !smbclient_path[0])
    return;
  if (!guiAsk("%s", guiString("Are you sure you want to export the selected printer(s) to "
                              "SAMBA clients?")))
    return;
  // Everything the copies need is checked before anything is copied.
  const char *datadir = guiDataDir();
  char missing[1024];
  if (guiSambaPathChar(datadir)) {
    guiAlert(guiString("Error: The file name \"%s\" cannot be passed to the SAMBA programs."),
             datadir);
    return;
  }
  if (guiSambaMissingDriver(datadir, missing, sizeof(missing))) {
    guiAlert(guiString("Error: The Windows printer driver file \"%s\" is missing - nothing "
                       "was exported."),
             missing);
    return;
  }
  // The names are copied first: a poll may rebuild the list while the
  // SAMBA programs run.
  std::vector<std::string> names;
  for (int line = 1; line <= infoList->size(); line++) {
    if (!infoList->selected(line))
      continue;
    char name[1024];
    names.push_back(guiSambaPrinterName(infoList->line(line)->uri, name, sizeof(name)));
  }

  export_running = 1;
  guiSambaBusy(window, 1);
  Fl::check();
  int exported = 0, failed = 0;
  for (const std::string &name : names) {
    int result = export_printer(this, name.c_str());
    if (result == EXPORT_FAILED) {
      failed = 1;
      break;
    }
    if (result == EXPORT_DONE)
      exported++;
  }
  guiSambaBusy(window, 0);
  export_running = 0;
  // An export that an error ended is no success, even when printers
  // before the error went through.
  if (exported && !failed)
    guiMessage("%s", guiString("All printers successfully exported to SAMBA!"));
}
