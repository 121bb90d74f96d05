/*
 * Fuzzes the daemon's settings parser and writer: any text must parse to an alarm and shutdown
 * delay within range, and writing the result, over the input text or from scratch, must read back
 * equal and rewrite unchanged.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/daemon_config.h"
#include "daemon/src/config.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    valmon::daemon_config setting;
    valmond::parse_settings_text(text, setting);
    // Whatever the text held, the parsed alarm must lie in its enum range and the off delay
    // between 0 and 10.
    require(setting.alarm >= valmon::ALARM_OFF && setting.alarm <= valmon::ALARM_ON_SOMETIME);
    require(setting.off_delay_in_shutdown >= 0 && setting.off_delay_in_shutdown <= 10);

    // What the daemon writes must read back as what it holds, and a second rewrite is a no-op.
    const std::string rebuilt = valmond::build_settings_text(&text, setting);
    valmon::daemon_config reread;
    valmond::parse_settings_text(rebuilt, reread);
    require(reread == setting);
    require(valmond::build_settings_text(&rebuilt, setting) == rebuilt);

    // With no old text to edit, the writer builds the settings afresh; that text too must read
    // back equal.
    const std::string fresh = valmond::build_settings_text(nullptr, setting);
    valmon::daemon_config from_fresh;
    valmond::parse_settings_text(fresh, from_fresh);
    require(from_fresh == setting);
    return 0;
}
