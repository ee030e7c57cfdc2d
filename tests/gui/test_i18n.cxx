// Message catalogs: the LANG mapping, the file format's edge cases, and
// guiString with a real catalog.
#include <gtest/gtest.h>

#include <FL/fl_ask.H>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui.h"
#include "orvmsglib.h"
#include "testenv.h"

namespace {

// A catalog file built byte by byte.
std::string header(int count)
{
  // The count takes two bytes, high byte first: 300 is 1 * 256 + 44 and gives the bytes 1 and 44.
  // With the six letters the header is 8 bytes long.
  return std::string("ORVMSG") + (char)(count >> 8) + (char)(count & 255);
}

std::string record(const char *english, const std::string &text)
{
  unsigned char digest[16];
  compute_md5(english, digest);
  // The digest is copied with its length because it may contain zero bytes, which would end a
  // plain C string early. The NUL after the text is what separates this record from the next one.
  return std::string((const char *)digest, 16) + text + '\0';
}

// A whole catalog of (english, translation) pairs, records sorted by
// digest as the format requires.
std::string catalog(std::vector<std::pair<const char *, std::string>> pairs)
{
  // The vector is a copy of the caller's, so sorting it changes nothing outside. memcmp compares
  // the digests as unsigned bytes.
  std::sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) {
    unsigned char da[16], db[16];
    compute_md5(a.first, da);
    compute_md5(b.first, db);
    return memcmp(da, db, 16) < 0;
  });
  std::string bytes = header((int)pairs.size());
  for (const auto &p : pairs)
    bytes += record(p.first, p.second);
  return bytes;
}

}  // namespace

TEST(CatalogCode, FromLangValues)
{
  // Language and region are put into lower and upper case, and anything from the dot or "@" on is
  // dropped. Known language names are mapped, as "spanish" to "es", while other long words keep
  // two letters, as "ptBR" to "pt". Values shorter than two letters give "C" but still return 1,
  // unlike "C" itself, which returns 0.
  static const struct {
    const char *lang, *code;  // code null: no catalog wanted
  } rows[] = {
    {nullptr, nullptr}, {"C", nullptr}, {"POSIX", nullptr},
    {"de_DE.UTF-8", "de_DE"}, {"de-de", "de_DE"}, {"DE_de", "de_DE"},
    {"german", "de"}, {"GERMAN", "de"}, {"French", "fr"}, {"spanish", "es"},
    {"x", "C"}, {"", "C"}, {"en", "en"}, {"fr_CA.ISO8859-1", "fr_CA"},
    {"de_", "de_"}, {"de_a", "de_A"}, {"ptBR", "pt"}, {"de_DE@euro", "de_DE"},
    {"abcdefghijklmnopqrstuvwxyz", "ab"},
  };
  for (const auto &r : rows) {
    char code[16] = "unchanged";
    int wanted = guiCatalogCode(r.lang, code, sizeof(code));
    SCOPED_TRACE(r.lang ? r.lang : "(null)");
    // When no catalog is wanted only the return value counts; what the buffer then holds is not
    // checked.
    if (!r.code) {
      EXPECT_EQ(0, wanted);
    } else {
      EXPECT_EQ(1, wanted);
      EXPECT_STREQ(r.code, code);
    }
  }
}

TEST(CatalogPath, RegionalFirstThenLanguage)
{
  TempDir dir;
  mkdir(dir.file("de").c_str(), 0755);
  dir.write("de/calvero_de", header(1) + record("Yes", "Ja"));
  char path[1024];
  // Only the "de" folder exists so far, so the value with a region falls back to the language
  // alone.
  ASSERT_EQ(1, guiCatalogPath(dir.path().c_str(), "de_DE.ISO8859-1", path, sizeof(path)));
  EXPECT_EQ(dir.file("de/calvero_de"), path);

  // Once the regional catalog exists as well, the same call has to prefer it.
  mkdir(dir.file("de_DE").c_str(), 0755);
  dir.write("de_DE/calvero_de_DE", header(1) + record("Yes", "Jawohl"));
  ASSERT_EQ(1, guiCatalogPath(dir.path().c_str(), "de_DE.ISO8859-1", path, sizeof(path)));
  EXPECT_EQ(dir.file("de_DE/calvero_de_DE"), path);
  EXPECT_EQ(0, guiCatalogPath(dir.path().c_str(), "C", path, sizeof(path)));
}

