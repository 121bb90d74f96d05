/*
 * Builds hostile places for runtime tests and a way to run a check as nobody. unusableTmpdir
 * points TMPDIR either beneath a regular file or at a filled 64 KiB tmpfs mounted in a private
 * mount namespace, and when destroyed it restores TMPDIR and detaches the mount. settingsFifo puts
 * a FIFO at a path, with a thread that keeps opening it for writing.
 */
#include "client/halvex/tests/runtime/scratch_places.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <chrono>

namespace valmon::halvex::test {

namespace {

constexpr const char* kFiller = "filler";

// Writes until the file system refuses a byte more.
void fill(const QString& dir) {
    QFile file(dir + QLatin1Char('/') + QLatin1String(kFiller));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return;
    }
    const QByteArray block(4096, 'f');
    // Whole blocks are written until one falls short, then single bytes, so even the last space
    // smaller than a block is taken.
    while (file.write(block) == block.size()) {
    }
    while (file.write("f", 1) == 1) {
    }
}

constexpr uid_t kNobody = 65534;

// Hands the directory and everything in it to `owner`.
void chown_tree(const QString& dir, uid_t owner) {
    ::chown(QFile::encodeName(dir).constData(), owner, owner);
    // lchown on each entry below changes a symbolic link itself, never its target.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        ::lchown(QFile::encodeName(it.next()).constData(), owner, owner);
    }
}

}  // namespace

int exit_status_as_user(const std::function<bool()>& body) {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    chown_tree(config, kNobody);
    // Only the forked child drops to nobody, so the test process stays root. Supplementary groups
    // and the group id go before the user id, because they could not be changed afterwards.
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        ::_exit(dropped && body() ? 0 : 1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    // Ownership returns to root however the child ended; a child that did not exit normally gives
    // -1.
    chown_tree(config, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QStringList names_in(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

unusableTmpdir::unusableTmpdir(kind what)
    : m_dir(QString::fromStdString(m_base.path()) + QStringLiteral("/tmp")),
      m_saved(qgetenv("TMPDIR")),
      m_had(qEnvironmentVariableIsSet("TMPDIR")) {
    if (what == kind::missing) {
        // Under a regular file: not even root can make it.
        QFile blocker(QString::fromStdString(m_base.path()) + QStringLiteral("/blocked"));
        if (!blocker.open(QIODevice::WriteOnly)) {
            return;
        }
        m_dir = blocker.fileName() + QStringLiteral("/tmp");
    } else {
        const QByteArray dir = QFile::encodeName(m_dir);
        // The new mount namespace, with / made recursively private, keeps the tiny tmpfs from
        // showing outside this process.
        m_mounted = QDir().mkpath(m_dir) && ::unshare(CLONE_NEWNS) == 0 &&
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount("tmpfs", dir.constData(), "tmpfs", 0, "size=64k,nr_inodes=16") == 0;
        // On any failure TMPDIR is left alone and m_ready stays false.
        if (!m_mounted) {
            return;
        }
        fill(m_dir);
    }
    qputenv("TMPDIR", QFile::encodeName(m_dir));
    m_ready = true;
}

unusableTmpdir::~unusableTmpdir() {
    if (m_had) {
        qputenv("TMPDIR", m_saved);
    } else {
        qunsetenv("TMPDIR");
    }
    if (m_mounted) {
        ::umount2(QFile::encodeName(m_dir).constData(), MNT_DETACH);
    }
}

QStringList unusableTmpdir::added() const {
    QStringList names = names_in(m_dir);
    names.removeAll(QLatin1String(kFiller));
    return names;
}

settingsFifo::settingsFifo(const QString& path) : m_path(path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    // A blocking open for reading on a FIFO waits for a writer; this thread offers one every 5 ms
    // until the destructor sets m_stop.
    m_writer = std::thread([this] {
        const QByteArray name = QFile::encodeName(m_path);
        while (!m_stop) {
            // Succeeds only once a reader has it open.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

settingsFifo::~settingsFifo() {
    m_stop = true;
    m_writer.join();
    QFile::remove(m_path);
}

// lstat is used, so a link, a regular file or nothing at the path all fail the check.
bool settingsFifo::intact() const {
    struct stat info {};
    return ::lstat(QFile::encodeName(m_path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

}  // namespace valmon::halvex::test
