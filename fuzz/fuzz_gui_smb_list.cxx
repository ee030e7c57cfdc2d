// libFuzzer target: the reader of smbclient's "-L" browse list.  Any
// output, cut into lines as guiRunProgram cuts it, is read for each of the
// three sections without a fault; every name listed is one word of at
// most 254 bytes, a host or workgroup never starts with "-", there are
// never more names than lines, and nothing comes after a section's end.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "gui-devices.h"
#include "gui.h"

// The output's lines: without their LF and a CR before it; lines that are
// too long or hold a NUL byte are left out, as guiRunProgram leaves them.
static std::vector<std::string> output_lines(const uint8_t *data, size_t size)
{
  std::vector<std::string> lines;
  const char *p = (const char *)data, *end = p + size;
  while (p < end) {
    const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
    std::string line(p, nl ? nl : end);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.size() <= GUI_RUN_MAX_LINE && !memchr(line.data(), '\0', line.size()))
      lines.push_back(line);
    p = nl ? nl + 1 : end;
  }
  return lines;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::vector<std::string> lines = output_lines(data, size);
  for (smb_list_t kind : {SMB_LIST_GROUPS, SMB_LIST_HOSTS, SMB_LIST_PRINTERS}) {
    smb_reader_t reader;
    smb_list_begin(&reader, kind);
    // The count of names when the section ended (-1: it never did).
    long at_end = -1;
    for (const std::string &line : lines) {
      smb_list_line(&reader, line.c_str());
      if (reader.state == SMB_READ_DONE && at_end < 0)
        at_end = (long)reader.names.size();
    }
    if (reader.names.size() > lines.size() || (at_end >= 0 && (long)reader.names.size() != at_end))
      abort();
    for (const std::string &name : reader.names) {
      if (name.empty() || name.size() > 254 || name.find_first_of(" \t") != std::string::npos)
        abort();
      if (kind != SMB_LIST_PRINTERS && name[0] == '-')
        abort();
    }
  }
  return 0;
}
