// The printer wizard's driver choice: reading driver files line by line
// (plain and gzip), the maker of a description, natural order, the
// language merge of the server's list, a local directory with its maker
// index and 3rd-party filter, choosing by file and by make and model, the
// wait window that moves while a directory is read, and the Driverless
// choice for an IPP printer that describes itself (the reference server's
// IPP Everywhere printer), with printers that answer nothing or too
// little.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <openssl/evp.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "avahitest.h"
#include "wizard-testing.h"

using namespace wizardtest;

namespace {

// ppd_gets over the text, plain or compressed; every line it gives.
std::vector<std::string> readLines(const std::string &text, int size, bool gzip)
{
  // The text goes into a file in a fresh directory, since ppd_gets reads from an open gzFile and
  // not from memory. The result holds each line up to the first null that ppd_gets returns.
  TempDir dir;
  std::string path = dir.file("f");
  if (gzip)
    writeGzip(path, text);
  else
    dir.write("f", text);
  // gzopen also reads files that are not compressed, passing their bytes through as they are, so
  // one loop serves both forms.
  gzFile fp = gzopen(path.c_str(), "rb");
  std::vector<std::string> out;
  // The size of a row is handed to ppd_gets unchecked, so it must not be larger than these 64
  // bytes.
  char buf[64];
  while (ppd_gets(fp, buf, size))
    out.push_back(buf);
  gzclose(fp);
  return out;
}

TEST(DriverFiles, LinesOfPlainAndCompressedFiles)
{
  // The size counts the terminating zero: with 5 the line "abcdefghij" comes back as the four
  // characters "abcd", and the next call gives "xy". Blank lines are skipped, and a carriage
  // return before the line end is not part of the line.
  struct {
    const char *text;
    int size;
    std::vector<std::string> want;
  } rows[] = {
    {"one\ntwo\n", 64, {"one", "two"}},
    {"crlf\r\nline\r\n", 64, {"crlf", "line"}},
    {"\n\n\r\nafter blank lines\n\n", 64, {"after blank lines"}},
    {"no line end at the end", 64, {"no line end at the end"}},
    // The rest of a long line is dropped, not read as a line of its own.
    {"abcdefghij\nxy\n", 5, {"abcd", "xy"}},
    {"", 64, {}},
  };
  // Each row runs twice, and the same lines are wanted from the plain and the compressed file.
  for (const auto &row : rows)
    for (bool gzip : {false, true})
      EXPECT_EQ(row.want, readLines(row.text, row.size, gzip))
          << "text " << row.text << " size " << row.size << " gzip " << gzip;

  char buf[8];
  EXPECT_EQ(nullptr, ppd_gets(nullptr, buf, sizeof(buf)));
  TempDir dir;
  // The file does hold a line, so the null results below come from the arguments and not from the
  // end of the file.
  gzFile fp = gzopen(dir.write("x", "x\n").c_str(), "rb");
  EXPECT_EQ(nullptr, ppd_gets(fp, nullptr, 8));
  EXPECT_EQ(nullptr, ppd_gets(fp, buf, 1)) << "no room for a character";
  gzclose(fp);
}

TEST(DriverFiles, MakerFromTheDescription)
{
  // What counts is the start of the description. "LaserWriter 16/600" is cut at the space and the
  // word before it is renamed to Apple, while a dash in first place leaves no word at all and
  // gives "Other".
  struct {
    const char *nickname, *make;
  } rows[] = {
    {"HP LaserJet 4 Plus", "HP"},
    {"DesignJet 650C", "HP"},
    {"LaserWriter 16/600", "Apple"},
    // A description without a cut falls back before the renaming.
    {"LaserWriter", "Other"},
    {"AGFA-AccuSet v52.3", "AGFA"},
    {"agfaaccuset", "AGFA"},
    {"Herk-PowerLinotronic", "Herk"},   // a cut first: only an uncut word falls back
    {"herkules", "Linotype"},
    {"XPrint C5000", "Xerox"},
    {"EASTMAN Kodak 8650", "Kodak"},
    {"ColorPoint 835", "Seiko"},
    {"Fiery/ZX", "EFI"},
    {"PS 4000", "Canon"},
    {"ColorPASS Z5000", "Canon"},
    {"Primera-Pro Color", "Fargo"},
    {"PrimeraII Elite", "Fargo"},
    {"-LeadingDash x", "Other"},
    {"Brother-HL1240", "Brother"},
  };
  for (const auto &row : rows) {
    char make[64];
    EXPECT_STREQ(row.make, ppd_derive_make(row.nickname, make, sizeof(make))) << row.nickname;
  }
}

TEST(DriverFiles, InfoOfOneFile)
{
  TempDir dir;
  // The ok column is the wanted return value of ppd_read_info. The make and nickname of a refused
  // row are never compared, so they stay empty.
  struct {
    const char *name;
    std::string text;
    bool gzip;
    int ok;
    const char *make, *nickname;
  } rows[] = {
    {"plain.ppd", driverText("Brother", "Brother HL-1240"), false, 1, "Brother", "Brother HL-1240"},
    {"gz.ppd.gz", driverText("", "HP LaserJet 4 Plus"), true, 1, "HP", "HP LaserJet 4 Plus"},
    // The print service's own placeholder maker names nobody.
    {"orv.ppd", driverText("ORV", "LaserWriter 16/600 PS"), false, 1, "Apple",
     "LaserWriter 16/600 PS"},
    {"spaces.ppd", driverText("  Kyocera", "   FS-1030D"), false, 1, "Kyocera", "FS-1030D"},
    {"nonick.ppd", "*PPD-Adobe: \"4.3\"\n*Manufacturer: \"HP\"\n", false, 0, "", ""},
    {"blanknick.ppd", driverText("HP", "   "), false, 0, "", ""},
    {"notppd.ppd", "%!PS-Adobe-3.0\n*NickName: \"x\"\n", false, 0, "", ""},
    {"empty.ppd", "", false, 0, "", ""},
  };
  for (const auto &row : rows) {
    std::string path = dir.file(row.name);
    if (row.gzip)
      writeGzip(path, row.text);
    else
      dir.write(row.name, row.text);
    // The record starts out uninitialised, so its fields may be read only after ppd_read_info has
    // returned 1. That also makes the empty natural_language below something the function has to
    // write itself.
    ppd_info_t info;
    // A wrong return value ends the whole test here, because the comparisons below would then read
    // a record that may not be filled.
    ASSERT_EQ(row.ok, ppd_read_info(path.c_str(), &info)) << row.name;
    if (!row.ok)
      continue;
    EXPECT_STREQ(row.make, info.make) << row.name;
    EXPECT_STREQ(row.nickname, info.make_and_model) << row.name;
    EXPECT_EQ(path, info.name);
    EXPECT_STREQ("", info.natural_language);
  }
  ppd_info_t info;
  EXPECT_EQ(0, ppd_read_info(dir.file("missing.ppd").c_str(), &info));
  // A path the record cannot hold whole would name another file.
  std::string deep = "/" + std::string(300, 'd') + "/x.ppd";
  EXPECT_EQ(0, ppd_read_info(deep.c_str(), &info));
}

// Hostile entries of a driver folder, each next to nothing but itself:
// none is opened blocking or read past its bound.
struct HostileDrivers {
  TempDir dir{"calvero-hostile"};
  HostileDrivers()
  {
    mkfifo(dir.file("fifo.ppd").c_str(), 0644);
    symlink("/dev/zero", dir.file("zero.ppd").c_str());
    // Small on disk, gigabytes when inflated, with no line end.
    writeGzip(dir.file("bomb.ppd.gz"), "*PPD-Adobe: \"4.3\"\n*% " + std::string(PPD_TEXT_MAX * 4, '\0'));
    endless("endless.ppd", PPD_TEXT_MAX + 1);
    endless("huge.ppd", DRIVER_FILE_MAX + 1);
    std::string wide = driverText("HP", "HP Wide");
    wide.insert(wide.find("*Manufacturer"), "*% " + std::string(PPD_LINE_MAX, 'w') + "\n");
    dir.write("wide.ppd", wide);
  }
  // A file of one line of size bytes (a hole, which costs no disk).
  void endless(const char *name, long long size)
  {
    dir.write(name, "*PPD-Adobe: \"4.3\"\n*% ");
    ASSERT_EQ(0, truncate(dir.file(name).c_str(), size));
  }
};

TEST(DriverFiles, HostileFilesAreRefusedAtTheirBound)
{
  HostileDrivers hostile;
  TempDir dir;
  // Just inside the bounds: a line of PPD_LINE_MAX bytes, and the
  // description ending on the last byte of text that is read.
  std::string longest = driverText("HP", "HP Longest Line");
  longest.insert(longest.find("*Manufacturer"), "*%" + std::string(PPD_LINE_MAX - 2, 'l') + "\n");
  dir.write("longest.ppd", longest);
  std::string head = "*PPD-Adobe: \"4.3\"\n", tail = "*NickName: \"HP Last Byte\"\n";
  std::string padding = "*% " + std::string(PPD_LINE_MAX - 4, 'p') + "\n";
  std::string late = head;
  while (late.size() + padding.size() + tail.size() <= (size_t)PPD_TEXT_MAX)
    late += padding;
  late += "*%" + std::string(PPD_TEXT_MAX - late.size() - tail.size() - 3, 'p') + "\n";
  late += tail;
  ASSERT_EQ((size_t)PPD_TEXT_MAX, late.size());
  writeGzip(dir.file("late.ppd.gz"), late);
  symlink(dir.file("longest.ppd").c_str(), dir.file("link.ppd").c_str());
  mkdir(dir.file("folder.ppd").c_str(), 0755);

  struct {
    std::string path;
    int want;
    const char *nickname;
  } rows[] = {
    {hostile.dir.file("fifo.ppd"), PPD_INFO_NOT_FILE, ""},
    {hostile.dir.file("zero.ppd"), PPD_INFO_NOT_FILE, ""},
    {dir.file("folder.ppd"), PPD_INFO_NOT_FILE, ""},
    {hostile.dir.file("bomb.ppd.gz"), PPD_INFO_TOO_LARGE, ""},
    {hostile.dir.file("endless.ppd"), PPD_INFO_TOO_LARGE, ""},
    {hostile.dir.file("huge.ppd"), PPD_INFO_TOO_LARGE, ""},
    {hostile.dir.file("wide.ppd"), PPD_INFO_TOO_LARGE, ""},
    {dir.file("longest.ppd"), PPD_INFO_OK, "HP Longest Line"},
    {dir.file("late.ppd.gz"), PPD_INFO_OK, "HP Last Byte"},
    {dir.file("link.ppd"), PPD_INFO_OK, "HP Longest Line"},
  };
  for (const auto &row : rows) {
    ppd_info_t info;
    EXPECT_EQ(row.want, ppd_read_info(row.path.c_str(), &info)) << row.path;
    EXPECT_STREQ(row.nickname, info.make_and_model) << row.path;
  }

  // One byte more and the description is past the bound.
  late.insert(head.size(), "\n");
  writeGzip(dir.file("later.ppd.gz"), late);
  ppd_info_t info;
  EXPECT_EQ(PPD_INFO_TOO_LARGE, ppd_read_info(dir.file("later.ppd.gz").c_str(), &info));
}

TEST(DriverFiles, NaturalOrderOfDescriptions)
{
  // The sign is -1 when a sorts before b, 0 when they are equal and 1 when a sorts after b. Runs
  // of digits compare as numbers: 870 is greater than 97 although the character 8 comes before 9,
  // and 007 equals 7.
  struct {
    const char *make_a, *a, *make_b, *b;
    int sign;
  } rows[] = {
    {"HP", "LaserJet 4", "HP", "LaserJet 4000", -1},
    {"HP", "DeskJet 870C", "HP", "DeskJet 97", 1},
    {"X", "Model 007", "X", "Model 7", 0},
    {"X", "Model 0", "X", "Model 00", 0},
    {"X", "Model 0", "X", "Model 1", -1},
    {"X", "Model 10", "X", "Model 0", 1},
    {"X", "Model 123", "X", "Model 129", -1},
    {"X", "laserjet 5", "X", "LaserJet 5", 0},
    {"X", "LaserJet", "X", "LaserJet 5", -1},
    {"X", "LaserJet 5", "X", "LaserJet", 1},
    // The maker decides first, without regard to case.
    {"apple", "Z 1", "Brother", "A 1", -1},
    {"HP", "A", "hp", "A", 0},
  };
  for (const auto &row : rows) {
    ppd_info_t a, b;
    // Clearing both records leaves the fields that are not set here as empty strings, so nothing
    // left on the stack can sway the comparison.
    memset(&a, 0, sizeof(a));
    memset(&b, 0, sizeof(b));
    strcpy(a.make, row.make_a);
    strcpy(a.make_and_model, row.a);
    strcpy(b.make, row.make_b);
    strcpy(b.make_and_model, row.b);
    int got = PrinterWizard::compare_info(&a, &b);
    // Only the sign of the result matters, as for a qsort comparison. The subtraction turns a
    // result of -12 into 0 - 1 = -1 and a result of 12 into 1 - 0 = 1.
    EXPECT_EQ(row.sign, (got > 0) - (got < 0)) << row.a << " vs " << row.b;
  }
}

// Builds a record for the merge tests from four strings. They are copied without a length check,
// so each must fit its field with the terminating zero; the longest description used below has 127
// characters.
ppd_info_t record(const char *make, const char *model, const char *lang, const char *name)
{
  ppd_info_t r;
  memset(&r, 0, sizeof(r));
  strcpy(r.make, make);
  strcpy(r.make_and_model, model);
  strcpy(r.natural_language, lang);
  strcpy(r.name, name);
  return r;
}

// Runs the merge on a copy of the list and gives "description=name" for each entry kept. The list
// is taken by value because ppd_merge_languages changes it in place, and the callers reuse theirs
// for a second language. Entries from the returned count onwards are no longer part of the result.
std::vector<std::string> merged(const char *lang, std::vector<ppd_info_t> list)
{
  int n = ppd_merge_languages(list.data(), (int)list.size(), lang);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++)
    out.push_back(std::string(list[i].make_and_model) + "=" + list[i].name);
  return out;
}

