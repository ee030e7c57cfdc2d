// The engine under the request services of gui-request and gui-dests (not
// for windows, which use those services): running library calls on a
// worker thread while FLTK's loop runs.
#ifndef CALVERO_GUI_WAIT_H
#define CALVERO_GUI_WAIT_H

#include <functional>

#include "gui.h"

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
