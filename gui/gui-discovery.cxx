// Printers on the local network: the IPP printers that announce
// themselves by DNS-SD (RFC 6763) as _ipp._tcp and _ipps._tcp, browsed
// through the Avahi daemon.
//
// Each browse has a thread of its own that runs Avahi's simple poll loop
// with one client, a service browser per type and a resolver per
// announcement; what the resolvers find goes through an index that makes
// one entry per printer, and the index's events go into the browse's queue
// and reach the main thread through Fl::awake.  There they are looked up
// by the browse's key: a browse that was stopped meanwhile is no longer
// found and its events go nowhere, so a window that stops its browse when
// it closes never gets called afterwards.
//
// Avahi's client library (and with it libavahi-common and libdbus) is
// loaded at the first browse, not with the program: the functions are
// looked up in libavahi-client.so.3, typed by the library's own headers.
#include "gui-discovery.h"

#include <FL/Fl.H>
#include <dlfcn.h>
#include <net/if.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// ---------------------------------------------------------------- loading

#define AVAHI_FUNCTIONS(F)                                                                          \
  F(avahi_client_new)                                                                              \
  F(avahi_client_free)                                                                             \
  F(avahi_client_errno)                                                                            \
  F(avahi_service_browser_new)                                                                     \
  F(avahi_service_resolver_new)                                                                    \
  F(avahi_service_resolver_free)                                                                   \
  F(avahi_simple_poll_new)                                                                         \
  F(avahi_simple_poll_get)                                                                         \
  F(avahi_simple_poll_iterate)                                                                     \
  F(avahi_simple_poll_quit)                                                                        \
  F(avahi_simple_poll_wakeup)                                                                      \
  F(avahi_simple_poll_free)                                                                        \
  F(avahi_strerror)                                                                                \
  F(avahi_address_snprint)

namespace {

// One pointer per function, named as the function.
struct AvahiLib {
#define AVAHI_POINTER(name) decltype(&::name) name;
  AVAHI_FUNCTIONS(AVAHI_POINTER)
#undef AVAHI_POINTER
};

// The library of the Avahi the program was built with (libavahi-client3).
const char *const AVAHI_CLIENT_SONAME = "libavahi-client.so.3";

// dlsym gives a data pointer; the function pointer is copied from it.
template <typename T>
bool lookup(void *handle, const char *name, T &out)
{
  void *p = dlsym(handle, name);
  if (!p)
    return false;
  static_assert(sizeof(p) == sizeof(out), "function and data pointers differ in size");
  memcpy(&out, &p, sizeof(out));
  return true;
}

// Fill lib from soname (libavahi-client brings libavahi-common, whose
// functions a lookup in its handle finds too); false with the reason in why.
bool load_from(const char *soname, AvahiLib *lib, char *why, size_t whylen)
{
  void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *e = dlerror();
    snprintf(why, whylen, "%s", e ? e : soname);
    return false;
  }
#define AVAHI_LOOKUP(name)                                                                         \
  if (!lookup(handle, #name, lib->name)) {                                                         \
    snprintf(why, whylen, "%s lacks %s", soname, #name);                                           \
    return false;                                                                                  \
  }
  AVAHI_FUNCTIONS(AVAHI_LOOKUP)
#undef AVAHI_LOOKUP
  return true;
}

AvahiLib avahi_functions;
const AvahiLib *avahi_loaded = nullptr;
char avahi_failure[512];
std::once_flag avahi_once;

// The functions, loaded at the first call from any thread; null (with the
// reason in *why) when the library cannot be loaded.  They stay loaded.
const AvahiLib *avahi(const char **why)
{
  std::call_once(avahi_once, [] {
    if (load_from(AVAHI_CLIENT_SONAME, &avahi_functions, avahi_failure, sizeof(avahi_failure)))
      avahi_loaded = &avahi_functions;
  });
  if (!avahi_loaded)
    *why = avahi_failure;
  return avahi_loaded;
}

// ------------------------------------------------------------ texts, URIs

const char REPLACEMENT[] = "\xEF\xBF\xBD";   // U+FFFD
const char UUID_PREFIX[] = "urn:uuid:";

// The length of the well-formed UTF-8 sequence at s (len bytes left), or 0.
size_t utf8_length(const unsigned char *s, size_t len)
{
  unsigned char c = s[0];
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;   // the second byte's range
  if (c < 0x80)
    return 1;
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0)
      lo = 0xA0;                        // no overlong forms
    if (c == 0xED)
      hi = 0x9F;                        // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0)
      lo = 0x90;
    if (c == 0xF4)
      hi = 0x8F;                        // nothing above U+10FFFF
  } else
    return 0;
  if (len < n || s[1] < lo || s[1] > hi)
    return 0;
  for (size_t i = 2; i < n; i++)
    if (s[i] < 0x80 || s[i] > 0xBF)
      return 0;
  return n;
}

