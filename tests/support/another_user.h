#pragma once

#include <string>
#include <vector>

// Command prefixes that run a program as root at work for another user (tests run as root).
namespace valmon::test_support {

// As pkexec starts it for uid 1000: PKEXEC_UID names who asked.
inline const std::vector<std::string> kForPkexecUser{"/usr/bin/env", "PKEXEC_UID=1000"};
// As pkexec starts it for root itself.
inline const std::vector<std::string> kForPkexecRoot{"/usr/bin/env", "PKEXEC_UID=0"};
// With a real user that is not root: its environment is that user's, VALMON_ROOT included.
inline const std::vector<std::string> kForRealUser{"/usr/bin/setpriv", "--ruid", "65534", "--"};

}  // namespace valmon::test_support
