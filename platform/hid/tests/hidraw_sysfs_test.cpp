/*
 * Exercises the sysfs side of hidraw discovery against a fixture tree shaped like a machine's
 * sysfs. It resolves a node to its USB device and reads its ids, bus, device number and location
 * id. It also describes a node with its device and usbfs paths, checks node names, and reads a
 * report descriptor whose size is bounded. Read-only tests use the fixture in place. Tests that
 * corrupt attributes work on a MachineCopy, so each case starts fresh and the shared fixture is
 * never altered.
 */
#include "platform/hid/hidraw_sysfs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace valmon::hid {
namespace {

namespace fs = std::filesystem;

// A machine with five hidraw nodes (see make-machine.sh beside it): two UPSes on USB, one port path
// too long for a location id, and two hidraw nodes that are not on USB.
const fs::path kMachine = fs::path(VALMON_SYSFS_FIXTURES) / "machine";
// The USB device directory behind hidraw0, relative to the machine root; the attribute tests write
// their files here.
const char* const kUps0Dir = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";

// A writable copy of the fixture machine, its symlinks kept, removed at the end.
class MachineCopy {
public:
    // copy_symlinks copies links as links rather than their targets, so the sysfs link structure
    // the reader walks survives in the copy.
    MachineCopy() {
        fs::copy(kMachine, root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }

    const fs::path& root() const { return root_; }
    // Truncates in binary mode, so the file holds exactly the given bytes, with or without a
    // trailing newline.
    void write(const fs::path& relative, const std::string& bytes) const {
        std::ofstream(root_ / relative, std::ios::binary | std::ios::trunc) << bytes;
    }
    void remove(const fs::path& relative) const { fs::remove(root_ / relative); }

private:
    // dir_ is declared before root_ so it is constructed first and root_ can take its path.
    test_support::TempDir dir_{"hidraw-sysfs"};
    fs::path root_{dir_.path()};
};

TEST(hidraw_sysfs, ReadsTheUsbDeviceBehindEachNode) {
    const auto ups0 = read_usb_device_info(kMachine, "hidraw0");
    ASSERT_TRUE(ups0) << ups0.error();
    // usb_dir is compared with the canonical path, so the reader resolves the node's links to the
    // real device directory.
    EXPECT_EQ(ups0.value().usb_dir, fs::canonical(kMachine / kUps0Dir));
    EXPECT_EQ(ups0.value().vendor_id, 0xF0E1);
    EXPECT_EQ(ups0.value().product_id, 0x0002);
    EXPECT_EQ(ups0.value().version, 0x0200);
    EXPECT_EQ(ups0.value().busnum, 1);
    EXPECT_EQ(ups0.value().devnum, 5);
    // Bus 1 in the top byte, then port 2 as the next hex digit, zero-filled, gives 0x01200000.
    EXPECT_EQ(ups0.value().location_id, 0x01200000u);

    const auto ups1 = read_usb_device_info(kMachine, "hidraw1");
    ASSERT_TRUE(ups1) << ups1.error();
    EXPECT_EQ(ups1.value().product_id, 0x0A01);
    EXPECT_EQ(ups1.value().version, 0x0105);
    EXPECT_EQ(ups1.value().busnum, 3);
    EXPECT_EQ(ups1.value().devnum, 17);
    // Bus 3 with port path 1.4.2 gives 0x03 followed by the digits 1, 4 and 2, zero-filled to
    // 0x03142000.
    EXPECT_EQ(ups1.value().location_id, 0x03142000u);

    // A port above 15 costs the location, not the device.
    const auto wide = read_usb_device_info(kMachine, "hidraw4");
    ASSERT_TRUE(wide) << wide.error();
    EXPECT_EQ(wide.value().devnum, 9);
    EXPECT_EQ(wide.value().location_id, 0u);
}

TEST(hidraw_sysfs, RefusesNodesThatAreNotOnUsb) {
    // hidraw2 is a Bluetooth device behind a USB dongle: walking up far enough would reach the
    // dongle's USB attributes. hidraw3 is a uhid device that names bus 0003 itself.
    for (const char* name : {"hidraw2", "hidraw3", "hidraw9"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read_usb_device_info(kMachine, name));
        EXPECT_FALSE(describe_hidraw_node(kMachine, name));
    }
}

TEST(hidraw_sysfs, DescribesTheNodes) {
    const auto ups1 = describe_hidraw_node(kMachine, "hidraw1");
    ASSERT_TRUE(ups1) << ups1.error();
    EXPECT_EQ(ups1.value().name, "hidraw1");
    // Both paths are built under the given root; busnum 3 and devnum 17 become the zero-padded
    // 003/017.
    EXPECT_EQ(ups1.value().node, kMachine / "dev/hidraw1");
    EXPECT_EQ(ups1.value().usbfs_node, kMachine / "dev/bus/usb/003/017");
    EXPECT_EQ(ups1.value().usb.vendor_id, 0xF0E1);
}

TEST(hidraw_sysfs, RefusesMalformedAttributes) {
    struct Case {
        const char* attribute;
        std::optional<std::string> content;  // nullopt: the file is missing
    };
    // Each case breaks one attribute of hidraw0's device. The hex ids refuse non-hex text, five
    // digits, an empty line, a sign, a 0x prefix, an inner space and a 100-digit run. busnum
    // refuses 0, 256 and trailing letters, and devnum refuses a sign and leading zeros.
    const Case cases[] = {
        {"idVendor", std::nullopt},
        {"idVendor", "xyz\n"},
        {"idVendor", "12345\n"},
        {"idVendor", "\n"},
        {"idVendor", "-001\n"},
        {"idVendor", "0x1\n"},
        {"idVendor", std::string(100, '0')},
        {"idProduct", "00 2\n"},
        {"bcdDevice", std::nullopt},
        {"busnum", "0\n"},
        {"busnum", "256\n"},
        {"busnum", "1a\n"},
        {"devnum", std::nullopt},
        {"devnum", "-5\n"},
        {"devnum", "0005\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + " = " + c.content.value_or("(missing)"));
        // A fresh copy per case, so one broken attribute never carries into the next case.
        const MachineCopy machine;
        const fs::path file = fs::path(kUps0Dir) / c.attribute;
        if (c.content) {
            machine.write(file, *c.content);
        } else {
            machine.remove(file);
        }
        const auto info = read_usb_device_info(machine.root(), "hidraw0");
        ASSERT_FALSE(info);
        // The error text must name the broken attribute.
        EXPECT_NE(info.error().find(c.attribute), std::string::npos) << info.error();
    }
}

TEST(hidraw_sysfs, AcceptsAttributesWithoutNewlineAndOddDevpaths) {
    const MachineCopy machine;
    // A value without a newline is accepted, and 255 is inside busnum's range.
    machine.write(fs::path(kUps0Dir) / "idVendor", "ABCD");
    machine.write(fs::path(kUps0Dir) / "busnum", "255\n");
    // With devpath gone the device is still read; only its location becomes 0.
    machine.remove(fs::path(kUps0Dir) / "devpath");
    const auto info = read_usb_device_info(machine.root(), "hidraw0");
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info.value().vendor_id, 0xABCD);
    EXPECT_EQ(info.value().busnum, 255);
    EXPECT_EQ(info.value().location_id, 0u);

    // An empty port segment likewise gives location 0 without failing the read.
    machine.write(fs::path(kUps0Dir) / "devpath", "2..3\n");
    EXPECT_EQ(read_usb_device_info(machine.root(), "hidraw0").value().location_id, 0u);
}

TEST(hidraw_sysfs, HidrawNames) {
    // 4294967295 is the largest 32-bit unsigned value. The bad names cover an empty name, no
    // digits, a sign, path parts, a trailing space, wrong case, another prefix and an over-long
    // digit run.
    for (const char* good : {"hidraw0", "hidraw12", "hidraw4294967295"}) {
        EXPECT_TRUE(is_hidraw_name(good)) << good;
    }
    for (const char* bad : {"", "hidraw", "hidraw-1", "hidraw0/../../x", "../hidraw0", "hidraw1 ",
                            "Hidraw0", "hiddev0", "hidraw00000000000"}) {
        EXPECT_FALSE(is_hidraw_name(bad)) << bad;
    }
}

TEST(hidraw_sysfs, LocationIds) {
    struct Case {
        std::uint8_t bus;
        const char* devpath;
        std::optional<std::uint32_t> location;
    };
    // Up to six ports fit, one hex digit each, after the bus byte. A seventh port, a port of 0 or
    // above 15, or an empty or non-numeric segment gives nullopt.
    const Case cases[] = {
        {1, "2", 0x01200000},
        {3, "1.4.2", 0x03142000},
        {255, "15.15.15.15.15.15", 0xFFFFFFFF},
        {2, "1.2.3.4.5.6", 0x02123456},
        {2, "1.2.3.4.5.6.7", std::nullopt},  // deeper than USB allows
        {1, "16", std::nullopt},
        {1, "1.16", std::nullopt},
        {1, "0", std::nullopt},  // the root hub itself
        {1, "", std::nullopt},
        {1, "1.", std::nullopt},
        {1, ".1", std::nullopt},
        {1, "1.a", std::nullopt},
        {1, "1.-2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devpath);
        EXPECT_EQ(location_id(c.bus, c.devpath), c.location);
    }
}

TEST(hidraw_sysfs, UsbfsNodePath) {
    // Bus and device numbers are printed as three zero-padded digits under root/dev/bus/usb.
    EXPECT_EQ(usbfs_node_path("/", 1, 5), fs::path("/dev/bus/usb/001/005"));
    EXPECT_EQ(usbfs_node_path("/tmp/r", 255, 127), fs::path("/tmp/r/dev/bus/usb/255/127"));
}

TEST(hidraw_sysfs, ReadsTheReportDescriptor) {
    const std::vector<std::uint8_t> expected = {
        0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x30, 0x75,
        0x08, 0x95, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0xB1, 0x02, 0xC0,
    };
    const auto descriptor = read_report_descriptor(kMachine, "hidraw0");
    ASSERT_TRUE(descriptor) << descriptor.error();
    EXPECT_EQ(descriptor.value(), expected);

    EXPECT_FALSE(read_report_descriptor(kMachine, "hidraw2"));  // the fixture gives none
    // A name with a path component is refused even though it ends in a real node's name.
    EXPECT_FALSE(read_report_descriptor(kMachine, "../hidraw0"));
}

TEST(hidraw_sysfs, BoundsTheReportDescriptor) {
    // The report_descriptor file that the read of hidraw0 uses.
    const fs::path file = fs::path(kUps0Dir) / "1-2:1.0/0003:F0E1:0002.0001/report_descriptor";
    struct Case {
        std::size_t size;
        bool accepted;
    };
    // Sizes from 1 through 4096 are accepted; an empty file and anything from 4097 up are refused.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{4096, true}, Case{4097, false},
                         Case{100000, false}}) {
        SCOPED_TRACE(c.size);
        const MachineCopy machine;
        // The filler byte does not matter; only the file's size is under test.
        machine.write(file, std::string(c.size, '\xA1'));
        const auto descriptor = read_report_descriptor(machine.root(), "hidraw0");
        ASSERT_EQ(descriptor.ok(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(descriptor.value().size(), c.size);
        }
    }
}

}  // namespace
}  // namespace valmon::hid