// Whether the alen bytes at a are the text b, ignoring ASCII case.
bool ascii_equal_nocase(const char *a, size_t alen, const char *b)
{
  size_t blen = strlen(b);
  if (alen != blen)
    return false;
  for (size_t i = 0; i < alen; i++) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'A' && x <= 'Z')
      x = (unsigned char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = (unsigned char)(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

// The value of key as a display text into dst (see guiDiscoveryText); ""
// when absent or without value.
void txt_text(const std::vector<std::string> &txt, const char *key, char *dst, size_t size)
{
  std::string value;
  if (guiTxtLookup(txt, key, &value) != GUI_TXT_VALUE)
    value.clear();
  guiDiscoveryText(dst, size, value.data(), value.size());
}

// A host name the URI can carry as it is: letters, digits, "-", "_" and
// dots between labels.
bool usable_host_name(const std::string &host)
{
  if (host.empty() || host.size() >= 255 || host[0] == '.')
    return false;
  for (size_t i = 0; i < host.size(); i++) {
    char c = host[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || (c == '.' && i + 1 < host.size() && host[i + 1] != '.');
    if (!ok)
      return false;
  }
  return true;
}

// "/" and the "rp" value (without its leading slashes), percent-escaped
// where a path needs it (the TXT record's path is plain text, so "%" is
// escaped too); cut at size without splitting an escape.
void resource_of(const std::vector<std::string> &txt, char *dst, size_t size)
{
  std::string rp;
  if (guiTxtLookup(txt, "rp", &rp) != GUI_TXT_VALUE)
    rp.clear();
  size_t start = rp.find_first_not_of('/');
  if (start == std::string::npos)
    start = rp.size();
  std::vector<char> escaped(3 * (rp.size() - start) + 2);
  escaped[0] = '/';
  vornURIEscape(escaped.data() + 1, escaped.size() - 1, rp.data() + start, rp.size() - start, VORN_URI_PATH);
  size_t len = strlen(escaped.data());
  if (size && len >= size) {
    // An escape cut short would change what the rest means (every "%"
    // here starts one).
    len = size - 1;
    if (len >= 1 && escaped[len - 1] == '%')
      len -= 1;
    else if (len >= 2 && escaped[len - 2] == '%')
      len -= 2;
  }
  snprintf(dst, size, "%.*s", (int)len, escaped.data());
}

// The host part of a URI for a numeric address: an IPv6 address in
// brackets, its zone's "%" escaped (RFC 6874).
std::string uri_host_of_address(const std::string &address)
{
  if (address.find(':') == std::string::npos)
    return address;
  std::string host = "[";
  for (char c : address)
    host += c == '%' ? std::string("%25") : std::string(1, c);
  return host + "]";
}

// Preference among the announcements of one entry: ipps over ipp, IPv4
// over IPv6 (no zone to carry), then the lower interface, then the id.
bool better(const std::pair<std::string, const gui_announcement_t *> &a,
            const std::pair<std::string, const gui_announcement_t *> &b)
{
  if (a.second->secure != b.second->secure)
    return a.second->secure > b.second->secure;
  if (a.second->ipv6 != b.second->ipv6)
    return a.second->ipv6 < b.second->ipv6;
  if (a.second->interface != b.second->interface)
    return a.second->interface < b.second->interface;
  return a.first < b.first;
}

// Whether two entries read the same in every field.
bool same_printer(const gui_network_printer_t &a, const gui_network_printer_t &b)
{
  return !strcmp(a.key, b.key) && !strcmp(a.name, b.name) && !strcmp(a.make_model, b.make_model) &&
         !strcmp(a.uri, b.uri) && !strcmp(a.address_uri, b.address_uri) && !strcmp(a.host, b.host) &&
         !strcmp(a.address, b.address) && a.port == b.port && !strcmp(a.resource, b.resource) &&
         !strcmp(a.uuid, b.uuid) && !strcmp(a.formats, b.formats) && !strcmp(a.location, b.location) &&
         !strcmp(a.admin_url, b.admin_url) && !strcmp(a.domain, b.domain) && a.ipp == b.ipp &&
         a.ipps == b.ipps;
}

}  // namespace

int guiTxtLookup(const std::vector<std::string> &txt, const char *key, std::string *value)
{
  for (const std::string &s : txt) {
    size_t eq = s.find('=');
    size_t keylen = eq == std::string::npos ? s.size() : eq;
    if (!keylen)
      continue;   // empty, or "=value": no key
    if (!ascii_equal_nocase(s.data(), keylen, key))
      continue;
    if (eq == std::string::npos) {
      if (value)
        value->clear();
      return GUI_TXT_BOOLEAN;
    }
    if (value)
      value->assign(s, eq + 1, std::string::npos);
    return GUI_TXT_VALUE;
  }
  return GUI_TXT_ABSENT;
}

char *guiDiscoveryText(char *dst, size_t size, const char *src, size_t len)
{
  if (!size)
    return dst;
  const unsigned char *s = (const unsigned char *)src;
  size_t out = 0, i = 0;
  while (i < len) {
    size_t n = utf8_length(s + i, len - i);
    bool control = n == 1 && (s[i] < 0x20 || s[i] == 0x7F);
    const char *piece = (const char *)s + i;
    size_t piecelen = n;
    if (!n || control) {
      piece = REPLACEMENT;
      piecelen = sizeof(REPLACEMENT) - 1;
      n = 1;
    }
    if (out + piecelen >= size)
      break;
    memcpy(dst + out, piece, piecelen);
    out += piecelen;
    i += n;
  }
  dst[out] = '\0';
  return dst;
}

void guiPrinterOfAnnouncement(const gui_announcement_t &a, gui_network_printer_t *p)
{
  memset(p, 0, sizeof(*p));
  guiDiscoveryText(p->name, sizeof(p->name), a.name.data(), a.name.size());
  guiDiscoveryText(p->domain, sizeof(p->domain), a.domain.data(), a.domain.size());
  txt_text(a.txt, "ty", p->make_model, sizeof(p->make_model));
  if (!p->make_model[0]) {
    // "product" is the model in parentheses: "(ACME Laser 5)".
    std::string product;
    if (guiTxtLookup(a.txt, "product", &product) == GUI_TXT_VALUE) {
      if (product.size() >= 2 && product.front() == '(' && product.back() == ')')
        product = product.substr(1, product.size() - 2);
      guiDiscoveryText(p->make_model, sizeof(p->make_model), product.data(), product.size());
    }
  }
  txt_text(a.txt, "UUID", p->uuid, sizeof(p->uuid));
  if (!strncasecmp(p->uuid, UUID_PREFIX, sizeof(UUID_PREFIX) - 1))
    memmove(p->uuid, p->uuid + sizeof(UUID_PREFIX) - 1, strlen(p->uuid) - (sizeof(UUID_PREFIX) - 1) + 1);
  for (char *c = p->uuid; *c; c++)
    if (*c >= 'A' && *c <= 'Z')
      *c = (char)(*c - 'A' + 'a');
  txt_text(a.txt, "pdl", p->formats, sizeof(p->formats));
  txt_text(a.txt, "note", p->location, sizeof(p->location));
  txt_text(a.txt, "adminurl", p->admin_url, sizeof(p->admin_url));
  resource_of(a.txt, p->resource, sizeof(p->resource));

  if (p->uuid[0])
    snprintf(p->key, sizeof(p->key), "uuid:%s", p->uuid);
  else
    snprintf(p->key, sizeof(p->key), "service:%s.%s", p->name, p->domain);

  snprintf(p->scheme, sizeof(p->scheme), "%s", a.secure ? "ipps" : "ipp");
  p->ipps = a.secure != 0;
  p->ipp = !a.secure;
  p->port = a.port;
  guiDiscoveryText(p->address, sizeof(p->address), a.address.data(), a.address.size());
  std::string host = a.host;
  while (!host.empty() && host.back() == '.')
    host.pop_back();
  std::string address_host = uri_host_of_address(p->address);
  std::string uri_host = usable_host_name(host) ? host : address_host;
  snprintf(p->host, sizeof(p->host), "%s", usable_host_name(host) ? host.c_str() : p->address);
  snprintf(p->uri, sizeof(p->uri), "%s://%s:%d%s", p->scheme, uri_host.c_str(), p->port, p->resource);
  if (p->address[0])
    snprintf(p->address_uri, sizeof(p->address_uri), "%s://%s:%d%s", p->scheme, address_host.c_str(),
             p->port, p->resource);
}

void DiscoveryIndex::resolved(const std::string &id, const gui_announcement_t &a, std::vector<Event> *out)
{
  gui_network_printer_t p;
  guiPrinterOfAnnouncement(a, &p);
  std::string key = p.key;
  auto old = key_of_.find(id);
  std::string old_key = old == key_of_.end() ? "" : old->second;
  announcements_[id] = a;
  key_of_[id] = key;
  if (!old_key.empty() && old_key != key)
    update(old_key, out);   // its UUID changed: it leaves its old entry
  update(key, out);
}

void DiscoveryIndex::withdrawn(const std::string &id, std::vector<Event> *out)
{
  auto it = key_of_.find(id);
  if (it == key_of_.end())
    return;
  std::string key = it->second;
  key_of_.erase(it);
  announcements_.erase(id);
  update(key, out);
}

void DiscoveryIndex::clear(std::vector<Event> *out)
{
  for (const auto &entry : reported_)
    out->push_back({GUI_DISCOVERY_REMOVED, entry.second});
  reported_.clear();
  key_of_.clear();
  announcements_.clear();
}

// Make the entry of key again from its announcements and report what changed.
void DiscoveryIndex::update(const std::string &key, std::vector<Event> *out)
{
  std::vector<std::pair<std::string, const gui_announcement_t *>> mine;
  for (const auto &k : key_of_)
    if (k.second == key)
      mine.push_back({k.first, &announcements_[k.first]});
  auto was = reported_.find(key);
  if (mine.empty()) {
    if (was != reported_.end()) {
      out->push_back({GUI_DISCOVERY_REMOVED, was->second});
      reported_.erase(was);
    }
    return;
  }
  std::sort(mine.begin(), mine.end(), better);
  gui_network_printer_t p;
  guiPrinterOfAnnouncement(*mine[0].second, &p);
  // Texts the best announcement lacks come from the others, in order.
  for (size_t i = 1; i < mine.size(); i++) {
    gui_network_printer_t q;
    guiPrinterOfAnnouncement(*mine[i].second, &q);
    p.ipp |= q.ipp;
    p.ipps |= q.ipps;
    if (!p.make_model[0])
      memcpy(p.make_model, q.make_model, sizeof(p.make_model));
    if (!p.formats[0])
      memcpy(p.formats, q.formats, sizeof(p.formats));
    if (!p.location[0])
      memcpy(p.location, q.location, sizeof(p.location));
    if (!p.admin_url[0])
      memcpy(p.admin_url, q.admin_url, sizeof(p.admin_url));
  }
  if (was == reported_.end()) {
    reported_[key] = p;
    out->push_back({GUI_DISCOVERY_ADDED, p});
  } else if (!same_printer(was->second, p)) {
    was->second = p;
    out->push_back({GUI_DISCOVERY_CHANGED, p});
  }
}

std::string guiDiscoveryNotice(gui_discovery_notice_t notice, const char *detail)
{
  char line[1024];
  switch (notice) {
  case GUI_DISCOVERY_NO_LIBRARY:
    return guiString("Printers on the network cannot be found: the Avahi client library "
                     "(libavahi-client3) is not installed.");
  case GUI_DISCOVERY_NO_DAEMON:
    return guiString("Printers on the network cannot be found: the Avahi daemon is not running.");
  case GUI_DISCOVERY_DAEMON_STOPPED:
    return guiString("Printers on the network are no longer found: the Avahi daemon has stopped.");
  default:
    snprintf(line, sizeof(line), guiString("Printers on the network cannot be found: %s."),
             detail && *detail ? detail : "?");
    return line;
  }
}

int guiAvahiTryLoad(const char *soname, char *why, size_t whylen)
{
  AvahiLib lib;
  return load_from(soname, &lib, why, whylen) ? 1 : 0;
}

// ----------------------------------------------------------------- browses

namespace {

// The two service types of IPP printers (RFC 8010 and the IANA registry).
const char *const SERVICE_TYPES[] = {"_ipp._tcp", "_ipps._tcp"};
const char SECURE_TYPE[] = "_ipps._tcp";
// Events delivered in one turn of FLTK's loop; more wait for the next turn.
const int EVENTS_PER_TURN = 64;
// How long guiDiscoveryStop waits for the thread before leaving it to end
// by itself (it ends at once unless a call to the daemon hangs).
const double STOP_WAIT = 0.5;

// One event on its way to the main thread.
struct Message {
  gui_discovery_event_t kind = GUI_DISCOVERY_NOTICE;
  gui_network_printer_t printer = {};
  gui_discovery_notice_t notice = GUI_DISCOVERY_FAILED;
  std::string detail;
  bool end = false;            // the thread has ended: join it
};

// One browse, shared by the main thread and the browse's thread.
struct Session {
  unsigned long key = 0;
  gui_discovery_cb_t cb = nullptr;   // main thread only
  void *data = nullptr;
  bool delivering = false;           // main thread: deliver() runs
  std::thread thread;                // joined or detached by the main thread

  std::mutex mutex;                  // guards what follows
  std::condition_variable cv;        // signals ended
  std::deque<Message> queue;
  bool posted = false;               // a delivery is on its way to the main thread
  bool stopping = false;
  bool ended = false;
  AvahiSimplePoll *poll = nullptr;   // the thread's loop while it lives
  const AvahiLib *lib = nullptr;
};

std::atomic<int> running_threads{0};
unsigned long last_key = 0;
// The browses by key (main thread only); never destroyed, so that a
// browse still running when the program ends is not torn down under it.
std::map<unsigned long, std::shared_ptr<Session>> &live()
{
  static auto *sessions = new std::map<unsigned long, std::shared_ptr<Session>>;
  return *sessions;
}

void deliver_cb(void *data);

// From the browse's thread: queue messages and make sure a delivery is on
// its way.  A full awake queue loses nothing: the next message tries again.
void post(Session *s, std::vector<Message> &&messages)
{
  std::unique_lock<std::mutex> lock(s->mutex);
  for (Message &m : messages)
    s->queue.push_back(std::move(m));
  if (s->posted || s->queue.empty())
    return;
  s->posted = true;
  lock.unlock();
  if (Fl::awake(deliver_cb, (void *)(uintptr_t)s->key) != 0) {
    lock.lock();
    s->posted = false;
  }
}

// From the browse's thread: queue the index's events.
void post_events(Session *s, const std::vector<DiscoveryIndex::Event> &events)
{
  std::vector<Message> messages;
  for (const DiscoveryIndex::Event &e : events) {
    Message m;
    m.kind = e.kind;
    m.printer = e.printer;
    messages.push_back(std::move(m));
  }
  if (!messages.empty())
    post(s, std::move(messages));
}

// From the browse's thread: queue a notice (worded on the main thread, in
// the user's language).
void post_notice(Session *s, gui_discovery_notice_t notice, const char *detail)
{
  Message m;
  m.kind = GUI_DISCOVERY_NOTICE;
  m.notice = notice;
  m.detail = detail ? detail : "";
  std::vector<Message> messages;
  messages.push_back(std::move(m));
  post(s, std::move(messages));
}

// The browse's thread's own state (its thread only).
struct Worker {
  Session *session = nullptr;   // held by the thread's function
  const AvahiLib *lib = nullptr;
  AvahiSimplePoll *poll = nullptr;
  AvahiClient *client = nullptr;
  std::map<std::string, AvahiServiceResolver *> resolvers;   // by announcement id
  DiscoveryIndex index;
  bool connected = false;                                     // avahi_client_new has returned
  bool failed = false;                                        // a notice ended the browse
};

// What tells one announcement from another: interface, protocol, type,
// name and domain.
std::string announcement_id(AvahiIfIndex interface, AvahiProtocol protocol, const char *name,
                            const char *type, const char *domain)
{
  char head[64];
  snprintf(head, sizeof(head), "%d\x1f%d\x1f", (int)interface, (int)protocol);
  return std::string(head) + (type ? type : "") + "\x1f" + (name ? name : "") + "\x1f" +
         (domain ? domain : "");
}

// End the loop with a notice (once).
void fail(Worker *w, gui_discovery_notice_t notice, const char *detail)
{
  if (w->failed)
    return;
  w->failed = true;
  std::vector<DiscoveryIndex::Event> events;
  w->index.clear(&events);
  post_events(w->session, events);
  post_notice(w->session, notice, detail);
  w->lib->avahi_simple_poll_quit(w->poll);
}

// The text of an address; an IPv6 link-local one gets its interface's name
// as its zone, without which it cannot be reached.
std::string address_text(const AvahiLib *lib, const AvahiAddress *a, AvahiIfIndex interface)
{
  if (!a)
    return "";
  char buf[AVAHI_ADDRESS_STR_MAX];
  if (!lib->avahi_address_snprint(buf, sizeof(buf), a))
    return "";
  std::string text = buf;
  if (a->proto == AVAHI_PROTO_INET6 && a->data.ipv6.address[0] == 0xFE &&
      (a->data.ipv6.address[1] & 0xC0) == 0x80) {
    char name[IF_NAMESIZE];
    if (interface >= 0 && if_indextoname((unsigned)interface, name))
      text += std::string("%") + name;
  }
  return text;
}

// A resolver's answer: the announcement's host, address, port and TXT
// record (again whenever they change), or that it cannot be resolved.
void resolve_cb(AvahiServiceResolver *, AvahiIfIndex interface, AvahiProtocol protocol,
                AvahiResolverEvent event, const char *name, const char *type, const char *domain,
                const char *host_name, const AvahiAddress *address, uint16_t port, AvahiStringList *txt,
                AvahiLookupResultFlags, void *userdata)
{
  Worker *w = (Worker *)userdata;
  std::string id = announcement_id(interface, protocol, name, type, domain);
  std::vector<DiscoveryIndex::Event> events;
  if (event != AVAHI_RESOLVER_FOUND) {
    // Not (or no longer) resolvable; the resolver stays and may find it later.
    w->index.withdrawn(id, &events);
    post_events(w->session, events);
    return;
  }
  gui_announcement_t a;
  a.interface = (int)interface;
  a.ipv6 = protocol == AVAHI_PROTO_INET6;
  a.secure = type && !strcmp(type, SECURE_TYPE);
  a.name = name ? name : "";
  a.domain = domain ? domain : "";
  a.host = host_name ? host_name : "";
  a.address = address_text(w->lib, address, interface);
  a.port = port;
  // (The client library's list is in the order of the wire.)
  for (AvahiStringList *s = txt; s; s = s->next)
    a.txt.push_back(std::string((const char *)s->text, s->size));
  w->index.resolved(id, a, &events);
  post_events(w->session, events);
}

// A browser's news: an announcement came (resolve it) or went.
void browse_cb(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol,
               AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
               AvahiLookupResultFlags, void *userdata)
{
  Worker *w = (Worker *)userdata;
  if (event == AVAHI_BROWSER_FAILURE) {
    fail(w, GUI_DISCOVERY_FAILED, w->lib->avahi_strerror(w->lib->avahi_client_errno(w->client)));
    return;
  }
  if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE)
    return;   // the end of the cache: the list goes on growing as printers answer
  std::string id = announcement_id(interface, protocol, name, type, domain);
  auto it = w->resolvers.find(id);
  if (event == AVAHI_BROWSER_REMOVE) {
    if (it == w->resolvers.end())
      return;
    w->lib->avahi_service_resolver_free(it->second);
    w->resolvers.erase(it);
    std::vector<DiscoveryIndex::Event> events;
    w->index.withdrawn(id, &events);
    post_events(w->session, events);
    return;
  }
  if (it != w->resolvers.end() || w->resolvers.size() >= GUI_DISCOVERY_MAX_ANNOUNCEMENTS)
    return;
  // The resolver stays open: it reports the announcement's changes too.
  AvahiServiceResolver *r = w->lib->avahi_service_resolver_new(
      w->client, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC, (AvahiLookupFlags)0,
      resolve_cb, w);
  if (r)
    w->resolvers[id] = r;
}

// The client's state: a failure (the daemon went away) ends the browse.
void client_cb(AvahiClient *client, AvahiClientState state, void *userdata)
{
  Worker *w = (Worker *)userdata;
  // (Its first call comes from inside avahi_client_new, whose result
  // tells a failure then.)
  if (state != AVAHI_CLIENT_FAILURE || !w->connected)
    return;
  int error = w->lib->avahi_client_errno(client);
  if (error == AVAHI_ERR_DISCONNECTED || error == AVAHI_ERR_NO_DAEMON)
    fail(w, GUI_DISCOVERY_DAEMON_STOPPED, nullptr);
  else
    fail(w, GUI_DISCOVERY_FAILED, w->lib->avahi_strerror(error));
}

// The browse: connect, browse both types, run the loop until stopped or a
// notice ends it.
void browse(Worker *w)
{
  Session *s = w->session;
  int error = 0;
  w->client = w->lib->avahi_client_new(w->lib->avahi_simple_poll_get(w->poll), (AvahiClientFlags)0,
                                       client_cb, w, &error);
  if (!w->client) {
    if (error == AVAHI_ERR_NO_DAEMON)
      post_notice(s, GUI_DISCOVERY_NO_DAEMON, nullptr);
    else
      post_notice(s, GUI_DISCOVERY_FAILED, w->lib->avahi_strerror(error));
    return;
  }
  w->connected = true;
  for (const char *type : SERVICE_TYPES) {
    // The client frees its browsers with itself.
    if (!w->lib->avahi_service_browser_new(w->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type, nullptr,
                                           (AvahiLookupFlags)0, browse_cb, w)) {
      fail(w, GUI_DISCOVERY_FAILED, w->lib->avahi_strerror(w->lib->avahi_client_errno(w->client)));
      return;
    }
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      if (s->stopping)
        return;
    }
    if (w->lib->avahi_simple_poll_iterate(w->poll, -1) != 0)
      return;   // quit after a notice, or the loop failed
  }
}

// The browse's thread until its last message; the session stays alive as
// long as the thread holds it.
void run_browse(Session *s)
{
  Worker w;
  const char *why = nullptr;
  w.lib = avahi(&why);
  w.session = s;
  if (!w.lib) {
    post_notice(s, GUI_DISCOVERY_NO_LIBRARY, why);
  } else if (!(w.poll = w.lib->avahi_simple_poll_new())) {
    post_notice(s, GUI_DISCOVERY_FAILED, "out of memory");
  } else {
    bool stopping;
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      s->lib = w.lib;
      s->poll = w.poll;
      stopping = s->stopping;
    }
    if (!stopping)
      browse(&w);
    if (w.client)
      w.lib->avahi_client_free(w.client);   // with its browsers and resolvers
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      s->poll = nullptr;
    }
    w.lib->avahi_simple_poll_free(w.poll);
  }
  Message end;
  end.kind = GUI_DISCOVERY_NOTICE;
  end.end = true;
  std::vector<Message> last;
  last.push_back(std::move(end));
  post(s, std::move(last));
}

