#pragma once

#include <QString>

namespace valmon::halvex {

// Tests and the delegate find widgets by their outlet's name.
template <typename Widget>
Widget* named(const char* name, Widget* widget) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace valmon::halvex
