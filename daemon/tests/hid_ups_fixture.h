#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/src/config.h"
#include "daemon/src/daemon.h"
#include "daemon/src/dev/device.h"
#include "daemon/src/dev/hid_ups_connection.h"
#include "daemon/src/dev/hid_ups_context.h"
#include "daemon/src/dev/hidups.h"
#include "daemon/src/events.h"
#include "daemon/src/run_mode.h"
#include "daemon/src/timers.h"
#include "daemon/src/ups_data.h"
#include "daemon/src/watthour.h"
#include "daemon/tests/service_fixture.h"
#include "platform/hid/backend.h"
#include "platform/hid/sim_bus.h"
#include "platform/hid/sim_profile.h"
#include "platform/hid/sim_ups.h"
#include "platform/hid/sleeper.h"
#include "platform/hid/usage_path.h"
#include "platform/paths/paths.h"
#include "tests/support/files.h"

namespace valmond::testing {

// What the driver asked of the simulated devices, and what they should refuse.
struct hid_io_log {
    struct request {
        valmon::hid::ReportType type;
        std::uint8_t id;
        valmon::runloop::MonoTime at;
        std::optional<std::chrono::milliseconds> answer_limit;  // in force for the read
    };
    std::vector<request> reads;
    std::vector<std::vector<std::uint8_t>> writes;
    std::vector<std::uint16_t> control_values;   // wValue of each control request
    std::vector<std::uint16_t> control_indexes;  // and its wIndex (a string's language)
    // When set, strings are answered only in these languages (US English when none) and
    // string 0 lists them, as USB asks of a device; otherwise any language is taken.
    std::optional<std::vector<std::uint16_t>> string_languages;
    int opens{0};
    std::vector<std::string> opened;  // the key of each device opened, in order
    int failing_reads{0};             // the next this many report reads fail
    int silent_reads{0};  // the next this many report reads get no answer in their limit
    // Devices, by key, whose every report read fails, as a UPS whose set-up keeps failing.
    std::set<std::string, std::less<>> failing_devices;
    int empty_inputs{0};    // the next this many input reports read come with no bytes
    int failing_inputs{0};  // the next this many input report reads fail
    bool failing_writes{false};

    // The feature reports read, as ids, from `since` on.
    std::vector<int> feature_ids(std::size_t since = 0) const {
        std::vector<int> ids;
        for (std::size_t i = since; i < reads.size(); ++i) {
            if (reads[i].type == valmon::hid::ReportType::feature) {
                ids.push_back(reads[i].id);
            }
        }
        return ids;
    }
    // The feature reports written, as hex text with the id byte first: "16b400".
    std::vector<std::string> written_hex() const {
        std::vector<std::string> out;
        for (const auto& w : writes) {
            std::string text;
            for (const std::uint8_t b : w) {
                static constexpr char kDigits[] = "0123456789abcdef";
                text += kDigits[b >> 4];
                text += kDigits[b & 0xF];
            }
            out.push_back(text);
        }
        return out;
    }
};

// A sim transport that notes every request and can be made to fail.
class RecordingTransport final : public valmon::hid::DeviceTransport {
public:
    RecordingTransport(std::unique_ptr<valmon::hid::DeviceTransport> inner, std::string key,
                       hid_io_log& log, const valmon::runloop::Clock& clock)
        : inner_{std::move(inner)}, key_{std::move(key)}, log_{log}, clock_{clock} {}

