// The jobs views of the main window against the reference server: the
// completed jobs beside the active ones, what a job line tells (when it
// was submitted, its pages), the orders of the View menu, and Hold,
// Release and Print Again with what the server received and what the
// user was told.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "PrinterManager.h"
#include "guitest.h"
#include "testenv.h"
#include "windowtest.h"

using nlohmann::json;

namespace {

class Jobs : public ServerWindowTest {
 protected:
  void TearDown() override {
    ServerWindowTest::TearDown();
    vornResetSettings();
  }
  // A window on path, its first poll done, no timer; the log and the boxes
  // empty.
  void open(const std::string &path) {
    ServerWindowTest::open(path);
    pm->prefs->interval = 0;
    server.clearLog();
    boxes.clear();
  }
  // The job ids of the lines, in the order shown.
  std::vector<int> ids() {
    std::vector<int> found;
    for (int i = 1; i <= pm->infoList->size(); i++)
      found.push_back(pm->line(i)->job_id);
    return found;
  }
  // The list line of job id, 0 when it is not shown.
  int lineOf(int id) {
    for (int i = 1; i <= pm->infoList->size(); i++)
      if (pm->line(i)->job_id == id)
        return i;
    return 0;
  }
  // Select only the lines of the jobs ids (the first one current), as a
  // click does.
  void select(std::initializer_list<int> jobs) {
    pm->infoList->deselect();
    for (auto it = std::rbegin(jobs); it != std::rend(jobs); ++it) {
      int line = lineOf(*it);
      ASSERT_NE(0, line) << "job " << *it << " is not listed";
      pm->infoList->select(line);
    }
    pm->infoListCB();
  }
  int stateOf(int id) {
    json state = server.state();
    for (const json &j : state["jobs"])
      if (j["id"] == id)
        return j["state"];
    return 0;
  }

};

}  // namespace

// The completed jobs are a location of their own, so that the history
// keeps them; their request asks for which-jobs "completed" (RFC 8011),
// and the View menu says which view is shown.
TEST_F(Jobs, CompletedJobsAreALocationBesideTheActiveOnes)
{
  open("/jobs/");
  EXPECT_EQ((std::vector<int>{2, 3, 4, 5, 6, 7, 9, 10, 11, 13}), ids());
  EXPECT_TRUE(PrinterManager::activeJobsItem->value());
  EXPECT_FALSE(PrinterManager::completedJobsItem->value());

  pm->show_jobs(1);
  settle(pm);
  EXPECT_EQ(base + "/jobs/?which-jobs=completed", pm->location());
  std::vector<json> r = fresh();
  ASSERT_EQ((std::vector<std::string>{"Get-Jobs"}), operations(r));
  EXPECT_EQ("/jobs/", r[0]["path"]) << "the query stays out of the resource";
  EXPECT_EQ(base + "/jobs/", loggedValue(r[0], "job-uri", "operation", "uri"));
  EXPECT_EQ("completed", loggedValue(r[0], "which-jobs", "operation", "keyword"));
  // As the server orders them: the latest completion first.
  EXPECT_EQ((std::vector<int>{16, 12, 15, 8, 14, 1, 17}), ids());
  EXPECT_STREQ("7 job(s) found.", pm->statusBar->label());
  EXPECT_FALSE(PrinterManager::activeJobsItem->value());
  EXPECT_TRUE(PrinterManager::completedJobsItem->value());

  // Back and Forward move between the two views.
  pm->back();
  settle(pm);
  EXPECT_EQ(base + "/jobs/", pm->location());
  r = fresh();
  ASSERT_EQ(1u, r.size());
  EXPECT_TRUE(findLoggedAttr(r[0], "which-jobs") == nullptr) << "the active jobs are the default";
  EXPECT_EQ(10u, ids().size());
  pm->forward();
  settle(pm);
  r = fresh();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("completed", loggedValue(r[0], "which-jobs", "operation", "keyword"));
  EXPECT_EQ(7u, ids().size());

  // From the printers: the current printer's completed jobs, by its URI.
  open("/printers/");
  int laser = 0;
  for (int i = 1; i <= pm->infoList->size(); i++)
    if (!strcmp(pm->line(i)->name, "LaserJet"))
      laser = i;
  ASSERT_NE(0, laser);
  pm->infoList->select(laser);
  std::string uri = pm->line(laser)->uri;
  pm->show_jobs(1);
  settle(pm);
  EXPECT_EQ(uri + "?which-jobs=completed", pm->location());
  r = fresh();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(uri, loggedValue(r[0], "printer-uri", "operation", "uri"));
  EXPECT_EQ("/printers/LaserJet", r[0]["path"]);
  EXPECT_EQ("completed", loggedValue(r[0], "which-jobs", "operation", "keyword"));
  EXPECT_EQ((std::vector<int>{14, 1}), ids());
  // And the same printer's active jobs from there.
  pm->show_jobs(0);
  settle(pm);
  EXPECT_EQ(uri, pm->location());
  EXPECT_EQ((std::vector<int>{2, 3}), ids());
  EXPECT_TRUE(PrinterManager::activeJobsItem->value());
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}

