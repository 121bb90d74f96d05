#pragma once

#include <QProcess>
#include <chrono>

namespace valmon::halvex {

// Ends a child its channel no longer wants, without blocking: SIGTERM, and SIGKILL once `grace`
// has passed (at once for a zero grace); it is reaped and deleted on the event loop. Until then it
// belongs to the application, so that even a process that outlives the loop is killed and reaped
// when the application goes.
void dispose_child(QProcess* task, std::chrono::milliseconds grace);

// Lets a child whose input is closed end by itself, without blocking; one still there after
// `grace` is killed. Reaped and deleted on the event loop, as above.
void let_child_end(QProcess* task, std::chrono::milliseconds grace);

// Ends a child that start_command started, and whatever it started in turn, without blocking:
// SIGTERM to its whole process group now, SIGKILL to what is left of the group once `grace` has
// passed. The child stays with its owner, which sees it end as any other end.
void end_child_group(const QProcess& task, std::chrono::milliseconds grace);

// At quit, once the event loop no longer runs: waits for every child handed to either of them,
// killing one still there after `grace`, so that none outlives the application or is destroyed
// while it runs.
void finish_disposed_children(std::chrono::milliseconds grace);

}  // namespace valmon::halvex
