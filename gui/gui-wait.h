// The engine under the request services of gui-request and gui-dests (not
// for windows, which use those services): running library calls on a
// worker thread while FLTK's loop runs.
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

 private:
  std::map<gui_key_t, std::shared_ptr<T>> jobs_;
};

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
