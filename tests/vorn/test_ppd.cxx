// Driver files: reading (plain, gzip, memory), the structure built from
// them, marking, conflicts, page sizes and option lists.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <zlib.h>

#include "testenv.h"
#include "vorn/ppd-private.h"
#include "vorn/ppd.h"
#include "vorn/vorn.h"

namespace {

// Exercises the driver file reader and what builds on it: text goes in through ppdOpenFile or
// ppdOpenBuffer, comes back as a ppd_file_t, and is then queried, marked, checked for conflicts
// and asked for page sizes. Short cases are written inline after this minimal header, longer ones
// come from fixture files. The Ppd wrapper closes what it holds at scope end, and string helpers
// flatten marks, conflicts or a whole file so that one comparison covers them. ppdLastError
// reports on the latest open, so it has to be read before another file is opened.
const char HEAD[] = "*PPD-Adobe: \"4.3\"\n";

std::string fixture(const std::string &name)
{
  return testSourceDir() + "/tests/data/ppd-fixtures/" + name;
}

// Owns an opened file for the scope of a test.
struct Ppd {
  // Null when the open failed. The operators below do not check it, so a test asserts on it before
  // using the file.
  ppd_file_t *p;
  explicit Ppd(ppd_file_t *file) : p(file) {}
  ~Ppd() { ppdClose(p); }
  // A copy would close the same file a second time.
  Ppd(const Ppd &) = delete;
  Ppd &operator=(const Ppd &) = delete;
  ppd_file_t *operator->() const { return p; }
  // Lets a wrapper be passed straight to the ppd functions, which take the plain pointer.
  operator ppd_file_t *() const { return p; }
};

ppd_file_t *openText(const std::string &text)
{
  // The size is passed along, so a NUL byte inside the text reaches the reader. Callers often pass
  // temporaries that are gone once the file is open, so the tests rely on the reader keeping no
  // pointers into the text.
  return ppdOpenBuffer(text.data(), text.size());
}

ppd_file_t *openFixture(const std::string &name)
{
  return ppdOpenFile(fixture(name).c_str());
}

std::string marked(ppd_file_t *ppd, const char *keyword)
{
  // An unmarked option and an unknown one both give the empty string. For an option with several
  // marks, allMarked shows them all.
  ppd_choice_t *c = ppdFindMarkedChoice(ppd, keyword);
  return c ? c->choice : "";
}

// Every marked choice of an option, "A,B".
std::string allMarked(ppd_file_t *ppd, const char *keyword)
{
  ppd_option_t *o = ppdFindOption(ppd, keyword);
  std::string s;
  // An unknown option gives a null pointer, which ends the loop before its first round.
  for (int i = 0; o && i < o->num_choices; i++)
    if (o->choices[i].marked)
      s += (s.empty() ? "" : ",") + std::string(o->choices[i].choice);
  return s;
}

// Conflicted options in file order, "A B".
std::string conflicted(ppd_file_t *ppd)
{
  std::string s;
  // Applied first to a group's own options and then to each of its subgroups, which is the order
  // the expected strings use. Flags are read as the last conflict check left them.
  auto add = [&](ppd_group_t *g) {
    for (int o = 0; o < g->num_options; o++)
      if (g->options[o].conflicted)
        s += (s.empty() ? "" : " ") + std::string(g->options[o].keyword);
  };
  for (int g = 0; g < ppd->num_groups; g++) {
    add(ppd->groups + g);
    for (int sg = 0; sg < ppd->groups[g].num_subgroups; sg++)
      add(ppd->groups[g].subgroups + sg);
  }
  return s;
}

std::string lastError()
{
  // Starts at -1 so that a line number left unset is visible in the message.
  int line = -1;
  ppd_status_t status = ppdLastError(&line);
  return std::string(ppdErrorString(status)) + " @" + std::to_string(line);
}

bool validUtf8(const std::string &s)
{
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    // The lead byte gives the length of the sequence: 0xE2 shifted right by 4 is 14, so three
    // bytes. A continuation byte in lead position matches none of the patterns and gives 0, which
    // fails.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length is checked before the loop reads ahead, so a sequence cut off at the end fails
    // without reading past the string.
    if (!n || i + n > s.size())
      return false;
    for (size_t k = 1; k < n; k++)
      if (((unsigned char)s[i + k] & 0xC0) != 0x80)
        return false;
    i += n;
  }
  return true;
}

// text compressed as one gzip member.
std::string gzipped(const std::string &text)
{
  z_stream z = {};
  // compressBound is worked out for the zlib wrapper; the 64 extra bytes leave room for the larger
  // gzip header and trailer. That lets a single deflate call with Z_FINISH write everything.
  std::string out(compressBound((uLong)text.size()) + 64, '\0');
  // A window of 15 bits, plus 16 to ask zlib for a gzip wrapper instead of its own.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return "";
  z.next_in = (Bytef *)text.data();
  z.avail_in = (uInt)text.size();
  z.next_out = (Bytef *)&out[0];
  z.avail_out = (uInt)out.size();
  int ret = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Anything but Z_STREAM_END means the member is incomplete, so it is not handed out.
  return ret == Z_STREAM_END ? out : "";
}

// text as a gzip member whose header carries a check of its own (FHCRC).
std::string gzippedWithHeaderCheck(const std::string &text)
{
  std::string member = gzipped(text);
  // A gzip member has at least 10 bytes of header and 8 of trailer. This also catches the empty
  // string of a failed compression.
  if (member.size() < 18)
    return "";
  std::string header = member.substr(0, 10);
  // Byte 3 holds the flags, and 0x02 announces a two-byte check after the header. It has to be set
  // before the check is computed, because the check covers this byte too.
  header[3] = 0x02;
  uLong check = crc32(0, (const Bytef *)header.data(), 10);
  // The header check is the low 16 bits of the CRC-32, low byte first. The compressed data and the
  // trailer stay as they were, since the trailer covers only the uncompressed text.
  return header + (char)(check & 0xFF) + (char)((check >> 8) & 0xFF) + member.substr(10);
}

}  // namespace

// ------------------------------------------------------------------ reading

TEST(PpdRead, DriverFields)
{
  Ppd ppd(openFixture("basic.ppd"));
  ASSERT_TRUE(ppd.p) << lastError();
  EXPECT_STREQ("Calvero Laser 1, 1.0", ppd->nickname);
  EXPECT_STREQ("Calvero", ppd->manufacturer);
  EXPECT_STREQ("Calvero Laser 1", ppd->modelname);
  EXPECT_STREQ("Calvero Laser 1", ppd->shortnickname);
  EXPECT_STREQ("ISOLatin1", ppd->lang_encoding);
  EXPECT_STREQ("English", ppd->lang_version);
  EXPECT_STREQ("BCP TBCP", ppd->protocols);
  EXPECT_STREQ("CLASER1.PPD", ppd->pcfilename);
  // The parentheses belong to the value and are kept.
  EXPECT_STREQ("(Calvero Laser 1)", ppd->product);
  EXPECT_EQ(3, ppd->language_level);
  EXPECT_EQ(0, ppd->color_device);
  EXPECT_EQ(20, ppd->throughput);
  EXPECT_EQ(0, ppd->variable_sizes);
  // A quoted value with hex substrings is decoded.
  EXPECT_STREQ("\x1b%-12345X@PJL JOB\n", ppd->jcl_begin);
  // Each constraint line is a record of its own, so a pair written in both orders counts twice
  // here.
  EXPECT_EQ(6, ppd->num_consts);
}

TEST(PpdRead, GroupsOptionsAndChoices)
{
  // The text of the group made for ungrouped options depends on LANG, so it is fixed before the
  // file is opened.
  ScopedEnv lang("LANG", "C");
  Ppd ppd(openFixture("basic.ppd"));
  ASSERT_TRUE(ppd.p) << lastError();

  // Builds one line per group as name/text and its option keywords, with subgroups in brackets. A
  // single comparison then covers the order of groups and options, their texts and where each
  // option landed.
  std::string groups;
  for (int g = 0; g < ppd->num_groups; g++) {
    groups += std::string(ppd->groups[g].name) + "/" + ppd->groups[g].text + ":";
    for (int o = 0; o < ppd->groups[g].num_options; o++)
      groups += std::string(" ") + ppd->groups[g].options[o].keyword;
    for (int s = 0; s < ppd->groups[g].num_subgroups; s++) {
      groups += std::string(" [") + ppd->groups[g].subgroups[s].name + "/" + ppd->groups[g].subgroups[s].text + ":";
      for (int o = 0; o < ppd->groups[g].subgroups[s].num_options; o++)
        groups += std::string(" ") + ppd->groups[g].subgroups[s].options[o].keyword;
      groups += "]";
    }
    groups += "\n";
  }
  // Options outside any group land in "General"; a JCL option too.
  EXPECT_EQ("Paper/Paper Handling: PageSize PageRegion InputSlot Duplex\n"
            "Finishing/Output: OutputBin [Stapling/Staples: Staple]\n"
            "InstallableOptions/Installable Options: OptionDuplexer\n"
            "General/General: Resolution JCLEconomode\n",
            groups);

  ppd_option_t *size = ppdFindOption(ppd, "PageSize");
  ASSERT_TRUE(size);
  EXPECT_STREQ("Media Size", size->text);
  EXPECT_EQ(PPD_UI_PICKONE, size->ui);
  EXPECT_STREQ("Letter", size->defchoice);
  ASSERT_EQ(3, size->num_choices);
  EXPECT_STREQ("Env10", size->choices[2].choice);
  EXPECT_STREQ("Envelope #10", size->choices[2].text);
  // Choices point back to the option that holds them, so the pointer must still be right once all
  // choices have been added.
  EXPECT_EQ(size, size->choices[2].option);
  // PostScript code keeps its "<<" and hex strings as written.
  EXPECT_STREQ("<</PageSize[612 792]>>setpagedevice", size->choices[0].code);
  // Without a translation the keyword is the text.
  EXPECT_STREQ("PageRegion", ppdFindOption(ppd, "PageRegion")->text);

  // *Default lines before and after their *OpenUI both count.
  EXPECT_STREQ("None", ppdFindOption(ppd, "Duplex")->defchoice);
  EXPECT_STREQ("Tray1", ppdFindOption(ppd, "InputSlot")->defchoice);

  ppd_option_t *bin = ppdFindOption(ppd, "OutputBin");
  EXPECT_EQ(PPD_ORDER_PAGE, bin->section);
  EXPECT_FLOAT_EQ(40.0f, bin->order);
  EXPECT_EQ(PPD_UI_BOOLEAN, ppdFindOption(ppd, "Staple")->ui);

  ppd_option_t *eco = ppdFindOption(ppd, "JCLEconomode");
  ASSERT_TRUE(eco);
  EXPECT_EQ(PPD_ORDER_JCL, eco->section);
  EXPECT_STREQ("@PJL SET ECONOMODE=ON\n", ppdFindChoice(eco, "True")->code);

  // Lookups ignore case; unknown names give null.
  EXPECT_EQ(size, ppdFindOption(ppd, "pagesize"));
  // The pointers are compared, not the names: a lookup returns the entry in the option's own
  // array, so setting a mark through it changes the file.
  EXPECT_EQ(size->choices + 1, ppdFindChoice(size, "a4"));
  EXPECT_EQ(nullptr, ppdFindOption(ppd, "NoSuchOption"));
  EXPECT_EQ(nullptr, ppdFindChoice(size, "A3"));
  EXPECT_EQ(nullptr, ppdFindOption(nullptr, "PageSize"));
  EXPECT_EQ(nullptr, ppdFindChoice(nullptr, "A4"));
}