TEST(DriverFiles, LanguageMerge)
{
  // The two adjacent Phaser entries form a run. For "fr" the run shrinks to its French driver
  // under the plain description; for "en" it has no match, so both stay and get their language in
  // brackets. The last Phaser entry is cut off from them by DocuPrint and is kept unchanged either
  // way.
  std::vector<ppd_info_t> list = {
    record("Xerox", "Phaser 6250 PS", "de", "x/de"), record("Xerox", "Phaser 6250 PS", "fr", "x/fr"),
    record("Xerox", "DocuPrint", "en", "x/doc"),
    // Not adjacent: not a run.
    record("Xerox", "Phaser 6250 PS", "en", "x/en")};
  EXPECT_EQ((std::vector<std::string>{"Phaser 6250 PS=x/fr", "DocuPrint=x/doc",
                                      "Phaser 6250 PS=x/en"}),
            merged("fr", list));
  EXPECT_EQ((std::vector<std::string>{"Phaser 6250 PS (de)=x/de", "Phaser 6250 PS (fr)=x/fr",
                                      "DocuPrint=x/doc", "Phaser 6250 PS=x/en"}),
            merged("en", list));
  // A description that is already as long as the field stays within it.
  std::string longest(127, 'L');
  // Adding " (de)" to 127 characters would need 132, so the description has to come back as it
  // was, with no suffix and no write past the field.
  std::vector<std::string> cut = merged("en", {record("L", longest.c_str(), "de", "a"),
                                               record("L", longest.c_str(), "fr", "b")});
  // The size is asserted first because the next line indexes the vector.
  ASSERT_EQ(2u, cut.size());
  EXPECT_EQ(longest + "=a", cut[0]);

  // Two letters and the terminating zero.
  char code[3];
  // The cast gives the null the same type as the strings; a bare nullptr would keep the compiler
  // from deducing one element type for the list.
  for (const char *c : {"C", "POSIX", "", (const char *)nullptr}) {
    ppd_language_code(c, code);
    EXPECT_STREQ("en", code) << (c ? c : "null");
  }
  ppd_language_code("fr-ca", code);
  EXPECT_STREQ("fr", code);
}