TEST(Catalog, RoundTripKeepsRecordsInDigestOrder)
{
  TempDir dir;
  orvmsg_t *array = nullptr;
  int count = 0;
  char english[32], text[32];
  for (int i = 0; i < 300; i++) {
    snprintf(english, sizeof(english), "text %d", i);
    snprintf(text, sizeof(text), "Text %d", i);
    // The array is passed by address because it starts as null and has to grow as messages are
    // added. The returned count goes into the next call.
    count = orvAddMessage(english, text, count, &array);
  }
  ASSERT_EQ(300, count);
  // Replacing a translation keeps the count.
  EXPECT_EQ(300, orvAddMessage("text 7", "Siebter Text", count, &array));
  // A null English text returns 0, but the 300 messages already in the array must survive, as they
  // are saved next.
  EXPECT_EQ(0, orvAddMessage(nullptr, "x", count, &array));

  std::string path = dir.file("cat");
  ASSERT_EQ(0, orvSaveMessages(path.c_str(), count, array));
  std::string bytes = readFile(path);
  EXPECT_EQ(std::string("ORVMSG\x01\x2c", 8), bytes.substr(0, 8));

  orvmsg_t *loaded = nullptr;
  ASSERT_EQ(300, orvLoadMessages(path.c_str(), &loaded));
  for (int i = 0; i < 300; i++) {
    // Both arrays are compared index by index, so saving and loading must keep the order. The
    // strict comparison below also excludes two records with the same digest.
    EXPECT_EQ(0, memcmp(array[i].digest, loaded[i].digest, 16)) << i;
    EXPECT_STREQ(array[i].text, loaded[i].text) << i;
    if (i) {
      EXPECT_LT(compare_msgs(&loaded[i - 1], &loaded[i]), 0);
    }
  }
  EXPECT_STREQ("Siebter Text", orvLookupMessage("text 7", 300, loaded));
  const char *missing = "not in the catalog";
  // This compares addresses: a text without a translation comes back as the caller's own pointer,
  // not as a copy.
  EXPECT_EQ(missing, orvLookupMessage(missing, 300, loaded));
  EXPECT_EQ(nullptr, orvLookupMessage(nullptr, 300, loaded));
  orvFreeMessages(count, array);
  orvFreeMessages(300, loaded);

  EXPECT_EQ(0, orvSaveMessages((dir.path() + "/no/such/dir").c_str(), 1, loaded));
  EXPECT_EQ(0, orvSaveMessages(path.c_str(), 0, nullptr));
}

TEST(Catalog, BadFilesDegradeToNoCatalog)
{
  TempDir dir;
  // These records stand in letter order, not in digest order. That is enough here, because the
  // test checks how many are loaded and looks none up.
  std::string five;
  for (const char *e : {"a", "b", "c", "d", "e"})
    five += record(e, std::string("T-") + e);
  std::string sixth = record("f", "T-f");
  const struct {
    // For the wrong magic, substr(6) keeps the two count bytes, so only the letters differ. The
    // file cut in the sixth digest has 9 of its 16 bytes, and its five complete records are given
    // up too. In the last row the record has 16 + 3 + 1 = 20 bytes, and cutting it to 19 removes
    // just the NUL, which is accepted.
    const char *name;
    std::string bytes;
    int count;
  } rows[] = {
    {"zero count", header(0) + five, 0},
    {"wrong magic", "ORVMSX" + header(5).substr(6) + five, 0},
    {"ends inside the magic", "ORV", 0},
    {"ends inside the sixth digest", header(6) + five + sixth.substr(0, 9), 0},
    {"five good records", header(5) + five, 5},
    {"last text without its NUL", header(1) + record("a", "abc").substr(0, 19), 1},
  };
  for (const auto &r : rows) {
    std::string path = dir.write(r.name, r.bytes);
    orvmsg_t *array = (orvmsg_t *)0x1;  // must be replaced or left alone, never used
    int count = orvLoadMessages(path.c_str(), &array);
    EXPECT_EQ(r.count, count) << r.name;
    // Only a load that returned records hands over an array to free. Otherwise the pointer may
    // still be the marker address, which must not reach orvFreeMessages.
    if (count)
      orvFreeMessages(count, array);
    else
      EXPECT_TRUE(array == nullptr || array == (orvmsg_t *)0x1) << r.name;
  }
  orvmsg_t *array = nullptr;
  EXPECT_EQ(0, orvLoadMessages(dir.file("missing").c_str(), &array));
}

