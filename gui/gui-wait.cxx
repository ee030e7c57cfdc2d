// Waiting for the server without freezing: every exchange with the server
// runs on a worker thread while FLTK's event loop runs on the main thread.
//
// The client library is blocking; each request runs unchanged on a thread
// of its own, with a cancel token that ends every wait of it at once, and
// its end comes back to the main thread through Fl::awake.  One request
// runs at a time in the whole process; each names the server it talks to
// (the library's settings are only the defaults read at start-up).  Two
// ways to wait:
// - a background request (the main window's poll) calls back when it ends;
// - a request the user waits for (an action, a dialog) runs FLTK's loop
//   until it ends, so that the caller's code stays sequential.  Meanwhile
//   the windows redraw and the main window stays live, other dialogs take
//   no input, Escape or Stop cancels, and after half a second a small wait
//   window over the dialog that waits says what it waits for.
// A password the library asks for on the worker is asked on the main
// thread (the dialog runs there) while the worker waits for the answer.
//
// A job reaches the main thread only through its key: every live job sits
// in a table by key, and every message of a worker or a timer carries the
// key alone.  A job whose owner goes away is aborted (guiAbortRequest): it
// is cancelled and leaves the table, and its worker, which shares only the
// job's own record, finishes on its own; its late end finds no key and
// does nothing.  Name resolution is the one wait a cancel cannot cut
// short, so such a worker may outlive its window by many seconds; each job
// has a cancel token of its own, so that it stays cancelled whatever
// request starts meanwhile and only winds up.
#include "gui.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "gui-password.h"
#include "gui-wait.h"

namespace {

// Seconds on a clock that only moves forward.
double now_seconds()
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

// One request (or a few library calls that belong together) on its thread;
// shared by the table (while the job is live) and its worker (until it has
// finished), freed by whichever lets go last.
struct Job {
  Job() : cancel(vornCancelNew()) {}
  ~Job()
  {
    ippDelete(response);
    vornCancelFree(cancel);
  }
  Job(const Job &) = delete;
  Job &operator=(const Job &) = delete;

  gui_key_t key = 0;                // set before its worker starts
  std::string host;                 // what it talks to, for the texts
  std::function<void()> work;       // runs on the worker
  bool background = false;
  gui_done_t done = nullptr;        // background: called on the main thread at the end
  void *done_data = nullptr;
  double started = 0;
  std::thread thread;               // joined at its end, detached when aborted
  vorn_cancel_t *cancel;            // installed on its worker
  ipp_str *response = nullptr;      // a background request's answer, until done takes it
  int connected = 0;

  // Set on the main thread.
  bool cancelled = false;           // Stop, Escape, Cancel
  bool preempted = false;           // cancelled so that a user's request can run

  // Written by the worker before it says it has finished.
  std::atomic<bool> finished{false};
  ipp_status_t status = IPP_OK;
  std::string reason;
  int error = 0;                    // errno of the worker's last call