// Each job line says when the job was submitted (from the printer's
// up-time clock) and how many pages it prints, when the server says.
TEST_F(Jobs, LinesTellWhenAJobWasSubmittedAndItsPages)
{
  const struct {
    const char *view;
    int id;
    const char *state;   // the state line before the time
    int ago;             // seconds since it was submitted
  } rows[] = {
    {"/jobs/?which-jobs=completed", 14, "Completed, 6 pages", 10800},
    {"/jobs/?which-jobs=completed", 1, "Completed, 24 pages", 90000},   // one copy of two
    {"/jobs/?which-jobs=completed", 8, "Aborted, 3 pages", 7500},
    {"/jobs/?which-jobs=completed", 15, "Cancelled, 1 page", 5400},
    {"/jobs/?which-jobs=completed", 12, "Cancelled", 4000},             // pages unknown
    {"/jobs/?which-jobs=completed", 17, "Completed, 40 pages", 259200},
    {"/jobs/", 3, "Processing, 20 pages", 600},                         // two pages a side
    {"/jobs/", 2, "Pending, 1 page", 300},
  };
  std::string view;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.id);
    if (view != r.view) {
      open(r.view);
      view = r.view;
    }
    int line = lineOf(r.id);
    ASSERT_NE(0, line);
    const gui_line_t *l = pm->line(line);
    EXPECT_NEAR((double)(time(nullptr) - r.ago), (double)l->created, 5.0);
    std::string text = pm->infoList->text(line);
    std::string last = text.substr(text.rfind('\n') + 1);
    EXPECT_EQ(std::string(r.state) + ", submitted " + cTime(l->created), last);
    EXPECT_EQ(0u, text.find(std::string(guiLineDest(l)) + "-" + std::to_string(r.id) + ", "))
        << "the first line still begins with the destination and the number: " << text;
  }
}

// The View menu's orders, each over the server's active jobs of the basic
// scenario; the chosen one is kept in the preferences file and comes back
// with the next start.
TEST_F(Jobs, SortedByEachKeyAndTheChoiceKept)
{
  open("/jobs/");
  const struct {
    int key;
    std::vector<int> ids;
  } rows[] = {
    {GUI_SORT_NAME, {9, 7, 4, 5, 2, 11, 6, 13, 10, 3}},   // brochure.ps ... slides.ps
    {GUI_SORT_STATE, {2, 5, 7, 9, 10, 11, 6, 3, 4, 13}},  // pending, held, processing, stopped
    {GUI_SORT_TIME, {3, 2, 4, 5, 6, 7, 9, 10, 11, 13}},   // 600 s ago, 300 s ago, then the rest
    {GUI_SORT_OWNER, {4, 10, 2, 7, 13, 3, 6, 5, 9, 11}},  // alice, bob, carol, dave, erin
    {GUI_SORT_SERVER, {2, 3, 4, 5, 6, 7, 9, 10, 11, 13}},
  };
  for (const auto &r : rows) {
    // Chosen from the menu, as a click on its item does.
    PrinterManager::sortItems[r.key].do_callback(pm->menuBar);
    EXPECT_EQ(r.ids, ids()) << "key " << r.key;
    EXPECT_TRUE(PrinterManager::sortItems[r.key].value()) << r.key;
  }
  EXPECT_TRUE(fresh().empty()) << "sorting asks the server nothing";

  // The order stays through a poll and is saved.
  PrinterManager::sortItems[GUI_SORT_OWNER].do_callback(pm->menuBar);
  pm->reload();
  settle(pm);
  EXPECT_EQ((std::vector<int>{4, 10, 2, 7, 13, 3, 6, 5, 9, 11}), ids());
  delete pm;
  pm = nullptr;
  char path[1024];
  guiPrefsPath(path, sizeof(path));
  EXPECT_NE(std::string::npos, readFile(path).find("SortBy 4\n")) << readFile(path);
  open("/jobs/");
  EXPECT_TRUE(PrinterManager::sortItems[GUI_SORT_OWNER].value());
  EXPECT_EQ((std::vector<int>{4, 10, 2, 7, 13, 3, 6, 5, 9, 11}), ids());
}

