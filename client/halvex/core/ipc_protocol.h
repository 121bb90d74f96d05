#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "client/halvex/core/app_records.h"

namespace valmon::halvex {

// Splits "key=value" at the first "=". The key must be shorter than `key_capacity` and the value
// shorter than `value_capacity` (each capacity counts a terminator, as the buffers of the
// protocol do); otherwise false. A line without "=" gives the whole line as key and leaves
// `value` untouched.
bool parseKeyAndValue(std::string_view line, std::string& key, std::size_t key_capacity,
                      std::string& value, std::size_t value_capacity);

// The messages of a text, in text order: each from its name line up to the next message's name
// line. Lines before the first name (a diagnostic of the daemon copy) belong to none.
std::vector<std::string_view> split_messages(std::string_view text);

// The application's reader of the daemon's text protocol and owner of its copies of the
// daemon's records. Never throws and never fails on what the daemon (or anything posing as it)
// sends: unknown lines are skipped, every value is bounded.
class ipcProtocol {
public:
    ipcProtocol();  // records zeroed, comm_lost true, empty energy list

    ups_property* getProperty() { return &m_ups_property; }
    const ups_property* getProperty() const { return &m_ups_property; }
    ups_status* getStatus() { return &m_ups_status; }
    const ups_status* getStatus() const { return &m_ups_status; }
    daemon_config* getConfig() { return &m_daemon_config; }
    version_info* getVersionInfo() { return &m_version_info; }
    energy_data* getEnergyData() { return &m_energy_data; }

    // Body lines, one at a time.
    void parseDaemonStatus(std::string_view line);
    void parseDaemonProperty(std::string_view line);
    void parseDaemonConfig(std::string_view line);
    void parseDaemonVersion(std::string_view line);
    void parseEnergyData(std::string_view line);

    // A text of whole messages: updates the records from every message in text order, writes
    // the kind of the last message to `kind` and returns 1, or the "error_id" of the last SETUP
    // message that carried one. A line at message level that names no message (a diagnostic
    // of the daemon copy) is skipped.
    int parseDaemonResponse(std::string_view text, response_kind& kind);

private:
    ups_property m_ups_property{};
    ups_status m_ups_status{};
    daemon_config m_daemon_config{};
    version_info m_version_info{};
    energy_data m_energy_data{};
};

}  // namespace valmon::halvex