  // A call the worker asks the main thread to make (a password prompt):
  // guarded by mutex, the worker waits on cv until call_done.
  std::mutex mutex;
  std::condition_variable cv;
  std::function<void()> call;
  bool call_waiting = false;        // asked, not yet started
  bool call_running = false;        // the main thread runs it (a dialog is up)
  bool call_done = false;
};

// The engine's state; main thread only unless said otherwise.
struct Engine {
  bool ready = false;
  std::thread::id main_thread;      // written once, before the first worker
  KeyTable<Job> jobs;               // every live job
  gui_key_t running = 0;            // the request that runs (one at a time), 0 for none
  std::atomic<int> workers{0};      // workers not yet finished (aborted jobs' too); any thread
  int waiting = 0;                  // nested waits for requests the user waits for
  Fl_Window *owner = nullptr;       // the window of the innermost wait
  Fl_Window *main_window = nullptr; // shows waits in its status line
  void (*hook)(void *) = nullptr;
  void *hook_data = nullptr;
  Fl_Window *wait_window = nullptr;
  Fl_Box *wait_text = nullptr;
  char wait_label[512] = "";
  int last_cancelled = 0;           // the last request ended because the user cancelled it
};
// Never destroyed: workers of aborted jobs may still run at the program's
// end.
Engine &E = *new Engine;

// The job of the worker on this thread (null on the main thread).
thread_local Job *worker_job = nullptr;

// Seconds guiRequestShutdown gives the workers to end, in steps.
const double SHUTDOWN_WAIT = 1.0;
const double SHUTDOWN_STEP = 0.02;

// Seconds after which the wait window shows, and the tick of the texts.
const double WAIT_WINDOW_AFTER = 0.5;
const double TICK = 0.5;
// The ticks come this much after each half second of the wait.  FLTK's
// timers run on the wall clock and may fire a little early by the
// monotonic clock the wait is measured with; a tick due exactly at a
// threshold (the wait window's, the main window's Stop button) would then
// find it not yet passed, and what it shows would come a tick late.
const double TICK_LATE = 0.02;

void tick(void *);

// The job's end, posted by the worker, and ending it.
void finished_cb(void *data);
void end_job(const std::shared_ptr<Job> &job);

// The request that runs, or null.
std::shared_ptr<Job> current()
{
  return E.running ? E.jobs.find(E.running) : nullptr;
}

// A key carried by an FLTK message, and back.
void *key_data(gui_key_t key)
{
  return (void *)key;
}

gui_key_t data_key(void *data)
{
  return (gui_key_t)data;
}

// Events that carry input for a window.
bool is_input(int event)
{
  switch (event) {
  case FL_PUSH:
  case FL_RELEASE:
  case FL_DRAG:
  case FL_MOUSEWHEEL:
  case FL_KEYDOWN:
  case FL_KEYUP:
  case FL_SHORTCUT:
  case FL_PASTE:
  case FL_DND_ENTER:
  case FL_DND_DRAG:
  case FL_DND_LEAVE:
  case FL_DND_RELEASE:
  case FL_CLOSE:
    return true;
  default:
    return false;
  }
}

// Whether window w takes input while a request the user waits for runs:
// the main window (whose actions refuse to start a second request), its
// menus, the wait window and the password dialog.
bool takes_input(Fl_Window *w)
{
  if (Fl::grab() || w->menu_window() || w->tooltip_window())
    return true;
  Fl_Window *top = w->top_window() ? w->top_window() : w;
  return top == E.main_window || top == E.wait_window || top == guiPasswordWindow();
}

// Escape cancels the request under way (unless a menu has the keyboard,
// which Escape closes); while the user waits, dialogs other than the main
// window take no input.
int dispatch(int event, Fl_Window *w)
{
  if (E.running && !Fl::grab() && (event == FL_KEYDOWN || event == FL_SHORTCUT) &&
      Fl::event_key() == FL_Escape) {
    guiCancelRequest();
    return 1;
  }
  if (E.waiting > 0 && w && is_input(event) && !takes_input(w))
    return 0;
  return Fl::handle_(event, w);
}

void setup()
{
  if (E.ready)
    return;
  E.ready = true;
  E.main_thread = std::this_thread::get_id();
  // Makes Fl::awake work from other threads (the main thread holds the
  // lock except while FLTK waits for events).
  Fl::lock();
  Fl::event_dispatch(dispatch);
}

void cancel_cb(Fl_Widget *, void *)
{
  guiCancelRequest();
}

void build_wait_window()
{
  E.wait_window = new Fl_Window(360, 90, guiString("Please wait..."));
  E.wait_window->clear_border();
  Fl_Box *frame = new Fl_Box(0, 0, 360, 90);
  frame->box(FL_UP_BOX);
  E.wait_text = new Fl_Box(10, 10, 340, 35);
  E.wait_text->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  Fl_Button *cancel = new Fl_Button(260, 55, 90, 25, guiString("Cancel"));
  cancel->callback(cancel_cb);
  E.wait_window->callback(cancel_cb);
  E.wait_window->end();
}

// Show the wait window over the window that waits.
void show_wait_window()
{
  if (!E.wait_window)
    build_wait_window();
  if (E.wait_window->shown())
    return;
  // Over the middle of the window that waits, or just below a small one
  // (a wait window of its own, whose bar must stay in sight).
  Fl_Window *o = E.owner;
  Fl_Window *w = E.wait_window;
  int y = o->h() < 3 * w->h() ? o->y() + o->h() + 10 : o->y() + (o->h() - w->h()) / 2;
  w->position(o->x() + (o->w() - w->w()) / 2, y);
  // Over a modal dialog only a modal window takes clicks.
  E.wait_window->clear_modal_states();
  if (Fl::modal())
    E.wait_window->set_modal();
  else
    E.wait_window->set_non_modal();
  E.wait_window->show();
}

void hide_wait_window()
{
  if (E.wait_window && E.wait_window->shown())
    E.wait_window->hide();
}

// Tell the main window and the wait window how the wait stands.
void update_waits()
{
  std::shared_ptr<Job> job = current();
  if (job && E.waiting > 0 && E.owner && E.owner != E.main_window &&
      now_seconds() - job->started >= WAIT_WINDOW_AFTER) {
    show_wait_window();
  }
  if (E.wait_window && E.wait_window->shown()) {
    guiWaitText(E.wait_label, sizeof(E.wait_label));
    E.wait_text->label(E.wait_label);
    E.wait_window->redraw();
  }
  if (E.hook)
    E.hook(E.hook_data);
}

// Twice a second while a request runs: the texts, and the end of a
// background job whose message was lost (FLTK's queue of messages from
// other threads is bounded).
void tick(void *)
{
  std::shared_ptr<Job> job = current();
  if (!job)
    return;
  if (job->background && job->finished) {
    end_job(job);
    return;
  }
  update_waits();
  Fl::repeat_timeout(TICK, tick);
}

// The job of key has left the table: no request runs any more when it
// was the one that ran.
void forget_job(gui_key_t key)
{
  if (E.running != key)
    return;
  E.running = 0;
  Fl::remove_timeout(tick);
  if (E.waiting <= 1)
    hide_wait_window();
}

// End the job on the main thread once its worker has finished: join it,
// take it out of the table, hand its status to the main thread's library
// state, call back.  Nothing when it has left the table already.
void end_job(const std::shared_ptr<Job> &job)
{
  if (!E.jobs.find(job->key))
    return;
  if (job->thread.joinable())
    job->thread.join();
  E.jobs.remove(job->key);
  forget_job(job->key);
  vornSetPasswordCB(guiGetPassword);
  vornSetError(job->status, "%s", job->reason.c_str());
  errno = job->error;
  E.last_cancelled = job->cancelled && !job->preempted;
  if (E.hook)
    E.hook(E.hook_data);
  if (job->background && job->done) {
    gui_result_t result = {};
    result.response = job->response;
    job->response = nullptr;   // the callback deletes it
    result.connected = job->connected;
    result.status = job->status;
    vornStrlcpy(result.reason, job->reason.c_str(), sizeof(result.reason));
    result.cancelled = job->cancelled;
    result.preempted = job->preempted;
    job->done(&result, job->done_data);
    vornSetError(job->status, "%s", job->reason.c_str());
  }
}

void finished_cb(void *data)
{
  std::shared_ptr<Job> job = E.jobs.find(data_key(data));
  if (job && job->finished)
    end_job(job);
}

// Cancel job: its token ends every wait of its worker, a password it
// asked for and was not shown yet gets no answer, one on the screen is
// answered with Cancel.
void cancel_job(const std::shared_ptr<Job> &job)
{
  if (job->cancelled)
    return;
  job->cancelled = true;
  vornCancel(job->cancel);
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    if (job->call_waiting) {
      job->call_waiting = false;
      job->call_done = true;
    }
    job->cv.notify_all();   // also ends a worker's sleep
  }
  if (job->call_running && guiPasswordWindow() && guiPasswordWindow()->shown())
    guiPasswordWindow()->do_callback();
  if (E.hook)
    E.hook(E.hook_data);
}

