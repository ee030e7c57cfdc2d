// The decisions of the export to SAMBA: finding the SAMBA programs, the
// names and paths their command strings can carry, the Windows driver
// files, the copy and registration commands, and the banner and hold-time
// lines added to a printer's driver file.
#include "gui-samba.h"

#include "gui.h"

#include <FL/Fl_Window.H>
#include <errno.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

// Turns printer names, driver tables and a server's answer into the text a SAMBA export needs;
// nothing here starts a program itself. The architecture table drives the check for missing driver
// files as well as the copy and registration commands, so those agree on file names. The command
// builders paste names and paths in unquoted, and so depend on guiSambaNameChar and
// guiSambaPathChar having returned 0 for them first. The PPD half reads the first printer of a
// response and appends its banner and hold-time values to a file. The time limit and the busy flag
// are the only state kept between calls.
const char GUI_SAMBA_PATH[] =
  "/usr/local/samba/bin:/usr/samba/bin:/usr/freeware/samba/bin:/opt/samba/bin:"
  "/h/COTS/CIFS/bin/Samba/bin";

static const char *const NT_FILES[] = {"vorndrv5.dll", "vornui5.dll", "vorn5.hlp", nullptr};
static const char *const WIN40_FILES[] = {"ADFONTS.MFM", "ADOBEPS4.DRV", "ADOBEPS4.HLP",
                                          "DEFPRTR2.PPD", "ICONLIB.DLL", "PSMON.DLL", nullptr};

// Each file list ends in nullptr, which is where the loops over it stop. The registration strings
// hold the printer name a different number of times (two and three "%s"), so fill_in replaces them
// all rather than a printf call with fixed arguments.
const samba_arch_t GUI_SAMBA_ARCHS[GUI_SAMBA_NUM_ARCHS] = {
  {"Windows NT x86", "W32X86", NT_FILES,
   "%s:vorndrv5.dll:%s.PPD:vornui5.dll:vorn5.hlp:NULL:RAW:NULL"},
  {"Windows 4.0", "WIN40", WIN40_FILES,
   "%s:ADOBEPS4.DRV:%s.PPD:NULL:ADOBEPS4.HLP:PSMON.DLL:RAW:ADOBEPS4.DRV:"
   "%s.PPD,ADOBEPS4.HLP,PSMON.DLL,ADFONTS.MFM,DEFPRTR2.PPD,ICONLIB.DLL"},
};

// guiReadPrinter recognises all six; the first four supply the lines of guiSambaPPDLines.
const char *const GUI_SAMBA_ATTRS[GUI_SAMBA_NUM_ATTRS] = {
  "job-hold-until-supported", "job-hold-until-default", "job-sheets-supported",
  "job-sheets-default", "printer-info", "printer-location"};

static double samba_timeout = 120.0;
static int busy_shown;

int guiSambaFind(const char *path, const char *search, const char *program, char *buf,
                 size_t buflen)
{
  const char *found = nullptr;
  // path wins over search; when neither has the program, buf becomes an empty string and the
  // result is 0.
  if (path)
    found = guiFindFile(path, program);
  if (!found && search)
    found = guiFindFile(search, program);
  vornStrlcpy(buf, found ? found : "", buflen);
  return found != nullptr;
}

char *guiSambaPrinterName(const char *uri, char *buf, size_t buflen)
{
  if (!buflen)
    return buf;
  vorn_uri_t parsed;
  if (vornURIParse(uri, &parsed) == VORN_URI_OK && parsed.kind == VORN_URI_PRINTER) {
    if (vornStrlcpy(buf, parsed.name, buflen) >= buflen)
      buf[0] = '\0';  // no cut name: it would name another printer
    return buf;
  }
  // Not a printer URI: its last segment, a malformed escape kept as it is.
  const char *slash = uri ? strrchr(uri, '/') : nullptr;
  const char *last = slash ? slash + 1 : (uri ? uri : "");
  if (vornURIUnescape(buf, buflen, last, strlen(last)) < 0 && vornStrlcpy(buf, last, buflen) >= buflen)
    buf[0] = '\0';
  return buf;
}

