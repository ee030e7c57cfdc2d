// The class wizard against the reference print server: the printer lists
// and their order, loading classes, the name and member checks, what OK
// sends, and the main window's Add and Modify with the poll pause.
#include <gtest/gtest.h>

#include "ClassWizard.h"
#include "PrinterManager.h"
#include "guitest.h"
#include "testenv.h"
#include "wizard-testing.h"

using nlohmann::json;

namespace {

// Each test gets its own reference server with the "basic" data and a wizard of its own, without a
// main window. The expected lists rest on that data: seven printers, the class Office with
// LaserJet and ColorJet, and the class Colour with ColorJet, Photo and Remote. Changing it changes
// the numbers in nearly every test here.
class ClassWizardTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves SetUp early and gtest then skips the test body but still runs TearDown.
  // That is why cw starts as null: deleting it is harmless when the server never started.
  void SetUp() override {
    REQUIRE_DISPLAY();
    ASSERT_TRUE(server.start("basic"));
    cw = new ClassWizard();
    cw->server("127.0.0.1");
    cw->port(server.port());
  }
  // TearDown runs before the fixture's members are destroyed, so the server and the home directory
  // still exist while the wizard goes away.
  void TearDown() override { delete cw; }

  // The lines of a list, top to bottom.
  static std::vector<std::string> lines(Fl_Browser *list) {
    std::vector<std::string> all;
    // FLTK numbers browser lines from 1 up to and including size().
    for (int i = 1; i <= list->size(); i++)
      all.push_back(list->text(i));
    return all;
  }
  // Select the lines of list with these texts (and no other).
  static void select(Fl_Browser *list, std::initializer_list<const char *> names) {
    // Selecting from code does not run the list's callback. A test that looks at the arrow buttons
    // afterwards must call do_callback() on the list itself, as a click would. A name that is not
    // on the list is passed over silently.
    list->deselect();
    for (int i = 1; i <= list->size(); i++)
      for (const char *n : names)
        if (!strcmp(list->text(i), n))
          list->select(i);
  }
  // The logged requests of one operation.
  std::vector<json> logged(const std::string &op) { return server.ippRequests(op); }
  // Values of an attribute of a logged request ([] when missing).
  static json values(const json &request, const std::string &name) {
    // The empty array lets callers write values(...)[0] for a missing attribute: indexing past the
    // end of a non-const array yields null, so the comparison fails with a message instead of
    // crashing.
    const json *a = findLoggedAttr(request, name);
    return a ? (*a)["values"] : json::array();
  }
  // The URI the wizard sends for a destination: with the server's port.
  std::string uri(const std::string &kind, const std::string &name) {
    // The name is inserted as it is. A test with special characters has to pass the escaped form,
    // as the escaping test does.
    return "ipp://127.0.0.1:" + std::to_string(server.port()) + "/" + kind + "/" + name;
  }
  // The server's class of that name (null when it has none).
  json serverClass(const std::string &name) {
    // The whole state is kept in a local because the loop refers to elements inside it; the match
    // is returned as a copy.
    json state = server.state();
    for (const json &c : state["classes"])
      if (c["name"] == name)
        return c;
    return json();
  }

  // Declared first, so it is constructed before the server and destroyed after it.
  TestHome home;
  BoxRecorder boxes;
  RefServer server;
  ClassWizard *cw = nullptr;
};

// A braced list with commas would be split into several macro arguments, so the expectations wrap
// it in parentheses: (Lines{"a", "B"}).
typedef std::vector<std::string> Lines;

}  // namespace

