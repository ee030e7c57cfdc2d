// A request the user waits for, from a dialog: FLTK's loop runs while the
// worker waits for the server, the dialog takes no input meanwhile, a
// second request is refused rather than queued, the wait window says what
// is awaited and for how long, and cancelling ends the wait at once.  A
// background request whose window went away before its end finds nothing
// at its end, even when its worker hangs in a name lookup.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "PrinterManager.h"
#include "gui-wait.h"
#include "guitest.h"
#include "testenv.h"

namespace {

// Name lookups of HELD_HOST off the main thread wait until the test lets
// them go and then look up 127.0.0.1: a lookup that hangs, the one wait of
// a request that a cancel cannot cut short.  Other lookups go straight on.
const char HELD_HOST[] = "held-lookup.invalid";
class HeldLookups {
 public:
  // Hold the lookups from now on (counting afresh), or let them go.
  void hold()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = true;
    released_ = 0;
  }
  void release()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    cv_.notify_all();
  }
  // Lookups held now, and those let go since hold().
  int waiting()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
  }
  int released()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
  }
  // A lookup of HELD_HOST: returns when it is let go (at once on the main
  // thread, whose loop the test runs).
  void lookup()
  {
    if (std::this_thread::get_id() == main_thread_)
      return;
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_++;
    cv_.wait(lock, [this] { return !holding_; });
    waiting_--;
    released_++;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  bool holding_ = false;
  int waiting_ = 0;
  int released_ = 0;
};
HeldLookups held;

// Lets the held lookups go at the end of its scope, whatever failed.
struct ReleaseLookups {
  ~ReleaseLookups() { held.release(); }
};

}  // namespace

extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **res)
{
  typedef int (*lookup_t)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
  static lookup_t next = (lookup_t)dlsym(RTLD_NEXT, "getaddrinfo");
  if (node && !strcmp(node, HELD_HOST)) {
    held.lookup();
    node = "127.0.0.1";
  }
  return next(node, service, hints, res);
}

namespace {
// Connects to this port (0: none) act as if the connection was made at
// once, and the request is cancelled just then: the moment a cancel
// comes that no wait of the library has watched.
std::atomic<int> cancelAtConnect{0};
}  // namespace

extern "C" int connect(int fd, const struct sockaddr *addr, socklen_t len)
{
  typedef int (*connect_t)(int, const struct sockaddr *, socklen_t);
  static connect_t next = (connect_t)dlsym(RTLD_NEXT, "connect");
  int r = next(fd, addr, len);
  int port = cancelAtConnect.load();
  if (!port || addr->sa_family != AF_INET ||
      ntohs(((const struct sockaddr_in *)addr)->sin_port) != port)
    return r;
  if (r < 0 && errno == EINPROGRESS) {
    struct pollfd made = {fd, POLLOUT, 0};
    if (poll(&made, 1, 5000) != 1)
      return r;
    r = 0;
  }
  vorn_cancel_t *token = vornSetCancel(nullptr);
  vornSetCancel(token);
  vornCancel(token);
  return r;
}

namespace {

// The threads of this process.
int threadCount()
{
  // A sanitizer's runtime starts a thread of its own along with the first
  // thread the process makes: it is made here, so that it counts among
  // the threads there were before.
  static const bool runtime_started = (std::thread([] {}).join(), true);
  (void)runtime_started;
  int n = 0;
  DIR *dir = opendir("/proc/self/task");
  while (dir && readdir(dir))
    n++;
  if (dir)
    closedir(dir);
  return n - 2;   // "." and ".."
}

// Run the loop until the process is back to threads threads (the old
// workers have ended; each posts its end just before); false after 10 s.
bool threadsBackTo(int threads)
{
  return runUntil([threads] { return threadCount() <= threads; }, 10);
}

// The shown window whose title is label, or null.
Fl_Window *shownWindow(const char *label)
{
  for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && !strcmp(w->label(), label))
      return w;
  return nullptr;
}