// The worker: the job's work with its cancel token installed, then its
// status, then the message to the main thread.  Holds its share of the
// job until the very end, so the job outlives the work whether or not it
// is still in the table.
void run_worker(std::shared_ptr<Job> job)
{
  worker_job = job.get();
  vornSetCancel(job->cancel);
  job->work();
  job->status = vornLastError();
  job->reason = vornLastErrorString();
  job->error = errno;
  vornSetCancel(nullptr);
  job->work = nullptr;   // what it captured goes on this thread
  gui_key_t key = job->key;
  job->finished = true;
  worker_job = nullptr;
  job.reset();
  Fl::awake(finished_cb, key_data(key));
  E.workers--;
}

// A new job for host (not started).
std::shared_ptr<Job> new_job(const char *host)
{
  setup();
  std::shared_ptr<Job> job = std::make_shared<Job>();
  job->host = host ? host : "";
  return job;
}

// Start a job made by new_job (none may run) under a new key, with the
// password dialog as the library's password callback.
void start_job(const std::shared_ptr<Job> &job)
{
  job->started = now_seconds();
  vornSetPasswordCB(guiGetPassword);
  job->key = E.jobs.add(job);
  E.running = job->key;
  E.workers++;
  job->thread = std::thread(run_worker, job);
  Fl::remove_timeout(tick);
  Fl::add_timeout(TICK + TICK_LATE, tick);
  if (E.hook)
    E.hook(E.hook_data);
}

