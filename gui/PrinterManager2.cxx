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

// Help pages of the Help menu, by the item's English label.
static const struct {
  const char *label;
  const char *page;
} HELP_ITEMS[] = {
  {"Administrators Manual", "calvero-sam.html#CONTENTS"},
  {"Users Manual", "calvero-sum.html#CONTENTS"},
  {"Adding Classes", "calvero-sam.html#CLASS_GUI"},
  {"Adding Printers", "calvero-sam.html#ADD_GUI"},
  {"Changing Printer Options", "calvero-sum.html#STANDARD_OPTIONS"},
  {"Deleting Classes", "calvero-sam.html#CLASS_GUI"},
  {"Deleting Jobs", "calvero-sum.html#MANAGING_JOBS"},
  {"Deleting Printers", "calvero-sam.html#GUI_MANAGE"},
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
  status_text[0] = listed[0] = '\0';
  // Until the first location: the printers of no server.
  guiLocationParse("", &where);
  op = VORN_GET_PRINTERS;
  dest_result = 0;
  listed_at = 0;
  poll_asked = poll_due = poll_again_asked = 0;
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
  location(uri, LOCATION_TYPED | LOCATION_LATER);
  load_history();
  build_dest_dialog();
  update_view_items();
  place_window();
}

PrinterManager::~PrinterManager()
{
  guiSetLoginHook(nullptr, nullptr);
  drop_poll();
  guiAbortRequest(default_key_);
  default_key_ = 0;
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
  remember_geometry();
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
    searchBar->position(searchBar->x(), searchBar->y() - h);
    infoList->resize(infoList->x(), infoList->y() - h, infoList->w(), infoList->h() + h);
  } else {
    toolBar->show();
    toolItem->set();
    locationBar->position(locationBar->x(), locationBar->y() + h);
    searchBar->position(searchBar->x(), searchBar->y() + h);
    infoList->resize(infoList->x(), infoList->y() + h, infoList->w(), infoList->h() - h);
  }
  prefs->show_toolbar = toolItem->value() != 0;
  // A later resize of the window starts from these places.
  infoList->parent()->init_sizes();
  window->redraw();
}

void PrinterManager::togglelocation()
{
  int h = locationBar->h();
  if (locationBar->visible()) {
    locationBar->hide();
    locationItem->clear();
    searchBar->position(searchBar->x(), searchBar->y() - h);
    infoList->resize(infoList->x(), infoList->y() - h, infoList->w(), infoList->h() + h);
  } else {
    locationBar->show();
    locationItem->set();
    searchBar->position(searchBar->x(), searchBar->y() + h);
    infoList->resize(infoList->x(), infoList->y() + h, infoList->w(), infoList->h() - h);
  }
  prefs->show_location = locationItem->value() != 0;
  infoList->parent()->init_sizes();
  window->redraw();
}

// -------------------------------------------------------------- locations

const char *PrinterManager::location()
{
  return locationServer->value();
}

