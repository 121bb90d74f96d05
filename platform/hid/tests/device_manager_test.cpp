/*
 * Exercises DeviceManager and Device against a simulated bus and simulated UPS, and Device alone
 * against RecordingTransport, a fake transport that answers from fixed bytes. Everything runs on a
 * RunLoop driven by a VirtualClock. Plug, unplug, input and matching-callback registration only
 * queue work; settle then advances the clock so the work runs, and tests check that nothing
 * arrives before that. The cases cover matching rules, one report per arrival or removal, state
 * after removal, callbacks that destroy their owner, the value cache kept from reports,
 * read-modify-write of feature reports, and string-descriptor requests. Fields are found by usage
 * path rather than by fixed element index.
 */
#include "platform/hid/device_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/device_matching.h"
#include "platform/hid/sim_bus.h"
#include "platform/hid/sim_profile.h"
#include "platform/hid/sim_ups.h"
#include "platform/hid/usage_path.h"
#include "platform/runloop/run_loop.h"

namespace valmon::hid {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Usage paths handed to parse_usage_path to find, by usage rather than by index, the capacity and
// two delay fields in the simulated UPS.
constexpr const char* kCapacity = "0x84:0x04/0x84:0x24/0x85:0x66";
constexpr const char* kStartupDelay = "0x84:0x04/0x84:0x24/0x84:0x56";
constexpr const char* kShutdownDelay = "0x84:0x04/0x84:0x24/0x84:0x57";

// Calls .value() without a check, so the text must parse. It is only given the fixed constants
// above.
UsagePath path(const char* text) {
    return parse_usage_path(text).value();
}

// VALMON_SIM_PROFILE is a macro naming the profile to load. A load failure is recorded with its
// message before value() is taken.
std::shared_ptr<SimUps> make_ups() {
    auto profile = load_sim_profile(VALMON_SIM_PROFILE);
    EXPECT_TRUE(profile.ok()) << profile.error();
    return std::make_shared<SimUps>(std::move(profile).value());
}

// The index of the field of that kind at the path.
std::size_t field(const Device& device, const char* at, ElementKind kind) {
    // Returns the first element at the path with the requested kind, because a path can hold an
    // input and a feature field together.
    for (const std::size_t i : fields_at_path(device.elements(), path(at))) {
        if (device.elements()[i].kind == kind) {
            return i;
        }
    }
    // On a miss, returns elements().size(), which is past the last index and so names no valid
    // field.
    ADD_FAILURE() << "no field at " << at;
    return device.elements().size();
}

class DeviceManagerTest : public ::testing::Test {
protected:
    // The matching filter names vendor 61525, product 2, the identity the removal test expects
    // from the simulated UPS. Each callback records device ids in arrival order, and the removal
    // callback also copies vendor and product to show properties stay readable during removal.
    void start_manager() {
        manager_ = DeviceManager::create(*loop_, bus_.make_source());
        ASSERT_NE(manager_, nullptr);
        manager_->set_device_matching({{.vendor_id = 61525, .product_id = 2}});
        manager_->set_device_matching_callback(
            [this](const std::shared_ptr<Device>& d) { matched_.push_back(d->id()); });
        manager_->set_device_removal_callback([this](const std::shared_ptr<Device>& d) {
            removed_.push_back(d->id());
            removed_vendor_product_ = {d->properties().vendor_id, d->properties().product_id};
        });
    }
    // Advances virtual time by 10 ms so queued deliveries on the loop run. Tests call it after
    // each bus action.
    void settle() { loop_->advance(clock_, 10ms); }

    // Looks up a device by id and opens it, recording a failure for either step. It may return
    // null.
    std::shared_ptr<Device> opened(const std::string& id) {
        auto device = manager_->find(id);
        EXPECT_NE(device, nullptr);
        if (device) {
            EXPECT_TRUE(device->open());
        }
        return device;
    }

