// Internals of gui-discovery.cxx, visible for its tests: the TXT record
// reader, the entry made of one announcement, and the index that makes one
// entry of the announcements of one printer.  No Avahi type appears here;
// windows use the services of gui.h.
#ifndef CALVERO_GUI_DISCOVERY_H
#define CALVERO_GUI_DISCOVERY_H

#include <stddef.h>

#include <map>
#include <string>
#include <vector>

#include "gui.h"

// At most this many announcements are followed per browse; more are left
// alone (a network that floods the browse cannot grow it without bound).
const size_t GUI_DISCOVERY_MAX_ANNOUNCEMENTS = 1024;

// What guiTxtLookup found.
enum { GUI_TXT_ABSENT = 0, GUI_TXT_VALUE = 1, GUI_TXT_BOOLEAN = 2 };
// Look key up in the strings of a TXT record, in the order they came
// (RFC 6763 6.4): the key is what comes before the first "=" and is
// compared without regard to ASCII case; a string without "=" is a key
// without value (GUI_TXT_BOOLEAN), "key=" one with an empty value; empty
// strings and strings that start with "=" have no key and are skipped; of
// a key given more than once only the first counts.  The value (raw bytes,
// it may hold any) goes into *value when it is not null.
int guiTxtLookup(const std::vector<std::string> &txt, const char *key, std::string *value);

// Copy len bytes of src into dst (size bytes, always terminated) as UTF-8:
// a byte that does not start a well-formed sequence and every control
// character become U+FFFD; cut at size without splitting a character.
// Returns dst.
char *guiDiscoveryText(char *dst, size_t size, const char *src, size_t len);

// One announcement of a printer, as it was resolved: one service of one
// type on one interface over one protocol.
typedef struct gui_announcement_s {
  int interface = 0;              // the interface's index
  int ipv6 = 0;                   // seen over IPv6
  int secure = 0;                 // _ipps._tcp
  std::string name, domain;       // the service's name and domain
  std::string host;               // the host name it resolved to ("office.local")
  std::string address;            // its address, numeric ("10.0.0.5", "fe80::1%eth0")
  int port = 0;
  std::vector<std::string> txt;   // the TXT record's strings in the order they came
} gui_announcement_t;

// The entry of announcement a alone into *p (see gui_network_printer_t).
void guiPrinterOfAnnouncement(const gui_announcement_t &a, gui_network_printer_t *p);

// The entries of a browse, made of its announcements.  Each call appends
// the events it causes (in order) to *out: ADDED for a new key, CHANGED
// when the entry of a key reads differently, REMOVED when its last
// announcement went.
class DiscoveryIndex {
 public:
  struct Event {
    gui_discovery_event_t kind;
    gui_network_printer_t printer;
  };
  // Announcement id was resolved (again, perhaps with a new TXT record).
  void resolved(const std::string &id, const gui_announcement_t &a, std::vector<Event> *out);
  // Announcement id was withdrawn (or cannot be resolved any more).
  void withdrawn(const std::string &id, std::vector<Event> *out);
  // Every entry goes (the daemon went away).
  void clear(std::vector<Event> *out);
  size_t entries() const { return reported_.size(); }
  size_t announcements() const { return announcements_.size(); }

 private:
  void update(const std::string &key, std::vector<Event> *out);
  std::map<std::string, gui_announcement_t> announcements_;   // by id
  std::map<std::string, std::string> key_of_;                 // announcement id -> entry key
  std::map<std::string, gui_network_printer_t> reported_;     // entry key -> as last reported
};

// Why a browse finds nothing (more).
typedef enum {
  GUI_DISCOVERY_NO_LIBRARY,      // libavahi-client cannot be loaded
  GUI_DISCOVERY_NO_DAEMON,       // no daemon (or no system bus) to talk to
  GUI_DISCOVERY_DAEMON_STOPPED,  // the daemon went away while browsing
  GUI_DISCOVERY_FAILED           // anything else; detail says what
} gui_discovery_notice_t;
// The one line the user reads for a notice, in the user's language
// (detail: the library's English words, for GUI_DISCOVERY_FAILED).
std::string guiDiscoveryNotice(gui_discovery_notice_t notice, const char *detail);

// Load the Avahi client library soname and look up every function the
// browse uses, once more for this call (the browse itself loads
// libavahi-client.so.3 once per process); 1 when all are there, else 0
// with the reason in why.
int guiAvahiTryLoad(const char *soname, char *why, size_t whylen);

#endif
