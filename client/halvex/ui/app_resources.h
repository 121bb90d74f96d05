#pragma once

#include <QIcon>
#include <QString>
#include <string_view>

// Files the application ships beside its programs (images, help pages).
namespace valmon::halvex {

// The named image from the resources' image folder; an empty icon when the file is missing.
QIcon resource_icon(std::string_view name);

// The help book's front page.
QString help_index_path();

}  // namespace valmon::halvex