// The window a request the user waits for belongs to: a modal dialog, else
// the window that had the last event.
Fl_Window *waiting_window()
{
  if (Fl::modal())
    return Fl::modal();
  Fl_Window *w = Fl::first_window();
  while (w && (w->menu_window() || w->tooltip_window() || w == E.wait_window))
    w = Fl::next_window(w);
  return w ? (w->top_window() ? w->top_window() : w) : nullptr;
}

}  // namespace

gui_key_t guiNewKey(void)
{
  static gui_key_t last = 0;
  return ++last;
}

int guiMainThread(void)
{
  return !E.ready || std::this_thread::get_id() == E.main_thread;
}

int guiRunRequest(const char *host, std::function<void()> work)
{
  setup();
  // A background poll gives way to what the user asked for.
  std::shared_ptr<Job> running = current();
  if (running && running->background) {
    running->preempted = true;
    cancel_job(running);
    while (E.running == running->key) {
      Fl::wait(0.1);
      if (running->finished)
        end_job(running);
    }
  }
  std::shared_ptr<Job> other = current();
  if (other) {
    vornSetError(IPP_SERVICE_UNAVAILABLE, guiString("Another request to %s is under way."),
                 other->host.c_str());
    return 0;
  }
  std::shared_ptr<Job> job = new_job(host);
  job->work = std::move(work);
  start_job(job);
  Fl_Window *saved_owner = E.owner;
  E.owner = waiting_window();
  E.waiting++;
  // The work refers to the caller's variables: whatever happens meanwhile
  // (a cancel, the program's end), the caller waits for the worker.
  while (!job->finished)
    Fl::wait(1.0);
  end_job(job);
  E.waiting--;
  E.owner = saved_owner;
  if (!E.waiting)
    hide_wait_window();
  return 1;
}

gui_key_t guiStartRequest(const char *host, int port, ipp_str *request, const char *resource,
                          gui_done_t done, void *data, std::shared_ptr<const ipp_group_sink_t> sink)
{
  setup();
  if (E.running) {
    ippDelete(request);
    return 0;
  }
  // Its logins are filed under the host it connects to, as an action's.
  char name[HTTP_MAX_HOST];
  guiBeginOperation(host, name, sizeof(name));
  std::shared_ptr<Job> job = new_job(host);
  Job *j = job.get();   // the worker holds the job while the work runs
  std::string path = resource ? resource : "/";
  job->work = [j, port, request, path, sink]() mutable {
    http_t *http = guiConnectQuiet(j->host.c_str(), port);
    if (!http) {
      ippDelete(request);
      sink.reset();
      return;
    }
    j->connected = 1;
    j->response = guiExchange(http, request, path.c_str(), nullptr, sink.get());
    // The sink's owner has it to itself once the answer is read.
    sink.reset();
    int error = errno;
    ipp_status_t status = vornLastError();
    std::string reason = vornLastErrorString();
    httpClose(http);
    vornSetError(status, "%s", reason.c_str());
    errno = error;
  };
  job->background = true;
  job->done = done;
  job->done_data = data;
  start_job(job);
  return job->key;
}