TEST_F(ClassWizardTest, ShowListsThePrintersAndModifyLoadsTheClass)
{
  cw->value(nullptr);
  cw->show();
  EXPECT_EQ((Lines{"ColorJet", "Draft", "LaserJet", "Payroll", "Photo", "Plotter", "Remote"}),
            lines(cw->availDests));
  EXPECT_TRUE(lines(cw->classDests).empty());
  // Nothing is selected yet, so neither arrow has anything to move.
  EXPECT_FALSE(cw->classButton->active());
  EXPECT_FALSE(cw->availButton->active());
  std::vector<json> listing = logged("VORN-Get-Printers");
  ASSERT_EQ(1u, listing.size());
  EXPECT_EQ("/printers/", listing[0]["path"]);
  ASSERT_EQ(2u, listing[0]["ipp"]["attributes"].size()) << "only charset and language";
  EXPECT_TRUE(logged("Get-Printer-Attributes").empty()) << "no class asked for a new one";

  // The class is loaded into the open wizard: of the seven printers, its three members change
  // lists and four stay available.
  cw->value("Colour");
  EXPECT_EQ((Lines{"ColorJet", "Photo", "Remote"}), lines(cw->classDests));
  EXPECT_EQ((Lines{"Draft", "LaserJet", "Payroll", "Plotter"}), lines(cw->availDests));
  EXPECT_STREQ("Colour", cw->className->value());
  // The name identifies the class being modified, so it cannot be edited once the class is loaded.
  EXPECT_FALSE(cw->className->active());
  EXPECT_STREQ("Colour printers", cw->description->value());
  EXPECT_STREQ("Everywhere", cw->location->value());
  std::vector<json> get = logged("Get-Printer-Attributes");
  ASSERT_EQ(1u, get.size());
  EXPECT_EQ("/classes/Colour", get[0]["path"]);
  EXPECT_EQ(uri("classes", "Colour"), values(get[0], "printer-uri")[0]);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}

TEST_F(ClassWizardTest, LoadingAnotherClassFirstMovesTheMembersBack)
{
  cw->show();
  cw->value("Colour");
  cw->value("Office");
  // ColorJet belongs to both classes, while Photo and Remote belong to Colour alone. Were the old
  // members not returned first, those two would remain here and be sent as members of Office. The
  // server keeps LaserJet before ColorJet; the list shows them by name.
  EXPECT_EQ((Lines{"ColorJet", "LaserJet"}), lines(cw->classDests));
  EXPECT_EQ((Lines{"Draft", "Payroll", "Photo", "Plotter", "Remote"}), lines(cw->availDests));
  EXPECT_STREQ("Any office printer", cw->description->value());
  EXPECT_STREQ("Ground floor", cw->location->value());
}

TEST_F(ClassWizardTest, ArrowsMoveTheSelectedPrintersInNameOrderIgnoringCase)
{
  // These two names tell the orders apart: by byte value "B" (0x42) comes before "a" (0x61),
  // ignoring case it comes after. The set adds to the seven printers already there, which gives
  // the nine names expected further down.
  ASSERT_TRUE(server.control({{"set", {{"printers", {{{"name", "B"}}, {{"name", "a"}}}}}}})["ok"]);
  cw->value(nullptr);
  cw->show();
  // B is moved before a, so a list that merely appended would end up as B, a.
  select(cw->availDests, {"B"});
  cw->availDests->do_callback();
  EXPECT_TRUE(cw->classButton->active());
  cw->classButton->do_callback();
  select(cw->availDests, {"a"});
  cw->availDests->do_callback();
  cw->classButton->do_callback();
  EXPECT_EQ((Lines{"a", "B"}), lines(cw->classDests));
  Lines avail = lines(cw->availDests);
  EXPECT_EQ(avail.end(), std::find(avail.begin(), avail.end(), "a"));
  // The moved line took the selection with it, so the arrow has to be switched off again after the
  // move.
  EXPECT_FALSE(cw->classButton->active()) << "nothing selected is left to move";

  // Back again: both, selected together, go to their places.
  select(cw->classDests, {"a", "B"});
  cw->classDests->do_callback();
  ASSERT_TRUE(cw->availButton->active());
  // Two lines move in one press. Taking one out of the browser renumbers those below it, so this
  // also covers a move that loses track of the second.
  cw->availButton->do_callback();
  EXPECT_TRUE(lines(cw->classDests).empty());
  EXPECT_EQ((Lines{"a", "B", "ColorJet", "Draft", "LaserJet", "Payroll", "Photo", "Plotter", "Remote"}),
            lines(cw->availDests));
  // A printer is on one list only, even when named twice.
  cw->add_printer("LaserJet");
  // The second call differs only in case and finds the printer already a member: no line is added
  // and the server's spelling stays.
  cw->add_printer("laserjet");
  EXPECT_EQ((Lines{"LaserJet"}), lines(cw->classDests));
}

