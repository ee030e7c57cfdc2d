// Destinations: the server's printers and classes merged with the option
// files, the default destination, saving what differs, and the client file
// that names the default server.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "PrinterWizard.h"
#include "gui.h"
#include "guitest.h"
#include "asuser.h"
#include "testenv.h"

using nlohmann::json;

namespace {


// One word per entry: name, "/instance", "*" for the default and the
// options as {name=value;...}.
std::string describe(int count, const destination_t *dests)
{
  // Options appear in their stored order, and the "*" stands after the instance, as in
  // "LaserJet/duplex*{copies=2}". Expected strings in the tests depend on both.
  std::string all;
  for (int i = 0; i < count; i++) {
    const destination_t &d = dests[i];
    if (i)
      all += " ";
    all += d.name;
    if (d.instance)
      all += std::string("/") + d.instance;
    if (d.is_default)
      all += "*";
    if (d.num_options) {
      all += "{";
      for (int j = 0; j < d.num_options; j++)
        all += std::string(j ? ";" : "") + d.options[j].name + "=" + d.options[j].value;
      all += "}";
    }
  }
  return all;
}

// Two destinations as the server would give them: ColorJet (idle) and
// LaserJet (stopped, not accepting, with its banner default as an option).
int serverLike(destination_t **dests)
{
  *dests = nullptr;
  // LaserJet goes in first although it sorts second, so the add of ColorJet has to move it.
  // Pointers into the list are therefore taken only after both adds.
  int n = guiAddDest("LaserJet", nullptr, 0, dests);
  n = guiAddDest("ColorJet", nullptr, n, dests);
  destination_t *laser = guiGetDest("LaserJet", nullptr, n, *dests);
  // The strings are allocated one by one because the entry has to own them: the list ends in
  // guiFreeDests.
  laser->uri = strdup("ipp://server/printers/LaserJet");
  laser->location = strdup("Room 101");
  laser->info = strdup("Main office laser");
  laser->make_model = strdup("HP LaserJet 4000 Series PS");
  laser->state = 5;
  laser->type = 12500;
  laser->accepting = 0;
  laser->num_job_sheets = 2;
  laser->job_sheets = (char **)calloc(2, sizeof(char *));
  laser->job_sheets[0] = strdup("none");
  laser->job_sheets[1] = strdup("classified");
  // The same value, "none,none", is what the reference server's LaserJet gives as its banner
  // default.
  laser->num_options = vornAddOption("job-sheets", "none,none", 0, &laser->options);
  destination_t *color = guiGetDest("ColorJet", nullptr, n, *dests);
  color->uri = strdup("ipp://server/printers/ColorJet");
  color->state = 4;
  color->type = 4168;
  color->accepting = 1;
  return n;
}

// Replace a file's content (binary-safe).
void writeFile(const std::string &path, const std::string &content)
{
  FILE *fp = fopen(path.c_str(), "wb");
  // ASSERT_NE needs a function that returns void, and on failure it leaves only writeFile; the
  // calling test goes on with the failure recorded.
  ASSERT_NE(nullptr, fp) << path;
  fwrite(content.data(), 1, content.size(), fp);
  fclose(fp);
}

// The names in a directory other than "." and "..", sorted.
std::vector<std::string> listDir(const std::string &path)
{
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, the same as an empty directory.
  DIR *dir = opendir(path.c_str());
  if (!dir)
    return names;
  while (struct dirent *e = readdir(dir))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
      names.push_back(e->d_name);
  closedir(dir);
  // readdir promises no order, so the names are sorted to be compared with fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Sets up a home, an alert recorder and a server object for each test, with one destination list
// shared by the helpers. A test that stores into list must keep count in step, because load and
// TearDown free the list with that count. The server does not run until startServer is called, so
// tests of pure list handling do without it.
class Dests : public ::testing::Test {
 protected:
  void TearDown() override {
    guiFreeDests(count, list);
    // The user name and the encryption live in the library and not in the fixture, so a test's
    // vornSetUser or vornSetEncryption would otherwise reach the next test.
    vornResetSettings();
  }
  // Start the reference server with the small office.
  void startServer() {
    // A failed start leaves only this helper: port keeps its 0 and the test body goes on.
    ASSERT_TRUE(server.start("basic"));
    port = server.port();
  }
  // Load the list from the server into count and list.
  void load() {
    guiFreeDests(count, list);
    // The old list has just been freed; clearing the pointer keeps the stale address from reaching
    // guiGetDests.
    list = nullptr;
    count = guiGetDests("127.0.0.1", port, &list);
  }
  // This file is read for everybody and written when the superuser saves; the one in HOME is read
  // after it and written by ordinary users.
  std::string systemFile() const { return home.serverRoot() + "/lpoptions"; }
  std::string userFile() const { return home.file(".lpoptions"); }

  TestHome home;
  BoxRecorder boxes;
  RefServer server;
  int port = 0;
  int count = 0;
  destination_t *list = nullptr;
};

}  // namespace

TEST_F(Dests, SortOrderOfNamesAndInstances)
{
  // In the second row b/M is the same as B/m, so it adds nothing and the first spelling stays. In
  // the fourth, x goes behind x/2, then x/1 goes before x/2, the first greater instance, and x/3
  // finds none greater and goes behind the plain x.
  const struct {
    std::vector<std::string> adds;  // "name" or "name/instance", in this order
    std::string order;
  } rows[] = {
    {{"b", "A", "c", "B", "a"}, "A b c"},              // case-folded, no duplicates
    {{"b", "b/z", "b/a", "B/m", "b/M"}, "b b/a B/m b/z"},
    {{"x/2", "x"}, "x/2 x"},                           // a plain entry goes after the instances
    {{"x/2", "x", "x/1", "x/3"}, "x/1 x/2 x x/3"},  // no greater instance: after them all
    {{"Zeta", "alpha/one", "Alpha", "alpha/One"}, "alpha/one Alpha Zeta"},
  };
  for (const auto &row : rows) {
    destination_t *d = nullptr;
    int n = 0;
    for (const std::string &add : row.adds) {
      // "x/2" splits into the name "x" and the instance "2". Without a slash, find gives npos,
      // substr takes the whole word and the instance is passed as null.
      size_t slash = add.find('/');
      std::string name = add.substr(0, slash);
      std::string instance = slash == std::string::npos ? "" : add.substr(slash + 1);
      // The new count is the return value, and it must replace n each time; a duplicate gives the
      // old count back.
      n = guiAddDest(name.c_str(), instance.empty() ? nullptr : instance.c_str(), n, &d);
    }
    EXPECT_EQ(row.order, describe(n, d)) << row.adds.size() << " adds";
    guiFreeDests(n, d);
  }

  destination_t *d = nullptr;
  // Without a name, or without a list to add to, nothing is added and the count comes back as it
  // was.
  EXPECT_EQ(0, guiAddDest(nullptr, nullptr, 0, &d));
  EXPECT_EQ(0, guiAddDest("x", nullptr, 0, nullptr));
  // An empty list may be freed with a null pointer.
  guiFreeDests(0, nullptr);
}

TEST_F(Dests, LookupByNameInstanceOrDefault)
{
  int n = serverLike(&list);
  n = guiAddDest("LaserJet", "duplex", n, &list);
  n = guiAddDest("Zeta", nullptr, n, &list);
  // TearDown frees the list with count, so it must include the two entries added after serverLike.
  count = n;
  guiGetDest("LaserJet", "duplex", n, list)->is_default = 1;

  // The search ignores case but returns the stored entry, so the name has the spelling it was
  // added with.
  EXPECT_STREQ("LaserJet", guiGetDest("laserjet", nullptr, n, list)->name);
  EXPECT_EQ(nullptr, guiGetDest("laserjet", nullptr, n, list)->instance) << "null matches only plain";
  EXPECT_STREQ("duplex", guiGetDest("LASERJET", "DUPLEX", n, list)->instance);
  EXPECT_EQ(nullptr, guiGetDest("LaserJet", "simplex", n, list));
  // A name must match whole: "Laser" is only the beginning of LaserJet.
  EXPECT_EQ(nullptr, guiGetDest("Laser", nullptr, n, list));
  EXPECT_STREQ("duplex", guiGetDest(nullptr, nullptr, n, list)->instance) << "null name: the default";
  // A count of zero or a null list gives null, so callers may look up before anything is loaded.
  EXPECT_EQ(nullptr, guiGetDest("LaserJet", nullptr, 0, list));
  EXPECT_EQ(nullptr, guiGetDest("LaserJet", nullptr, n, nullptr));

  // The scan stops at the first greater name: an entry out of order is
  // not found behind it.
  std::swap(list[0], list[n - 1]);
  // The swap has put Zeta first and ColorJet last. Zeta is greater than ColorJet, so the scan ends
  // at the first entry. This is why the list must be kept sorted at every add.
  EXPECT_EQ(nullptr, guiGetDest("ColorJet", nullptr, n, list));
  std::swap(list[0], list[n - 1]);
}

TEST_F(Dests, InstanceCopiesItsDestinationsServerData)
{
  count = serverLike(&list);
  // Marked before the instances are made, so that a copied default mark would show up below.
  guiGetDest("LaserJet", nullptr, count, list)->is_default = 1;
  // "zz" goes to the end and "draft" then goes between the parent and "zz", so copying is checked
  // for both places of insertion.
  count = guiAddDest("LaserJet", "zz", count, &list);
  count = guiAddDest("LaserJet", "draft", count, &list);
  ASSERT_EQ("ColorJet LaserJet*{job-sheets=none,none} LaserJet/draft LaserJet/zz", describe(count, list));
  // Taken after the adds, since an add can move the entries.
  const destination_t *parent = guiGetDest("LaserJet", nullptr, count, list);
  for (const char *instance : {"zz", "draft"}) {
    const destination_t *d = guiGetDest("LaserJet", instance, count, list);
    SCOPED_TRACE(instance);
    EXPECT_STREQ(parent->uri, d->uri);
    // This compares addresses, not characters. Each entry needs strings of its own because the
    // entries are freed one after the other.
    EXPECT_NE(parent->uri, d->uri) << "a copy, not the same string";
    EXPECT_STREQ("Room 101", d->location);
    EXPECT_STREQ("Main office laser", d->info);
    EXPECT_STREQ("HP LaserJet 4000 Series PS", d->make_model);
    EXPECT_EQ(5, d->state);
    EXPECT_EQ(12500, d->type);
    EXPECT_EQ(0, d->accepting);
    ASSERT_EQ(2, d->num_job_sheets);
    EXPECT_STREQ("classified", d->job_sheets[1]);
    EXPECT_NE(parent->job_sheets, d->job_sheets);
    EXPECT_EQ(0, d->num_options) << "options are not copied";
    EXPECT_EQ(0, d->is_default) << "nor the default mark";
  }

  // "x/2", then "x", then "x/1": the plain entry sits behind the place of
  // the new instance, which must still copy from it.
  destination_t *x = nullptr;
  int n = guiAddDest("x", "2", 0, &x);
  n = guiAddDest("x", nullptr, n, &x);
  guiGetDest("x", nullptr, n, x)->uri = strdup("ipp://server/printers/x");
  n = guiAddDest("x", "1", n, &x);
  ASSERT_EQ("x/1 x/2 x", describe(n, x));
  EXPECT_STREQ("ipp://server/printers/x", x[0].uri);
  // The copy happens once, at the add: giving x its URI later does not reach an instance that is
  // already there.
  EXPECT_EQ(nullptr, x[1].uri) << "x/2 came before x existed";
  guiFreeDests(n, x);
}

TEST_F(Dests, OptionFileLines)
{
  // "ColorJet " is nine characters long, so start.substr(9) in the rows below is the unchanged
  // LaserJet part.
  const std::string start = "ColorJet LaserJet{job-sheets=none,none}";
  // A null lpdest or printer leaves that variable unset. The line end matters: "Dest
  // ColorJet/draft" without one still adds the instance, while "Default ColorJet" without one ends
  // inside its name and is no option line.
  const struct {
    const char *content;
    const char *lpdest, *printer;
    std::string expect;
  } rows[] = {
    {"", nullptr, nullptr, start},
    {"Dest ColorJet sides=two-sided-long-edge\n", nullptr, nullptr,
     "ColorJet{sides=two-sided-long-edge} LaserJet{job-sheets=none,none}"},
    {"DEST ColorJet copies=2\ndEsT laserjet copies=3\n", nullptr, nullptr,
     "ColorJet{copies=2} LaserJet{job-sheets=none,none;copies=3}"},
    {"default ColorJet\n", nullptr, nullptr, "ColorJet* LaserJet{job-sheets=none,none}"},
    {"Default ColorJet\nDEFAULT LaserJet/duplex copies=2\n", nullptr, nullptr,
     "ColorJet LaserJet{job-sheets=none,none} LaserJet/duplex*{copies=2}"},
    // Not option lines: a longer first word, no name, leading blanks.
    {"Destination ColorJet copies=2\nDefaults ColorJet\nDest\nDest   \n#Dest ColorJet copies=9\n"
     " Dest ColorJet copies=8\nDestColorJet copies=7\n",
     nullptr, nullptr, start},
    {"Dest ColorJet", nullptr, nullptr, start},  // ends inside the name
    {"Dest /draft copies=2\nDefault /x\n", nullptr, nullptr, start},  // no name before the "/"
    {"Default ColorJet", nullptr, nullptr, start},
    {"Dest ColorJet/draft", nullptr, nullptr, "ColorJet ColorJet/draft " + start.substr(9)},
    {"Dest\tColorJet\tcopies=2\r\n", nullptr, nullptr, "ColorJet{copies=2} " + start.substr(9)},
    {"Dest ColorJet/ copies=2\n", nullptr, nullptr, "ColorJet{copies=2} " + start.substr(9)},
    // A later line changes options one by one; a bare word has an empty value.
    {"Dest ColorJet a=1 b=2\nDest colorjet b=3 c\n", nullptr, nullptr,
     "ColorJet{a=1;b=3;c=} " + start.substr(9)},
    {"Dest ColorJet job-name=\"two  words\" note=\"say \\\"hi\\\" \\\\ ok\" x=1\n", nullptr, nullptr,
     "ColorJet{job-name=two  words;note=say \"hi\" \\ ok;x=1} " + start.substr(9)},
    {"Dest Zeta copies=1\nDest Alpha/one\n", nullptr, nullptr, "Alpha/one " + start + " Zeta{copies=1}"},
    // Entries new to the list take their places as guiAddDest gives them.
    {"Dest x/2\nDest x\nDest x/1\nDest x/3\nDest X/0\n", nullptr, nullptr, start + " X/0 x/1 x/2 x x/3"},
    {"Dest ColorJet/b\nDest colorjet/A\nDest COLORJET/c\n", nullptr, nullptr,
     "ColorJet colorjet/A ColorJet/b COLORJET/c " + start.substr(9)},
    // With a default from the environment, Default lines only give options.
    {"Default LaserJet copies=2\n", "ColorJet", nullptr, "ColorJet LaserJet{job-sheets=none,none;copies=2}"},
    {"Default LaserJet\n", nullptr, "ColorJet", start},
    {"Default LaserJet\n", nullptr, "lp", "ColorJet LaserJet*{job-sheets=none,none}"},
  };
  for (const auto &row : rows) {
    // Both variables are set for each row, so a value from the shell that runs the tests cannot
    // decide the default.
    ScopedEnv env("LPDEST", row.lpdest);
    env.set("PRINTER", row.printer);
    destination_t *d = nullptr;
    // Every row starts from a new list, since gui_get_dests merges into the one it is given.
    int n = serverLike(&d);
    std::string file = home.file("options");
    writeFile(file, row.content);
    // The list may grow and move, so both the count and the pointer are updated by the call.
    n = gui_get_dests(file.c_str(), n, &d);
    EXPECT_EQ(row.expect, describe(n, d)) << "file: " << row.content;
    guiFreeDests(n, d);
  }
}

TEST_F(Dests, DestinationOnlyAnOptionFileNames)
{
  count = serverLike(&list);
  std::string file = home.file("options");
  writeFile(file, "Dest Ghost copies=1\nDest Ghost/light\nDest LaserJet/draft\n");
  count = gui_get_dests(file.c_str(), count, &list);
  // Ghost/light does not take over copies=1 from Ghost: an instance has its own options.
  ASSERT_EQ("ColorJet Ghost{copies=1} Ghost/light LaserJet{job-sheets=none,none} LaserJet/draft",
            describe(count, list));
  const destination_t *draft = guiGetDest("LaserJet", "draft", count, list);
  EXPECT_STREQ("ipp://server/printers/LaserJet", draft->uri) << "an instance of a server destination";
  EXPECT_STREQ("Room 101", draft->location);
  EXPECT_EQ(2, draft->num_job_sheets);
  // The cast gives both elements the type const char *, which the braced list needs to have a
  // single element type.
  for (const char *instance : {(const char *)nullptr, "light"}) {
    const destination_t *g = guiGetDest("Ghost", instance, count, list);
    SCOPED_TRACE(instance ? instance : "plain");
    EXPECT_EQ(nullptr, g->uri);
    EXPECT_EQ(nullptr, g->location);
    EXPECT_EQ(nullptr, g->info);
    EXPECT_EQ(nullptr, g->make_model);
    EXPECT_EQ(0, g->num_job_sheets);
    EXPECT_EQ(0, g->state);
    EXPECT_EQ(0, g->type);
    EXPECT_EQ(0, g->accepting);
  }
}

TEST_F(Dests, MissingLongAndBrokenFiles)
{
  count = serverLike(&list);
  // The description before the calls is the expected value after them: a file that cannot be
  // opened or read changes nothing.
  const std::string start = describe(count, list);
  count = gui_get_dests(home.file("missing").c_str(), count, &list);
  count = gui_get_dests(home.home().c_str(), count, &list);  // a directory
  EXPECT_EQ(start, describe(count, list));

  // Lines of any length are read whole: a value of 9000 characters, and a
  // line of 600 options (about 12 KB).  A NUL byte ends the line inside
  // the name; the lines after it are read.
  std::string content = "Dest ColorJet a=" + std::string(9000, 'x') + " b=1\n";
  // The explicit length of 24 keeps the text behind the NUL; built from the literal alone, the
  // string would end at "Laser".
  content += std::string("Dest Laser\0Jet copies=9\n", 24);
  content += "Dest LaserJet copies=2\n";
  std::string many = "Dest Many";
  for (int i = 0; i < 600; i++)
    many += " option" + std::to_string(i) + "=value-" + std::to_string(i);
  content += many + "\n";
  std::string file = home.file("long");
  writeFile(file, content);
  count = gui_get_dests(file.c_str(), count, &list);
  // The three are ColorJet, LaserJet and Many. A fourth would be "Laser", taken from the line the
  // NUL cut short.
  ASSERT_EQ(3, count) << describe(count, list);
  const destination_t *color = guiGetDest("ColorJet", nullptr, count, list);
  ASSERT_EQ(2, color->num_options);
  EXPECT_EQ(9000u, strlen(vornGetOption("a", 2, color->options)));
  EXPECT_STREQ("1", vornGetOption("b", 2, color->options));
  // Passing a count of 1 with a pointer into the list describes that single entry. copies is 2 and
  // not 9, so the broken line gave LaserJet nothing.
  EXPECT_EQ("LaserJet{job-sheets=none,none;copies=2}", describe(1, guiGetDest("LaserJet", nullptr, count, list)));
  const destination_t *m = guiGetDest("Many", nullptr, count, list);
  ASSERT_EQ(600, m->num_options);
  // The last option stands at index 599, so none was lost and the order of the line was kept.
  EXPECT_STREQ("option599", m->options[599].name);
  EXPECT_STREQ("value-599", m->options[599].value);
}

TEST_F(Dests, LoadingFromTheServer)
{
  startServer();
  load();
  // The server's banner default arrives as an option, its two values joined by a comma.
  const std::string banner = "{job-sheets=none,none}";
  EXPECT_EQ("ColorJet" + banner + " Colour" + banner + " Draft" + banner + " LaserJet*" + banner + " Office" +
                banner + " Photo" + banner + " Plotter" + banner + " Remote" + banner,
            describe(count, list))
      << "Payroll admits only alice";
  const destination_t *laser = guiGetDest("LaserJet", nullptr, count, list);
  EXPECT_EQ("ipp://127.0.0.1:" + std::to_string(port) + "/printers/LaserJet", laser->uri);
  EXPECT_STREQ("Room 101", laser->location);
  EXPECT_STREQ("Main office laser", laser->info);
  EXPECT_STREQ("HP LaserJet 4000 Series PS", laser->make_model);
  EXPECT_EQ(3, laser->state);
  EXPECT_EQ(12500, laser->type);
  EXPECT_EQ(1, laser->accepting);
  // Photo's 5 is the IPP state "stopped", while LaserJet's 3 above is "idle".
  EXPECT_EQ(5, guiGetDest("Photo", nullptr, count, list)->state);
  EXPECT_EQ(0, guiGetDest("Plotter", nullptr, count, list)->accepting);
  // The lowest bit of the type tells a class from a printer.
  EXPECT_TRUE(guiGetDest("Office", nullptr, count, list)->type & 1) << "classes carry the class bit";
  const destination_t *draft = guiGetDest("Draft", nullptr, count, list);
  ASSERT_EQ(2, draft->num_job_sheets);
  EXPECT_STREQ("none", draft->job_sheets[0]);
  EXPECT_STREQ("standard", draft->job_sheets[1]);

  std::vector<json> r = server.ippRequests();
  // One load costs three requests in a fixed order: printers, classes, then the default. The
  // default is asked for because the environment names none.
  ASSERT_EQ(3u, r.size());
  EXPECT_EQ("VORN-Get-Printers", r[0]["ipp"]["operation"]);
  EXPECT_EQ("VORN-Get-Classes", r[1]["ipp"]["operation"]);
  EXPECT_EQ("VORN-Get-Default", r[2]["ipp"]["operation"]);
  for (const json &req : r) {
    EXPECT_EQ("/", req["path"]);
    // Each request is built anew, so its id is 1 again.
    EXPECT_EQ(1, req["ipp"]["request_id"]);
    EXPECT_EQ("attributes-charset", req["ipp"]["attributes"][0]["name"]);
    EXPECT_EQ("attributes-natural-language", req["ipp"]["attributes"][1]["name"]);
  }
  const json *requested = findLoggedAttr(r[0], "requested-attributes");
  ASSERT_NE(nullptr, requested);
  EXPECT_EQ("keyword", (*requested)["tag"]);
  // The order counts in this comparison, since json arrays are equal only element by element.
  EXPECT_EQ(json({"printer-uri-supported", "printer-name", "printer-state", "printer-is-accepting-jobs",
                  "printer-info", "printer-location", "printer-make-and-model", "printer-type",
                  "requesting-user-name-allowed", "requesting-user-name-denied", "job-sheets-default",
                  "job-sheets-supported"}),
            (*requested)["values"]);

  // The allow and deny lists are read for the current user.
  vornSetUser("alice");
  load();
  const destination_t *payroll = guiGetDest("Payroll", nullptr, count, list);
  ASSERT_NE(nullptr, payroll);
  // Payroll shows up for alice with its own banner default, which differs from the "none,none" of
  // the others.
  EXPECT_STREQ("confidential,confidential", vornGetOption("job-sheets", payroll->num_options, payroll->options));
  ASSERT_EQ(true, server.control(json::parse(R"({"set": {"printers": [{"name": "Draft", "users_denied": ["alice"]}]}})"))["ok"]);
  load();
  EXPECT_EQ(nullptr, guiGetDest("Draft", nullptr, count, list));
  // "Alice" is neither the allowed nor the denied "alice": Payroll disappears from the list and
  // Draft comes back.
  vornSetUser("Alice");
  load();
  EXPECT_EQ(nullptr, guiGetDest("Payroll", nullptr, count, list)) << "user names compare exactly";
  EXPECT_NE(nullptr, guiGetDest("Draft", nullptr, count, list));
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}

TEST_F(Dests, WhoseDefaultWins)
{
  startServer();
  // The rows give this precedence: LPDEST, then PRINTER unless it is "lp", then the user's file,
  // the system file, and last the server. A name from the environment that matches no entry leaves
  // no default at all; the search does not fall back to the files or the server.
  const struct {
    const char *system, *user, *lpdest, *printer;
    std::string expect;  // the default entry, "" for none
    bool askedServer;
  } rows[] = {
    {"", "", nullptr, nullptr, "LaserJet", true},
    {"", "", nullptr, "lp", "LaserJet", true},
    {"", "", nullptr, "ColorJet", "ColorJet", false},
    {"", "", "Draft", "ColorJet", "Draft", false},
    {"Default ColorJet\n", "", nullptr, nullptr, "ColorJet", true},
    {"Default ColorJet\n", "Default Photo\n", nullptr, nullptr, "Photo", true},
    {"", "Default Photo/draft\n", nullptr, "lp", "Photo/draft", true},
    {"Dest Photo/draft copies=2\nDefault ColorJet\n", "Default Remote\n", "Photo/draft", nullptr,
     "Photo/draft", false},
    {"", "", "Photo/none", nullptr, "", false},  // an instance nobody defined
    {"", "", "Nowhere", nullptr, "", false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.system) + "|" + row.user + "|" + (row.lpdest ? row.lpdest : "-") + "|" +
                 (row.printer ? row.printer : "-"));
    // Both files are rewritten for each row, with empty text where the row has none, so nothing is
    // left over from the row before.
    writeFile(systemFile(), row.system);
    writeFile(userFile(), row.user);
    ScopedEnv env("LPDEST", row.lpdest);
    env.set("PRINTER", row.printer);
    // The log is emptied before the load, so the last check of the row sees only this load's
    // requests.
    server.clearLog();
    load();
    const destination_t *d = guiGetDest(nullptr, nullptr, count, list);
    std::string found = d ? std::string(d->name) + (d->instance ? std::string("/") + d->instance : "") : "";
    EXPECT_EQ(row.expect, found);
    // Several sources can name a default in one load; the later one has to take the mark away from
    // the earlier, or two entries would count here.
    int marked = 0;
    for (int i = 0; i < count; i++)
      marked += list[i].is_default;
    EXPECT_EQ(row.expect.empty() ? 0 : 1, marked);
    // Only a default from the environment saves the request. With a Default line in a file the
    // server is still asked, and the file then overrules it.
    EXPECT_EQ(row.askedServer, !server.ippRequests("VORN-Get-Default").empty());
  }

