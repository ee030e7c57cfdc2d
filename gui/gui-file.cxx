// Finding files, choosing files, and replacing files whole.
#include "gui.h"
#include "gui-dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Icon.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <ctype.h>
#include <math.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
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
// The folder of the last file chosen, where the next choice starts.
static std::string last_folder;

Fl_File_Chooser *guiFilenameChooser(void)
{
  return chooser;
}

// The chooser's own texts in the user's language (FLTK reads them when it
// builds the chooser and when it fills its menus); its OK and Cancel are
// the message boxes' (gui-msg).
static void translate_chooser(void)
{
  Fl_File_Chooser::add_favorites_label = guiString("Add to Favorites");
  Fl_File_Chooser::all_files_label = guiString("All Files (*)");
  Fl_File_Chooser::custom_filter_label = guiString("Custom Filter");
  Fl_File_Chooser::existing_file_label = guiString("Please choose an existing file!");
  Fl_File_Chooser::favorites_label = guiString("Favorites");
  Fl_File_Chooser::filename_label = guiString("Filename:");
  Fl_File_Chooser::filesystems_label = guiString("File Systems");
  Fl_File_Chooser::manage_favorites_label = guiString("Manage Favorites");
  Fl_File_Chooser::new_directory_label = guiString("New Folder?");
  Fl_File_Chooser::new_directory_tooltip = guiString("Make a new folder.");
  Fl_File_Chooser::preview_label = guiString("Preview");
  Fl_File_Chooser::save_label = guiString("Save");
  Fl_File_Chooser::show_label = guiString("Show:");
  Fl_File_Chooser::hidden_label = guiString("Show hidden files");
}

// Width of a label in its widget's font, rounded up.
static int label_width(const Fl_Widget *w, const char *text)
{
  fl_font(w->labelfont(), w->labelsize());
  return (int)ceil(fl_width(text ? text : ""));
}

// Widen what FLTK's chooser lays out for its English texts so that the
// user's language fits: the field after "Show:" and after "Filename:"
// starts after the label, the check boxes and Cancel grow (OK moves left
// of Cancel).  Each group's resizing starts from the new places.
static void fit_chooser(Fl_Window *window)
{
  const int BOX_ROOM = 25, BUTTON_ROOM = 20, GAP = 10;
  std::vector<Fl_Group *> groups;
  std::function<void(Fl_Group *)> walk = [&](Fl_Group *g) {
    groups.push_back(g);
    Fl_Check_Button *previous = nullptr;
    for (int i = 0; i < g->children(); i++) {
      Fl_Widget *w = g->child(i);
      if (Fl_Choice *c = dynamic_cast<Fl_Choice *>(w)) {
        int need = label_width(c, c->label()) + GAP - (c->x() - g->x());
        if (need > 0)
          c->resize(c->x() + need, c->y(), c->w() - need, c->h());
      } else if (Fl_Check_Button *b = dynamic_cast<Fl_Check_Button *>(w)) {
        int x = previous ? std::max(b->x(), previous->x() + previous->w() + GAP) : b->x();
        b->resize(x, b->y(), std::max(b->w(), label_width(b, b->label()) + BOX_ROOM), b->h());
        previous = b;
      } else if (Fl_Group *inner = w->as_group()) {
        if (!dynamic_cast<Fl_Browser_ *>(inner))
          walk(inner);
      }
    }
    // The row's spring (its resizable box) starts after its last check box.
    if (previous && g->resizable() && g->resizable() != g) {
      Fl_Widget *spring = g->resizable();
      int x = previous->x() + previous->w();
      spring->resize(x, spring->y(), std::max(0, g->x() + g->w() - x), spring->h());
    }
    Fl_Return_Button *ok = nullptr;
    Fl_Button *cancel = nullptr;
    for (int i = 0; i < g->children(); i++) {
      Fl_Widget *w = g->child(i);
      if (dynamic_cast<Fl_Return_Button *>(w))
        ok = (Fl_Return_Button *)w;
      else if (dynamic_cast<Fl_Button *>(w) && !dynamic_cast<Fl_Light_Button *>(w) && w->label() &&
               !strcmp(w->label(), fl_cancel))
        cancel = (Fl_Button *)w;
      // The filename's label is a box right of which its field begins.
      if (w->box() == FL_NO_BOX && w->label() && w->label()[0] && (w->align() & FL_ALIGN_RIGHT))
        for (int k = 0; k < g->children(); k++) {
          Fl_Widget *field = g->child(k);
          if (!dynamic_cast<Fl_Input_ *>(field) || field->x() != w->x() + w->w())
            continue;
          int need = label_width(w, w->label()) + 6 - w->w();
          if (need > 0) {
            w->size(w->w() + need, w->h());
            field->resize(field->x() + need, field->y(), field->w() - need, field->h());
          }
        }
    }
    if (ok && cancel) {
      int right = cancel->x() + cancel->w();
      int cw = std::max(cancel->w(), label_width(cancel, cancel->label()) + BUTTON_ROOM);
      int gap = cancel->x() - (ok->x() + ok->w());
      cancel->resize(right - cw, cancel->y(), cw, cancel->h());
      int ow = std::max(ok->w(), label_width(ok, ok->label()) + BUTTON_ROOM + ok->h());
      ok->resize(cancel->x() - gap - ow, ok->y(), ow, ok->h());
    }
  };
  walk(window);
  for (Fl_Group *g : groups)
    g->init_sizes();
}