TEST_F(ClassWizardTest, NewNameAnsweredNotFoundIsFixedAndStillSent)
{
  cw->value(nullptr);
  cw->show();
  cw->className->value("Lab");
  // Enter looks the name up with Get-Printer-Attributes. The answer "not found" is reported, yet
  // it is also what makes the name usable for a new class.
  cw->className->do_callback();  // Enter
  ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
  EXPECT_EQ("IPP error: client-error-not-found\n\nThere is no class \"Lab\" on this server.", boxes.boxes[0].text);
  EXPECT_FALSE(cw->className->active()) << "the name is fixed";
  ASSERT_EQ(1u, logged("Get-Printer-Attributes").size());

  cw->description->value("Lab printers");
  cw->location->value("Lab");
  select(cw->availDests, {"LaserJet", "ColorJet"});
  // do_callback() runs the button's action directly, whether or not the button is active, so the
  // list's own callback is not needed first.
  cw->classButton->do_callback();
  server.clearLog();
  boxes.clear();
  cw->okButton->do_callback();
  EXPECT_FALSE(cw->shown()) << boxes.texts();
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();

  std::vector<json> add = logged("VORN-Add-Class");
  ASSERT_EQ(1u, add.size());
  EXPECT_EQ("/admin/", add[0]["path"]);
  std::vector<std::string> names;
  for (const json &a : add[0]["ipp"]["attributes"])
    names.push_back(a["group"].get<std::string>() + " " + a["tag"].get<std::string>() + " " +
                    a["name"].get<std::string>());
  // The exact order matters: the operation group comes first, then the printer group. Only a new
  // class carries printer-is-accepting-jobs and printer-state; modifying or replacing one leaves
  // both out, so that the server keeps its own values.
  EXPECT_EQ((Lines{"operation charset attributes-charset",
                   "operation naturalLanguage attributes-natural-language",
                   "operation uri printer-uri", "printer uri member-uris",
                   "printer text printer-info", "printer text printer-location",
                   "printer boolean printer-is-accepting-jobs", "printer enum printer-state"}),
            names);
  EXPECT_EQ(uri("classes", "Lab"), values(add[0], "printer-uri")[0]);
  // The members go out in the order of the list, not in the order in which they were named to
  // select().
  EXPECT_EQ(json({uri("printers", "ColorJet"), uri("printers", "LaserJet")}), values(add[0], "member-uris"));
  EXPECT_EQ("Lab printers", values(add[0], "printer-info")[0]);
  EXPECT_EQ("Lab", values(add[0], "printer-location")[0]);
  EXPECT_EQ(true, values(add[0], "printer-is-accepting-jobs")[0]);
  EXPECT_EQ(3, values(add[0], "printer-state")[0]);

  // The request alone does not show that the server took it, so the stored class is checked as
  // well.
  json lab = serverClass("Lab");
  ASSERT_FALSE(lab.is_null());
  EXPECT_EQ(json({"ColorJet", "LaserJet"}), lab["members"]);
}

TEST_F(ClassWizardTest, RefusedNamesAndAnEmptyClassSendNothing)
{
  cw->value(nullptr);
  cw->show();
  static const struct {
    std::string name;
    bool member;
    const char *error;  // null: sent
  } rows[] = {
    {"Lab", false, "Error: A class must have at least one printer in it."},
    {"", true, "Error: The class name cannot be empty."},
    {"Lab 2", true, "Error: The class name may not contain the blank in \"Lab 2\"."},
    {"Lab\t2", true, "Error: The class name may not contain the control character 0x09 in \"Lab\t2\"."},
    {"Lab\x7f", true, "Error: The class name may not contain the character DEL in \"Lab\x7f\"."},
    {"a/b", true, "Error: The class name may not contain the character \"/\" in \"a/b\"."},
    {"a#b", true, "Error: The class name may not contain the character \"#\" in \"a#b\"."},
    {std::string(128, 'x'), true, "Error: The class name can have at most 127 characters."},
  };
  for (const auto &r : rows) {
    // Starting a new class empties the member list. Without this the LaserJet of one row would
    // still be there in the next.
    cw->value(nullptr);
    cw->className->value(r.name.c_str());
    // The first row has a good name and no member, so only the member check can refuse it. The
    // others have a member, so only the name can be at fault.
    if (r.member)
      cw->add_printer("LaserJet");
    boxes.clear();
    EXPECT_EQ(0, cw->add_class()) << r.name;
    ASSERT_EQ(1u, boxes.boxes.size()) << r.name;
    EXPECT_EQ(r.error, boxes.boxes[0].text) << r.name;
    if (r.member) {
      // The focus goes to the field that has to be corrected.
      EXPECT_EQ(cw->className, Fl::focus()) << "the name field has the focus: " << r.name;
    }
  }
  EXPECT_TRUE(logged("VORN-Add-Class").empty());
  EXPECT_TRUE(cw->shown());

  // The count is of characters: 127 two-byte letters are a good name.
  std::string umlauts;
  // Each letter takes two bytes: 127 of them are 254 bytes and pass, while one more "u" makes 128
  // characters and is refused. A limit counted in bytes would already refuse the first.
  for (int i = 0; i < 127; i++)
    umlauts += "\xc3\xbc";
  EXPECT_EQ("", ClassWizard::name_error(umlauts.c_str()));
  EXPECT_NE("", ClassWizard::name_error((umlauts + "u").c_str()));
  EXPECT_EQ("", ClassWizard::name_error(std::string(127, 'x').c_str()));
}

