// Waiting without freezing: every exchange with the server runs on a worker
// thread while FLTK's event loop runs on the main thread, and so do the
// helper programs (gui-run) and the dialogs that are waited for
// (gui-dialog): each is a job in one table by key, and one function
// (guiWaitJob) runs the loop until a job ends.
//
// The client library is blocking; each request runs unchanged on a thread
// of its own, with a cancel token that ends every wait of it at once, and
// its end comes back to the main thread through Fl::awake.  One request
// runs at a time in the whole process (the rule of which one goes first is
// in gui-wait.h); each names the server it talks to (the library's
// settings are only the defaults read at start-up).  Two ways to wait:
// - a background request (a window's poll) calls back when it ends;
// - a request the user waits for (an action, a dialog) runs FLTK's loop
//   until it ends, so that the caller's code stays sequential.  Meanwhile
//   the windows redraw and the main window stays live, other dialogs take
//   no input, Escape or Stop cancels, and after half a second a small wait
//   window over the dialog that waits says what it waits for.
// A password the library asks for on the worker is asked on the main
// thread (the dialog runs there) while the worker waits for the answer.
//
// A job reaches the main thread only through its key: every live job sits
// in the table by key, and every message of a worker, a watched pipe or a
// timer carries the key alone.  A job whose owner goes away is aborted
// (guiAbortRequest): it is cancelled and leaves the table, and its worker,
// which shares only the job's own record, finishes on its own; its late
// end finds no key and does nothing.  Name resolution is the one wait a
// cancel cannot cut short, so such a worker may outlive its window by many
// seconds; each job has a cancel token of its own, so that it stays
// cancelled whatever request starts meanwhile and only winds up.
//
// The same table answers what is busy (guiRunning): the windows ask it
// instead of keeping flags of their own.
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

// Seconds between two looks at whether a request the user waits for has
// ended (its end also wakes the loop), and at whether a background
// request that gives way to one has.
const double REQUEST_STEP = 1.0;
const double PREEMPT_STEP = 0.1;

// One request (or a few library calls that belong together) on its thread;
// shared by the table (while the job is live) and its worker (until it has
// finished), freed by whichever lets go last.
struct Job : WaitJob {
  // kind: GUI_JOB_REQUEST (the user waits for it) or GUI_JOB_POLL.
  explicit Job(int kind)
    : WaitJob(kind, kind == GUI_JOB_POLL ? PREEMPT_STEP : REQUEST_STEP), cancel_token(vornCancelNew())
  {
  }
  ~Job() override
  {
    ippDelete(response);
    vornCancelFree(cancel_token);
  }

  bool background() const { return kind == GUI_JOB_POLL; }
  bool done() override { return finished; }
  void cancel() override;