  // Options: the user's file over the system file, option by option.
  writeFile(systemFile(), "Dest LaserJet copies=2 sides=one-sided\n");
  // The system file gives copies=2 and sides=one-sided; this line replaces sides alone, so
  // copies=2 is still there in the merged result.
  writeFile(userFile(), "Dest LaserJet sides=two-sided-long-edge\n");
  load();
  const destination_t *laser = guiGetDest("LaserJet", nullptr, count, list);
  EXPECT_EQ("LaserJet*{job-sheets=none,none;copies=2;sides=two-sided-long-edge}", describe(1, laser));

  // Without HOME only the system file counts.
  ScopedEnv noHome("HOME", nullptr);
  load();
  EXPECT_EQ("LaserJet*{job-sheets=none,none;copies=2;sides=one-sided}",
            describe(1, guiGetDest("LaserJet", nullptr, count, list)));
}

TEST_F(Dests, SavingWritesWhatDiffersAndReadsBack)
{
  startServer();
  // An unchanged list without a default gives an empty file.
  load();
  for (int i = 0; i < count; i++)
    list[i].is_default = 0;
  // The banner options in the list equal the server's own values, so there is nothing left to
  // write and the file is created empty.
  guiSetDests("127.0.0.1", port, count, list);
  ASSERT_TRUE(fileExists(systemFile()));
  EXPECT_EQ("", readFile(systemFile()));
  EXPECT_FALSE(fileExists(userFile())) << "the superuser writes the system file";

  destination_t *d = guiGetDest("LaserJet", nullptr, count, list);
  d->num_options = vornAddOption("job-sheets", "NONE,None", d->num_options, &d->options);  // same, any case
  d->num_options = vornAddOption("sides", "two-sided-long-edge", d->num_options, &d->options);
  d->num_options = vornAddOption("job-name", "two words", d->num_options, &d->options);
  d->num_options = vornAddOption("note", "tab\there \"quoted\" back\\slash", d->num_options, &d->options);
  // This value has a backslash but no blank or quote, so the file holds it bare as a\b. The note
  // above has to be quoted, and inside quotes each quote and backslash gets a backslash in front.
  d->num_options = vornAddOption("path", "a\\b", d->num_options, &d->options);
  d->num_options = vornAddOption("flag", "", d->num_options, &d->options);
  // A form feed counts as white space when the line is read, so the value must be quoted, like one
  // with a blank.
  d->num_options = vornAddOption("feed", "a\fb", d->num_options, &d->options);
  // Written as it is, the line feed would start a new "Default" line. Saving puts a blank in its
  // place, so the value reads back as "one Default Evil".
  d->num_options = vornAddOption("label", "one\nDefault Evil", d->num_options, &d->options);
  count = guiAddDest("LaserJet", "plain", count, &list);  // no options, not default: left out
  count = guiAddDest("LaserJet", "duplex", count, &list);
  // The pointer is looked up again because the adds may have moved the entries.
  d = guiGetDest("LaserJet", "duplex", count, list);
  d->num_options = vornAddOption("job-sheets", "none,none", 0, &d->options);  // the parent's server value
  d->num_options = vornAddOption("copies", "2", d->num_options, &d->options);
  count = guiAddDest("Photo", "glossy", count, &list);
  // The loop above took the mark from every entry, so this is the one default. It has no options
  // and is saved for its mark alone.
  guiGetDest("Photo", "glossy", count, list)->is_default = 1;
  d = guiGetDest("Draft", nullptr, count, list);
  // The server's value for Draft is "none,none", so "standard" differs and gets written.
  d->num_options = vornAddOption("job-sheets", "standard", d->num_options, &d->options);
  chmod(systemFile().c_str(), 0640);
  struct stat before;
  // Mode and inode are noted here: after the save the mode must be the same and the inode must
  // not.
  stat(systemFile().c_str(), &before);

  guiSetDests("127.0.0.1", port, count, list);
  // The lines follow the sorted list, and the default entry's line begins with "Default" instead
  // of "Dest". The empty value of flag is written as a bare word, which reads back as empty.
  EXPECT_EQ("Dest Draft job-sheets=standard\n"
            "Dest LaserJet sides=two-sided-long-edge job-name=\"two words\" "
            "note=\"tab\there \\\"quoted\\\" back\\\\slash\" path=a\\b flag feed=\"a\fb\" "
            "label=\"one Default Evil\"\n"
            "Dest LaserJet/duplex copies=2\n"
            "Default Photo/glossy\n",
            readFile(systemFile()));
  struct stat after;
  ASSERT_EQ(0, stat(systemFile().c_str(), &after));
  EXPECT_EQ(0640u, after.st_mode & 07777) << "the old file's permissions stay";
  // A changed inode shows that the text went into a new file that then took the old name, so a
  // reader never meets a half-written file.
  EXPECT_NE(before.st_ino, after.st_ino) << "replaced through a new file";
  EXPECT_EQ(std::vector<std::string>{"lpoptions"}, listDir(home.serverRoot())) << "no temporary file left";

  // What was written reads back as the same values.
  destination_t *saved = list;
  int saved_count = count;
  // The old list is kept aside in saved, so load does not free it; it is freed at the end of the
  // test.
  list = nullptr;
  load();
  d = guiGetDest("LaserJet", nullptr, count, list);
  EXPECT_STREQ("two words", vornGetOption("job-name", d->num_options, d->options));
  EXPECT_STREQ("tab\there \"quoted\" back\\slash", vornGetOption("note", d->num_options, d->options));
  EXPECT_STREQ("a\\b", vornGetOption("path", d->num_options, d->options));
  EXPECT_STREQ("", vornGetOption("flag", d->num_options, d->options));
  EXPECT_STREQ("a\fb", vornGetOption("feed", d->num_options, d->options));
  EXPECT_STREQ("one Default Evil", vornGetOption("label", d->num_options, d->options))
      << "a line end in a value never starts a line of its own";
  EXPECT_EQ(nullptr, guiGetDest("Evil", nullptr, count, list));
  EXPECT_EQ("Photo/glossy", std::string(guiGetDest(nullptr, nullptr, count, list)->name) + "/" +
                                guiGetDest(nullptr, nullptr, count, list)->instance);
  // An entry with neither options nor the default mark is not worth a line, so it does not come
  // back.
  EXPECT_EQ(nullptr, guiGetDest("LaserJet", "plain", count, list));
  guiFreeDests(saved_count, saved);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}