TEST_F(ClassWizardTest, EnterWithARefusedNameAsksTheServerNothing)
{
  cw->value(nullptr);
  cw->show();
  cw->className->value("Lab 2");
  cw->className->do_callback();
  ASSERT_EQ(1u, boxes.boxes.size());
  EXPECT_EQ("Error: The class name may not contain the blank in \"Lab 2\".", boxes.boxes[0].text);
  // Compare a good name that the server does not know: there the field is locked after Enter. Here
  // the lookup never happened, so the field must stay open.
  EXPECT_TRUE(cw->className->active()) << "the name can still be corrected";
  EXPECT_TRUE(logged("Get-Printer-Attributes").empty());
}

TEST_F(ClassWizardTest, ANewClassKeepsTheDescriptionAndLocationOfTheLastOne)
{
  cw->show();
  cw->value("Office");
  // Going to a new class clears the name and the members, which belong to Office, and unlocks the
  // name field. The two texts are left as a starting point.
  cw->value(nullptr);
  EXPECT_STREQ("", cw->className->value());
  EXPECT_TRUE(cw->className->active());
  EXPECT_TRUE(lines(cw->classDests).empty());
  EXPECT_STREQ("Any office printer", cw->description->value());
  EXPECT_STREQ("Ground floor", cw->location->value());
}

TEST_F(ClassWizardTest, MembersTheServerNoLongerKnowsAreNamedAndNotSent)
{
  // A class whose member list names a printer the server does not list.
  json stale = {{"name", "Stale"}, {"members", json::array()},
                {"attributes", {{"member-names", {{"tag", "name"}, {"values", {"LaserJet", "Ghost"}}}}}}};
  // "members" is empty and the names are given in a member-names attribute instead, which lets the
  // answer contain a name without a printer behind it.
  ASSERT_TRUE(server.control({{"set", {{"classes", {stale}}}}})["ok"]);
  cw->show();
  cw->value("Stale");
  EXPECT_EQ((Lines{"LaserJet"}), lines(cw->classDests));
  ASSERT_EQ(1u, boxes.boxes.size());
  EXPECT_EQ("The server no longer knows these members of class Stale: Ghost\n\n"
            "They are not listed and are left out when you press OK.",
            boxes.boxes[0].text);
  // Nothing was edited, yet a request is sent: leaving out Ghost is itself a change of the member
  // set.
  ASSERT_EQ(1, cw->add_class()) << boxes.texts();
  std::vector<json> add = logged("VORN-Add-Class");
  ASSERT_EQ(1u, add.size());
  EXPECT_EQ(json({uri("printers", "LaserJet")}), values(add[0], "member-uris"));
}

TEST_F(ClassWizardTest, AMemberListOfTheWrongKindLoadsNoMember)
{
  for (const char *tag : {"keyword", "integer", "uri"}) {
    json values = json::array({"LaserJet"});
    // An integer attribute needs a number as its value; the other two tags take the string.
    if (!strcmp(tag, "integer"))
      values = json::array({7});
    json odd = {{"name", "Odd"}, {"members", json::array()}, {"info", "Odd one"},
                {"attributes", {{"member-names", {{"tag", tag}, {"values", values}}}}}};
    ASSERT_TRUE(server.control({{"set", {{"classes", {odd}}}}})["ok"]) << tag;
    boxes.clear();
    // Each round begins with an empty new class, so nothing from the previous round can pass for a
    // loaded member.
    cw->value(nullptr);
    cw->show();
    cw->value("Odd");
    EXPECT_TRUE(lines(cw->classDests).empty()) << tag;
    // Only the members are given up; the other attributes of the same answer are still loaded.
    EXPECT_STREQ("Odd one", cw->description->value());
    ASSERT_EQ(1u, boxes.boxes.size()) << tag << "\n" << boxes.texts();
    EXPECT_NE(std::string::npos, boxes.boxes[0].text.find("members of class Odd in a form that cannot be read"));
    boxes.clear();
    // With no member on the list the class cannot be sent, so a member list that could not be read
    // never replaces the real one.
    EXPECT_EQ(0, cw->add_class());
    EXPECT_TRUE(boxes.saw("at least one printer"));
  }
  EXPECT_TRUE(logged("VORN-Add-Class").empty());
}