// A folder of local drivers for the directory tests.
struct LocalDrivers {
  TempDir dir{"calvero-drivers"};
  std::string file(const std::string &name) const { return dir.file(name); }
  LocalDrivers()
  {
    // The nine drivers written from here on are what a listing of the folder must give. They
    // differ in how the maker is found: stated outright, missing and so derived from the
    // description, or the placeholder "ORV", which is treated like a missing one.
    dir.write("hp-lj4000.ppd", driverText("HP", "HP LaserJet 4000 Series"));
    writeGzip(dir.file("hp-lj4.ppd.gz"), driverText("HP", "HP LaserJet 4 Plus"));
    dir.write("hp-dj.ppd", driverText("", "DesignJet 650C"));
    // The suffix is in capitals on purpose: such a file must be listed too.
    dir.write("apple.PPD", driverText("", "LaserWriter 16/600"));
    dir.write("other.ppd", driverText("", "LaserWriter"));
    dir.write("orv.ppd", driverText("ORV", "Brother HL-1240 BR-Script"));
    writeGzip(dir.file("gimp.ppd.gz"), driverText("Gutenprint", "Gutenprint Stylus - GIMP-Print"));
    dir.write("epson-foo.ppd", driverText("EPSON", "EPSON Stylus 3000, Foomatic"));
    dir.write("epson.ppd", driverText("EPSON", "EPSON EPL-N2500 PS3"));
    dir.write("readme.txt", "not a driver\n");
    // The driver in this subfolder does not belong to the listing of the folder above, which stays
    // at nine.
    mkdir(dir.file("de").c_str(), 0755);
    dir.write("de/phaser.ppd", driverText("Xerox", "Xerox Phaser 6250 PS"));
  }
};

TEST(LocalDriverList, SortedWithMakerIndexAndFilter)
{
  REQUIRE_DISPLAY();
  TestHome home;
  ScopedEnv env("VORN_SERVER", "127.0.0.1:1");   // nothing answers: no inventory
  vornResetSettings();
  BoxRecorder boxes;
  LocalDrivers drivers;
  PrinterWizard w;
  w.directory(drivers.dir.path().c_str());
  EXPECT_EQ(drivers.dir.path(), w.directory());

  // The wanted order is by maker and then by natural order of the description, whatever the file
  // names are. "LaserJet 4 Plus" therefore comes before "LaserJet 4000 Series", and "DesignJet
  // 650C" is filed under its derived maker HP.
  std::vector<std::string> all;
  for (int i = 0; i < w.num_ppds; i++)
    all.push_back(std::string(w.ppds[i].make) + ": " + w.ppds[i].make_and_model);
  EXPECT_EQ((std::vector<std::string>{"Apple: LaserWriter 16/600", "Brother: Brother HL-1240 BR-Script",
                                      "EPSON: EPSON EPL-N2500 PS3", "EPSON: EPSON Stylus 3000, Foomatic",
                                      "Gutenprint: Gutenprint Stylus - GIMP-Print",
                                      "HP: DesignJet 650C", "HP: HP LaserJet 4 Plus",
                                      "HP: HP LaserJet 4000 Series", "Other: LaserWriter"}),
            all);
  EXPECT_EQ((std::vector<std::string>{"Apple", "Brother", "EPSON", "Gutenprint", "HP", "Other"}),
            lines(w.makerBrowser));
  // makers holds the index of each maker's first driver and one more entry for the end, so the
  // drivers of maker i run from makers[i] up to but not including makers[i + 1]. For this list
  // that is 0, 1, 2, 4, 5, 8 and the end 9.
  ASSERT_EQ(6, w.num_makers);
  EXPECT_EQ(w.num_ppds, w.makers[w.num_makers]);

  // 3rd-party drivers only with the check button on; a maker of nothing
  // but such drivers shows an empty list.
  w.makerBrowser->select(3);
  w.makerBrowser->do_callback();
  EXPECT_EQ((std::vector<std::string>{"EPSON EPL-N2500 PS3"}), lines(w.modelBrowser));
  w.makerBrowser->select(4);
  w.makerBrowser->do_callback();
  EXPECT_TRUE(lines(w.modelBrowser).empty());
  w.showDriversButton->value(1);
  // Turning the button on from code does not run its callback either. The callback refills the
  // model list for the maker still selected, with no new selection needed.
  w.showDriversButton->do_callback();
  EXPECT_EQ((std::vector<std::string>{"Gutenprint Stylus - GIMP-Print"}), lines(w.modelBrowser));
  w.makerBrowser->select(3);
  w.makerBrowser->do_callback();
  EXPECT_EQ((std::vector<std::string>{"EPSON EPL-N2500 PS3", "EPSON Stylus 3000, Foomatic"}),
            lines(w.modelBrowser));
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}