TEST_F(Dests, SavingKeepsTheLinesItDoesNotOwn)
{
  startServer();
  writeFile(systemFile(), "# Office defaults\nDest LaserJet copies=2\nPrinter something unknown\n"
                          "Default ColorJet\nDest Ghost/x a=1\n  Dest indented line\nDest Colorjet");
  struct group *lp = getgrnam("lp");
  // The file gets a group other than root's, with id 1 where "lp" does not exist, so that a newly
  // created file with the default group would be noticed.
  gid_t group = lp ? lp->gr_gid : 1;
  ASSERT_EQ(0, chown(systemFile().c_str(), 0, group));
  chmod(systemFile().c_str(), 0640);
  load();
  // The load marked ColorJet from the file's Default line; the mark moves to Photo.
  for (int i = 0; i < count; i++)
    list[i].is_default = !strcmp(list[i].name, "Photo");
  destination_t *d = guiGetDest("LaserJet", nullptr, count, list);
  d->num_options = vornAddOption("copies", "3", d->num_options, &d->options);
  // The return value is 1 when the file was saved and 0 when it was not.
  EXPECT_EQ(1, guiSetDests("127.0.0.1", port, count, list));
  // Each entry's line where its old one stood, lines that are no entry's
  // as they were (a last line that ends inside its name is none), the new
  // default last.
  EXPECT_EQ("# Office defaults\nDest LaserJet copies=3\nPrinter something unknown\nDest Ghost/x a=1\n"
            "  Dest indented line\nDest Colorjet\nDefault Photo\n",
            readFile(systemFile()));
  struct stat st;
  ASSERT_EQ(0, stat(systemFile().c_str(), &st));
  // A replacement file starts with its creator's group, so the old group has to be set on it
  // explicitly.
  EXPECT_EQ(group, st.st_gid) << "root:lp stays root:lp";
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}