TEST(PpdRead, GeneralGroupTextFollowsTheLanguage)
{
  // One option outside any group is enough to make the reader add the general group.
  std::string text = std::string(HEAD) + "*OpenUI *A/A: PickOne\n*A x/X: \"\"\n*CloseUI: *A\n";
  static const struct {
    const char *lang, *general;
  } cases[] = {{"C", "General"}, {"de_DE.UTF-8", "Allgemein"}};
  for (const auto &c : cases) {
    // Must be in place before the open, because the text is chosen while the file is read.
    ScopedEnv lang("LANG", c.lang);
    Ppd ppd(openText(text));
    ASSERT_TRUE(ppd.p) << c.lang;
    ASSERT_EQ(1, ppd->num_groups);
    // Only the text is translated. The name stays "General" in every language, so code that looks
    // for this group has to compare the name.
    EXPECT_STREQ("General", ppd->groups[0].name);
    EXPECT_STREQ(c.general, ppd->groups[0].text) << c.lang;
  }
}

TEST(PpdRead, AttributesInFileOrder)
{
  Ppd ppd(openFixture("basic.ppd"));
  ASSERT_TRUE(ppd.p) << lastError();
  // A null selector accepts any. ppdFindNextAttr gets no position from the caller and goes on from
  // the last hit, so it has to follow a ppdFindAttr for the same name.
  ppd_attr_t *a = ppdFindAttr(ppd, "vornFilter", nullptr);
  ASSERT_TRUE(a);
  EXPECT_STREQ("application/vnd.calvero 0 first", a->value);
  a = ppdFindNextAttr(ppd, "vornFilter", nullptr);
  ASSERT_TRUE(a);
  EXPECT_STREQ("application/pdf 10 second", a->value);
  EXPECT_EQ(nullptr, ppdFindNextAttr(ppd, "vornFilter", nullptr));
  // Asking once more after the end still gives null; the search does not start over by itself.
  EXPECT_EQ(nullptr, ppdFindNextAttr(ppd, "vornFilter", nullptr));

  // Unknown vendor keywords are kept; names and selectors ignore case.
  ASSERT_TRUE(ppdFindAttr(ppd, "VORNPROTOCOL", nullptr));
  EXPECT_STREQ("TBCP", ppdFindAttr(ppd, "vornProtocol", nullptr)->value);
  a = ppdFindAttr(ppd, "PaperDimension", "a4");
  ASSERT_TRUE(a);
  // The search was for "a4", but the record keeps the spelling of the file.
  EXPECT_STREQ("A4", a->selector);
  EXPECT_STREQ("A4", a->text);
  EXPECT_STREQ("595 842", a->value);
  EXPECT_STREQ("Letter", ppdFindAttr(ppd, "DefaultPageSize", nullptr)->value);
  // Choice lines are attributes too, with their code as value.
  EXPECT_STREQ("<</Duplex false>>setpagedevice", ppdFindAttr(ppd, "Duplex", "None")->value);
  EXPECT_EQ(nullptr, ppdFindAttr(ppd, "NoSuchKeyword", nullptr));
  EXPECT_EQ(nullptr, ppdFindAttr(nullptr, "NickName", nullptr));

  // The attribute list is in file order from the first line on.
  ASSERT_GT(ppd->num_attrs, 2);
  // The header line is itself record 0, so the count of attributes includes it.
  EXPECT_STREQ("PPD-Adobe", ppd->attrs[0]->name);
  EXPECT_STREQ("4.3", ppd->attrs[0]->value);
  EXPECT_STREQ("FormatVersion", ppd->attrs[1]->name);
}

// One fixture per construct, each with what it must give.
TEST(PpdRead, Constructs)
{
  ScopedEnv lang("LANG", "C");
  {
    Ppd ppd(openFixture("hex-translation.ppd"));
    ASSERT_TRUE(ppd.p) << lastError();
    ppd_option_t *q = ppdFindOption(ppd, "Quality");
    ASSERT_TRUE(q);
    // A text may hold a colon, and in the choice below a slash, although these characters also
    // separate the parts of a line.
    EXPECT_STREQ("Print: Quality", q->text);
    EXPECT_STREQ("Fast / Draft", ppdFindChoice(q, "Draft")->text);
    EXPECT_STREQ("Best Quality", ppdFindChoice(q, "Best")->text);
  }
  {
    Ppd ppd(openFixture("multiline-value.ppd"));
    ASSERT_TRUE(ppd.p) << lastError();
    ppd_option_t *s = ppdFindOption(ppd, "Smoothing");
    ASSERT_TRUE(s);
    ASSERT_EQ(2, s->num_choices);
    // The value starts right after the opening quote, so the line break there is its first
    // character, and the indentation of the following lines is kept.
    EXPECT_STREQ("\n  << /PostRenderingEnhance true >>\n  setpagedevice", s->choices[0].code);
    EXPECT_STREQ("Off", s->choices[1].text);
  }
  {
    Ppd ppd(openFixture("latin1.ppd"));
    ASSERT_TRUE(ppd.p) << lastError();
    // Latin-1 bytes grow when converted: 0xFC becomes the two bytes C3 BC.
    EXPECT_STREQ("Drucker f\xc3\xbcr B\xc3\xbcro", ppd->nickname);
    ppd_option_t *q = ppdFindOption(ppd, "Quality");
    EXPECT_STREQ("Qualit\xc3\xa4t", q->text);
    EXPECT_STREQ("Gro\xc3\x9f", q->choices[0].text);
  }
  {
    Ppd ppd(openFixture("unclosed-ui.ppd"));
    ASSERT_TRUE(ppd.p) << lastError();
    // Without its closing line the option still keeps the choices and the default read for it.
    ppd_option_t *d = ppdFindOption(ppd, "Duplex");
    ASSERT_TRUE(d);
    EXPECT_EQ(2, d->num_choices);
    EXPECT_STREQ("None", d->defchoice);
  }
  {
    Ppd ppd(openFixture("pickmany.ppd"));
    ASSERT_TRUE(ppd.p) << lastError();
    EXPECT_EQ(PPD_UI_PICKMANY, ppdFindOption(ppd, "Finishing")->ui);
  }
  {
    Ppd ppd(openFixture("twenty-options.ppd"));
    ASSERT_TRUE(ppd.p) << lastError();
    ASSERT_EQ(1, ppd->num_groups);
    ppd_group_t *g = ppd->groups;
    EXPECT_STREQ("Many Options", g->text);
    ASSERT_EQ(20, g->num_options);
    for (int i = 0; i < 20; i++) {
      char keyword[16];
      // Names count from 01 while the array counts from 0, so Option01 is expected at index 0 and
      // Option20 at index 19. Checking by position finds a lost or moved option at the first
      // difference.
      snprintf(keyword, sizeof(keyword), "Option%02d", i + 1);
      EXPECT_STREQ(keyword, g->options[i].keyword);
      EXPECT_EQ(2, g->options[i].num_choices) << keyword;
    }
  }
}

TEST(PpdRead, BrokenFilesGiveReasonAndLine)
{
  // Files whose structure is broken do not open.
  static const struct {
    const char *text;
    ppd_status_t status;
    int line;
  } cases[] = {
    {"", PPD_MISSING_PPDADOBE4, 1},
    {"*NickName: \"x\"\n*PPD-Adobe: \"4.3\"\n", PPD_MISSING_PPDADOBE4, 1},
    {"*PPD-Adobe: \"4.3\"\n*OpenUI *A: PickOne\n*OpenUI *A: PickOne\n", PPD_NESTED_OPEN_UI, 3},
    {"*PPD-Adobe: \"4.3\"\n*OpenGroup: A\n*OpenGroup: B\n", PPD_NESTED_OPEN_GROUP, 3},
    {"*PPD-Adobe: \"4.3\"\n*OpenGroup: A\n*OpenSubGroup: B\n*OpenSubGroup: C\n", PPD_NESTED_OPEN_GROUP, 4},
    {"*PPD-Adobe: \"4.3\"\n*OpenSubGroup: B\n", PPD_BAD_OPEN_GROUP, 2},
    // The line of an unterminated value is where it starts, also when the
    // line could not be read anyway.
    {"*PPD-Adobe: \"4.3\"\n*A: \"open\n\n*B: x\n", PPD_MISSING_VALUE, 2},
    {"*PPD-Adobe: \"4.3\"\n*A: x\n*A\x01 B/T: \"open\n*B: x\n", PPD_MISSING_VALUE, 3},
    // Lines go on across a line left out that spans several.
    {"*PPD-Adobe: \"4.3\"\n*A\x01: \"1\n2\n3\"\n*B\n*C: \"open\n", PPD_MISSING_VALUE, 6},
  };
  for (const auto &c : cases) {
    Ppd ppd(openText(c.text));
    EXPECT_EQ(nullptr, ppd.p) << c.text;
    // Preset to a number no row expects, so a line that was not reported cannot pass.
    int line = -1;
    EXPECT_EQ(c.status, ppdLastError(&line)) << c.text << " gave " << lastError();
    EXPECT_EQ(c.line, line) << c.text;
  }

  // A NUL byte is illegal wherever it is, reported on its line.
  std::string nul = std::string(HEAD) + "*A: x\n*B: \"y" + std::string(1, '\0') + "z\"\n";
  // The NUL is added as a one-character string because a literal would end at it. Other control
  // bytes cost only the line they are on, but this one makes the whole open fail, even inside a
  // quoted value.
  EXPECT_EQ(nullptr, Ppd(openText(nul)).p);
  int line = 0;
  EXPECT_EQ(PPD_ILLEGAL_CHARACTER, ppdLastError(&line));
  EXPECT_EQ(3, line);

  // Quoted values may be long.
  Ppd longValue(openText(std::string(HEAD) + "*A: \"" + std::string(70000, 'x') + "\"\n"));
  ASSERT_TRUE(longValue.p) << lastError();
  // The same 70000 characters without quotes are too long for a line and are left out, as
  // UnreadableLinesAreLeftOut checks.
  EXPECT_EQ(70000u, strlen(ppdFindAttr(longValue, "A", nullptr)->value));

  // Success clears the last error.
  Ppd ok(openText(HEAD));
  ASSERT_TRUE(ok.p);
  EXPECT_EQ(PPD_OK, ppdLastError(nullptr));
}