TEST(Catalog, LongTextIsCutAndTheNextRecordStillReads)
{
  TempDir dir;
  std::string longtext(5000, 'x');
  std::string path = dir.write("cut", catalog({{"long", longtext}, {"next", "Nächste"}}));
  orvmsg_t *array = nullptr;
  ASSERT_EQ(2, orvLoadMessages(path.c_str(), &array));
  // Of the 5000 characters 4095 are kept. The reader must still skip the rest up to the NUL, or it
  // would take the leftover text for the digest of the following record.
  EXPECT_EQ(4095u, strlen(orvLookupMessage("long", 2, array)));
  EXPECT_STREQ("Nächste", orvLookupMessage("next", 2, array));
  orvFreeMessages(2, array);
}

TEST(GuiString, LoadsOnceForTheLanguageAndTranslatesButtons)
{
  TempDir dir;
  mkdir(dir.file("de").c_str(), 0755);
  dir.write("de/calvero_de", catalog({{"Yes", "Ja"}, {"No", "Nein"}, {"Cancel", "Abbrechen"},
                                      {"Printer Manager", "Druckerverwaltung"}}));
  {
    ScopedEnv env("VORN_LOCALEDIR", dir.path().c_str());
    env.set("LANG", "de_DE.UTF-8");
    // The reset drops what was loaded before, so the next guiString call reads the variables
    // again. They must be set before that call.
    guiResetStrings();
    EXPECT_STREQ("Druckerverwaltung", guiString("Printer Manager"));
    const char *english = "Not translated";
    EXPECT_EQ(english, guiString(english));
    // Loading the catalog also sets FLTK's global button texts, so the guiString call above is
    // what changed them.
    EXPECT_STREQ("Ja", fl_yes);
    EXPECT_STREQ("Nein", fl_no);
    EXPECT_STREQ("Abbrechen", fl_cancel);
    EXPECT_STREQ("OK", fl_ok);   // not in the catalog: stays English
    // LANG is read only once.
    env.set("LANG", "C");
    EXPECT_STREQ("Druckerverwaltung", guiString("Printer Manager"));
  }
  for (const char *lang : {"C", "POSIX"}) {
    ScopedEnv env("VORN_LOCALEDIR", dir.path().c_str());
    env.set("LANG", lang);
    guiResetStrings();
    // The block above left the German text here. It is set back to English so that the check below
    // shows whether a locale without a catalog leaves the button alone.
    fl_yes = "Yes";
    const char *text = "Printer Manager";
    EXPECT_EQ(text, guiString(text)) << lang;
    EXPECT_STREQ("Yes", fl_yes) << lang;
  }
  // This drops the state of the last language, so that later tests do not start from it.
  guiResetStrings();
  EXPECT_EQ(nullptr, guiString(nullptr));
}

TEST(GuiTitle, ProductAndVersion)
{
  char *title = guiTitle("Printer Wizard");
  EXPECT_STREQ("Printer Wizard - Calvero v4.4.1", title);
  // The title is allocated for the caller, who has to free it.
  free(title);
}

TEST(Catalog, PrintfArgumentsOfFormats)
{
  static const struct {
    // One letter for each argument that printf would take, in argument order. "%*d" takes two
    // ints, one for the width, so it gives "ii"; "%%" and "%m" take none. Numbered directives are
    // sorted by their number, so "%2$s %1$d" gives "is". A "?" marks what cannot be told: a stray
    // "%", an unknown letter, a number that is skipped, or numbered and plain directives mixed.
    const char *format, *arguments;
  } rows[] = {
    {"Done.", ""},
    {"%d printer(s) found.", "i"},
    {"%s-%d, %dk, %s", "siis"},
    {"Natural %", "?"},
    {"100%% sure %c", "i"},
    {"%-5.2f %*d %.*s %m", "diiis"},
    {"%ld %lld %qd %hhd %zu %jd %td %Lf %p %n", "lLLizjtDpn"},
    {"%ls %lc", "Si"},
    {"%2$s %1$d", "is"},
    {"%1$d %1$d", "i"},
    {"%2$d", "?i"},
    {"%1$s %s", "?s"},
    {"%y %", "??"},
  };
  for (const auto &r : rows)
    EXPECT_EQ(r.arguments, orvFormatArguments(r.format)) << r.format;
  EXPECT_TRUE(orvFormatsMatch("%d printer(s) found.", "%d Drucker gefunden."));
  EXPECT_TRUE(orvFormatsMatch("%s then %d", "%2$d nach %1$s")) << "numbered in another order";
  // The numbers make this "is", while the English text takes "si", so the arguments would be read
  // with the wrong types.
  EXPECT_FALSE(orvFormatsMatch("%s then %d", "%1$d nach %2$s"));
  EXPECT_FALSE(orvFormatsMatch("%d printer(s) found.", "%s Drucker gefunden."));
  EXPECT_TRUE(orvFormatsMatch("Natural %", "% naturel")) << "a label, no format";
  EXPECT_FALSE(orvFormatsMatch("%d %", "%s %")) << "a format with a stray %";
  EXPECT_FALSE(orvFormatsMatch("Done.", "Fertig %s"));
}