TEST_F(Dests, UnreachableServerOrUnwritableFile)
{
  startServer();
  load();
  guiGetDest("ColorJet", nullptr, count, list)->is_default = 1;
  writeFile(systemFile(), "Dest LaserJet copies=2\n");

  // An unwritable place, or a directory where the file should be: nothing
  // is written, and the user is told which file and why.
  {
    ScopedEnv env("VORN_SERVERROOT", home.file("no/such/dir").c_str());
    // The environment variable moves the system file into a directory that does not exist, and the
    // save does not create it.
    EXPECT_EQ(0, guiSetDests("127.0.0.1", port, count, list));
    EXPECT_FALSE(fileExists(home.file("no")));
    EXPECT_EQ("Unable to save " + home.file("no/such/dir/lpoptions") + ": No such file or directory\n",
              boxes.texts());
  }
  {
    std::string root = home.file("dirroot");
    mkdir(root.c_str(), 0755);
    mkdir((root + "/lpoptions").c_str(), 0755);
    ScopedEnv env("VORN_SERVERROOT", root.c_str());
    // The alert of the first case is dropped, so the checks here and after the block see a single
    // one.
    boxes.clear();
    EXPECT_EQ(0, guiSetDests("127.0.0.1", port, count, list));
    EXPECT_EQ("Unable to save " + root + "/lpoptions: Is a directory\n", boxes.texts());
    EXPECT_EQ(std::vector<std::string>{"lpoptions"}, listDir(root)) << "no temporary file left";
  }
  ASSERT_EQ(1u, boxes.boxes.size());
  EXPECT_EQ(GUI_ALERT, boxes.boxes[0].kind);
  boxes.clear();

  server.stop();
  boxes.clear();
  guiSetDests("127.0.0.1", port, count, list);
  // Saving needs the server's values to tell what differs. Without them the file is left alone,
  // still with the line written at the start of the test.
  EXPECT_EQ("Dest LaserJet copies=2\n", readFile(systemFile())) << "nothing written";
  EXPECT_EQ(std::vector<std::string>{"lpoptions"}, listDir(home.serverRoot()));
  load();
  // Without a connection the option files are not merged either, though the system file names
  // LaserJet. The old list is gone and the new one is empty.
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, list);
  // One alert comes from the save and one from the load.
  ASSERT_EQ(2u, boxes.boxes.size());
  for (const auto &b : boxes.boxes) {
    EXPECT_EQ(GUI_ALERT, b.kind);
    EXPECT_EQ("Unable to connect to Calvero server!", b.text);
  }
}

