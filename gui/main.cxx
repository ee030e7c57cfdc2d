// Entry point of the printer manager.
#include <FL/Fl.H>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "PrinterManager.h"

static void usage(const char *program)
{
  fprintf(stderr, "Usage: %s [-E] [printer-name | ipp://server/printers/name]\n", program);
}

int main(int argc, char **argv)
{
  guiSetLocale();
  char uri[1024];
  vornStrlcpy(uri, vornServer(), sizeof(uri));
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    if (!strncmp(arg, "-E", 2)) {
      vornSetEncryption(HTTP_ENCRYPT_REQUIRED);
    } else if (arg[0] == '-') {
      usage(argv[0]);
      return 1;
    } else if (!strncmp(arg, "ipp:", 4) || !strncmp(arg, "http:", 5)) {
      vornStrlcpy(uri, arg, sizeof(uri));
    } else {
      snprintf(uri, sizeof(uri), "ipp://%s/printers/%s", vornServer(), arg);
    }
  }
  // The window lives until the program ends; hide() saves the history.
  PrinterManager *manager = new PrinterManager(uri);
  manager->show();
  Fl::run();
  // A worker still in a name lookup is left to the kernel: the program
  // ends without running the destructors of what it may still use.
  if (guiRequestShutdown()) {
    fflush(nullptr);
    _exit(0);
  }
  return 0;
}