int guiAbortRequest(gui_key_t key)
{
  std::shared_ptr<Job> job = key ? E.jobs.find(key) : nullptr;
  if (!job)
    return 0;
  cancel_job(job);
  if (!job->background)
    return 1;   // its caller waits for the worker and ends it
  E.jobs.remove(key);
  forget_job(key);
  if (job->thread.joinable())
    job->thread.detach();   // it finishes on its own, with its share of the job
  if (E.hook)
    E.hook(E.hook_data);
  return 1;
}

int guiBusy(void)
{
  std::shared_ptr<Job> job = current();
  return job && !job->background;
}

int guiRequestRunning(void)
{
  return current() != nullptr;
}

int guiLastCancelled(void)
{
  return E.last_cancelled;
}

void guiCancelRequest(void)
{
  std::shared_ptr<Job> job = current();
  if (job)
    cancel_job(job);
}

// Run the call a worker asked for, unless its job was cancelled or left
// the table meanwhile.
static void run_call(void *data)
{
  std::shared_ptr<Job> job = E.jobs.find(data_key(data));
  if (!job)
    return;
  std::function<void()> call;
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    if (!job->call_waiting)
      return;
    job->call_waiting = false;
    job->call_running = true;
    call = job->call;
  }
  call();
  std::lock_guard<std::mutex> lock(job->mutex);
  job->call_running = false;
  job->call_done = true;
  job->cv.notify_all();
}

// The awake message of a worker's call: the call runs from a timeout, where
// a dialog's nested event loop is at home.
static void call_cb(void *data)
{
  Fl::add_timeout(0.0, run_call, data);
}

int guiCallOnMain(std::function<void()> call)
{
  Job *job = worker_job;
  if (!job || guiMainThread()) {
    call();
    return 1;
  }
  std::unique_lock<std::mutex> lock(job->mutex);
  if (vornCancelled(job->cancel))
    return 0;
  job->call = std::move(call);
  job->call_waiting = true;
  job->call_done = false;
  lock.unlock();
  Fl::awake(call_cb, key_data(job->key));
  lock.lock();
  job->cv.wait(lock, [&] { return job->call_done; });
  job->call = nullptr;
  return !vornCancelled(job->cancel);
}

int guiWorkerSleep(double seconds)
{
  Job *job = worker_job;
  if (!job || guiMainThread())
    return 0;
  std::unique_lock<std::mutex> lock(job->mutex);
  job->cv.wait_for(lock, std::chrono::duration<double>(seconds),
                   [&] { return vornCancelled(job->cancel) != 0; });
  return !vornCancelled(job->cancel);
}

void guiSetWaitHook(Fl_Window *main_window, void (*hook)(void *data), void *data)
{
  E.main_window = main_window;
  E.hook = hook;
  E.hook_data = data;
}

void guiWaitText(char *buf, size_t buflen)
{
  std::shared_ptr<Job> job = current();
  if (!job) {
    if (buflen)
      buf[0] = '\0';
    return;
  }
  const char *host = job->host.c_str();
  int seconds = (int)(now_seconds() - job->started);
  if (job->cancelled) {
    snprintf(buf, buflen, guiString("Cancelling the request to %s..."), host);
    return;
  }
  switch (vornCancelWaiting(job->cancel)) {
  case VORN_WAIT_CONNECT:
    snprintf(buf, buflen, guiString("Connecting to %s... %d s"), host, seconds);
    break;
  case VORN_WAIT_HANDSHAKE:
    snprintf(buf, buflen, guiString("Securing the connection to %s... %d s"), host, seconds);
    break;
  case VORN_WAIT_SEND:
    snprintf(buf, buflen, guiString("Sending the request to %s... %d s"), host, seconds);
    break;
  case VORN_WAIT_PASSWORD:
    snprintf(buf, buflen, guiString("Waiting for the password for %s..."), host);
    break;
  default:
    snprintf(buf, buflen, guiString("Waiting for %s... %d s"), host, seconds);
    break;
  }
}

double guiWaitSeconds(void)
{
  std::shared_ptr<Job> job = current();
  return job ? now_seconds() - job->started : 0;
}

int guiRequestShutdown(void)
{
  for (gui_key_t key : E.jobs.keys())
    guiAbortRequest(key);
  for (double waited = 0; waited < SHUTDOWN_WAIT && E.workers > 0; waited += SHUTDOWN_STEP)
    Fl::wait(SHUTDOWN_STEP);
  return E.workers;
}