// Everything the reader made of a file, one line per record, to compare
// two readings.
static std::string everything(ppd_file_t *ppd)
{
  // Covers attributes, constraints, options with their order and choices, sizes and the custom
  // width limits. Options of subgroups are not listed, so a difference there would not show; the
  // texts compared this way have no subgroups.
  std::string s;
  for (int i = 0; i < ppd->num_attrs; i++)
    s += std::string("attr ") + ppd->attrs[i]->name + " " + ppd->attrs[i]->selector + "/" + ppd->attrs[i]->text +
         ": " + ppd->attrs[i]->value + "\n";
  for (int i = 0; i < ppd->num_consts; i++)
    s += std::string("const ") + ppd->consts[i].option1 + " " + ppd->consts[i].choice1 + " " +
         ppd->consts[i].option2 + " " + ppd->consts[i].choice2 + "\n";
  for (int g = 0; g < ppd->num_groups; g++)
    for (int o = 0; o < ppd->groups[g].num_options; o++) {
      const ppd_option_t &opt = ppd->groups[g].options[o];
      // Default, order and section are set by lines of their own, so they are included to show
      // whether such a line was lost or applied to the wrong option.
      s += std::string("option ") + ppd->groups[g].name + " " + opt.keyword + "/" + opt.text + " default " +
           opt.defchoice + " order " + std::to_string(opt.order) + " " + std::to_string(opt.section) + ":";
      for (int c = 0; c < opt.num_choices; c++)
        s += std::string(" ") + opt.choices[c].choice + "/" + opt.choices[c].text;
      s += "\n";
    }
  for (int i = 0; i < ppd->num_sizes; i++)
    s += std::string("size ") + ppd->sizes[i].name + " " + std::to_string(ppd->sizes[i].width) + "\n";
  s += "custom " + std::to_string(ppd->custom_min[0]) + " " + std::to_string(ppd->custom_max[0]) + "\n";
  return s;
}

TEST(PpdRead, UnreadableLinesAreLeftOut)
{
  // A line that cannot be read is left out, and the file reads as if it
  // were not there: the lines around it, options, constraints and all.
  const std::string before = std::string(HEAD) +
                             "*OpenUI *A/A: PickOne\n*OrderDependency: 10 AnySetup *A\n*DefaultA: x\n*A x/X: \"\"\n";
  // The line under test goes between the two halves while option A is still open. What follows
  // needs an intact reader state: a choice of A with a value over two lines, a second option,
  // constraints in both orders and a custom size.
  const std::string after = "*A y/Y: \"(y)\n  pop\"\n*CloseUI: *A\n"
                            "*OpenUI *B/B: Boolean\n*DefaultB: False\n*B True/On: \"\"\n*B False/Off: \"\"\n"
                            "*CloseUI: *B\n*UIConstraints: *A y *B True\n*UIConstraints: *B True *A y\n"
                            "*CustomPageSize True: \"pop\"\n*ParamCustomPageSize Width: 1 points 72 612\n";
  static const struct {
    const char *line;
    ppd_status_t status;
  } cases[] = {
    {"no asterisk", PPD_MISSING_ASTERISK},
    {"  *A z/Z: \"\"", PPD_MISSING_ASTERISK},
    {"*OpenUI *Z: Fancy", PPD_BAD_OPEN_UI},
    {"*OpenUI: PickOne", PPD_BAD_OPEN_UI},
    {"*OpenGroup: /Text only", PPD_BAD_OPEN_GROUP},
    {"*OrderDependency: ten AnySetup *A", PPD_BAD_ORDER_DEPENDENCY},
    {"*OrderDependency: 20 *A", PPD_BAD_ORDER_DEPENDENCY},
    {"*UIConstraints: *A", PPD_BAD_UI_CONSTRAINTS},
    {"*UIConstraints: A B", PPD_BAD_UI_CONSTRAINTS},
    {"*UIConstraints: *A b c *D", PPD_BAD_UI_CONSTRAINTS},
    {"*NonUIConstraints: *CustomPageSize True *InputSlot Slot4 False", PPD_BAD_UI_CONSTRAINTS},
    {"*ParamCustomPageSize Height: 1 points wide 612", PPD_BAD_CUSTOM_PARAM},
    {"*ParamCustomPageSize Height: 2 points 500 100", PPD_BAD_CUSTOM_PARAM},
    {"*A Option", PPD_MISSING_VALUE},
    {"*A Option/Text", PPD_ILLEGAL_TRANSLATION},
    {"*zh_TW.A y/\xe6\xb2\x92\xe5\xae\x89\xe8\xa3? \"\"", PPD_ILLEGAL_TRANSLATION},
    {"*", PPD_ILLEGAL_MAIN_KEYWORD},
    {"*: x", PPD_ILLEGAL_MAIN_KEYWORD},
    {"*A\xc3\xa4: x", PPD_ILLEGAL_MAIN_KEYWORD},
    {"*A/B: x", PPD_ILLEGAL_MAIN_KEYWORD},
    {"*A\x01: x", PPD_ILLEGAL_CHARACTER},
    {"*A: x\x02y", PPD_ILLEGAL_CHARACTER},
    {"*A B\x03/T: x", PPD_ILLEGAL_OPTION_KEYWORD},
    {"*A B/T\x04: x", PPD_ILLEGAL_TRANSLATION},
    {"*A z/T\x04: (\x05): \"\"", PPD_ILLEGAL_TRANSLATION},
    // A line left out goes on to the end of its quoted value.
    {"*A\x01 z/Z: \"(z)\n*A y/Wrong: (w)\"", PPD_ILLEGAL_CHARACTER},
    {"*A\x01 z/Z: (z): \"\n*B: x\"", PPD_ILLEGAL_CHARACTER},
  };
  // The reading without the extra line is the yardstick, so it must itself have skipped nothing.
  Ppd plain(openText(before + after));
  ASSERT_TRUE(plain.p) << lastError();
  EXPECT_EQ(0, plain->priv->num_skipped);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    Ppd ppd(openText(before + c.line + "\n" + after));
    ASSERT_TRUE(ppd.p) << lastError();
    // An unreadable line counts once even when its quoted value runs on. In the row ending in
    // "y/Wrong" the second line looks like a choice of A; reading on from there would skip it as a
    // second line or change A.
    EXPECT_EQ(1, ppd->priv->num_skipped);
    EXPECT_EQ(c.status, ppd->priv->skipped_status) << ppdErrorString(ppd->priv->skipped_status);
    // The first half is five lines long, so the inserted line is the sixth. For a line that spans
    // two, the number is that of its start.
    EXPECT_EQ(6, ppd->priv->skipped_line);
    // Even a partly understood line must leave nothing behind, neither an attribute record nor an
    // option or a changed order.
    EXPECT_EQ(everything(plain), everything(ppd));
  }
  // There is no quoted value here, so the length limit for lines applies. The limit leaves out the
  // line and does not fail the file.
  std::string line = std::string("*A: ") + std::string(70000, 'x');
  Ppd tooLong(openText(before + line + "\n" + after));
  ASSERT_TRUE(tooLong.p) << lastError();
  EXPECT_EQ(PPD_LINE_TOO_LONG, tooLong->priv->skipped_status);
  EXPECT_EQ(everything(plain), everything(tooLong));

  // Line numbers go on across quoted values over several lines.
  static const struct {
    const char *text;
    int line;
  } numbered[] = {
    {"*PPD-Adobe: \"4.3\"\n*A: \"1\n2\n3\"\nbad\n", 5},
    {"*PPD-Adobe: \"4.3\"\r\n*A: \"1\r\n2\"\r\n\r\nbad\r\n", 5},
    {"*PPD-Adobe: \"4.3\"\r*A: \"1\r2\"\rbad\r", 4},
  };
  for (const auto &n : numbered) {
    Ppd ppd(openText(n.text));
    ASSERT_TRUE(ppd.p) << n.text << ": " << lastError();
    EXPECT_EQ(n.line, ppd->priv->skipped_line) << n.text;
  }
}

