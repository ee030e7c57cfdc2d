// Preparing the client library for one server operation.
#include "gui.h"

#include <unistd.h>

char *guiLocalServer(const char *server, char *buf, size_t buflen)
{
  char hostname[1025];
  if (gethostname(hostname, sizeof(hostname) - 1))
    hostname[0] = '\0';
  hostname[sizeof(hostname) - 1] = '\0';
  vornStrlcpy(buf, server && !strcasecmp(server, hostname) ? "localhost" : (server ? server : ""), buflen);
  return buf;
}

ipp_str *guiDoFileRequest(http_t *http, ipp_str *request, const char *resource, const char *filename)
{
  if (!http) {
    ippDelete(request);
    return nullptr;
  }
  vornSetServer(http->hostname);
  vornSetPasswordCB(guiGetPassword);
  httpEncryption(http, vornEncryption());
  return vornDoFileRequest(http, request, resource, filename);
}

const char *guiGetPPD(const char *server, int port, const char *printer)
{
  char name[256];
  vornSetServer(guiLocalServer(server, name, sizeof(name)));
  ippSetPort(port);
  vornSetPasswordCB(guiGetPassword);
  return vornGetPPD(printer);
}

// Point the library at server:port (as "localhost" when it names this machine).
static void prepare_print(const char *server, int port)
{
  char name[256];
  vornSetServer(guiLocalServer(server, name, sizeof(name)));
  ippSetPort(port);
  vornSetPasswordCB(guiGetPassword);
}

int guiPrintFile(const char *server, int port, const char *printer, const char *filename,
                 const char *title, int num_options, vorn_option_t *options)
{
  if (!server || !printer || !filename)
    return 0;
  prepare_print(server, port);
  int id = vornPrintFile(printer, filename, title, num_options, options);
  if (!id)
    guiAlert(guiString("Unable to send print file - %s!"), ippErrorString(vornLastError()));
  return id;
}

int guiPrintFiles(const char *server, int port, const char *printer, int num_files,
                  const char **files, const char *title, int num_options, vorn_option_t *options)
{
  if (!server || !printer || num_files <= 0 || !files)
    return 0;
  prepare_print(server, port);
  int id = vornPrintFiles(printer, num_files, files, title, num_options, options);
  if (!id)
    guiAlert(guiString("Unable to send print file(s) - %s!"), ippErrorString(vornLastError()));
  return id;
}

int guiSendTestPage(const char *server, int port, const char *printer)
{
  destination_t *dests = nullptr;
  int count = guiGetDests(server, port, &dests);
  destination_t *d = guiGetDest(printer, nullptr, count, dests);
  int id = 0;
  if (d) {
    char file[1024];
    snprintf(file, sizeof(file), "%s/data/testprint.ps", guiDataDir());
    id = guiPrintFile(server, port, printer, file, "Printer Test Page", d->num_options, d->options);
    if (id >= 1)
      guiMessage(guiString("Test page sent - request ID is %s-%d."), printer, id);
  }
  guiFreeDests(count, dests);
  return id;
}
