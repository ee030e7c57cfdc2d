// Behaviour of the printer wizard: the steps between the panes, the device
// inventory, filling the device panes and reading them into a device URI
// (gui-devices.cxx makes and splits the URIs), browsing Windows printers
// with the SAMBA client, the driver list (gui-drivers.cxx reads driver
// files and matches models), and creating and configuring the printer.
#include "PrinterWizard.h"

#include <FL/Fl_File_Chooser.H>
#include <FL/filename.H>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "PrinterOptions.h"
#include "gui-dialog.h"
#include "gui-samba.h"

// Fallback given to guiEnvDir() with the variable VORN_SERVERBIN; list_usb_devices() appends
// "/backend/usb" to the result.
static const char SERVERBIN[] = "/usr/lib/vorn";

// Seconds between two looks at the events while the driver list is read:
// the wait window's bar moves and the windows redraw at least this often.
static const double PROGRESS_STEP = 0.01;

// The variable's presence is what counts: DEBUG set to an empty value or to 0 also turns the trace
// lines on.
static int tracing(void)
{
  return getenv("DEBUG") != nullptr;
}

// Overwrite a secret's buffer with zeros (stores the compiler keeps).
static void wipe(char *buf, size_t len)
{
  volatile char *p = buf;
  for (size_t i = 0; i < len; i++)
    p[i] = 0;
}

// What the success pane says.
enum { DONE_ADDED, DONE_MODIFIED, DONE_UNCHANGED };

// A connection to server:port, or null after the alert "Unable to connect
// to the Calvero server!" with the library's reason.
static http_t *alerting_connect(const char *server, int port)
{
  // For steps the user has just asked for, where an alert is in place. inventory(),
  // list_server_drivers() and add_printer() use guiConnectQuiet() and put the failure into a pane
  // instead.
  return guiConnect(server, port, guiString("Unable to connect to the Calvero server!"));
}

// The text of a request that got no answer: "HTTP error %d: %s".
static void http_error_text(http_t *http, char *buf, size_t buflen)
{
  // The status is taken from the connection, so callers must use this before httpClose(). A null
  // connection counts as a networking error.
  int status = http ? http->status : HTTP_ERROR;
  const char *text = nullptr;
  if (status == HTTP_ERROR) {
    text = guiString("A networking error occurred.");
  } else {
    // The message catalogue of the user's language comes first; httpStatus() fills in when it has
    // no text for this status.
    text = vornLangString(guiLanguage(), status);
    if (!text || !*text)
      text = httpStatus(status);
  }
  snprintf(buf, buflen, guiString("HTTP error %d: %s"), status, text);
  // The explanation is optional: when guiHttpSentence() has nothing to say, the first line stands
  // alone.
  std::string sentence = guiHttpSentence(status, guiTarget(GUI_TARGET_SERVER, nullptr));
  if (!sentence.empty())
    snprintf(buf + strlen(buf), buflen - strlen(buf), "\n\n%s", sentence.c_str());
}

// ------------------------------------------------------------- notes

// "IPP error: " with the status name, then what the status means for
// target, after sep (a blank line in an alert, a space in a note).
static std::string refusal(int status, const gui_target_t &target, const char *sep)
{
  char text[512];
  snprintf(text, sizeof(text), guiString("IPP error: %s"), ippErrorString(status));
  return std::string(text) + sep + guiStatusSentence((ipp_status_t)status, target);
}

// The text is copied into the wizard's own buffer before the box gets it, so callers may pass a
// local array or the c_str() of a temporary. Null empties the note.
void PrinterWizard::set_note(Fl_Box *box, char *buf, size_t buflen, const char *text)
{
  vornStrlcpy(buf, text ? text : "", buflen);
  guiShowStatus(box, buf);
  // An FLTK box without a background does not erase its old label; drawing the parent again does.
  if (box->parent())
    box->parent()->redraw();
}

// The driver pane's note: what the driver list lacks, then why the device
// is not offered driverless.
void PrinterWizard::show_model_note()
{
  snprintf(model_text_, sizeof(model_text_), "%s%s%s", model_note_,
           model_note_[0] && driverless_note_[0] ? " " : "", driverless_note_);
  guiShowStatus(modelStatus, model_text_);
  if (modelStatus->parent())
    modelStatus->parent()->redraw();
}

// The driver list's part of the driver pane's note (null: none).
void PrinterWizard::set_model_note(const char *text)
{
  vornStrlcpy(model_note_, text ? text : "", sizeof(model_note_));
  show_model_note();
}

// ------------------------------------------------------------ navigation

void PrinterWizard::server(const char *host)
{
  if (!host)
    host = vornServer();   // the default server (requests never change it)
  if (vornStrcasecmp(host, server_))
    free_ppds();
  vornStrlcpy(server_, host, sizeof(server_));
}

// Another port is another server as far as the driver list goes. Zero and negative values stand
// for the library's port, and are resolved before the comparison so that asking for the default
// twice keeps the list.
void PrinterWizard::port(int p)
{
  if (p <= 0)
    p = ippPort();
  if (p != port_)
    free_ppds();
  port_ = p;
}

// FLTK runs no callback when a program sets an input, so Next keeps its state until pane() or
// update_next() runs.
void PrinterWizard::name(const char *text)
{
  printerName->value(text ? text : "");
}

// The pointer leads into the input's own buffer and holds until the text changes. Code that lets
// events run while it needs the name takes a copy, as print_test_page() does.
const char *PrinterWizard::name()
{
  return printerName->value();
}

void PrinterWizard::on_change(gui_change_cb_t cb, void *data)
{
  change_cb_ = cb;
  change_data_ = data;
}

// Tell the window that opened the wizard what became of the printer.
void PrinterWizard::tell_owner(gui_change_t what)
{
  if (change_cb_)
    change_cb_(what, what == GUI_CLOSED ? nullptr : printerName->value(), change_data_);
}

// Whether the fields of the pane shown allow Next.
int PrinterWizard::next_allowed()
{
  switch (pane_) {
  case PANE_WELCOME:
    return 1;
  case PANE_NAME:
    return printerName->value()[0] != '\0';
  case PANE_CONNECTION:
    return serialButton->value() || parallelButton->value() || networkButton->value() ||
           lpdButton->value() || smbButton->value() || ippButton->value();
  case PANE_SERIAL:
    return serialPort->value() > 0;
  case PANE_PARALLEL:
    return parallelPort->value() > 0;
  case PANE_NETWORK:
    return networkHost->value()[0] && networkPort->value()[0];
  case PANE_LPD:
    return lpdHost->value()[0] && lpdName->value()[0];
  case PANE_SMB:
    return smbHost->value()[0] && smbPrinter->value()[0];
  case PANE_IPP:
    return ippURI->value()[0] != '\0';
  case PANE_PRINTER:
    return selected_record() >= 0 || driverless_chosen();
  default:
    return 0;
  }
}

void PrinterWizard::update_next()
{
  if (!busy() && next_allowed())
    nextButton->activate();
  else
    nextButton->deactivate();
}

// Keep Back, Next and the pane's lists from starting a second request
// while one runs (the event loop runs inside it).
void PrinterWizard::begin_busy()
{
  guiBeginAction(this);
  prevButton->deactivate();
  nextButton->deactivate();
  window->cursor(FL_CURSOR_WAIT);
}

void PrinterWizard::end_busy()
{
  guiEndAction(this);
  if (busy())
    return;
  window->cursor(FL_CURSOR_DEFAULT);
  if (pane_ >= PANE_NAME && pane_ <= PANE_PRINTER)
    prevButton->activate();
  update_next();
}

void PrinterWizard::pane(int i)
{
  if (i < 0 || i >= NUM_PANES)
    return;
  wizard->value(panes[i]);
  pane_ = i;
  cancelButton->label(i < PANE_FINAL ? guiString("Cancel") : guiString("Close"));
  cancelButton->redraw();
  if (i >= PANE_NAME && i <= PANE_PRINTER)
    prevButton->activate();
  else
    prevButton->deactivate();
  nextButton->deactivate();

  switch (i) {
  case PANE_NAME:
    Fl::focus(printerName->active() ? (Fl_Widget *)printerName : (Fl_Widget *)printerInfo);
    break;
  case PANE_NETWORK:
    Fl::focus(networkHost);
    break;
  case PANE_LPD:
    Fl::focus(lpdHost);
    break;
  case PANE_SMB:
    // The SAMBA client runs only when the user asks for it (Browse): it
    // may ask for a login, which nobody expects from opening a pane.
    Fl::focus(smbHost->value()[0] ? (Fl_Widget *)smbPrinter : (Fl_Widget *)smbBrowse);
    break;
  case PANE_FINAL:
  case PANE_ERROR:
    show_done();
    break;
  case PANE_IPP:
    // The browse starts when the printers it finds are first wanted.
    if (!discovery_)
      start_discovery();
    break;
  case PANE_PRINTER:
    if (!directory_[0])
      directory(nullptr);   // returns at once when the server's list is loaded
    break;
  default:
    break;
  }
  // Tab goes through the pane from its top, then the buttons.
  if (!panes[i]->contains(Fl::focus()))
    guiFocusFirst(panes[i]);
  update_next();
}

void PrinterWizard::help()
{
  guiHelpShow(pages[pane_]);
}

// The device pane of the first connection button set, or the connection pane.
static int connection_pane(PrinterWizard *w)
{
  if (w->serialButton->value())
    return PrinterWizard::PANE_SERIAL;
  if (w->parallelButton->value())
    return PrinterWizard::PANE_PARALLEL;
  if (w->networkButton->value())
    return PrinterWizard::PANE_NETWORK;
  if (w->lpdButton->value())
    return PrinterWizard::PANE_LPD;
  if (w->smbButton->value())
    return PrinterWizard::PANE_SMB;
  if (w->ippButton->value())
    return PrinterWizard::PANE_IPP;
  // No button is set. The callers choose their own substitute: forward() goes to the IPP pane,
  // back() to the connection pane.
  return -1;
}

