// Running a test again as an ordinary (non-root) user, for the paths of
// the program that differ for the superuser.
#ifndef CALVERO_ASUSER_H
#define CALVERO_ASUSER_H

#include <string>
#include <utility>
#include <vector>

// Whether this process is the child that runAsUser started (child-only
// tests skip themselves otherwise).
bool inChild();

// Run one test of this program again as the unprivileged user 65534 (its
// own process, so its own X connection), with HOME set to home (created
// and given to that user) and the extra variables; the child's exit
// status, or -1 when it could not be run or had to be killed.
int runAsUser(const std::string &test, const std::string &home,
              const std::vector<std::pair<std::string, std::string>> &env = {});

#endif
