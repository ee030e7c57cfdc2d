// Running a helper program (the SAMBA client programs, the local USB
// backend) without a shell and without freezing the windows: the run is a
// job of the wait engine (gui-wait.h), which runs FLTK's loop until it
// ends; the child's output is read through a pipe that FLTK watches,
// within bounds of line length, lines and bytes, and the job's deadline
// ends the child at its time limit.
#include "gui.h"
#include "gui-wait.h"

#include <FL/Fl.H>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

extern char **environ;

// Seconds between the polite end (SIGTERM) and the forced one (SIGKILL).
static const double KILL_GRACE = 1.0;
// How often a child that closed its output is checked for its exit.
static const double REAP_STEP = 0.02;

// The program being run: a job of the wait engine (one at a time,
// guiRunCancel acts on it).  Its output pipe's watch and its time limit
// reach it through its key only.
struct ProgramJob : WaitJob {
  ProgramJob() : WaitJob(GUI_JOB_PROGRAM, REAP_STEP) {}
  bool done() override;
  void cancel() override;
  void expire() override;

  pid_t pid = -1;
  int fd = -1;                 // read end of the output pipe, -1 after its end
  std::string pending;         // the line being read, at most GUI_RUN_MAX_LINE + 1 bytes
  int dropping = 0;            // the line being read is too long or holds a NUL byte
  size_t bytes = 0;            // bytes read so far, at most GUI_RUN_MAX_BYTES
  int lines = 0;               // line ends read so far, at most GUI_RUN_MAX_LINES
  gui_line_cb_t line_cb = nullptr;
  void *data = nullptr;
  int timed_out = 0, cancelled = 0;
  int overflow = 0;            // GUI_RUN_TOO_MANY_LINES or _BYTES once a bound is passed
  int status = 0;              // waitpid's, once reaped
  double ending_since = -1;    // when it was told to end (time limit, Cancel, a bound)
};

// Hand the line read so far to the callback (without a CR before its
// end) unless it was dropped, and start the next one.
static void finish_line(ProgramJob *r)
{
  if (!r->pending.empty() && r->pending.back() == '\r')
    r->pending.pop_back();
  if (!r->dropping && r->pending.size() <= GUI_RUN_MAX_LINE && r->line_cb && !r->cancelled)
    r->line_cb(r->pending.c_str(), r->data);
  r->pending.clear();
  r->dropping = 0;
}

// Add len bytes of a line (no line end among them) to the line read so
// far; a line that grows too long or holds a NUL byte is dropped, and
// nothing more of it is kept.
static void keep_part(ProgramJob *r, const char *part, size_t len)
{
  if (r->dropping)
    return;
  // One byte more than the bound, for the CR of a CR LF end.
  if (r->pending.size() + len > GUI_RUN_MAX_LINE + 1 || memchr(part, '\0', len)) {
    r->dropping = 1;
    r->pending.clear();
    return;
  }
  r->pending.append(part, len);
}

// Take in n bytes of output: each complete line goes to the callback, and
// a bound passed ends the run with what came before it (the rest is
// never looked at).
static void take_output(ProgramJob *r, const char *buf, size_t n)
{
  if (n > GUI_RUN_MAX_BYTES - r->bytes) {
    n = GUI_RUN_MAX_BYTES - r->bytes;
    r->overflow = GUI_RUN_TOO_MANY_BYTES;
  }
  r->bytes += n;
  const char *p = buf, *end = buf + n;
  while (p < end) {
    // A byte after the last line end allowed is one line too many.
    if (r->lines >= GUI_RUN_MAX_LINES) {
      r->overflow = GUI_RUN_TOO_MANY_LINES;
      break;
    }
    const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
    keep_part(r, p, (size_t)((nl ? nl : end) - p));
    if (!nl)
      break;
    r->lines++;
    finish_line(r);
    p = nl + 1;
  }
}

// Stop watching and close the output pipe; at_end: the output ended, and
// its last line without a line end is handed on too.
static void stop_reading(ProgramJob *r, int at_end)
{
  if (r->fd < 0)
    return;
  Fl::remove_fd(r->fd);
  close(r->fd);
  r->fd = -1;
  if (at_end && !r->pending.empty())
    finish_line(r);
  r->pending.clear();
  r->pending.shrink_to_fit();
}

// End the child and everything it started (it leads its own process group).
static void end_child(ProgramJob *r)
{
  if (r->ending_since < 0)
    r->ending_since = vornNowSeconds();
  kill(-r->pid, SIGTERM);
  kill(r->pid, SIGTERM);
}