void PrinterWizard::forward()
{
  if (busy())
    return;
  switch (pane_) {
  case PANE_WELCOME:
    pane(PANE_NAME);
    break;
  case PANE_NAME:
    if (!printerName->active() || check_name())
      pane(PANE_CONNECTION);
    break;
  case PANE_CONNECTION: {
    int next = connection_pane(this);
    pane(next < 0 ? PANE_IPP : next);
    break;
  }
  case PANE_SERIAL:
  case PANE_PARALLEL:
  case PANE_NETWORK:
  case PANE_LPD:
  case PANE_SMB:
  case PANE_IPP: {
    if (!build_device_uri(pane_))
      break;
    // The make and model the device reports chooses the driver, once per
    // device: a driver the user chose for it stays when they come back.
    std::string detected = device_model(device_uri_);
    int fresh = strcmp(detected_for_, device_uri_) != 0;
    vornStrlcpy(detected_for_, device_uri_, sizeof(detected_for_));
    pane(PANE_PRINTER);
    if (fresh && !detected.empty()) {
      detected_model(detected.c_str());
      update_next();
    }
    ask_printer();
    break;
  }
  case PANE_PRINTER: {
    int record = selected_record(), driverless = driverless_chosen();
    if (record < 0 && !driverless)
      break;
    // A driver of an earlier pass is no longer the new printer's.
    if (optionsDialog) {
      optionsDialog->hide();
      delete optionsDialog;
      optionsDialog = nullptr;
    }
    if (ppd_file) {
      ppdClose(ppd_file);
      ppd_file = nullptr;
    }
    made_driver_ = driverless;
    vornStrlcpy(ppd_, driverless ? "" : ppds[record].name, sizeof(ppd_));
    begin_busy();
    int ok = driverless ? prepare_driverless_driver() : ppd_[0] != '/' || prepare_local_driver();
    if (ok)
      ok = add_printer();
    else
      guiShowStatus(errorMessage, message);
    end_busy();
    pane(ok ? PANE_FINAL : PANE_ERROR);
    break;
  }
  default:
    break;
  }
}

void PrinterWizard::back()
{
  if (busy())
    return;
  if (pane_ == PANE_NAME || pane_ == PANE_CONNECTION) {
    pane(pane_ - 1);
  } else if (pane_ >= PANE_SERIAL && pane_ <= PANE_IPP) {
    pane(PANE_CONNECTION);
  } else if (pane_ == PANE_PRINTER) {
    int device = connection_pane(this);
    pane(device < 0 ? PANE_CONNECTION : device);
  }
}

void PrinterWizard::clear()
{
  // A request or a dialog of the wizard is still running.
  if (busy())
    return;
  printerName->value("");
  printerName->activate();
  printerInfo->value("");
  printerLocation->value("");
  modifying_ = replacing_ = made_driver_ = 0;
  done_ = DONE_ADDED;
  loaded_uri_[0] = loaded_ppd_[0] = detected_for_[0] = '\0';
  loaded_info_.clear();
  loaded_location_.clear();
  // Drivers of a Have Disk folder, and the description of a printer, were
  // for that printer only.
  forget_description();
  drop_local_drivers();
  makerBrowser->deselect();
  makerBrowser->topline(1);
  modelBrowser->clear();
  ppd_[0] = '\0';
  device_uri(nullptr);
  pane(PANE_WELCOME);
  if (optionsDialog) {
    optionsDialog->hide();
    delete optionsDialog;
    optionsDialog = nullptr;
  }
  if (ppd_file) {
    ppdClose(ppd_file);
    ppd_file = nullptr;
  }
  if (temp_file[0])
    unlink(temp_file);
  temp_file[0] = '\0';
}

std::string PrinterWizard::name_error(const char *name)
{
  std::string fault = guiNameFault(name);
  if (fault.empty())
    return "";
  return guiFormat(guiString("The printer name may not contain %s in \"%s\"."), fault.c_str(), name);
}

std::string PrinterWizard::replace_question(const gui_printer_t &p, const char *name, int queued)
{
  std::string text = guiFormat(guiString("Replace the printer \"%s\"?"), name);
  text += "\n";
  if (p.info && *p.info)
    text += "\n" + guiFormat(guiString("Description: %s"), p.info);
  if (p.make_model && *p.make_model)
    text += "\n" + guiFormat(guiString("Make and model: %s"), p.make_model);
  if (p.location && *p.location)
    text += "\n" + guiFormat(guiString("Location: %s"), p.location);
  if (queued >= 0)
    text += "\n" + guiFormat(guiString("Jobs waiting: %d"), queued);
  text += "\n\n";
  text += guiString("Its connection, driver, description and location become the ones you give "
                    "here.\nIts state and its jobs stay.");
  return text;
}