// Counts the passes of a timer every 0.1 s.
void tick(void *data)
{
  ++*(int *)data;
  Fl::repeat_timeout(0.1, tick, data);
}

double since(std::chrono::steady_clock::time_point t)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(Waiting, ADialogsRequestKeepsTheLoopRunningAndCancelsAtOnce)
{
  REQUIRE_DISPLAY();
  TestHome home;
  RefServer server;
  ASSERT_TRUE(server.start("basic", {"--fault", "delay=30"}));
  BoxRecorder boxes;

  Fl_Double_Window dialog(300, 100, "A dialog");
  int clicks = 0;
  Fl_Button button(10, 10, 100, 30, "Press");
  button.callback([](Fl_Widget *, void *data) { ++*(int *)data; }, &clicks);
  dialog.end();
  dialog.show();
  ASSERT_TRUE(runUntil([&] { return dialog.visible() != 0; }, 5));

  int ticks = 0, second = -1;
  std::string waitText;
  bool waitShown = false;
  Fl::add_timeout(0.1, tick, &ticks);
  later(0.8, [&] {
    // A click on the dialog while it waits does nothing.
    Fl::e_x = button.x() + 5;
    Fl::e_y = button.y() + 5;
    Fl::e_x_root = dialog.x() + Fl::e_x;
    Fl::e_y_root = dialog.y() + Fl::e_y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    Fl::handle(FL_PUSH, &dialog);
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, &dialog);
    // A second request is refused at once, not queued behind the first.
    second = guiConnectQuiet("127.0.0.1", server.port()) != nullptr;
    Fl_Window *wait = shownWindow("Please wait...");
    waitShown = wait != nullptr;
    char text[256];
    guiWaitText(text, sizeof(text));
    waitText = text;
  });
  later(1.5, [] { guiCancelRequest(); });

  auto started = std::chrono::steady_clock::now();
  ipp_str *response = guiRequest("127.0.0.1", server.port(), guiNewRequest(VORN_GET_PRINTERS), "/",
                                 nullptr, "unsent", "refused %s");
  double took = since(started);
  Fl::remove_timeout(tick, &ticks);

  EXPECT_EQ(nullptr, response);
  EXPECT_TRUE(guiRequestCancelled());
  EXPECT_LT(took, 10.0) << "the cancel ends the wait, not the server's answer";
  EXPECT_GE(ticks, 5) << "FLTK's loop ran while the request waited";
  EXPECT_EQ(0, clicks) << "the dialog took a click while it waited";
  EXPECT_EQ(0, second) << "a second request started while one ran";
  EXPECT_TRUE(waitShown) << "no wait window after half a second";
  EXPECT_EQ(0u, waitText.find("Waiting for 127.0.0.1...")) << waitText;
  EXPECT_TRUE(boxes.saw("The request was cancelled.")) << boxes.texts();
  EXPECT_EQ(nullptr, shownWindow("Please wait...")) << "the wait window stays after the wait";

  // Once the wait is over the dialog takes input again.
  boxes.clear();
  button.do_callback();
  EXPECT_EQ(1, clicks);
}

