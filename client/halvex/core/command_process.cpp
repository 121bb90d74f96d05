/*
 * Starts a command on a QProcess. The first element is the program and the rest are its arguments.
 * The child calls setsid before exec, so it leads its own session and process group.
 */
#include "client/halvex/core/command_process.h"

#include <unistd.h>

#include <QProcess>
#include <QStringList>

namespace valmon::halvex {

void start_command(QProcess& process, const std::vector<std::string>& command) {
    QStringList arguments;
    for (auto it = command.begin() + 1; it != command.end(); ++it) {
        arguments.append(QString::fromStdString(*it));
    }
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(QString::fromStdString(command.front()), arguments);
}

}  // namespace valmon::halvex