// Hold, Release and Print Again: each enabled only for a job whose state
// allows it, each sent for that job, then the list is polled.
TEST_F(Jobs, HoldReleaseAndPrintAgain)
{
  const struct {
    const char *view;
    int id;
    int action;
    const char *operation;
    int state_after;
  } rows[] = {
    {"/jobs/", 2, GUI_JOB_HOLD, "Hold-Job", IPP_JOB_HELD},
    {"/jobs/", 6, GUI_JOB_RELEASE, "Release-Job", IPP_JOB_PENDING},
    {"/jobs/?which-jobs=completed", 14, GUI_JOB_RESTART, "Restart-Job", IPP_JOB_PENDING},
    {"/jobs/?which-jobs=completed", 8, GUI_JOB_RESTART, "Restart-Job", IPP_JOB_PENDING},   // aborted
    {"/jobs/?which-jobs=completed", 12, GUI_JOB_RESTART, "Restart-Job", IPP_JOB_PENDING},  // cancelled
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.operation + std::string(" ") + std::to_string(r.id));
    open(r.view);
    select({r.id});
    EXPECT_EQ(r.action == GUI_JOB_HOLD, PrinterManager::holdItem->active() != 0);
    EXPECT_EQ(r.action == GUI_JOB_RELEASE, PrinterManager::releaseItem->active() != 0);
    EXPECT_EQ(r.action == GUI_JOB_RESTART, PrinterManager::againItem->active() != 0);
    std::string uri = pm->line(lineOf(r.id))->uri;
    Fl_Menu_Item *item = r.action == GUI_JOB_HOLD      ? PrinterManager::holdItem
                         : r.action == GUI_JOB_RELEASE ? PrinterManager::releaseItem
                                                       : PrinterManager::againItem;
    item->do_callback(pm->menuBar);
    settle(pm);
    std::vector<json> req = fresh();
    ASSERT_EQ((std::vector<std::string>{r.operation, "Get-Jobs"}), operations(req));
    EXPECT_EQ("/jobs/", req[0]["path"]);
    EXPECT_EQ(uri, loggedValue(req[0], "job-uri", "operation", "uri"));
    EXPECT_EQ(vornUser(), loggedValue(req[0], "requesting-user-name", "operation", "name"));
    EXPECT_EQ(r.state_after, stateOf(r.id));
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
    // The refreshed list shows the job where its new state puts it.
    EXPECT_EQ(r.action != GUI_JOB_RESTART, lineOf(r.id) != 0);
  }
}

