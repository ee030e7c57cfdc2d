// Shared pieces of the printer wizard's tests: a wizard made against the
// reference print server with the test stand-ins of the USB backend and of
// smbclient, small driver files, and readers of the server's request log.
#ifndef CALVERO_WIZARD_TESTING_H
#define CALVERO_WIZARD_TESTING_H

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PrinterWizard.h"
#include "guitest.h"
#include "testenv.h"

namespace wizardtest {

using nlohmann::json;

inline std::string standins()
{
  return testSourceDir() + "/tests/data/standins";
}

// A small driver file: its *Manufacturer (none when empty) and *NickName.
inline std::string driverText(const std::string &make, const std::string &nickname,
                              const std::string &extra = "")
{
  std::string text = "*PPD-Adobe: \"4.3\"\r\n*FormatVersion: \"4.3\"\r\n\r\n";
  if (!make.empty())
    text += "*Manufacturer: \"" + make + "\"\n";
  text += "*ModelName: \"" + nickname + "\"\n";
  text += "*NickName: \"" + nickname + "\"\n";
  text += "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n";
  text += "*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: Letter\n"
          "*PageSize Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
          "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n";
  text += extra;
  return text;
}

// Write data gzip-compressed to path.
inline void writeGzip(const std::string &path, const std::string &data)
{
  gzFile fp = gzopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, fp) << path;
  gzwrite(fp, data.data(), (unsigned)data.size());
  gzclose(fp);
}

// The first value of a logged attribute with its group and tag, or null.
inline json logged(const json &request, const std::string &name, const std::string &group = "",
                   const std::string &tag = "")
{
  const json *a = findLoggedAttr(request, name);
  if (!a || (!group.empty() && (*a)["group"] != group) || (!tag.empty() && (*a)["tag"] != tag) ||
      (*a)["values"].empty())
    return json();
  return (*a)["values"][0];
}

// How often name appears among the attributes of a logged request.
inline int attributeCount(const json &request, const std::string &name)
{
  int n = 0;
  for (const json &a : request["ipp"]["attributes"])
    n += a["name"] == name;
  return n;
}

// The texts of a hold browser's lines.
inline std::vector<std::string> lines(Fl_Browser *b)
{
  std::vector<std::string> out;
  for (int i = 1; i <= b->size(); i++)
    out.push_back(b->text(i));
  return out;
}

// Every file below dir (its path from dir) with its bytes: compared
// before and after, it shows that nothing was written.
inline std::map<std::string, std::string> snapshot(const std::string &dir, const std::string &under = "")
{
  std::map<std::string, std::string> files;
  DIR *d = opendir((dir + under).c_str());
  if (!d)
    return files;
  while (dirent *entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    std::string rel = under + "/" + name;
    struct stat st;
    if (lstat((dir + rel).c_str(), &st))
      continue;
    if (S_ISDIR(st.st_mode)) {
      std::map<std::string, std::string> inner = snapshot(dir, rel);
      files.insert(inner.begin(), inner.end());
    } else {
      files[rel] = readFile(dir + rel);
    }
  }
  closedir(d);
  return files;
}

// The names of a logged request's attributes, in order.
inline std::vector<std::string> attributeNames(const json &request)
{
  std::vector<std::string> names;
  for (const json &a : request["ipp"]["attributes"])
    names.push_back(a["name"]);
  return names;
}

// The server's printer or class of that name from its state (null when none).
inline json destination(const json &state, const std::string &name)
{
  for (const char *kind : {"printers", "classes"})
    for (const json &d : state[kind])
      if (d["name"] == name)
        return d;
  return json();
}

// A wizard against the reference server with its own HOME, the stand-ins
// on PATH and in VORN_SERVERBIN, and every box answered by the recorder.
struct WizardEnv {
  TestHome home;
  ScopedEnv env;
  RefServer server;
  BoxRecorder boxes;
  std::unique_ptr<PrinterWizard> wizard;

  // Start the server on scenario (false when it fails) and set the
  // environment the wizard reads; make() then builds the wizard.
  bool start(const std::string &scenario = "basic", const std::vector<std::string> &args = {})
  {
    if (!server.start(scenario, args))
      return false;
    env.set("VORN_SERVER", ("127.0.0.1:" + std::to_string(server.port())).c_str());
    env.set("VORN_SERVERBIN", (standins() + "/serverbin").c_str());
    std::string path = standins() + "/samba:" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    env.set("PATH", path.c_str());
    env.set("USB_STANDIN_MODE", nullptr);
    env.set("SMBCLIENT_STANDIN_MODE", nullptr);
    vornResetSettings();
    return true;
  }
  PrinterWizard *make()
  {
    wizard.reset(new PrinterWizard());
    return wizard.get();
  }
  ~WizardEnv()
  {
    wizard.reset();
    vornResetSettings();
  }
};

}  // namespace wizardtest

#define REQUIRE_SERVER(e, ...) \
  REQUIRE_DISPLAY();           \
  ASSERT_TRUE((e).start(__VA_ARGS__)) << "the reference server did not start"

#endif