void PrinterManager::location(const char *uri, int flags)
{
  vorn_uri_t to;
  vorn_uri_status_t status = guiLocationParse(uri, &to);
  char newuri[VORN_URI_MAX];
  if (status != VORN_URI_OK || guiLocationText(&to, newuri, sizeof(newuri)) < 0) {
    // The text stays in the location bar to be mended.
    guiAlert(guiString("Error: The location bar cannot open \"%s\".\n\n%s"), uri ? uri : "",
             vornURIStatusString(status == VORN_URI_OK ? VORN_URI_TOO_LONG : status));
    return;
  }
  where = to;

  Fl::remove_timeout(poll_timeout, this);
  locationServer->value(newuri);

  if (flags & LOCATION_HISTORY) {
    if (history_index == HISTORY_MAX - 1) {
      memmove(history[0], history[1], sizeof(history[0]) * (HISTORY_MAX - 1));
      history_index = HISTORY_MAX - 2;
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
  if (flags & LOCATION_REMEMBER)
    vornStrlcpy(remember_uri, newuri, sizeof(remember_uri));
  else
    remember_uri[0] = '\0';

  // The highlighted lines belong to the listing shown: for another
  // location they go (its actions would act on lines of the old one), for
  // the same one they stay with their actions.
  char target[VORN_URI_MAX];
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
  if (flags & LOCATION_LATER) {
    poll_due = 1;  // waits to start
    Fl::add_timeout(0.0, first_poll, this);
  } else {
    poll_server(this);
  }
}

// The items that need a selection.
void PrinterManager::set_action_items(int active)
{
  Fl_Menu_Item *items[] = {detailsItem, startItem, stopItem, defaultItem, printItem, modifyItem,
                           deleteItem, exportItem, optionsItem, holdItem, releaseItem, againItem};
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
    // Each job action where a selected job's state allows it.
    int allowed = guiListingJobActions(listing_.get());
    const struct {
      int action;
      Fl_Menu_Item *item;
    } jobs[] = {{GUI_JOB_HOLD, holdItem}, {GUI_JOB_RELEASE, releaseItem}, {GUI_JOB_RESTART, againItem}};
    for (const auto &j : jobs)
      if (allowed & j.action)
        j.item->activate();
    return;
  }
  if (op != VORN_GET_PRINTERS && op != VORN_GET_CLASSES)
    return;
  Fl_Menu_Item *items[] = {detailsItem, modifyItem, deleteItem, startItem, stopItem,
                           defaultItem, printItem, optionsItem};
  for (Fl_Menu_Item *item : items)
    item->activate();
  // Export stays active without the SAMBA programs: chosen, it says which
  // are missing (a greyed item could not say why).
  if (op == VORN_GET_PRINTERS)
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

// Go to what kind lists on the server of the current location (its user
// left behind).
static void go_to_list(PrinterManager *pm, vorn_uri_kind_t kind)
{
  vorn_uri_t to = pm->where;
  to.user[0] = '\0';
  vornURIResource(to.resource, sizeof(to.resource), kind, "");
  char uri[VORN_URI_MAX];
  if (guiLocationText(&to, uri, sizeof(uri)) >= 0)
    pm->location(uri, PrinterManager::LOCATION_HISTORY);
}

void PrinterManager::printers()
{
  go_to_list(this, VORN_URI_PRINTER);
}

void PrinterManager::classes()
{
  go_to_list(this, VORN_URI_CLASS);
}

void PrinterManager::jobs()
{
  int line = current_line();
  if (!line) {
    go_to_list(this, VORN_URI_JOB);
    return;
  }
  char uri[VORN_URI_MAX];
  vornStrlcpy(uri, infoList->line(line)->uri, sizeof(uri));
  location(uri, LOCATION_HISTORY);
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
  // What the user reloads includes the server's default.
  server_default_for_.clear();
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
  return poll_due || guiRunning(GUI_JOB_POLL | GUI_JOB_ACTION, this);
}

// Start a poll of the current location; asked: the user asked for it, so
// that its failure is told in an alert (a timer's poll only marks the list
// as old).  The poll is due until it starts: a poll under way gives way to
// it (it starts when that one ends), an action of the window holds it
// until the action ends, and while a wizard is open or another request
// runs or waits to run (the rule of gui-wait.h) it is put off by a second.
void PrinterManager::poll(int asked)
{
  Fl::remove_timeout(poll_timeout, this);
  Fl::remove_timeout(first_poll, this);
  poll_due = 1;
  if (guiRunning(GUI_JOB_POLL, this)) {
    // Its answer would be for the location it was sent for: it gives way.
    poll_again_asked |= asked;
    guiCancelRequest();
    return;
  }
  poll_asked |= asked;
  if (guiRunning(GUI_JOB_ACTION, this))
    return;   // end_action polls
  // The question for the server's default gives way to the listing (the
  // next listing asks again).
  if (default_key_) {
    guiAbortRequest(default_key_);
    default_key_ = 0;
  }
  // A wizard holds the poll, except the one that lists its own change.
  if ((wizard_shown(this) && !relist_) || guiRequestRunning()) {
    Fl::add_timeout(1.0, poll_timeout, this);
    return;
  }
  language = guiLanguage();
  // A jobs location may ask for the completed jobs ("?which-jobs=..."): the
  // request carries the keyword and goes to the resource without it.
  char path[VORN_URI_MAX];
  const char *which = guiLocationWhichJobs(where.resource, path, sizeof(path));
  ipp_str *request = guiListingRequest(where.host, where.port, path, prefs, &op);
  if (which && op == IPP_GET_JOBS)
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
  update_view_items();
  if (op == VORN_GET_PRINTERS || op == VORN_GET_CLASSES)
    addItem->activate();
  else
    addItem->deactivate();
  poll_due = 0;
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
  poll_key = guiStartRequest(where.host, where.port, request, path, poll_done, this, sink);
  if (!poll_key) {
    poll_listing_.reset();
    poll_due = 1;
    Fl::add_timeout(1.0, poll_timeout, this);
  }
}

void PrinterManager::poll_done(gui_result_t *result, void *data)
{
  PrinterManager *pm = (PrinterManager *)data;
  pm->poll_key = 0;
  std::shared_ptr<gui_listing_t> lines = std::move(pm->poll_listing_);
  int asked = pm->poll_asked;
  pm->poll_asked = 0;
  if (pm->poll_due) {
    // The location changed while it ran: the new one is polled now, unless
    // a request the user asked for holds it (it may have preempted this
    // one, and this call comes inside its wait): then after that request.
    ippDelete(result->response);
    int again = pm->poll_again_asked;
    pm->poll_again_asked = 0;
    pm->poll(again | asked);
    return;
  }
  if (result->preempted) {
    // A request the user asked for went first; the poll follows it.
    ippDelete(result->response);
    pm->poll_asked = asked;
    pm->poll_due = 1;
    Fl::add_timeout(1.0, poll_timeout, pm);
    return;
  }
  if (!result->response || !ippSucceeded(result->response->status_code)) {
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
  guiAbortRequest(default_key_);
  default_key_ = 0;
  poll_listing_.reset();  // the worker keeps its share until it ends
  poll_due = poll_again_asked = 0;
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
                               guiTargetOfURI(where.resource)).c_str());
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
  // A search typed for other lines would hide these without a word: it
  // goes with the location it was typed for.
  char target[1024];
  listing_target(this, target, sizeof(target));
  if (strcmp(target, listed) && searchInput->size())
    searchInput->value("");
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
  if (listing_->kind != GUI_LINE_JOB)
    fetch_server_default();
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
  // A background request that is not the window's poll (the question for
  // the server's default mark, another window's) runs unseen: the line
  // keeps telling what the listing found.
  int quiet = !pm->poll_key && !guiRunning(GUI_JOB_REQUEST);
  int running = guiRequestRunning() && !quiet;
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
  if (!guiRunning(GUI_JOB_ACTION, this) && !guiRunning(GUI_JOB_REQUEST))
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

// While an action runs (an action of the engine, so that what it runs is
// the window's), polls wait and other actions are refused; a poll asked
// for meanwhile runs when it ends.
void PrinterManager::begin_action()
{
  guiBeginAction(this);
}

void PrinterManager::end_action()
{
  guiEndAction(this);
  if (guiRunning(GUI_JOB_ACTION, this) || !poll_due)
    return;
  poll(0);
}

// The location a listing of the current location is for: its URI with
// the port, without the user.
static void listing_target(PrinterManager *pm, char *target, size_t len)
{
  vorn_uri_t listed = pm->where;
  listed.user[0] = '\0';
  vornURIFormat(&listed, target, len, VORN_URI_EVERY_PORT);
}

void PrinterManager::listing_failed()
{
  char target[VORN_URI_MAX];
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
int guiDestIconLines(int bits)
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
  int count = jobs ? job_line_count(bits) : guiDestIconLines(bits);
  infoList->iconsize((uchar)std::min(255, infoList->textsize() * count));
  if (!lines->lines.empty())
    guiListingLoadIcons(lines->kind, bits);
  guiListingShow(lines.get(), prefs->sort_by, searchInput->value());
  listing_ = std::move(lines);
  mark_default();
  infoList->show_lines(listing_.get(), bits);
  arm_poll();
  vornStrlcpy(status_text, guiListingStatus(listing_.get()).c_str(), sizeof(status_text));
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

// The shown line of a destination by URI (as written, else the same URI
// written otherwise: vornURICompare), else by name (exact, then ignoring
// case); 0 for none.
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
  if (by_case)
    return by_case;
  // Each record is parsed only when no line has the text itself.
  vorn_uri_t wanted, listed;
  if (vornURIParse(uri_or_name, &wanted) != VORN_URI_OK || wanted.kind == VORN_URI_OTHER)
    return 0;
  for (int i = 1; i <= infoList->size(); i++)
    if (vornURIParse(infoList->line(i)->uri, &listed) == VORN_URI_OK && !vornURICompare(&wanted, &listed))
      return i;
  return 0;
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
  char uri[VORN_URI_MAX];
  vornStrlcpy(uri, infoList->line(line)->uri, sizeof(uri));
  location(uri, LOCATION_HISTORY);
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
    // Delete asks, as Action > Delete... does, to delete the selected
    // destinations or cancel the selected jobs.
    if (key == FL_Delete) {
      if (!deleteItem->active())
        return 0;
      delete_dests();
      return 1;
    }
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
  if (!guiRunning(GUI_JOB_POLL, this) && window->shown()) {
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
  printerDetails->show(where.host, where.port, l->uri, l->name, l->kind == GUI_LINE_CLASS);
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
  if (where.kind == VORN_URI_CLASS && !class_wizard()->busy()) {
    classWizard->server(where.host);
    classWizard->port(where.port);
    classWizard->value(nullptr);
    classWizard->show();
    hold_input();
    return;
  }
  if (where.kind != VORN_URI_PRINTER || !printer_wizard())
    return;
  printerWizard->server(where.host);
  printerWizard->port(where.port);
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
  if (where.kind == VORN_URI_CLASS) {
    if (name.empty() || class_wizard()->busy())
      return;
    classWizard->server(where.host);
    classWizard->port(where.port);
    // Freed first, so that showing it does not load the class it showed last
    // (which may be gone by now) before the one asked for.
    classWizard->value(nullptr);
    classWizard->show();
    hold_input();
    classWizard->value(name.c_str());
    return;
  }
  if (where.kind != VORN_URI_PRINTER || line <= 0 || !printer_wizard())
    return;
  printerWizard->server(where.host);
  printerWizard->port(where.port);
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
  char uri[VORN_URI_MAX];
  vornStrlcpy(uri, locationServer->value(), sizeof(uri));
  location(uri, 0);
}

void PrinterManager::show_server_config()
{
  if (refuse_busy())
    return;
  ActionScope scope(this);
  config_wizard()->server(where.host, where.port);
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
void PrinterManager::cb_holdItem(Fl_Widget *w, void *) { owner(w)->job_action(GUI_JOB_HOLD); }
void PrinterManager::cb_releaseItem(Fl_Widget *w, void *) { owner(w)->job_action(GUI_JOB_RELEASE); }
void PrinterManager::cb_againItem(Fl_Widget *w, void *) { owner(w)->job_action(GUI_JOB_RESTART); }
void PrinterManager::cb_activeJobsItem(Fl_Widget *w, void *) { owner(w)->show_jobs(0); }
void PrinterManager::cb_completedJobsItem(Fl_Widget *w, void *) { owner(w)->show_jobs(1); }
void PrinterManager::cb_searchInput(Fl_Widget *w, void *) { owner(w)->search_changed(); }
void PrinterManager::cb_searchClear(Fl_Widget *w, void *) { owner(w)->clear_search(); }

void PrinterManager::cb_sortServer(Fl_Widget *w, void *) { owner(w)->sort_lines(GUI_SORT_SERVER); }
void PrinterManager::cb_sortName(Fl_Widget *w, void *) { owner(w)->sort_lines(GUI_SORT_NAME); }
void PrinterManager::cb_sortState(Fl_Widget *w, void *) { owner(w)->sort_lines(GUI_SORT_STATE); }
void PrinterManager::cb_sortTime(Fl_Widget *w, void *) { owner(w)->sort_lines(GUI_SORT_TIME); }
void PrinterManager::cb_sortOwner(Fl_Widget *w, void *) { owner(w)->sort_lines(GUI_SORT_OWNER); }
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
  char uri[VORN_URI_MAX];
  vornStrlcpy(uri, pm->locationServer->value(), sizeof(uri));
  pm->location(uri, LOCATION_TYPED);
}

void PrinterManager::cb_locationMenu(Fl_Widget *w, void *)
{
  PrinterManager *pm = owner(w);
  const char *chosen = LocationMenu::uri(pm->locationMenu->mvalue());
  if (!chosen)
    return;
  char uri[VORN_URI_MAX];
  vornStrlcpy(uri, chosen, sizeof(uri));
  pm->location(uri, LOCATION_HISTORY);
}

void PrinterManager::cb_helpItem(Fl_Widget *w, void *)
{
  const Fl_Menu_Item *item = ((Fl_Menu_ *)w)->mvalue();
  for (const auto &help : HELP_ITEMS)
    if (item && item->label() && !strcmp(item->label(), guiString(help.label)))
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
      names.push_back(l->kind == GUI_LINE_JOB ? guiJobTitle(l) : l->name);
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

// The most names a question or the Start/Stop dialog lists.
static const size_t FEW_NAMES = 5;

std::string guiDeleteQuestion(int op, const std::vector<std::string> &names)
{
  size_t n = names.size();
  if (op == IPP_GET_JOBS && n == 1)
    return guiFormat(guiString("Cancel the job %s?"), names[0].c_str());
  if (op == IPP_GET_JOBS)
    return n <= FEW_NAMES ? guiFormat(guiString("Cancel %d jobs (%s)?"), (int)n, join_names(names, n).c_str())
                          : guiFormat(guiString("Cancel %d jobs?"), (int)n);
  int classes = op == VORN_GET_CLASSES;
  if (n == 1)
    return guiFormat(classes ? guiString("Delete the class \"%s\"?") : guiString("Delete the printer \"%s\"?"),
                  names[0].c_str());
  if (n <= FEW_NAMES)
    return guiFormat(classes ? guiString("Delete %d classes (%s)?") : guiString("Delete %d printers (%s)?"),
                  (int)n, join_names(names, n).c_str());
  return guiFormat(classes ? guiString("Delete %d classes?") : guiString("Delete %d printers?"), (int)n);
}

std::string guiDestTarget(const std::vector<std::string> &names, int classes, int width)
{
  if (names.empty())
    return "";
  if (names.size() == 1)
    return guiFormat(classes ? guiString("Class: %s") : guiString("Printer: %s"), names[0].c_str());
  const char *fmt = classes ? guiString("%d classes: %s") : guiString("%d printers: %s");
  // As many names as fit (the count is always there).
  for (size_t shown = std::min(names.size(), FEW_NAMES); shown > 0; shown--) {
    std::string text = guiFormat(fmt, (int)names.size(), join_names(names, shown).c_str());
    if (fl_width(text.c_str()) <= width)
      return text;
  }
  return guiFormat(fmt, (int)names.size(), "...");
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
  http_t *http = guiConnect(where.host, where.port, nullptr, GUI_WITHOUT_REASON);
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
    // The destination's URI on the server listed, its name escaped.
    char uri[VORN_URI_MAX];
    if (vornURIPrinter(uri, sizeof(uri), where.host, where.port, classes ? VORN_URI_CLASS : VORN_URI_PRINTER,
                       name.c_str()) < 0) {
      failures.push_back(names.size() > 1 ? name + ": " + guiString("Unable to send start/stop destination request!")
                                          : guiString("Unable to send start/stop destination request!"));
      continue;
    }
    ipp_str *request = guiNewRequest(classes ? VORN_ADD_CLASS : VORN_ADD_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", (char)destAccepting->value());
    ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state",
                  enabled ? IPP_PRINTER_IDLE : IPP_PRINTER_STOPPED);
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
    else if (!ippSucceeded(response->status_code))
      failed = guiStatusMessage(guiFormat(guiString("Unable to start/stop destination - %s"),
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
  char current[VORN_URI_MAX];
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
  http_t *http = guiConnect(where.host, where.port, nullptr, GUI_WITHOUT_REASON);
  if (!http)
    return;
  // The administrator's default is the server's, and the system option
  // file with it: when the server did not take it (no answer, a refusal)
  // the alert is the whole outcome, and nothing here claims the default
  // that the server did not confirm.
  if (getuid() == 0) {
    // A class too is made the default by its name on the printers path.
    char uri[VORN_URI_MAX];
    if (vornURIPrinter(uri, sizeof(uri), where.host, where.port, VORN_URI_PRINTER, name) < 0) {
      guiAlert("%s", guiString("Unable to send set default request!"));
      httpClose(http);
      return;
    }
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
  int saved = guiSetDefaultDest(where.host, where.port, name);
  if (saved < 0)
    guiMessage(guiString("Unable to find information on printer %s!\n"), name);
  if (saved <= 0)
    return;  // told
  // The port belongs to the server: without it the next start would look
  // for this server on the default port.
  char server[VORN_URI_MAX + sizeof(":65535")];
  if (where.port == VORN_IPP_PORT)
    vornStrlcpy(server, where.host, sizeof(server));
  else
    snprintf(server, sizeof(server), strchr(where.host, ':') ? "[%s]:%d" : "%s:%d", where.host, where.port);
  // The mark moves at once: the option file names the new default now
  // (and the administrator's server too), no poll is waited for.
  if (getuid() == 0) {
    server_default_ = name;
    server_default_for_ = server_key();
  }
  mark_default();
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
  http_t *http = guiConnect(where.host, where.port, nullptr, GUI_WITHOUT_REASON);
  if (!http)
    return;
  // The lines are read again after the question (a poll may have brought
  // new ones meanwhile; the selection follows the entries).
  for (int i = 1; i <= infoList->size(); i++) {
    if (!infoList->selected(i))
      continue;
    const gui_line_t *line = infoList->line(i);
    const char *uri = line->uri;
    // A refused cancel names the job in its sentence, never by the status's
    // protocol name alone.
    gui_target_t job = guiTarget(GUI_TARGET_JOB, jobs_list ? guiJobTitle(line).c_str() : "", IPP_CANCEL_JOB);
    ipp_str *request;
    if (jobs_list) {
      request = guiNewRequest(IPP_CANCEL_JOB);
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                   guiUserFor(where.host, where.port));
    } else {
      request = guiNewRequest(classes ? VORN_DELETE_CLASS : VORN_DELETE_PRINTER);
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
      ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
      ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PRINTER_IDLE);
    }
    ippDelete(guiSend(http, request, jobs_list ? "/jobs/" : "/admin/", nullptr,
                      jobs_list ? guiString("Unable to send cancel job request!")
                                : guiString("Unable to send delete destination request!"),
                      jobs_list ? guiString("Unable to cancel the job.")
                                : guiString("Unable to delete destination - %s"),
                      GUI_WITHOUT_REASON, jobs_list ? &job : nullptr));
  }
  httpClose(http);
  Fl::remove_timeout(poll_timeout, this);
  poll_server(this);
}

void PrinterManager::login_as()
{
  if (refuse_busy())
    return;
  guiAskLogin(where.host, where.port);   // the status line tells (login_changed)
}

void PrinterManager::login_changed(const char *login_host, int login_port, void *data)
{
  PrinterManager *pm = (PrinterManager *)data;
  char name[HTTP_MAX_HOST];
  const vorn_uri_t &w = pm->where;
  if (login_port != w.port || vornStrcasecmp(guiServerName(w.host, name, sizeof(name)), login_host))
    return;
  // The line says who the program is now for this server (from the Action
  // menu or a refusal's offer), until a listing tells its own news.
  char server[sizeof(w.host) + sizeof("[]:65535")];
  if (w.port == ippPort())
    vornStrlcpy(server, w.host, sizeof(server));
  else
    snprintf(server, sizeof(server), strchr(w.host, ':') ? "[%s]:%d" : "%s:%d", w.host, w.port);
  snprintf(pm->status_text, sizeof(pm->status_text), guiString("Requests to %s now go as %s."), server,
           guiUserFor(w.host, w.port));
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
    guiSendTestPage(where.host, where.port, name.c_str());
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
  ppdname[0] = '\0';
  *made = 0;
  vorn_uri_t uri;
  vorn_uri_status_t status = vornURIParse(dest->uri, &uri);
  if (status != VORN_URI_OK) {
    guiAlert(guiString("Unable to get the driver file of %s: %s"), name, vornURIStatusString(status));
    return nullptr;
  }
  // Without a port the URI means the configured IPP port.
  int server_port = uri.port ? uri.port : ippPort();
  // The queue's name: a printer's or class's, else the last segment of
  // another resource ("/ipp/print").
  char queue[VORN_NAME_MAX];
  if (uri.kind != VORN_URI_PRINTER && uri.kind != VORN_URI_CLASS) {
    const char *slash = strrchr(uri.resource, '/');
    const char *last = slash ? slash + 1 : uri.resource;
    if (vornURIUnescape(queue, sizeof(queue), last, strcspn(last, "?")) < 0)
      vornStrlcpy(queue, last, sizeof(queue));
  } else {
    vornStrlcpy(queue, uri.name, sizeof(queue));
  }
  const char *file = guiGetPPD(uri.host, server_port, queue);
  if (!file && vornLastError() == IPP_NOT_FOUND) {
    if (!driver_from_queue(dest->uri, name, uri.host, server_port, uri.resource, ppdname, ppdlen))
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
    ppd_status_t ppd_status = ppdLastError(&line);
    guiAlert(guiString("Unable to read the driver file of %s: %s (line %d)"), name,
             ppdErrorString(ppd_status), line);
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
  int saved = guiSaveDestOptions(where.host, where.port, name, nullptr,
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
    chosen = where.kind == VORN_URI_PRINTER || where.kind == VORN_URI_CLASS ? where.name : "";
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
  int count = guiGetDests(where.host, where.port, &dests);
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
    password_t *login = guiFindPassword(where.host, "SAMBA");
    if (!login) {
      char prompt[1280];
      snprintf(prompt, sizeof(prompt), guiString("Password required to access %s via SAMBA."),
               where.host);
      if (!guiGetPasswordFor(where.host, "SAMBA", prompt))
        return status;
      Fl::check();
      login = guiFindPassword(where.host, "SAMBA");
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

    guiClearPassword(where.host, "SAMBA");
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
  http_t *http = guiConnect(pm->where.host, pm->where.port);
  if (!http)
    return 0;
  ipp_str *request = guiNewRequest(IPP_GET_PRINTER_ATTRIBUTES);
  std::string uri = guiSambaPrinterURI(pm->where.host, pm->where.port, name);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                GUI_SAMBA_NUM_ATTRS, nullptr, GUI_SAMBA_ATTRS);
  ipp_str *response = guiDoFileRequest(http, request, "/", nullptr);
  std::string failed;
  if (!response)
    failed = vornLastErrorString();
  else if (!ippSucceeded(response->status_code))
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
  char command[sizeof(pm->smbclient_path) + VORN_URI_MAX + sizeof(" ///print$")];
  snprintf(command, sizeof(command), "%s //%s/print$", pm->smbclient_path, pm->where.host);
  for (int arch = 0; arch < GUI_SAMBA_NUM_ARCHS; arch++) {
    std::string copy = guiSambaCopyCommand(arch, ppdfile, name, guiDataDir());
    if (copy.empty() || pm->do_samba_command(command, copy.c_str())) {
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
  char command[sizeof(pm->rpcclient_path) + VORN_URI_MAX + sizeof(" ")];
  snprintf(command, sizeof(command), "%s %s", pm->rpcclient_path, pm->where.host);
  for (int step = 0; step < GUI_SAMBA_INSTALL_STEPS; step++) {
    std::string install = guiSambaInstallCommand(step, name);
    if (install.empty() || pm->do_samba_command(command, install.c_str())) {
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
  const char *fetched = guiGetPPD(pm->where.host, pm->where.port, name);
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

// Why the export cannot run without the SAMBA programs: which of them were
// found nowhere, and where they were looked for.
static std::string samba_missing(const char *rpcclient_path, const char *smbclient_path)
{
  std::string folders = GUI_SAMBA_PATH;
  for (size_t colon = folders.find(':'); colon != std::string::npos; colon = folders.find(':', colon))
    folders.replace(colon, 1, ", ");
  char text[2048];
  if (!rpcclient_path[0] && !smbclient_path[0])
    snprintf(text, sizeof(text),
             guiString("Error: Exporting needs the SAMBA programs smbclient and rpcclient, and "
                       "neither of them was found along PATH or in %s."),
             folders.c_str());
  else
    snprintf(text, sizeof(text),
             guiString("Error: Exporting needs the SAMBA programs smbclient and rpcclient, and "
                       "%s was found neither along PATH nor in %s."),
             rpcclient_path[0] ? "smbclient" : "rpcclient", folders.c_str());
  return text;
}

void PrinterManager::export_dests()
{
  if (refuse_busy())
    return;
  ActionScope scope(this);
  // The menu stays live while the SAMBA programs run and the password is
  // asked; a second export inside the first one's waits is refused above,
  // as the export is an action.
  // Installed since the start, the programs are found now.
  if (!rpcclient_path[0] || !smbclient_path[0])
    find_samba();
  if (!rpcclient_path[0] || !smbclient_path[0]) {
    guiAlert("%s", samba_missing(rpcclient_path, smbclient_path).c_str());
    return;
  }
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
    char name[VORN_NAME_MAX];
    names.push_back(guiSambaPrinterName(infoList->line(line)->uri, name, sizeof(name)));
  }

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
  // An export that an error ended is no success, even when printers
  // before the error went through.
  if (exported && !failed)
    guiMessage("%s", guiString("All printers successfully exported to SAMBA!"));
}

// ------------------------------------------- jobs views, order and search

void PrinterManager::show_jobs(int completed)
{
  std::string uri;
  int line = current_line();
  vorn_uri_t to = where;
  to.user[0] = to.fragment[0] = '\0';
  if (op == IPP_GET_JOBS) {
    // The same destination's jobs (or the whole server's), the other ones.
    char path[VORN_URI_MAX];
    guiLocationWhichJobs(where.resource, path, sizeof(path));
    vornStrlcpy(to.resource, path, sizeof(to.resource));
  } else if (line && (op == VORN_GET_PRINTERS || op == VORN_GET_CLASSES)) {
    uri = infoList->line(line)->uri;
  } else {
    vornURIResource(to.resource, sizeof(to.resource), VORN_URI_JOB, "");
  }
  if (uri.empty()) {
    char text[VORN_URI_MAX];
    if (guiLocationText(&to, text, sizeof(text)) < 0)
      return;
    uri = text;
  }
  if (completed)
    uri += "?which-jobs=completed";
  location(uri.c_str(), LOCATION_HISTORY);
}

void PrinterManager::update_view_items()
{
  char path[VORN_URI_MAX];
  const char *which = guiLocationWhichJobs(where.resource, path, sizeof(path));
  int jobs = op == IPP_GET_JOBS, completed = jobs && which && !strcmp(which, "completed");
  if (jobs && !completed)
    activeJobsItem->set();
  else
    activeJobsItem->clear();
  if (completed)
    completedJobsItem->set();
  else
    completedJobsItem->clear();
  int key = prefs->sort_by >= 0 && prefs->sort_by < GUI_SORT_COUNT ? prefs->sort_by : GUI_SORT_SERVER;
  for (int i = 0; i < GUI_SORT_COUNT; i++) {
    if (i == key)
      sortItems[i].set();
    else
      sortItems[i].clear();
  }
}

// The label bits of the lines shown.
static int shown_bits(PrinterManager *pm, const gui_listing_t *listing)
{
  return label_bits(listing->kind == GUI_LINE_JOB ? &pm->prefs->label_jobs : &pm->prefs->label_printers);
}

// Show the listing's lines again as its order and search now have them,
// the current line kept when it is still shown, and say so in the status
// line.
static void show_again(PrinterManager *pm, gui_listing_t *listing, const std::string &current)
{
  pm->infoList->show_lines(listing, shown_bits(pm, listing));
  for (int i = 1; !current.empty() && i <= pm->infoList->size(); i++)
    if (current == pm->infoList->line(i)->uri) {
      pm->infoList->select(i, pm->infoList->selected(i));
      pm->infoList->make_visible(i);
      break;
    }
  vornStrlcpy(pm->status_text, guiListingStatus(listing).c_str(), sizeof(pm->status_text));
  pm->show_status(pm->status_text);
  pm->update_actions();
}

// The URI of the list's current line, "" for none.
static std::string current_uri(PrinterManager *pm)
{
  int line = pm->infoList->value();
  return line >= 1 && line <= pm->infoList->size() ? pm->infoList->line(line)->uri : "";
}

void PrinterManager::sort_lines(int key)
{
  prefs->sort_by = key >= 0 && key < GUI_SORT_COUNT ? key : GUI_SORT_SERVER;
  update_view_items();
  if (!listing_)
    return;
  std::string current = current_uri(this);
  guiListingShow(listing_.get(), prefs->sort_by, searchInput->value());
  show_again(this, listing_.get(), current);
}

void PrinterManager::search_changed()
{
  if (!listing_)
    return;
  std::string current = current_uri(this);
  guiListingShow(listing_.get(), prefs->sort_by, searchInput->value());
  show_again(this, listing_.get(), current);
}

void PrinterManager::clear_search()
{
  searchInput->value("");
  search_changed();
  searchInput->take_focus();
}

// ------------------------------------------------------- the default mark

std::string PrinterManager::server_key() const
{
  return guiFormat("%s:%d", where.host, where.port);
}

void PrinterManager::mark_default()
{
  if (!listing_ || listing_->kind == GUI_LINE_JOB)
    return;
  char name[256];
  if (!guiLocalDefault(name, sizeof(name)))
    vornStrlcpy(name, server_default_for_ == server_key() ? server_default_.c_str() : "", sizeof(name));
  guiListingMarkDefault(listing_.get(), name);
  infoList->redraw();
}

// Ask the server for its default destination in the background, when the
// user names none of their own and the answer for this server is not known
// yet.
void PrinterManager::fetch_server_default()
{
  char name[256];
  if (default_key_ || server_default_for_ == server_key() || guiLocalDefault(name, sizeof(name)))
    return;
  default_key_ = guiStartRequest(where.host, where.port, guiNewRequest(VORN_GET_DEFAULT), "/", default_done, this);
}

void PrinterManager::default_done(gui_result_t *result, void *data)
{
  PrinterManager *pm = (PrinterManager *)data;
  pm->default_key_ = 0;
  ipp_str *response = result->response;
  if (!response || result->cancelled) {
    // Asked again with the next listing.
    ippDelete(response);
    return;
  }
  // Not found: the server has no default.
  const char *name = nullptr;
  if (ippSucceeded(response->status_code)) {
    gui_printer_t p;
    guiFirstPrinter(response, &p);
    name = p.name;
  }
  pm->server_default_ = name ? name : "";
  pm->server_default_for_ = pm->server_key();
  ippDelete(response);
  pm->mark_default();
}

// ------------------------------------------------------------ job actions

// What each job action sends and says.
static const struct {
  int action;
  ipp_op_t op;
  const char *failed_one;   // the alert's first line for one job
  const char *failed_many;  // for several ("%d")
} JOB_ACTIONS[] = {
  {GUI_JOB_HOLD, IPP_HOLD_JOB, GUI_TEXT("Unable to hold the job."), GUI_TEXT("Unable to hold %d jobs.")},
  {GUI_JOB_RELEASE, IPP_RELEASE_JOB, GUI_TEXT("Unable to release the job."),
   GUI_TEXT("Unable to release %d jobs.")},
  {GUI_JOB_RESTART, IPP_RESTART_JOB, GUI_TEXT("Unable to print the job again."),
   GUI_TEXT("Unable to print %d jobs again.")},
};

void PrinterManager::job_action(int action)
{
  if (refuse_busy())
    return;
  ActionScope scope(this);
  const auto *what = &JOB_ACTIONS[0];
  for (const auto &a : JOB_ACTIONS)
    if (a.action == action)
      what = &a;
  // The jobs are taken first (a poll may replace the lines meanwhile):
  // the selected ones whose state allows the action, by their URIs.
  struct job_t {
    std::string uri, title;
  };
  std::vector<job_t> jobs;
  for (int i = 1; i <= infoList->size(); i++) {
    const gui_line_t *l = infoList->line(i);
    if (l->selected && guiJobAllows(l, action))
      jobs.push_back({l->uri, guiJobTitle(l)});
  }
  if (jobs.empty())
    return;
  http_t *http = guiConnect(where.host, where.port, nullptr, GUI_WITHOUT_REASON);
  if (!http)
    return;
  // Each refusal is a sentence that names its job (the status's sentence
  // with the job as its target); several are told together.
  std::vector<std::string> failures;
  ipp_status_t refused = IPP_OK;
  gui_target_t target = guiTarget(GUI_TARGET_JOB, nullptr, what->op);
  for (const job_t &job : jobs) {
    ipp_str *request = guiNewRequest(what->op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, job.uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, vornUser());
    ipp_str *response = guiDoFileRequest(http, request, "/jobs/", nullptr);
    if (!response && guiRequestCancelled()) {
      // The user cancelled the login: the others would ask again.
      guiMessage("%s", guiString("The request was cancelled."));
      failures.clear();
      break;
    }
    if (!response) {
      failures.push_back(job.title + ": " + vornLastErrorString());
    } else if (!ippSucceeded(response->status_code)) {
      refused = (ipp_status_t)response->status_code;
      target = guiTarget(GUI_TARGET_JOB, job.title.c_str(), what->op);
      failures.push_back(guiStatusSentence(refused, target));
    }
    ippDelete(response);
  }
  httpClose(http);
  if (failures.size() == 1 && refused != IPP_OK) {
    guiAlert("%s", guiStatusMessage(guiString(what->failed_one), refused, target).c_str());
  } else if (!failures.empty()) {
    std::string text = failures.size() == 1 ? guiString(what->failed_one)
                                            : guiFormat(guiString(what->failed_many), (int)failures.size());
    text += "\n";
    for (const std::string &f : failures)
      text += "\n" + f;
    guiAlert("%s", text.c_str());
  }
  Fl::remove_timeout(poll_timeout, this);
  poll_server(this);
}