std::string guiSambaPrinterURI(const char *host, int port, const char *name)
{
  char uri[VORN_URI_MAX];
  vornURIPrinter(uri, sizeof(uri), host, port, VORN_URI_PRINTER, name);
  return uri;
}

// What the SAMBA commands read inside a printer name: blanks split words
// (the name goes unquoted into "setdriver"), a single quote and a
// backslash are kept apart too, ":" and "," split the driver
// registration, "/" would name another folder of print$.
static const char NAME_SYNTAX[] = " '\\:,/";
// And inside a local file name: blanks and single quotes.
static const char PATH_SYNTAX[] = " '";

int guiSambaNameChar(const char *name)
{
  if (!name || !*name)
    return '/';
  return vornCommandRefused(name, NAME_SYNTAX);
}

int guiSambaPathChar(const char *path)
{
  if (!path || !*path)
    return '/';
  return vornCommandRefused(path, PATH_SYNTAX);
}

// Append word to a command string (see vornCommandAppend); 0 when it
// cannot be carried.
static int append_word(std::string *command, const std::string &word, int quote, const char *syntax)
{
  std::vector<char> buf(word.size() + 3, '\0');
  if (vornCommandAppend(buf.data(), buf.size(), word.c_str(), quote, syntax))
    return 0;
  *command += buf.data();
  return 1;
}

// On 1, buf holds the path of the first file that can't be read; on 0 it is empty. buflen must be
// at least 1.
int guiSambaMissingDriver(const char *datadir, char *buf, size_t buflen)
{
  for (const samba_arch_t &arch : GUI_SAMBA_ARCHS) {
    for (const char *const *f = arch.files; *f; f++) {
      snprintf(buf, buflen, "%s/drivers/%s", datadir, *f);
      if (access(buf, R_OK))
        return 1;
    }
  }
  buf[0] = '\0';
  return 0;
}

std::string guiSambaCopyCommand(int arch, const char *ppdfile, const char *name,
                                const char *datadir)
{
  const samba_arch_t &a = GUI_SAMBA_ARCHS[arch];
  std::string dir = a.directory;
  std::string command = "mkdir " + dir + ";put ";
  int ok = guiSambaNameChar(name) == 0 && append_word(&command, ppdfile, 0, PATH_SYNTAX);
  command += " ";
  ok = ok && append_word(&command, dir + "/" + name + ".PPD", 0, PATH_SYNTAX);
  for (const char *const *f = a.files; *f && ok; f++) {
    command += ";put ";
    ok = append_word(&command, std::string(datadir) + "/drivers/" + *f, 0, PATH_SYNTAX);
    command += " " + dir + "/" + *f;
  }
  return ok ? command : "";
}

