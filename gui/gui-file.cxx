// Finding files, choosing files, and replacing files whole.
#include "gui.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Icon.H>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

const char *guiFindFile(const char *path, const char *name)
{
  static char found[1024];
  if (!name)
    return nullptr;
  if (!path || name[0] == '/') {
    if (access(name, F_OK))
      return nullptr;
    vornStrlcpy(found, name, sizeof(found));
    return found;
  }
  const char *p = path;
  for (;;) {
    const char *end = strchr(p, ':');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    int n;
    if (len == 0)
      n = snprintf(found, sizeof(found), "%s", name);  // an empty element is the current directory
    else
      n = snprintf(found, sizeof(found), "%.*s/%s", (int)len, p, name);
    // A candidate longer than the buffer is skipped rather than cut.
    if (n < (int)sizeof(found) && !access(found, F_OK))
      return found;
    if (!end)
      return nullptr;
    p = end + 1;
  }
}

static Fl_File_Chooser *chooser;

Fl_File_Chooser *guiFilenameChooser(void)
{
  return chooser;
}

const char *guiFilename(const char *directory, const char *pattern, int type, const char *title)
{
  static char *joined;
  static size_t joined_size;

  if (!directory)
    directory = "/cdrom";
  if (!chooser) {
    Fl_File_Icon::load_system_icons();
    chooser = new Fl_File_Chooser(directory, pattern, type, title);
  } else {
    chooser->directory(directory);
    if (pattern)
      chooser->filter(pattern);
    chooser->type(type);
    chooser->label(title);
  }
  chooser->show();
  while (chooser->shown())
    Fl::wait();

  int count = chooser->count();
  if (count <= 0 || !chooser->value())
    return nullptr;
  if (count == 1)
    return chooser->value(1);
  size_t total = 0;
  for (int i = 1; i <= count; i++)
    total += strlen(chooser->value(i)) + 1;
  if (total > joined_size) {
    char *grown = (char *)realloc(joined, total);
    if (!grown)
      return nullptr;
    joined = grown;
    joined_size = total;
  }
  joined[0] = '\0';
  for (int i = 1; i <= count; i++) {
    if (i > 1)
      vornStrlcat(joined, " ", joined_size);
    vornStrlcat(joined, chooser->value(i), joined_size);
  }
  return joined;
}

FILE *guiReplaceOpen(replacement_t *r, const char *path, int mode)
{
  memset(r, 0, sizeof(*r));
  if (!path || vornStrlcpy(r->path, path, sizeof(r->path)) >= sizeof(r->path))
    return nullptr;
  if (snprintf(r->temp, sizeof(r->temp), "%s.XXXXXX", path) >= (int)sizeof(r->temp))
    return nullptr;
  struct stat st;
  r->mode = stat(path, &st) ? mode : (int)(st.st_mode & 07777);
  int fd = mkstemp(r->temp);
  if (fd < 0)
    return nullptr;
  fchmod(fd, (mode_t)r->mode);
  r->fp = fdopen(fd, "w");
  if (!r->fp) {
    close(fd);
    unlink(r->temp);
  }
  return r->fp;
}

int guiReplaceCommit(replacement_t *r)
{
  if (!r->fp)
    return -1;
  int failed = fflush(r->fp) != 0 || ferror(r->fp);
  if (!failed && fsync(fileno(r->fp)))
    failed = 1;
  if (fclose(r->fp))
    failed = 1;
  r->fp = nullptr;
  if (!failed && rename(r->temp, r->path))
    failed = 1;
  if (failed) {
    int saved = errno;
    unlink(r->temp);
    errno = saved;
    return -1;
  }
  return 0;
}

void guiReplaceAbort(replacement_t *r)
{
  if (r->fp)
    fclose(r->fp);
  r->fp = nullptr;
  if (r->temp[0])
    unlink(r->temp);
}