    // Declared before loop_, which is created from it, because members initialise in declaration
    // order. manager_ is declared after loop_ and bus_, so it is destroyed before them.
    runloop::VirtualClock clock_;
    std::unique_ptr<runloop::RunLoop> loop_{runloop::RunLoop::create(clock_)};
    SimBus bus_;
    std::unique_ptr<DeviceManager> manager_;
    std::vector<std::string> matched_;
    std::vector<std::string> removed_;
    std::pair<std::uint32_t, std::uint32_t> removed_vendor_product_;
};

// Arrivals are queued, never reported from inside set_device_matching_callback or plug. Setting
// the matching callback again queues one more report of each present device, and the second settle
// shows it is not repeated.
TEST_F(DeviceManagerTest, DevicesPresentAtRegistrationAreReportedOnceOnTheLoop) {
    ASSERT_TRUE(bus_.plug("ups-a", make_ups()));
    start_manager();
    EXPECT_THAT(matched_, IsEmpty()) << "reported from inside the registration";
    settle();
    EXPECT_THAT(matched_, ElementsAre("ups-a"));
    settle();
    ASSERT_TRUE(bus_.plug("ups-b", make_ups()));
    EXPECT_THAT(matched_, ElementsAre("ups-a")) << "reported from inside plug";
    settle();
    EXPECT_THAT(matched_, ElementsAre("ups-a", "ups-b"));
    EXPECT_EQ(manager_->devices().size(), 2u);

    // Registering again reports what is present again, once.
    manager_->set_device_matching_callback(
        [this](const std::shared_ptr<Device>& d) { matched_.push_back(d->id()); });
    settle();
    settle();
    EXPECT_THAT(matched_, ElementsAre("ups-a", "ups-b", "ups-a", "ups-b"));
}

// devices() and the matching callback only see devices that pass the filter, but find still
// returns a present device that does not match. The second filter matches through its entry with
// no vendor, product 2 and equal version 0x0200.
TEST_F(DeviceManagerTest, OnlyMatchingDevicesAreReportedAndListed) {
    ASSERT_TRUE(bus_.plug("ups", make_ups()));
    start_manager();
    manager_->set_device_matching({{.vendor_id = 61525, .product_id = 1}});
    settle();
    EXPECT_THAT(matched_, IsEmpty());
    EXPECT_THAT(manager_->devices(), IsEmpty());
    EXPECT_NE(manager_->find("ups"), nullptr);

    manager_->set_device_matching(
        {{.vendor_id = 61525, .product_id = 1}, {.product_id = 2, .version_number = 0x0200}});
    settle();
    EXPECT_THAT(matched_, ElementsAre("ups"));
}

// An absent vendor or product, or one set to 0, matches anything. A given version must be equal,
// and 0 does not act as a wildcard. value_or(-1) prints absent fields as -1 on failure.
// matches_any with an empty list accepts every device.
TEST(DeviceMatchTest, ZeroOrAbsentVendorAndProductMatchAnyVersionMustBeEqual) {
    const DeviceProperties ups{.vendor_id = 0x1234, .product_id = 0x0002, .version_number = 0x0200};
    struct Case {
        DeviceMatch match;
        bool matches;
    };
    const Case cases[] = {
        {{}, true},
        {{.vendor_id = 0, .product_id = 0}, true},
        {{.vendor_id = 0x1234}, true},
        {{.vendor_id = 0x1235}, false},
        {{.vendor_id = 0x1234, .product_id = 3}, false},
        {{.vendor_id = 0x1234, .product_id = 2, .version_number = 0x0200}, true},
        {{.vendor_id = 0x1234, .product_id = 2, .version_number = 0}, false},
        {{.vendor_id = 0x1234, .product_id = 2, .version_number = 0x0100}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches(c.match, ups), c.matches)
            << c.match.vendor_id.value_or(-1) << " " << c.match.product_id.value_or(-1) << " "
            << c.match.version_number.value_or(-1);
    }
    EXPECT_TRUE(matches_any({}, ups));
}

// After unplug the Device object survives for its holders. It keeps its id and properties, reports
// removed(), and fails I/O with IoError::gone. The manager forgets it, and a second unplug of the
// same id returns false. Plugging in again under that id gives a new object that is not marked
// removed.
TEST_F(DeviceManagerTest, RemovalIsReportedOnceAndTheDeviceKeepsItsIdentity) {
    ASSERT_TRUE(bus_.plug("ups", make_ups()));
    start_manager();
    settle();
    const auto device = opened("ups");
    ASSERT_NE(device, nullptr);
    std::vector<IoError> input_errors;
    device->set_input_report_callback(
        [&](const IoResult& r, ReportType, std::uint8_t, std::span<const std::uint8_t>) {
            if (!r) {
                input_errors.push_back(r.error());
            }
        });

    ASSERT_TRUE(bus_.unplug("ups"));
    EXPECT_THAT(removed_, IsEmpty()) << "reported from inside unplug";
    settle();
    EXPECT_FALSE(bus_.unplug("ups"));
    settle();
    EXPECT_THAT(removed_, ElementsAre("ups"));
    EXPECT_EQ(removed_vendor_product_, std::make_pair(61525u, 2u));

    EXPECT_TRUE(device->removed());
    EXPECT_EQ(device->id(), "ups");
    EXPECT_EQ(device->property(kVendorIdKey), 61525);
    std::array<std::uint8_t, 64> buffer{};
    const IoResult read = device->get_report(ReportType::feature, 3, buffer);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), IoError::gone);
    EXPECT_EQ(device->set_value(field(*device, kShutdownDelay, ElementKind::feature), 5).error(),
              IoError::gone);
    EXPECT_EQ(manager_->find("ups"), nullptr);
    EXPECT_THAT(manager_->devices(), IsEmpty());
    device->close();  // harmless on a removed device

    // Plugged in again: a new device under the same id.
    ASSERT_TRUE(bus_.plug("ups", make_ups()));
    settle();
    EXPECT_THAT(matched_, ElementsAre("ups", "ups"));
    ASSERT_NE(manager_->find("ups"), nullptr);
    EXPECT_NE(manager_->find("ups"), device);
    EXPECT_FALSE(manager_->find("ups")->removed());
}

