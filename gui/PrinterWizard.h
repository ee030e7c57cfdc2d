// The printer wizard: adds a printer to the print server or replaces an
// existing one, step by step (name, connection, driver, default options,
// test page).  Layout in PrinterWizard.cxx, behaviour in PrinterWizard2.cxx.
#ifndef CALVERO_PRINTERWIZARD_H
#define CALVERO_PRINTERWIZARD_H

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Wizard.H>

#include <stdio.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "gui-devices.h"
#include "gui-dialog.h"
#include "gui-drivers.h"
#include "gui.h"
#include "vorn/ppd.h"

class PrinterOptions;

class PrinterWizard {
 public:
  // The twelve panes, in order.
  enum {
    PANE_WELCOME, PANE_NAME, PANE_CONNECTION, PANE_SERIAL, PANE_PARALLEL, PANE_NETWORK,
    PANE_LPD, PANE_SMB, PANE_IPP, PANE_PRINTER, PANE_FINAL, PANE_ERROR, NUM_PANES
  };

  char device_uri_[1024];      // device URI of the printer being added
  char directory_[1024];       // local driver directory; empty: the server's list
  PrinterOptions *optionsDialog;  // defaults of the new printer, made on demand
  int port_;                   // server port
  char ppd_[1024];             // the chosen driver: a server driver name or a local path
  char server_[256];           // server host name
  ppd_file_t *ppd_file;        // the opened driver of the new printer, or null
  char temp_file[1024];        // the wizard's temporary driver file
  int num_devices;             // owned device URI copies, the data of the port lines
  char **devices;
  std::map<std::string, std::string> device_models_;   // the ports' make and model by URI
  int num_makers;              // maker index: makers[k] is the first record of maker line k+1
  int *makers;
  int num_ppds;                // the driver list: the server's drivers (num_server_ppds,
  ppd_info_t *ppds;            // in the server's order), then those of directory_ (sorted)
  int num_server_ppds;
  int pane_;                   // the pane shown
  char smbclient_path[1024];   // the SAMBA client program, empty when not found

  // The failure pane's text (its box keeps a pointer to the label).
  static char message[1024];
  // The help page of each pane.
  static const char *const pages[NUM_PANES];
  // Time limits in seconds of the USB backend and of one smbclient run.
  static double usb_timeout, smb_timeout;

  Fl_Double_Window *window;
  Fl_Box *sidePicture;
  Fl_Button *helpButton, *prevButton;
  Fl_Return_Button *nextButton;
  Fl_Button *cancelButton;
  Fl_Wizard *wizard;
  Fl_Group *panes[NUM_PANES];
  Fl_Box *titles[NUM_PANES];

  // Pane 1: name.
  Fl_Input *printerName, *printerInfo, *printerLocation;
  // Pane 2: connection.
  Fl_Group *connectionGroup;
  Fl_Round_Button *serialButton, *parallelButton, *networkButton, *lpdButton, *smbButton,
      *ippButton;
  Fl_Button *connectionHelp;
  Fl_Box *connectionStatus;    // why no connection is offered
  // Pane 3: serial port.
  Fl_Hold_Browser *serialPort;
  Fl_Choice *serialBaud, *serialBits, *serialParity, *serialFlow;
  // Pane 4: parallel or USB port.
  Fl_Hold_Browser *parallelPort;
  Fl_Box *parallelStatus;      // what became of the USB backend
  // Pane 5: network socket.
  Fl_Input *networkHost;
  Fl_Int_Input *networkPort;
  Fl_Button *networkHelp;
  // Pane 6: LPD.
  Fl_Input *lpdHost, *lpdName;
  Fl_Button *lpdHelp;
  // Pane 7: Windows printer.
  Fl_Hold_Browser *smbGroups, *smbHosts, *smbPrinters;
  Fl_Input *smbGroup, *smbHost, *smbPrinter;
  Fl_Button *smbBrowse;        // asks the SAMBA client for the workgroups
  Fl_Box *smbStatus;           // what the SAMBA client is doing or why it failed
  // Pane 8: IPP, with the IPP printers found on the network.
  Fl_Input *ippURI;
  Fl_Hold_Browser *networkList;   // the printers found, in the order found
  Fl_Box *networkStatus;          // why printers on the network cannot be found
  // Pane 9: driver.
  Fl_Hold_Browser *makerBrowser, *modelBrowser;
  Fl_Check_Button *showDriversButton;
  Fl_Button *haveDiskButton;
  Fl_Box *modelStatus;         // why the lists are empty or short, why no Driverless
  // Pane 10: success.
  Fl_Box *finalText;           // what became of the printer (installed, modified, unchanged)
  Fl_Button *configureButton, *testPageButton, *againButton;
  // Pane 11: failure.
  Fl_Box *errorText;           // what did not become of the printer (installed, changed)
  Fl_Box *errorMessage;
  Fl_Button *guideButton, *againButton2;

