#include "client/halvex/ui/app_resources.h"

#include <QFileInfo>
#include <string>

#include "platform/paths/paths.h"

namespace valmon::halvex {

QIcon resource_icon(std::string_view name) {
    const QString path =
        QString::fromStdString(paths::app_resources() + "/images/" + std::string{name});
    // QIcon on a missing file would still claim to be an icon and draw nothing.
    return QFileInfo::exists(path) ? QIcon(path) : QIcon();
}

QString help_index_path() {
    return QString::fromStdString(paths::app_resources() + "/help/index.html");
}

}  // namespace valmon::halvex