    std::vector<std::uint8_t> report_descriptor() const override {
        return inner_->report_descriptor();
    }
    valmon::hid::DeviceProperties properties() const override { return inner_->properties(); }
    valmon::hid::IoResult open() override {
        ++log_.opens;
        log_.opened.push_back(key_);
        return inner_->open();
    }
    void close() override { inner_->close(); }
    bool is_open() const override { return inner_->is_open(); }
    bool answers_at_once() const override { return inner_->answers_at_once(); }
    void set_answer_limit(std::optional<std::chrono::milliseconds> limit) override {
        answer_limit_ = limit;
    }
    valmon::hid::IoResult get_report(valmon::hid::ReportType type, std::uint8_t id,
                                     std::span<std::uint8_t> buffer) override {
        log_.reads.push_back({type, id, clock_.now(), answer_limit_});
        if (log_.silent_reads > 0) {
            --log_.silent_reads;
            return valmon::hid::IoResult::fail(valmon::hid::IoError::timed_out);
        }
        if (log_.failing_reads > 0) {
            --log_.failing_reads;
            return valmon::hid::IoResult::fail(valmon::hid::IoError::failed);
        }
        if (log_.failing_devices.contains(key_)) {
            return valmon::hid::IoResult::fail(valmon::hid::IoError::failed);
        }
        return inner_->get_report(type, id, buffer);
    }
    valmon::hid::IoResult set_report(valmon::hid::ReportType type,
                                     std::span<const std::uint8_t> report) override {
        if (log_.failing_writes) {
            return valmon::hid::IoResult::fail(valmon::hid::IoError::failed);
        }
        const valmon::hid::IoResult result = inner_->set_report(type, report);
        if (result) {
            log_.writes.emplace_back(report.begin(), report.end());
        }
        return result;
    }
    int input_fd() const override { return inner_->input_fd(); }
    valmon::hid::IoResult read_input_report(std::span<std::uint8_t> buffer) override {
        if (log_.empty_inputs > 0) {
            --log_.empty_inputs;
            return valmon::hid::IoResult::done(0);
        }
        if (log_.failing_inputs > 0) {
            --log_.failing_inputs;
            return valmon::hid::IoResult::fail(valmon::hid::IoError::failed);
        }
        return inner_->read_input_report(buffer);
    }
    valmon::hid::IoResult control_in(std::uint8_t request_type, std::uint8_t request,
                                     std::uint16_t value, std::uint16_t index,
                                     std::span<std::uint8_t> buffer) override {
        log_.control_values.push_back(value);
        log_.control_indexes.push_back(index);
        if (log_.string_languages && (value & 0xFF) == 0) {
            return language_list(buffer);
        }
        if (log_.string_languages && !answers_in(*log_.string_languages, index)) {
            return valmon::hid::IoResult::fail(valmon::hid::IoError::failed);
        }
        return inner_->control_in(request_type, request, value, index, buffer);
    }

private:
    static bool answers_in(const std::vector<std::uint16_t>& listed, std::uint16_t language) {
        return listed.empty() ? language == 0x0409 : std::ranges::count(listed, language) > 0;
    }
    valmon::hid::IoResult language_list(std::span<std::uint8_t> buffer) const {
        std::vector<std::uint8_t> list = {0, 3};
        for (const std::uint16_t language : *log_.string_languages) {
            list.push_back(static_cast<std::uint8_t>(language & 0xFF));
            list.push_back(static_cast<std::uint8_t>(language >> 8));
        }
        list[0] = static_cast<std::uint8_t>(list.size());
        const std::size_t n = std::min(list.size(), buffer.size());
        std::copy_n(list.begin(), n, buffer.begin());
        return valmon::hid::IoResult::done(n);
    }

    std::unique_ptr<valmon::hid::DeviceTransport> inner_;
    std::string key_;
    hid_io_log& log_;
    const valmon::runloop::Clock& clock_;
    std::optional<std::chrono::milliseconds> answer_limit_;
};

class RecordingSource final : public valmon::hid::DeviceSource {
public:
    RecordingSource(std::unique_ptr<valmon::hid::DeviceSource> inner, hid_io_log& log,
                    const valmon::runloop::Clock& clock)
        : inner_{std::move(inner)}, log_{log}, clock_{clock} {}