// Destroying the manager inside the removal callback stops the second removal, which was queued in
// the same wake-up, from being delivered. The device passed to the first callback is still marked
// removed.
TEST_F(DeviceManagerTest, ACallbackMayDestroyTheManager) {
    ASSERT_TRUE(bus_.plug("ups-a", make_ups()));
    ASSERT_TRUE(bus_.plug("ups-b", make_ups()));
    start_manager();
    settle();
    std::shared_ptr<Device> held = manager_->find("ups-a");
    manager_->set_device_removal_callback([&](const std::shared_ptr<Device>& d) {
        removed_.push_back(d->id());
        manager_.reset();
    });
    // Both removals arrive in one wake-up; the second finds no manager.
    ASSERT_TRUE(bus_.unplug("ups-a"));
    ASSERT_TRUE(bus_.unplug("ups-b"));
    settle();
    EXPECT_EQ(manager_, nullptr);
    EXPECT_THAT(removed_, ElementsAre("ups-a"));
    EXPECT_TRUE(held->removed());
}

// The callback reads capacity through the device's value cache, and sees 42 and then 41. So each
// report's values are cached before its callback runs, and each report carries the value set when
// send_input queued it, not the later one. The callback captures a weak_ptr, so the device does
// not hold itself alive through its own callback.
TEST_F(DeviceManagerTest, InputReportsReachTheCallbackAfterTheValueCache) {
    const auto ups = make_ups();
    ASSERT_TRUE(bus_.plug("ups", ups));
    start_manager();
    settle();
    const auto device = opened("ups");
    ASSERT_NE(device, nullptr);
    const std::size_t capacity = field(*device, kCapacity, ElementKind::input);
    std::vector<std::pair<std::uint8_t, std::optional<std::int64_t>>> seen;
    device->set_input_report_callback(
        [&, weak = std::weak_ptr<Device>(device)](const IoResult& result, ReportType type,
                                                  std::uint8_t id, std::span<const std::uint8_t>) {
            ASSERT_TRUE(result);
            EXPECT_EQ(type, ReportType::input);
            seen.emplace_back(id, weak.lock()->get_value(capacity));
        });

    ASSERT_TRUE(ups->set_value(path(kCapacity), 42));
    ASSERT_TRUE(bus_.send_input("ups", 1));
    ASSERT_TRUE(ups->set_value(path(kCapacity), 41));
    ASSERT_TRUE(bus_.send_input("ups", 1));
    EXPECT_THAT(seen, IsEmpty()) << "delivered from inside send_input";
    settle();
    EXPECT_THAT(seen, ElementsAre(std::make_pair(1, 42), std::make_pair(1, 41)));
    EXPECT_FALSE(bus_.send_input("ups", 9)) << "no such input report";

    // Closed, the device hears nothing more.
    device->close();
    ASSERT_TRUE(bus_.send_input("ups", 1));
    settle();
    EXPECT_EQ(seen.size(), 2u);
}