// A main window deleted while its poll waits (for a server that never
// answers, or in a name lookup that a cancel cannot end) is not called
// back when the poll's worker ends later, and the next window of the
// process lists at once, even while the old lookup still hangs.
TEST(Waiting, AWindowGoneBeforeItsPollEndsIsNotCalledBack)
{
  REQUIRE_DISPLAY();
  TestHome home;
  BoxRecorder boxes;
  RefServer server;
  ASSERT_TRUE(server.start("basic"));
  const std::string port = std::to_string(server.port());
  ReleaseLookups releasing;
  static const struct {
    const char *name;
    const char *host;
    bool lookup_hangs;
  } rows[] = {
    {"the server never answers", "127.0.0.1", false},
    {"the name lookup hangs", HELD_HOST, true},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    int threads = threadCount();
    held.hold();
    server.clearLog();
    server.control({{"fault", {{"kind", "silent"}, {"operation", "VORN-Get-Printers"}}}});
    std::string uri = std::string("ipp://") + r.host + ":" + port + "/printers/";
    PrinterManager *pm = new PrinterManager(uri.c_str());
    if (r.lookup_hangs)
      ASSERT_TRUE(runUntil([] { return held.waiting() == 1; }, 10));
    else
      ASSERT_TRUE(runUntil([&] { return !server.ippRequests("VORN-Get-Printers").empty(); }, 10));
    delete pm;

    server.control({{"clear_faults", true}});
    PrinterManager *next = new PrinterManager(("ipp://127.0.0.1:" + port + "/printers/").c_str());
    EXPECT_TRUE(settle(next)) << "the next window's poll waits for the old one";
    EXPECT_EQ(7, next->infoList->size());
    EXPECT_EQ(r.lookup_hangs ? 1 : 0, held.waiting()) << "the old lookup ended first";

    // The old worker ends (its lookup let go), and its end finds nothing.
    held.release();
    EXPECT_TRUE(threadsBackTo(threads)) << "the old worker still runs";
    EXPECT_EQ(r.lookup_hangs ? 1 : 0, held.released());
    runFor(0.3);
    EXPECT_STREQ("7 printer(s) found.", next->statusBar->label());
    EXPECT_EQ("", boxes.texts());
    delete next;
  }
}

