// Locations: what a user types into the main window's location bar (or
// chooses from its menu and the history), as the record the window keeps,
// and that record written for the bar and the history.
#ifndef CALVERO_GUI_LOCATION_H
#define CALVERO_GUI_LOCATION_H

#include <stddef.h>

#include "vorn/vorn.h"

// A location as the user types or chooses it, parsed into where: a bare
// "host", "host:port" or "[v6]:port" is an IPP server, any other scheme
// becomes ipp (a location always speaks IPP), no port means the configured
// IPP port (ippPort, also for "http://host/"), no resource its printers
// ("/printers/"), and "/classes" gets its slash ("/classes/"); this
// machine's own name becomes "localhost".  Bytes no URI holds where they
// stand (blanks, non-ASCII, a "%" without two hex digits, "#") are
// escaped as typed, so that "ipp://host/printers/My Printer" names the
// printer "My Printer".  Returns VORN_URI_OK, or why text is no location
// (where is then emptied).
vorn_uri_status_t guiLocationParse(const char *text, vorn_uri_t *where);
// The text of the location where, as the location bar and the history
// show it: scheme ipp, the port only when it is not the configured one;
// into buf (buflen bytes); its length, or -1 (buf "") when it does not fit.
int guiLocationText(const vorn_uri_t *where, char *buf, size_t buflen);

#endif