  std::string host;                 // what it talks to, for the texts
  std::function<void()> work;       // runs on the worker
  gui_done_t done_cb = nullptr;     // background: called on the main thread at the end
  void *done_data = nullptr;
  double started = 0;
  std::thread thread;               // joined at its end, detached when aborted
  vorn_cancel_t *cancel_token;      // installed on its worker
  ipp_str *response = nullptr;      // a background request's answer, until done_cb takes it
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

// An action of a window: no loop waits for it, it only names its owner
// for what runs meanwhile (guiBeginAction).
struct ActionJob : WaitJob {
  ActionJob() : WaitJob(GUI_JOB_ACTION, GUI_WAIT_FOREVER) {}
  bool done() override { return false; }
};

// The engine's state; main thread only unless said otherwise.
struct Engine {
  bool ready = false;
  std::thread::id main_thread;      // written once, before the first worker
  KeyTable<WaitJob> jobs;           // every live job of every kind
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

// The request job of key (of either kind), or null.
std::shared_ptr<Job> request_job(gui_key_t key)
{
  std::shared_ptr<WaitJob> job = key ? E.jobs.find(key) : nullptr;
  if (!job || !(job->kind & (GUI_JOB_REQUEST | GUI_JOB_POLL)))
    return nullptr;
  return std::static_pointer_cast<Job>(job);
}

// The request that runs, or null.
std::shared_ptr<Job> current()
{
  return request_job(E.running);
}

// The request the user waits for that runs or waits to run, or null.
std::shared_ptr<Job> user_request()
{
  std::shared_ptr<Job> found;
  E.jobs.each([&](gui_key_t key, const std::shared_ptr<WaitJob> &job) {
    if (job->kind == GUI_JOB_REQUEST)
      found = request_job(key);
  });
  return found;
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

// A job's deadline: it expires unless it has left the table.
void deadline_cb(void *data)
{
  std::shared_ptr<WaitJob> job = E.jobs.find(data_key(data));
  if (job)
    job->expire();
}

// Take the job of key out of the table, with its deadline.
void take_out(gui_key_t key)
{
  Fl::remove_timeout(deadline_cb, key_data(key));
  E.jobs.remove(key);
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
      vornNowSeconds() - job->started >= WAIT_WINDOW_AFTER) {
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
  if (job->background() && job->finished) {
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
  take_out(job->key);
  forget_job(job->key);
  vornSetPasswordCB(guiGetPassword);
  vornSetError(job->status, "%s", job->reason.c_str());
  errno = job->error;
  E.last_cancelled = job->cancelled && !job->preempted;
  if (E.hook)
    E.hook(E.hook_data);
  if (job->background() && job->done_cb) {
    gui_result_t result = {};
    result.response = job->response;
    job->response = nullptr;   // the callback deletes it
    result.connected = job->connected;
    result.status = job->status;
    vornStrlcpy(result.reason, job->reason.c_str(), sizeof(result.reason));
    result.cancelled = job->cancelled;
    result.preempted = job->preempted;
    job->done_cb(&result, job->done_data);
    vornSetError(job->status, "%s", job->reason.c_str());
  }
}

void finished_cb(void *data)
{
  std::shared_ptr<Job> job = request_job(data_key(data));
  if (job && job->finished)
    end_job(job);
}

// Cancel the request: its token ends every wait of its worker, a password
// it asked for and was not shown yet gets no answer, one on the screen is
// answered with Cancel.
void Job::cancel()
{
  if (cancelled)
    return;
  cancelled = true;
  vornCancel(cancel_token);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (call_waiting) {
      call_waiting = false;
      call_done = true;
    }
    cv.notify_all();   // also ends a worker's sleep
  }
  if (call_running && guiPasswordWindow() && guiPasswordWindow()->shown())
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
  vornSetCancel(job->cancel_token);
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

// A new request job of kind for host, in the table (not started).
std::shared_ptr<Job> new_job(int kind, const char *host, const void *owner)
{
  setup();
  std::shared_ptr<Job> job = std::make_shared<Job>(kind);
  job->host = host ? host : "";
  job->owner = owner;
  guiAddJob(job);
  return job;
}

// Start the worker of a job made by new_job (no request may run), with
// the password dialog as the library's password callback.
void start_job(const std::shared_ptr<Job> &job)
{
  job->started = vornNowSeconds();
  vornSetPasswordCB(guiGetPassword);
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

gui_key_t guiAddJob(std::shared_ptr<WaitJob> job, double deadline)
{
  if (!job->owner) {
    E.jobs.each([&](gui_key_t, const std::shared_ptr<WaitJob> &other) {
      if (other->kind == GUI_JOB_ACTION)
        job->owner = other->owner;   // the newest action's, as they nest
    });
  }
  gui_key_t key = E.jobs.add(job);
  job->key = key;
  if (deadline > 0)
    Fl::add_timeout(deadline, deadline_cb, key_data(key));
  return key;
}

std::shared_ptr<WaitJob> guiFindJob(gui_key_t key)
{
  return E.jobs.find(key);
}

void guiRemoveJob(gui_key_t key)
{
  take_out(key);
}

void guiWaitJob(gui_key_t key)
{
  std::shared_ptr<WaitJob> job = E.jobs.find(key);
  if (!job)
    return;
  // Only a request the user waits for holds the other windows' input and
  // shows the wait window (update_waits).
  int holds = job->kind == GUI_JOB_REQUEST;
  Fl_Window *saved_owner = E.owner;
  if (holds) {
    E.owner = waiting_window();
    E.waiting++;
  }
  while (E.jobs.find(key) && !job->done())
    Fl::wait(job->step);
  if (holds) {
    E.waiting--;
    E.owner = saved_owner;
    if (!E.waiting)
      hide_wait_window();
  }
}

std::vector<gui_key_t> guiJobKeys(int kinds)
{
  std::vector<gui_key_t> keys;
  E.jobs.each([&](gui_key_t key, const std::shared_ptr<WaitJob> &job) {
    if (job->kind & kinds)
      keys.push_back(key);
  });
  return keys;
}

int guiRunning(int kinds, const void *owner)
{
  int running = 0;
  E.jobs.each([&](gui_key_t, const std::shared_ptr<WaitJob> &job) {
    if (!owner || job->owner == owner)
      running |= job->kind;
  });
  return running & kinds;
}

void guiBeginAction(const void *owner)
{
  std::shared_ptr<WaitJob> action = std::make_shared<ActionJob>();
  action->owner = owner;
  guiAddJob(action);
}

void guiEndAction(const void *owner)
{
  gui_key_t newest = 0;
  E.jobs.each([&](gui_key_t key, const std::shared_ptr<WaitJob> &job) {
    if (job->kind == GUI_JOB_ACTION && job->owner == owner)
      newest = key;
  });
  take_out(newest);
}

int guiMainThread(void)
{
  return !E.ready || std::this_thread::get_id() == E.main_thread;
}

int guiRunRequest(const char *host, std::function<void()> work)
{
  setup();
  std::shared_ptr<Job> other = user_request();
  if (other) {
    vornSetError(IPP_SERVICE_UNAVAILABLE, guiString("Another request to %s is under way."),
                 other->host.c_str());
    return 0;
  }
  // In the table from now on, so that no background request starts in
  // front of it (guiStartRequest), not even from the done of the one that
  // gives way below.
  std::shared_ptr<Job> job = new_job(GUI_JOB_REQUEST, host, nullptr);
  job->work = std::move(work);
  std::shared_ptr<Job> running = current();
  if (running) {
    // A background request gives way to what the user asked for; its
    // done is called (preempted) before this one starts.
    running->preempted = true;
    running->cancel();
    guiWaitJob(running->key);
    end_job(running);
  }
  start_job(job);
  // The work refers to the caller's variables: whatever happens meanwhile
  // (a cancel, the program's end), the caller waits for the worker.
  guiWaitJob(job->key);
  end_job(job);
  return 1;
}

gui_key_t guiStartRequest(const char *host, int port, ipp_str *request, const char *resource,
                          gui_done_t done, void *data, std::shared_ptr<const ipp_group_sink_t> sink)
{
  setup();
  if (E.running || user_request()) {
    ippDelete(request);
    return 0;
  }
  // Its logins are filed under the host it connects to, as an action's.
  char name[HTTP_MAX_HOST];
  guiBeginOperation(host, name, sizeof(name));
  std::shared_ptr<Job> job = new_job(GUI_JOB_POLL, host, data);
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
  job->done_cb = done;
  job->done_data = data;
  start_job(job);
  return job->key;
}

int guiAbortRequest(gui_key_t key)
{
  std::shared_ptr<Job> job = request_job(key);
  if (!job)
    return 0;
  job->cancel();
  if (!job->background())
    return 1;   // its caller waits for the worker and ends it
  take_out(key);
  forget_job(key);
  if (job->thread.joinable())
    job->thread.detach();   // it finishes on its own, with its share of the job
  if (E.hook)
    E.hook(E.hook_data);
  return 1;
}

int guiLastCancelled(void)
{
  return E.last_cancelled;
}

void guiCancelRequest(void)
{
  std::shared_ptr<Job> job = current();
  if (job)
    job->cancel();
}

// Run the call a worker asked for, unless its job was cancelled or left
// the table meanwhile.
static void run_call(void *data)
{
  std::shared_ptr<Job> job = request_job(data_key(data));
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
  if (vornCancelled(job->cancel_token))
    return 0;
  job->call = std::move(call);
  job->call_waiting = true;
  job->call_done = false;
  lock.unlock();
  Fl::awake(call_cb, key_data(job->key));
  lock.lock();
  job->cv.wait(lock, [&] { return job->call_done; });
  job->call = nullptr;
  return !vornCancelled(job->cancel_token);
}

int guiWorkerSleep(double seconds)
{
  Job *job = worker_job;
  if (!job || guiMainThread())
    return 0;
  std::unique_lock<std::mutex> lock(job->mutex);
  job->cv.wait_for(lock, std::chrono::duration<double>(seconds),
                   [&] { return vornCancelled(job->cancel_token) != 0; });
  return !vornCancelled(job->cancel_token);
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
  int seconds = (int)(vornNowSeconds() - job->started);
  if (job->cancelled) {
    snprintf(buf, buflen, guiString("Cancelling the request to %s..."), host);
    return;
  }
  switch (vornCancelWaiting(job->cancel_token)) {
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
  return job ? vornNowSeconds() - job->started : 0;
}

int guiRequestShutdown(void)
{
  for (gui_key_t key : guiJobKeys(GUI_JOB_REQUEST | GUI_JOB_POLL))
    guiAbortRequest(key);
  for (double waited = 0; waited < SHUTDOWN_WAIT && E.workers > 0; waited += SHUTDOWN_STEP)
    Fl::wait(SHUTDOWN_STEP);
  return E.workers;
}