TEST_F(ClassWizardTest, NamesAreEscapedInURIs)
{
  // "#", "/" and "?" would end or divide the path, and "%" is escaped so that a literal "%25" in a
  // name survives decoding. Bytes above 0x7f are escaped one by one: the two bytes C3 BC become
  // %C3%BC. The last row lists punctuation that stays as it is.
  static const struct {
    const char *name, *escaped;
  } rows[] = {
    {"Office", "Office"},
    {"a#b", "a%23b"},
    {"a/b?c%d", "a%2Fb%3Fc%25d"},
    {"B\xc3\xbcro", "B%C3%BCro"},
    {"x-y_z.~!$&'()*+,;=:@", "x-y_z.~!$&'()*+,;=:@"},
  };
  for (const auto &r : rows) {
    char buf[1024];
    ASSERT_TRUE(cw->dest_uri(buf, sizeof(buf), "classes", r.name)) << r.name;
    EXPECT_EQ(uri("classes", r.escaped), buf);
  }
  char small[20];
  EXPECT_FALSE(cw->dest_uri(small, sizeof(small), "classes", "Office"));

  // A "#" would start a fragment that makes the server change class "a":
  // such a name is refused before anything is sent, and no class "a"
  // appears.
  cw->value(nullptr);
  cw->show();
  cw->className->value("a#b");
  cw->add_printer("Draft");
  EXPECT_EQ(0, cw->add_class());
  EXPECT_TRUE(boxes.saw("may not contain the character \"#\"")) << boxes.texts();
  EXPECT_TRUE(logged("VORN-Add-Class").empty());
  // Other characters reach the server as they were typed.
  cw->className->value("B\xc3\xbcro");
  boxes.clear();
  // Draft is still a member from the refused attempt, so the new name is all that was missing.
  ASSERT_EQ(1, cw->add_class()) << boxes.texts();
  EXPECT_FALSE(serverClass("B\xc3\xbcro").is_null());
  EXPECT_TRUE(serverClass("a").is_null());
}

TEST_F(ClassWizardTest, RefusalsAndLostServersKeepTheWizardOpen)
{
  cw->value(nullptr);
  cw->show();
  cw->className->value("Lab");
  cw->add_printer("LaserJet");
  // The printer goes away while the wizard is open.
  ASSERT_TRUE(server.control({{"set", {{"remove", {{"printers", {"LaserJet"}}}}}}})["ok"]);
  // The wizard still lists LaserJet, so only the server can notice that it is gone. Its status is
  // the same as for an unknown class; the text below it has to tell that a member is meant.
  cw->okButton->do_callback();
  EXPECT_TRUE(cw->shown());
  ASSERT_EQ(1u, boxes.boxes.size());
  EXPECT_EQ("IPP error: client-error-not-found\n\nA member of the class \"Lab\" is not on this server.",
            boxes.boxes[0].text);

  // While a request of the wizard runs, OK sends nothing.
  server.clearLog();
  // This marks the wizard as busy, the state OK has to respect. The matching guiEndAction()
  // releases it before the next step.
  guiBeginAction(cw);
  cw->okButton->do_callback();
  guiEndAction(cw);
  EXPECT_TRUE(logged("VORN-Add-Class").empty());

  // No server: one alert, nothing else.
  server.stop();
  boxes.clear();
  cw->load_printers();
  ASSERT_EQ(1u, boxes.boxes.size());
  EXPECT_EQ(0u, boxes.boxes[0].text.find("Unable to connect to Calvero server!"));
  // The printers loaded earlier are dropped, so none can be picked from a list that no longer
  // holds.
  EXPECT_TRUE(lines(cw->availDests).empty());
}