// A job the action does not fit is left alone, and every refusal is told
// in a sentence that names the job and says why.
TEST_F(Jobs, RefusalsAreToldInSentences)
{
  // Of a pending and a held job, Hold goes only to the pending one.
  open("/jobs/");
  select({6, 2});
  PrinterManager::holdItem->do_callback(pm->menuBar);
  settle(pm);
  std::vector<json> req = fresh();
  ASSERT_EQ((std::vector<std::string>{"Hold-Job", "Get-Jobs"}), operations(req));
  EXPECT_EQ(pm->line(lineOf(2))->uri, loggedValue(req[0], "job-uri", "operation", "uri"));
  EXPECT_EQ(IPP_JOB_HELD, stateOf(6));

  const struct {
    const char *view;
    std::vector<int> jobs;
    int action;
    json fault;        // null: the server refuses by itself
    const char *alert;
  } rows[] = {
    // The server no longer keeps the documents of job 17.
    {"/jobs/?which-jobs=completed", {17}, GUI_JOB_RESTART, nullptr,
     "Unable to print the job again.\n\nThe job 17 \"old-log.txt\" cannot be printed again: it has not "
     "ended, or the server no longer keeps its documents."},
    {"/jobs/", {5}, GUI_JOB_HOLD, {{"kind", "ipp-status"}, {"value", "0x0403"}, {"operation", "Hold-Job"}},
     "Unable to hold the job.\n\nYou are not allowed to change the job 5 \"logo.png\"."},
    {"/jobs/", {5, 7}, GUI_JOB_HOLD, {{"kind", "ipp-status"}, {"value", "0x0404"}, {"operation", "Hold-Job"}},
     "Unable to hold 2 jobs.\n\nThe job 5 \"logo.png\" cannot be held: only a job that waits to print can be "
     "held.\nThe job 7 \"floor-plan.plt\" cannot be held: only a job that waits to print can be held."},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.alert);
    open(r.view);
    server.control({{"clear_faults", true}});
    if (!r.fault.is_null())
      server.control({{"fault", r.fault}});
    std::vector<int> before;
    for (int id : r.jobs)
      before.push_back(stateOf(id));
    pm->infoList->deselect();
    for (int id : r.jobs)
      pm->infoList->select(lineOf(id));
    pm->infoListCB();
    pm->job_action(r.action);
    settle(pm);
    EXPECT_EQ((std::vector<std::string>{std::string("alert: ") + r.alert}), shown(boxes));
    for (size_t i = 0; i < r.jobs.size(); i++)
      EXPECT_EQ(before[i], stateOf(r.jobs[i])) << "job " << r.jobs[i];
    std::vector<json> logged = fresh();
    ASSERT_EQ(r.jobs.size() + 1, logged.size()) << "one request each, then the poll";
  }
  server.control({{"clear_faults", true}});

  // Released by someone else after the list was made: the server says the
  // job is not held.
  open("/jobs/");
  select({6});
  ASSERT_TRUE(PrinterManager::releaseItem->active());
  ASSERT_EQ(true, server.control(json::parse(R"({"set": {"jobs": [{"id": 6, "state": 3}]}})"))["ok"]);
  pm->job_action(GUI_JOB_RELEASE);
  settle(pm);
  EXPECT_EQ((std::vector<std::string>{"alert: Unable to release the job.\n\nThe job 6 \"portrait.png\" cannot be "
                                      "released: it is not held."}),
            shown(boxes));

  // No answer: the library's reason, after the job.
  open("/jobs/");
  select({9});
  server.control({{"fault", {{"kind", "drop"}, {"operation", "Hold-Job"}}}});
  pm->job_action(GUI_JOB_HOLD);
  settle(pm);
  server.control({{"clear_faults", true}});
  ASSERT_EQ(1u, boxes.boxes.size());
  EXPECT_EQ(0u, boxes.boxes[0].text.find("Unable to hold the job.\n\n9 \"brochure.ps\": ")) << boxes.texts();
}

// The question before jobs are cancelled names their documents.
TEST_F(Jobs, CancelQuestionNamesTheDocuments)
{
  open("/jobs/");
  const struct {
    std::vector<int> jobs;
    const char *question;
  } rows[] = {
    {{6}, "Cancel the job 6 \"portrait.png\"?"},
    {{2, 3}, "Cancel 2 jobs (2 \"memo.txt\", 3 \"slides.ps\")?"},
    {{2, 3, 4, 5, 6, 7}, "Cancel 6 jobs?"},
  };
  for (const auto &r : rows) {
    pm->infoList->deselect();
    for (int id : r.jobs)
      pm->infoList->select(lineOf(id));
    boxes.clear();
    pm->delete_dests();   // answered No
    EXPECT_EQ((std::vector<std::string>{std::string("ask no: ") + r.question}), shown(boxes));
  }
  EXPECT_TRUE(fresh().empty());
}
