#pragma once

#include <string>
#include <vector>

#include "platform/runloop/unique_fd.h"

namespace valmon::installer {

// What an installation staged, written down before each change: the directories it made and each
// file written beside its target. Until `commit` the system's files are untouched and `roll_back`
// removes what was staged; after it `roll_forward` renames every staged file into place. A run cut
// short by a power cut leaves the journal, and the next run finishes it with `recover`.
class StagingJournal {
public:
    // Starts an empty journal in `dir`, a directory only root can reach.
    bool open(const std::string& dir);
    // Each recorded, and on disk, before the change it names is made.
    bool add_directory(const std::string& path);
    bool add_file(const std::string& staged, const std::string& target);
    bool commit();
    bool committed() const { return m_committed; }

    // Removes the staged files and the directories made (when empty), newest first.
    void roll_back();
    // Renames each staged file still there onto its target; false at the first that fails.
    bool roll_forward();

    // Finishes the journal a run left in `dir`: forward when it was committed, else back.
    // Nothing to do when there is no journal. False with `error` when it cannot be read.
    static bool recover(const std::string& dir, std::string& error);

private:
    struct entry {
        std::string staged;  // empty for a directory made
        std::string target;
    };
    bool append(char kind, const std::vector<std::string>& fields);
    bool load(const std::string& dir);

    runloop::UniqueFd m_file;
    std::vector<entry> m_entries;
    bool m_committed{false};
};

}  // namespace valmon::installer