TEST(LocalDriverList, HaveDiskSelectsTheFileAndHonoursLanguageFolders)
{
  REQUIRE_DISPLAY();
  TestHome home;
  ScopedEnv env("VORN_SERVER", "127.0.0.1:1");
  vornResetSettings();
  BoxRecorder boxes;
  LocalDrivers drivers;
  PrinterWizard w;
  w.pane(PrinterWizard::PANE_PRINTER);

  // Naming a file loads the list of its folder and then selects the file's maker and model in the
  // browsers, which is what the checks below read back.
  w.ppd(drivers.file("hp-lj4.ppd.gz").c_str());
  EXPECT_EQ(drivers.file("hp-lj4.ppd.gz"), w.ppd());
  EXPECT_STREQ("HP", w.makerBrowser->text(w.makerBrowser->value()));
  EXPECT_STREQ("HP LaserJet 4 Plus", w.modelBrowser->text(w.modelBrowser->value()));
  EXPECT_TRUE(w.nextButton->active());

  // A hidden 3rd-party driver is shown when it is the one chosen.
  w.ppd(drivers.file("gimp.ppd.gz").c_str());
  EXPECT_EQ(1, w.showDriversButton->value());
  EXPECT_STREQ("Gutenprint Stylus - GIMP-Print", w.modelBrowser->text(w.modelBrowser->value()));

  // A folder named like the user's language is listed itself...
  {
    // The inner block limits this LANG to the German case, so that the French one below starts
    // with its own.
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    w.ppd(drivers.file("de/phaser.ppd").c_str());
    EXPECT_EQ(drivers.file("de"), w.directory());
    EXPECT_EQ(drivers.file("de/phaser.ppd"), w.ppd());
  }
  // ...one of another language gives way to the folder above it.
  {
    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    w.ppd(drivers.file("de/phaser.ppd").c_str());
    EXPECT_EQ(drivers.dir.path(), w.directory());
    // Nine is the count for the parent folder; the folder "de" alone would give one driver.
    EXPECT_EQ(9, w.num_ppds);
  }
  // A null clears the choice: no maker line is selected (value 0), and the model list, which
  // depends on the maker, is empty.
  w.ppd(nullptr);
  EXPECT_STREQ("", w.ppd());
  EXPECT_EQ(0, w.makerBrowser->value());
  EXPECT_EQ(0, w.modelBrowser->size());

  // An overlong name is refused with a message, the lists stay.
  std::string deep = "/" + std::string(300, 'x') + ".ppd";
  // The path has 1 + 300 + 4 = 305 characters, beyond the 255 named in the message.
  w.ppd(deep.c_str());
  EXPECT_TRUE(boxes.saw("longer than 255 characters")) << boxes.texts();
  EXPECT_EQ(drivers.dir.path(), w.directory());
}

// A folder of hostile files next to good drivers: the good ones are
// listed, the others are left out with a note; a chosen driver whose text
// inflates past the bound is refused too.
TEST(LocalDriverList, HostileFilesAreLeftOutWithANote)
{
  REQUIRE_DISPLAY();
  TestHome home;
  ScopedEnv env("VORN_SERVER", "127.0.0.1:1");
  vornResetSettings();
  BoxRecorder boxes;
  HostileDrivers drivers;
  drivers.dir.write("good.ppd", driverText("HP", "HP LaserJet 4000 Series"));
  // A good description, then gigabytes of nothing.
  writeGzip(drivers.dir.file("tail-bomb.ppd.gz"),
            driverText("Brother", "Brother HL-1240") + std::string(DRIVER_FILE_MAX + 1, '\n'));
  PrinterWizard w;
  w.directory(drivers.dir.path().c_str());

  std::vector<std::string> all;
  for (int i = 0; i < w.num_ppds; i++)
    all.push_back(w.ppds[i].make_and_model);
  EXPECT_EQ((std::vector<std::string>{"Brother HL-1240", "HP LaserJet 4000 Series"}), all);
  std::string note = w.modelStatus->label() ? w.modelStatus->label() : "";
  EXPECT_NE(std::string::npos, note.find("2 files were left out: they are not regular files.")) << note;
  EXPECT_NE(std::string::npos, note.find("4 files were left out: they are too large for a driver file."))
      << note;

  w.ppd(drivers.dir.file("tail-bomb.ppd.gz").c_str());
  ASSERT_EQ(drivers.dir.file("tail-bomb.ppd.gz"), w.ppd());
  EXPECT_EQ(0, w.prepare_local_driver());
  EXPECT_NE(std::string::npos, std::string(PrinterWizard::message).find("is larger than 64 MiB"))
      << PrinterWizard::message;
  EXPECT_EQ(nullptr, w.ppd_file);
  EXPECT_STREQ("", w.temp_file) << "the part that was copied is removed";
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}

// Samples of the wait window while a directory is read.
struct ProgressLog {
  // The log only borrows the wizard, which has to outlive the check callback that reads it.
  PrinterWizard *w;
  // Only changes are stored, so readings of 10, 10, 20 leave 10, 20.
  std::vector<float> values;
  int shown_checks = 0;
  // Both are in seconds. A last of 0 means that no sample has been taken yet.
  double last = 0, max_gap = 0;
};

