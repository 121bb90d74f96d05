#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/support/scoped_root.h"

namespace valmon::halvex::test {

// A VALMON_ROOT for the application: its resource directory holds what the test puts there. By
// default it has the directories a daemon under it needs, run directory included.
class AppRoot : public test_support::ScopedRoot {
public:
    explicit AppRoot(std::initializer_list<std::string_view> dirs = {
                         "/usr/lib/orvane", "/var/log", "/var/run", "/etc", "/var/lib/valmond"});

    // valpipe and valmonuser as the build's relay and daemon.
    void link_programs() const;
    // A resource that is a shell script with `body`.
    void script_resource(std::string_view name, std::string_view body) const;
    std::string resource(std::string_view name) const;
};

}  // namespace valmon::halvex::test