// A listening socket on 127.0.0.1 that is never accepted from: whatever a
// client does reaches its queue.
class Listener {
 public:
  Listener()
  {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(fd_, (struct sockaddr *)&a, sizeof(a)) || listen(fd_, 8) ||
        getsockname(fd_, (struct sockaddr *)&a, &len))
      ADD_FAILURE() << "no listener: " << strerror(errno);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  // Whether a connection waits to be accepted.
  bool connected() const
  {
    struct pollfd p = {fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
  // The bytes the next connection sent before its client closed it.
  std::string received() const
  {
    int c = accept(fd_, nullptr, nullptr);
    std::string bytes;
    char buf[4096];
    ssize_t n;
    struct pollfd p = {c, POLLIN, 0};
    while (c >= 0 && poll(&p, 1, 5000) == 1 && (n = read(c, buf, sizeof(buf))) > 0)
      bytes.append(buf, (size_t)n);
    if (c >= 0)
      close(c);
    return bytes;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A request cancelled before anything went out sends nothing at all: the
// user cancels while the name lookup hangs (the one wait a cancel cannot
// cut short), and the lookup then returns; or the cancel comes as the
// connection is made at once, before the TLS handshake's first record.
TEST(Waiting, ARequestCancelledBeforeItWentOutSendsNothing)
{
  REQUIRE_DISPLAY();
  TestHome home;
  BoxRecorder boxes;
  ReleaseLookups releasing;
  {
    SCOPED_TRACE("cancelled in the name lookup");
    Listener listener;
    held.hold();
    later(0.3, [] {
      guiCancelRequest();
      held.release();
    });
    ipp_str *response = guiRequest(HELD_HOST, listener.port(), guiNewRequest(VORN_GET_PRINTERS), "/",
                                   nullptr, "unsent", "refused %s");
    EXPECT_EQ(nullptr, response);
    EXPECT_TRUE(guiRequestCancelled());
    EXPECT_EQ(1, held.released()) << "the lookup was not held";
    EXPECT_FALSE(listener.connected()) << "a cancelled request connected after its lookup";
  }
  {
    SCOPED_TRACE("cancelled as the connection is made");
    Listener listener;
    cancelAtConnect = listener.port();
    http_t *http = nullptr;
    int error = 0;
    std::thread worker([&] {
      vorn_cancel_t *token = vornCancelNew();
      vornSetCancel(token);
      http = httpConnectEncrypt("127.0.0.1", listener.port(), HTTP_ENCRYPT_ALWAYS);
      error = errno;
      vornSetCancel(nullptr);
      vornCancelFree(token);
    });
    worker.join();
    cancelAtConnect = 0;
    EXPECT_EQ(nullptr, http);
    EXPECT_EQ(ECANCELED, error);
    EXPECT_EQ(0u, listener.received().size()) << "the handshake went out after the cancel";
    httpClose(http);
  }
}

// What a background request's end brought, counted by done_count.
struct Ends {
  int count = 0;
  int answered = 0;   // with a successful answer
};

void done_count(gui_result_t *result, void *data)
{
  Ends *ends = (Ends *)data;
  ends->count++;
  if (result->response && result->response->status_code == IPP_OK)
    ends->answered++;
  ippDelete(result->response);
}

// The table's contract: a key names its job until the job leaves, then
// nothing, and no later job of any table gets it again.
TEST(KeyTable, ARemovedKeyFindsNothingAndIsNeverReused)
{
  KeyTable<std::string> table;
  gui_key_t a = table.add(std::make_shared<std::string>("a"));
  gui_key_t b = table.add(std::make_shared<std::string>("b"));
  EXPECT_NE(0u, a);
  EXPECT_NE(a, b);
  std::shared_ptr<std::string> taken = table.remove(a);
  ASSERT_TRUE(taken);
  EXPECT_EQ("a", *taken) << "the record goes to whoever takes it out";
  EXPECT_EQ(nullptr, table.find(a)) << "a late message for a removed key";
  EXPECT_EQ(nullptr, table.remove(a));
  gui_key_t c = table.add(std::make_shared<std::string>("c"));
  KeyTable<int> other;
  gui_key_t d = other.add(std::make_shared<int>(4));
  EXPECT_TRUE(a != c && a != d && b != c && b != d && c != d)
      << a << " " << b << " " << c << " " << d;
  EXPECT_EQ(nullptr, table.find(a)) << "a removed key found a later job";
  EXPECT_EQ(nullptr, table.find(d)) << "another table's key";
  EXPECT_EQ(nullptr, table.find(0));
  ASSERT_TRUE(table.find(b));
  EXPECT_EQ("b", *table.find(b));
  EXPECT_EQ((std::vector<gui_key_t>{b, c}), table.keys());
}

// An aborted background request leaves at once: the next one runs while
// the old worker still hangs in its lookup, the old one's end (which comes
// while the next one runs) calls nothing, and at the program's end a
// worker that hangs is given a moment and then left.
TEST(Waiting, AnAbortedRequestsLateEndCallsNothing)
{
  REQUIRE_DISPLAY();
  TestHome home;
  RefServer server;
  ASSERT_TRUE(server.start("basic", {"--fault", "delay=1,op=VORN-Get-Printers"}));
  int threads = threadCount();
  Ends aborted, next;
  ReleaseLookups releasing;

  held.hold();
  gui_key_t key = guiStartRequest(HELD_HOST, server.port(), guiNewRequest(VORN_GET_PRINTERS), "/",
                                  done_count, &aborted);
  ASSERT_NE(0u, key);
  ASSERT_TRUE(runUntil([] { return held.waiting() == 1; }, 10));
  EXPECT_EQ(1, guiAbortRequest(key));
  EXPECT_FALSE(guiRequestRunning()) << "an aborted request still runs";
  EXPECT_EQ(0, guiAbortRequest(key)) << "aborted twice";
  EXPECT_EQ(0, guiAbortRequest(0));

  gui_key_t second = guiStartRequest("127.0.0.1", server.port(),
                                     guiNewRequest(VORN_GET_PRINTERS), "/", done_count, &next);
  ASSERT_NE(0u, second) << "the aborted request's worker holds the engine";
  EXPECT_NE(key, second);
  held.release();
  EXPECT_TRUE(runUntil([&] { return next.count == 1; }, 10));
  EXPECT_EQ(1, next.answered);
  EXPECT_TRUE(threadsBackTo(threads)) << "the old worker still runs";
  runFor(0.3);
  EXPECT_EQ(0, aborted.count) << "the aborted request's end reached its owner";
  EXPECT_EQ(1, next.count);

  held.hold();
  ASSERT_NE(0u, guiStartRequest(HELD_HOST, server.port(), guiNewRequest(VORN_GET_PRINTERS), "/",
                                done_count, &aborted));
  ASSERT_TRUE(runUntil([] { return held.waiting() == 1; }, 10));
  EXPECT_EQ(1, guiRequestShutdown()) << "workers left running";
  EXPECT_FALSE(guiRequestRunning());
  held.release();
  EXPECT_TRUE(threadsBackTo(threads)) << "the old worker still runs";
  runFor(0.3);
  EXPECT_EQ(0, aborted.count) << "a request aborted by the shutdown reached its owner";
  EXPECT_EQ(0, guiRequestShutdown());
}

// What a background request's end did when a request the user asked for
// preempted it: the kinds running then, and the key of the background
// request it tried to start again (as a poll whose location changed
// does), 0 when that start was refused.
struct Preempted {
  int ends = 0;
  int preempted = 0;
  int running = 0;
  gui_key_t again = 0;
  int port = 0;
};

void done_again(gui_result_t *result, void *data)
{
  Preempted *p = (Preempted *)data;
  p->ends++;
  p->preempted = result->preempted;
  p->running = guiRunning();
  ippDelete(result->response);
  p->again = guiStartRequest("127.0.0.1", p->port, guiNewRequest(VORN_GET_PRINTERS), "/", done_again, p);
}

// The preemption rule: a request the user asks for while a background one
// waits on a slow server cancels that one and runs at once; the background
// request's end, which comes inside the user's wait, cannot start another
// one in front of it (the start is refused, so the user's request is not);
// once the user's request has ended, background requests start again.
TEST(Waiting, AUsersRequestGoesFirstAndNoBackgroundRequestStartsInItsWait)
{
  REQUIRE_DISPLAY();
  TestHome home;
  BoxRecorder boxes;
  RefServer server;
  const double DELAY = 5;
  ASSERT_TRUE(server.start("basic", {"--fault", "delay=5,count=1,op=VORN-Get-Printers"}));
  Preempted poll;
  poll.port = server.port();
  ASSERT_NE(0u, guiStartRequest("127.0.0.1", server.port(), guiNewRequest(VORN_GET_PRINTERS), "/",
                                done_again, &poll));
  char text[256] = "";
  ASSERT_TRUE(runUntil([&] {
    guiWaitText(text, sizeof(text));
    return guiWaitSeconds() >= 0.3 && !strncmp(text, "Waiting for", 11);
  }, 5)) << "the background request never waited for its answer: " << text;
  EXPECT_EQ(GUI_JOB_POLL, guiRunning());

  auto started = std::chrono::steady_clock::now();
  ipp_str *response = guiRequest("127.0.0.1", server.port(), guiNewRequest(VORN_GET_PRINTERS), "/",
                                 nullptr, "unsent", "refused %s");
  double took = since(started);
  if (poll.again)
    guiAbortRequest(poll.again);

  EXPECT_NE(nullptr, response) << vornLastErrorString();
  EXPECT_EQ("", boxes.texts()) << "the user's request was refused";
  EXPECT_LT(took, DELAY / 2) << "the user's request waited for the background one's answer";
  EXPECT_EQ(1, poll.ends);
  EXPECT_EQ(1, poll.preempted);
  EXPECT_EQ(GUI_JOB_REQUEST, poll.running) << "the user's request did not count while it waited";
  EXPECT_EQ(0u, poll.again) << "a background request started inside the user's wait";
  ippDelete(response);
  EXPECT_EQ(0, guiRunning());

  Ends next;
  ASSERT_NE(0u, guiStartRequest("127.0.0.1", server.port(), guiNewRequest(VORN_GET_PRINTERS), "/",
                                done_count, &next));
  EXPECT_TRUE(runUntil([&] { return next.count == 1; }, 5));
  EXPECT_EQ(1, next.answered);
}

}  // namespace
