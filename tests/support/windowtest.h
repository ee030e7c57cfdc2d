// The fixture of the tests that drive the main window against the
// reference server.
#ifndef CALVERO_TESTS_WINDOWTEST_H
#define CALVERO_TESTS_WINDOWTEST_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrinterManager.h"
#include "guitest.h"
#include "testenv.h"

// A home of its own, the boxes answered, the reference server playing
// scenario, and a main window opened on one of its locations (pm, deleted
// at the end).
class ServerWindowTest : public ::testing::Test {
 protected:
  explicit ServerWindowTest(const char *scenario = "basic") : scenario_(scenario) {}
  void SetUp() override
  {
    REQUIRE_DISPLAY();
    ASSERT_TRUE(server.start(scenario_));
    base = "ipp://127.0.0.1:" + std::to_string(server.port());
  }
  void TearDown() override
  {
    delete pm;
    pm = nullptr;
  }
  // A new window on path of the server, its first poll done (its requests
  // stay in the log).
  void open(const std::string &path = "/printers/")
  {
    delete pm;
    pm = new PrinterManager((base + path).c_str());
    settle(pm);
  }
  // The logged IPP requests since the last call.
  std::vector<nlohmann::json> fresh()
  {
    std::vector<nlohmann::json> r = server.ippRequests();
    server.clearLog();
    return r;
  }

  TestHome home;
  BoxRecorder boxes;
  RefServer server;
  std::string base;
  PrinterManager *pm = nullptr;

 private:
  const char *scenario_;
};

#endif