// The names of a logged request's attributes, in order.
static std::vector<std::string> attributeNames(const json &request)
{
  std::vector<std::string> names;
  for (const json &a : request["ipp"]["attributes"])
    names.push_back(a["name"]);
  return names;
}

// Modify of a stopped class that rejects jobs: OK sends only what changed
// (the location, then the members as a set), the class stays stopped and
// rejecting; OK with nothing changed sends nothing and closes.
TEST_F(ClassWizardTest, ModifyKeepsWhatWasNotChanged)
{
  // Only the fields given here change in the existing class; its description, location and members
  // stay as they were, which the checks below rely on.
  ASSERT_TRUE(server.control({{"set", {{"classes", {{{"name", "Office"}, {"state", 5}, {"accepting", false},
                                                     {"state_message", "Moving to the new floor"}}}}}}})["ok"]);
  cw->show();
  cw->value("Office");
  // Sending only the differences needs the values the server had at loading time to compare with.
  ASSERT_TRUE(cw->loaded());
  cw->location->value("First floor");
  server.clearLog();
  cw->okButton->do_callback();
  EXPECT_FALSE(cw->shown()) << boxes.texts();
  std::vector<json> add = logged("VORN-Add-Class");
  ASSERT_EQ(1u, add.size());
  EXPECT_EQ((Lines{"attributes-charset", "attributes-natural-language", "printer-uri", "printer-location"}),
            attributeNames(add[0]));
  json office = serverClass("Office");
  EXPECT_EQ(5, office["state"]);
  EXPECT_EQ(false, office["accepting"]);
  EXPECT_EQ("Moving to the new floor", office["state_message"]);
  EXPECT_EQ("First floor", office["location"]);
  EXPECT_EQ("Any office printer", office["info"]);
  EXPECT_EQ(json({"LaserJet", "ColorJet"}), office["members"]);

  // The members in another order are the same members; one more is a change.
  cw->show();
  cw->value("Office");
  // The server has LaserJet, ColorJet and the wizard's list has ColorJet, LaserJet. The comparison
  // must therefore ignore order, or each OK would count as a change.
  cw->remove_printer("LaserJet");
  cw->add_printer("LaserJet");
  server.clearLog();
  std::map<std::string, std::string> files = wizardtest::snapshot(home.home());
  json before = server.state()["classes"];
  cw->okButton->do_callback();
  EXPECT_FALSE(cw->shown());
  // This looks at all requests, not just VORN-Add-Class: not even a lookup may be sent.
  EXPECT_TRUE(server.requests().empty()) << "nothing changed, nothing sent";
  EXPECT_EQ(files, wizardtest::snapshot(home.home())) << "nothing written";
  EXPECT_EQ(before, server.state()["classes"]);
  cw->show();
  cw->value("Office");
  cw->add_printer("Photo");
  server.clearLog();
  ASSERT_EQ(1, cw->add_class()) << boxes.texts();
  add = logged("VORN-Add-Class");
  ASSERT_EQ(1u, add.size());
  EXPECT_EQ((Lines{"attributes-charset", "attributes-natural-language", "printer-uri", "member-uris"}),
            attributeNames(add[0]));
  office = serverClass("Office");
  // member-uris is the complete new set and not an addition, so the server now also has the
  // members in the order of the wizard's list.
  EXPECT_EQ(json({"ColorJet", "LaserJet", "Photo"}), office["members"]);
  EXPECT_EQ(5, office["state"]);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}