// The browse's thread: the browse, then the word that it has ended.
void run(std::shared_ptr<Session> session)
{
  run_browse(session.get());
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    session->ended = true;
  }
  session->cv.notify_all();
  session.reset();
  running_threads--;
}

// The browse of key, or null when it was stopped (or never was).
std::shared_ptr<Session> find_live(unsigned long key)
{
  auto it = live().find(key);
  return it == live().end() ? nullptr : it->second;
}

// On the main thread: hand the queued messages of a browse to its callback,
// a bounded number per turn, as long as the browse is not stopped.
void deliver(unsigned long key)
{
  std::shared_ptr<Session> s = find_live(key);
  if (!s || s->delivering)
    return;   // stopped; or a callback runs a nested loop: the outer delivery goes on
  s->delivering = true;
  for (int n = 0;; n++) {
    if (n == EVENTS_PER_TURN) {
      Fl::add_timeout(0.0, deliver_cb, (void *)(uintptr_t)key);
      break;
    }
    Message m;
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      if (s->queue.empty()) {
        s->posted = false;
        break;
      }
      m = std::move(s->queue.front());
      s->queue.pop_front();
    }
    if (m.end) {
      if (s->thread.joinable())
        s->thread.join();   // it has posted its last message and returns
      continue;
    }
    if (m.kind == GUI_DISCOVERY_NOTICE) {
      std::string line = guiDiscoveryNotice(m.notice, m.detail.c_str());
      s->cb(m.kind, nullptr, line.c_str(), s->data);
    } else {
      s->cb(m.kind, &m.printer, nullptr, s->data);
    }
    if (find_live(key) != s)
      break;   // the callback stopped the browse
  }
  s->delivering = false;
}