  // Wait window of the driver list.
  Fl_Double_Window *waitWindow;
  Fl_Progress *waitProgress;

  static Fl_Menu_Item menu_serialBaud[9], menu_serialBits[3], menu_serialParity[4],
      menu_serialFlow[5];

  // Build the windows, name the temporary file, take the default server,
  // clear and run the device inventory.
  PrinterWizard();
  // Destroy the windows, the options dialog, the lists; remove the
  // temporary file; hide the help window.
  ~PrinterWizard();

  void show();
  void hide();
  int shown();
  int visible();

  // The server and port; a change drops the driver list.  Null and 0 mean
  // the library's defaults.
  void server(const char *host);
  const char *server() const { return server_; }
  void port(int p);
  int port() const { return port_; }
  void name(const char *text);
  const char *name();
  // The window that opened the wizard hears through cb when the wizard has
  // changed a printer on the server and when it is hidden (null: nobody).
  void on_change(gui_change_cb_t cb, void *data);
  // 1 while the wizard shows a printer loaded by value() (Modify).
  int modifying() const { return modifying_; }

  void pane(int i);
  int pane() const { return pane_; }
  void forward();
  void back();
  void help();
  void clear();

  // Devices (behaviour file).
  void inventory();
  // Append an owned copy of uri ("serial:" URIs cut at their "?"); the copy,
  // or null when memory runs out.
  const char *add_device(const char *uri);
  void delete_devices();
  const char *device_uri() const { return device_uri_; }
  void device_uri(const char *uri);
  // Browse: the workgroups of this machine's SAMBA network.
  void show_smb_groups();
  void show_smb_hosts();
  void show_smb_printers();
  // Run the SAMBA client's list command for host (in group when not empty)
  // and read its output into reader (begun for the section wanted); 1 when
  // the list came, whole or cut at a bound of guiRunProgram (the pane's
  // note then says so), else 0 after telling the user, with reader empty.
  int smb_get_list(const char *host, const char *group, smb_reader_t *reader);
  // Build device_uri_ from the fields of a device pane (3 to 8); 0 after an
  // alert when the fields make no valid URI.
  int build_device_uri(int pane);

  // Printers on the network (behaviour file).  The browse runs from the
  // first time the IPP pane is shown until the wizard hides (or goes);
  // its events reach the wizard through its key alone (guiDiscoveryStop
  // makes sure none comes afterwards).
  void start_discovery();
  void stop_discovery();
  int discovering() const { return discovery_ != 0; }
  // One event of the browse (see gui_discovery_cb_t): the list follows
  // the entries (an entry keeps its line and its selection when it
  // changes); a notice goes under the list.
  void network_event(gui_discovery_event_t event, const gui_network_printer_t *printer,
                     const char *notice);
  // A network printer's line: "name (make and model)", or the name alone.
  static std::string network_label(const gui_network_printer_t &p);
  // Choose the entry of list line (from 1): its URI (ipps when offered)
  // into the IPP pane.
  void choose_network_printer(int line);
  // The URI to ask for the description of the printer of device URI uri:
  // for the URI of a network printer chosen or listed, the same URI with
  // its numeric address (its host name may not resolve on this machine),
  // else uri itself.
  std::string printer_to_ask(const char *uri) const;