// The checks of Next on the name pane: a name a printer may have, and the
// replace question (No by default) when the server has a printer of that
// name, listed or not; a class of that name cannot be replaced by a
// printer.  1 when the wizard may go on; otherwise the name stays as typed
// and has the focus.
int PrinterWizard::check_name()
{
  std::string name = printerName->value();
  if (name.empty())
    return 0;
  std::string error = name_error(name.c_str());
  char uri[1024], resource[1024];
  if (error.empty() && !device_printer_uri(server_, name.c_str(), uri, sizeof(uri), resource, sizeof(resource)))
    error = guiString("The printer name is too long.");
  if (!error.empty()) {
    guiAlert("%s", error.c_str());
    Fl::focus(printerName);
    return 0;
  }
  begin_busy();
  http_t *http = alerting_connect(server_, port_);
  if (!http) {
    end_busy();
    return 0;
  }
  ipp_str *request = guiNewRequest(IPP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  // A printer that does not exist is the usual answer here, not a failure.
  ipp_str *response = guiDoFileRequest(http, request, resource, nullptr);
  httpClose(http);
  end_busy();
  int is_class = 0;
  std::string question;
  if (response && ippSucceeded(response->status_code)) {
    gui_printer_t p;
    guiFirstPrinter(response, &p);
    is_class = guiPrinterIsClass(&p);
    ipp_attribute_t *queued = ippFindAttribute(response, "queued-job-count", IPP_TAG_INTEGER);
    if (!is_class)
      question = replace_question(p, name.c_str(), queued ? queued->values[0].integer : -1);
  }
  ippDelete(response);
  int go_on = 1;
  if (is_class) {
    guiAlert(guiString("A class named \"%s\" is on the server: a printer cannot have its name."),
             name.c_str());
    go_on = 0;
  } else if (!question.empty()) {
    go_on = guiAskNo("%s", question.c_str());
  }
  // A printer replaced keeps its state and whether it accepts jobs.
  replacing_ = go_on && !question.empty();
  if (!go_on) {
    // The name stays as typed, ready to be changed.
    Fl::focus(printerName);
    printerName->position(printerName->size(), 0);
  }
  return go_on;
}

// ---------------------------------------------------------------- devices

const char *PrinterWizard::add_device(const char *uri)
{
  if (!uri)
    return nullptr;
  char **grown = (char **)realloc(devices, (num_devices + 1) * sizeof(char *));
  if (!grown)
    return nullptr;
  devices = grown;
  // A serial port stands for itself; its settings come from the pane.
  char *copy = strdup(device_port_key(uri).c_str());
  if (!copy)
    return nullptr;
  devices[num_devices++] = copy;
  return copy;
}

// The port lines point at these strings, so the lists have to be emptied first or left unused
// afterwards; inventory() clears both before it calls this.
void PrinterWizard::delete_devices()
{
  for (int i = 0; i < num_devices; i++)
    free(devices[i]);
  free(devices);
  devices = nullptr;
  num_devices = 0;
}

std::string PrinterWizard::device_model(const char *uri) const
{
  auto found = device_models_.find(device_port_key(uri));
  return found == device_models_.end() ? "" : found->second;
}

// What one run of the USB backend adds to the port list.
typedef struct usb_run_s {
  PrinterWizard *wizard;
  usb_merge_t merge;
} usb_run_t;

// The USB backend's lines, one call each: a printer not listed yet is
// added, up to USB_MAX_PRINTERS of them.
static void usb_line(const char *line, void *data)
{
  usb_run_t *run = (usb_run_t *)data;
  char uri[1024], label[1024], make_model[256];
  if (!usb_merge_line(&run->merge, line, uri, sizeof(uri), label, sizeof(label), make_model,
                      sizeof(make_model)))
    return;
  const char *copy = run->wizard->add_device(uri);
  if (!copy)
    return;
  run->wizard->parallelPort->add(label, (void *)copy);
  run->wizard->device_models_[copy] = make_model;
  usb_merge_keep(&run->merge, uri);
}

// Run the local USB backend and list the printers it reports; the pane's
// note says why the list may be short.
void PrinterWizard::list_usb_devices()
{
  char path[1024];
  if (snprintf(path, sizeof(path), "%s/backend/usb", guiEnvDir("VORN_SERVERBIN", SERVERBIN)) >=
      (int)sizeof(path))
    return;
  usb_run_t run;
  run.wizard = this;
  for (int i = 1; i <= parallelPort->size(); i++)
    if (parallelPort->data(i))
      run.merge.uris.insert((const char *)parallelPort->data(i));
  const char *argv[] = {path, nullptr};
  int status = guiRunProgram(argv, nullptr, usb_timeout, 0, usb_line, &run);
  char text[256];
  std::string limit = guiRunLimitText(status, path);
  if (status == GUI_RUN_TIMEOUT) {
    snprintf(text, sizeof(text),
             guiString("The USB backend did not finish within %d seconds and was stopped; "
                       "USB printers it did not report are missing."),
             (int)usb_timeout);
    set_note(parallelStatus, usb_note_, sizeof(usb_note_), text);
  } else if (!limit.empty()) {
    set_note(parallelStatus, usb_note_, sizeof(usb_note_), limit.c_str());
  } else if (run.merge.refused) {
    snprintf(text, sizeof(text),
             guiString("The USB backend reported more than %d printers; the others are not "
                       "listed."),
             (int)USB_MAX_PRINTERS);
    set_note(parallelStatus, usb_note_, sizeof(usb_note_), text);
  } else if (tracing() && status != 0) {
    printf("USB backend %s ended with %d\n", path, status);
  }
}

void PrinterWizard::inventory()
{
  serialPort->clear();
  parallelPort->clear();
  Fl_Round_Button *buttons[] = {serialButton, parallelButton, networkButton,
                                lpdButton,    smbButton,      ippButton};
  for (Fl_Round_Button *b : buttons)
    b->deactivate();
  delete_devices();
  device_models_.clear();
  set_note(connectionStatus, connection_note_, sizeof(connection_note_), nullptr);
  set_note(parallelStatus, usb_note_, sizeof(usb_note_), nullptr);

  http_t *http = guiConnectQuiet(server_, port_);
  if (!http) {
    vornStrlcpy(message, guiString("Unable to connect to the Calvero server!"), sizeof(message));
    guiShowStatus(errorMessage, message);
    set_note(connectionStatus, connection_note_, sizeof(connection_note_), message);
    return;
  }
  ipp_str *request = guiNewRequest(VORN_GET_DEVICES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               "ipp://localhost/printers/");
  ipp_str *response = guiDoFileRequest(http, request, "/", nullptr);
  httpClose(http);
  if (!response) {
    set_note(connectionStatus, connection_note_, sizeof(connection_note_),
             guiString("Unable to connect to the Calvero server!"));
  } else if (!ippSucceeded(response->status_code)) {
    std::string text = refusal(response->status_code, guiTarget(GUI_TARGET_SERVER, server_), " ");
    set_note(connectionStatus, connection_note_, sizeof(connection_note_), text.c_str());
  }

  // Each device is one printer group.
  int usb_listed = 0;
  ipp_attribute_t *end = nullptr;
  for (ipp_attribute_t *a = guiNextGroup(response ? response->attrs : nullptr, IPP_TAG_PRINTER, &end);
       a; a = guiNextGroup(end, IPP_TAG_PRINTER, &end)) {
    const char *device_class = guiGroupString(a, end, "device-class", IPP_TAG_KEYWORD);
    const char *info = guiGroupString(a, end, "device-info", IPP_TAG_TEXT);
    const char *make_model = guiGroupString(a, end, "device-make-and-model", IPP_TAG_TEXT);
    const char *uri = guiGroupString(a, end, "device-uri", IPP_TAG_URI);
    if (!device_class || !uri || !info)
      continue;
    char label[1024];
    int known = device_label(info, make_model, label, sizeof(label));

    if (!strcmp(device_class, "serial")) {
      const char *copy = add_device(uri);
      if (copy)
        serialPort->add(label, (void *)copy);
      if (copy && known)
        device_models_[copy] = make_model;
      serialButton->activate();
    } else if (!strcmp(device_class, "direct")) {
      if (!strcmp(uri, "usb")) {
        // One run lists every USB printer, however often the server
        // names the backend.
        if (!usb_listed)
          list_usb_devices();
        usb_listed = 1;
      } else {
        const char *copy = add_device(uri);
        if (copy)
          parallelPort->add(label, (void *)copy);
        if (copy && known)
          device_models_[copy] = make_model;
      }
      parallelButton->activate();
    } else if (!strcmp(device_class, "network")) {
      switch (network_device_kind(uri)) {
      case NETWORK_SOCKET:
        networkButton->activate();
        break;
      case NETWORK_LPD:
        lpdButton->activate();
        break;
      case NETWORK_SMB:
        smbButton->activate();
        break;
      case NETWORK_IPP:
        ippButton->activate();
        break;
      }
    }
  }
  ippDelete(response);

  if (smbButton->active()) {
    const char *found = guiFindFile(getenv("PATH"), "smbclient");
    if (!found)
      found = guiFindFile(GUI_SAMBA_PATH, "smbclient");
    if (found) {
      vornStrlcpy(smbclient_path, found, sizeof(smbclient_path));
    } else {
      smbclient_path[0] = '\0';
      guiAlert("%s", guiString("Unable to find smbclient program in search path or standard "
                               "locations!"));
      smbButton->deactivate();
    }
  }
}

// Select the first line of list whose URI (line data) equals uri in its
// first len characters and has no more.
static void select_port(Fl_Hold_Browser *list, const char *uri, size_t len)
{
  list->deselect();
  for (int i = 1; i <= list->size(); i++) {
    const char *line_uri = (const char *)list->data(i);
    // The length must match as well, so "/dev/ttyS1" does not select "/dev/ttyS10". For
    // "serial:/dev/ttyS1?baud=9600" the caller passes 17, the part before the "?". Without a match
    // no line is selected and Next stays off.
    if (line_uri && strlen(line_uri) == len && !strncmp(line_uri, uri, len)) {
      list->select(i);
      list->make_visible(i);
      return;
    }
  }
}

void PrinterWizard::device_uri(const char *uri)
{
  if (!uri) {
    device_uri_[0] = '\0';
    Fl_Round_Button *buttons[] = {serialButton, parallelButton, networkButton,
                                  lpdButton,    smbButton,      ippButton};
    for (Fl_Round_Button *b : buttons)
      b->value(0);
    serialPort->deselect();
    parallelPort->deselect();
    serialBaud->value(0);
    serialParity->value(0);
    serialFlow->value(0);
    networkHost->value("");
    networkPort->value("9100");
    lpdHost->value("");
    lpdName->value("");
    smbGroups->clear();
    smbHosts->clear();
    smbPrinters->clear();
    smbGroup->value("");
    smbHost->value("");
    smbPrinter->value("");
    ippURI->value("");
    networkList->deselect();
    chosen_key_.clear();
    chosen_uri_.clear();
    chosen_address_.clear();
    // The login of a loaded Windows URI goes with it.
    wipe(smb_login_, sizeof(smb_login_));
    smb_login_host_[0] = '\0';
    return;
  }

  vornStrlcpy(device_uri_, uri, sizeof(device_uri_));
  device_parts_t parts;
  device_uri_split(uri, &parts);
  switch (parts.kind) {
  case DEVICE_SERIAL:
    serialButton->setonly();
    select_port(serialPort, uri, parts.port_len);
    if (parts.options) {
      int baud = serialBaud->value(), bits = serialBits->value(), parity = serialParity->value(),
          flow = serialFlow->value();
      serial_options_read(parts.options, &baud, &bits, &parity, &flow);
      serialBaud->value(baud);
      serialBits->value(bits);
      serialParity->value(parity);
      serialFlow->value(flow);
    }
    break;
  case DEVICE_PARALLEL:
    parallelButton->setonly();
    select_port(parallelPort, uri, parts.port_len);
    break;
  case DEVICE_SOCKET: {
    networkButton->setonly();
    networkHost->value(parts.host);
    char number[16];
    snprintf(number, sizeof(number), "%d", parts.port);
    networkPort->value(number);
    break;
  }
  case DEVICE_LPD:
    lpdButton->setonly();
    lpdHost->value(parts.host);
    lpdName->value(parts.queue);
    break;
  case DEVICE_SMB:
    smbButton->setonly();
    if (parts.has_group)
      smbGroup->value(parts.group);
    smbHost->value(parts.host);
    smbPrinter->value(parts.printer);
    // The login stays with the printer while its host stays the same.
    if (parts.login[0] && strlen(parts.login) < sizeof(smb_login_)) {
      vornStrlcpy(smb_login_, parts.login, sizeof(smb_login_));
      vornStrlcpy(smb_login_host_, smbHost->value(), sizeof(smb_login_host_));
    }
    break;
  case DEVICE_IPP:
    ippButton->setonly();
    ippURI->value(uri);
    break;
  }
  wipe(parts.login, sizeof(parts.login));
}

// Tell the user why a device pane's fields make no URI and focus the field.
static int refuse_uri(Fl_Widget *field, const char *format, const char *text)
{
  // format must hold exactly one "%s", which text fills. The constant 0 lets build_device_uri()
  // return this call's result directly.
  guiAlert(format, text);
  if (field)
    Fl::focus(field);
  return 0;
}

int PrinterWizard::build_device_uri(int which)
{
  char uri[4096];
  const char *too_long = guiString("Error: The device URI is too long!");
  const char *bad_host = guiString("Error: \"%s\" is not a valid host name or address!");
  const char *bad_uri = guiString("Error: \"%s\" is not a valid device URI!");
  switch (which) {
  case PANE_SERIAL: {
    int line = serialPort->value();
    const char *port = line > 0 ? (const char *)serialPort->data(line) : nullptr;
    if (!port)
      return 0;
    if (!serial_uri(port, serialBaud->value(), serialBits->value(), serialParity->value(),
                    serialFlow->value(), uri, sizeof(device_uri_)))
      return refuse_uri(nullptr, "%s", too_long);
    break;
  }
  case PANE_PARALLEL: {
    int line = parallelPort->value();
    const char *port = line > 0 ? (const char *)parallelPort->data(line) : nullptr;
    if (!port)
      return 0;
    if (vornStrlcpy(uri, port, sizeof(device_uri_)) >= sizeof(device_uri_))
      return refuse_uri(nullptr, "%s", too_long);
    break;
  }
  case PANE_NETWORK:
    switch (socket_uri(networkHost->value(), networkPort->value(), uri, sizeof(uri))) {
    case DEVICE_URI_OK:
      break;
    case DEVICE_URI_BAD_HOST:
      return refuse_uri(networkHost, bad_host, networkHost->value());
    default:
      return refuse_uri(networkPort, guiString("Error: \"%s\" is not a valid port number!"),
                        networkPort->value());
    }
    break;
  case PANE_LPD:
    switch (lpd_uri(lpdHost->value(), lpdName->value(), uri, sizeof(uri))) {
    case DEVICE_URI_OK:
      break;
    case DEVICE_URI_BAD_HOST:
      return refuse_uri(lpdHost, bad_host, lpdHost->value());
    default:
      return refuse_uri(lpdName, bad_uri, uri);
    }
    break;
  case PANE_SMB: {
    // The login the server will use goes into the URI, escaped.
    char login[256] = "";
    password_t *pw = guiFindPassword(smbHost->value(), "SAMBA");
    if (pw)
      smb_login_part(pw->username, pw->password, login, sizeof(login));
    else if (smb_login_[0] && !vornStrcasecmp(smb_login_host_, smbHost->value()))
      snprintf(login, sizeof(login), "%s@", smb_login_);
    const char *bad = nullptr;
    device_uri_status_t status =
        smb_uri(smbGroup->value(), smbHost->value(), smbPrinter->value(), login, uri, sizeof(uri), &bad);
    wipe(login, sizeof(login));
    if (status == DEVICE_URI_BAD_URI)
      return refuse_uri(nullptr, bad_uri, bad);
    if (status != DEVICE_URI_OK || strlen(uri) >= sizeof(device_uri_))
      return refuse_uri(nullptr, "%s", too_long);
    break;
  }
  case PANE_IPP:
    switch (ipp_device_uri(ippURI->value(), uri, sizeof(device_uri_))) {
    case DEVICE_URI_OK:
      break;
    case DEVICE_URI_BAD_URI:
      return refuse_uri(ippURI, bad_uri, ippURI->value());
    default:
      return refuse_uri(ippURI, "%s", too_long);
    }
    break;
  default:
    return 0;
  }
  if (strlen(uri) >= sizeof(device_uri_))
    return refuse_uri(nullptr, "%s", too_long);
  vornStrlcpy(device_uri_, uri, sizeof(device_uri_));
  wipe(uri, sizeof(uri));
  return 1;
}

// ------------------------------------------------------ Windows printers

// What a failed browse adds: the names can be typed instead.
static const char *smb_hint(void)
{
  return guiString("You can type the names of the Windows system and of its printer into the "
                   "fields under the lists.");
}

// One line of the SAMBA client's output into the reader.
static void smb_line(const char *line, void *data)
{
  smb_list_line((smb_reader_t *)data, line);
}

void PrinterWizard::set_smb_busy(int busy)
{
  Fl_Widget *widgets[] = {smbGroups, smbHosts, smbPrinters, smbGroup, smbHost, smbPrinter, smbBrowse};
  for (Fl_Widget *w : widgets) {
    if (busy)
      w->deactivate();
    else
      w->activate();
  }
  if (busy)
    begin_busy();
  else
    end_busy();
}

int PrinterWizard::smb_get_list(const char *host, const char *group, smb_reader_t *reader)
{
  if (group && !*group)
    group = nullptr;
  if (!smbclient_path[0]) {
    set_note(smbStatus, smb_note_, sizeof(smb_note_),
             guiString("Unable to find smbclient program in search path or standard "
                       "locations!"));
    return 0;
  }
  // A name that begins with "-" would be read as an option of the program.
  if (!host || !*host || host[0] == '-' || device_has_blank_or_control(host) ||
      (group && (group[0] == '-' || strpbrk(group, "\t\r\n\x7f")))) {
    guiAlert("%s\n\n%s", guiFormat(guiString("Could not get the browse list from '%s'!"), host ? host : "").c_str(),
             smb_hint());
    return 0;
  }
  window->cursor(FL_CURSOR_WAIT);
  Fl::check();
  smb_list_t kind = reader->kind;

  char status_text[256];
  snprintf(status_text, sizeof(status_text), guiString("Asking %s for its browse list..."), host);
  // A login given for this host before is tried first.
  password_t *login = guiFindPassword(host, "SAMBA");
  for (;;) {
    char username[64] = "", secret[64 + 8] = "";
    if (login) {
      vornStrlcpy(username, login->username, sizeof(username));
      snprintf(secret, sizeof(secret), "PASSWD=%s", login->password);
    }
    // Without a login the client must not ask; with one, -N would keep it
    // from using the password it finds in its environment.
    const char *argv[9];
    int n = 0;
    argv[n++] = smbclient_path;
    argv[n++] = "-L";
    argv[n++] = host;
    if (login) {
      argv[n++] = "-U";
      argv[n++] = username;
    } else {
      argv[n++] = "-N";
    }
    if (group) {
      argv[n++] = "-W";
      argv[n++] = group;
    }
    argv[n] = nullptr;
    const char *env[] = {secret, nullptr};

    // What a refused run printed is no part of the list.
    smb_list_begin(reader, kind);
    set_note(smbStatus, smb_note_, sizeof(smb_note_), status_text);
    set_smb_busy(1);
    int status = guiRunProgram(argv, login ? env : nullptr, smb_timeout, 0, smb_line, reader);
    set_smb_busy(0);
    wipe(secret, sizeof(secret));

    std::string limit = guiRunLimitText(status, "smbclient");
    if (status == 0 || !limit.empty()) {
      // A list cut at a bound is shown as far as it came, and says so.
      set_note(smbStatus, smb_note_, sizeof(smb_note_), status ? limit.c_str() : nullptr);
      window->cursor(FL_CURSOR_DEFAULT);
      return 1;
    }
    char text[256];
    if (status == GUI_RUN_TIMEOUT || status == GUI_RUN_CANCELLED || status == GUI_RUN_FAILED) {
      // Not a question of a password: say what happened and give up.
      if (status == GUI_RUN_TIMEOUT)
        snprintf(text, sizeof(text),
                 guiString("smbclient did not answer within %d seconds and was stopped."),
                 (int)smb_timeout);
      else if (status == GUI_RUN_CANCELLED)
        vornStrlcpy(text, guiString("Cancelled."), sizeof(text));
      else
        snprintf(text, sizeof(text), guiString("Unable to run %s: %s"), smbclient_path,
                 strerror(errno));
      // What the user cancelled needs no hint; a browse that failed does.
      std::string note = text;
      if (status != GUI_RUN_CANCELLED)
        note += std::string(" ") + smb_hint();
      set_note(smbStatus, smb_note_, sizeof(smb_note_), note.c_str());
      break;
    }
    if (login)
      guiClearPassword(host, "SAMBA");
    char prompt[1024];
    snprintf(prompt, sizeof(prompt), guiString("Password required to access %s via SAMBA."), host);
    if (!guiGetPasswordFor(host, "SAMBA", prompt)) {
      std::string failed = guiFormat(guiString("Could not get the browse list from '%s'!"), host);
      set_note(smbStatus, smb_note_, sizeof(smb_note_), (failed + " " + smb_hint()).c_str());
      window->cursor(FL_CURSOR_DEFAULT);
      guiAlert("%s\n\n%s", failed.c_str(), smb_hint());
      break;
    }
    login = guiFindPassword(host, "SAMBA");
  }
  smb_list_begin(reader, kind);
  window->cursor(FL_CURSOR_DEFAULT);
  return 0;
}

void PrinterWizard::fill_smb_list(Fl_Hold_Browser *list, smb_list_t kind, const char *host,
                                  const char *group)
{
  if (busy())
    return;
  // host and group may be the texts of inputs the run could change.
  std::string h = host ? host : "", g = group ? group : "";
  smb_reader_t reader;
  smb_list_begin(&reader, kind);
  if (!smb_get_list(h.c_str(), g.c_str(), &reader))
    return;
  list->clear();
  for (const std::string &n : reader.names)
    list->add(n.c_str());
}

void PrinterWizard::show_smb_groups()
{
  // The workgroups come from the browse list of the machine the wizard runs on.
  fill_smb_list(smbGroups, SMB_LIST_GROUPS, "localhost", nullptr);
}

void PrinterWizard::show_smb_hosts()
{
  // The same machine is asked again, this time for the chosen workgroup; an empty field asks
  // without one.
  fill_smb_list(smbHosts, SMB_LIST_HOSTS, "localhost", smbGroup->value());
}

void PrinterWizard::show_smb_printers()
{
  // The shares are known to the Windows host itself, so here the client asks that host and may
  // need a login for it.
  fill_smb_list(smbPrinters, SMB_LIST_PRINTERS, smbHost->value(), smbGroup->value());
}

// ------------------------------------------------------ printers on the network

// The browse's events: its key finds the wizard's browse, and only while
// it runs (guiDiscoveryStop), so data is the wizard.
static void discovery_event(gui_discovery_event_t event, const gui_network_printer_t *printer,
                            const char *notice, void *data)
{
  ((PrinterWizard *)data)->network_event(event, printer, notice);
}

void PrinterWizard::start_discovery()
{
  stop_discovery();
  // A new browse finds again what is there (the daemon's cache answers at once).
  network_.clear();
  networkList->clear();
  chosen_key_.clear();
  set_note(networkStatus, network_note_, sizeof(network_note_), nullptr);
  discovery_ = guiDiscoveryStart(discovery_event, this);
}

void PrinterWizard::stop_discovery()
{
  if (!discovery_)
    return;
  guiDiscoveryStop(discovery_);
  discovery_ = 0;
}

std::string PrinterWizard::network_label(const gui_network_printer_t &p)
{
  if (!p.make_model[0])
    return p.name;
  return guiFormat("%s (%s)", p.name, p.make_model);
}

// Show network_ in the list with the line of the key selected ("" none).
void PrinterWizard::fill_network_list(const std::string &selected)
{
  int top = networkList->topline();
  networkList->clear();
  for (size_t i = 0; i < network_.size(); i++) {
    networkList->add(network_label(network_[i]).c_str());
    if (!selected.empty() && selected == network_[i].key)
      networkList->select((int)i + 1);
  }
  networkList->topline(top);
}

void PrinterWizard::network_event(gui_discovery_event_t event, const gui_network_printer_t *printer,
                                  const char *notice)
{
  if (event == GUI_DISCOVERY_NOTICE) {
    set_note(networkStatus, network_note_, sizeof(network_note_), notice);
    return;
  }
  if (!printer)
    return;
  if (tracing())
    printf("Network printer %s: %s (%s) %s via %s\n",
           event == GUI_DISCOVERY_ADDED ? "added" : event == GUI_DISCOVERY_CHANGED ? "changed" : "removed",
           printer->name, printer->make_model, printer->uri, printer->address_uri);
  int line = networkList->value();
  std::string selected = line > 0 && line <= (int)network_.size() ? network_[line - 1].key : "";
  auto at = std::find_if(network_.begin(), network_.end(),
                         [&](const gui_network_printer_t &p) { return !strcmp(p.key, printer->key); });
  if (event == GUI_DISCOVERY_REMOVED) {
    if (at != network_.end())
      network_.erase(at);
  } else if (at != network_.end()) {
    *at = *printer;
  } else {
    network_.push_back(*printer);
  }
  // The printer chosen goes on as the browse finds it now (ipps may come
  // after ipp), and so does its URI in the field while it is the one chosen.
  if (event != GUI_DISCOVERY_REMOVED && chosen_key_ == printer->key) {
    if (chosen_uri_ == ippURI->value())
      ippURI->value(printer->uri);
    chosen_uri_ = printer->uri;
    chosen_address_ = printer->address_uri;
  }
  fill_network_list(selected);
}

void PrinterWizard::choose_network_printer(int line)
{
  if (line < 1 || line > (int)network_.size())
    return;
  const gui_network_printer_t &p = network_[line - 1];
  networkList->select(line);
  ippURI->value(p.uri);
  chosen_key_ = p.key;
  chosen_uri_ = p.uri;
  chosen_address_ = p.address_uri;
}

std::string PrinterWizard::printer_to_ask(const char *uri) const
{
  std::string asked = uri ? uri : "";
  if (asked.empty())
    return asked;
  if (asked == chosen_uri_ && !chosen_address_.empty())
    return chosen_address_;
  // A printer loaded for Modify, or typed, may be one the browse lists.
  for (const gui_network_printer_t &p : network_)
    if (asked == p.uri && p.address_uri[0])
      return p.address_uri;
  return asked;
}

// ---------------------------------------------------------------- drivers

int PrinterWizard::compare_info(ppd_info_t *a, ppd_info_t *b)
{
  return ppd_info_compare(a, b);
}

static int compare_records(const void *a, const void *b)
{
  return PrinterWizard::compare_info((ppd_info_t *)a, (ppd_info_t *)b);
}

void PrinterWizard::free_ppds()
{
  free(ppds);
  ppds = nullptr;
  num_ppds = num_server_ppds = 0;
  directory_[0] = '\0';
  free(makers);
  makers = nullptr;
  num_makers = 0;
  makerBrowser->clear();
  modelBrowser->clear();
}

// Take the drivers of a Have Disk folder off the list: the server's list
// is shown as it came.
void PrinterWizard::drop_local_drivers()
{
  if (!directory_[0] && num_ppds == num_server_ppds)
    return;
  directory_[0] = '\0';
  num_ppds = num_server_ppds;
  build_maker_index();
}

// Hiding may be repeated: list_server_drivers() hides the window before it reports a failure, and
// directory() does so once more.
void PrinterWizard::show_wait(int show)
{
  if (!show) {
    waitWindow->hide();
    window->cursor(FL_CURSOR_DEFAULT);
    return;
  }
  // The bar under the mouse pointer, the window inside the screen.
  int mx = 0, my = 0;
  Fl::get_mouse(mx, my);
  int x = mx - 10 - waitProgress->w() / 2, y = my - 62;
  int sx, sy, sw, sh;
  // The screen meant is the one under the pointer. Right and bottom edges are corrected first and
  // left and top last, so a window larger than the screen keeps its upper left corner visible.
  Fl::screen_xywh(sx, sy, sw, sh, mx, my);
  if (x + waitWindow->w() > sx + sw)
    x = sx + sw - waitWindow->w();
  if (y + waitWindow->h() > sy + sh)
    y = sy + sh - waitWindow->h();
  waitWindow->position(x < sx ? sx : x, y < sy ? sy : y);
  waitProgress->value(0);
  waitWindow->show();
  waitWindow->cursor(FL_CURSOR_WAIT);
  if (window->shown())
    window->cursor(FL_CURSOR_WAIT);
}

// Move the wait window's bar to value and let the windows redraw, at most
// once per PROGRESS_STEP: the bar moves, the windows stay drawn, and the
// list is not slowed down by drawing it thousands of times.
static void progress(Fl_Progress *bar, float value, double &last)
{
  if (value != bar->value())
    bar->value(value);
  double t = vornNowSeconds();
  if (t - last < PROGRESS_STEP)
    return;
  last = t;
  Fl::check();
}

void PrinterWizard::list_local_drivers(const char *dir)
{
  dirent **entries = nullptr;
  int n = fl_filename_list(dir, &entries, fl_numericsort);
  if (n <= 0) {
    fl_filename_free_list(&entries, n < 0 ? 0 : n);
    return;
  }
  // The folder's drivers come after the server's.
  ppd_info_t *grown = (ppd_info_t *)realloc(ppds, ((size_t)num_ppds + (size_t)n) * sizeof(ppd_info_t));
  if (!grown) {
    fl_filename_free_list(&entries, n);
    return;
  }
  ppds = grown;
  int first = num_ppds;
  double last = 0;
  int too_long = 0, not_files = 0, too_large = 0;
  for (int i = 0; i < n; i++) {
    progress(waitProgress, (float)(i * 100 / n), last);
    const char *entry = entries[i]->d_name;
    size_t len = strlen(entry);
    // FLTK marks folders with a trailing slash.
    if (!strcmp(entry, "./") || !strcmp(entry, "../") || (len && entry[len - 1] == '/'))
      continue;
    char path[2048];
    if (snprintf(path, sizeof(path), "%s/%s", dir, entry) >= (int)sizeof(ppds[0].name)) {
      too_long++;
      continue;
    }
    int found = ppd_read_info(path, ppds + num_ppds);
    // A file's path is its name in the list: it always starts with "/".
    if (found == PPD_INFO_OK && ppds[num_ppds].name[0] != '/')
      found = PPD_INFO_NONE;
    if (found == PPD_INFO_OK)
      num_ppds++;
    not_files += found == PPD_INFO_NOT_FILE;
    too_large += found == PPD_INFO_TOO_LARGE;
  }
  fl_filename_free_list(&entries, n);
  std::string note;
  char text[256];
  if (too_long) {
    snprintf(text, sizeof(text), guiString("%d driver files were left out: their names are "
                                           "longer than 255 characters."),
             too_long);
    note += text;
  }
  if (not_files) {
    snprintf(text, sizeof(text), guiString("%d files were left out: they are not regular files."),
             not_files);
    note += (note.empty() ? "" : " ") + std::string(text);
  }
  if (too_large) {
    snprintf(text, sizeof(text), guiString("%d files were left out: they are too large for a driver "
                                           "file."),
             too_large);
    note += (note.empty() ? "" : " ") + std::string(text);
  }
  if (!note.empty())
    set_model_note(note.c_str());
  if (num_ppds - first > 1)
    qsort(ppds + first, (size_t)(num_ppds - first), sizeof(ppd_info_t), compare_records);
}

// While the server's list is awaited the wait window's bar keeps moving
// (FLTK's loop runs during the request).
static const double PULSE_STEP = 0.05;

static void pulse(void *data)
{
  Fl_Progress *bar = (Fl_Progress *)data;
  // Runs 0, 5, ... 100 and starts again, since nothing tells how far the server is.
  bar->value(bar->value() >= 100 ? 0 : bar->value() + 5);
  Fl::repeat_timeout(PULSE_STEP, pulse, data);
}

int PrinterWizard::list_server_drivers()
{
  Fl::add_timeout(PULSE_STEP, pulse, waitProgress);
  http_t *http = guiConnectQuiet(server_, port_);
  if (!http) {
    Fl::remove_timeout(pulse, waitProgress);
    show_wait(0);
    vornStrlcpy(message, guiString("Unable to connect to the Calvero server!"), sizeof(message));
    guiShowStatus(errorMessage, message);
    set_model_note(message);
    return 0;
  }
  ipp_str *request = guiNewRequest(VORN_GET_PPDS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               "ipp://localhost/printers/");
  ipp_str *response = guiDoFileRequest(http, request, "/", nullptr);
  Fl::remove_timeout(pulse, waitProgress);
  httpClose(http);
  if (!response || !ippSucceeded(response->status_code)) {
    std::string text = response ? refusal(response->status_code, guiTarget(GUI_TARGET_SERVER, server_), " ")
                                : guiString("Unable to connect to the Calvero server!");
    ippDelete(response);
    show_wait(0);
    set_model_note(text.c_str());
    return 0;
  }

  int alloc = 0, index = 0, too_long = 0, unusable = 0;
  double last = 0;
  ipp_attribute_t *end = nullptr;
  for (ipp_attribute_t *a = guiNextGroup(response->attrs, IPP_TAG_PRINTER, &end); a;
       a = guiNextGroup(end, IPP_TAG_PRINTER, &end)) {
    progress(waitProgress, (float)(index++ % 101), last);
    const char *name = guiGroupString(a, end, "ppd-name", IPP_TAG_NAME);
    const char *make = guiGroupString(a, end, "ppd-make", IPP_TAG_TEXT);
    const char *make_model = guiGroupString(a, end, "ppd-make-and-model", IPP_TAG_TEXT);
    const char *language = guiGroupString(a, end, "ppd-natural-language", IPP_TAG_LANGUAGE);
    if (!name || !make || !make_model || !language)
      continue;
    // A cut driver name would name another driver: such entries are left out.
    if (strlen(name) >= sizeof(ppds[0].name)) {
      too_long++;
      continue;
    }
    // A name that starts with "/" would be taken for a file of this
    // machine, which the wizard would read and send to the server.
    if (name[0] == '/' || !name[0]) {
      unusable++;
      continue;
    }
    if (num_ppds >= alloc) {
      int want = alloc ? alloc * 2 : 256;
      ppd_info_t *grown = (ppd_info_t *)realloc(ppds, (size_t)want * sizeof(ppd_info_t));
      if (!grown) {
        ippDelete(response);
        show_wait(0);
        guiAlert("%s", guiString("Error: ran out of memory getting PPDs!"));
        return 0;
      }
      ppds = grown;
      alloc = want;
    }
    ppd_info_t *r = ppds + num_ppds++;
    memset(r, 0, sizeof(*r));
    vornStrlcpy(r->name, name, sizeof(r->name));
    vornStrlcpy(r->make, make, sizeof(r->make));
    vornStrlcpy(r->make_and_model, make_model, sizeof(r->make_and_model));
    vornStrlcpy(r->natural_language, language, sizeof(r->natural_language));
  }
  ippDelete(response);
  if (tracing())
    printf("Server provided %d PPD files...\n", num_ppds);
  std::string note;
  if (too_long)
    note = guiFormat(guiString("%d drivers of the server were left out: their names "
                            "are longer than 255 characters."),
                  too_long);
  if (unusable)
    note += (note.empty() ? "" : " ") +
            guiFormat(guiString("%d drivers of the server were left out: their names are not valid."),
                   unusable);
  if (!note.empty())
    set_model_note(note.c_str());
  char code[3];
  vorn_lang_t *lang = guiLanguage();
  ppd_language_code(lang ? lang->language : nullptr, code);
  num_ppds = num_server_ppds = ppd_merge_languages(ppds, num_ppds, code);
  return 1;
}

void PrinterWizard::build_maker_index()
{
  free(makers);
  num_makers = 0;
  makerBrowser->clear();
  modelBrowser->clear();
  makers = (int *)malloc(((size_t)num_ppds + 1) * sizeof(int));
  if (!makers)
    return;
  // A printer that describes itself needs none of the drivers: it goes first.
  if (driverless_line_)
    makerBrowser->add(guiString("Driverless"));
  for (int i = 0; i < num_ppds; i++) {
    if (i && !vornStrcasecmp(ppds[i].make, ppds[i - 1].make))
      continue;
    makers[num_makers++] = i;
    makerBrowser->add(ppds[i].make);
  }
  makers[num_makers] = num_ppds;
}

// A folder's drivers are added to the server's list, which is asked for
// once per server and kept: the next printer (clear()) sees it as it came.
void PrinterWizard::directory(const char *dir)
{
  // A driver's name in the list is its full path.
  char absolute[sizeof(directory_)];
  if (dir && dir[0] != '/') {
    fl_filename_absolute(absolute, (int)sizeof(absolute), dir);
    dir = absolute;
  }
  if (dir && !strcmp(dir, directory_) && num_ppds > num_server_ppds)
    return;
  if (!dir && !directory_[0] && num_server_ppds)
    return;
  // Another folder's drivers go first.
  num_ppds = num_server_ppds;
  vornStrlcpy(directory_, dir ? dir : "", sizeof(directory_));
  set_model_note(nullptr);

  show_wait(1);
  if (directory_[0])
    list_local_drivers(directory_);
  else if (!num_server_ppds) {
    free(ppds);
    ppds = nullptr;
    num_ppds = 0;
    if (!list_server_drivers())
      num_ppds = num_server_ppds = 0;
  }
  show_wait(0);
  Fl::check();
  if (tracing())
    printf("Showing %d PPD files...\n", num_ppds);
  build_maker_index();
}

void PrinterWizard::show_maker(int k)
{
  modelBrowser->clear();
  if (k < 0 || k >= num_makers)
    return;
  if (tracing())
    printf("Showing PPDs %d to %d...\n", makers[k], makers[k + 1]);
  int all = showDriversButton->value();
  // Hidden 3rd-party drivers make line and record numbers differ, so each line carries its record
  // number. It is stored plus 1, so that record 0 is not a null pointer; selected_record() takes
  // the 1 off again.
  for (int r = makers[k]; r < makers[k + 1]; r++)
    if (all || !ppd_third_party(ppds[r].make_and_model))
      modelBrowser->add(ppds[r].make_and_model, (void *)(intptr_t)(r + 1));
  modelBrowser->topline(1);
}

int PrinterWizard::selected_record()
{
  int line = modelBrowser->value();
  if (line <= 0)
    return -1;
  intptr_t record = (intptr_t)modelBrowser->data(line) - 1;
  // Line data of null gives -1, which this test also catches.
  return record >= 0 && record < num_ppds ? (int)record : -1;
}

// The maker line (from 0) whose records hold record, or -1.
int PrinterWizard::maker_of(int record)
{
  // Each maker owns the records from its own start up to, but not including, the start of the
  // next.
  for (int k = 0; k < num_makers; k++)
    if (record >= makers[k] && record < makers[k + 1])
      return k;
  return -1;
}

// Select record's maker and model lines, scrolled into view or into the
// middle of the lists.  A hidden 3rd-party driver turns the 3rd-party
// drivers on, so that the chosen one is shown.
void PrinterWizard::select_record(int record, int middle)
{
  int k = maker_of(record);
  if (k < 0)
    return;
  if (ppd_third_party(ppds[record].make_and_model) && !showDriversButton->value())
    showDriversButton->value(1);
  makerBrowser->select(maker_line(k));
  if (middle)
    makerBrowser->middleline(maker_line(k));
  else
    makerBrowser->make_visible(maker_line(k));
  show_maker(k);
  for (int line = 1; line <= modelBrowser->size(); line++) {
    if ((intptr_t)modelBrowser->data(line) - 1 != record)
      continue;
    modelBrowser->select(line);
    if (middle)
      modelBrowser->middleline(line);
    else
      modelBrowser->make_visible(line);
    break;
  }
  vornStrlcpy(ppd_, ppds[record].name, sizeof(ppd_));
}

void PrinterWizard::model(const char *make_model)
{
  // Loads the server's list if needed. With a local directory chosen, the search runs in that
  // list.
  if (!directory_[0])
    directory(nullptr);
  if (!make_model) {
    makerBrowser->deselect();
    makerBrowser->topline(1);
    modelBrowser->clear();
    ppd_[0] = '\0';
    return;
  }
  // Only the beginning is compared, so a record with an added language such as " (de)" is still
  // found.
  size_t len = strlen(make_model);
  const char *own = strstr(make_model, "Calvero");
  // What follows the word, such as a version, is ignored: in "ACME Laser Calvero v1.1" the word
  // starts at 11, and 11 + 7 = 18 characters are compared.
  if (own)
    len = (size_t)(own - make_model) + 7;
  // The first match wins. Without one, the selection stays as it was.
  for (int r = 0; r < num_ppds; r++) {
    if (!vornStrncasecmp(ppds[r].make_and_model, make_model, len)) {
      select_record(r, 0);
      return;
    }
  }
}

int PrinterWizard::detected_model(const char *make_model)
{
  int words = 0;
  int record = ppd_best_match(ppds, num_ppds, make_model, &words);
  if (record < 0)
    return 0;
  if (words >= 2) {
    select_record(record, 1);
    return 1;
  }
  // Only the maker: its models are shown, the choice is the user's.
  int k = maker_of(record);
  if (k < 0)
    return 0;
  makerBrowser->select(maker_line(k));
  makerBrowser->middleline(maker_line(k));
  show_maker(k);
  ppd_[0] = '\0';
  return 0;
}

void PrinterWizard::ppd(const char *file)
{
  if (!file) {
    model(nullptr);
    return;
  }
  // The record's name field could not hold it, and list_local_drivers() leaves such files out, so
  // it could not be found in the list.
  if (strlen(file) >= sizeof(ppds[0].name)) {
    guiAlert(guiString("Error: The name of the driver file is longer than 255 characters:\n\n%s"),
             file);
    return;
  }
  char dir[1024];
  vornStrlcpy(dir, file, sizeof(dir));
  char *slash = strrchr(dir, '/');
  if (!slash)
    return;
  *slash = '\0';
  // For a file directly in the root folder nothing is left before the slash.
  if (!dir[0])
    strcpy(dir, "/");
  // A folder of another language's drivers: its parent holds the user's.
  const char *last = strrchr(dir, '/');
  last = last ? last + 1 : dir;
  const char *lang = getenv("LANG");
  if (strlen(last) == 2 && (!lang || strncmp(last, lang, 2))) {
    char *cut = strrchr(dir, '/');
    if (cut && cut > dir)
      *cut = '\0';
    else if (cut)
      cut[1] = '\0';
  }
  // Reads the folder only when it is not the one already listed.
  if (strcmp(dir, directory_))
    directory(dir);
  for (int r = 0; r < num_ppds; r++) {
    if (!strcmp(ppds[r].name, file)) {
      select_record(r, 1);
      vornStrlcpy(ppd_, file, sizeof(ppd_));
      update_next();
      return;
    }
  }
}

int PrinterWizard::prepare_local_driver()
{
  int why = PPD_INFO_NONE;
  gzFile in = ppd_open_driver_file(ppd_, &why);
  if (!in) {
    if (why == PPD_INFO_TOO_LARGE)
      snprintf(message, sizeof(message), guiString("The driver file \"%s\" is larger than %d MiB!"), ppd_,
               (int)(DRIVER_FILE_MAX >> 20));
    else
      snprintf(message, sizeof(message), guiString("Unable to read the driver file \"%s\"!"), ppd_);
    return 0;
  }
  if (!temp_file[0]) {
    int fd = vornTempFile(temp_file, sizeof(temp_file));
    if (fd >= 0)
      close(fd);
  }
  int fd = temp_file[0] ? open(temp_file, O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
  if (fd < 0) {
    gzclose(in);
    snprintf(message, sizeof(message), guiString("Unable to write the temporary file \"%s\": %s"),
             temp_file, strerror(errno));
    return 0;
  }
  char buf[16384];
  int n, failed = 0;
  long long copied = 0;
  while ((n = gzread(in, buf, sizeof(buf))) > 0) {
    // The text of a driver is bounded like its file (a small file may
    // inflate to gigabytes).
    copied += n;
    if (copied > DRIVER_FILE_MAX) {
      failed = 1;
      break;
    }
    for (int done = 0; done < n && !failed;) {
      ssize_t w = write(fd, buf + done, (size_t)(n - done));
      if (w <= 0)
        failed = 1;
      else
        done += (int)w;
    }
    if (failed)
      break;
  }
  // A compressed file cut short ends without an error from gzread.
  int zerr = Z_OK;
  gzerror(in, &zerr);
  if (n < 0 || (zerr != Z_OK && zerr != Z_STREAM_END))
    failed = 1;
  gzclose(in);
  if (close(fd))
    failed = 1;
  if (failed) {
    // Nothing of a refused copy stays behind.
    unlink(temp_file);
    temp_file[0] = '\0';
    if (copied > DRIVER_FILE_MAX)
      snprintf(message, sizeof(message), guiString("The driver file \"%s\" is larger than %d MiB!"), ppd_,
               (int)(DRIVER_FILE_MAX >> 20));
    else
      snprintf(message, sizeof(message), guiString("Unable to read the driver file \"%s\"!"), ppd_);
    return 0;
  }
  ppd_file = ppdOpenFile(temp_file);
  if (ppd_file)
    ppdMarkDefaults(ppd_file);
  return 1;
}

// ------------------------------------------------------ driverless printers

// Drop the description of the last device asked; the pane offers no
// Driverless line until the next device describes itself.
void PrinterWizard::forget_description()
{
  ippDelete(description_);
  description_ = nullptr;
  described_for_.clear();
  driverless_note_[0] = '\0';
  offer_driverless(0);
}

// Offer the Driverless line first in the maker list, or take it away,
// keeping the driver chosen from the lists.
void PrinterWizard::offer_driverless(int on)
{
  on = on ? 1 : 0;
  if (on == driverless_line_)
    return;
  int record = selected_record();
  driverless_line_ = on;
  build_maker_index();
  if (record >= 0)
    select_record(record, 0);
}

void PrinterWizard::show_driverless()
{
  modelBrowser->clear();
  // No record: the line's data is null.
  modelBrowser->add(guiString("Driverless (the printer describes itself)"));
  modelBrowser->topline(1);
}

int PrinterWizard::driverless_chosen()
{
  return driverless_line_ && description_ && makerBrowser->value() == 1 && modelBrowser->value() == 1 &&
         !modelBrowser->data(1);
}

void PrinterWizard::ask_printer()
{
  std::string asked = device_is_ipp(device_uri_) ? printer_to_ask(device_uri_) : "";
  if (!asked.empty() && asked == described_for_)
    return;   // asked already: the pane stays as the user left it
  forget_description();
  show_model_note();
  if (asked.empty())
    return;
  described_for_ = asked;
  begin_busy();
  ipp_str *response = guiGetPrinterAttributes(asked.c_str());
  int cancelled = !response && guiLastCancelled();
  std::string reason = response ? "" : vornLastErrorString();
  // Too little to print is what the driver file would say.
  char *text = response ? ppdFromIPP(response, nullptr) : nullptr;
  if (response && !text) {
    reason = vornLastErrorString();
    if (vornLastError() == IPP_NOT_POSSIBLE)
      snprintf(driverless_note_, sizeof(driverless_note_),
               guiString("The printer describes too little to print without a driver: %s"), reason.c_str());
    else
      snprintf(driverless_note_, sizeof(driverless_note_), "%s", reason.c_str());
    ippDelete(response);
    response = nullptr;
  } else if (cancelled) {
    // Asked again the next time.
    described_for_.clear();
    vornStrlcpy(driverless_note_, guiString("The printer was not asked for its description."),
                sizeof(driverless_note_));
  } else if (!response) {
    snprintf(driverless_note_, sizeof(driverless_note_), guiString("The printer gave no description: %s"),
             reason.c_str());
  }
  free(text);
  if (tracing())
    printf("Asked %s for its description: %s\n", asked.c_str(), response ? "driverless" : driverless_note_);
  end_busy();
  description_ = response;
  int chosen = selected_record() >= 0;
  offer_driverless(description_ != nullptr);
  // Driverless is the choice unless the user (or the device's make and
  // model) chose a driver already.
  if (description_ && !chosen) {
    makerBrowser->select(1);
    makerBrowser->topline(1);
    show_driverless();
    modelBrowser->select(1);
    ppd_[0] = '\0';
  }
  show_model_note();
  update_next();
}

// Write the driver file made from the device's description into the
// wizard's temporary file and open it; 0 with the reason in message.
int PrinterWizard::prepare_driverless_driver()
{
  char made[1024];
  if (!description_ || !ppdFileFromIPP(description_, made, sizeof(made))) {
    snprintf(message, sizeof(message), guiString("Unable to make a driver file of the printer's description: %s"),
             description_ ? vornLastErrorString() : "");
    return 0;
  }
  if (temp_file[0])
    unlink(temp_file);
  vornStrlcpy(temp_file, made, sizeof(temp_file));
  ppd_file = ppdOpenFile(temp_file);
  if (ppd_file)
    ppdMarkDefaults(ppd_file);
  return 1;
}

// 1 when the new printer's driver goes to the server as a file (one of
// this machine, or one made from the printer's description).
int PrinterWizard::sends_driver_file() const
{
  return ppd_[0] == '/' || made_driver_;
}

// ------------------------------------------------------- the server's work

ipp_str *PrinterWizard::printer_request(int *changes)
{
  *changes = 0;
  char uri[1024];
  if (!device_printer_uri(server_, printerName->value(), uri, sizeof(uri), nullptr, 0))
    return nullptr;
  int all = !modifying_, n = 0;
  ipp_str *request = guiNewRequest(VORN_ADD_PRINTER);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  if (all || strcmp(device_uri_, loaded_uri_)) {
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device_uri_);
    n++;
  }
  if (all || loaded_info_ != printerInfo->value()) {
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr,
                 printerInfo->value());
    n++;
  }
  if (all || loaded_location_ != printerLocation->value()) {
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr,
                 printerLocation->value());
    n++;
  }
  // A new printer starts idle and accepting jobs; a changed or replaced
  // one keeps its state, whether it accepts jobs and why.
  if (all && !replacing_) {
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PRINTER_IDLE);
    n += 2;
  }
  // A driver from disk or made from the printer's description always goes
  // along as a file; the server's driver is named only when it is another
  // than the printer had.
  if (sends_driver_file())
    n++;
  else if (all || strcmp(ppd_, loaded_ppd_)) {
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "ppd-name", nullptr, ppd_);
    n++;
  }
  *changes = n;
  return request;
}

