#include "client/halvex/core/child_disposal.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include "platform/runloop/process_group.h"

namespace valmon::halvex {

namespace {

// A killed child is gone at once; only one the kernel cannot kill (run as another user) is not.
constexpr int kKilledWaitMs = 1000;

// Hands the child to the application, which deletes it once it has ended; its input is closed.
// False when it has ended already.
bool hand_over(QProcess* task) {
    task->setParent(QCoreApplication::instance());
    if (task->state() == QProcess::NotRunning) {
        task->deleteLater();
        return false;
    }
    const auto reap = [task] {
        if (task->state() == QProcess::NotRunning) {
            task->deleteLater();
        }
    };
    QObject::connect(task, &QProcess::finished, task, reap);
    QObject::connect(task, &QProcess::errorOccurred, task, reap);
    task->closeWriteChannel();
    return true;
}

void kill_after(QProcess* task, std::chrono::milliseconds grace) {
    QTimer::singleShot(grace, task, [task] {
        if (task->state() != QProcess::NotRunning) {
            task->kill();
        }
    });
}

}  // namespace

void dispose_child(QProcess* task, std::chrono::milliseconds grace) {
    if (!hand_over(task)) {
        return;
    }
    if (grace.count() <= 0) {
        task->kill();
        return;
    }
    task->terminate();
    kill_after(task, grace);
}

void let_child_end(QProcess* task, std::chrono::milliseconds grace) {
    if (hand_over(task)) {
        kill_after(task, grace);
    }
}

void end_child_group(const QProcess& task, std::chrono::milliseconds grace) {
    // start_command gives each child a session, and so a group, of its own: its id is the child's.
    const auto group = pid_t(task.processId());
    if (group <= 1 || group == ::getpgrp() || task.state() == QProcess::NotRunning) {
        return;
    }
    ::kill(-group, SIGTERM);
    ::kill(-group, SIGCONT);  // a stopped member could not act on it
    QTimer::singleShot(grace, QCoreApplication::instance(), [group] {
        if (runloop::process_group_running(group)) {
            ::kill(-group, SIGKILL);
        }
    });
}

void finish_disposed_children(std::chrono::milliseconds grace) {
    QCoreApplication* const app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    const QDeadlineTimer deadline(grace);
    // dispose_child and let_child_end are the only ones that give processes to the application.
    for (QProcess* task : app->findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        if (task->state() == QProcess::NotRunning) {
            continue;
        }
        if (!task->waitForFinished(static_cast<int>(deadline.remainingTime()))) {
            task->kill();
            task->waitForFinished(kKilledWaitMs);
        }
    }
}

}  // namespace valmon::halvex