// After manager_.reset() the local pointer is the only owner, so device.reset() inside the
// callback destroys the Device while its callback is running. The second queued report is then
// dropped, so calls stays 1.
TEST_F(DeviceManagerTest, TheLastOwnerMayDropTheDeviceInsideItsInputCallback) {
    ASSERT_TRUE(bus_.plug("ups", make_ups()));
    start_manager();
    settle();
    auto device = opened("ups");
    ASSERT_NE(device, nullptr);
    manager_.reset();  // the test now holds the only reference
    int calls = 0;
    device->set_input_report_callback(
        [&](const IoResult&, ReportType, std::uint8_t, std::span<const std::uint8_t>) {
            ++calls;
            device.reset();
        });
    ASSERT_TRUE(bus_.send_input("ups", 1));
    ASSERT_TRUE(bus_.send_input("ups", 1));
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(device, nullptr);
}

// get_value is nullopt until a report holding the field has been read. Reading feature report 3
// (id byte plus two 16-bit fields) fills both values. set_value re-reads the report and changes
// only its own field. After the UPS moves the start-up delay to 600, writing shutdown = 20 sends
// 0x03, 600 as little-endian 0x58 0x02, and 20 as 0x14 0x00. Writing -1 to start-up then gives
// 0xFF 0xFF and keeps the 20.
TEST_F(DeviceManagerTest, SettingOneDelayKeepsTheOtherAsTheDeviceHoldsIt) {
    const auto ups = make_ups();
    ASSERT_TRUE(bus_.plug("ups", ups));
    start_manager();
    settle();
    const auto device = opened("ups");
    ASSERT_NE(device, nullptr);
    const std::size_t startup = field(*device, kStartupDelay, ElementKind::feature);
    const std::size_t shutdown = field(*device, kShutdownDelay, ElementKind::feature);
    EXPECT_EQ(device->get_value(startup), std::nullopt);  // never read
    std::vector<std::uint8_t> report(5);
    ASSERT_TRUE(device->get_report(ReportType::feature, 3, report));
    EXPECT_EQ(device->get_value(startup), 300);
    EXPECT_EQ(device->get_value(shutdown), -1);

    // The UPS changes its start-up delay after the host's last read: the write must keep it.
    ASSERT_TRUE(ups->set_value(path(kStartupDelay), 600));
    ASSERT_TRUE(device->set_value(shutdown, 20));
    EXPECT_EQ(ups->report(ReportType::feature, 3),
              (std::vector<std::uint8_t>{0x03, 0x58, 0x02, 0x14, 0x00}));

    ASSERT_TRUE(device->set_value(startup, -1));
    EXPECT_EQ(ups->report(ReportType::feature, 3),
              (std::vector<std::uint8_t>{0x03, 0xFF, 0xFF, 0x14, 0x00}));
    EXPECT_EQ(device->get_value(shutdown), 20);
    EXPECT_EQ(device->get_value(startup), -1);

    const std::size_t capacity_input = field(*device, kCapacity, ElementKind::input);
    // set_value refuses input fields.
    EXPECT_FALSE(device->set_value(capacity_input, 5)) << "input fields cannot be set";
}