// Real drivers bend the format in four ways that a reader must take: each
// fixture opens, shows the options around its odd line, and marks its
// defaults.
TEST(PpdRead, EveryKindOfRealDriverOpens)
{
  // The functions return void because the ASSERT macros leave by a plain return. Such a return
  // ends only the check itself, not the loop over the fixtures.
  typedef std::function<void(ppd_file_t *)> Check;
  static const struct {
    const char *fixture;
    const char *options;   // keyword: choice/text ..., in file order
    const char *defaults;  // marked by ppdMarkDefaults
    // How many lines the reader leaves out. Zero means the odd line itself was understood.
    int skipped;
    Check check;
  } cases[] = {
    {"blank-after-asterisk.ppd",
     "ColorModel: CMYK/Color Gray/Grayscale\nOutputOrder: Normal/Normal Reverse/Reverse\n",
     "ColorModel=CMYK OutputOrder=Reverse", 0,
     [](ppd_file_t *ppd) {
       // "* DefaultScreenProc" is read as "*DefaultScreenProc".
       ASSERT_TRUE(ppdFindAttr(ppd, "DefaultScreenProc", nullptr));
       EXPECT_STREQ("Dot", ppdFindAttr(ppd, "DefaultScreenProc", nullptr)->value);
       // Looks for a piece of the code with its leading tab, which shows that the value goes past
       // its first line and that tabs in it are kept.
       EXPECT_NE(nullptr, strstr(ppdFindAttr(ppd, "ScreenProc", "Dot")->value, "\tsub }"));
     }},
    {"cut-translation.ppd",
     "OptionTray: NotInstalled/Not Installed 1Cassette/Lower Paper Tray\nDuplex: None/Off DuplexNoTumble/Long Edge\n",
     "OptionTray=NotInstalled Duplex=None", 1,
     [](ppd_file_t *ppd) {
       // The cut character shows as U+FFFD; the line whose colon went
       // with it is left out, the lines around it are not.
       EXPECT_STREQ("\xe5\x8f\xaf\xe5\xae\x89\xe8\xa3\x9d\xe7\x9a\x84\xe9\x81\xb8\xef\xbf\xbd",
                    ppdFindAttr(ppd, "zh_TW.Translation", "InstallableOptions")->text);
       EXPECT_EQ(17, ppd->priv->skipped_line);
       EXPECT_EQ(PPD_ILLEGAL_TRANSLATION, ppd->priv->skipped_status);
       // The record is gone altogether, while the option it would have translated still has its
       // choice and its English text in the list above.
       EXPECT_EQ(nullptr, ppdFindAttr(ppd, "zh_TW.OptionTray", "NotInstalled"));
       EXPECT_NE(nullptr, ppdFindAttr(ppd, "zh_TW.OptionTray", "1Cassette"));
       EXPECT_NE(nullptr, ppdFindAttr(ppd, "zh_TW.Translation", "OptionTray"));
       // The constraints after them still hold.
       EXPECT_EQ(2, ppdMarkOption(ppd, "Duplex", "DuplexNoTumble"));
     }},
    {"cut-translation-utf8.ppd",
     "OptionTray: NotInstalled/\xe6\x9c\xaa\xe5\xae\x89\xe8\xa3\x9d 1Cassette/\xe4\xb8\x8b\xe5\xb1\xa4\xe7\xb4\x99\xef\xbf\xbd\n",
     "OptionTray=NotInstalled", 0,
     [](ppd_file_t *ppd) {
       // Here the cut text belongs to the option itself, and only its last, incomplete character
       // is replaced. The line is readable, so nothing is skipped.
       EXPECT_STREQ("\xe5\x8f\xaf\xe5\xae\x89\xe8\xa3\x9d\xe7\x9a\x84\xe9\x81\xb8\xef\xbf\xbd",
                    ppdFindOption(ppd, "OptionTray")->text);
     }},
    {"order-section.ppd",
     "Duplex: None/Off DuplexNoTumble/Long Edge\nBRUser: UserSystem/System Name UserGuest/Guest\n"
     "BRJobName: JobNameSystem/System Name\n",
     "Duplex=None BRUser=UserSystem BRJobName=JobNameSystem", 0,
     [](ppd_file_t *ppd) {
       // An unknown section orders like AnySetup; the line stays as written.
       ppd_option_t *user = ppdFindOption(ppd, "BRUser");
       // Only the section falls back; the number 91 in front of it still counts, so the options
       // keep their order among each other.
       EXPECT_EQ(PPD_ORDER_ANY, user->section);
       EXPECT_FLOAT_EQ(91, user->order);
       EXPECT_FLOAT_EQ(92, ppdFindOption(ppd, "BRJobName")->order);
       EXPECT_FLOAT_EQ(25, ppdFindOption(ppd, "Duplex")->order);
       // The attribute record holds the line's own text, independent of what the reader made of
       // the section name.
       EXPECT_STREQ("25 AnySetup *Duplex", ppdFindAttr(ppd, "OrderDependency", nullptr)->value);
       EXPECT_STREQ("91 BRSetup *BRUser", ppdFindNextAttr(ppd, "OrderDependency", nullptr)->value);
       // A quoted value with nothing but a line break in it is kept as that line break.
       EXPECT_STREQ("\n", ppdFindChoice(user, "UserSystem")->code);
     }},
    {"colon-translation.ppd",
     "KMCollate: None/Keine Temp/Tempor\xc3\xa4r:  (Festplatte) Perm/Permanent (Festplatte)\n"
     "Duplex: None/Aus DuplexNoTumble/Lange Kante\n",
     "KMCollate=Temp Duplex=None", 0,
     [](ppd_file_t *ppd) {
       // The text runs to the colon before the quoted value, whose CR LF
       // line ends become LF.
       EXPECT_STREQ("\n  userdict /UICollateDetails known not\n  { userdict /UICollateDetails 10 dict put } if\n"
                    "  << /Collate true /CollateDetails UICollateDetails >>\n  setpagedevice",
                    ppdFindChoice(ppdFindOption(ppd, "KMCollate"), "Temp")->code);
     }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fixture);
    Ppd ppd(openFixture(c.fixture));
    ASSERT_TRUE(ppd.p) << lastError();
    // Checked before anything is marked, so it reflects the reading alone.
    EXPECT_EQ(c.skipped, ppd->priv->num_skipped);
    std::string options, defaults;
    // Builds the options in the form of the table, one line per option. Options of subgroups are
    // not visited.
    for (int g = 0; g < ppd->num_groups; g++)
      for (int o = 0; o < ppd->groups[g].num_options; o++) {
        const ppd_option_t &opt = ppd->groups[g].options[o];
        options += std::string(opt.keyword) + ":";
        for (int i = 0; i < opt.num_choices; i++)
          options += std::string(" ") + opt.choices[i].choice + "/" + opt.choices[i].text;
        options += "\n";
        EXPECT_TRUE(validUtf8(opt.text)) << opt.keyword;
      }
    EXPECT_EQ(c.options, options);
    // Marks are needed for the defaults string below and also by the check functions, which start
    // from a file with its defaults marked.
    ppdMarkDefaults(ppd);
    for (int g = 0; g < ppd->num_groups; g++)
      for (int o = 0; o < ppd->groups[g].num_options; o++) {
        const char *keyword = ppd->groups[g].options[o].keyword;
        defaults += std::string(defaults.empty() ? "" : " ") + keyword + "=" + marked(ppd, keyword);
      }
    EXPECT_EQ(c.defaults, defaults);
    // The defaults of a driver must not clash with each other, otherwise the conflict count in a
    // check would start above zero.
    EXPECT_EQ(0, ppdConflicts(ppd));
    // Runs last because a check may change the marks, as the one with the tray and Duplex does.
    c.check(ppd);
  }
}

// Files whose structure is broken still fail, with their reason and line.
TEST(PpdRead, BrokenStructureStillFails)
{
  static const struct {
    const char *fixture;
    ppd_status_t status;
    // Zero for the file cut off: that failure comes from reading the bytes, not from a line of
    // text.
    int line;
  } cases[] = {
    {"no-header.ppd", PPD_MISSING_PPDADOBE4, 1},        // not a driver file
    {"unclosed-value.ppd", PPD_MISSING_VALUE, 11},     // a quoted value never closed
    {"nested-ui.ppd", PPD_NESTED_OPEN_UI, 7},          // options nested wrongly
    {"nested-group.ppd", PPD_NESTED_OPEN_GROUP, 14},
    {"cut-off.ppd.gz", PPD_FILE_OPEN_ERROR, 0},        // a file cut off
  };
  for (const auto &c : cases) {
    // The temporary wrapper closes the file at once if it did open, so a failing row leaks
    // nothing.
    EXPECT_EQ(nullptr, Ppd(openFixture(c.fixture)).p) << c.fixture;
    int line = -1;
    EXPECT_EQ(c.status, ppdLastError(&line)) << c.fixture << " gave " << lastError();
    EXPECT_EQ(c.line, line) << c.fixture;
  }
}

TEST(PpdRead, NestedOpenUI)
{
  // An option inside another, closed in turn, is refused...
  EXPECT_EQ(nullptr, Ppd(openFixture("nested-ui.ppd")).p);
  int line = 0;
  EXPECT_EQ(PPD_NESTED_OPEN_UI, ppdLastError(&line));
  EXPECT_EQ(7, line);

  // ...while a forgotten *CloseUI before the next *OpenUI, as real drivers
  // have, just ends the first option.
  Ppd ppd(openText(std::string(HEAD) +
                   "*OpenUI *A/A: PickOne\n*A x/X: \"\"\n"
                   "*OpenUI *B/B: Boolean\n*B True/On: \"\"\n*B False/Off: \"\"\n*CloseUI: *B\n"));
  ASSERT_TRUE(ppd.p) << lastError();
  // The counts show that each choice went to its own option: one to A, although A was not closed,
  // and two to B.
  EXPECT_EQ(1, ppdFindOption(ppd, "A")->num_choices);
  EXPECT_EQ(2, ppdFindOption(ppd, "B")->num_choices);
}

TEST(PpdRead, SloppyFilesAreAccepted)
{
  static const struct {
    // Every text holds the same small option A with default x and one choice x/X, and departs from
    // the proper form in the way its label says. The same checks therefore fit all rows.
    const char *what, *text;
  } cases[] = {
    {"CR LF", "*PPD-Adobe: \"4.3\"\r\n*OpenUI *A/A: PickOne\r\n*DefaultA: x\r\n*A x/X: \"\"\r\n*CloseUI: *A\r\n"},
    {"CR only", "*PPD-Adobe: \"4.3\"\r*OpenUI *A/A: PickOne\r*DefaultA: x\r*A x/X: \"\"\r*CloseUI: *A\r"},
    {"blank lines and trailing blanks",
     "*PPD-Adobe: \"4.3\"  \n\n   \n*OpenUI *A/A: PickOne   \n*DefaultA: x \t\n\n*A x/X: \"\"  \n*CloseUI: *A  \n"},
    {"tabs after the colon", "*PPD-Adobe: \"4.3\"\n*OpenUI *A/A:\tPickOne\n*DefaultA:\t  x\n*A x/X:\t\"\"\n*CloseUI: *A\n"},
    {"no newline at the end", "*PPD-Adobe: \"4.3\"\n*OpenUI *A/A: PickOne\n*DefaultA: x\n*A x/X: \"\"\n*CloseUI: *A"},
    {"unknown keywords and *End", "*PPD-Adobe: \"4.3\"\n*vendorThing: \"q\"\n*End\n*OpenUI *A/A: PickOne\n*DefaultA: x\n"
                                  "*A x/X: \"\n\"\n*End   \n*CloseUI: *A\n"},
    {"keyword without star in *OpenUI", "*PPD-Adobe: \"4.3\"\n*OpenUI A/A: PickOne\n*DefaultA: x\n*A x/X: \"\"\n*CloseUI: A\n"},
    {"stray *CloseUI and *CloseGroup", "*PPD-Adobe: \"4.3\"\n*CloseUI: *Z\n*CloseGroup: Z\n*OpenUI *A/A: PickOne\n*DefaultA: x\n"
                                       "*A x/X: \"\"\n*CloseUI: *A\n*CloseUI: *A\n"},
    {"blank before the colon", "*PPD-Adobe: \"4.3\"\n*OpenUI *A/A: PickOne\n*DefaultA : x\n*A x/X: \"\"\n*CloseUI: *A\n"},
    {"byte order mark", "\xef\xbb\xbf*PPD-Adobe: \"4.3\"\n*OpenUI *A/A: PickOne\n*DefaultA: x\n*A x/X: \"\"\n*CloseUI: *A\n"},
    {"choice line after *CloseUI", "*PPD-Adobe: \"4.3\"\n*OpenUI *A/A: PickOne\n*DefaultA: x\n*CloseUI: *A\n*A x/X: \"\"\n"},
  };
  for (const auto &c : cases) {
    Ppd ppd(openText(c.text));
    ASSERT_TRUE(ppd.p) << c.what << ": " << lastError();
    ppd_option_t *a = ppdFindOption(ppd, "A");
    ASSERT_TRUE(a) << c.what;
    // The default is a line of its own, so it shows separately whether that line was understood,
    // for example with a blank before its colon.
    EXPECT_STREQ("x", a->defchoice) << c.what;
    // A choice line finds its option by keyword, so it counts even after *CloseUI, and a *End line
    // ends neither the option nor the file.
    ASSERT_EQ(1, a->num_choices) << c.what;
    EXPECT_STREQ("X", a->choices[0].text) << c.what;
  }
}

