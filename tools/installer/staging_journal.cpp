#include "tools/installer/staging_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/fs/atomic_file.h"
#include "platform/runloop/fd_write.h"

namespace valmon::installer {

namespace {

// Records are a kind letter and NUL-terminated fields: a path may hold any byte but NUL.
constexpr char kDirectory = 'D';
constexpr char kFile = 'F';
constexpr char kCommit = 'C';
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
    m_entries.push_back({{}, path});
    return true;
}

bool StagingJournal::add_file(const std::string& staged, const std::string& target) {
    if (!append(kFile, {staged, target})) {
        return false;
    }
    m_entries.push_back({staged, target});
    return true;
}

bool StagingJournal::commit() {
    m_committed = append(kCommit, {});
    return m_committed;
}

void StagingJournal::roll_back() {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->staged.empty()) {
            ::rmdir(it->target.c_str());
        } else {
            ::unlink(it->staged.c_str());
        }
    }
}

bool StagingJournal::roll_forward() {
    for (const entry& e : m_entries) {
        if (e.staged.empty()) {
            continue;
        }
        // Renamed already by a run that was cut short.
        if (::rename(e.staged.c_str(), e.target.c_str()) != 0 && errno != ENOENT) {
            return false;
        }
    }
    return true;
}

bool StagingJournal::load(const std::string& dir) {
    std::string content;
    if (!fs::read_file(journal_path(dir), content, kMaxJournal)) {
        return false;
    }
    std::string_view text = content;
    while (!text.empty()) {
        const char kind = text.front();
        text.remove_prefix(1);
        entry e;
        if (kind == kCommit) {
            m_committed = true;
            continue;
        }
        // A record cut short was being written when the run ended: its change was not made.
        if ((kind == kFile && !take_field(text, e.staged)) || !take_field(text, e.target) ||
            (kind != kFile && kind != kDirectory)) {
            break;
        }
        m_entries.push_back(std::move(e));
    }
    return true;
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
    if (!journal.roll_forward()) {
        error = "cannot finish the interrupted installation that " + dir + " records";
        return false;
    }
    return true;
}

}  // namespace valmon::installer
