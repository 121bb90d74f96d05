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
constexpr char kPastNoReturn = 'P';
constexpr char kCommit = 'C';
constexpr char kUndo = 'U';
constexpr char kEnded = 'E';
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

void StagingJournal::pass_point_of_no_return() {
    append(kPastNoReturn, {});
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

int StagingJournal::put_back_file(const entry& e) {
    const auto failed = [](bool ok) { return ok || errno == ENOENT ? 0 : errno; };
    struct stat st {};
    if (::lstat(e.staged.c_str(), &st) == 0) {
        // Never renamed: the target still holds the old file, or none.
        const int staged = ::unlink(e.staged.c_str()) == 0 ? 0 : errno;
        const int kept = e.kept.empty() ? 0 : failed(::unlink(e.kept.c_str()) == 0);
        return staged != 0 ? staged : kept;
    }
    if (!e.kept.empty()) {
        // Gone when a run cut short had put it back already.
        return failed(::rename(e.kept.c_str(), e.target.c_str()) == 0);
    }
    // A file the old system did not have; a directory in its place is not this installation's.
    if (::lstat(e.target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return 0;
    }
    return failed(::unlink(e.target.c_str()) == 0);
}

bool StagingJournal::put_back(std::string& error) {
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
            continue;
        }
        if (const int failure = put_back_file(*it); failure != 0 && whole) {
            error = "cannot put back " + it->target + ": " + std::strerror(failure);
            whole = false;
        }
    }
    return whole;
}

void StagingJournal::mark_ended() {
    append(kEnded, {});
}

bool StagingJournal::take_record(std::string_view& text) {
    const char kind = text.front();
    text.remove_prefix(1);
    if (kind == kPastNoReturn || kind == kEnded) {
        m_past_no_return = m_past_no_return || kind == kPastNoReturn;
        m_ended = m_ended || kind == kEnded;
        return true;
    }
    if (kind == kCommit || kind == kUndo) {
        m_past_no_return = true;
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

bool StagingJournal::load(const std::string& dir, std::string& error) {
    std::string content;
    if (!fs::read_file(journal_path(dir), content, kMaxJournal)) {
        error = "cannot read the journal that an unfinished installation left in " + dir;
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
    if (m_file && ::ftruncate(m_file.get(), static_cast<off_t>(whole)) != 0) {
        error = "cannot cut the journal in " + dir +
                " back to its last whole record: " + std::strerror(errno);
        return false;
    }
    return true;
}

StagingJournal::recovery StagingJournal::recover(const std::string& dir, std::string& error) {
    struct stat st {};
    if (::lstat(journal_path(dir).c_str(), &st) != 0 && errno == ENOENT) {
        return recovery::untouched;
    }
    StagingJournal journal;
    if (!journal.load(dir, error)) {
        return recovery::unfinished;
    }
    if (journal.m_ended) {
        return recovery::untouched;
    }
    // Past its point of no return the preinstall script stopped the service of a system that had
    // the package's files; only its postinstall script would have started it again.
    const recovery stopped = journal.m_past_no_return && journal.keeps_old_files()
                                 ? recovery::old_system
                                 : recovery::untouched;
    if (!journal.committed()) {
        journal.roll_back();
        return stopped;
    }
    std::string unplaced;
    if (!journal.m_undoing && journal.place(unplaced)) {
        journal.release_kept();
        return recovery::new_system;
    }
    std::string why;
    if (!journal.put_back(why)) {
        error = "cannot finish the installation that " + dir + " records: " + why;
        return recovery::unfinished;
    }
    return stopped;
}

}  // namespace valmon::installer