// A new class on the name of one the server has: the question names its
// members, description and location, No by default; No sends nothing and
// keeps every field; Yes replaces its fields but not its state.  A
// printer's name is refused.
TEST_F(ClassWizardTest, AnExistingNameAsksBeforeReplacing)
{
  ASSERT_TRUE(server.control({{"set", {{"classes", {{{"name", "Office"}, {"state", 5}}}}}}})["ok"]);
  cw->value(nullptr);
  cw->show();
  // Enter is not pressed, so OK itself has to find out that the name is taken.
  cw->className->value("Office");
  cw->add_printer("Photo");
  server.clearLog();
  boxes.answers = {0};
  cw->okButton->do_callback();
  EXPECT_TRUE(cw->shown());
  ASSERT_EQ(1u, boxes.boxes.size());
  // This kind of box has No as its default, so a hasty Enter does not replace a class.
  EXPECT_EQ(GUI_ASK_NO, boxes.boxes[0].kind);
  EXPECT_EQ("Replace the class \"Office\"?\n\n"
            "Members: LaserJet, ColorJet\n"
            "Description: Any office printer\n"
            "Location: Ground floor\n\n"
            "Its members, description and location become the ones you give here.\n"
            "Its state and its jobs stay.",
            boxes.boxes[0].text);
  EXPECT_TRUE(logged("VORN-Add-Class").empty());
  EXPECT_STREQ("Office", cw->className->value());
  EXPECT_EQ((Lines{"Photo"}), lines(cw->classDests));
  EXPECT_EQ(json({"LaserJet", "ColorJet"}), serverClass("Office")["members"]);

  boxes.clear();
  boxes.answers = {1};
  cw->description->value("Photo only");
  cw->okButton->do_callback();
  EXPECT_FALSE(cw->shown()) << boxes.texts();
  std::vector<json> add = logged("VORN-Add-Class");
  ASSERT_EQ(1u, add.size());
  // A replacement sends all three fields, unlike Modify, which sends only those that differ. It
  // leaves out the accepting flag and the state, unlike a new class.
  EXPECT_EQ((Lines{"attributes-charset", "attributes-natural-language", "printer-uri", "member-uris",
                   "printer-info", "printer-location"}),
            attributeNames(add[0]));
  json office = serverClass("Office");
  EXPECT_EQ(json({"Photo"}), office["members"]);
  EXPECT_EQ("Photo only", office["info"]);
  EXPECT_EQ(5, office["state"]) << "a replaced class keeps its state";

  // A printer's name: refused, nothing sent.
  cw->value(nullptr);
  cw->show();
  cw->className->value("Plotter");
  cw->add_printer("Photo");
  boxes.clear();
  server.clearLog();
  // There is no question this time: a single error box, because a printer cannot be replaced by a
  // class.
  EXPECT_EQ(0, cw->add_class());
  ASSERT_EQ(1u, boxes.boxes.size());
  EXPECT_EQ("Error: A printer named \"Plotter\" is on the server: a class cannot have its name.",
            boxes.boxes[0].text);
  EXPECT_TRUE(logged("VORN-Add-Class").empty());
}

// ----------------------------------------------------------- main window

namespace {

// Here the wizard is reached through the main window, which owns it. The window starts in the
// classes listing, because that is where Add and Modify open the class wizard.
class ClassWizardMain : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    ASSERT_TRUE(server.start("basic"));
    base = "ipp://127.0.0.1:" + std::to_string(server.port());
    pm = new PrinterManager((base + "/classes/").c_str());
    settle(pm);
    ASSERT_EQ(2, pm->infoList->size());
  }
  void TearDown() override { delete pm; }
  // Select list line of that class as a click would.
  void click(const char *name) {
    // A line's text starts with the class name, and only that start is compared, so the name given
    // must not also begin another listed name. An unknown name leaves the selection as it was.
    for (int i = 1; i <= pm->infoList->size(); i++)
      if (!strncmp(pm->infoList->text(i), name, strlen(name))) {
        pm->infoList->deselect();
        pm->infoList->select(i);
        pm->infoList->value(i);
      }
    // Changing the selection from code runs no callback, so it is called here to update the
    // actions in the menus.
    pm->infoListCB();
  }

  TestHome home;
  BoxRecorder boxes;
  RefServer server;
  std::string base;
  PrinterManager *pm = nullptr;
};

}  // namespace