  // Driverless printers (behaviour file).  On the way to the driver pane
  // an IPP device (found or typed) is asked for its description, once per
  // URI; when it describes enough to print, the pane offers the line
  // "Driverless" first (chosen unless a driver is chosen already), and
  // Next then makes the driver file from the description and sends it as
  // Have Disk does.  Otherwise the pane's note says why, and the driver
  // list stays as it is.
  void ask_printer();
  int driverless_offered() const { return driverless_line_; }
  // 1 when the Driverless lines are selected.
  int driverless_chosen();
  // The model list of the Driverless line: its one line.
  void show_driverless();

  // Drivers (behaviour file).
  const char *directory() const { return directory_; }
  void directory(const char *dir);
  void show_maker(int k);
  void model(const char *make_model);
  // Select the driver that best matches a printer's make and model as its
  // device reports it (ppd_best_match): the maker and model, or the maker
  // alone when only the maker matches; nothing for none.  1 when a model
  // was selected.
  int detected_model(const char *make_model);
  // The make and model the device list gives for the device URI uri
  // (without a serial port's settings), or "".
  std::string device_model(const char *uri) const;
  const char *ppd() const { return ppd_; }
  void ppd(const char *file);
  static int compare_info(ppd_info_t *a, ppd_info_t *b);
  // The record the model line stands for, or -1.
  int selected_record();
  // Copy the chosen local driver, decompressed, into temp_file and open
  // it; 0 with the reason in errorMessage when it cannot be read.
  int prepare_local_driver();
  void free_ppds();

  // The server's work (behaviour file).
  // The VORN-Add-Printer request for the printer as the panes stand (the
  // caller owns it), or null when the name makes no URI.  A new printer
  // gets every field, idle and accepting jobs; a printer loaded by value()
  // only what differs from what was loaded, so that its state, whether it
  // accepts jobs, its state message and every field not changed stay as
  // the server has them.  *changes is the count of printer attributes.
  ipp_str *printer_request(int *changes);
  // Send printer_request() (nothing when a loaded printer is unchanged);
  // 1 when the server took it or nothing was to be sent, else 0 with the
  // reason in errorMessage.  The success pane says which.
  int add_printer();
  void value(const char *name);
  void set_options();
  // Rewrite temp_file's *Default lines from the options dialog; 0 when the
  // file cannot be read or written (it is then left as it was).
  int rewrite_defaults();
  void print_test_page();
  void add_another();

  // Whether the fields of the pane shown allow Next; Next follows it.
  int next_allowed();
  void update_next();

  // Why name cannot be a printer's name (localised), or "" for a good one.
  static std::string name_error(const char *name);
  // The question before replacing printer p of the server, naming it and
  // what it holds (description, make and model, location, queued jobs).
  static std::string replace_question(const gui_printer_t &p, const char *name, int queued);

 private:
  // An action of the wizard runs (a helper program or request from a
  // pane, the options dialog): the engine's answer (guiBeginAction).
  int busy() { return guiRunning(GUI_JOB_ACTION, this) != 0; }
  char usb_note_[256];         // parallelStatus's text
  char smb_note_[256];         // smbStatus's text
  char model_note_[256];       // modelStatus's text
  char connection_note_[256];  // connectionStatus's text
  char smb_login_[256];        // "user:password" of a loaded Windows URI (escaped)
  char smb_login_host_[256];   // the host that login belongs to
  int modifying_;              // the panes show a printer value() loaded
  int replacing_;              // the user agreed to replace the printer of that name
  int done_;                   // what the success pane says: DONE_ below
  char loaded_uri_[1024];      // what value() loaded: device URI, driver name
  char loaded_ppd_[256];
  std::string loaded_info_, loaded_location_;
  char detected_for_[1024];    // the device whose make and model chose the driver last
  unsigned long discovery_;    // the browse's key, 0 while none runs
  std::vector<gui_network_printer_t> network_;   // the entries of networkList, line by line
  std::string chosen_key_, chosen_uri_, chosen_address_;   // the network printer chosen last
  char network_note_[256];     // networkStatus's text
  ipp_str *description_;       // the device's answer when it describes enough to print, else null
  std::string described_for_;  // the URI asked last ("" after a cancel: asked again)
  int driverless_line_;        // 1 while the maker list's first line is Driverless
  int made_driver_;            // the new printer's driver file is made from description_
  char driverless_note_[512];  // why the device is not offered driverless
  char model_text_[1024];      // modelStatus's text: model_note_ and driverless_note_
  gui_change_cb_t change_cb_;
  void *change_data_;