// Fetch the printer's driver from the server into temp_file and open it
// as ppd_file (none when the server hands out none).
static void fetch_driver(PrinterWizard *w)
{
  if (w->ppd_file) {
    ppdClose(w->ppd_file);
    w->ppd_file = nullptr;
  }
  if (w->temp_file[0])
    unlink(w->temp_file);
  w->temp_file[0] = '\0';
  const char *fetched = guiGetPPD(w->server(), w->port(), w->name());
  if (!fetched)
    return;
  vornStrlcpy(w->temp_file, fetched, sizeof(w->temp_file));
  w->ppd_file = ppdOpenFile(w->temp_file);
  if (w->ppd_file)
    ppdMarkDefaults(w->ppd_file);
}

int PrinterWizard::add_printer()
{
  int local = sends_driver_file(), changes = 0;
  ipp_str *request = printer_request(&changes);
  if (!request) {
    vornStrlcpy(message, guiString("The printer name is too long."), sizeof(message));
    guiShowStatus(errorMessage, message);
    return 0;
  }
  if (modifying_ && !changes) {
    // Nothing to send: the printer stays as the server has it, and its
    // driver is fetched only when Configure Printer asks for it.
    ippDelete(request);
    done_ = DONE_UNCHANGED;
    return 1;
  }
  http_t *http = guiConnectQuiet(server_, port_);
  if (!http) {
    ippDelete(request);
    vornStrlcpy(message, guiString("Unable to connect to the Calvero server!"), sizeof(message));
    guiShowStatus(errorMessage, message);
    return 0;
  }
  // A refusal of the user offers a login and sends the printer again.
  gui_target_t target = guiTarget(GUI_TARGET_PRINTER, printerName->value(), VORN_ADD_PRINTER);
  ipp_str *response = guiActionRequest(http, request, "/admin/", local ? temp_file : nullptr,
                                       guiString("IPP error: %s"), &target);
  int ok = 0;
  if (!response)
    http_error_text(http, message, sizeof(message));
  else if (!ippSucceeded(response->status_code))
    vornStrlcpy(message, refusal(response->status_code, target, "\n\n").c_str(), sizeof(message));
  else
    ok = 1;
  ippDelete(response);
  httpClose(http);
  guiShowStatus(errorMessage, message);
  if (!ok)
    return 0;
  done_ = modifying_ ? DONE_MODIFIED : DONE_ADDED;
  // The server's copy of its driver is the new printer's driver file.
  if (!local)
    fetch_driver(this);
  tell_owner(GUI_CHANGED_PRINTER);
  return 1;
}

