#include "client/halvex/core/child_disposal.h"

#include <QCoreApplication>
#include <QTimer>

namespace valmon::halvex {

void dispose_child(QProcess* task, std::chrono::milliseconds grace) {
    task->setParent(QCoreApplication::instance());
    if (task->state() == QProcess::NotRunning) {
        task->deleteLater();
        return;
    }
    const auto reap = [task] {
        if (task->state() == QProcess::NotRunning) {
            task->deleteLater();
        }
    };
    QObject::connect(task, &QProcess::finished, task, reap);
    QObject::connect(task, &QProcess::errorOccurred, task, reap);
    task->closeWriteChannel();
    if (grace.count() <= 0) {
        task->kill();
        return;
    }
    task->terminate();
    QTimer::singleShot(grace, task, [task] {
        if (task->state() != QProcess::NotRunning) {
            task->kill();
        }
    });
}

}  // namespace valmon::halvex