// The awake message (or timeout) of a browse: its key.
void deliver_cb(void *data)
{
  deliver((unsigned long)(uintptr_t)data);
}

}  // namespace

unsigned long guiDiscoveryStart(gui_discovery_cb_t cb, void *data)
{
  static bool locked = false;
  if (!locked) {
    // Fl::awake from other threads needs FLTK's lock to have been made.
    Fl::lock();
    locked = true;
  }
  std::shared_ptr<Session> s = std::make_shared<Session>();
  s->key = ++last_key;
  s->cb = cb;
  s->data = data;
  live()[s->key] = s;
  running_threads++;
  s->thread = std::thread(run, s);
  return s->key;
}

void guiDiscoveryStop(unsigned long key)
{
  std::shared_ptr<Session> s = find_live(key);
  if (!s)
    return;
  live().erase(key);
  bool ended;
  {
    std::unique_lock<std::mutex> lock(s->mutex);
    s->stopping = true;
    if (s->poll)
      s->lib->avahi_simple_poll_wakeup(s->poll);
    ended = s->cv.wait_for(lock, std::chrono::duration<double>(STOP_WAIT), [&] { return s->ended; });
  }
  if (!s->thread.joinable())
    return;
  if (ended)
    s->thread.join();
  else
    s->thread.detach();   // it holds the session and ends by itself
}

int guiDiscoveryThreads(void)
{
  return running_threads.load();
}