// text with every "%s" replaced by value.
static std::string fill_in(const char *text, const char *value)
{
  std::string out;
  for (const char *p = text; *p; p++) {
    if (p[0] == '%' && p[1] == 's') {
      // The inserted value is not scanned again, so a "%s" inside it stays as text.
      out += value;
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string guiSambaInstallCommand(int step, const char *name)
{
  if (guiSambaNameChar(name))
    return "";
  std::string command;
  int ok;
  if (step < GUI_SAMBA_NUM_ARCHS) {
    const samba_arch_t &a = GUI_SAMBA_ARCHS[step];
    command = "adddriver ";
    ok = append_word(&command, a.environment, 1, "");
    command += " ";
    ok = ok && append_word(&command, fill_in(a.registration, name), 1, "");
  } else {
    command = "setdriver ";
    ok = append_word(&command, name, 0, NAME_SYNTAX);
    command += " ";
    ok = ok && append_word(&command, name, 0, NAME_SYNTAX);
  }
  return ok ? command : "";
}

// 1 when a value can stand inside a PPD quoted string: no quote, no line
// end or other control character (which would start lines of their own).
static int ppd_value_ok(const char *s)
{
  if (!s || !*s)
    return 0;
  for (const unsigned char *p = (const unsigned char *)s; *p; p++)
    if (*p == '"' || *p < ' ' || *p == 0x7f)
      return 0;
  return 1;
}

// The values of attribute name that the line may carry (name or keyword
// values: servers send banners as names and hold times as keywords), at
// most max of them.
static std::vector<const char *> ppd_values(const ipp_attribute_t *attr, int max)
{
  std::vector<const char *> values;
  if (!attr)
    return values;
  // max counts accepted values, not those looked at: with max 2, an unusable first value still
  // leaves room for the next two.
  for (int i = 0; i < attr->num_values && (int)values.size() < max; i++) {
    // The tag is checked for each value before its string is read, since guiReadPrinter looked
    // only at the first value's tag.
    ipp_tag_t tag = ippValueTag(attr, i);
    if (tag != IPP_TAG_NAME && tag != IPP_TAG_NAMELANG && tag != IPP_TAG_KEYWORD)
      continue;
    if (ppd_value_ok(attr->values[i].string.text))
      values.push_back(attr->values[i].string.text);
  }
  return values;
}

std::string guiSambaPPDLines(ipp_str *response)
{
  std::string out;
  gui_printer_t p;
  if (!guiFirstPrinter(response, &p))
    return out;
  const struct {
    const ipp_attribute_t *attr;
    const char *keyword;
    int max;  // values the line takes
  } LINES[] = {
    {p.job_sheets_supported, "*vornJobSheetsSupported", 1 << 20},
    {p.job_sheets_default, "*vornJobSheetsDefault", 2},
    {p.hold_until_supported, "*vornJobHoldUntilSupported", 1 << 20},
    {p.hold_until_default, "*vornJobHoldUntilDefault", 1},
  };
  for (const auto &line : LINES) {
    std::vector<const char *> values = ppd_values(line.attr, line.max);
    // An attribute that is absent or has no usable value adds no line at all, rather than an empty
    // quoted string.
    if (values.empty())
      continue;
    out += line.keyword;
    out += ": \"";
    for (size_t i = 0; i < values.size(); i++) {
      if (i)
        out += ',';
      out += values[i];
    }
    out += "\"\n";
  }
  return out;
}

int guiSambaAppendPPD(const char *path, ipp_str *response)
{
  // "a+" allows the last byte to be read while writes go to the end; it also creates a file that
  // isn't there.
  FILE *fp = fopen(path, "a+");
  if (!fp)
    return -1;
  // A last line without its end would swallow the first line added.
  int need_newline = 0;
  if (fseek(fp, 0, SEEK_END) == 0 && ftell(fp) > 0 && fseek(fp, -1, SEEK_END) == 0)
    need_newline = fgetc(fp) != '\n';
  fseek(fp, 0, SEEK_END);  // a read and a write need a positioning call between them
  std::string lines = guiSambaPPDLines(response);
  if (need_newline)
    lines.insert(0, "\n");
  size_t written = fwrite(lines.data(), 1, lines.size(), fp);
  // Flushing here brings out write errors, such as a full disk, while errno can still be kept.
  int failed = written != lines.size() || fflush(fp) != 0;
  // fclose may change errno, so the first failure's reason is saved before it.
  int saved = errno;
  if (fclose(fp) != 0 && !failed) {
    failed = 1;
    saved = errno;
  }
  if (failed) {
    errno = saved ? saved : EIO;
    return -1;
  }
  return 0;
}

double guiSambaTimeout(void)
{
  return samba_timeout;
}

void guiSambaSetTimeout(double seconds)
{
  samba_timeout = seconds;
}

void guiSambaBusy(Fl_Window *window, int busy)
{
  // The flag is set even without a window, and it is not a count: one call with 0 ends the busy
  // state however many calls set it.
  busy_shown = busy;
  if (window)
    window->cursor(busy ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
}

int guiSambaBusyShown(void)
{
  return busy_shown;
}