TEST(Catalog, ATranslationWithOtherDirectivesIsNotUsed)
{
  // The catalog may come from elsewhere: the lookup uses a translation
  // only where it takes the English text's arguments.
  TempDir dir;
  std::string path = dir.write("de", catalog({{"%d printer(s) found.", "%s Drucker gefunden."},
                                              {"%d class(es) found.", "%d Klasse(n) gefunden."},
                                              {"Natural %", "% natürlich"}}));
  orvmsg_t *array = nullptr;
  ASSERT_EQ(3, orvLoadMessages(path.c_str(), &array));
  const char *printers = "%d printer(s) found.", *natural = "Natural %";
  // The same address means that the English text itself came back and the translation with "%s"
  // was passed over.
  EXPECT_EQ(printers, orvLookupMessage(printers, 3, array));
  EXPECT_EQ(printers, orvLookupMessage(printers, 3, array)) << "again, from the record's mark";
  EXPECT_STREQ("%d Klasse(n) gefunden.", orvLookupMessage("%d class(es) found.", 3, array));
  EXPECT_STREQ("% natürlich", orvLookupMessage(natural, 3, array)) << "a label, no format";
  char line[64];
  // The call passes an int. With the refused translation, "%s" would take the 7 for the address of
  // a string.
  snprintf(line, sizeof(line), orvLookupMessage(printers, 3, array), 7);
  EXPECT_STREQ("7 printer(s) found.", line);
  orvFreeMessages(3, array);
}

TEST(Catalog, TheToolRefusesATranslationWithOtherDirectives)
{
  TempDir dir;
  std::string tool = testBinaryDir() + "/gui/orvmsg";
  if (!fileExists(tool))
    GTEST_SKIP() << "no orvmsg in " << testBinaryDir() << "/gui";
  std::string good = dir.write("good.po", "msgid \"%d class(es) found.\"\nmsgstr \"%d Klasse(n).\"\n\n"
                                          "msgid \"Done.\"\nmsgstr \"Fertig.\"\n");
  std::string bad = dir.write("bad.po", "msgid \"Done.\"\nmsgstr \"Fertig.\"\n\n"
                                        "msgid \"%d printer(s) found.\"\nmsgstr \"\"\n\"%s Drucker gefunden.\"\n");
  // The tool's exit status and what it said on stderr.
  auto run = [&](const std::string &po, std::string &said) {
    std::string out = dir.file("out"), err = dir.file("err");
    // Output of an earlier run is removed first, so a file found afterwards was written by this
    // run. Without this the good catalog would still be there after the bad one is refused.
    unlink(out.c_str());
    pid_t pid = fork();
    if (pid == 0) {
      // In the child, 99 means that stderr could not be redirected and 98 that the tool could not
      // be started, which keeps both apart from the tool's own 0 and 1. _exit ends the child
      // without running the test program's exit handlers or flushing its copied output buffers.
      if (!freopen(err.c_str(), "w", stderr))
        _exit(99);
      execl(tool.c_str(), tool.c_str(), "compile", po.c_str(), out.c_str(), (char *)nullptr);
      _exit(98);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    said = readFile(err);
    // A tool ended by a signal has no exit status and is reported as -1, which matches neither
    // expected value.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string said;
  EXPECT_EQ(0, run(good, said)) << said;
  EXPECT_TRUE(fileExists(dir.file("out")));
  EXPECT_EQ(1, run(bad, said));
  // The whole of stderr is compared, so the tool must print this one line and nothing else.
  EXPECT_EQ(bad + ":5: the translation's printf directives (s) differ from the English text's (i)\n", said);
  EXPECT_FALSE(fileExists(dir.file("out"))) << "no catalog is written";
}