// A transport that answers from fixed bytes and records what it is asked.
class RecordingTransport final : public DeviceTransport {
public:
    // Shared with the test so calls stay visible after the transport is moved into the Device.
    // Each control request is stored as the five values named beside it.
    struct Log {
        std::vector<std::vector<std::uint8_t>> writes;
        std::vector<std::array<std::uint16_t, 5>>
            control_requests;  // type, request, value, index, length
    };

    // log is held by reference and must outlive the transport. reads_fail makes every get_report
    // fail.
    RecordingTransport(std::vector<std::uint8_t> descriptor, Log& log, bool reads_fail)
        : descriptor_{std::move(descriptor)}, log_{log}, reads_fail_{reads_fail} {}

    std::vector<std::uint8_t> report_descriptor() const override { return descriptor_; }
    DeviceProperties properties() const override { return {}; }
    IoResult open() override { return IoResult::done(0); }
    void close() override {}
    bool is_open() const override { return true; }
    // A successful read fills the whole buffer with 0xAA and puts the id in byte 0. Any byte that
    // set_value does not change therefore shows up as 0xAA in the logged write.
    IoResult get_report(ReportType, std::uint8_t id, std::span<std::uint8_t> buffer) override {
        if (reads_fail_) {
            return IoResult::fail(IoError::failed);
        }
        std::fill(buffer.begin(), buffer.end(), 0xAA);
        buffer[0] = id;
        return IoResult::done(buffer.size());
    }
    IoResult set_report(ReportType, std::span<const std::uint8_t> report) override {
        log_.writes.emplace_back(report.begin(), report.end());
        return IoResult::done(report.size());
    }
    // With no file descriptor and a read that always reports would_block, no input reports ever
    // come from this transport.
    int input_fd() const override { return -1; }
    IoResult read_input_report(std::span<std::uint8_t>) override {
        return IoResult::fail(IoError::would_block);
    }
    // Logs the request, then answers with a 4-byte reply that starts with length 4, type 3 and the
    // character 'A'.
    IoResult control_in(std::uint8_t type, std::uint8_t request, std::uint16_t value,
                        std::uint16_t index, std::span<std::uint8_t> buffer) override {
        log_.control_requests.push_back(
            {type, request, value, index, static_cast<std::uint16_t>(buffer.size())});
        buffer[0] = 4;
        buffer[1] = 3;
        buffer[2] = 'A';
        return IoResult::done(4);
    }

private:
    std::vector<std::uint8_t> descriptor_;
    Log& log_;
    bool reads_fail_;
};

// Two 8-bit feature fields in report 5: Usage Page (Power Device), UPS collection,
// DelayBeforeStartup and DelayBeforeShutdown.
const std::vector<std::uint8_t> kTwoDelays = {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x05,
                                              0x09, 0x56, 0x09, 0x57, 0x15, 0x00, 0x26, 0xFF,
                                              0x00, 0x75, 0x08, 0x95, 0x02, 0xB1, 0x02, 0xC0};

// set_value reads the report before writing. When the read fails, no set_report call is made.
// Index 2 is the second delay field, because index 0 is the collection.
TEST(DeviceTest, AFailedReadWritesNothing) {
    runloop::VirtualClock clock;
    const auto loop = runloop::RunLoop::create(clock);
    RecordingTransport::Log log;
    const auto device =
        Device::create(*loop, "fake", std::make_unique<RecordingTransport>(kTwoDelays, log, true));
    ASSERT_TRUE(device->open());
    const IoResult result = device->set_value(2, 7);
    EXPECT_FALSE(result);
    EXPECT_THAT(log.writes, IsEmpty());
}

