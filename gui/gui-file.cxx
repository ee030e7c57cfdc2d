// Finding files, choosing files, and replacing files whole.
#include "gui.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Icon.H>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
#include <vector>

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

// Follow symbolic links from path to the name they end at (which need not
// exist yet: a link may point at a file still to be made); 0, or -1 with
// errno set.
static int resolve_links(const char *path, char *out, size_t outlen)
{
  std::string name = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(name.c_str(), &st) || !S_ISLNK(st.st_mode)) {
      if (vornStrlcpy(out, name.c_str(), outlen) >= outlen) {
        errno = ENAMETOOLONG;
        return -1;
      }
      return 0;
    }
    char target[4096];
    ssize_t n = readlink(name.c_str(), target, sizeof(target) - 1);
    if (n < 0)
      return -1;
    target[n] = '\0';
    if (target[0] == '/') {
      name = target;
    } else {
      size_t slash = name.rfind('/');
      name = (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + target;
    }
  }
  errno = ELOOP;
  return -1;
}

FILE *guiReplaceOpen(replacement_t *r, const char *path, int mode)
{
  memset(r, 0, sizeof(*r));
  if (!path) {
    errno = EINVAL;
    return nullptr;
  }
  if (resolve_links(path, r->path, sizeof(r->path)))
    return nullptr;
  if (snprintf(r->temp, sizeof(r->temp), "%s.XXXXXX", r->path) >= (int)sizeof(r->temp)) {
    r->temp[0] = '\0';
    errno = ENAMETOOLONG;
    return nullptr;
  }
  struct stat st;
  int existed = !stat(r->path, &st);
  if (existed && !S_ISREG(st.st_mode)) {
    r->temp[0] = '\0';
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  r->mode = existed ? (int)(st.st_mode & 07777) : mode;
  int fd = mkstemp(r->temp);
  if (fd < 0) {
    r->temp[0] = '\0';
    return nullptr;
  }
  // The owner and group go first: changing them may clear the set-id bits
  // that the mode then puts back.  Only the superuser may give a file away;
  // anyone may keep a group they belong to.
  if (existed && fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, (uid_t)-1, st.st_gid) != 0)
    errno = 0;  // then the writer's own owner and group, as any editor would leave them
  fchmod(fd, (mode_t)r->mode);
  r->fp = fdopen(fd, "w");
  if (!r->fp) {
    int saved = errno;
    close(fd);
    unlink(r->temp);
    r->temp[0] = '\0';
    errno = saved;
  }
  return r->fp;
}

int guiReplaceCommit(replacement_t *r)
{
  if (!r->fp) {
    errno = EINVAL;
    return -1;
  }
  int failed = fflush(r->fp) != 0 || ferror(r->fp);
  int saved = failed ? (errno ? errno : EIO) : 0;
  if (!failed && fsync(fileno(r->fp))) {
    failed = 1;
    saved = errno;
  }
  if (fclose(r->fp) && !failed) {
    failed = 1;
    saved = errno;
  }
  r->fp = nullptr;
  if (!failed && rename(r->temp, r->path)) {
    failed = 1;
    saved = errno;
  }
  if (failed) {
    unlink(r->temp);
    errno = saved;
    return -1;
  }
  return 0;
}

void guiReplaceAbort(replacement_t *r)
{
  int saved = errno;
  if (r->fp)
    fclose(r->fp);
  r->fp = nullptr;
  if (r->temp[0])
    unlink(r->temp);
  errno = saved;
}

// The lines of a file, each with its newline (the last one may have none);
// 0, or -1 with errno set.  A missing file has no lines.
static int read_lines(const char *path, std::vector<std::string> &lines)
{
  FILE *fp = fopen(path, "r");
  if (!fp)
    return errno == ENOENT ? 0 : -1;
  char *buf = nullptr;
  size_t size = 0;
  ssize_t n;
  errno = 0;
  while ((n = getline(&buf, &size, fp)) >= 0)
    lines.emplace_back(buf, (size_t)n);
  int failed = ferror(fp);
  int saved = errno ? errno : EIO;
  free(buf);
  fclose(fp);
  if (failed) {
    errno = saved;
    return -1;
  }
  return 0;
}

int guiRewriteFile(const char *path, int mode, gui_line_owner_t owner, const gui_owned_lines_t &owned,
                   int remove_when_empty)
{
  replacement_t r;
  FILE *fp = guiReplaceOpen(&r, path, mode);
  if (!fp)
    return -1;
  std::vector<std::string> lines;
  if (read_lines(r.path, lines)) {
    guiReplaceAbort(&r);
    return -1;
  }

  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < owned.size(); i++)
    index.emplace(owned[i].first, i);
  std::vector<char> placed(owned.size(), 0);
  std::string out;
  // A kept last line without a newline must not run into what follows it.
  auto add = [&out](const std::string &text) {
    if (!out.empty() && out.back() != '\n' && !text.empty())
      out += '\n';
    out += text;
  };
  for (const std::string &line : lines) {
    std::string key = owner(line);
    auto found = key.empty() ? index.end() : index.find(key);
    if (found == index.end()) {
      add(line);
    } else if (!placed[found->second]) {
      placed[found->second] = 1;
      add(owned[found->second].second);
    }
  }
  for (size_t i = 0; i < owned.size(); i++)
    if (!placed[i])
      add(owned[i].second);

  // Removed only when it is no link: a link's target stays (empty), so
  // the link never dangles.
  struct stat link;
  if (out.empty() && remove_when_empty && !(lstat(path, &link) == 0 && S_ISLNK(link.st_mode))) {
    guiReplaceAbort(&r);
    if (unlink(r.path) && errno != ENOENT)
      return -1;
    return 0;
  }
  if (fwrite(out.data(), 1, out.size(), fp) != out.size()) {
    guiReplaceAbort(&r);
    return -1;
  }
  return guiReplaceCommit(&r);
}
