// The wait engine under the request services of gui-request and gui-dests,
// the helper programs of gui-run and the dialog loop of gui-dialog (not for
// windows, which use those services): every job that runs while FLTK's loop
// runs sits in one table by key, and one function runs the loop until a job
// ends.
//
// The preemption rule.  One request runs at a time in the whole process.
// - A request the user waits for (guiRunRequest) goes first.  From the
//   moment it is asked for until it has ended, no background request
//   starts: guiStartRequest returns 0, whoever calls it (a done callback,
//   a timer, a callback of the loop that waits).  A background request
//   that runs when it is asked for is cancelled (its done is called with
//   preempted set) and the user's request starts once that one has ended.
//   A second request the user waits for is refused at once (guiRunRequest
//   returns 0, "Another request to HOST is under way."), never queued.
// - A background request starts only while no request runs or waits to
//   run.  Its owner puts off one that was refused (the main window tries
//   again a second later), so that a poll asked for while the user's
//   request runs or waits runs only after that request has ended, never
//   inside its wait.
// - A helper program or a dialog's wait holds no request: a poll that ends
//   meanwhile shows its answer, and a poll asked for meanwhile may start.
//   Only an action holds its window's polls (guiBeginAction): the main
//   window runs the poll asked for during one when the action ends.
#ifndef CALVERO_GUI_WAIT_H
#define CALVERO_GUI_WAIT_H

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "gui.h"

// A new key for a job of an engine that runs something while FLTK's loop
// runs (never 0, never handed out twice: one count for every engine, so a
// key names one job of one engine).  Main thread only.
gui_key_t guiNewKey(void);

// The live jobs of an engine by key (main thread only).  A message from a
// worker or a timer carries a job's key alone and reaches the job through
// find(); once the job has left the table (it ended, was aborted, its
// owner went) the key finds nothing, and as keys are never reused it never
// finds a later job either.  T is the engine's record, shared with what
// still works on it (a worker thread): leaving the table ends only the
// table's share.
template <class T>
class KeyTable {
 public:
  // Put job into the table under a new key; returns the key.
  gui_key_t add(std::shared_ptr<T> job)
  {
    gui_key_t key = guiNewKey();
    jobs_[key] = std::move(job);
    return key;
  }
  // The job of key, or null when it is not (or no longer) in the table.
  std::shared_ptr<T> find(gui_key_t key) const
  {
    auto it = jobs_.find(key);
    return it == jobs_.end() ? nullptr : it->second;
  }
  // Take the job of key out of the table; returns it, or null when it was
  // not in it.
  std::shared_ptr<T> remove(gui_key_t key)
  {
    auto it = jobs_.find(key);
    if (it == jobs_.end())
      return nullptr;
    std::shared_ptr<T> job = std::move(it->second);
    jobs_.erase(it);
    return job;
  }
  // The keys in the table, oldest first.
  std::vector<gui_key_t> keys() const
  {
    std::vector<gui_key_t> all;
    for (const auto &entry : jobs_)
      all.push_back(entry.first);
    return all;
  }
  bool empty() const { return jobs_.empty(); }
  // Call f(key, job) for each job, oldest first (f must not change the
  // table).
  template <class F>
  void each(F f) const
  {
    for (const auto &entry : jobs_)
      f(entry.first, entry.second);
  }

 private:
  std::map<gui_key_t, std::shared_ptr<T>> jobs_;
};

// Seconds of a wait that only an event ends (FLTK's own "forever").
const double GUI_WAIT_FOREVER = 1e20;

// A job of the engine: a request, a helper program, a dialog's wait or an
// action (a GUI_JOB_ kind).  Each kind's module derives its record from
// this one; the engine's table holds it while it runs (main thread only,
// but for what a derived record shares with its worker).
class WaitJob {
 public:
  // step: the longest pass of FLTK's loop while it is waited for, in
  // seconds (done() is asked after each).
  WaitJob(int kind, double step) : kind(kind), step(step) {}
  virtual ~WaitJob() = default;
  WaitJob(const WaitJob &) = delete;
  WaitJob &operator=(const WaitJob &) = delete;

  const int kind;               // a GUI_JOB_ value
  const double step;
  gui_key_t key = 0;            // set as it enters the table
  const void *owner = nullptr;  // whose it is (see guiRunning)

  // Whether it has ended, asked after each pass of the loop that waits for
  // it; it may move the job on (reap a program that has exited).
  virtual bool done() = 0;
  // Cancel it (Escape, Stop, a Cancel button): it ends soon after.
  virtual void cancel() {}
  // Its deadline has passed: it ends soon after.
  virtual void expire() {}
};

// Put job into the table under a new key; returns the key.  A job without
// an owner becomes the owner's of the action that runs (the newest), if
// any.  With a deadline (seconds, > 0) its expire() is called then unless
// it has left the table.
gui_key_t guiAddJob(std::shared_ptr<WaitJob> job, double deadline = 0);
// The job of key while it is in the table, else null.
std::shared_ptr<WaitJob> guiFindJob(gui_key_t key);
// Take the job of key out of the table (nothing when it is not in it).
void guiRemoveJob(gui_key_t key);
// The keys of the jobs of kinds (GUI_JOB_ bits) in the table, oldest first.
std::vector<gui_key_t> guiJobKeys(int kinds);
// Run FLTK's event loop until the job of key is done() or has left the
// table, as its kind waits: a request the user waits for holds the input
// of every window but the main window (and its menus, the wait window and
// the password dialog), shows a wait window over the window that waits
// after half a second, and Escape cancels it; a program or a dialog leaves
// the windows as they are.  The job stays in the table: its caller takes
// it out when it has read its end.
void guiWaitJob(gui_key_t key);

// Run work on a worker thread for a request to host that the user waits
// for, and run FLTK's event loop until it has finished (see gui-wait.cxx).
// A background request that runs is cancelled first.  Afterwards this
// thread's vornLastError, vornLastErrorString and errno are the worker's.
// Returns 1, or 0 without running it when another request the user waits
// for runs (vornLastErrorString says so).
int guiRunRequest(const char *host, std::function<void()> work);
// 1 on the main thread (the one that started the first request), 0 on a
// worker.
int guiMainThread(void);
// From a worker: run call on the main thread and wait until it has run;
// 0 when the request was cancelled first (then call did not run or its
// result is not used).  On the main thread call runs at once.
int guiCallOnMain(std::function<void()> call);
// From a worker: wait for seconds; 0 when the request was cancelled
// meanwhile.
int guiWorkerSleep(double seconds);

#endif
