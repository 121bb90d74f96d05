/*
 * Tests the hidraw transport in two settings. Built from the fixture sysfs tree, which has no
 * device node, it must start closed, refuse every request with not_open, and fail open with gone.
 * Over a FIFO standing in for the node, reads and writes and the id byte handling can be observed,
 * while the kernel's report ioctls fail. A last test lists and watches devices through the hidraw
 * source and is skipped where udev is unavailable.
 */
#include "platform/hid/hidraw_transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/hidraw_source.h"
#include "platform/runloop/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace valmon::hid {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using runloop::UniqueFd;

const fs::path kMachine = fs::path(VALMON_SYSFS_FIXTURES) / "machine";

// UPS collection with one 8-bit input field, without and with a report id (3).
const Bytes kUnnumbered = {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x30,
                           0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0};
const Bytes kNumbered = {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x03, 0x09,
                         0x30, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0};

TEST(hidraw_transport, BuiltFromSysfsAndClosed) {
    const auto made = make_hidraw_transport(kMachine, "hidraw1");
    ASSERT_TRUE(made) << made.error();
    // Freshly made, the transport is closed: input_fd is -1 and every request returns not_open
    // instead of reaching a device.
    DeviceTransport& t = *made.value();
    EXPECT_EQ(t.properties(), (DeviceProperties{.vendor_id = 0xF0E1,
                                                .product_id = 0x0A01,
                                                .version_number = 0x0105,
                                                .location_id = 0x03142000}));
    const Bytes fixture_descriptor = {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x30, 0x75, 0x08,
                                      0x95, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x81, 0x02, 0xC0};
    // The descriptor is there before any open, so it comes from sysfs when the transport is made.
    EXPECT_EQ(t.report_descriptor(), fixture_descriptor);
    EXPECT_FALSE(t.is_open());
    EXPECT_EQ(t.input_fd(), -1);

    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(t.get_report(ReportType::feature, 1, buffer).error(), IoError::not_open);
    EXPECT_EQ(t.set_report(ReportType::feature, buffer).error(), IoError::not_open);
    EXPECT_EQ(t.read_input_report(buffer).error(), IoError::not_open);
    // A device-to-host GET_DESCRIPTOR for string 1, refused the same way while closed.
    EXPECT_EQ(t.control_in(0x80, 6, 0x0301, 0, buffer).error(), IoError::not_open);

    // The fixture has no /dev: the node is missing, as after an unplug.
    const IoResult opened = t.open();
    ASSERT_FALSE(opened);
    // A missing node maps to gone, not failed.
    EXPECT_EQ(opened.error(), IoError::gone);
    EXPECT_FALSE(t.is_open());
}

TEST(hidraw_transport, NoTransportOffUsb) {
    EXPECT_FALSE(make_hidraw_transport(kMachine, "hidraw2"));
    EXPECT_FALSE(make_hidraw_transport(kMachine, "hidraw3"));
    // A path-escaping name yields no transport either.
    EXPECT_FALSE(make_hidraw_transport(kMachine, "../hidraw0"));
}

// A FIFO stands in for the hidraw node: what is written to it arrives as one input report,
// and it shows what an output report write sent. The kernel's report ioctls fail on it.
class FifoNode : public testing::Test {
protected:
    // Each test gets a new FIFO in its own temporary directory. The assertion stops the test if
    // mkfifo fails.
    void SetUp() override { ASSERT_EQ(::mkfifo(dir_.file("/hidraw0").c_str(), 0600), 0); }

