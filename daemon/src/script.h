#pragma once

#include <string>
#include <string_view>

// The shutdown hook script that an administrator edits through SCRIPT_GET and SCRIPT_SET. It
// travels caret-escaped (common/caret_escape.h). Neither request is served in alone mode.
namespace valmond {

// SCRIPT_GET: appends the reply with the escaped script; a missing script is an empty one, and
// one that cannot be read whole is told in its place (common/unreadable_script.h).
bool get_script_content(std::string& response);
// SCRIPT_SET: replaces the script with the request's body and answers error_id 1, or 0 when the
// script could not be written.
bool set_script_content(const std::string& request, std::string& response);

// Appends the escaped script; nothing when there is none, and why when it cannot be read whole.
void extract_script_content(std::string& response);
// Decodes an escaped body and replaces the script with it, atomically, keeping the old script's
// mode within 0755 (a new script gets 0755). An empty body creates no script where there is none.
// False when the script could not be written.
bool store_script_content(std::string_view escaped);

}  // namespace valmond