// The write is id 5, then 0xAA kept from the fresh read for the untouched first field, then 7 for
// the field that was set.
TEST(DeviceTest, SetValueChangesOnlyThatFieldOfTheFreshReport) {
    runloop::VirtualClock clock;
    const auto loop = runloop::RunLoop::create(clock);
    RecordingTransport::Log log;
    const auto device =
        Device::create(*loop, "fake", std::make_unique<RecordingTransport>(kTwoDelays, log, false));
    ASSERT_TRUE(device->open());
    ASSERT_EQ(device->elements()[2].usage, 0x57);
    ASSERT_TRUE(device->set_value(2, 7));
    EXPECT_THAT(log.writes, ElementsAre(std::vector<std::uint8_t>{0x05, 0xAA, 0x07}));
}

// The buffer is filled with 0xEE first, so zeros past the 4 returned bytes prove the device
// cleared it. The single logged request shows value 0x0302, meaning type 3 in the high byte and
// index 2 in the low byte, with length 128, the buffer size. Indexes 256 and -1 fail without
// sending any request.
TEST(DeviceTest, StringDescriptorsUseTheStandardRequestForIndexesUpTo255) {
    runloop::VirtualClock clock;
    const auto loop = runloop::RunLoop::create(clock);
    RecordingTransport::Log log;
    const auto device =
        Device::create(*loop, "fake", std::make_unique<RecordingTransport>(kTwoDelays, log, false));
    ASSERT_TRUE(device->open());
    std::array<std::uint8_t, kStringDescriptorLength> buffer;
    buffer.fill(0xEE);
    const IoResult result = device->get_string_descriptor(2, buffer);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.length(), 4u);
    EXPECT_EQ(buffer[2], 'A');
    EXPECT_EQ(buffer[4], 0) << "the buffer is zeroed before the request";
    EXPECT_EQ(buffer[127], 0);
    EXPECT_FALSE(device->get_string_descriptor(256, buffer));
    EXPECT_FALSE(device->get_string_descriptor(-1, buffer));
    EXPECT_THAT(log.control_requests,
                ElementsAre(std::array<std::uint16_t, 5>{0x80, 6, 0x0302, 0, 128}));
}

// The maximum report sizes come from the parsed descriptor and include the id byte. An unknown key
// gives nullopt. conforms_to matches only top-level collections. String 1 is returned as 18 bytes:
// a length byte, type 3, then UTF-16LE characters. An index the device does not have fails.
TEST_F(DeviceManagerTest, PropertiesStringsAndUsage) {
    ASSERT_TRUE(bus_.plug("ups", make_ups()));
    start_manager();
    settle();
    const auto device = opened("ups");
    ASSERT_NE(device, nullptr);

    const std::pair<std::string_view, std::optional<std::int64_t>> properties[] = {
        {kVendorIdKey, 61525},         {kProductIdKey, 2},
        {kVersionNumberKey, 0x0200},   {kLocationIdKey, 0},
        {kMaxFeatureReportSizeKey, 5}, {kMaxInputReportSizeKey, 3},
        {kMaxOutputReportSizeKey, 0},  {"Transport", std::nullopt},
    };
    for (const auto& [key, value] : properties) {
        EXPECT_EQ(device->property(key), value) << key;
    }

    EXPECT_TRUE(device->conforms_to(0x84, 0x04));
    EXPECT_FALSE(device->conforms_to(0x84, 0x24)) << "PowerSummary is not a top-level collection";

    std::array<std::uint8_t, kStringDescriptorLength> buffer{};
    const IoResult result = device->get_string_descriptor(1, buffer);
    ASSERT_TRUE(result);
    const std::vector<std::uint8_t> sim_mini = {18, 3,   'S', 0,   'I', 0,   'M', 0,   ' ',
                                                0,  'M', 0,   'I', 0,   'N', 0,   'I', 0};
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + result.length()),
              sim_mini);
    EXPECT_FALSE(device->get_string_descriptor(7, buffer)) << "no such string";
}

}  // namespace
}  // namespace valmon::hid
