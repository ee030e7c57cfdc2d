// Device URIs and the output of the helper programs that list devices:
// the URIs of the printer wizard's device panes (serial, parallel, USB,
// socket, LPD, SMB, IPP) built from their fields and split back into
// them, a printer's URI on the server, the entries of the server's device
// list, the USB backend's lines and their merge into the port list, and
// smbclient's browse list.  Nothing here shows a dialog or touches a
// widget: the wizard words the alerts and fills its panes.
#ifndef CALVERO_GUI_DEVICES_H
#define CALVERO_GUI_DEVICES_H

#include <stddef.h>

#include <set>
#include <string>
#include <vector>

// ------------------------------------------------------------ URI pieces
// TODO: one URI module of the client library (parse, format, compare, one
// escaper) will take these over.

// Copy text into buf with every character outside the unreserved ones
// (letters, digits, "-._~") and those of keep written as "%XX"; 0 when it
// does not fit.
int device_escape(const char *text, const char *keep, char *buf, size_t buflen);
// Decode the "%XX" escapes of text into buf (buflen bytes); a malformed
// escape is kept as written.
void device_unescape(const char *text, char *buf, size_t buflen);
// 1 when text holds a control character, a blank or DEL.
int device_has_blank_or_control(const char *text);
// The host part of a URI for a host name or address typed by the user:
// an IPv6 address gets its brackets.  0 when it is no host name: empty,
// with blanks or control characters, or with characters that would end
// the host part ("/?#@" and stray brackets or colons).
int device_uri_host(const char *host, char *buf, size_t buflen);
// The URI of printer name on server ("ipp://SERVER/printers/NAME") and the
// HTTP resource of its requests ("/printers/NAME"; resource may be null),
// with the name escaped; 0 when they do not fit.
int device_printer_uri(const char *server, const char *name, char *uri, size_t urilen,
                       char *resource, size_t resourcelen);

// --------------------------------------------------- the panes' URIs
// How the fields of a device pane make a URI.
typedef enum {
  DEVICE_URI_OK,         // the URI is made
  DEVICE_URI_TOO_LONG,   // it does not fit
  DEVICE_URI_BAD_HOST,   // the host field is no host name or address
  DEVICE_URI_BAD_PORT,   // the port field is no port number (1 to 65535)
  DEVICE_URI_BAD_URI     // the text (the URI, or a field of it) makes no valid URI
} device_uri_status_t;

// The serial URI of port with the settings (menu positions of the four
// choices) into uri; 0 when it does not fit.
int serial_uri(const char *port, int baud, int bits, int parity, int flow, char *uri,
               size_t urilen);
// Read the settings of a serial URI's options ("baud=9600+bits=8...", the
// part after its "?") into the menu positions; a setting the options do
// not give, or give with a value the menus lack, leaves its position as
// it was.
void serial_options_read(const char *options, int *baud, int *bits, int *parity, int *flow);
// "socket://HOST:PORT" for the host and port fields; DEVICE_URI_OK,
// DEVICE_URI_BAD_HOST or DEVICE_URI_BAD_PORT.
device_uri_status_t socket_uri(const char *host, const char *port, char *uri, size_t urilen);
// "lpd://HOST/QUEUE" for the host and queue fields; DEVICE_URI_OK,
// DEVICE_URI_BAD_HOST, or DEVICE_URI_BAD_URI for an empty queue or one
// with blanks or control characters (uri then holds the URI refused).
device_uri_status_t lpd_uri(const char *host, const char *queue, char *uri, size_t urilen);
// The login part of a Windows URI for a user and password, escaped, with
// its "@" ("joe:p%40ss@") into buf; 0 (buf empty) when it does not fit.
int smb_login_part(const char *user, const char *password, char *buf, size_t buflen);
// "smb://[LOGIN][GROUP/]HOST/PRINTER" for the three fields (the group may
// be empty), each escaped, with login (as smb_login_part makes it, or "")
// after "smb://".  DEVICE_URI_BAD_URI with the field in *bad when a field
// holds a tab, a line end or DEL; DEVICE_URI_TOO_LONG when the host or
// printer is empty or the URI does not fit.
device_uri_status_t smb_uri(const char *group, const char *host, const char *printer,
                            const char *login, char *uri, size_t urilen, const char **bad);
// A URI typed on the IPP pane, checked: a scheme (a letter, then letters,
// digits, "+-."), a colon and more, no blanks or control characters.
// DEVICE_URI_OK with it in uri, DEVICE_URI_BAD_URI or DEVICE_URI_TOO_LONG.
device_uri_status_t ipp_device_uri(const char *text, char *uri, size_t urilen);

// 1 when uri names an IPP printer that can be asked for its description:
// its scheme is ipp or ipps (in any case), followed by "://" and a host.
int device_is_ipp(const char *uri);