TEST_F(Dests, ListingWithoutAnswerStillMergesTheFiles)
{
  startServer();
  writeFile(userFile(), "Dest LaserJet copies=2\n");
  // The fault hits the printer listing once; the requests after it are answered normally.
  server.control({{"fault", {{"kind", "drop"}, {"operation", "VORN-Get-Printers"}, {"count", 1}}}});
  load();
  // Colour and Office are the classes. LaserJet comes from the user's file alone, so it has
  // neither the server's banner option nor the default mark.
  EXPECT_EQ("Colour{job-sheets=none,none} LaserJet{copies=2} Office{job-sheets=none,none}", describe(count, list))
      << "the classes and the option file without the printers";
  EXPECT_EQ(nullptr, guiGetDest("LaserJet", nullptr, count, list)->uri);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}

// An ordinary user saves into ~/.lpoptions and leaves out what the system
// file already says.  Runs only as the child of the test below, in the
// HOME and server root it was given.
TEST(AsUser, SavesTheUserFile)
{
  if (!inChild())
    GTEST_SKIP() << "runs as the child of Dests.OrdinaryUserSavesOnlyTheUserFile";
  // A superuser would write the system file, and the parent's checks would then be about the wrong
  // file.
  ASSERT_NE(0u, getuid());
  BoxRecorder boxes;
  // The child is a process of its own and cannot see the fixture, so the server's port comes
  // through the environment.
  int port = atoi(getenv("CALVERO_TEST_PORT"));
  destination_t *list = nullptr;
  int count = guiGetDests("127.0.0.1", port, &list);
  // The server's default is LaserJet, so finding ColorJet shows that the system file was read.
  EXPECT_STREQ("ColorJet", guiGetDest(nullptr, nullptr, count, list)->name) << "from the system file";
  destination_t *laser = guiGetDest("LaserJet", nullptr, count, list);
  EXPECT_STREQ("2", vornGetOption("copies", laser->num_options, laser->options));
  laser->num_options = vornAddOption("sides", "two-sided-long-edge", laser->num_options, &laser->options);
  for (int i = 0; i < count; i++)
    list[i].is_default = !strcmp(list[i].name, "Photo");
  // LaserJet now has copies=2 and sides, but copies=2 already stands in the system file, so the
  // user's file gets sides only. The parent test compares the text.
  guiSetDests("127.0.0.1", port, count, list);

  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();

  // Without HOME an ordinary user has no file to write, and is told so.
  unsetenv("HOME");
  for (int i = 0; i < count; i++)
    list[i].is_default = !strcmp(list[i].name, "Remote");
  // The save is refused as a whole, with one message and the return value 0; the system file is
  // not used in place of the missing one.
  EXPECT_EQ(0, guiSetDests("127.0.0.1", port, count, list));
  EXPECT_EQ("Unable to save the options: HOME is not set.\n", boxes.texts());
  guiFreeDests(count, list);
}

