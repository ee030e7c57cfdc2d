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

// runAsUser's result when the test program cannot be run as that user
// where the tree stands (asUserReason says why); the test skips then.
const int AS_USER_CANNOT_RUN = -2;

// Run one test of this program again as the unprivileged user 65534 (its
// own process, so its own X connection), with HOME set to home (created
// and given to that user) and the extra variables; the child's exit
// status, -1 when it had to be killed, or AS_USER_CANNOT_RUN.  A program
// that user cannot reach (a tree below a folder only its owner may enter)
// is run from a copy in a temporary folder.
int runAsUser(const std::string &test, const std::string &home,
              const std::vector<std::pair<std::string, std::string>> &env = {});
// Why the last runAsUser gave AS_USER_CANNOT_RUN.
const std::string &asUserReason();

#endif