TEST(PpdRead, LongFieldsAreCutAtCharacterBoundaries)
{
  // Longer than the 40 bytes kept of a keyword. It serves as option and as choice, so both fields
  // are cut.
  std::string keyword(60, 'K');
  std::string euros;
  for (int i = 0; i < 50; i++)
    euros += "\xe2\x82\xac";  // three bytes each
  Ppd ppd(openText(std::string(HEAD) + "*LanguageEncoding: UTF-8\n*OpenUI *" + keyword + "/" + euros +
                   ": PickOne\n*" + keyword + " " + keyword + "/" + euros + ": \"\"\n*CloseUI: *" + keyword + "\n"));
  ASSERT_TRUE(ppd.p) << lastError();
  // The search uses all 60 characters although only 40 are stored, so a long name has to be cut
  // the same way before it is compared. The choice line found its option in the same manner.
  ppd_option_t *o = ppdFindOption(ppd, keyword.c_str());
  ASSERT_TRUE(o);
  EXPECT_EQ(std::string(40, 'K'), o->keyword);
  // The field takes up to 80 bytes. A 27th character would end at byte 81, so the cut falls back
  // to 78 instead of leaving two bytes of it.
  EXPECT_EQ(78u, strlen(o->text));  // 26 whole characters of 3 bytes
  EXPECT_TRUE(validUtf8(o->text));
  ASSERT_EQ(1, o->num_choices);
  EXPECT_EQ(std::string(40, 'K'), o->choices[0].choice);
  EXPECT_TRUE(validUtf8(o->choices[0].text));
}

TEST(PpdRead, TextsBecomeUtf8)
{
  static const struct {
    // The encoding is the value of *LanguageEncoding, or null for a file without that line. text
    // is in the bytes of the file, utf8 what the reader must give.
    const char *encoding, *text, *utf8;
  } cases[] = {
    {"ISOLatin1", "Gr\xfc\xdf", "Gr\xc3\xbc\xc3\x9f"},
    {"ISOLatin1", "\x93quoted\x94", "\xe2\x80\x9cquoted\xe2\x80\x9d"},  // Windows quotes in "Latin-1" files
    {"WindowsANSI", "5 \x80", "5 \xe2\x82\xac"},
    {"MacStandard", "\x8a\xa5", "\xc3\xa4\xe2\x80\xa2"},
    {"UTF-8", "Gr\xc3\xbc\xc3\x9f", "Gr\xc3\xbc\xc3\x9f"},
    // In UTF-8 each malformed sequence shows as U+FFFD.
    {"UTF-8", "bad \xfc byte", "bad \xef\xbf\xbd byte"},
    {"UTF-8", "cut \xe5\x8f\xaf\xe5\xae", "cut \xe5\x8f\xaf\xef\xbf\xbd"},
    {"UTF-8", "\xe5\xae?", "\xef\xbf\xbd?"},
    {"UTF-8", "\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    {"UTF-8", "\xf0\x9f\x96\xa8 ok", "\xf0\x9f\x96\xa8 ok"},
    {nullptr, "caf\xc3\xa9", "caf\xc3\xa9"},
    {nullptr, "caf\xe9", "caf\xc3\xa9"},
  };
  // A sequence that starts well but is cut short gives one replacement character, as E5 AE before
  // the question mark. Bytes that cannot form a character at all give one each: C0 AF gives two,
  // the surrogate ED A0 80 three, and F4 90 80 80, beyond the last code point, four.
  for (const auto &c : cases) {
    std::string text = HEAD;
    // Without a declared encoding, text that is valid UTF-8 stays as it is and other text is taken
    // as Latin-1. So C3 A9 is kept, while a lone E9 becomes C3 A9.
    if (c.encoding)
      text += std::string("*LanguageEncoding: ") + c.encoding + "\n";
    text += std::string("*OpenUI *A/") + c.text + ": PickOne\n*A x/" + c.text + ": \"\"\n*CloseUI: *A\n";
    // The same text appears as option text, choice text and quoted value, which take different
    // ways through the reader but must be converted alike.
    text += std::string("*NickName: \"") + c.text + "\"\n";
    Ppd ppd(openText(text));
    ASSERT_TRUE(ppd.p) << lastError();
    const char *label = c.encoding ? c.encoding : "(none)";
    EXPECT_STREQ(c.utf8, ppdFindOption(ppd, "A")->text) << label << " " << c.text;
    EXPECT_STREQ(c.utf8, ppdFindOption(ppd, "A")->choices[0].text) << label;
    EXPECT_STREQ(c.utf8, ppd->nickname) << label;
  }

  // Localised attributes are UTF-8 whatever the file says.
  Ppd ppd(openText(std::string(HEAD) + "*LanguageEncoding: ISOLatin1\n*de.Translation Quality/Qualit\xc3\xa4t: \"\"\n"
                   "*zh_TW.Translation Tray/\xe7\xb4\x99\xe5\x8c: \"\"\n"));
  ASSERT_TRUE(ppd.p) << lastError();
  // The file declares Latin-1, yet C3 A4 must stay one character; converting it again would give
  // four bytes.
  EXPECT_STREQ("Qualit\xc3\xa4t", ppdFindAttr(ppd, "de.Translation", "Quality")->text);
  EXPECT_STREQ("\xe7\xb4\x99\xef\xbf\xbd", ppdFindAttr(ppd, "zh_TW.Translation", "Tray")->text);

  // Keywords that stand for missing texts become UTF-8 as well.
  Ppd keywords(openText(std::string(HEAD) + "*LanguageEncoding: ISOLatin1\n*OpenGroup: Gr\xfc\xdf" "e\n"
                        "*OpenUI *Size: PickOne\n*Size Gro\xdf: \"\"\n*CloseUI: *Size\n"
                        "*OpenUI *Gr\xf6\xdf" "e: PickOne\n*CloseUI: *Gr\xf6\xdf" "e\n"));
  ASSERT_TRUE(keywords.p) << lastError();
  // In these literals the "e" stands in a string of its own, because the compiler would otherwise
  // take it as another hex digit of the escape before it.
  EXPECT_STREQ("Gr\xc3\xbc\xc3\x9f" "e", keywords->groups[0].text);
  // The keyword itself keeps the bytes of the file, so it is looked up with those bytes. Only the
  // text made from it is converted.
  ASSERT_TRUE(ppdFindOption(keywords, "Gr\xf6\xdf" "e"));
  EXPECT_STREQ("Gr\xc3\xb6\xc3\x9f" "e", ppdFindOption(keywords, "Gr\xf6\xdf" "e")->text);
  ppd_option_t *size = ppdFindOption(keywords, "Size");
  ASSERT_TRUE(size);
  ASSERT_EQ(1, size->num_choices);
  // Both forms side by side: the choice keyword with its single byte DF, and the text with C3 9F.
  EXPECT_STREQ("Gro\xdf", size->choices[0].choice);
  EXPECT_STREQ("Gro\xc3\x9f", size->choices[0].text);
}

TEST(PpdRead, SymbolValues)
{
  Ppd ppd(openText(std::string(HEAD) +
                   "*OpenUI *A/A: PickOne\n*A x/X: ^CodeX\n*A y/Y: ^Missing\n*CloseUI: *A\n"
                   "*SymbolValue ^CodeX: \"(x) print\"\n"));
  ASSERT_TRUE(ppd.p) << lastError();
  ppd_option_t *a = ppdFindOption(ppd, "A");
  // The symbol is defined after the choice that uses it, so the reference can only be replaced
  // once the later line has been read.
  EXPECT_STREQ("(x) print", ppdFindChoice(a, "x")->code);
  // A reference without a definition stays as written, caret included, and does not fail the file.
  EXPECT_STREQ("^Missing", ppdFindChoice(a, "y")->code);
}

TEST(PpdRead, GzipReadsLikePlain)
{
  TempDir dir;
  std::string text = readFile(fixture("basic.ppd"));
  std::string gz = dir.file("basic.ppd.gz");
  gzFile out = gzopen(gz.c_str(), "wb");
  ASSERT_TRUE(out);
  ASSERT_EQ((int)text.size(), gzwrite(out, text.data(), (unsigned)text.size()));
  // Closing writes the rest of the data and the trailer, so it has to come before the file is
  // opened for reading.
  gzclose(out);

  Ppd plain(openFixture("basic.ppd"));
  Ppd packed(ppdOpenFile(gz.c_str()));
  ASSERT_TRUE(plain.p && packed.p) << lastError();
  EXPECT_STREQ(plain->nickname, packed->nickname);
  EXPECT_EQ(plain->num_attrs, packed->num_attrs);
  EXPECT_EQ(plain->num_consts, packed->num_consts);
  EXPECT_EQ(plain->num_groups, packed->num_groups);
  EXPECT_EQ(plain->num_sizes, packed->num_sizes);

  // A gzip file cut short is a read error, not a shorter driver.
  std::string whole = readFile(gz);
  // Half the file has a good header and some readable text but no trailer, so the damage shows
  // only after reading has begun.
  std::string cut = dir.write("cut.ppd.gz", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(nullptr, Ppd(ppdOpenFile(cut.c_str())).p);
  EXPECT_EQ(PPD_FILE_OPEN_ERROR, ppdLastError(nullptr));
}

TEST(PpdRead, GzipMembersAndDamage)
{
  TempDir dir;
  std::string text = readFile(fixture("basic.ppd"));
  Ppd plain(openFixture("basic.ppd"));
  ASSERT_TRUE(plain.p) << lastError();
  // Writes the bytes to a file and compares the reading with the plain one. An ASSERT in here ends
  // only this call, and the next variant is still tried.
  auto readsLikePlain = [&](const std::string &name, const std::string &bytes) {
    Ppd ppd(ppdOpenFile(dir.write(name, bytes).c_str()));
    ASSERT_TRUE(ppd.p) << name << ": " << lastError();
    EXPECT_EQ(plain->num_attrs, ppd->num_attrs) << name;
    EXPECT_EQ(plain->num_consts, ppd->num_consts) << name;
    // Comparing the last record shows that the text was read to its end, also when its last part
    // comes from a second member.
    EXPECT_STREQ(plain->attrs[plain->num_attrs - 1]->value, ppd->attrs[ppd->num_attrs - 1]->value) << name;
  };
  // Members one after the other are one text, wherever it was cut.
  for (size_t cut : {(size_t)1, (size_t)63, (size_t)64, (size_t)65, text.size() / 2, text.size() - 1})
    readsLikePlain("members-" + std::to_string(cut) + ".ppd.gz",
                   gzipped(text.substr(0, cut)) + gzipped(text.substr(cut)));
  // Bytes after the last member that start no member are ignored.
  readsLikePlain("garbage.ppd.gz", gzipped(text) + "trailing garbage");
  // 1F is the first of the two bytes that begin a gzip member. On its own at the end it must not
  // be taken for a member cut short.
  readsLikePlain("one-byte.ppd.gz", gzipped(text) + "\x1f");
  readsLikePlain("header-check.ppd.gz", gzippedWithHeaderCheck(text));

  // A damaged check, length or header check, also in a member after a good
  // one, is a read error.
  std::string whole = gzipped(text);
  std::string check = whole, length = whole, header = gzippedWithHeaderCheck(text);
  // The trailer is four bytes of CRC followed by four of length. Eight from the end is thus the
  // first CRC byte, and the last byte of the file belongs to the length. Flipping one bit in each
  // makes just that check fail.
  check[check.size() - 8] ^= 1;
  length[length.size() - 1] ^= 1;
  // Byte 10 is the first byte of the header check, right after the fixed part of the header.
  header[10] ^= 1;
  // The rows starting with the whole member put the damage behind text that has already been read
  // correctly. Such a file has to fail as a whole and not end quietly after its first member.
  const struct {
    const char *name;
    std::string bytes;
  } damaged[] = {
    {"check.ppd.gz", check},
    {"length.ppd.gz", length},
    {"second-check.ppd.gz", whole + check},
    {"second-cut.ppd.gz", whole + whole.substr(0, whole.size() / 2)},
    {"header.ppd.gz", header},
    {"second-header.ppd.gz", whole + header},
  };
  for (const auto &d : damaged) {
    EXPECT_EQ(nullptr, Ppd(ppdOpenFile(dir.write(d.name, d.bytes).c_str())).p) << d.name;
    EXPECT_EQ(PPD_FILE_OPEN_ERROR, ppdLastError(nullptr)) << d.name << ": " << lastError();
  }
}

TEST(PpdRead, GzipCheckAgreesWithZlib)
{
  // The check folds 64 and 16 bytes at a time and leaves the rest to zlib:
  // every length around those steps, at every alignment, from a running
  // value as well as from the start.
  std::vector<unsigned char> bytes(4096 + 16);
  // A fixed seed gives the same bytes in each run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (unsigned char &b : bytes) {
    seed = seed * 1103515245u + 12345u;
    // Takes the top byte of the generator's state, because the low bits of such a sequence repeat
    // after a short period.
    b = (unsigned char)(seed >> 24);
  }
  // The furthest read starts at 15 and is 4096 bytes long. It ends at 4111, inside the buffer of
  // 4112.
  for (size_t at = 0; at < 16; at++)
    for (size_t len : {0, 1, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 200, 1000, 4096}) {
      const unsigned char *p = bytes.data() + at;
      EXPECT_EQ((uint32_t)crc32(0, p, (uInt)len), ppdCrc32(0, p, len)) << at << "+" << len;
      // Starting from a value other than zero stands for a check continued over several pieces,
      // where the earlier result has to be folded into the new data.
      EXPECT_EQ((uint32_t)crc32(0xDEADBEEF, p, (uInt)len), ppdCrc32(0xDEADBEEF, p, len)) << at << "+" << len;
    }
}

TEST(PpdRead, LinesAroundTheScanWindow)
{
  // A keyword line reads the same, and a bad byte in it is found, whether
  // its parts end in its first 64 bytes or further on.
  for (size_t w = 40; w <= 90; w++) {
    SCOPED_TRACE("width " + std::to_string(w));
    std::string pad(w, 'x');
    Ppd ppd(openText(std::string(HEAD) + "*Sel " + pad + "/T: \"v\"\n" + "*Trans s/" + pad + ": \"v\"\n" +
                     "*Plain: " + pad + "\n" + "*Trailing: v" + std::string(w, ' ') + "\n" + "*Quoted: \"" + pad +
                     "\"\n" + "*Return: \"" + pad + "\rz\"\n" + "*Hex: \"" + pad + "<41>\"\n" + "*" + pad + ": k\n"));
    ASSERT_TRUE(ppd.p) << lastError();
    ppd_attr_t *a = ppdFindAttr(ppd, "Sel", nullptr);
    ASSERT_TRUE(a);
    // The padding also outgrows the fields, so the expected selector is its first 40 bytes. The
    // text further down keeps 80, which matters from width 81 on.
    EXPECT_EQ(pad.substr(0, 40), a->selector);
    EXPECT_STREQ("T", a->text);
    EXPECT_STREQ("v", a->value);
    a = ppdFindAttr(ppd, "Trans", nullptr);
    ASSERT_TRUE(a);
    EXPECT_STREQ("s", a->selector);
    EXPECT_EQ(pad.substr(0, 80), a->text);
    EXPECT_STREQ("v", a->value);
    // Plain and quoted values are not cut like keywords and texts, so the whole padding is
    // expected.
    EXPECT_EQ(pad, ppdFindAttr(ppd, "Plain", nullptr)->value);
    EXPECT_STREQ("v", ppdFindAttr(ppd, "Trailing", nullptr)->value);
    EXPECT_EQ(pad, ppdFindAttr(ppd, "Quoted", nullptr)->value);
    // A CR inside a quoted value becomes LF, also when it lies beyond the first block.
    EXPECT_EQ(pad + "\nz", ppdFindAttr(ppd, "Return", nullptr)->value);
    // The hex part stands after the padding: 41 is the letter A.
    EXPECT_EQ(pad + "A", ppdFindAttr(ppd, "Hex", nullptr)->value);
    // Here the keyword itself is the padding, stored with 40 bytes at most, so it is looked up in
    // its cut form.
    a = ppdFindAttr(ppd, pad.substr(0, 40).c_str(), nullptr);
    ASSERT_TRUE(a);
    EXPECT_STREQ("k", a->value);

    static const struct {
      // The padding goes between the two parts, which moves the bad byte, or the place where a
      // colon is missing, across the step as well.
      const char *before, *after;
      ppd_status_t status;
    } bad[] = {
      {"*A ", "\x03/T: x", PPD_ILLEGAL_OPTION_KEYWORD},
      {"*A s/", "\x04: x", PPD_ILLEGAL_TRANSLATION},
      {"*A: ", "\x02", PPD_ILLEGAL_CHARACTER},
      {"*", "\x01: x", PPD_ILLEGAL_CHARACTER},
      {"*", "/B: x", PPD_ILLEGAL_MAIN_KEYWORD},
      {"*A ", "", PPD_MISSING_VALUE},
      {"*A s/", "", PPD_ILLEGAL_TRANSLATION},
    };
    for (const auto &b : bad) {
      Ppd skipped(openText(std::string(HEAD) + b.before + pad + b.after + "\n*B: y\n"));
      ASSERT_TRUE(skipped.p) << b.before << ": " << lastError();
      EXPECT_EQ(b.status, skipped->priv->skipped_status) << b.before << "..." << b.after << " gave "
                                                         << ppdErrorString(skipped->priv->skipped_status);
      EXPECT_EQ(2, skipped->priv->skipped_line) << b.before;
      // The two records are the header and *B. The unreadable line must not leave one, and the
      // line after it must be read.
      EXPECT_EQ(2, skipped->num_attrs) << b.before;
      EXPECT_STREQ("y", ppdFindAttr(skipped, "B", nullptr)->value) << b.before;
    }
  }
}

TEST(PpdRead, FilesThatCannotBeRead)
{
  TempDir dir;
  std::string fifo = dir.file("fifo.ppd");
  // Nobody opens the other end, so a plain blocking open for reading would hang the test here.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const struct {
    std::string path;
    ppd_status_t status;
  } cases[] = {
    {dir.file("missing.ppd"), PPD_FILE_OPEN_ERROR},
    {dir.path(), PPD_FILE_OPEN_ERROR},
    {fifo, PPD_FILE_OPEN_ERROR},  // and no waiting for a writer
    {dir.write("empty.ppd", ""), PPD_MISSING_PPDADOBE4},
    {fixture("no-header.ppd"), PPD_MISSING_PPDADOBE4},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(nullptr, Ppd(ppdOpenFile(c.path.c_str())).p) << c.path;
    // An empty file and one without the header can be read, so they fail for what they contain.
    // The missing path, the directory and the pipe fail before that and share one status.
    EXPECT_EQ(c.status, ppdLastError(nullptr)) << c.path << ": " << lastError();
  }
  EXPECT_EQ(nullptr, ppdOpenFile(nullptr));
  EXPECT_EQ(PPD_NULL_FILE, ppdLastError(nullptr));
  EXPECT_EQ(nullptr, ppdOpenBuffer(nullptr, 10));
  EXPECT_EQ(PPD_NULL_FILE, ppdLastError(nullptr));
  // Closing null does nothing. The wrapper depends on this whenever an open has failed.
  ppdClose(nullptr);
  EXPECT_STREQ("Unknown error", ppdErrorString((ppd_status_t)-1));
  // PPD_MAX_STATUS is an end marker and not a status, so it has no message, just like a negative
  // value.
  EXPECT_STREQ("Unknown error", ppdErrorString(PPD_MAX_STATUS));
}

