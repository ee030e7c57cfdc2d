// The decisions of the export to SAMBA, as plain functions the main window
// and the tests call: where the SAMBA programs are, which names and paths
// their command strings can carry, which Windows driver files are needed,
// the command strings themselves, and the lines added to a printer's
// driver file.
#ifndef CALVERO_GUI_SAMBA_H
#define CALVERO_GUI_SAMBA_H

#include <stddef.h>

#include <string>

#include "vorn/vorn.h"

class Fl_Window;

// Where SAMBA installs its programs when they are not along PATH.
extern const char GUI_SAMBA_PATH[];

// Look for program along path (colon separated; null: nowhere), then along
// search; its full path goes into buf (empty when found in neither).
// Returns 1 when found.
int guiSambaFind(const char *path, const char *search, const char *program, char *buf,
                 size_t buflen);

// The printer name of a printer URI (its name, decoded; of another URI
// its last path segment, a malformed escape kept as written), into buf
// (VORN_NAME_MAX bytes take any); "" when it does not fit.  Returns buf.
char *guiSambaPrinterName(const char *uri, char *buf, size_t buflen);
// The printer's URI on host:port, "ipp://HOST[:PORT]/printers/NAME" with
// the name escaped (vornURIPrinter); "" when it cannot be made.
std::string guiSambaPrinterURI(const char *host, int port, const char *name);

// The first character of a printer name that the SAMBA programs' command
// strings would read as syntax (vornCommandRefused: ";", double quotes and
// control characters anywhere; and in a name single quotes, backslashes,
// blanks, ":" and "," that split the driver registration, "/" that would
// name another folder), or 0 when the name can be passed on as it is.  An
// empty name gives '/' (the URI ended in a slash).
int guiSambaNameChar(const char *name);
// The same for a local file name put into the copy commands (";", quotes,
// blanks and control characters); 0 when it is fine.
int guiSambaPathChar(const char *path);

// The Windows architectures the export installs drivers for.
typedef struct samba_arch_s {
  const char *environment;      // "Windows NT x86", the rpcclient environment
  const char *directory;        // "W32X86", the folder of print$
  const char *const *files;     // driver files besides the PPD, null ended
  const char *registration;     // adddriver text; each %s is the printer name
} samba_arch_t;
extern const samba_arch_t GUI_SAMBA_ARCHS[];
enum { GUI_SAMBA_NUM_ARCHS = 2 };

// The first Windows driver file of any architecture that is missing or
// unreadable in datadir/drivers; its full path goes into buf.  Returns 1
// when one is missing, 0 when all are there.
int guiSambaMissingDriver(const char *datadir, char *buf, size_t buflen);

// The smbclient subcommand that copies the driver of architecture arch:
// "mkdir DIR;put PPD DIR/NAME.PPD;put DATADIR/drivers/FILE DIR/FILE...";
// "" when a name or path cannot be carried (guiSambaNameChar,
// guiSambaPathChar).
std::string guiSambaCopyCommand(int arch, const char *ppdfile, const char *name,
                                const char *datadir);
// The rpcclient subcommand of registration step 0..GUI_SAMBA_NUM_ARCHS:
// one "adddriver" per architecture (its environment and registration in
// double quotes), then "setdriver NAME NAME"; "" for a name that cannot be
// carried.
std::string guiSambaInstallCommand(int step, const char *name);
enum { GUI_SAMBA_INSTALL_STEPS = GUI_SAMBA_NUM_ARCHS + 1 };

// The attributes the export asks the server for (keywords).
extern const char *const GUI_SAMBA_ATTRS[];
enum { GUI_SAMBA_NUM_ATTRS = 6 };

// The lines appended to a printer's driver file for the banners and hold
// times a Get-Printer-Attributes response lists (name or keyword values;
// a value the PPD's quoted strings cannot hold is left out).  Empty when
// the response lists none.
std::string guiSambaPPDLines(ipp_str *response);
// Append those lines to the driver file at path (starting a new line if
// its last one has no end); 0 on success, -1 with errno set.
int guiSambaAppendPPD(const char *path, ipp_str *response);

// Time limit of one SAMBA program in seconds (tests shorten it).
double guiSambaTimeout(void);
void guiSambaSetTimeout(double seconds);

// The main window's wait cursor during an export.  guiSambaBusyShown
// tells tests whether it is still set.
void guiSambaBusy(Fl_Window *window, int busy);
int guiSambaBusyShown(void);

#endif