    std::vector<valmon::hid::DeviceEvent> present() override { return wrap(inner_->present()); }
    int watch_fd() const override { return inner_->watch_fd(); }
    std::vector<valmon::hid::DeviceEvent> read_events() override {
        return wrap(inner_->read_events());
    }

private:
    std::vector<valmon::hid::DeviceEvent> wrap(std::vector<valmon::hid::DeviceEvent> events) {
        for (valmon::hid::DeviceEvent& e : events) {
            if (e.transport) {
                e.transport = std::make_unique<RecordingTransport>(std::move(e.transport), e.key,
                                                                   log_, clock_);
            }
        }
        return events;
    }

    std::unique_ptr<valmon::hid::DeviceSource> inner_;
    hid_io_log& log_;
    const valmon::runloop::Clock& clock_;
};

inline std::filesystem::path profile_path(std::string_view name) {
    return std::filesystem::path(VALMON_FIXTURES_DIR) / (std::string{name} + ".json");
}

// A service-mode daemon on a virtual clock with the USB HID UPS driver bound to ups_data, whose
// devices come from an in-process sim bus and whose pauses move the virtual clock. One
// user-socket client receives the pushes.
class HidUpsFixture : public ServiceFixture {
protected:
    void attach_driver() override {
        hid_ups_set_source_factory([this]() -> std::unique_ptr<valmon::hid::DeviceSource> {
            return std::make_unique<RecordingSource>(bus_.make_source(), io_, loop_.clock());
        });
        hid_ups_set_sleeper(&sleeper_);
        set_hid_ups_matching({});
        dev_reset_drivers();
        dev_start(ups_data);
    }
    void detach_driver() override {
        hid_ups_cleanup(driver());
        hid_ups_done(driver());
        hid_ups_reset_seams();
        set_hid_ups_matching({});
    }

    static ups_device* driver() { return dev_lookup(0); }
    static hid_ups_context& ctx() { return *hid_ups_ctx(driver()); }

    void advance(valmon::runloop::Duration d) { loop_.advance(d); }
    valmon::runloop::MonoTime now() { return loop_.clock().now(); }

    static valmon::hid::SimProfile load(std::string_view profile) {
        auto loaded = valmon::hid::load_sim_profile(profile_path(profile));
        EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
        return loaded.ok() ? std::move(loaded).value() : valmon::hid::SimProfile{};
    }
    // Plugs in a simulated UPS made from a profile of tests/fixtures.
    std::shared_ptr<valmon::hid::SimUps> plug(std::string_view profile,
                                              const std::string& key = "ups") {
        return plug(load(profile), key);
    }
    std::shared_ptr<valmon::hid::SimUps> plug(valmon::hid::SimProfile profile,
                                              const std::string& key = "ups") {
        auto ups = std::make_shared<valmon::hid::SimUps>(std::move(profile));
        EXPECT_TRUE(bus_.plug(key, ups));
        return ups;
    }
    static void set(valmon::hid::SimUps& ups, std::string_view path, std::int64_t value) {
        const auto parsed = valmon::hid::parse_usage_path(path);
        ASSERT_TRUE(parsed.ok());
        ASSERT_TRUE(ups.set_value(parsed.value(), value).ok()) << path;
    }

    // As at daemon start: registration after one second, then the hot-plug attempt it brings.
    void register_and_connect() {
        start_timertask(TIMER_DEV_REG, 1.0);
        advance(std::chrono::seconds{1});
    }
    bool communicating() const { return !ups_data.status.comm_lost; }

    // What the client has received since the last call.
    std::string received() {
        serve();
        return read_available(client_.get());
    }

    // The log's messages without their time stamps, each with its tab and newline.
    std::vector<std::string> log_messages() const {
        std::vector<std::string> out;
        for (const std::string& line :
             valmon::test_support::read_lines(valmon::paths::log_file())) {
            const auto tab = line.find('\t');
            out.push_back((tab == std::string::npos ? line : line.substr(tab)) + "\n");
        }
        return out;
    }
    bool logged(std::string_view message) const {
        const auto messages = log_messages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }

    valmon::hid::SimBus bus_;
    hid_io_log io_;
    valmon::hid::VirtualSleeper sleeper_{loop_.clock()};
};

}  // namespace valmond::testing