TEST(PpdRead, EveryPrefixOfADriverIsSafe)
{
  // Cut short anywhere, a driver opens or fails cleanly, and what opens
  // can be marked.
  std::string text = readFile(fixture("basic.ppd"));
  int opened = 0;
  // Runs from no bytes at all up to the complete text, so the cut falls once at each position, in
  // the middle of keywords, values and line ends too.
  for (size_t n = 0; n <= text.size(); n++) {
    ppd_file_t *ppd = ppdOpenBuffer(text.data(), n);
    if (!ppd)
      continue;
    opened++;
    ppdMarkDefaults(ppd);
    // In a short prefix the option or its choice may not exist yet, or may be incomplete; the call
    // must cope with that.
    ppdMarkOption(ppd, "PageSize", "A4");
    ppdClose(ppd);
  }
  // Without this the loop would also pass if no prefix opened and nothing was marked.
  EXPECT_GT(opened, 0);
}

// ------------------------------------------------------------------ marking

TEST(PpdMark, DefaultsKeepPageRegionWithPageSize)
{
  Ppd ppd(openFixture("basic.ppd"));
  ASSERT_TRUE(ppd.p) << lastError();
  ppdMarkDefaults(ppd);
  EXPECT_EQ("Letter", marked(ppd, "PageSize"));
  EXPECT_EQ("Letter", marked(ppd, "PageRegion"));
  EXPECT_EQ("Tray1", marked(ppd, "InputSlot"));
  EXPECT_EQ("None", marked(ppd, "Duplex"));
  EXPECT_EQ("False", marked(ppd, "Staple"));
  EXPECT_EQ("600dpi", marked(ppd, "Resolution"));
  EXPECT_EQ(0, ppdConflicts(ppd));

  // Marks made since are undone by the next call.
  ppdMarkOption(ppd, "PageSize", "A4");
  ppdMarkOption(ppd, "Duplex", "DuplexTumble");
  // Called on a file with other marks, it clears these first; otherwise A4 and DuplexTumble would
  // stay marked beside the defaults.
  ppdMarkDefaults(ppd);
  EXPECT_EQ("Letter", marked(ppd, "PageRegion"));
  EXPECT_EQ("None", marked(ppd, "Duplex"));

  // A default naming no choice leaves its option unmarked; PageSize then
  // follows PageRegion's default.
  Ppd odd(openText(std::string(HEAD) +
                   "*OpenUI *PageSize: PickOne\n*DefaultPageSize: Unknown\n*PageSize A4/A4: \"\"\n*CloseUI: *PageSize\n"
                   "*OpenUI *PageRegion: PickOne\n*DefaultPageRegion: A4\n*PageRegion A4/A4: \"\"\n*CloseUI: *PageRegion\n"
                   "*OpenUI *B: PickOne\n*DefaultB: nothing\n*B x: \"\"\n*CloseUI: *B\n"));
  ASSERT_TRUE(odd.p) << lastError();
  ppdMarkDefaults(odd);
  EXPECT_EQ("A4", marked(odd, "PageSize"));
  EXPECT_EQ("", marked(odd, "B"));
  ppdMarkDefaults(nullptr);
}