double monotonic()
{
  // The monotonic clock does not jump when the system time is set, so the difference of two
  // readings is a true duration. The nanoseconds become the fraction: 2 s and 500000000 ns give
  // 2.5.
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void sample(void *data)
{
  // FLTK runs check callbacks whenever it processes events, so the time between two calls shows
  // how long the windows went without service. The data pointer is the log given to Fl::add_check.
  ProgressLog *log = (ProgressLog *)data;
  // Calls made while the window is hidden are left out, so the time before it appears does not
  // count as a gap.
  if (!log->w->waitWindow->shown())
    return;
  log->shown_checks++;
  double now = monotonic();
  // The first sample has no predecessor; without the test on last, the whole clock reading would
  // be taken as a gap.
  if (log->last > 0 && now - log->last > log->max_gap)
    log->max_gap = now - log->last;
  log->last = now;
  float v = log->w->waitProgress->value();
  // The test for empty must come first, since back() may not be called on an empty vector.
  if (log->values.empty() || log->values.back() != v)
    log->values.push_back(v);
}

TEST(LocalDriverList, TheWaitWindowMovesWhileADirectoryIsRead)
{
  REQUIRE_DISPLAY();
  TestHome home;
  ScopedEnv env("VORN_SERVER", "127.0.0.1:1");
  vornResetSettings();
  TempDir dir;
  // Large drivers, with long comments before their *NickName (the reader
  // goes through them line by line), so that reading takes a while.
  std::string header;
  // The comments come to about 370 KB per driver, or some 74 MB over all 200 files before
  // compression.
  for (int i = 0; i < 6000; i++)
    header += "*% Copyright notice and history of the driver file, line " + std::to_string(i) + "\n";
  const int COUNT = 200;
  for (int i = 0; i < COUNT; i++) {
    // The remainder spreads the drivers over seven makers, Maker0 to Maker6, which is the maker
    // count checked below.
    std::string text = driverText("Maker" + std::to_string(i % 7), "Model " + std::to_string(i));
    // The text from driverText must contain "*Manufacturer"; if find missed it, insert would
    // throw.
    text.insert(text.find("*Manufacturer"), header);
    // Every fourth file is plain: 50 plain files and 150 compressed ones, so both ways of reading
    // take part in the timing.
    if (i % 4)
      writeGzip(dir.file("d" + std::to_string(i) + ".ppd.gz"), text);
    else
      dir.write("d" + std::to_string(i) + ".ppd", text);
  }
  PrinterWizard w;
  w.show();
  ProgressLog log{&w, {}, 0, 0, 0};
  Fl::add_check(sample, &log);
  // The call returns only when the whole folder has been read, so every sample is taken from
  // events that it processes on the way.
  w.directory(dir.path().c_str());
  // FLTK finds the callback by function and data together, so both must match the call above. It
  // has to go before log leaves scope, as it holds a pointer to it.
  Fl::remove_check(sample, &log);
  EXPECT_EQ(COUNT, w.num_ppds);
  EXPECT_EQ(7, w.num_makers);
  EXPECT_FALSE(w.waitWindow->shown()) << "hidden again afterwards";
  // The events were processed while the list was read (so the windows
  // redrew), and the bar climbed from the start towards the end.
  EXPECT_GE(log.shown_checks, 5);
  EXPECT_LT(log.max_gap, 0.1) << "the longest time the windows were not redrawn";
  // The loop and the call of back() below rely on there being values, hence an assertion that ends
  // the test.
  ASSERT_GE(log.values.size(), 5u);
  // Repeats were already dropped while sampling, so a failure here means that the bar went
  // backwards.
  for (size_t i = 1; i < log.values.size(); i++)
    EXPECT_GT(log.values[i], log.values[i - 1]);
  EXPECT_GE(log.values.back(), 80);
  // Natural order within a maker: Model 7 before Model 14 and Model 70.
  std::vector<std::string> models;
  // makers[0] to makers[1] spans the first maker, Maker0, whose models are the multiples of 7.
  // Sorted as plain text, Model 14 would come before Model 7.
  for (int i = w.makers[0]; i < w.makers[1]; i++)
    models.push_back(w.ppds[i].make_and_model);
  ASSERT_GE(models.size(), 3u);
  EXPECT_EQ("Model 0", models[0]);
  EXPECT_EQ("Model 7", models[1]);
  EXPECT_EQ("Model 14", models[2]);
}

std::string serverScenario(const TempDir &dir)
{
  json drivers = json::array();
  auto add = [&](const char *name, const char *make, const char *model, const char *lang) {
    drivers.push_back({{"ppd_name", name}, {"ppd_make", make}, {"ppd_make_and_model", model},
                       {"ppd_natural_language", lang}});
  };
  add("hp/lj4.ppd", "HP", "HP LaserJet 4 Plus", "en");
  add("xerox/de.ppd", "Xerox", "Xerox Phaser 6250 PS", "de");
  add("xerox/fr.ppd", "Xerox", "Xerox Phaser 6250 PS", "fr");
  add("gimp/a.ppd", "Gutenprint", "Stylus Color - GIMP-Print v4.2", "en");
  add("gimp/b.ppd", "Gutenprint", "Stylus Photo - GIMP-Print v4.2", "en");
  add("calvero/x.ppd", "Calvero", "Calvero Generic Laser v4.4.1", "en");
  // Server order stays: a maker that comes back makes a second maker line.
  add("hp/dj.ppd", "HP", "HP DeskJet 970C", "en");
  add(("long/" + std::string(300, 'n')).c_str(), "Long", "Too long a driver name", "en");
  // A name the wizard would take for a file of this machine.
  add("/etc/shadow", "Evil", "Evil driver", "en");
  json scenario = {{"drivers", drivers}, {"devices", json::array()}};
  return dir.write("drivers.json", scenario.dump());
}

TEST(ServerDriverList, InServerOrderMergedForTheUsersLanguage)
{
  REQUIRE_DISPLAY();
  TempDir scenarios;
  for (const char *lang : {"fr_FR.UTF-8", "C"}) {
    WizardEnv e;
    ASSERT_TRUE(e.start(serverScenario(scenarios)));
    ScopedEnv l("LANG", lang);
    PrinterWizard *w = e.make();
    e.server.clearLog();
    w->pane(PrinterWizard::PANE_PRINTER);
    std::vector<json> r = e.server.ippRequests("VORN-Get-PPDs");
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ("ipp://localhost/printers/", logged(r[0], "printer-uri", "operation", "uri"));
    std::vector<std::string> all;
    for (int i = 0; i < w->num_ppds; i++)
      all.push_back(w->ppds[i].make_and_model);
    if (!strcmp(lang, "C"))
      EXPECT_EQ((std::vector<std::string>{"HP LaserJet 4 Plus", "Xerox Phaser 6250 PS (de)",
                                          "Xerox Phaser 6250 PS (fr)",
                                          "Stylus Color - GIMP-Print v4.2",
                                          "Stylus Photo - GIMP-Print v4.2",
                                          "Calvero Generic Laser v4.4.1", "HP DeskJet 970C"}),
                all);
    else
      EXPECT_EQ((std::vector<std::string>{"HP LaserJet 4 Plus", "Xerox Phaser 6250 PS",
                                          "Stylus Color - GIMP-Print v4.2",
                                          "Stylus Photo - GIMP-Print v4.2",
                                          "Calvero Generic Laser v4.4.1", "HP DeskJet 970C"}),
                all);
    EXPECT_EQ((std::vector<std::string>{"HP", "Xerox", "Gutenprint", "Calvero", "HP"}),
              lines(w->makerBrowser));
    std::string note = w->modelStatus->label();
    EXPECT_NE(std::string::npos, note.find("longer than 255 characters")) << note;
    EXPECT_NE(std::string::npos, note.find("1 drivers of the server were left out: their names are not valid."))
        << note;
    for (int i = 0; i < w->num_ppds; i++)
      EXPECT_NE('/', w->ppds[i].name[0]) << "no server driver is taken for a local file";

    // The list is asked for once; pane 9 again uses it.
    w->pane(PrinterWizard::PANE_CONNECTION);
    w->pane(PrinterWizard::PANE_PRINTER);
    EXPECT_EQ(1u, e.server.ippRequests("VORN-Get-PPDs").size());

    // model(): by the start of the description; the version after
    // "Calvero" does not count.
    w->model("HP DeskJet 970C");
    EXPECT_STREQ("hp/dj.ppd", w->ppd());
    EXPECT_EQ(5, w->makerBrowser->value());
    w->model("Calvero Generic Laser v9.9");
    EXPECT_STREQ("calvero/x.ppd", w->ppd());
    w->model("Stylus Photo - GIMP-Print v4.2");
    EXPECT_STREQ("gimp/b.ppd", w->ppd());
    EXPECT_EQ(1, w->showDriversButton->value()) << "the hidden driver is shown";
    EXPECT_STREQ("Stylus Photo - GIMP-Print v4.2", w->modelBrowser->text(w->modelBrowser->value()));
    w->model("No such printer");
    EXPECT_STREQ("gimp/b.ppd", w->ppd()) << "nothing changes";
    EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();

    // Another server drops the list.
    w->server("127.0.0.2");
    EXPECT_EQ(0, w->num_ppds);
    EXPECT_EQ(0, w->makerBrowser->size());
  }
}

TEST(ServerDriverList, UnreachableServerAndRefusal)
{
  REQUIRE_DISPLAY();
  WizardEnv e;
  // The fault is aimed at the driver request alone. Status 0x0401 is client-error-forbidden in
  // IPP, the name that appears in the message below.
  ASSERT_TRUE(e.start("basic", {"--fault", "ipp-status=0x0401,op=VORN-Get-PPDs"}));
  PrinterWizard *w = e.make();
  w->pane(PrinterWizard::PANE_PRINTER);
  EXPECT_EQ(0, w->num_ppds);
  // A refusal is reported in the pane's own status line, while a failed connection, tested further
  // down, goes to errorMessage.
  EXPECT_STREQ("IPP error: client-error-forbidden The server does not allow this request.",
               w->modelStatus->label());
  EXPECT_FALSE(w->waitWindow->shown());

  w->port(1);   // nothing listens there
  // Showing the same pane again makes a new attempt to get the list, this time at the port without
  // a listener.
  w->pane(PrinterWizard::PANE_PRINTER);
  EXPECT_STREQ("Unable to connect to the Calvero server!", w->errorMessage->label());
  EXPECT_TRUE(e.boxes.boxes.empty()) << "no alert: " << e.boxes.texts();
}

// Have Disk adds the folder's drivers to the server's list for that one
// printer: the server's drivers stay offered beside them, and the next
// printer (a Modify) sees the server's list as it came, without asking
// the server again.
TEST(ServerDriverList, HaveDiskAddsForOneUseAndLeavesTheServersList)
{
  REQUIRE_DISPLAY();
  WizardEnv e;
  ASSERT_TRUE(e.start());
  PrinterWizard *w = e.make();
  w->pane(PrinterWizard::PANE_PRINTER);
  int server_count = w->num_ppds;
  ASSERT_GT(server_count, 10);
  EXPECT_EQ(server_count, w->num_server_ppds);
  std::vector<std::string> makers = lines(w->makerBrowser);

  TempDir disk;
  disk.write("brother.ppd", driverText("Brother", "Brother HL-1240 BR-Script"));
  disk.write("zebra.ppd", driverText("Zebra", "Zebra ZT410"));
  w->ppd(disk.file("zebra.ppd").c_str());
  EXPECT_EQ(disk.file("zebra.ppd"), w->ppd());
  EXPECT_EQ(server_count + 2, w->num_ppds);
  EXPECT_STREQ("Zebra", w->makerBrowser->text(w->makerBrowser->value()));
  EXPECT_STREQ("Zebra ZT410", w->modelBrowser->text(w->modelBrowser->value()));
  std::vector<std::string> with_disk = lines(w->makerBrowser);
  for (const std::string &m : makers)
    EXPECT_NE(with_disk.end(), std::find(with_disk.begin(), with_disk.end(), m)) << m << " is still offered";
  // Another folder replaces the first one's drivers, not the server's.
  TempDir other;
  other.write("one.ppd", driverText("Kodak", "Kodak One"));
  w->ppd(other.file("one.ppd").c_str());
  EXPECT_EQ(server_count + 1, w->num_ppds);

  // The next printer: Modify of Photo offers the server's whole list and
  // selects Photo's driver in it.
  w->value("Photo");
  EXPECT_EQ(server_count, w->num_ppds);
  EXPECT_STREQ("", w->directory());
  EXPECT_EQ(makers, lines(w->makerBrowser));
  EXPECT_STREQ("gimp/stylus-photo-890.ppd", w->ppd());
  EXPECT_EQ(1u, e.server.ippRequests("VORN-Get-PPDs").size()) << "the server's list is kept";
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

TEST(DriverMatch, TheBestMatchOfADetectedMakeAndModel)
{
  static ppd_info_t list[6];
  static const char *const records[][2] = {
    {"HP", "HP LaserJet 4 Plus"},
    {"HP", "HP LaserJet 4000 Series PS"},
    {"HP", "DesignJet 750C Plus"},
    {"EPSON", "EPSON Stylus Photo 890 - GIMP-Print v4.2"},
    {"HP", "HP DeskJet 970C"},
    {"EPSON", "EPSON Stylus Color 3000, Foomatic + stcolor"},
  };
  for (int i = 0; i < 6; i++) {
    vornStrlcpy(list[i].make, records[i][0], sizeof(list[i].make));
    vornStrlcpy(list[i].make_and_model, records[i][1], sizeof(list[i].make_and_model));
  }
  static const struct {
    const char *detected;
    int record, words;
  } rows[] = {
    {"HP DeskJet 970C", 4, PPD_MATCH_EXACT},
    {"hp deskjet-970c", 4, PPD_MATCH_EXACT},               // case and punctuation do not count
    {"Hewlett-Packard DeskJet 970C", 4, PPD_MATCH_EXACT},  // the maker's long name
    {"EPSON Stylus Photo 890", 3, 4},                      // the longest run of leading words
    {"HP LaserJet 4000", 1, 3},
    {"HP LaserJet", 0, 2},                                 // a tie: the fewest other words
    {"HP DesignJet 750C", 2, 3},                           // a description without its maker
    {"HP OfficeJet 9000", 4, 1},                           // the maker alone
    {"Canon iR 3200", -1, 0},
    {"Unknown", -1, 0},
    {"", -1, 0},
  };
  for (const auto &row : rows) {
    int words = -1;
    EXPECT_EQ(row.record, ppd_best_match(list, 6, row.detected, &words)) << row.detected;
    EXPECT_EQ(row.words, words) << row.detected;
  }
  EXPECT_EQ(-1, ppd_best_match(list, 0, "HP DeskJet 970C", nullptr));
}

// The device list's make and model chooses the driver of a new printer on
// the driver pane; a choice of the user's stays when they come back; the
// maker alone when only the maker matches.
TEST(DriverMatch, TheDetectedModelIsSelectedOnTheDriverPane)
{
  REQUIRE_DISPLAY();
  WizardEnv e;
  ASSERT_TRUE(e.start());
  PrinterWizard *w = e.make();
  w->pane(PrinterWizard::PANE_CONNECTION);
  w->parallelButton->setonly();
  w->forward();
  ASSERT_EQ(PrinterWizard::PANE_PARALLEL, w->pane());
  static const struct {
    const char *uri, *maker, *model;
  } rows[] = {
    {"parallel:/dev/lp0", "EPSON", "EPSON Stylus Photo 890 - GIMP-Print v4.2"},
    {"usb://HP/DeskJet%20970C?serial=MY12345", "HP", "HP DeskJet 970C"},
  };
  for (const auto &row : rows) {
    int line = 0;
    for (int i = 1; i <= w->parallelPort->size(); i++)
      if (!strcmp((const char *)w->parallelPort->data(i), row.uri))
        line = i;
    ASSERT_GT(line, 0) << row.uri;
    w->parallelPort->select(line);
    w->forward();
    ASSERT_EQ(PrinterWizard::PANE_PRINTER, w->pane());
    EXPECT_STREQ(row.maker, w->makerBrowser->text(w->makerBrowser->value())) << row.uri;
    ASSERT_GT(w->modelBrowser->value(), 0) << row.uri;
    EXPECT_STREQ(row.model, w->modelBrowser->text(w->modelBrowser->value()));
    EXPECT_TRUE(w->nextButton->active());
    w->back();
  }
  // The user's own choice for the same device stays.
  w->forward();
  w->model("HP LaserJet 4 Plus");
  w->back();
  w->forward();
  EXPECT_STREQ("hp/laserjet4.ppd", w->ppd());

  // Only the maker known: its models, none chosen.
  w->device_models_["parallel:/dev/lp1"] = "HP OfficeJet 9000";
  w->back();
  int line = 0;
  for (int i = 1; i <= w->parallelPort->size(); i++)
    if (!strcmp((const char *)w->parallelPort->data(i), "parallel:/dev/lp1"))
      line = i;
  ASSERT_GT(line, 0);
  w->parallelPort->select(line);
  w->forward();
  EXPECT_STREQ("HP", w->makerBrowser->text(w->makerBrowser->value()));
  EXPECT_EQ(0, w->modelBrowser->value());
  EXPECT_FALSE(w->nextButton->active());
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

// The string values of attribute name in an answer, in order.
std::vector<std::string> values(ipp_str *answer, const char *name)
{
  std::vector<std::string> out;
  ipp_attribute_t *a = ippFindAttribute(answer, name, IPP_TAG_ZERO);
  for (int i = 0; a && i < a->num_values; i++)
    out.push_back(a->values[i].string.text ? a->values[i].string.text : "");
  return out;
}

// The IPP values the choices of a driver file's option stand for, in order.
std::vector<std::string> ippChoices(ppd_file_t *ppd, const char *keyword)
{
  std::vector<std::string> out;
  ppd_option_t *o = ppdFindOption(ppd, keyword);
  for (int c = 0; o && c < o->num_choices; c++) {
    char value[256];
    const char *v = ppdIPPChoice(ppd, keyword, o->choices[c].choice, value, sizeof(value));
    out.push_back(v ? v : "(none)");
  }
  return out;
}

// A wizard against a server that is an IPP Everywhere printer at /ipp/print
// too (the browse of the IPP pane finds nothing: no daemon on the bus).
struct Driverless : ::testing::Test {
  AvahiBus bus;
  WizardEnv e;
  PrinterWizard *w = nullptr;
  std::string printer;
  void SetUp() override
  {
    REQUIRE_DISPLAY();
    ASSERT_TRUE(e.start("basic", {"--printer-mode", "everywhere"}));
    w = e.make();
    printer = "ipp://127.0.0.1:" + std::to_string(e.server.port()) + "/ipp/print";
  }
  // A new printer named name through the IPP pane with uri, on to the driver pane.
  void toDriverPane(const char *name, const std::string &uri)
  {
    w->clear();
    w->forward();
    w->printerName->value(name);
    w->forward();
    ASSERT_EQ(PrinterWizard::PANE_CONNECTION, w->pane());
    w->ippButton->setonly();
    w->forward();
    ASSERT_EQ(PrinterWizard::PANE_IPP, w->pane());
    w->ippURI->value(uri.c_str());
    e.server.clearLog();
    w->forward();
    ASSERT_EQ(PrinterWizard::PANE_PRINTER, w->pane());
  }
  // The requests to the printer's paths since the log was cleared.
  size_t asked()
  {
    size_t n = 0;
    for (const json &r : e.server.requests())
      n += r["path"].get<std::string>().compare(0, 5, "/ipp/") == 0;
    return n;
  }
};

TEST_F(Driverless, APrinterThatDescribesItselfIsOfferedFirstAndAddedWithItsFile)
{
  toDriverPane("Everywhere", printer);
  std::vector<json> r = e.server.ippRequests("Get-Printer-Attributes");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("/ipp/print", r[0]["path"]);
  EXPECT_EQ(printer, logged(r[0], "printer-uri"));
  EXPECT_EQ(1u, e.server.ippRequests("VORN-Get-PPDs").size()) << "and the server's list";

  // Driverless comes first and is chosen; the server's makers follow.
  std::vector<std::string> makers = lines(w->makerBrowser);
  ASSERT_EQ((size_t)w->num_makers + 1, makers.size());
  EXPECT_EQ("Driverless", makers[0]);
  EXPECT_EQ(w->ppds[w->makers[0]].make, makers[1]);
  EXPECT_EQ(1, w->makerBrowser->value());
  EXPECT_EQ((std::vector<std::string>{"Driverless (the printer describes itself)"}), lines(w->modelBrowser));
  EXPECT_EQ(1, w->modelBrowser->value());
  EXPECT_TRUE(w->driverless_chosen());
  EXPECT_TRUE(w->nextButton->active());
  EXPECT_STREQ("", w->modelStatus->label());
  // A server driver can be chosen instead, and Driverless again.
  w->makerBrowser->select(2);
  w->makerBrowser->do_callback();
  EXPECT_FALSE(w->driverless_chosen());
  w->makerBrowser->select(1);
  w->makerBrowser->do_callback();
  ASSERT_TRUE(w->driverless_chosen()) << "its one model comes chosen with it";

  e.server.clearLog();
  w->forward();
  ASSERT_EQ(PrinterWizard::PANE_FINAL, w->pane()) << w->errorMessage->label();
  std::vector<json> add = e.server.ippRequests("VORN-Add-Printer");
  ASSERT_EQ(1u, add.size());
  EXPECT_EQ(printer, logged(add[0], "device-uri"));
  EXPECT_TRUE(logged(add[0], "ppd-name").is_null()) << "the made file is sent, not a name";
  std::string made = readFile(w->temp_file);
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made.size(), add[0]["ipp"]["document_length"].get<size_t>());
  EXPECT_EQ(sha256Hex(made), add[0]["ipp"]["document_sha256"]);
  EXPECT_EQ("Calvero Everywhere Colour Duplex", destination(e.server.state(), "Everywhere")["make_and_model"]);

  // The file's sizes and 2-sided choices are the printer's.
  ASSERT_NE(nullptr, w->ppd_file) << "the program's reader opens it";
  ipp_str *answer = vornGetPrinterAttributes(printer.c_str());
  ASSERT_NE(nullptr, answer) << vornLastErrorString();
  std::vector<std::string> media;
  for (const std::string &m : values(answer, "media-supported"))
    if (m.compare(0, 7, "custom_"))
      media.push_back(m);
  EXPECT_EQ(media, ippChoices(w->ppd_file, "PageSize"));
  EXPECT_EQ(values(answer, "sides-supported"), ippChoices(w->ppd_file, "Duplex"));
  ppd_choice_t *size = ppdFindMarkedChoice(w->ppd_file, "PageSize");
  ASSERT_NE(nullptr, size);
  char value[256];
  EXPECT_EQ(values(answer, "media-default"),
            std::vector<std::string>{ppdIPPChoice(w->ppd_file, "PageSize", size->choice, value, sizeof(value))});
  ippDelete(answer);
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

TEST_F(Driverless, PrintersThatAnswerNothingOrTooLittleKeepTheDriverList)
{
  const std::string port = std::to_string(e.server.port());
  struct {
    const char *name;
    std::string uri;
    json set;          // the printer's settings for the row
    size_t asked;      // requests the reference server got at the printer's paths
    const char *note;  // a part of the pane's note; "" for none
  } rows[] = {
    {"nobody there", "ipp://127.0.0.1:1/ipp/print", nullptr, 0, "The printer gave no description: "},
    {"not found", "ipp://127.0.0.1:" + port + "/ipp/other", nullptr, 1, "The printer gave no description: "},
    {"no format it prints", printer, {{"remove", {"document-format-supported"}}}, 1,
     "The printer describes too little to print without a driver: "},
    {"not an IPP URI", "http://127.0.0.1:" + port + "/ipp/print", nullptr, 0, ""},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.set.is_null()) {
      ASSERT_TRUE(e.server.control({{"set", {{"everywhere", row.set}}}})["ok"].get<bool>());
    }
    toDriverPane("Fallback", row.uri);
    EXPECT_EQ(row.asked, asked());
    EXPECT_FALSE(w->driverless_offered());
    EXPECT_EQ(w->num_makers, w->makerBrowser->size()) << "the server's makers alone";
    EXPECT_EQ(0, w->makerBrowser->value());
    std::string note = w->modelStatus->label() ? w->modelStatus->label() : "";
    if (*row.note)
      EXPECT_NE(std::string::npos, note.find(row.note)) << note;
    else
      EXPECT_EQ("", note);
  }
  // A server driver does for the last one.
  w->model("HP LaserJet 4 Plus");
  w->update_next();
  w->forward();
  ASSERT_EQ(PrinterWizard::PANE_FINAL, w->pane()) << w->errorMessage->label();
  std::vector<json> add = e.server.ippRequests("VORN-Add-Printer");
  ASSERT_EQ(1u, add.size());
  EXPECT_EQ("hp/laserjet4.ppd", logged(add[0], "ppd-name"));
  EXPECT_EQ(0u, add[0]["ipp"]["document_length"].get<size_t>());
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

// The printer is asked once per URI, while the window stays live (a
// cancel stops the asking, and the next pass asks again); a driver chosen
// before stays chosen; a printer found on the network is asked at its
// address, and the server gets its URI with the host name.
TEST_F(Driverless, AskedOncePerURIWithoutFreezingAndAtAFoundPrintersAddress)
{
  toDriverPane("Again", printer);
  ASSERT_TRUE(w->driverless_chosen());
  w->model("HP LaserJet 4 Plus");
  ASSERT_FALSE(w->driverless_chosen());
  w->back();
  e.server.clearLog();
  w->forward();
  EXPECT_EQ(0u, asked()) << "asked once for the URI";
  EXPECT_STREQ("hp/laserjet4.ppd", w->ppd()) << "the user's choice stays";
  EXPECT_TRUE(w->driverless_offered());

  // A slow printer (under another URI): the loop runs while it is asked,
  // and a cancel ends the asking.
  std::string slow = "ipp://localhost:" + std::to_string(e.server.port()) + "/ipp/print";
  e.server.control({{"fault", {{"kind", "delay"}, {"value", 10}, {"path", "/ipp/print"}, {"count", 1}}}});
  bool cancelled = false;
  int polls = 0;
  std::function<void()> poll = [&] {
    if (w->pane() == PrinterWizard::PANE_PRINTER && guiRequestRunning()) {
      guiCancelRequest();
      cancelled = true;
    } else if (++polls < 400) {
      later(0.05, poll);
    }
  };
  later(0.05, poll);
  double start = monotonic();
  toDriverPane("Slow", slow);
  EXPECT_LT(monotonic() - start, 8.0) << "the cancel ended the wait";
  EXPECT_TRUE(cancelled) << "timers ran while the printer was asked";
  EXPECT_FALSE(w->driverless_offered());
  EXPECT_STREQ("The printer was not asked for its description.", w->modelStatus->label());
  w->back();
  e.server.clearLog();
  w->forward();
  EXPECT_EQ(1u, asked()) << "asked again after the cancel";
  EXPECT_TRUE(w->driverless_chosen());

  // A printer found on the network, whose host name does not resolve here.
  gui_network_printer_t found = {};
  snprintf(found.key, sizeof(found.key), "uuid:everywhere");
  snprintf(found.name, sizeof(found.name), "Everywhere");
  snprintf(found.uri, sizeof(found.uri), "ipp://everywhere.invalid:%d/ipp/print", e.server.port());
  snprintf(found.address_uri, sizeof(found.address_uri), "%s", printer.c_str());
  w->clear();
  w->forward();
  w->printerName->value("Found");
  w->forward();
  w->ippButton->setonly();
  w->forward();
  ASSERT_EQ(PrinterWizard::PANE_IPP, w->pane());
  w->stop_discovery();
  w->network_event(GUI_DISCOVERY_ADDED, &found, nullptr);
  w->networkList->select(1);
  w->networkList->do_callback();
  e.server.clearLog();
  w->forward();
  ASSERT_EQ(PrinterWizard::PANE_PRINTER, w->pane());
  std::vector<json> r = e.server.ippRequests("Get-Printer-Attributes");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(printer, logged(r[0], "printer-uri")) << "asked at its address";
  ASSERT_TRUE(w->driverless_chosen());
  w->forward();
  ASSERT_EQ(PrinterWizard::PANE_FINAL, w->pane()) << w->errorMessage->label();
  std::vector<json> add = e.server.ippRequests("VORN-Add-Printer");
  ASSERT_EQ(1u, add.size());
  EXPECT_EQ(std::string(found.uri), logged(add[0], "device-uri"));
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

}  // namespace
