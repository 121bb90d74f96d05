#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/runloop/unique_fd.h"

namespace valmon::installer {

// What an installation staged, written down before each change: the directories it made, each
// file written beside its target and each old target kept under a second name. Until `commit`
// the system's files are untouched and `roll_back` removes what was staged; after it `place`
// renames every staged file into place, and `put_back` undoes that when a rename fails. A run cut
// short by a power cut leaves the journal, and the next run finishes it with `recover`.
class StagingJournal {
public:
    // What finishing an earlier run's journal left in place.
    enum class recovery {
        // No journal, one of a run that ended, or one undone before its point of no return (or
        // of a system that had none of its files): the system and its service as they were.
        untouched,
        // Finished forward: its new system is in place, and nothing started its service.
        new_system,
        // Undone past its point of no return: the old system is in place, its service stopped.
        old_system,
        // Cannot be read or finished: kept for the next run, and neither system is known whole.
        unfinished,
    };

    // Starts an empty journal in `dir`, a directory only root can reach.
    bool open(const std::string& dir);
    // Each recorded, and on disk, before the change it names is made.
    bool add_directory(const std::string& path);
    bool add_file(const std::string& staged, const std::string& target);
    // `kept`, a second link to the old file at `target` (the file added last), which lets the
    // old system be put back until the new one is in place whole.
    bool add_kept(const std::string& kept, const std::string& target);
    // Before the preinstall script stops the service: a run cut short from here on leaves it
    // stopped, whichever way its journal is finished. Best effort.
    void pass_point_of_no_return();
    // False, with the record taken back where the disk allows, when it cannot be written.
    bool commit();
    bool committed() const { return m_committed; }
    // True when the system had any of the files the installation replaces.
    bool keeps_old_files() const;

    // Not committed: removes the staged files, the kept links and the directories made (when
    // empty), newest first.
    void roll_back();
    // Committed: renames each staged file still there onto its target; false at the first that
    // fails, with `error` naming it.
    bool place(std::string& error);
    // After `place`: the old files are no longer needed.
    void release_kept();
    // Committed, `place` failed: records that the installation is being undone, then puts each
    // old file back and removes the new ones. False when the old system cannot be put back whole;
    // the journal must then be kept for the next run, and `error` names the first file that failed.
    bool put_back(std::string& error);
    // The run has ended, its system whole and its scripts done: a later run that meets this
    // journal leaves it alone. Best effort: the staging's own mark says the same.
    void mark_ended();

    // Finishes the journal a run left in `dir`: forward when it was committed (back when that
    // fails or was under way), else back. Nothing to do when there is no journal or its run had
    // ended. `error` says why when it is `unfinished`.
    static recovery recover(const std::string& dir, std::string& error);

private:
    struct entry {
        std::string staged;  // empty for a directory made
        std::string target;
        std::string kept;  // empty when the target had no old file
    };
    bool append(char kind, const std::vector<std::string>& fields);
    bool load(const std::string& dir, std::string& error);
    // The next record of a journal read back; false when it is cut short or unknown.
    bool take_record(std::string_view& text);
    // 0, or the errno of what failed.
    static int put_back_file(const entry& e);

    runloop::UniqueFd m_file;
    std::vector<entry> m_entries;
    bool m_past_no_return{false};
    bool m_committed{false};
    bool m_undoing{false};
    bool m_ended{false};
};

}  // namespace valmon::installer