// The pane a device URI belongs on.
typedef enum {
  DEVICE_SERIAL,     // "serial:"
  DEVICE_PARALLEL,   // "parallel:" and "usb:"
  DEVICE_SOCKET,     // "socket:"
  DEVICE_LPD,        // "lpd:"
  DEVICE_SMB,        // "smb:"
  DEVICE_IPP         // anything else
} device_kind_t;
// A device URI split into the fields of its pane.
typedef struct device_parts_s {
  device_kind_t kind;
  size_t port_len;       // serial: the length of the port before its "?"
  const char *options;   // serial: the settings after the "?" (into the URI split), or null
  char host[1024];       // socket, lpd; smb: the host, unescaped
  int port;              // socket
  char queue[1024];      // lpd
  int has_group;         // smb: the URI names a workgroup (else the field stays as it is)
  char group[1024];      // smb: the workgroup, unescaped
  char printer[1024];    // smb: the share, unescaped
  char login[1024];      // smb: the URI's user part as written (escaped), "" for none
} device_parts_t;
// Split uri into parts (which point into uri where said).  parts holds
// the URI's login: wipe it after use.
void device_uri_split(const char *uri, device_parts_t *parts);

// ----------------------------------------------- the server's device list
// A port stands for itself in the port lists and the table of makes and
// models: a serial URI without its settings (cut at its "?"), any other
// URI as it is.
std::string device_port_key(const char *uri);
// The list label of a device the server lists: "info (make and model)",
// or the info alone when the make and model is empty or "unknown" (in any
// case); 1 when the make and model was known.
int device_label(const char *info, const char *make_model, char *label, size_t labellen);
// The connection a network device of the server's list offers, by the
// backend its URI names ("socket", or "socket:" and more).
typedef enum { NETWORK_SOCKET, NETWORK_LPD, NETWORK_SMB, NETWORK_IPP } network_kind_t;
network_kind_t network_device_kind(const char *uri);

// --------------------------------------------------------- the USB backend
// One line of the USB backend: "class uri "make and model" "info"".  The
// URI and the list label "info (make and model)" into uri and label (and
// the make and model into make_model when it is not null); 1 when the
// line gives all four fields within their limits and its URI is not the
// bare "usb", else 0.
int usb_parse_line(const char *line, char *uri, size_t urilen, char *label, size_t labellen,
                   char *make_model = nullptr, size_t make_model_len = 0);
// Printers of one run of the USB backend that the port list takes.
enum { USB_MAX_PRINTERS = 64 };
// What one run of the USB backend has listed: the URIs of the port list
// (the server's entries and the backend's), so that a printer reported
// again is not listed twice, and how many of its printers were left out.
typedef struct usb_merge_s {
  std::set<std::string> uris;
  int added = 0;     // printers of the backend listed
  int refused = 0;   // printers left out past USB_MAX_PRINTERS
} usb_merge_t;
// One line of the backend: 1 when it names a printer not listed yet that
// the list takes (its fields as usb_parse_line gives them; the caller
// lists it and calls usb_merge_keep), else 0 (a printer past the bound
// counts in refused).
int usb_merge_line(usb_merge_t *m, const char *line, char *uri, size_t urilen, char *label,
                   size_t labellen, char *make_model, size_t make_model_len);
// uri is listed now.
void usb_merge_keep(usb_merge_t *m, const char *uri);

// ------------------------------------------------------------- smbclient
// The sections of smbclient's browse list output the wizard reads.
typedef enum {
  SMB_LIST_GROUPS,    // the "Workgroup" table: workgroup names
  SMB_LIST_HOSTS,     // the "Server" table: host names
  SMB_LIST_PRINTERS   // the "Sharename Type" table: shares of type Printer
} smb_list_t;

// Where the reader of smbclient's output is.
enum {
  SMB_READ_SEEKING,   // looking for the section's heading
  SMB_READ_HEADING,   // after a heading line, looking for the dashes under it
  SMB_READ_SECTION,   // in the section: each line gives a name
  SMB_READ_DONE       // after the section's end
};
// The reader of one section of smbclient's "-L" output, fed a line at a
// time (smb_list_begin, smb_list_line): the names so far.
typedef struct smb_reader_s {
  smb_list_t kind;
  int state;                       // an SMB_READ_ value
  std::vector<std::string> names;  // the section's names in their order
} smb_reader_t;

// Start reading the section kind of smbclient's "-L" output: no names yet.
void smb_list_begin(smb_reader_t *r, smb_list_t kind);
// Read one line of that output (without its line end), adding the names
// of the section.  Lines before it are looked through for its heading and
// lines after its end are passed over; a section that is not there adds
// nothing.
void smb_list_line(smb_reader_t *r, const char *line);

#endif
