#pragma once

#include <QString>

// What the application calls itself: the menu titles, the window title and where the settings
// are stored all take these.
namespace valmon::halvex {

inline QString bundle_name() {
    return QStringLiteral("Orvane");
}

inline QString organisation_name() {
    return QStringLiteral("Qorvix");
}

}  // namespace valmon::halvex