TEST_F(ClassWizardMain, AddAndModifyOpenTheWizardAndPollsWait)
{
  ASSERT_TRUE(PrinterManager::addItem->active());
  pm->add_dest();
  // The window keeps one class wizard and shows it again for each Add or Modify, so this pointer
  // stays good throughout the test.
  ClassWizard *cw = pm->classWizard;
  ASSERT_TRUE(cw->shown());
  EXPECT_STREQ("", cw->className->value());
  EXPECT_EQ(server.port(), cw->port_);
  EXPECT_STREQ("127.0.0.1", cw->server_);
  EXPECT_EQ(7, cw->availDests->size());

  // While it is shown no listing is sent; the poll is put off.
  server.clearLog();
  // Called directly, in place of waiting for the timer.
  PrinterManager::poll_server(pm);
  runFor(0.3);
  EXPECT_TRUE(server.ippRequests("VORN-Get-Classes").empty());
  cw->cancelButton->do_callback();
  // The normal interval is 30 seconds, so a listing within 5 can only be the one that was put off.
  EXPECT_TRUE(runUntil([&] { return !server.ippRequests("VORN-Get-Classes").empty(); }, 5))
      << "the put-off poll runs once the wizard is closed";

  click("Office");
  ASSERT_TRUE(PrinterManager::modifyItem->active());
  server.clearLog();
  pm->modify_dest();
  ASSERT_TRUE(cw->shown());
  EXPECT_STREQ("Office", cw->className->value());
  EXPECT_EQ(2, cw->classDests->size());
  std::vector<json> get = server.ippRequests("Get-Printer-Attributes");
  ASSERT_EQ(1u, get.size()) << "only the class asked for is loaded";
  EXPECT_EQ("/classes/Office", get[0]["path"]);
  cw->cancelButton->do_callback();

  // The class shown last is gone: modifying another says nothing about it.
  ASSERT_TRUE(server.control({{"set", {{"remove", {{"classes", {"Office"}}}}}}})["ok"]);
  // Listing again brings the window's list in step with the server before a line is picked; the
  // wizard itself still holds Office from the last time.
  pm->location((base + "/classes/").c_str(), 0);
  settle(pm);
  ASSERT_EQ(1, pm->infoList->size());
  click("Colour");
  boxes.clear();
  pm->modify_dest();
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
  EXPECT_STREQ("Colour", cw->className->value());
  EXPECT_EQ(3, cw->classDests->size());

  // OK: the class is changed and the list follows.
  cw->remove_printer("Remote");
  cw->okButton->do_callback();
  EXPECT_FALSE(cw->shown()) << boxes.texts();
  json state = server.state();
  json colour;
  for (const json &c : state["classes"])
    if (c["name"] == "Colour")
      colour = c;
  EXPECT_EQ(json({"ColorJet", "Photo"}), colour["members"]);
}

// A class made with the wizard is listed and selected as soon as OK is
// pressed, long before the next refresh; a changed one too.
TEST_F(ClassWizardMain, ANewOrChangedClassIsListedAndSelectedAtOnce)
{
  pm->show();
  ASSERT_TRUE(runUntil([&] { return pm->window->visible() != 0; }, 5.0));
  settle(pm);
  // The waits below last 3 seconds at most, so a new listing within them must come from OK and not
  // from the timer.
  ASSERT_EQ(30, pm->prefs->interval) << "the next refresh is far";
  pm->add_dest();
  ClassWizard *cw = pm->classWizard;
  ASSERT_TRUE(cw->shown());
  // The main window takes no input while the wizard is open; the check further down makes sure
  // that closing it ends this.
  EXPECT_TRUE(pm->input_held());
  cw->className->value("Lab");
  cw->add_printer("LaserJet");
  cw->okButton->do_callback();
  EXPECT_FALSE(cw->shown()) << boxes.texts();
  EXPECT_TRUE(runUntil([&] { return pm->infoList->size() == 3; }, 3.0)) << pm->statusBar->label();
  int lab = 0;
  // The line break is part of the comparison, so that "Lab" does not match a longer name starting
  // the same way.
  for (int i = 1; i <= pm->infoList->size(); i++)
    if (!strncmp(pm->infoList->text(i), "Lab\n", 4))
      lab = i;
  ASSERT_GT(lab, 0);
  EXPECT_TRUE(pm->infoList->selected(lab));
  EXPECT_EQ(lab, pm->infoList->value());
  EXPECT_STREQ("3 class(es) found.", pm->statusBar->label());
  EXPECT_FALSE(pm->input_held());

  // Modify of Colour: its line is the selected one afterwards.
  click("Colour");
  pm->modify_dest();
  cw->location->value("Hall");
  server.clearLog();
  cw->okButton->do_callback();
  // The request is logged before its answer has reached the list. Waiting for busy() to end as
  // well keeps the lines from being read too early.
  EXPECT_TRUE(runUntil([&] { return !server.ippRequests("VORN-Get-Classes").empty() && !pm->busy(); }, 3.0));
  int colour = 0;
  for (int i = 1; i <= pm->infoList->size(); i++)
    if (!strncmp(pm->infoList->text(i), "Colour\n", 7))
      colour = i;
  ASSERT_GT(colour, 0);
  EXPECT_TRUE(pm->infoList->selected(colour));
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}