// The success pane's title and text for what became of the printer.
void PrinterWizard::show_done()
{
  static const char *const titles_of[] = {GUI_TEXT("Printer Installation Successful!"),
                                          GUI_TEXT("Printer Modified Successfully!"),
                                          GUI_TEXT("Printer Not Changed")};
  static const char *const texts_of[] = {
    GUI_TEXT("Your printer has been installed successfully on the system.\n\nTo test the "
             "communications between your system and the printer click on the \"Print "
             "Test Page\" button below."),
    GUI_TEXT("Your changes to the printer have been saved on the server.\n\nTo test the "
             "communications between your system and the printer click on the \"Print "
             "Test Page\" button below."),
    GUI_TEXT("You changed nothing, so nothing was sent to the server: the printer is as it "
             "was.\n\nTo test the communications between your system and the printer click on "
             "the \"Print Test Page\" button below.")};
  int i = done_ >= DONE_ADDED && done_ <= DONE_UNCHANGED ? done_ : DONE_ADDED;
  titles[PANE_FINAL]->label(guiString(titles_of[i]));
  finalText->label(guiString(texts_of[i]));
  panes[PANE_FINAL]->redraw();
  titles[PANE_ERROR]->label(modifying_ ? guiString("Printer Modification Failed!")
                                       : guiString("Printer Installation Failed!"));
  errorText->label(modifying_ ? guiString("Your printer was not changed:")
                              : guiString("Your printer was not installed on the system:"));
  panes[PANE_ERROR]->redraw();
}

