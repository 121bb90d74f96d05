#pragma once

#include <string>

#include "tools/pmset/pmset_request.h"

namespace valmon::pmset {

// Writes one request into the power-management preference files: autorestart into the
// system-wide file, the others into this host's file. Only the keys of the request change;
// every other entry of the file is kept. False, with a message for the user, when the file
// cannot be read or written or the host has no id.
bool apply_request(const request& req, std::string& error);

}  // namespace valmon::pmset