TEST_F(Dests, OrdinaryUserSavesOnlyTheUserFile)
{
  startServer();
  const char *system = "Dest LaserJet copies=2\nDefault ColorJet\n";
  writeFile(systemFile(), system);
  // The child runs under another user id and must be able to enter both directories to reach its
  // own home and read the system file.
  chmod(home.home().c_str(), 0755);
  chmod(home.serverRoot().c_str(), 0755);
  std::string user = home.file("user");
  int status = runAsUser("AsUser.SavesTheUserFile", user, {{"CALVERO_TEST_PORT", std::to_string(port)}});
  // Where the tests cannot switch to another user, this one is skipped and not counted as failed.
  if (status == AS_USER_CANNOT_RUN)
    GTEST_SKIP() << asUserReason();
  // A failed check in the child makes its exit status nonzero, which is how its failures reach
  // this test.
  ASSERT_EQ(0, status);
  EXPECT_EQ("Dest LaserJet sides=two-sided-long-edge\nDefault Photo\n", readFile(user + "/.lpoptions"));
  // The system file must be the same byte for byte, although its ColorJet is no longer this user's
  // default.
  EXPECT_EQ(system, readFile(systemFile()));
  EXPECT_EQ(std::vector<std::string>{"lpoptions"}, listDir(home.serverRoot()));
  EXPECT_EQ((std::vector<std::string>{".lpoptions"}), listDir(user));
}

TEST_F(Dests, DefaultServerClientFile)
{
  // The file is removed only when three things come together: the plain local host, encryption if
  // requested, and no system client file. A port, another encryption or a system file, even an
  // empty one, makes the file necessary.
  const struct {
    const char *server;
    http_encryption_t encryption;
    bool systemClientFile;
    const char *expect;  // the client file, null when it is removed
  } rows[] = {
    {"localhost", HTTP_ENCRYPT_IF_REQUESTED, false, nullptr},
    {"LocalHost", HTTP_ENCRYPT_IF_REQUESTED, false, nullptr},
    {"127.0.0.1", HTTP_ENCRYPT_IF_REQUESTED, false, nullptr},
    {"localhost", HTTP_ENCRYPT_IF_REQUESTED, true, "ServerName localhost\nEncryption IfRequested\n"},
    {"localhost", HTTP_ENCRYPT_NEVER, false, "ServerName localhost\nEncryption Never\n"},
    {"localhost", HTTP_ENCRYPT_REQUIRED, false, "ServerName localhost\nEncryption Required\n"},
    {"localhost:8631", HTTP_ENCRYPT_IF_REQUESTED, false, "ServerName localhost:8631\nEncryption IfRequested\n"},
    {"printhost.example", HTTP_ENCRYPT_ALWAYS, false, "ServerName printhost.example\nEncryption Always\n"},
    {"127.0.0.2", HTTP_ENCRYPT_IF_REQUESTED, true, "ServerName 127.0.0.2\nEncryption IfRequested\n"},
  };
  std::string client = home.file(".vornrc");
  std::string systemClient = home.serverRoot() + "/client.conf";
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.server) + " " + std::to_string(row.encryption));
    // Each row begins with an old file, so a removal and a replacement both show, and the mode set
    // next must outlive the replacement.
    writeFile(client, "ServerName old.example\n");
    chmod(client.c_str(), 0600);
    if (row.systemClientFile) {
      writeFile(systemClient, "");
    } else {
      unlink(systemClient.c_str());
    }
    // guiSetDefaultServer is given only the server; it takes the encryption from the library's
    // setting, so this call has to come first.
    vornSetEncryption(row.encryption);
    guiSetDefaultServer(row.server);
    if (!row.expect) {
      EXPECT_FALSE(fileExists(client));
      continue;
    }
    EXPECT_EQ(row.expect, readFile(client));
    struct stat st;
    stat(client.c_str(), &st);
    EXPECT_EQ(0600u, st.st_mode & 07777);
  }

  // The file's other lines stay: comments, and settings the library's
  // other users read ("User").
  writeFile(client, "# written by hand\nUser someone\nServerName old.example\nencryption never\n");
  vornSetEncryption(HTTP_ENCRYPT_IF_REQUESTED);
  EXPECT_EQ(1, guiSetDefaultServer("printhost.example"));
  // The old "encryption never" in lower case is replaced too, so the keyword is found in either
  // case. The new lines stand after the ones that stay.
  EXPECT_EQ("# written by hand\nUser someone\nServerName printhost.example\nEncryption IfRequested\n",
            readFile(client));
  // With a system client file the local host would be written out, as the rows above show; it has
  // to go before the program's lines can be dropped.
  unlink(systemClient.c_str());
  EXPECT_EQ(1, guiSetDefaultServer("localhost"));
  // Here the file stays, unlike in the table, because two lines are left that the program did not
  // write.
  EXPECT_EQ("# written by hand\nUser someone\n", readFile(client)) << "only the program's lines go";
  // A client file that cannot be written is told.
  unlink(client.c_str());
  {
    // A second home in which .vornrc is a directory makes the write fail even for the superuser,
    // whom file permissions would not stop.
    TempDir other;
    mkdir(other.file(".vornrc").c_str(), 0755);
    ScopedEnv otherHome("HOME", other.path().c_str());
    boxes.clear();
    EXPECT_EQ(0, guiSetDefaultServer("printhost.example"));
    EXPECT_EQ("Unable to save " + other.file(".vornrc") + ": Is a directory\n", boxes.texts());
  }

  // What is written is what the next start uses.
  unlink(systemClient.c_str());
  vornSetEncryption(HTTP_ENCRYPT_REQUIRED);
  guiSetDefaultServer("printhost.example:8631");
  // The reset drops the values held in memory, so the next questions are answered from the client
  // file, as in a new process.
  vornResetSettings();
  // "printhost.example:8631" was written as one word and is taken apart again into host and port.
  EXPECT_STREQ("printhost.example", vornServer());
  EXPECT_EQ(8631, ippPort());
  EXPECT_EQ(HTTP_ENCRYPT_REQUIRED, vornEncryption());
  vornSetEncryption(HTTP_ENCRYPT_IF_REQUESTED);
  guiSetDefaultServer("localhost");
  // The save before this removed the client file, since it held only the program's two lines. The
  // library falls back to localhost and the standard IPP port 631.
  vornResetSettings();
  EXPECT_STREQ("localhost", vornServer());
  EXPECT_EQ(631, ippPort());

  // No HOME, no file.
  ScopedEnv noHome("HOME", nullptr);
  guiSetDefaultServer("printhost.example");
  // Only the server root is left in the home directory: the last save removed .vornrc, and without
  // HOME no new one is made.
  EXPECT_EQ(std::vector<std::string>{"serverroot"}, listDir(home.home()));
}