  void build_welcome_pane();
  void build_name_pane();
  void build_connection_pane();
  void build_serial_pane();
  void build_parallel_pane();
  void build_network_pane();
  void build_lpd_pane();
  void build_smb_pane();
  void build_ipp_pane();
  void build_printer_pane();
  void build_final_pane();
  void build_error_pane();
  void build_wait_window();
  Fl_Group *begin_pane(int i, const char *title);

  int check_name();
  void tell_owner(gui_change_t what);
  void show_done();
  void drop_local_drivers();
  void list_usb_devices();
  void fill_smb_list(Fl_Hold_Browser *list, smb_list_t kind, const char *host, const char *group);
  void set_smb_busy(int busy);
  void list_local_drivers(const char *dir);
  int list_server_drivers();
  void build_maker_index();
  void show_wait(int show);
  void select_record(int record, int middle);
  int maker_of(int record);
  void set_note(Fl_Box *box, char *buf, size_t buflen, const char *text);
  void show_model_note();
  void set_model_note(const char *text);
  void fill_network_list(const std::string &selected);
  void forget_description();
  void offer_driverless(int on);
  int prepare_driverless_driver();
  int sends_driver_file() const;
  int maker_line(int k) const { return k + 1 + driverless_line_; }
  void begin_busy();
  void end_busy();

  // Widget callbacks: each forwards to one operation.
  static void cb_window(Fl_Widget *w, void *);
  static void cb_helpButton(Fl_Widget *w, void *);
  static void cb_prevButton(Fl_Widget *w, void *);
  static void cb_nextButton(Fl_Widget *w, void *);
  static void cb_cancelButton(Fl_Widget *w, void *);
  static void cb_printerName(Fl_Widget *w, void *);
  static void cb_printerInfo(Fl_Widget *w, void *);
  static void cb_printerLocation(Fl_Widget *w, void *);
  static void cb_connection(Fl_Widget *w, void *);
  static void cb_connectionHelp(Fl_Widget *w, void *);
  static void cb_serialPort(Fl_Widget *w, void *);
  static void cb_parallelPort(Fl_Widget *w, void *);
  static void cb_networkHost(Fl_Widget *w, void *);
  static void cb_networkPort(Fl_Widget *w, void *);
  static void cb_networkHelp(Fl_Widget *w, void *);
  static void cb_lpdHost(Fl_Widget *w, void *);
  static void cb_lpdName(Fl_Widget *w, void *);
  static void cb_smbGroups(Fl_Widget *w, void *);
  static void cb_smbHosts(Fl_Widget *w, void *);
  static void cb_smbPrinters(Fl_Widget *w, void *);
  static void cb_smbGroup(Fl_Widget *w, void *);
  static void cb_smbHost(Fl_Widget *w, void *);
  static void cb_smbPrinter(Fl_Widget *w, void *);
  static void cb_smbBrowse(Fl_Widget *w, void *);
  static void cb_ippURI(Fl_Widget *w, void *);
  static void cb_networkList(Fl_Widget *w, void *);
  static void cb_makerBrowser(Fl_Widget *w, void *);
  static void cb_modelBrowser(Fl_Widget *w, void *);
  static void cb_showDriversButton(Fl_Widget *w, void *);
  static void cb_haveDiskButton(Fl_Widget *w, void *);
  static void cb_configureButton(Fl_Widget *w, void *);
  static void cb_testPageButton(Fl_Widget *w, void *);
  static void cb_againButton(Fl_Widget *w, void *);
  static void cb_guideButton(Fl_Widget *w, void *);
};

// The two values of "job-sheets-default" for a "job-sheets" value: the
// parts before and after its first comma, or the value and "none".  The
// value is copied into buf (buflen bytes), which the values point into.
void job_sheets_values(const char *value, char *buf, size_t buflen, const char *values[2]);

#endif