TEST(PpdMark, MarkOption)
{
  Ppd ppd(openFixture("basic.ppd"));
  ASSERT_TRUE(ppd.p) << lastError();
  ppdMarkDefaults(ppd);

  // Keywords and choices ignore case; PageSize and PageRegion stay in step.
  EXPECT_EQ(0, ppdMarkOption(ppd, "pagesize", "a4"));
  EXPECT_EQ("A4", marked(ppd, "PageSize"));
  // Asks for all marks, because a Letter mark left from the defaults beside A4 would go unnoticed
  // if only one mark were looked at.
  EXPECT_EQ("A4", allMarked(ppd, "PageRegion"));
  // The link works in both directions: marking PageRegion moves PageSize as well.
  ppdMarkOption(ppd, "PageRegion", "Letter");
  EXPECT_EQ("Letter", allMarked(ppd, "PageSize"));
  // A size PageRegion lacks leaves it unmarked rather than stale.
  ppdMarkOption(ppd, "PageSize", "Env10");
  EXPECT_EQ("", allMarked(ppd, "PageRegion"));

  // Pick-one and boolean options hold one mark.
  ppdMarkOption(ppd, "Staple", "True");
  EXPECT_EQ("True", allMarked(ppd, "Staple"));
  ppdMarkOption(ppd, "Duplex", "DuplexTumble");
  EXPECT_EQ("DuplexTumble", allMarked(ppd, "Duplex"));

  // Unknown options or choices change nothing.
  ppdMarkOption(ppd, "Duplex", "Sideways");
  ppdMarkOption(ppd, "NoSuchOption", "x");
  ppdMarkOption(ppd, nullptr, "x");
  ppdMarkOption(ppd, "Duplex", nullptr);
  EXPECT_EQ("DuplexTumble", allMarked(ppd, "Duplex"));
  // Without a file there is nothing in conflict, so the result is 0.
  EXPECT_EQ(0, ppdMarkOption(nullptr, "Duplex", "None"));

  // A pick-many option keeps its other marks.
  Ppd many(openFixture("pickmany.ppd"));
  ASSERT_TRUE(many.p) << lastError();
  ppdMarkDefaults(many);
  EXPECT_EQ("Staple", allMarked(many, "Finishing"));
  ppdMarkOption(many, "Finishing", "Fold");
  ppdMarkOption(many, "Finishing", "punch");
  // The marks are listed in the order of the choices in the file. Fold was marked before Punch but
  // comes after it.
  EXPECT_EQ("Staple,Punch,Fold", allMarked(many, "Finishing"));
}

TEST(PpdMark, ConflictRules)
{
  Ppd ppd(openFixture("basic.ppd"));
  ASSERT_TRUE(ppd.p) << lastError();
  // Each row starts from the defaults (no conflict) and marks in order.
  static const struct {
    // Applied in order through ppdMarkOption. The count is the result of the last call, and the
    // conflicted options are listed in file order, not in the order of marking.
    std::vector<std::pair<const char *, const char *>> marks;
    int count;
    const char *conflicted;
  } cases[] = {
    {{}, 0, ""},
    // A side without a choice holds for any choice but None, False or Off...
    {{{"OptionDuplexer", "False"}, {"Duplex", "DuplexNoTumble"}}, 2, "Duplex OptionDuplexer"},
    {{{"OptionDuplexer", "False"}, {"Duplex", "None"}}, 0, ""},
    // ...and both orders of a pair are constraints of their own.
    {{{"OptionDuplexer", "False"}, {"Duplex", "DuplexTumble"}}, 2, "Duplex OptionDuplexer"},
    // A constraint on PageRegion holds through PageSize when only PageSize
    // is marked (PageRegion has no Env10), and shows on PageSize.
    {{{"PageSize", "Env10"}, {"Duplex", "DuplexNoTumble"}}, 2, "PageSize Duplex"},
    {{{"PageSize", "Env10"}, {"Duplex", "DuplexTumble"}}, 0, ""},
    // Options of subgroups take part; so do *NonUIConstraints.
    {{{"InputSlot", "Manual"}, {"Staple", "True"}}, 2, "InputSlot Staple"},
    {{{"Staple", "True"}, {"OutputBin", "FaceUp"}}, 2, "OutputBin Staple"},
    // Resolving the conflict clears the flags.
    {{{"Staple", "True"}, {"OutputBin", "FaceUp"}, {"Staple", "False"}}, 0, ""},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    ppdMarkDefaults(ppd);
    // Gives the first row, which marks nothing, a count to compare.
    int count = ppdConflicts(ppd);
    for (const auto &m : cases[i].marks)
      count = ppdMarkOption(ppd, m.first, m.second);
    EXPECT_EQ(cases[i].count, count) << "row " << i;
    // A separate check must agree with the count the marking returned, so the flags read next are
    // up to date.
    EXPECT_EQ(cases[i].count, ppdConflicts(ppd)) << "row " << i;
    EXPECT_EQ(cases[i].conflicted, conflicted(ppd)) << "row " << i;
  }

  // Marks set directly (as the dialog's pick-many list does) count too.
  ppdMarkDefaults(ppd);
  ppd_option_t *bin = ppdFindOption(ppd, "OutputBin");
  ppd_option_t *staple = ppdFindOption(ppd, "Staple");
  // Writing the field skips all that ppdMarkOption does: the earlier mark of the option stays, and
  // no flag changes until ppdConflicts runs.
  ppdFindChoice(bin, "FaceUp")->marked = 1;
  ppdFindChoice(staple, "True")->marked = 1;
  EXPECT_EQ(2, ppdConflicts(ppd));
  EXPECT_EQ(0, ppdConflicts(nullptr));
}

TEST(PpdMark, ConstraintWithoutChoice)
{
  Ppd ppd(openFixture("constraint-any.ppd"));
  ASSERT_TRUE(ppd.p) << lastError();
  ppdMarkDefaults(ppd);
  // The constraint is there, but Duplex has its default, which does not count as a choice for a
  // side written without one.
  EXPECT_EQ(0, ppdMarkOption(ppd, "MediaType", "Transparency"));
  // Now a real duplex choice is marked, so the open side holds and both options are in conflict.
  // Going back to None in the next line releases them.
  EXPECT_EQ(2, ppdMarkOption(ppd, "Duplex", "DuplexNoTumble"));
  EXPECT_EQ(0, ppdMarkOption(ppd, "Duplex", "None"));
}

TEST(PpdMark, ConstraintsChangedByTheCaller)
{
  // The constraint list is public; a changed list is looked at afresh.
  Ppd ppd(openFixture("constraint-any.ppd"));
  ASSERT_TRUE(ppd.p) << lastError();
  ppdMarkDefaults(ppd);
  ppdMarkOption(ppd, "MediaType", "Transparency");
  ppdMarkOption(ppd, "Duplex", "DuplexNoTumble");
  ASSERT_EQ(2, ppdConflicts(ppd));
  // The marks stay as they are, so a result or a prepared form of the list kept from the call
  // before would still give 2.
  ppd->num_consts = 0;
  EXPECT_EQ(0, ppdConflicts(ppd));
}

TEST(PpdMark, ConstraintsWrittenTwice)
{
  // Drivers list most constraints again with the sides swapped, often with
  // other blanks between them: each line is a record of its own, and a line
  // that only nearly repeats the one before is read for what it says.
  Ppd ppd(openText(std::string(HEAD) +
                   "*OpenUI *A/A: PickOne\n*DefaultA: a0\n*A a0: \"\"\n*A a1: \"\"\n*A a2: \"\"\n*CloseUI: *A\n"
                   "*OpenUI *B/B: PickOne\n*DefaultB: b0\n*B b0: \"\"\n*B b1: \"\"\n*B b1x: \"\"\n*B b2: \"\"\n"
                   "*CloseUI: *B\n"
                   "*UIConstraints: *A a1 *B b1\n"
                   "*UIConstraints:\t*B b1\t\t*A a1  \n"
                   "*UIConstraints: *B b1 *A a2\n"
                   "*UIConstraints: *A a2 *B b1x\n"
                   "*UIConstraints: *B b2 *A a2\n"
                   "*UIConstraints: *A *B b2\n"
                   "*UIConstraints: *B b2 *A\n"
                   "*NonUIConstraints: \"*A a0 *B\n b1\"\n"
                   "*UIConstraints: *B b1 *A a0\n"));
  ASSERT_TRUE(ppd.p) << lastError();
  // One row per constraint line, in file order, with an empty string for a side without a choice.
  // The blanks and tabs between the parts are gone, and the quoted line that breaks before b1
  // gives the same kind of record as the others.
  static const char *const RECORDS[][4] = {
    {"A", "a1", "B", "b1"}, {"B", "b1", "A", "a1"}, {"B", "b1", "A", "a2"},
    {"A", "a2", "B", "b1x"}, {"B", "b2", "A", "a2"}, {"A", "", "B", "b2"},
    {"B", "b2", "A", ""}, {"A", "a0", "B", "b1"}, {"B", "b1", "A", "a0"},
  };
  const int count = (int)(sizeof(RECORDS) / sizeof(RECORDS[0]));
  // Has to hold before the loop, which reads that many records from the file.
  ASSERT_EQ(count, ppd->num_consts);
  for (int i = 0; i < count; i++) {
    const ppd_const_t &c = ppd->consts[i];
    EXPECT_STREQ(RECORDS[i][0], c.option1) << "record " << i;
    EXPECT_STREQ(RECORDS[i][1], c.choice1) << "record " << i;
    EXPECT_STREQ(RECORDS[i][2], c.option2) << "record " << i;
    EXPECT_STREQ(RECORDS[i][3], c.choice2) << "record " << i;
  }

  // The count is of options in conflict, not of matching lines: a2 with b1 matches one line and a2
  // with b2 three, and both give 2. The pair a1 and b1x gives 0, because b1x is constrained with
  // a2 only and must not be taken for b1.
  static const struct {
    const char *a, *b;
    int conflicts;
  } marks[] = {
    {"a1", "b1", 2}, {"a2", "b1", 2}, {"a2", "b1x", 2}, {"a1", "b1x", 0}, {"a2", "b2", 2},
    {"a0", "b2", 2}, {"a0", "b1", 2}, {"a1", "b2", 2}, {"a0", "b0", 0},
  };
  for (const auto &m : marks) {
    // Each pair starts from a0 and b0, so marks of the row before cannot add a conflict.
    ppdMarkDefaults(ppd);
    ppdMarkOption(ppd, "A", m.a);
    EXPECT_EQ(m.conflicts, ppdMarkOption(ppd, "B", m.b)) << m.a << " " << m.b;
  }
}

// --------------------------------------------------------------- page sizes

