// Printers on the network: the TXT record reader, the entry made of an
// announcement, the index that makes one entry of a printer's
// announcements, and the browse itself against Debian's real avahi-daemon
// (tests/tools/avahi_env.py: root, a network namespace of its own), with
// printers published by avahi-publish; without a daemon, the one notice.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "avahitest.h"
#include "gui-discovery.h"
#include "guitest.h"
#include "testenv.h"

namespace {

typedef std::vector<std::string> Txt;

double seconds_since(std::chrono::steady_clock::time_point t)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// ------------------------------------------------------------ TXT records

TEST(TxtRecord, LooksKeysUpAsDnsSdSays)
{
  const std::string odd_value("\xff\x00\xfe=x", 5);
  static const struct Row {
    const char *what;
    Txt txt;
    const char *key;
    int found;
    std::string value;
  } rows[] = {
      {"plain", {"txtvers=1", "ty=ACME Laser 5", "rp=ipp/print"}, "ty", GUI_TXT_VALUE, "ACME Laser 5"},
      {"key case", {"UUID=abc"}, "uuid", GUI_TXT_VALUE, "abc"},
      {"key case other way", {"pdl=application/pdf"}, "PDL", GUI_TXT_VALUE, "application/pdf"},
      {"no '=': present without value", {"Color"}, "color", GUI_TXT_BOOLEAN, ""},
      {"empty value", {"note="}, "note", GUI_TXT_VALUE, ""},
      {"value holds '='", {"adminurl=http://p/?a=b"}, "adminurl", GUI_TXT_VALUE, "http://p/?a=b"},
      {"first of a duplicated key", {"ty=first", "ty=second"}, "ty", GUI_TXT_VALUE, "first"},
      {"first counts also without value", {"ty", "ty=second"}, "ty", GUI_TXT_BOOLEAN, ""},
      {"no key: '=value' and '' skipped", {"", "=ty", "ty=real"}, "ty", GUI_TXT_VALUE, "real"},
      {"a longer key is another key", {"rpx=1", "r=2"}, "rp", GUI_TXT_ABSENT, ""},
      {"a key with spaces is compared as it is", {"t y=1"}, "ty", GUI_TXT_ABSENT, ""},
      {"raw bytes stay", {"ty=" + odd_value}, "ty", GUI_TXT_VALUE, odd_value},
      {"empty record", {}, "ty", GUI_TXT_ABSENT, ""},
      {"longest string", {"ty=" + std::string(251, 'x')}, "ty", GUI_TXT_VALUE, std::string(251, 'x')},
  };
  for (const Row &r : rows) {
    std::string value = "unchanged";
    EXPECT_EQ(r.found, guiTxtLookup(r.txt, r.key, &value)) << r.what;
    if (r.found != GUI_TXT_ABSENT) {
      EXPECT_EQ(r.value, value) << r.what;
    }
  }
}

TEST(TxtRecord, TextsBecomeUtf8CutWhole)
{
  static const struct Row {
    std::string in;
    size_t size;
    const char *out;
  } rows[] = {
      {"ACME", 64, "ACME"},
      {"B\xc3\xbcro \xe2\x82\xac \xf0\x9d\x84\x9e", 64, "B\xc3\xbcro \xe2\x82\xac \xf0\x9d\x84\x9e"},
      {"a\xff" "b", 64, "a\xef\xbf\xbd" "b"},                      // not UTF-8 at all
      {"\x80\x80", 64, "\xef\xbf\xbd\xef\xbf\xbd"},                // lone continuations
      {"x\xe2\x82", 64, "x\xef\xbf\xbd\xef\xbf\xbd"},              // cut sequence
      {"\xc0\xaf", 64, "\xef\xbf\xbd\xef\xbf\xbd"},                // overlong "/"
      {"\xed\xa0\x80", 64, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf4\x90\x80\x80", 64, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // > U+10FFFF
      {"tab\there\nline", 64, "tab\xef\xbf\xbdhere\xef\xbf\xbdline"},  // controls
      {std::string("nul\0in", 6), 64, "nul\xef\xbf\xbdin"},
      {"a\xc3\xa9\xe2\x82\xac", 4, "a\xc3\xa9"},                   // no half euro sign
      {"abc", 1, ""},
  };
  for (const Row &r : rows) {
    char out[64];
    guiDiscoveryText(out, r.size, r.in.data(), r.in.size());
    EXPECT_STREQ(r.out, out) << "input " << ::testing::PrintToString(r.in) << " size " << r.size;
  }
}

// ------------------------------------------------------------ entries

gui_announcement_t announcement(const std::string &name, bool secure, const Txt &txt,
                                const std::string &address = "192.168.7.20", int interface = 2,
                                bool ipv6 = false)
{
  gui_announcement_t a;
  a.name = name;
  a.domain = "local";
  a.host = "office-printer.local.";
  a.address = address;
  a.port = secure ? 443 : 631;
  a.secure = secure;
  a.interface = interface;
  a.ipv6 = ipv6;
  a.txt = txt;
  return a;
}

TEST(NetworkPrinter, EntryOfOneAnnouncement)
{
  const Txt everywhere = {"txtvers=1", "qtotal=1", "rp=ipp/print", "ty=ACME Laser 5 Color",
                          "product=(ACME Laser 5)", "pdl=application/pdf,image/urf",
                          "UUID=urn:uuid:4E0D5A2C-1B2A-4F5A-9C3D-0123456789AB", "note=2nd floor",
                          "adminurl=https://office-printer.local/"};
  gui_network_printer_t p;
  guiPrinterOfAnnouncement(announcement("Office", true, everywhere), &p);
  EXPECT_STREQ("uuid:4e0d5a2c-1b2a-4f5a-9c3d-0123456789ab", p.key);
  EXPECT_STREQ("Office", p.name);
  EXPECT_STREQ("ACME Laser 5 Color", p.make_model);
  EXPECT_STREQ("ipps://office-printer.local:443/ipp/print", p.uri);
  EXPECT_STREQ("ipps://192.168.7.20:443/ipp/print", p.address_uri);
  EXPECT_STREQ("ipps", p.scheme);
  EXPECT_STREQ("office-printer.local", p.host);
  EXPECT_STREQ("192.168.7.20", p.address);
  EXPECT_EQ(443, p.port);
  EXPECT_STREQ("/ipp/print", p.resource);
  EXPECT_STREQ("4e0d5a2c-1b2a-4f5a-9c3d-0123456789ab", p.uuid);
  EXPECT_STREQ("application/pdf,image/urf", p.formats);
  EXPECT_STREQ("2nd floor", p.location);
  EXPECT_STREQ("https://office-printer.local/", p.admin_url);
  EXPECT_STREQ("local", p.domain);
  EXPECT_EQ(1, p.ipps);
  EXPECT_EQ(0, p.ipp);

  static const struct Row {
    const char *what;
    gui_announcement_t a;
    const char *field;  // "key", "make", "uri", "address_uri", "resource"
    const char *expected;
  } rows[] = {
      {"no UUID: name and domain", announcement("Back Office", false, {"ty=X"}), "key",
       "service:Back Office.local"},
      {"make from product", announcement("P", false, {"product=(ACME Ink 2)"}), "make", "ACME Ink 2"},
      {"product without parentheses", announcement("P", false, {"product=ACME"}), "make", "ACME"},
      {"ty first", announcement("P", false, {"product=(B)", "ty=A"}), "make", "A"},
      {"ty without value", announcement("P", false, {"ty", "product=(B)"}), "make", "B"},
      {"not UTF-8", announcement("P", false, {"ty=ACME \xff"}), "make", "ACME \xef\xbf\xbd"},
      {"no rp", announcement("P", false, {}), "uri", "ipp://office-printer.local:631/"},
      {"rp with a slash", announcement("P", false, {"rp=/printers/a"}), "resource", "/printers/a"},
      {"rp escaped", announcement("P", false, {"rp=my queue%1"}), "resource", "/my%20queue%251"},
      {"rp with a NUL", announcement("P", false, {std::string("rp=a\0b", 6)}), "resource", "/a%00b"},
      {"host unusable: the address", [] {
         gui_announcement_t a = announcement("P", false, {"rp=ipp/print"});
         a.host = "bad host.local";
         return a;
       }(), "uri", "ipp://192.168.7.20:631/ipp/print"},
      {"IPv6 with a zone", announcement("P", false, {"rp=ipp/print"}, "fe80::1%eth0", 2, true),
       "address_uri", "ipp://[fe80::1%25eth0]:631/ipp/print"},
      {"no address", announcement("P", false, {}, ""), "address_uri", ""},
  };
  for (const Row &r : rows) {
    guiPrinterOfAnnouncement(r.a, &p);
    std::map<std::string, const char *> fields = {{"key", p.key},
                                                  {"make", p.make_model},
                                                  {"uri", p.uri},
                                                  {"address_uri", p.address_uri},
                                                  {"resource", p.resource}};
    EXPECT_STREQ(r.expected, fields[r.field]) << r.what;
  }
}

// The events of a call as "ADDED uri", "CHANGED uri", "REMOVED key".
std::vector<std::string> described(const std::vector<DiscoveryIndex::Event> &events)
{
  static const char *const names[] = {"ADDED", "CHANGED", "REMOVED", "NOTICE"};
  std::vector<std::string> out;
  for (const auto &e : events)
    out.push_back(std::string(names[e.kind]) + " " +
                  (e.kind == GUI_DISCOVERY_REMOVED ? e.printer.key : e.printer.address_uri));
  return out;
}

// One printer seen over ipp and ipps, IPv4 and IPv6, on two interfaces:
// one entry whose URI is the best one left as announcements come and go.
TEST(NetworkPrinter, OnePrinterOverProtocolsAndAddressesIsOneEntry)
{
  const Txt txt = {"UUID=u-1", "ty=ACME", "rp=ipp/print"};
  DiscoveryIndex index;
  static const struct Step {
    const char *id;
    bool add, secure, ipv6;
    int interface;
    std::vector<std::string> events;
  } steps[] = {
      {"ipp4", true, false, false, 2, {"ADDED ipp://192.168.7.20:631/ipp/print"}},
      {"ipps4", true, true, false, 2, {"CHANGED ipps://192.168.7.20:443/ipp/print"}},
      {"ipp6", true, false, true, 2, {}},
      {"ipps6-if3", true, true, true, 3, {}},
      {"ipps4", false, true, false, 2, {"CHANGED ipps://[fe80::5%25eth1]:443/ipp/print"}},
      {"ipps6-if3", false, true, true, 3, {"CHANGED ipp://192.168.7.20:631/ipp/print"}},
      {"ipp4", false, false, false, 2, {"CHANGED ipp://[fe80::5%25eth1]:631/ipp/print"}},
      {"ipp4", false, false, false, 2, {}},   // withdrawn twice
      {"ipp6", false, false, true, 2, {"REMOVED uuid:u-1"}},
  };
  for (const Step &s : steps) {
    std::vector<DiscoveryIndex::Event> events;
    if (s.add)
      index.resolved(s.id, announcement("Office", s.secure, txt, s.ipv6 ? "fe80::5%eth1" : "192.168.7.20",
                                        s.interface, s.ipv6), &events);
    else
      index.withdrawn(s.id, &events);
    EXPECT_EQ(s.events, described(events)) << (s.add ? "add " : "withdraw ") << s.id;
    EXPECT_LE(index.entries(), 1u) << s.id;
    for (const auto &e : events)
      if (e.kind != GUI_DISCOVERY_REMOVED) {
        EXPECT_EQ(!strncmp(e.printer.uri, "ipps:", 5), e.printer.ipps == 1) << s.id;
      }
  }
  EXPECT_EQ(0u, index.entries());
  EXPECT_EQ(0u, index.announcements());
}

TEST(NetworkPrinter, EntriesByUuidElseByNameAndDomain)
{
  DiscoveryIndex index;
  std::vector<DiscoveryIndex::Event> events;
  // No UUID: the same name and domain over both types is one printer...
  index.resolved("a", announcement("Plain", false, {"ty=Old Model"}), &events);
  index.resolved("b", announcement("Plain", true, {}), &events);
  // ...in another domain another one.
  gui_announcement_t elsewhere = announcement("Plain", false, {});
  elsewhere.domain = "example.org";
  index.resolved("c", elsewhere, &events);
  // The same UUID under two names is one printer (renamed after a conflict).
  index.resolved("d", announcement("Laser", false, {"UUID=U-2"}), &events);
  index.resolved("e", announcement("Laser #2", true, {"UUID=u-2", "ty=New"}), &events);
  EXPECT_EQ(3u, index.entries());
  ASSERT_EQ(5u, events.size());
  EXPECT_EQ(GUI_DISCOVERY_CHANGED, events[1].kind);
  EXPECT_STREQ("service:Plain.local", events[1].printer.key);
  EXPECT_STREQ("Old Model", events[1].printer.make_model) << "the ipps announcement lacks ty";
  EXPECT_STREQ("ipps", events[1].printer.scheme);
  EXPECT_EQ(1, events[1].printer.ipp);
  EXPECT_EQ(1, events[1].printer.ipps);
  EXPECT_STREQ("service:Plain.example.org", events[2].printer.key);
  EXPECT_STREQ("Laser #2", events[4].printer.name) << "the ipps one names the entry";

  // Resolved again as it was: nothing; with a new TXT: a change.
  events.clear();
  index.resolved("a", announcement("Plain", false, {"ty=Old Model"}), &events);
  EXPECT_TRUE(events.empty());
  index.resolved("b", announcement("Plain", true, {"ty=Renamed Model"}), &events);
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(GUI_DISCOVERY_CHANGED, events[0].kind);
  EXPECT_STREQ("Renamed Model", events[0].printer.make_model);

  // An announcement whose UUID changes leaves its entry for another.
  events.clear();
  index.resolved("c", announcement("Plain", false, {"UUID=u-3"}), &events);
  EXPECT_EQ((std::vector<std::string>{"REMOVED service:Plain.example.org", "ADDED ipp://192.168.7.20:631/"}),
            described(events));
  events.clear();
  index.clear(&events);
  EXPECT_EQ(3u, events.size());
  for (const auto &e : events)
    EXPECT_EQ(GUI_DISCOVERY_REMOVED, e.kind);
  EXPECT_EQ(0u, index.entries());
}

// ------------------------------------------------------ notices, loading

// The notice in language lang.
std::string noticeIn(const char *lang, gui_discovery_notice_t n)
{
  ScopedEnv env("LANG", lang);
  guiResetStrings();
  std::string line = guiDiscoveryNotice(n, "Access denied");
  guiResetStrings();
  return line;
}

TEST(DiscoveryNotice, OneTranslatedLine)
{
  EXPECT_EQ("Printers on the network cannot be found: the Avahi daemon is not running.",
            noticeIn("C", GUI_DISCOVERY_NO_DAEMON));
  EXPECT_EQ("Printers on the network cannot be found: Access denied.", noticeIn("C", GUI_DISCOVERY_FAILED));
  for (gui_discovery_notice_t n : {GUI_DISCOVERY_NO_LIBRARY, GUI_DISCOVERY_NO_DAEMON,
                                   GUI_DISCOVERY_DAEMON_STOPPED, GUI_DISCOVERY_FAILED}) {
    std::string english = noticeIn("C", n);
    EXPECT_EQ(std::string::npos, english.find('\n')) << english;
    if (n != GUI_DISCOVERY_FAILED) {
      EXPECT_NE(std::string::npos, english.find("Avahi")) << english;
    }
    for (const char *lang : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
      std::string line = noticeIn(lang, n);
      EXPECT_NE(english, line) << lang << ": not translated";
      EXPECT_EQ(std::string::npos, line.find('\n')) << line;
    }
  }
}

TEST(DiscoveryLibrary, LoadedByNameWithEveryFunction)
{
  char why[512] = "";
  EXPECT_EQ(1, guiAvahiTryLoad("libavahi-client.so.3", why, sizeof(why))) << why;
  EXPECT_EQ(0, guiAvahiTryLoad("libcalvero-no-such-library.so.9", why, sizeof(why)));
  EXPECT_NE(nullptr, strstr(why, "libcalvero-no-such-library.so.9")) << why;
  // A library that is there but is another one.
  EXPECT_EQ(0, guiAvahiTryLoad("libz.so.1", why, sizeof(why)));
  EXPECT_STREQ("libz.so.1 lacks avahi_client_new", why);
}

// ------------------------------------------------------------ browsing

// A window's stand-in: records what its browse reports, on the main thread.
struct Browse {
  struct Seen {
    gui_discovery_event_t kind;
    gui_network_printer_t printer;
    std::string notice;
    double at;   // seconds since start()
  };
  std::vector<Seen> seen;
  std::map<std::string, gui_network_printer_t> entries;   // by key, as now
  unsigned long key = 0;
  std::chrono::steady_clock::time_point started;
  std::function<void(Browse *)> then;   // runs after each event

  ~Browse() { guiDiscoveryStop(key); }
  void start()
  {
    started = std::chrono::steady_clock::now();
    key = guiDiscoveryStart(cb, this);
  }
  static void cb(gui_discovery_event_t kind, const gui_network_printer_t *p, const char *notice,
                 void *data)
  {
    Browse *b = (Browse *)data;
    Seen s = {kind, {}, notice ? notice : "", seconds_since(b->started)};
    if (p)
      s.printer = *p;
    b->seen.push_back(s);
    if (kind == GUI_DISCOVERY_ADDED || kind == GUI_DISCOVERY_CHANGED)
      b->entries[p->key] = *p;
    else if (kind == GUI_DISCOVERY_REMOVED)
      b->entries.erase(p->key);
    if (b->then)
      b->then(b);
  }
  const gui_network_printer_t *named(const std::string &name) const
  {
    for (const auto &e : entries)
      if (name == e.second.name)
        return &e.second;
    return nullptr;
  }
  int count(gui_discovery_event_t kind) const
  {
    int n = 0;
    for (const Seen &s : seen)
      n += s.kind == kind;
    return n;
  }
};

const double GENEROUS = 15;   // seconds; the times are measured and printed, not asserted

// The daemon of the test, on the process's test bus.
struct AvahiTest : ::testing::Test {
  AvahiBus bus;
  RealAvahi avahi;
  void TearDown() override
  {
    // Every browse's thread has ended by the end of the test.
    EXPECT_TRUE(runUntil([] { return guiDiscoveryThreads() == 0; }, 10)) << guiDiscoveryThreads();
  }
};

TEST_F(AvahiTest, APublishedPrinterComesWithItsMakeAndModel)
{
  REQUIRE_DISPLAY();
  REQUIRE_AVAHI(avahi);
  TestHome home;
  RefServer server;   // where the first printer's address leads
  ASSERT_TRUE(server.start("basic"));
  BoxRecorder boxes;
  std::string why;
  // One before the browse starts (from the daemon's cache) and one while it runs.
  ASSERT_GT(avahi.publish("Office Laser", "_ipp._tcp", server.port(),
                          {"txtvers=1", "rp=ipp/print", "ty=ACME Laser 5 Color", "product=(ACME Laser 5)",
                           "UUID=urn:uuid:4e0d5a2c-1b2a-4f5a-9c3d-0123456789ab",
                           "pdl=application/pdf,image/pwg-raster", "note=2nd floor",
                           "adminurl=http://calvero-printers.local/"},
                          &why),
            0)
      << why;
  Browse b;
  b.start();
  ASSERT_TRUE(runUntil([&] { return b.named("Office Laser") != nullptr; }, GENEROUS)) << "not reported";
  double cached = b.seen.back().at;

  // Odd TXT strings on the wire, as a printer may send them.
  auto published = std::chrono::steady_clock::now();
  // (Not waiting for avahi-publish: the loop runs while the daemon probes
  // the name and announces it.)
  ASSERT_GT(avahi.publish("Odd \xc3\xa9 Printer", "_ipp._tcp", 8632,
                          {"ty=first", "ty=second", "rp=/queues/odd one", "Duplex", "note=", "pdl",
                           "product=(bad \xff byte)"},
                          &why, false),
            0)
      << why;
  ASSERT_TRUE(runUntil([&] { return b.named("Odd \xc3\xa9 Printer") != nullptr; }, GENEROUS))
      << "not reported";
  double found_after = seconds_since(published);
  printf("[ measured ] a printer published before the start reported %.3f s after it; "
         "one published while browsing %.3f s after avahi-publish started\n",
         cached, found_after);
  RecordProperty("cached_seconds", std::to_string(cached));
  RecordProperty("new_seconds", std::to_string(found_after));

  const gui_network_printer_t *p = b.named("Office Laser");
  std::string port = std::to_string(server.port());
  EXPECT_STREQ("ACME Laser 5 Color", p->make_model);
  EXPECT_EQ("ipp://" + avahi.hostName() + ":" + port + "/ipp/print", p->uri);
  EXPECT_EQ("ipp://127.0.0.1:" + port + "/ipp/print", p->address_uri);
  EXPECT_STREQ("127.0.0.1", p->address);
  EXPECT_STREQ(avahi.hostName().c_str(), p->host);
  EXPECT_EQ(server.port(), p->port);
  EXPECT_STREQ("/ipp/print", p->resource);
  EXPECT_STREQ("4e0d5a2c-1b2a-4f5a-9c3d-0123456789ab", p->uuid);
  EXPECT_STREQ("uuid:4e0d5a2c-1b2a-4f5a-9c3d-0123456789ab", p->key);
  EXPECT_STREQ("application/pdf,image/pwg-raster", p->formats);
  EXPECT_STREQ("2nd floor", p->location);
  EXPECT_STREQ("local", p->domain);

  const gui_network_printer_t *odd = b.named("Odd \xc3\xa9 Printer");
  EXPECT_STREQ("first", odd->make_model) << "the first of a duplicated key, in the order on the wire";
  EXPECT_STREQ("/queues/odd%20one", odd->resource);
  EXPECT_STREQ("", odd->location);
  EXPECT_STREQ("", odd->formats);
  EXPECT_STREQ("service:Odd \xc3\xa9 Printer.local", odd->key);
  EXPECT_EQ(2u, b.entries.size());
  EXPECT_EQ(0, b.count(GUI_DISCOVERY_NOTICE));

  // The program reaches the printer at its address (the host name does
  // not resolve here).
  ipp_str *answer = guiRequest(p->address, p->port, guiNewRequest(VORN_GET_PRINTERS), "/", nullptr,
                               "unsent", "refused");
  EXPECT_NE(nullptr, answer) << boxes.texts();
  ippDelete(answer);
  EXPECT_EQ(1u, server.ippRequests("VORN-Get-Printers").size());
}

TEST_F(AvahiTest, OverIppAndIppsOneEntryThatGoesWithItsPublishers)
{
  REQUIRE_DISPLAY();
  REQUIRE_AVAHI(avahi);
  Browse b;
  b.start();
  std::string why;
  const std::vector<std::string> txt = {"rp=ipp/print", "ty=ACME Duplex",
                                        "UUID=1b4e28ba-2fa1-11d2-883f-0016d3cca427"};
  pid_t ipp = avahi.publish("Duplex", "_ipp._tcp", 8641, txt, &why);
  ASSERT_GT(ipp, 0) << why;
  pid_t ipps = avahi.publish("Duplex", "_ipps._tcp", 8642, txt, &why);
  ASSERT_GT(ipps, 0) << why;
  // A printer without UUID over both, told apart by its name.
  ASSERT_GT(avahi.publish("Plain", "_ipp._tcp", 8643, {"ty=ACME Plain"}, &why), 0) << why;
  pid_t plain_ipps = avahi.publish("Plain", "_ipps._tcp", 8644, {"ty=ACME Plain"}, &why);
  ASSERT_GT(plain_ipps, 0) << why;

  auto both_secure = [&] {
    const gui_network_printer_t *d = b.named("Duplex"), *p = b.named("Plain");
    return d && p && d->ipps && d->ipp && p->ipps && p->ipp;
  };
  ASSERT_TRUE(runUntil(both_secure, GENEROUS));
  runFor(0.5);   // anything more would come now
  EXPECT_EQ(2u, b.entries.size());
  EXPECT_EQ(2, b.count(GUI_DISCOVERY_ADDED)) << "one entry per printer";
  EXPECT_STREQ("ipps://127.0.0.1:8642/ipp/print", b.named("Duplex")->address_uri);
  EXPECT_STREQ("ipps://127.0.0.1:8644/", b.named("Plain")->address_uri);

  // Its ipps publisher stops: the entry stays with ipp.
  auto stopped = std::chrono::steady_clock::now();
  avahi.unpublish(ipps);
  ASSERT_TRUE(runUntil([&] { return !b.named("Duplex")->ipps; }, GENEROUS));
  EXPECT_STREQ("ipp://127.0.0.1:8641/ipp/print", b.named("Duplex")->address_uri);
  EXPECT_STREQ("ACME Duplex", b.named("Duplex")->make_model);
  // Its last publisher stops: the entry goes, the other printer stays.
  avahi.unpublish(ipp);
  ASSERT_TRUE(runUntil([&] { return !b.named("Duplex"); }, GENEROUS));
  double gone = seconds_since(stopped);
  printf("[ measured ] both announcements withdrawn and reported within %.3f s\n", gone);
  EXPECT_EQ(1, b.count(GUI_DISCOVERY_REMOVED));
  ASSERT_TRUE(b.named("Plain"));
  EXPECT_EQ(0, b.count(GUI_DISCOVERY_NOTICE));
}

TEST_F(AvahiTest, TheDaemonGoingAwayRemovesTheEntriesAndSaysSo)
{
  REQUIRE_DISPLAY();
  REQUIRE_AVAHI(avahi);
  std::string why;
  ASSERT_GT(avahi.publish("Going", "_ipp._tcp", 8651, {"ty=ACME"}, &why), 0) << why;
  Browse b;
  b.start();
  ASSERT_TRUE(runUntil([&] { return b.named("Going") != nullptr; }, GENEROUS));
  ASSERT_TRUE(avahi.stopDaemon());
  ASSERT_TRUE(runUntil([&] { return b.count(GUI_DISCOVERY_NOTICE) > 0; }, GENEROUS));
  EXPECT_TRUE(b.entries.empty());
  EXPECT_EQ(GUI_DISCOVERY_REMOVED, b.seen[b.seen.size() - 2].kind);
  EXPECT_EQ("Printers on the network are no longer found: the Avahi daemon has stopped.",
            b.seen.back().notice);
  EXPECT_TRUE(runUntil([] { return guiDiscoveryThreads() == 0; }, GENEROUS)) << "the browse ends";
  runFor(0.3);
  EXPECT_EQ(1, b.count(GUI_DISCOVERY_NOTICE));
}

// Stopping at any moment: at once, from inside a callback, with events on
// their way; afterwards the callback's data may go and nothing calls it.
TEST_F(AvahiTest, StoppingIsSafeAtAnyMoment)
{
  REQUIRE_DISPLAY();
  REQUIRE_AVAHI(avahi);
  std::string why;
  for (int i = 0; i < 8; i++)
    ASSERT_GT(avahi.publish("Many " + std::to_string(i), "_ipp._tcp", 8660 + i, {"ty=ACME"}, &why, false), 0)
        << why;

  // Stopped from its first event: no second one.
  Browse first;
  first.then = [](Browse *b) { guiDiscoveryStop(b->key); };
  first.start();
  ASSERT_TRUE(runUntil([&] { return !first.seen.empty(); }, GENEROUS));
  runFor(1.0);
  EXPECT_EQ(1u, first.seen.size());

  // Started and stopped at once, or a little later, many times.  Half of
  // the recorders are freed right after their stop (the sanitizer build
  // catches a call into one), the others must hear nothing more.
  std::vector<std::unique_ptr<Browse>> kept;
  std::vector<size_t> kept_seen;
  for (int i = 0; i < 30; i++) {
    std::unique_ptr<Browse> b(new Browse);
    b->start();
    if (i % 3 == 1)
      runFor(0.001 * i);
    if (i % 3 == 2)
      runUntil([&] { return !b->seen.empty(); }, GENEROUS);
    guiDiscoveryStop(b->key);
    guiDiscoveryStop(b->key);   // twice is harmless
    if (i % 2) {
      kept_seen.push_back(b->seen.size());
      kept.push_back(std::move(b));
    }
  }
  runFor(1.0);   // late deliveries would land here
  for (size_t i = 0; i < kept.size(); i++)
    EXPECT_EQ(kept_seen[i], kept[i]->seen.size()) << "browse " << i << " heard more after its stop";
  guiDiscoveryStop(0);
  guiDiscoveryStop(123456789);
}

// Without a daemon on the bus (the bus address leads nowhere): the one
// notice, and nothing else.
TEST(Discovery, WithoutADaemonOneNoticeAndNothingElse)
{
  REQUIRE_DISPLAY();
  AvahiBus bus;   // nothing listens there now
  Browse b;
  b.start();
  ASSERT_TRUE(runUntil([&] { return !b.seen.empty(); }, GENEROUS));
  EXPECT_TRUE(runUntil([] { return guiDiscoveryThreads() == 0; }, GENEROUS)) << "the browse ends";
  runFor(0.5);
  ASSERT_EQ(1u, b.seen.size());
  EXPECT_EQ(GUI_DISCOVERY_NOTICE, b.seen[0].kind);
  EXPECT_EQ("Printers on the network cannot be found: the Avahi daemon is not running.", b.seen[0].notice);
  printf("[ measured ] the notice came %.3f s after the start\n", b.seen[0].at);
  // A second browse says the same.
  Browse again;
  again.start();
  ASSERT_TRUE(runUntil([&] { return !again.seen.empty(); }, GENEROUS));
  EXPECT_EQ(b.seen[0].notice, again.seen[0].notice);
}

// A bus that takes the connection and never answers (a hung system): the
// browse's thread waits in its first call to the bus, and stopping it
// returns at once all the same; the thread ends by itself when the bus
// goes, and its notice goes nowhere.
TEST(Discovery, StoppingWhileTheBusHangsReturnsAtOnce)
{
  REQUIRE_DISPLAY();
  AvahiBus bus;
  std::string path = RealAvahi::busAddress().substr(strlen("unix:path="));
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
  unlink(path.c_str());
  ASSERT_EQ(0, bind(listener, (struct sockaddr *)&addr, sizeof(addr))) << strerror(errno);
  ASSERT_EQ(0, listen(listener, 4));   // connections wait unanswered in its queue

  Browse b;
  b.start();
  runFor(0.3);
  EXPECT_TRUE(b.seen.empty());
  EXPECT_EQ(1, guiDiscoveryThreads()) << "it waits for the bus";
  auto stopping = std::chrono::steady_clock::now();
  guiDiscoveryStop(b.key);
  double took = seconds_since(stopping);
  printf("[ measured ] the stop took %.3f s\n", took);
  EXPECT_LT(took, 5.0) << "waited for the bus (libdbus waits 25 s)";
  close(listener);
  unlink(path.c_str());
  EXPECT_TRUE(runUntil([] { return guiDiscoveryThreads() == 0; }, 30)) << "the thread ends when the bus goes";
  runFor(0.3);
  EXPECT_TRUE(b.seen.empty()) << "nothing after the stop";
}

}  // namespace