    // Builds the node by hand, skipping sysfs. The usbfs path is never created, so control_in
    // finds no usbfs node.
    HidrawTransport transport(const Bytes& descriptor) const {
        HidrawNode node;
        node.name = "hidraw0";
        node.node = dir_.file("/hidraw0");
        node.usbfs_node = dir_.file("/bus/usb/001/002");
        return HidrawTransport(node, descriptor);
    }
    // Opens the far end; the transport must be open already for a non-blocking writer.
    UniqueFd far_end(int flags) const {
        // O_NONBLOCK on a FIFO lets the read end open at once. The write end fails to open unless
        // a reader exists, which is why the transport must open first.
        return UniqueFd{::open(dir_.file("/hidraw0").c_str(), flags | O_NONBLOCK | O_CLOEXEC)};
    }
    static void send(const UniqueFd& fd, const Bytes& bytes) {
        ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    test_support::TempDir dir_{"hidraw-node"};
};

TEST_F(FifoNode, InputReportsCarryTheirId) {
    struct Case {
        const char* name;
        // Held by reference to the file-scope descriptors, which outlive the loop.
        const Bytes& descriptor;
        Bytes sent;
        Bytes report;
    };
    const Case cases[] = {
        {"unnumbered", kUnnumbered, {0x64}, {0x00, 0x64}},
        {"numbered", kNumbered, {0x03, 0x64}, {0x03, 0x64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HidrawTransport t = transport(c.descriptor);
        ASSERT_TRUE(t.open());
        EXPECT_TRUE(t.open());  // again: no change
        EXPECT_GE(t.input_fd(), 0);
        const UniqueFd writer = far_end(O_WRONLY);
        ASSERT_TRUE(writer);

        std::array<std::uint8_t, 8> buffer{};
        // Nothing written yet: the non-blocking read gives would_block, not an empty report.
        EXPECT_EQ(t.read_input_report(buffer).error(), IoError::would_block);
        send(writer, c.sent);
        const IoResult read = t.read_input_report(buffer);
        ASSERT_TRUE(read) << static_cast<int>(read.error());
        // Unnumbered 0x64 comes back as 0x00 0x64, while the numbered report comes back as sent.
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + read.length()), c.report);

        t.close();
        EXPECT_FALSE(t.is_open());
        // close also resets input_fd to -1.
        EXPECT_EQ(t.input_fd(), -1);
    }
}

TEST_F(FifoNode, LongInputReportFailsWithinTheBuffer) {
    for (const Bytes* descriptor : {&kUnnumbered, &kNumbered}) {
        HidrawTransport t = transport(*descriptor);
        ASSERT_TRUE(t.open());
        const UniqueFd writer = far_end(O_WRONLY);
        // With the id byte, five bytes (unnumbered) or four: one more than the room either way.
        send(writer, descriptor == &kUnnumbered ? Bytes{1, 2, 3, 4} : Bytes{3, 1, 2, 3, 4});
        // Index 4 is a guard byte; only the first four bytes are offered as room.
        std::array<std::uint8_t, 5> buffer;
        buffer.fill(0xEE);
        // Unnumbered sends 4 bytes and gains id 0, making 5. Numbered sends 5 with its id. Both
        // exceed the room of 4 by one, so the read fails and the guard is untouched.
        const IoResult read = t.read_input_report(std::span(buffer).first(4));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), IoError::failed);
        EXPECT_EQ(buffer[4], 0xEE);
    }
}

TEST_F(FifoNode, OutputReportsAreWrittenWithTheirId) {
    HidrawTransport t = transport(kUnnumbered);
    ASSERT_TRUE(t.open());
    const UniqueFd reader = far_end(O_RDONLY);
    ASSERT_TRUE(reader);
    const Bytes report = {0x00, 0x11, 0x22};
    // The id byte 0x00 is written as part of the report, and the returned length counts all three
    // bytes.
    const IoResult written = t.set_report(ReportType::output, report);
    ASSERT_TRUE(written);
    EXPECT_EQ(written.length(), 3u);
    Bytes got(8);
    // Asking for 8 bytes would reveal any extra bytes written beyond the three.
    ASSERT_EQ(::read(reader.get(), got.data(), got.size()), 3);
    got.resize(3);
    EXPECT_EQ(got, report);
}

TEST_F(FifoNode, RefusedRequests) {
    HidrawTransport t = transport(kNumbered);
    ASSERT_TRUE(t.open());
    std::array<std::uint8_t, 8> buffer{};
    const Bytes report = {0x03, 0x01};
    struct Case {
        const char* name;
        IoResult result;
        IoError error;
    };
    // Every case runs in the initializer, in order, on the same open transport. Fetching an output
    // report or setting an input report gives unsupported, distinct from the kernel's failed. An
    // empty report and zero room fail.
    const Case cases[] = {
        // Not a hidraw node: the kernel refuses the report ioctls.
        {"get feature", t.get_report(ReportType::feature, 3, buffer), IoError::failed},
        {"get input", t.get_report(ReportType::input, 3, buffer), IoError::failed},
        {"set feature", t.set_report(ReportType::feature, report), IoError::failed},
        {"get output", t.get_report(ReportType::output, 3, buffer), IoError::unsupported},
        {"set input", t.set_report(ReportType::input, report), IoError::unsupported},
        {"empty report", t.set_report(ReportType::output, {}), IoError::failed},
        {"no room", t.get_report(ReportType::feature, 3, {}), IoError::failed},
        // The request made on a thread of its own still gives the kernel's answer.
        {"get feature within a limit",
         [&] {
             // The limit is cleared again right after, so later cases run without one.
             t.set_answer_limit(std::chrono::seconds{10});
             const IoResult result = t.get_report(ReportType::feature, 3, buffer);
             t.set_answer_limit(std::nullopt);
             return result;
         }(),
         IoError::failed},
        {"no usbfs", t.control_in(0x80, 6, 0x0301, 0, buffer), IoError::unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.error(), c.error);
    }
}

TEST(hidraw_source, ListsAndWatchesWithoutDevices) {
    // Machines running the tests have no UPS, and containers may have no udev at all.
    const auto source = make_hidraw_source();
    if (!source) {
        GTEST_SKIP() << "udev unavailable";
    }
    EXPECT_GE(source->watch_fd(), 0);
    // present() must report each existing device as added, with a key and a transport that is not
    // yet open.
    for (const DeviceEvent& event : source->present()) {
        EXPECT_EQ(event.kind, DeviceEventKind::added);
        EXPECT_FALSE(event.key.empty());
        ASSERT_TRUE(event.transport);
        EXPECT_FALSE(event.transport->is_open());
    }
    // Any pending events must still carry a non-empty key.
    for (const DeviceEvent& event : source->read_events()) {
        EXPECT_FALSE(event.key.empty());
    }
}

}  // namespace
}  // namespace valmon::hid