// Set As Default records the server for the next start; this session's
// default stays the one it started with, also for a printer wizard that
// opens afterwards (it takes the default server without reading the
// client files again).
TEST_F(Dests, TheDefaultServerOfTheSessionStaysAfterSetAsDefault)
{
  REQUIRE_DISPLAY();
  writeFile(home.file(".vornrc"), "ServerName first.example\n");
  vornResetSettings();
  EXPECT_STREQ("first.example", vornServer());
  ASSERT_EQ(1, guiSetDefaultServer("second.example"));
  PrinterWizard wizard;
  wizard.server(nullptr);
  EXPECT_STREQ("first.example", wizard.server());
  EXPECT_STREQ("first.example", vornServer()) << "opening the wizard changed the default server";
}

TEST(RebaseOptions, TheEditorsChangesOverAnotherProgramsChanges)
{
  // Each list is "name=value ..."; base is what the files said when the
  // editor started, start what it would have saved then, mine what it
  // saves now, fresh what the files say now.
  const struct {
    const char *base, *start, *mine, *fresh, *expect;
  } rows[] = {
    // Nobody else wrote: the editor's list, its normalising included
    // (sides went, Duplex came).
    {"sides=two copies=2", "copies=2 Duplex=On", "copies=3 Duplex=On", "sides=two copies=2", "copies=3 Duplex=On"},
    // Another program changed an option the editor left alone: theirs.
    {"copies=2", "copies=2 mirror=no", "copies=2 mirror=no page-label=x", "copies=5",
     "copies=5 mirror=no page-label=x"},
    // ... added one the editor does not show, or shows at its default.
    {"", "mirror=no job-priority=50", "mirror=no job-priority=50 page-label=x", "job-priority=70 media=A4",
     "mirror=no job-priority=70 page-label=x media=A4"},
    // ... removed one the editor left alone.
    {"copies=2 media=A4", "copies=2 media=A4", "copies=2 media=A4 page-label=x", "copies=2",
     "copies=2 page-label=x"},
    // Both changed the same option: the editor's, the later save.
    {"copies=2", "copies=2", "copies=4", "copies=5", "copies=4"},
    {"copies=2", "copies=2", "", "copies=5", ""},
    // The editor removed one another program left as it was.
    {"copies=2 media=A4", "copies=2 media=A4", "copies=2", "copies=2 media=A4", "copies=2"},
    // Values compare exactly, names without regard to case.
    {"media=A4", "media=A4", "media=A4 x=1", "MEDIA=a4", "media=a4 x=1"},
  };
  auto parse = [](const char *text, vorn_option_t **list) { *list = nullptr; return vornParseOptions(text, 0, list); };
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.base) + " | " + row.start + " | " + row.mine + " | " + row.fresh);
    vorn_option_t *base, *start, *mine, *fresh, *result = nullptr;
    int nb = parse(row.base, &base), ns = parse(row.start, &start), nm = parse(row.mine, &mine),
        nf = parse(row.fresh, &fresh);
    int n = guiRebaseOptions(nb, base, ns, start, nm, mine, nf, fresh, &result);
    std::string got;
    for (int i = 0; i < n; i++)
      got += std::string(i ? " " : "") + result[i].name + "=" + result[i].value;
    EXPECT_EQ(row.expect, got);
    for (auto l : {std::make_pair(nb, base), std::make_pair(ns, start), std::make_pair(nm, mine),
                   std::make_pair(nf, fresh), std::make_pair(n, result)})
      vornFreeOptions(l.first, l.second);
  }
}

TEST_F(Dests, SetDefaultChangesOnlyTheDefaultLines)
{
  startServer();
  const struct {
    const char *before, *name, *after;
  } rows[] = {
    {"", "Photo", "Default Photo\n"},
    {"Dest Photo copies=2\nDefault LaserJet\n", "Photo", "Default Photo copies=2\n"},
    {"Default LaserJet copies=3\n# mine\nDest Draft  media=A4\n", "Photo",
     "Dest LaserJet copies=3\n# mine\nDest Draft  media=A4\nDefault Photo\n"},
    // The destination's first line takes the keyword, its other lines
    // follow it as they were; an instance is not the destination.
    {"Default Photo/glossy\nDest photo a=1\n# between\nDest Photo b=2\n", "Photo",
     "Dest Photo/glossy\nDefault photo a=1\nDest Photo b=2\n# between\n"},
    {"Default Photo copies=1\nDest Draft x=1", "Photo", "Default Photo copies=1\nDest Draft x=1"},
    {"default laserjet\tcopies=1\nDEFAULT Ghost\nDefault Remote/x\n", "Draft",
     "Dest laserjet\tcopies=1\nDest Remote/x\nDefault Draft\n"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.before);
    writeFile(systemFile(), row.before);
    EXPECT_EQ(1, guiSetDefaultDest("127.0.0.1", port, row.name));
    EXPECT_EQ(row.after, readFile(systemFile()));
  }
  // A destination the server does not list changes nothing and is not told
  // here (the action says it in its words).
  writeFile(systemFile(), "Default LaserJet\n");
  EXPECT_EQ(-1, guiSetDefaultDest("127.0.0.1", port, "Nowhere"));
  EXPECT_EQ(-1, guiSaveDestOptions("127.0.0.1", port, "Nowhere", nullptr,
                                   [](int, vorn_option_t *, vorn_option_t **) { return 0; }));
  EXPECT_EQ("Default LaserJet\n", readFile(systemFile()));
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}