TEST(PpdSize, NamedSizes)
{
  Ppd ppd(openFixture("basic.ppd"));
  ASSERT_TRUE(ppd.p) << lastError();
  ppdMarkDefaults(ppd);
  static const struct {
    // Sizes are in points, 72 to the inch. The last four numbers are the edges of the printable
    // area measured from the lower left corner, so Letter with margins of 18 and 36 ends at 612 -
    // 18 = 594 and 792 - 36 = 756.
    const char *name;
    float width, length, left, bottom, right, top;
  } cases[] = {
    {"Letter", 612, 792, 18, 36, 594, 756},
    {"a4", 595, 842, 18, 36, 577, 806},
    {"Env10", 297, 684, 0, 0, 297, 684},  // no *ImageableArea: the whole sheet
  };
  for (const auto &c : cases) {
    ppd_size_t *s = ppdPageSize(ppd, c.name);
    ASSERT_TRUE(s) << c.name;
    EXPECT_FLOAT_EQ(c.width, s->width) << c.name;
    EXPECT_FLOAT_EQ(c.length, s->length) << c.name;
    EXPECT_FLOAT_EQ(c.left, s->left) << c.name;
    EXPECT_FLOAT_EQ(c.bottom, s->bottom) << c.name;
    EXPECT_FLOAT_EQ(c.right, s->right) << c.name;
    EXPECT_FLOAT_EQ(c.top, s->top) << c.name;
  }
  // Unknown names give null, not some nearest or default size.
  EXPECT_EQ(nullptr, ppdPageSize(ppd, "A3"));
  EXPECT_EQ(nullptr, ppdPageSize(ppd, "Custom.612x792"));  // no custom sizes here
  EXPECT_EQ(nullptr, ppdPageSize(nullptr, "A4"));

  // No name: the marked size, also marked in the list.
  EXPECT_STREQ("Letter", ppdPageSize(ppd, nullptr)->name);
  ppdMarkOption(ppd, "PageSize", "A4");
  ppd_size_t *a4 = ppdPageSize(ppd, nullptr);
  EXPECT_STREQ("A4", a4->name);
  // The size list has marks of its own beside those of the choices. Asking for the marked size
  // brings them up to date, and the old size loses its mark.
  EXPECT_EQ(1, a4->marked);
  EXPECT_EQ(0, ppdPageSize(ppd, "Letter")->marked);
}

TEST(PpdSize, CustomSizes)
{
  Ppd ppd(openFixture("custom-size.ppd"));
  ASSERT_TRUE(ppd.p) << lastError();
  EXPECT_EQ(1, ppd->variable_sizes);
  // In both limits index 0 is the width and index 1 the length.
  EXPECT_FLOAT_EQ(144, ppd->custom_min[0]);
  EXPECT_FLOAT_EQ(216, ppd->custom_min[1]);
  EXPECT_FLOAT_EQ(1080, ppd->custom_max[0]);  // *MaxMediaWidth is below the parameter's 1200
  EXPECT_FLOAT_EQ(1296, ppd->custom_max[1]);
  EXPECT_FLOAT_EQ(18, ppd->custom_margins[0]);
  // Index 3 is the top margin, the 36 points taken off the length further down.
  EXPECT_FLOAT_EQ(36, ppd->custom_margins[3]);
  // *CustomPageSize True brings a Custom choice with its text.
  ppd_choice_t *custom = ppdFindChoice(ppdFindOption(ppd, "PageSize"), "Custom");
  ASSERT_TRUE(custom);
  EXPECT_STREQ("Custom Size", custom->text);
  EXPECT_STREQ("pop pop pop pop pop", custom->code);

  static const struct {
    // Numbers without a unit are points. Inches are multiplied by 72, so 8.5 gives 612, and
    // centimetres by 72 / 2.54, so 21 gives about 595.28. The row with 100 by 200 lies below the
    // minimum of 144 by 216 and still gives a size, so this lookup does not apply the limits.
    const char *name;
    float width, length;  // 0: not a size
  } cases[] = {
    {"Custom.612x792", 612, 792},
    {"Custom.612X792pt", 612, 792},
    {"Custom.8.5x11in", 612, 792},
    {"Custom.21x29.7cm", 595.2756f, 841.8898f},
    {"Custom.210x297mm", 595.2756f, 841.8898f},
    {"custom.100x200", 100, 200},
    {"Custom.0x100", 0, 0},
    {"Custom.-5x100", 0, 0},
    {"Custom.100x", 0, 0},
    {"Custom.x100", 0, 0},
    {"Custom.100", 0, 0},
    {"Custom.10x10ft", 0, 0},
    {"Custom.1e9x10", 0, 0},
    {"Custom.", 0, 0},
  };
  for (const auto &c : cases) {
    ppd_size_t *s = ppdPageSize(ppd, c.name);
    // A width of zero marks the names that must be refused: a missing, zero or negative side, an
    // unknown unit or a number far too large.
    if (!c.width) {
      EXPECT_EQ(nullptr, s) << c.name;
      continue;
    }
    ASSERT_TRUE(s) << c.name;
    EXPECT_STREQ("Custom", s->name);
    // The metric sizes are not whole points, so they are compared with a tolerance of a hundredth
    // of a point.
    EXPECT_NEAR(c.width, s->width, 0.01) << c.name;
    EXPECT_NEAR(c.length, s->length, 0.01) << c.name;
    // The imageable area keeps the hardware margins.
    EXPECT_FLOAT_EQ(18, s->left) << c.name;
    EXPECT_FLOAT_EQ(36, s->bottom) << c.name;
    // The right and top edges move with the sheet, while left and bottom above are the same for
    // each size.
    EXPECT_NEAR(c.width - 18, s->right, 0.01) << c.name;
    EXPECT_NEAR(c.length - 36, s->top, 0.01) << c.name;
  }

  // Marking a custom size marks the Custom choice and remembers the size.
  ppdMarkDefaults(ppd);
  EXPECT_EQ(0, ppdMarkOption(ppd, "PageSize", "Custom.8.5x14in"));
  EXPECT_EQ("Custom", marked(ppd, "PageSize"));
  // Asked for without numbers, "Custom" gives the size from the marking: 8.5 and 14 inches times
  // 72 are 612 and 1008 points.
  ppd_size_t *s = ppdPageSize(ppd, "Custom");
  ASSERT_TRUE(s);
  EXPECT_FLOAT_EQ(612, s->width);
  EXPECT_FLOAT_EQ(1008, s->length);
  // The same record comes back for the marked size, so code asking for the current sheet sees the
  // custom measures.
  EXPECT_EQ(s, ppdPageSize(ppd, nullptr));
  // A size that cannot be read changes nothing.
  ppdMarkOption(ppd, "PageSize", "Letter");
  ppdMarkOption(ppd, "PageSize", "Custom.axb");
  // The name begins like a custom size but holds no numbers, so neither the Custom choice is
  // marked nor the Letter mark removed.
  EXPECT_EQ("Letter", marked(ppd, "PageSize"));
}

TEST(PpdSize, SavedCustomDefault)
{
  // A rewritten driver may carry a custom size as its default.
  std::string text = readFile(fixture("custom-size.ppd"));
  size_t at = text.find("*DefaultPageSize: Letter");
  // Stops here if the fixture no longer has this line; replacing at npos would throw.
  ASSERT_NE(std::string::npos, at);
  text.replace(at, strlen("*DefaultPageSize: Letter"), "*DefaultPageSize: Custom.612x1008");
  Ppd ppd(openText(text));
  ASSERT_TRUE(ppd.p) << lastError();
  ppdMarkDefaults(ppd);
  EXPECT_EQ("Custom", marked(ppd, "PageSize"));
  // The measures come from the default line itself, so marking the defaults has to read them out
  // of the name and not just look for a choice called that.
  EXPECT_FLOAT_EQ(1008, ppdPageSize(ppd, "Custom")->length);
}

// ------------------------------------------------------------ option lists

TEST(PpdMark, OptionLists)
{
  Ppd ppd(openFixture("basic.ppd"));
  ASSERT_TRUE(ppd.p) << lastError();
  static const struct {
    // The first two fields are the option passed in, the last two the driver option looked at
    // afterwards and the choice expected there. One input can thus have two rows, as media=A4 does
    // for PageSize and PageRegion.
    const char *name, *value, *keyword, *choice;
  } cases[] = {
    {"PageSize", "A4", "PageSize", "A4"},
    {"PageRegion", "A4", "PageSize", "A4"},
    {"media", "A4", "PageSize", "A4"},
    {"media", "A4", "PageRegion", "A4"},
    {"media", " Manual , A4 ", "InputSlot", "Manual"},
    {"media", "Manual,A4", "PageSize", "A4"},
    {"MEDIA", "Unknown,Env10", "PageSize", "Env10"},
    {"sides", "one-sided", "Duplex", "None"},
    {"sides", "two-sided-long-edge", "Duplex", "DuplexNoTumble"},
    {"sides", "two-sided-short-edge", "Duplex", "DuplexTumble"},
    {"sides", "three-sided", "Duplex", "None"},
    {"output-bin", "upper", "OutputBin", "Upper"},
    {"output-bin", "face-up", "OutputBin", "FaceUp"},
    {"resolution", "300DPI", "Resolution", "300dpi"},
    {"Staple", "True", "Staple", "True"},
    {"copies", "2", "Duplex", "None"},
  };
  // A media value is a list whose items each look for their place: " Manual , A4 " loses its
  // blanks and sets the input slot as well as the size, and an unknown item does not stop the next
  // one. Values that fit nothing, such as three-sided, leave the default None.
  for (const auto &c : cases) {
    // Reset for each row, so an expected choice cannot be left over from the row before.
    ppdMarkDefaults(ppd);
    // The fields are plain char pointers, so the constant strings of the table need a cast.
    vorn_option_t option = {(char *)c.name, (char *)c.value};
    vornMarkOptions(ppd, 1, &option);
    EXPECT_EQ(c.choice, marked(ppd, c.keyword)) << c.name << "=" << c.value;
  }

  // Custom sizes through the list, and the conflict count as the result.
  Ppd custom(openFixture("custom-size.ppd"));
  ASSERT_TRUE(custom.p);
  ppdMarkDefaults(custom);
  vorn_option_t size = {(char *)"media", (char *)"Custom.612x792"};
  EXPECT_EQ(0, vornMarkOptions(custom, 1, &size));
  EXPECT_EQ("Custom", marked(custom, "PageSize"));
  EXPECT_FLOAT_EQ(792, ppdPageSize(custom, "Custom")->length);

  ppdMarkDefaults(ppd);
  vorn_option_t clash[] = {{(char *)"InputSlot", (char *)"Manual"}, {(char *)"Staple", (char *)"True"}};
  // Each option alone is fine; the conflict arises from the pair, and both options count.
  EXPECT_EQ(2, vornMarkOptions(ppd, 2, clash));
  // An empty list marks nothing but still returns the conflicts of the current marks, which are
  // those left by the call above.
  EXPECT_EQ(2, vornMarkOptions(ppd, 0, nullptr));
  vorn_option_t empty = {nullptr, nullptr};
  // An entry without name and value is passed over, so the count stays at 2.
  EXPECT_EQ(2, vornMarkOptions(ppd, 1, &empty));
  EXPECT_EQ(0, vornMarkOptions(nullptr, 2, clash));
}