void PrinterWizard::value(const char *name)
{
  if (busy())
    return;
  clear();
  printerName->value(name ? name : "");
  printerName->deactivate();
  char uri[1024], resource[1024];
  if (!name || !device_printer_uri(server_, name, uri, sizeof(uri), resource, sizeof(resource)))
    return;
  http_t *http = alerting_connect(server_, port_);
  if (!http)
    return;
  begin_busy();
  ipp_str *request = guiNewRequest(IPP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ipp_str *response = guiDoFileRequest(http, request, resource, nullptr);
  // The connection's status is read before it is closed.
  char text[1024];
  if (!response)
    http_error_text(http, text, sizeof(text));
  httpClose(http);
  if (!response) {
    guiAlert("%s", text);
  } else if (!ippSucceeded(response->status_code)) {
    guiAlert("%s", refusal(response->status_code, guiTarget(GUI_TARGET_PRINTER, name), "\n\n").c_str());
  } else {
    gui_printer_t p;
    guiFirstPrinter(response, &p);
    std::string device = p.device_uri ? p.device_uri : "";
    if (!device.empty())
      device_uri(device.c_str());
    if (p.make_model) {
      std::string text = p.make_model;
      model(text.c_str());
    }
    if (p.info)
      printerInfo->value(p.info);
    if (p.location)
      printerLocation->value(p.location);
    // What the panes show now is the printer as it is: Next sends only
    // what the user changes of it.
    modifying_ = 1;
    vornStrlcpy(loaded_uri_, device_uri_, sizeof(loaded_uri_));
    vornStrlcpy(loaded_ppd_, ppd_, sizeof(loaded_ppd_));
    vornStrlcpy(detected_for_, device_uri_, sizeof(detected_for_));
    loaded_info_ = printerInfo->value();
    loaded_location_ = printerLocation->value();
  }
  ippDelete(response);
  end_busy();
  pane(PANE_NAME);
}

void job_sheets_values(const char *value, char *buf, size_t buflen, const char *values[2])
{
  // "standard,secret" gives "standard" and "secret"; "standard" alone gives "standard" and "none";
  // null gives an empty text and "none". buf must live as long as the values are used, as they
  // point into it.
  vornStrlcpy(buf, value ? value : "", buflen);
  values[0] = buf;
  values[1] = "none";
  char *comma = strchr(buf, ',');
  if (comma) {
    *comma = '\0';
    values[1] = comma + 1;
  }
}

int PrinterWizard::rewrite_defaults()
{
  // Needs the opened driver as well as the dialog: the driver tells the options and their marked
  // choices, the dialog the media size and the protocol.
  if (!ppd_file || !optionsDialog)
    return 0;
  FILE *in = fopen(temp_file, "r");
  if (!in)
    return 0;
  replacement_t r;
  // The new text goes to a replacement file, so temp_file stays whole until the commit at the end.
  FILE *out = guiReplaceOpen(&r, temp_file, 0600);
  if (!out) {
    fclose(in);
    return 0;
  }
  const char *media = optionsDialog->media_size();
  char *line = nullptr;
  size_t cap = 0;
  ssize_t len;
  while ((len = getline(&line, &cap, in)) > 0) {
    // The old protocol line is dropped here and a new one written after the loop if one is chosen,
    // so the file does not collect several.
    if (!strncmp(line, "*vornProtocol:", 14))
      continue;
    if (!strncmp(line, "*Default", 8)) {
      char keyword[1024];
      // From "*DefaultResolution: 600dpi" this takes "Resolution", the ten characters between
      // "*Default" and the colon.
      size_t k = strcspn(line + 8, ":\r\n");
      if (k < sizeof(keyword)) {
        memcpy(keyword, line + 8, k);
        keyword[k] = '\0';
        ppd_option_t *option = ppdFindOption(ppd_file, keyword);
        // These four describe the same sheet and have to agree, so they all take the dialog's
        // media size, even where the driver has no option of that name.
        int size_keyword = !strcmp(keyword, "PageSize") || !strcmp(keyword, "PageRegion") ||
                           !strcmp(keyword, "ImageableArea") || !strcmp(keyword, "PaperDimension");
        if (size_keyword && media) {
          if (option)
            vornStrlcpy(option->defchoice, media, sizeof(option->defchoice));
          fprintf(out, "*Default%s: %s\n", keyword, media);
          continue;
        }
        ppd_choice_t *marked = nullptr;
        for (int c = 0; option && c < option->num_choices && !marked; c++)
          if (option->choices[c].marked)
            marked = option->choices + c;
        if (marked) {
          // The open driver is kept in step with the file, so both name the same default.
          vornStrlcpy(option->defchoice, marked->choice, sizeof(option->defchoice));
          fprintf(out, "*Default%s: %s\n", keyword, marked->choice);
          continue;
        }
      }
    }
    // Whatever was not replaced is copied byte for byte, including *Default lines without a marked
    // choice.
    fwrite(line, 1, (size_t)len, out);
  }
  free(line);
  int failed = ferror(in);
  fclose(in);
  Fl_Choice *protocol = optionsDialog->binaryPS;
  // The first menu position writes no line, which leaves the protocol out of the file.
  if (protocol->value() > 0 && guiChoiceEntries(protocol) >= 2)
    fprintf(out, "*vornProtocol: %s\n", protocol->menu()[1].label());
  if (failed) {
    guiReplaceAbort(&r);
    return 0;
  }
  // guiReplaceCommit() returns 0 for success, this method 1.
  return guiReplaceCommit(&r) == 0;
}

void PrinterWizard::set_options()
{
  if (busy())
    return;
  const char *name = printerName->value();
  // A printer left unchanged has not fetched its driver yet.
  if (!ppd_file && !optionsDialog && !sends_driver_file()) {
    begin_busy();
    fetch_driver(this);
    end_busy();
  }
  destination_t *dests = nullptr;
  int num_dests = guiGetDests(server_, port_, &dests);
  destination_t *dest = guiGetDest(name, nullptr, num_dests, dests);
  if (!optionsDialog) {
    optionsDialog = new PrinterOptions();
    optionsDialog->label(name);
    optionsDialog->show_installed();
    optionsDialog->hide_options();
    optionsDialog->value(ppd_file);
    if (dest) {
      optionsDialog->set_banners(dest->num_job_sheets, dest->job_sheets);
      optionsDialog->set_options(dest->num_options, dest->options, 1);
    }
  }
  guiFreeDests(num_dests, dests);

  // Modal (as the dialog always is), so that nothing clears the wizard
  // (and the dialog with it) while the dialog is open.
  guiBeginAction(this);
  optionsDialog->run();
  guiEndAction(this);
  if (!optionsDialog->changed())
    return;

  begin_busy();
  // The driver file carries the defaults; without one (a driver the server
  // did not hand out) only the banners can be set.
  int with_file = rewrite_defaults();
  char uri[1024];
  http_t *http = device_printer_uri(server_, name, uri, sizeof(uri), nullptr, 0)
                     ? alerting_connect(server_, port_)
                     : nullptr;
  if (!http) {
    end_busy();
    return;
  }
  ipp_str *request = guiNewRequest(VORN_ADD_PRINTER);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  vorn_option_t *options = nullptr;
  int num_options = optionsDialog->get_options(&options);
  const char *sheets = vornGetOption("job-sheets", num_options, options);
  if (sheets) {
    char value[1024];
    const char *values[2];
    job_sheets_values(sheets, value, sizeof(value), values);
    ippAddStrings(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "job-sheets-default", 2, nullptr,
                  values);
  }
  vornFreeOptions(num_options, options);
  ipp_str *response = guiSend(http, request, "/admin/", with_file ? temp_file : nullptr,
                              guiString("Unable to set default options!"),
                              guiString("Unable to set default options - %s!"));
  httpClose(http);
  end_busy();
  if (response) {
    tell_owner(GUI_CHANGED_PRINTER);
    guiMessage(guiString("Default options set for %s."), name);
    ippDelete(response);
  }
}

void PrinterWizard::print_test_page()
{
  if (busy())
    return;
  std::string name = printerName->value();
  begin_busy();
  guiSendTestPage(server_, port_, name.c_str());
  end_busy();
}

void PrinterWizard::add_another()
{
  if (busy())
    return;
  clear();
  pane(PANE_NAME);
}

// -------------------------------------------------------------- callbacks

static PrinterWizard *owner(Fl_Widget *w)
{
  return guiOwner<PrinterWizard>(w);
}

// 1 when the callback comes from the Enter key.
static int enter_key(void)
{
  // An FLTK input can run its callback for a change, for Enter or for losing the focus. The
  // current event tells them apart, and the Enter key of the number pad counts too.
  return Fl::event() == FL_KEYBOARD &&
         (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter);
}

void PrinterWizard::cb_window(Fl_Widget *w, void *)
{
  PrinterWizard *pw = owner(w);
  if (guiRunning(GUI_JOB_PROGRAM))
    guiRunCancel();
  pw->hide();
}

void PrinterWizard::cb_cancelButton(Fl_Widget *w, void *)
{
  PrinterWizard *pw = owner(w);
  // While the SAMBA client runs, Cancel ends it instead of the wizard.
  if (guiRunning(GUI_JOB_PROGRAM, pw)) {
    guiRunCancel();
    return;
  }
  pw->hide();
}

void PrinterWizard::cb_helpButton(Fl_Widget *w, void *) { owner(w)->help(); }
void PrinterWizard::cb_prevButton(Fl_Widget *w, void *) { owner(w)->back(); }
void PrinterWizard::cb_nextButton(Fl_Widget *w, void *) { owner(w)->forward(); }
void PrinterWizard::cb_connection(Fl_Widget *w, void *) { owner(w)->update_next(); }
void PrinterWizard::cb_serialPort(Fl_Widget *w, void *) { owner(w)->update_next(); }
void PrinterWizard::cb_parallelPort(Fl_Widget *w, void *) { owner(w)->update_next(); }
void PrinterWizard::cb_configureButton(Fl_Widget *w, void *) { owner(w)->set_options(); }
void PrinterWizard::cb_testPageButton(Fl_Widget *w, void *) { owner(w)->print_test_page(); }
void PrinterWizard::cb_againButton(Fl_Widget *w, void *) { owner(w)->add_another(); }

void PrinterWizard::cb_connectionHelp(Fl_Widget *, void *)
{
  guiHelpShow("calvero-sam.html#GUI_CONNECTION");
}

void PrinterWizard::cb_networkHelp(Fl_Widget *, void *)
{
  guiHelpShow("calvero-sam.html#COMMON_NETWORK");
}

void PrinterWizard::cb_guideButton(Fl_Widget *, void *)
{
  guiHelpShow("calvero-sam.html#CONTENTS");
}

void PrinterWizard::cb_printerName(Fl_Widget *w, void *)
{
  PrinterWizard *pw = owner(w);
  if (enter_key())
    Fl::focus(pw->printerInfo);
  else
    pw->update_next();
}

void PrinterWizard::cb_printerInfo(Fl_Widget *w, void *)
{
  PrinterWizard *pw = owner(w);
  if (enter_key())
    Fl::focus(pw->printerLocation);
  else
    pw->update_next();
}

void PrinterWizard::cb_printerLocation(Fl_Widget *w, void *)
{
  PrinterWizard *pw = owner(w);
  // The last field of the name pane acts as Next; with no name given there is nothing to go on
  // with.
  if (pw->printerName->value()[0])
    pw->forward();
}

// A host field: Enter moves on to the field after it.
static void host_field(PrinterWizard *pw, Fl_Widget *next)
{
  if (enter_key())
    Fl::focus(next);
  else
    pw->update_next();
}

// The field after a host: Enter acts as Next when the pane is filled in.
static void last_field(PrinterWizard *pw)
{
  // Checked here because forward() does not ask next_allowed(): Enter on a half-filled pane would
  // otherwise bring an alert.
  if (enter_key() && pw->next_allowed())
    pw->forward();
  else
    pw->update_next();
}

void PrinterWizard::cb_networkHost(Fl_Widget *w, void *)
{
  host_field(owner(w), owner(w)->networkPort);
}

void PrinterWizard::cb_networkPort(Fl_Widget *w, void *) { last_field(owner(w)); }

void PrinterWizard::cb_lpdHost(Fl_Widget *w, void *)
{
  host_field(owner(w), owner(w)->lpdName);
}

void PrinterWizard::cb_lpdName(Fl_Widget *w, void *) { last_field(owner(w)); }
void PrinterWizard::cb_smbPrinter(Fl_Widget *w, void *) { last_field(owner(w)); }
void PrinterWizard::cb_ippURI(Fl_Widget *w, void *) { last_field(owner(w)); }

void PrinterWizard::cb_networkList(Fl_Widget *w, void *)
{
  PrinterWizard *pw = owner(w);
  int line = pw->networkList->value();
  if (line <= 0)
    return;
  pw->choose_network_printer(line);
  if (Fl::event_clicks() && pw->next_allowed())
    pw->forward();
  else
    pw->update_next();
}

void PrinterWizard::cb_smbGroups(Fl_Widget *w, void *)
{
  PrinterWizard *pw = owner(w);
  int line = pw->smbGroups->value();
  // The second click of a double click does not list again.
  if (line <= 0 || Fl::event_clicks())
    return;
  // Set before the listing, since show_smb_hosts() takes the workgroup from this field.
  pw->smbGroup->value(pw->smbGroups->text(line));
  pw->show_smb_hosts();
}

void PrinterWizard::cb_smbHosts(Fl_Widget *w, void *)
{
  PrinterWizard *pw = owner(w);
  int line = pw->smbHosts->value();
  // No line is selected after a click into the empty part of the list.
  if (line <= 0 || Fl::event_clicks())
    return;
  pw->smbHost->value(pw->smbHosts->text(line));
  // Sets Next before the listing; end_busy() sets it again when the client has run.
  pw->update_next();
  pw->show_smb_printers();
}

void PrinterWizard::cb_smbPrinters(Fl_Widget *w, void *)
{
  PrinterWizard *pw = owner(w);
  int line = pw->smbPrinters->value();
  if (line <= 0)
    return;
  pw->smbPrinter->value(pw->smbPrinters->text(line));
  // A double click on a printer selects it and goes on, provided the host is filled in too.
  if (Fl::event_clicks() && pw->next_allowed())
    pw->forward();
  else
    pw->update_next();
}

void PrinterWizard::cb_smbBrowse(Fl_Widget *w, void *) { owner(w)->show_smb_groups(); }

void PrinterWizard::cb_smbGroup(Fl_Widget *w, void *)
{
  PrinterWizard *pw = owner(w);
  pw->show_smb_hosts();
  Fl::focus(pw->smbHost);
}

void PrinterWizard::cb_smbHost(Fl_Widget *w, void *)
{
  PrinterWizard *pw = owner(w);
  // Typing only updates Next. The client, which may take long or ask for a password, runs on
  // Enter.
  if (!enter_key()) {
    pw->update_next();
    return;
  }
  pw->show_smb_printers();
  Fl::focus(pw->smbPrinter);
}

// Show the models of the maker line chosen (the Driverless line's own,
// chosen with it).
static void show_maker_line(PrinterWizard *pw)
{
  int line = pw->makerBrowser->value();
  if (pw->driverless_offered() && line == 1) {
    pw->show_driverless();
    pw->modelBrowser->select(1);   // its one model
  } else if (line > 0) {
    pw->show_maker(line - 1 - pw->driverless_offered());
  }
  pw->update_next();
}

void PrinterWizard::cb_makerBrowser(Fl_Widget *w, void *)
{
  show_maker_line(owner(w));
}

void PrinterWizard::cb_modelBrowser(Fl_Widget *w, void *)
{
  PrinterWizard *pw = owner(w);
  // A double click on a model works as Next and so adds the printer.
  if (Fl::event_clicks() && pw->modelBrowser->value() > 0)
    pw->forward();
  else
    pw->update_next();
}

void PrinterWizard::cb_showDriversButton(Fl_Widget *w, void *)
{
  show_maker_line(owner(w));
}

void PrinterWizard::cb_haveDiskButton(Fl_Widget *w, void *)
{
  PrinterWizard *pw = owner(w);
  if (pw->busy())
    return;
  const char *chosen = guiFilename(nullptr, "*.{ppd,ppd.gz,PPD}", Fl_File_Chooser::SINGLE,
                                   guiString("PPD File?"));
  if (!chosen)
    return;
  std::string file = chosen;   // the chooser's buffer is shared
  pw->ppd(file.c_str());
}