TEST_F(Dests, SavingOptionsWritesOnlyThatLine)
{
  startServer();
  // The other lines as they are (not rewritten through the list), the
  // entry's lines gathered into one, its keyword kept; options that equal
  // the server's defaults are left out.
  writeFile(systemFile(), "Default Photo  copies=1\nDest LaserJet/duplex sides=two-sided-long-edge\n"
                          "Dest LaserJet media=A4\n# note\nDest LaserJet copies=2\n");
  auto add = [](const char *name, const char *value) {
    return [name, value](int n, vorn_option_t *saved, vorn_option_t **options) {
      *options = nullptr;
      int count = 0;
      for (int i = 0; i < n; i++)
        count = vornAddOption(saved[i].name, saved[i].value, count, options);
      return vornAddOption(name, value, count, options);
    };
  };
  EXPECT_EQ(1, guiSaveDestOptions("127.0.0.1", port, "LaserJet", nullptr, add("job-sheets", "none,none")));
  EXPECT_EQ("Default Photo  copies=1\nDest LaserJet/duplex sides=two-sided-long-edge\n"
            "Dest LaserJet media=A4 copies=2\n# note\n",
            readFile(systemFile()));
  EXPECT_EQ(1, guiSaveDestOptions("127.0.0.1", port, "Photo", nullptr, add("copies", "3")));
  EXPECT_EQ(1, guiSaveDestOptions("127.0.0.1", port, "LaserJet", "duplex", add("copies", "2")));
  EXPECT_EQ("Default Photo copies=3\nDest LaserJet/duplex sides=two-sided-long-edge copies=2\n"
            "Dest LaserJet media=A4 copies=2\n# note\n",
            readFile(systemFile()));
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}

namespace {

// The environment of a racer (see Racer.Saves).
const char RACER_ENV[] = "CALVERO_TEST_RACER";

// Start the test program again as a racer: it saves rounds times, each time
// the option prefix<round> of dest (or, with the prefix "=default", makes
// LaserJet and Photo the default in turn), from the moment the start pipe
// (its reading end start) is closed.  The child's id.
pid_t startRacer(int port, const char *dest, const char *prefix, int rounds, int start)
{
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0)
    return -1;
  exe[n] = '\0';
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    setenv(RACER_ENV, (std::string(dest) + " " + prefix).c_str(), 1);
    setenv("CALVERO_TEST_PORT", std::to_string(port).c_str(), 1);
    setenv("CALVERO_TEST_ROUNDS", std::to_string(rounds).c_str(), 1);
    setenv("CALVERO_TEST_START", std::to_string(start).c_str(), 1);
    execl(exe, exe, "--gtest_filter=Racer.Saves", "--gtest_brief=1", (char *)nullptr);
    _exit(127);
  }
  return pid;
}

}  // namespace

// One of two instances of the program saving at once (started by
// Dests.TwoInstancesSavingAtOnceKeepEveryChange): every save says it saved.
TEST(Racer, Saves)
{
  const char *role = getenv(RACER_ENV);
  if (!role)
    GTEST_SKIP() << "runs as a child of Dests.TwoInstancesSavingAtOnceKeepEveryChange";
  char dest[64], prefix[64];
  ASSERT_EQ(2, sscanf(role, "%63s %63s", dest, prefix));
  int port = atoi(getenv("CALVERO_TEST_PORT")), rounds = atoi(getenv("CALVERO_TEST_ROUNDS"));
  BoxRecorder boxes;
  char go;
  ASSERT_EQ(0, read(atoi(getenv("CALVERO_TEST_START")), &go, 1)) << "the start is the pipe's end";
  for (int i = 0; i < rounds; i++) {
    std::string name = prefix + std::to_string(i), value = std::to_string(i);
    if (!strcmp(prefix, "=default")) {
      EXPECT_EQ(1, guiSetDefaultDest("127.0.0.1", port, i % 2 ? "Photo" : "LaserJet"));
      continue;
    }
    EXPECT_EQ(1, guiSaveDestOptions("127.0.0.1", port, dest, nullptr,
                                    [&](int n, vorn_option_t *saved, vorn_option_t **options) {
      *options = nullptr;
      int count = 0;
      for (int j = 0; j < n; j++)
        count = vornAddOption(saved[j].name, saved[j].value, count, options);
      return vornAddOption(name.c_str(), value.c_str(), count, options);
    }));
  }
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}

// Two instances save the option file at the same moment, many times over:
// different destinations, different options of one destination, and one
// of them moving the default meanwhile.  Every change is in the file.
TEST_F(Dests, TwoInstancesSavingAtOnceKeepEveryChange)
{
  startServer();
  const int ROUNDS = 40;
  const struct {
    const char *dest1, *prefix1, *dest2, *prefix2;
  } rows[] = {
    {"LaserJet", "a", "Photo", "b"},
    {"LaserJet", "a", "LaserJet", "b"},
    {"Photo", "b", "-", "=default"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.dest1) + " " + row.prefix1 + ", " + row.dest2 + " " + row.prefix2);
    writeFile(systemFile(), "# shared by both\nDest Draft copies=2\n");
    int start[2];
    ASSERT_EQ(0, pipe(start));
    fcntl(start[1], F_SETFD, FD_CLOEXEC);  // only this process may end the wait
    pid_t one = startRacer(port, row.dest1, row.prefix1, ROUNDS, start[0]);
    pid_t two = startRacer(port, row.dest2, row.prefix2, ROUNDS, start[0]);
    close(start[0]);
    usleep(300000);  // both programs are up and waiting
    close(start[1]);
    for (pid_t pid : {one, two}) {
      int status = -1;
      ASSERT_EQ(pid, waitpid(pid, &status, 0));
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a racer's save failed";
    }

    std::string text = readFile(systemFile());
    EXPECT_EQ(0u, text.find("# shared by both\nDest Draft copies=2\n")) << text;
    destination_t *saved = nullptr;
    int n = gui_get_dests(systemFile().c_str(), 0, &saved);
    int lost = 0;
    for (const auto &racer : {std::make_pair(row.dest1, row.prefix1), std::make_pair(row.dest2, row.prefix2)}) {
      if (!strcmp(racer.second, "=default"))
        continue;
      destination_t *d = guiGetDest(racer.first, nullptr, n, saved);
      ASSERT_NE(nullptr, d) << text;
      for (int i = 0; i < ROUNDS; i++) {
        std::string name = racer.second + std::to_string(i);
        const char *value = vornGetOption(name.c_str(), d->num_options, d->options);
        lost += !value || std::to_string(i) != value;
      }
    }
    EXPECT_EQ(0, lost) << "changes lost:\n" << text;
    if (!strcmp(row.prefix2, "=default")) {
      EXPECT_EQ(0u, text.find("# shared by both\nDest Draft copies=2\nDefault Photo ")) << text;
      EXPECT_EQ(text.find("Default"), text.rfind("Default")) << "one default line:\n" << text;
    }
    guiFreeDests(n, saved);
    EXPECT_EQ(std::vector<std::string>{"lpoptions"}, listDir(home.serverRoot()));
  }
}

// A lock that another program holds past the bound: the save is refused
// with that reason, and nothing is written.
TEST_F(Dests, ALockHeldTooLongIsToldAndNothingIsWritten)
{
  startServer();
  writeFile(systemFile(), "Dest Photo copies=2\n");
  pid_t holder = fork();
  if (holder == 0) {
    int fd = open((systemFile() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    flock(fd, LOCK_EX);
    sleep(GUI_LOCK_SECONDS + 30);
    _exit(0);
  }
  ASSERT_GT(holder, 0);
  usleep(200000);
  EXPECT_EQ(0, guiSetDefaultDest("127.0.0.1", port, "Photo"));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ("Unable to save " + systemFile() + ": another program kept it locked for 5 seconds\n", boxes.texts());
  EXPECT_EQ(GUI_ALERT, boxes.boxes.at(0).kind);
  EXPECT_EQ("Dest Photo copies=2\n", readFile(systemFile()));
  EXPECT_EQ((std::vector<std::string>{"lpoptions", "lpoptions.lock"}), listDir(home.serverRoot()))
      << "the holder's lock file is not ours to remove";
}
