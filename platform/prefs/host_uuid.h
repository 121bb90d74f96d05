#pragma once

#include <optional>
#include <string>
#include <string_view>

// The host's id names the per-host preference file.
namespace valmon::prefs {

// A machine id (32 hex digits, trailing white space allowed) as an upper-case 8-4-4-4-12 UUID
// text; nullopt for anything else.
std::optional<std::string> host_uuid_from_machine_id(std::string_view machine_id);
// The same for the system's machine id file; nullopt when it is missing or malformed.
std::optional<std::string> read_host_uuid();
// The per-host preference file of this host; nullopt without a host id.
std::optional<std::string> host_prefs_path();

}  // namespace valmon::prefs
