#include "tools/installer/staging_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/fs/atomic_file.h"
#include "platform/runloop/fd_write.h"

namespace valmon::installer {

namespace {

// Records are a kind letter and NUL-terminated fields: a path may hold any byte but NUL.
constexpr char kDirectory = 'D';
constexpr char kFile = 'F';
constexpr char kKept = 'K';
constexpr char kCommit = 'C';
constexpr char kUndo = 'U';
constexpr std::size_t kMaxJournal = 16u * 1024 * 1024;

std::string journal_path(const std::string& dir) {
    return dir + "/journal";
}

// The next NUL-terminated field of `text`, or false when it is cut short.
bool take_field(std::string_view& text, std::string& field) {
    const std::size_t end = text.find('\0');
    if (end == std::string_view::npos) {
        return false;
    }
    field.assign(text.substr(0, end));
    text.remove_prefix(end + 1);
    return true;
}

}  // namespace

bool StagingJournal::open(const std::string& dir) {
    m_entries.clear();
    m_committed = false;
    m_file.reset(::open(journal_path(dir).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    return m_file.valid();
}

bool StagingJournal::append(char kind, const std::vector<std::string>& fields) {
    std::string record(1, kind);
    for (const std::string& field : fields) {
        record += field;
        record += '\0';
    }
    return m_file && runloop::write_all(m_file.get(), record) && ::fdatasync(m_file.get()) == 0;
}

bool StagingJournal::add_directory(const std::string& path) {
    if (!append(kDirectory, {path})) {
        return false;
    }
    m_entries.push_back({{}, path, {}});
    return true;
}

bool StagingJournal::add_file(const std::string& staged, const std::string& target) {
    if (!append(kFile, {staged, target})) {
        return false;
    }
    m_entries.push_back({staged, target, {}});
    return true;
}

bool StagingJournal::add_kept(const std::string& kept, const std::string& target) {
    if (m_entries.empty() || m_entries.back().target != target || !append(kKept, {kept, target})) {
        return false;
    }
    m_entries.back().kept = kept;
    return true;
}

bool StagingJournal::commit() {
    const off_t before = ::lseek(m_file.get(), 0, SEEK_END);
    m_committed = append(kCommit, {});
    if (!m_committed && before >= 0) {
        // Part of the record may have reached the disk: a later run must not read it as done.
        if (::ftruncate(m_file.get(), before) == 0) {
            ::fdatasync(m_file.get());
        }
    }
    return m_committed;
}

bool StagingJournal::keeps_old_files() const {
    for (const entry& e : m_entries) {
        if (!e.kept.empty()) {
            return true;
        }
    }
    return false;
}

void StagingJournal::roll_back() {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->staged.empty()) {
            ::rmdir(it->target.c_str());
            continue;
        }
        ::unlink(it->staged.c_str());
        if (!it->kept.empty()) {
            ::unlink(it->kept.c_str());
        }
    }
}

bool StagingJournal::place(std::string& error) {
    for (const entry& e : m_entries) {
        // Renamed already by a run that was cut short.
        if (!e.staged.empty() && ::rename(e.staged.c_str(), e.target.c_str()) != 0 &&
            errno != ENOENT) {
            error = "cannot move " + e.target + " into place: " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

void StagingJournal::release_kept() {
    for (const entry& e : m_entries) {
        if (!e.kept.empty()) {
            ::unlink(e.kept.c_str());
        }
    }
}

bool StagingJournal::put_back_file(const entry& e) {
    struct stat st {};
    if (::lstat(e.staged.c_str(), &st) == 0) {
        // Never renamed: the target still holds the old file, or none.
        const bool staged_gone = ::unlink(e.staged.c_str()) == 0;
        return (e.kept.empty() || ::unlink(e.kept.c_str()) == 0 || errno == ENOENT) && staged_gone;
    }
    if (!e.kept.empty()) {
        // Gone when a run cut short had put it back already.
        return ::rename(e.kept.c_str(), e.target.c_str()) == 0 || errno == ENOENT;
    }
    // A file the old system did not have; a directory in its place is not this installation's.
    if (::lstat(e.target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return true;
    }
    return ::unlink(e.target.c_str()) == 0 || errno == ENOENT;
}

bool StagingJournal::put_back() {
    // Without this record a run cut short here would be finished forward, over files already put
    // back; the old system is put back even when it cannot be written.
    if (!m_undoing) {
        append(kUndo, {});
        m_undoing = true;
    }
    bool whole = true;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->staged.empty()) {
            ::rmdir(it->target.c_str());
        } else if (!put_back_file(*it)) {
            whole = false;
        }
    }
    return whole;
}

bool StagingJournal::take_record(std::string_view& text) {
    const char kind = text.front();
    text.remove_prefix(1);
    if (kind == kCommit || kind == kUndo) {
        m_committed = true;
        m_undoing = m_undoing || kind == kUndo;
        return true;
    }
    std::string first;
    std::string target;
    if ((kind != kFile && kind != kDirectory && kind != kKept) ||
        (kind != kDirectory && !take_field(text, first)) || !take_field(text, target)) {
        return false;
    }
    if (kind == kKept) {
        if (m_entries.empty() || m_entries.back().target != target) {
            return false;
        }
        m_entries.back().kept = std::move(first);
        return true;
    }
    m_entries.push_back({std::move(first), std::move(target), {}});
    return true;
}

bool StagingJournal::load(const std::string& dir) {
    std::string content;
    if (!fs::read_file(journal_path(dir), content, kMaxJournal)) {
        return false;
    }
    // A record cut short was being written when the run ended: its change was not made, and a
    // record added now goes in its place.
    std::string_view text = content;
    std::size_t whole = 0;  // the length of the records read whole
    while (!text.empty() && take_record(text)) {
        whole = content.size() - text.size();
    }
    m_file.reset(::open(journal_path(dir).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    return !m_file || ::ftruncate(m_file.get(), static_cast<off_t>(whole)) == 0;
}

bool StagingJournal::recover(const std::string& dir, std::string& error) {
    struct stat st {};
    if (::lstat(journal_path(dir).c_str(), &st) != 0 && errno == ENOENT) {
        return true;
    }
    StagingJournal journal;
    if (!journal.load(dir)) {
        error = "cannot read what an interrupted installation left in " + dir;
        return false;
    }
    if (!journal.committed()) {
        journal.roll_back();
        return true;
    }
    std::string unplaced;
    if (!journal.m_undoing && journal.place(unplaced)) {
        journal.release_kept();
        return true;
    }
    if (!journal.put_back()) {
        error = "cannot finish the interrupted installation that " + dir + " records";
        return false;
    }
    return true;
}

}  // namespace valmon::installer
