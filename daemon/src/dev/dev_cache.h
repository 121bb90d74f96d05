#pragma once

#include <string>
#include <string_view>

#include "common/ups_record.h"

// The device cache: what the daemon last knew about the UPS (identity, ratings, last self-test
// and power event), kept across restarts as key=value lines. Service mode only.
namespace valmond {

// Replaces the cache with the record's values. Nothing in alone mode. True when written.
bool store_dev_location(const valmon::ups_record& ups);
// Reads the cache into the record's property part (service mode; a missing or unreadable file
// restores nothing), then binds the record to the first driver of the table (both modes).
void restore_dev_location(valmon::ups_record& ups);

// The value without leading white space and without trailing white space and newlines.
std::string_view trim_sapce(std::string_view text);

// The cache's text for a record.
std::string build_dev_cache_text(const valmon::ups_record& ups);
// Applies a cache text to a property record: only lines that parse change anything.
void parse_dev_cache_text(std::string_view text, valmon::ups_property& property);

}  // namespace valmond