// Read what the child printed; the end of its output, or a bound passed,
// stops the reading.  data is the run's key.
static void output_ready(int fd, void *data)
{
  std::shared_ptr<WaitJob> job = guiFindJob((gui_key_t)data);
  if (!job || job->kind != GUI_JOB_PROGRAM)
    return;
  ProgramJob *r = static_cast<ProgramJob *>(job.get());
  char buf[8192];
  ssize_t n = read(fd, buf, sizeof(buf));
  if (n < 0 && (errno == EINTR || errno == EAGAIN))
    return;
  if (n <= 0) {
    stop_reading(r, 1);
    return;
  }
  take_output(r, buf, (size_t)n);
  if (r->overflow) {
    end_child(r);
    stop_reading(r, 0);
  }
}

// The time limit: end the child.
void ProgramJob::expire()
{
  timed_out = 1;
  end_child(this);
}

void ProgramJob::cancel()
{
  if (cancelled)
    return;
  cancelled = 1;
  end_child(this);
}

// Done once the child has exited and its output is read; a child told to
// end stops being read (a grandchild may keep the pipe open) and is
// killed after a grace time.
bool ProgramJob::done()
{
  if (ending_since >= 0) {
    if (vornNowSeconds() - ending_since >= KILL_GRACE) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
    }
    stop_reading(this, 0);
  }
  if (fd >= 0)
    return false;
  pid_t reaped = waitpid(pid, &status, WNOHANG);
  return reaped == pid || (reaped < 0 && errno != EINTR);
}

// The trace line of a command: its arguments joined by blanks.
static void trace_command(const char *const *argv)
{
  std::string line;
  for (int i = 0; argv[i]; i++) {
    if (i)
      line += ' ';
    line += argv[i];
  }
  printf("Running command: %s\n", line.c_str());
  fflush(stdout);
}

// The child's environment: ours with the extra entries replacing or adding
// names.  The strings stay owned by environ and env.
static std::vector<char *> child_environment(const char *const *env)
{
  std::vector<char *> out;
  for (char **e = environ; e && *e; e++) {
    const char *eq = strchr(*e, '=');
    size_t len = eq ? (size_t)(eq - *e) : strlen(*e);
    int replaced = 0;
    for (int i = 0; env && env[i]; i++)
      if (!strncmp(env[i], *e, len) && env[i][len] == '=')
        replaced = 1;
    if (!replaced)
      out.push_back(*e);
  }
  for (int i = 0; env && env[i]; i++)
    out.push_back((char *)env[i]);
  out.push_back(nullptr);
  return out;
}

int guiRunProgram(const char *const *argv, const char *const *env, double timeout, int flags,
                  gui_line_cb_t line_cb, void *data)
{
  if (!argv || !argv[0] || guiRunning(GUI_JOB_PROGRAM)) {
    errno = argv && argv[0] ? EBUSY : EINVAL;
    return GUI_RUN_FAILED;
  }
  int tracing = getenv("DEBUG") != nullptr;
  if (tracing)
    trace_command(argv);

  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) < 0)
    return GUI_RUN_FAILED;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  if (flags & GUI_RUN_MERGE_STDERR)
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  else if (!tracing)
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);

  std::vector<char *> envp = child_environment(env);
  pid_t pid = -1;
  int err = posix_spawn(&pid, argv[0], &actions, &attr, (char *const *)argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(pipefd[1]);
  if (err) {
    close(pipefd[0]);
    errno = err;
    return GUI_RUN_FAILED;
  }

  std::shared_ptr<ProgramJob> run = std::make_shared<ProgramJob>();
  run->pid = pid;
  run->fd = pipefd[0];
  run->line_cb = line_cb;
  run->data = data;
  gui_key_t key = guiAddJob(run, timeout);
  fcntl(run->fd, F_SETFL, fcntl(run->fd, F_GETFL) | O_NONBLOCK);
  Fl::add_fd(run->fd, FL_READ, output_ready, (void *)key);

  // The loop runs until the child has exited and its output is read.
  guiWaitJob(key);
  guiRemoveJob(key);
  stop_reading(run.get(), 0);
  if (run->cancelled)
    return GUI_RUN_CANCELLED;
  if (run->overflow)
    return run->overflow;
  if (run->timed_out)
    return GUI_RUN_TIMEOUT;
  if (WIFEXITED(run->status))
    return WEXITSTATUS(run->status);
  return GUI_RUN_SIGNAL;
}

std::string guiRunLimitText(int status, const char *program)
{
  char text[1280];
  if (status == GUI_RUN_TOO_MANY_LINES)
    snprintf(text, sizeof(text), guiString("%s printed more than %d lines; its output was cut."),
             program, (int)GUI_RUN_MAX_LINES);
  else if (status == GUI_RUN_TOO_MANY_BYTES)
    snprintf(text, sizeof(text), guiString("%s printed more than %d MiB; its output was cut."),
             program, (int)(GUI_RUN_MAX_BYTES >> 20));
  else
    return "";
  return text;
}

void guiRunCancel(void)
{
  for (gui_key_t key : guiJobKeys(GUI_JOB_PROGRAM))
    guiFindJob(key)->cancel();
}