// The chooser's filename field, or null.
static Fl_Input_ *filename_field(Fl_Group *g)
{
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (Fl_Input_ *in = dynamic_cast<Fl_Input_ *>(w))
      return in;
    if (w->as_group() && !dynamic_cast<Fl_Browser_ *>(w))
      if (Fl_Input_ *in = filename_field(w->as_group()))
        return in;
  }
  return nullptr;
}

// Where a choice starts when the caller names no folder: the last file's
// folder while it exists, else the user's home, else the root.
static const char *start_folder(void)
{
  struct stat st;
  if (!last_folder.empty() && !stat(last_folder.c_str(), &st) && S_ISDIR(st.st_mode))
    return last_folder.c_str();
  const char *home = getenv("HOME");
  if (home && *home && !stat(home, &st) && S_ISDIR(st.st_mode))
    return home;
  return "/";
}

const char *guiFilename(const char *directory, const char *pattern, int type, const char *title)
{
  static char *joined;
  static size_t joined_size;

  if (!directory)
    directory = start_folder();
  if (!chooser) {
    translate_chooser();
    Fl_File_Icon::load_system_icons();
    chooser = new Fl_File_Chooser(directory, pattern, type, title);
    fit_chooser(chooser->newButton->window());
  } else {
    chooser->directory(directory);
    if (pattern)
      chooser->filter(pattern);
    chooser->type(type);
    chooser->label(title);
  }
  // The chooser fills itself as it shows; the wait for its window (which
  // only its widgets name) is a dialog's.
  chooser->show();
  // The field holds the folder with its slash and the cursor after it, so
  // that a name typed goes into the folder shown: FLTK's chooser reads a
  // name typed alone against the program's working folder, and selects the
  // folder so that typing replaces it.
  Fl_Input_ *field = filename_field(chooser->newButton->window());
  const char *shown = chooser->directory();
  if (field && shown && shown[0]) {
    std::string folder = shown;
    if (folder.back() != '/')
      folder += '/';
    field->value(folder.c_str());
    field->position(field->size(), field->size());
  }
  guiRunDialog(chooser->newButton->top_window());

  int count = chooser->count();
  if (count <= 0 || !chooser->value())
    return nullptr;
  std::string first = chooser->value(1);
  size_t slash = first.rfind('/');
  if (slash != std::string::npos)
    last_folder = slash ? first.substr(0, slash) : "/";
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

// The temporary files of a replacement: the file's name, this mark and
// six letters or digits from mkstemp.  The mark is what tells a file of
// ours from a user's "lpoptions.backup".
static const char TEMP_MARK[] = ".saving-";
static const size_t TEMP_RANDOM = 6;
// A temporary file of ours unchanged for this long was left by a save that
// was killed (a save holds the lock while its file is written).
static const int STALE_TEMP_SECONDS = 60;
// How often a save waiting for the lock tries again.
static const useconds_t LOCK_RETRY_US = 10000;

// Seconds on a clock that only goes forward.
static double monotonic_seconds(void)
{
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// Take the lock of r->path: an exclusive flock on a lock file beside it
// (its name and ".lock").  The lock file is never renamed, so the lock
// outlives the rename that replaces the file (a lock on the file itself
// would be left on the old file); its holder removes it when done, so a
// lock won on a file that was removed meanwhile is given up and taken
// again on the new one.  0 with r->lock set, or -1 with errno set
// (EWOULDBLOCK when another holder kept it for GUI_LOCK_SECONDS).
static int take_lock(replacement_t *r)
{
  if (snprintf(r->lock_path, sizeof(r->lock_path), "%s.lock", r->path) >= (int)sizeof(r->lock_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  double deadline = monotonic_seconds() + GUI_LOCK_SECONDS;
  for (;;) {
    int fd = open(r->lock_path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EACCES) {
      // Left by another user (the superuser with this HOME, killed while
      // saving): a local lock works on a descriptor for reading too.
      fd = open(r->lock_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0)
        errno = EACCES;
    }
    if (fd < 0)
      return -1;
    while (flock(fd, LOCK_EX | LOCK_NB)) {
      int err = errno;
      if ((err != EWOULDBLOCK && err != EINTR) || monotonic_seconds() >= deadline) {
        close(fd);
        errno = err == EINTR ? EWOULDBLOCK : err;
        return -1;
      }
      usleep(LOCK_RETRY_US);
    }
    struct stat held, named;
    if (!fstat(fd, &held) && !lstat(r->lock_path, &named) && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      r->lock = fd;
      return 0;
    }
    close(fd);  // its holder removed it before we had it: try the new one
    if (monotonic_seconds() >= deadline) {
      errno = EWOULDBLOCK;
      return -1;
    }
  }
}

// Give the lock back (removing the lock file first, see take_lock); errno
// is kept.
static void release_lock(replacement_t *r)
{
  if (r->lock < 0)
    return;
  int saved = errno;
  unlink(r->lock_path);
  close(r->lock);
  r->lock = -1;
  errno = saved;
}

// Whether name is a temporary file name of ours for the file named base.
static int is_our_temp(const char *name, const char *base)
{
  size_t len = strlen(base), mark = sizeof(TEMP_MARK) - 1;
  if (strncmp(name, base, len) || strncmp(name + len, TEMP_MARK, mark) ||
      strlen(name) != len + mark + TEMP_RANDOM)
    return 0;
  for (const char *p = name + len + mark; *p; p++)
    if (!isascii((unsigned char)*p) || !isalnum((unsigned char)*p))
      return 0;
  return 1;
}

// Remove the temporary files that killed saves of path left beside it:
// regular files of this user, named as ours are, unchanged for
// STALE_TEMP_SECONDS.  Nothing else is touched; what cannot be removed
// stays.
static void remove_stale_temps(const char *path)
{
  const char *slash = strrchr(path, '/');
  std::string dir = slash ? std::string(path, (size_t)(slash - path + 1)) : std::string(".");
  const char *base = slash ? slash + 1 : path;
  DIR *d = opendir(dir.c_str());
  if (!d)
    return;
  time_t now = time(nullptr);
  while (struct dirent *e = readdir(d)) {
    if (!is_our_temp(e->d_name, base))
      continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid() || now - st.st_mtime < STALE_TEMP_SECONDS)
      continue;
    unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

const char *guiSaveReason(int err)
{
  static char text[256];
  if (err != EWOULDBLOCK)
    return strerror(err);
  snprintf(text, sizeof(text), guiString("another program kept it locked for %d seconds"), GUI_LOCK_SECONDS);
  return text;
}

// Undo guiReplaceOpen's work after it failed: the temporary file goes and
// the lock is given back; errno is kept.
static FILE *open_failed(replacement_t *r)
{
  int saved = errno;
  if (r->temp[0])
    unlink(r->temp);
  r->temp[0] = '\0';
  release_lock(r);
  errno = saved;
  return nullptr;
}

// Whether a file (not) there may be replaced: a plain file or none; 0, or
// -1 with errno set.  Its status goes into st, existed says whether it was.
static int check_target(const char *path, struct stat *st, int *existed)
{
  *existed = !stat(path, st);
  if (*existed && !S_ISREG(st->st_mode)) {
    errno = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  return 0;
}

// The first half of guiReplaceOpen: the lock of the file path ends at
// (r->path) taken and the temporary files that killed saves left removed;
// 0, or -1 with errno set and nothing held.
static int replace_lock(replacement_t *r, const char *path)
{
  memset(r, 0, sizeof(*r));
  r->lock = -1;
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  if (resolve_links(path, r->path, sizeof(r->path)))
    return -1;
  if (strlen(r->path) + sizeof(TEMP_MARK) + TEMP_RANDOM > sizeof(r->temp)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // A folder is refused before a lock file is made beside it (and checked
  // again once the file is written, which may have changed meanwhile).
  struct stat st;
  int existed;
  if (check_target(r->path, &st, &existed) || take_lock(r))
    return -1;
  remove_stale_temps(r->path);
  return 0;
}

// The second half: the temporary file beside r->path, with the old file's
// owner, group and permissions (mode for a new file); its stream, or null
// with errno set after giving the lock back.
static FILE *replace_temp(replacement_t *r, int mode)
{
  struct stat st;
  int existed;
  if (check_target(r->path, &st, &existed))
    return open_failed(r);
  r->mode = existed ? (int)(st.st_mode & 07777) : mode;
  snprintf(r->temp, sizeof(r->temp), "%s%sXXXXXX", r->path, TEMP_MARK);
  int fd = mkostemp(r->temp, O_CLOEXEC);
  if (fd < 0) {
    r->temp[0] = '\0';
    return open_failed(r);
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
    errno = saved;
    return open_failed(r);
  }
  return r->fp;
}

FILE *guiReplaceOpen(replacement_t *r, const char *path, int mode)
{
  if (replace_lock(r, path))
    return nullptr;
  return replace_temp(r, mode);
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
  if (failed)
    unlink(r->temp);
  r->temp[0] = '\0';
  release_lock(r);
  errno = saved;
  return failed ? -1 : 0;
}

void guiReplaceAbort(replacement_t *r)
{
  int saved = errno;
  if (r->fp)
    fclose(r->fp);
  r->fp = nullptr;
  if (r->temp[0])
    unlink(r->temp);
  r->temp[0] = '\0';
  release_lock(r);
  errno = saved;
}

int guiReadLines(const char *path, std::vector<std::string> &lines)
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

int guiUpdateFile(const char *path, int mode, gui_line_owner_t owner, const gui_line_change_t &change,
                  int remove_when_empty)
{
  // The lock is held from before the read to after the rename: what
  // another program wrote before it is read, and nobody writes until the
  // new file is in place.
  replacement_t r;
  if (replace_lock(&r, path))
    return -1;
  std::vector<std::string> lines;
  gui_owned_lines_t owned;
  if (guiReadLines(r.path, lines) || change(lines, owned)) {
    release_lock(&r);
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
  // the link never dangles.  The lock is still held while it goes.
  struct stat link;
  if (out.empty() && remove_when_empty && !(lstat(path, &link) == 0 && S_ISLNK(link.st_mode))) {
    int failed = unlink(r.path) && errno != ENOENT;
    release_lock(&r);
    return failed ? -1 : 0;
  }
  // The temporary file is made only now: a kill while the old file is
  // read leaves nothing behind.
  FILE *fp = replace_temp(&r, mode);
  if (!fp)
    return -1;
  if (fwrite(out.data(), 1, out.size(), fp) != out.size()) {
    guiReplaceAbort(&r);
    return -1;
  }
  return guiReplaceCommit(&r);
}

int guiRewriteFile(const char *path, int mode, gui_line_owner_t owner, const gui_owned_lines_t &owned,
                   int remove_when_empty)
{
  return guiUpdateFile(
      path, mode, owner,
      [&owned](const std::vector<std::string> &, gui_owned_lines_t &lines) {
        lines = owned;
        return 0;
      },
      remove_when_empty);
}
