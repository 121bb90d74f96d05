#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid/device_manager.h"
#include "platform/hid/sim_socket_source.h"
#include "platform/hid/sim_wire.h"
#include "platform/hid/unix_socket.h"
#include "platform/hid/usage_path.h"
#include "platform/runloop/process.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace valmon::upssim {
namespace {

using namespace std::chrono_literals;
using runloop::UniqueFd;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kCapacity = "0x84:0x04/0x84:0x24/0x85:0x66";
constexpr const char* kShutdownDelay = "0x84:0x04/0x84:0x24/0x84:0x57";

// upssim with its standard input and error on pipes held by the test.
class Upssim {
public:
    ~Upssim() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool start(std::vector<std::string> args) {
        int in[2];
        int err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            return false;
        }
        UniqueFd child_in{in[0]};
        UniqueFd child_err{err[1]};
        input_.reset(in[1]);
        errors_.reset(err[0]);
        args.insert(args.begin(), UPSSIM_PATH);
        const auto pid = runloop::spawn_process(
            args, {.stdin_fd = child_in.get(), .stderr_fd = child_err.get()});
        pid_ = pid.value_or(-1);
        return pid_ > 0;
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(input_.get(), text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
    }
    void close_input() { input_.reset(); }

    // Its exit status once it has ended by itself; nothing when it goes on too long.
    std::optional<int> exit_status() {
        for (const auto deadline = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return std::nullopt;
    }

    // All it wrote to standard error; only after it ended.
    std::string errors() {
        std::string text;
        std::array<char, 4096> chunk;
        ssize_t n = 0;
        while ((n = ::read(errors_.get(), chunk.data(), chunk.size())) > 0) {
            text.append(chunk.data(), static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    pid_t pid_{-1};
    UniqueFd input_;
    UniqueFd errors_;
};

class UpssimTest : public ::testing::Test {
protected:
    // Serves the loop until `done` holds, for `limit` at most.
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::steady_clock::duration limit = 10s) {
        for (const auto deadline = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < deadline;) {
            if (done()) {
                return true;
            }
            loop_->run_once(20ms);
        }
        return done();
    }

    std::string read_file(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Follows the sims in dir_ until one UPS is matched; matched_ holds each one matched.
    bool watch_devices() {
        auto source = hid::make_sim_socket_source(dir_.path());
        if (!source) {
            ADD_FAILURE() << source.error();
            return false;
        }
        manager_ = hid::DeviceManager::create(*loop_, std::move(source).value());
        manager_->set_device_matching({{.vendor_id = 61525, .product_id = 2}});
        manager_->set_device_matching_callback(
            [this](const std::shared_ptr<hid::Device>& d) { matched_.push_back(d); });
        return pump_until([&] { return !matched_.empty(); });
    }

    // The sim's UPS as it comes back on the bus after `commands` (an unplugging, then a
    // plugging): they are taken in order, so it is back only once what they set holds.
    std::shared_ptr<hid::Device> back_on_the_bus(Upssim& sim, const std::string& commands) {
        if (!watch_devices() || matched_.size() != 1) {
            return nullptr;
        }
        sim.send(commands);
        return pump_until([&] { return matched_.size() == 2; }) ? matched_.back() : nullptr;
    }

    test_support::TempDir dir_{"valmon-upssim"};
    runloop::SystemClock clock_;
    std::unique_ptr<runloop::RunLoop> loop_{runloop::RunLoop::create(clock_)};
    std::unique_ptr<hid::DeviceManager> manager_;
    std::vector<std::shared_ptr<hid::Device>> matched_;
};

std::size_t field(const hid::Device& device, const char* path, hid::ElementKind kind) {
    for (const std::size_t i :
         hid::fields_at_path(device.elements(), hid::parse_usage_path(path).value())) {
        if (device.elements()[i].kind == kind) {
            return i;
        }
    }
    ADD_FAILURE() << "no field at " << path;
    return device.elements().size();
}

TEST_F(UpssimTest, ServesTheProfileOverItsSocket) {
    const std::string writes = dir_.file("/writes.log");
    const std::string socket = dir_.file("/ups.sock");
    Upssim sim;
    ASSERT_TRUE(sim.start({"--writes", writes, VALMON_SIM_PROFILE, dir_.path()}));

    auto source = hid::make_sim_socket_source(dir_.path());
    ASSERT_TRUE(source) << source.error();
    const auto manager = hid::DeviceManager::create(*loop_, std::move(source).value());
    std::vector<std::shared_ptr<hid::Device>> matched;
    std::vector<std::string> removed;
    manager->set_device_matching({{.vendor_id = 61525, .product_id = 2}});
    manager->set_device_matching_callback(
        [&](const std::shared_ptr<hid::Device>& d) { matched.push_back(d); });
    manager->set_device_removal_callback(
        [&](const std::shared_ptr<hid::Device>& d) { removed.push_back(d->id()); });

    // The socket appears before or after the manager starts; either way it is reported once.
    ASSERT_TRUE(pump_until([&] { return !matched.empty(); }));
    const auto device = matched.front();
    EXPECT_EQ(device->id(), socket);
    EXPECT_EQ(device->property(hid::kVersionNumberKey), 0x0200);
    ASSERT_TRUE(device->conforms_to(0x84, 0x04));
    ASSERT_TRUE(device->open());

    std::array<std::uint8_t, 64> buffer{};
    const hid::IoResult read = device->get_report(hid::ReportType::feature, 3, buffer);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + read.length()),
              (std::vector<std::uint8_t>{0x03, 0x2C, 0x01, 0xFF, 0xFF}));

    ASSERT_TRUE(device->set_value(field(*device, kShutdownDelay, hid::ElementKind::feature), 20));
    EXPECT_EQ(read_file(writes), "3 032c011400\n");

    std::array<std::uint8_t, hid::kStringDescriptorLength> text{};
    const hid::IoResult string = device->get_string_descriptor(2, text);
    ASSERT_TRUE(string);
    EXPECT_EQ(std::vector<std::uint8_t>(text.begin(), text.begin() + string.length()),
              (std::vector<std::uint8_t>{14, 3, 'F', 0, 'W', 0, ' ', 0, '0', 0, '.', 0, '1', 0}));

    // A bad command is ignored; set changes the values, input sends them.
    const std::size_t capacity = field(*device, kCapacity, hid::ElementKind::input);
    std::vector<std::optional<std::int64_t>> capacities;
    device->set_input_report_callback(
        [&](const hid::IoResult& r, hid::ReportType, std::uint8_t, std::span<const std::uint8_t>) {
            if (r) {
                capacities.push_back(device->get_value(capacity));
            }
        });
    sim.send("fly away");
    sim.send("set " + std::string(kCapacity) + " 42");
    sim.send("input 1");
    ASSERT_TRUE(pump_until([&] { return !capacities.empty(); }));
    EXPECT_THAT(capacities, ElementsAre(42));

    sim.send("unplug");
    ASSERT_TRUE(pump_until([&] { return !removed.empty(); }));
    EXPECT_THAT(removed, ElementsAre(socket));
    EXPECT_TRUE(device->removed());
    EXPECT_FALSE(std::filesystem::exists(socket));

    sim.send("plug");
    ASSERT_TRUE(pump_until([&] { return matched.size() == 2; }));
    EXPECT_EQ(matched.back()->id(), socket);
    ASSERT_TRUE(matched.back()->open());
    // What the host wrote before the unplugging is still what the UPS holds.
    ASSERT_TRUE(matched.back()->get_report(hid::ReportType::feature, 3, buffer));
    EXPECT_EQ(buffer[3], 0x14);

    sim.send("quit");
    EXPECT_EQ(sim.exit_status(), 0);
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_THAT(sim.errors(), HasSubstr("upssim: unknown command \"fly\""));
    ASSERT_TRUE(pump_until([&] { return removed.size() == 2; }));
}

// failsetups N: the next N openings fail every feature read for as long as they last, as a UPS
// may right after it comes back on the bus. failstrings N: the next N openings fail every string
// descriptor request, as a UPS's may while it re-enumerates, and still answer their feature
// reads. The openings after them are served.
TEST_F(UpssimTest, FailingOpeningsFailEveryRequestOfTheirKind) {
    const auto feature = [](hid::Device& device) {
        std::array<std::uint8_t, 64> buffer{};
        return static_cast<bool>(device.get_report(hid::ReportType::feature, 3, buffer));
    };
    const auto string = [](hid::Device& device) {
        std::array<std::uint8_t, hid::kStringDescriptorLength> buffer{};
        return static_cast<bool>(device.get_string_descriptor(1, buffer));
    };
    const struct {
        const char* commands;
        std::function<bool(hid::Device&)> failing;
        std::function<bool(hid::Device&)> answered;
        std::vector<bool> served;
    } cases[] = {
        {"failsetups 2\nunplug\nplug", feature, string, {false, false, true}},
        {"failstrings 1\nunplug\nplug", string, feature, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands);
        matched_.clear();
        Upssim sim;
        ASSERT_TRUE(sim.start({VALMON_SIM_PROFILE, dir_.path()}));
        const auto device = back_on_the_bus(sim, c.commands);
        ASSERT_TRUE(device);
        std::vector<bool> served;
        for (std::size_t opening = 0; opening < c.served.size(); ++opening) {
            ASSERT_TRUE(device->open());
            const bool first = c.failing(*device);
            EXPECT_TRUE(c.answered(*device)) << "opening " << opening;
            EXPECT_EQ(c.failing(*device), first) << "opening " << opening;
            served.push_back(first);
            device->close();
        }
        EXPECT_EQ(served, c.served);
    }
}

// failwrites N: the next N report writes are refused and change nothing; the ones after them
// are taken.
TEST_F(UpssimTest, RefusedWritesChangeNothing) {
    const std::string writes = dir_.file("/writes.log");
    Upssim sim;
    ASSERT_TRUE(sim.start({"--writes", writes, VALMON_SIM_PROFILE, dir_.path()}));
    ASSERT_TRUE(watch_devices());
    const std::shared_ptr<hid::Device> device = matched_.back();
    ASSERT_TRUE(device->open());
    const std::size_t delay = field(*device, kShutdownDelay, hid::ElementKind::feature);
    sim.send("failwrites 2");
    // The command and the request take different ways: write until one is refused.
    bool refused = false;
    for (int tries = 0; tries < 100 && !refused; ++tries) {
        refused = !device->set_value(delay, 20);
    }
    ASSERT_TRUE(refused);
    const std::string taken = read_file(writes);
    EXPECT_FALSE(device->set_value(delay, 30));
    EXPECT_EQ(read_file(writes), taken);
    ASSERT_TRUE(device->set_value(delay, 40));
    EXPECT_THAT(read_file(writes), HasSubstr("3 032c012800\n"));
    std::array<std::uint8_t, 64> buffer{};
    ASSERT_TRUE(device->get_report(hid::ReportType::feature, 3, buffer));
    EXPECT_EQ(buffer[3], 40);
}

// silent: report reads get no answer; a device with a limit on its answers gives up on them in
// that time, not the transport's own seconds, and fails the rest of that opening at once; a new
// opening after "answer" is served.
TEST_F(UpssimTest, ASilentUpsRunsOutTheHostsLimitUntilItAnswersAgain) {
    Upssim sim;
    ASSERT_TRUE(sim.start({VALMON_SIM_PROFILE, dir_.path()}));
    ASSERT_TRUE(watch_devices());
    const std::shared_ptr<hid::Device> device = matched_.back();
    sim.send("silent");
    std::array<std::uint8_t, 64> buffer{};
    // The command and the request take different ways: ask until one is left unanswered.
    hid::IoResult read = hid::IoResult::done(0);
    auto asked = std::chrono::steady_clock::now();
    for (int tries = 0; tries < 100 && read; ++tries) {
        device->close();
        ASSERT_TRUE(device->open());
        device->set_answer_limit(300ms);
        asked = std::chrono::steady_clock::now();
        read = device->get_report(hid::ReportType::feature, 3, buffer);
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), hid::IoError::timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);  // generous: the sim waits 5 s
    // Out of step now: the next request of this opening fails at once, whatever its limit.
    device->set_answer_limit(10s);
    asked = std::chrono::steady_clock::now();
    read = device->get_report(hid::ReportType::feature, 3, buffer);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), hid::IoError::timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    device->close();

    sim.send("answer");
    ASSERT_TRUE(pump_until([&] {
        device->close();
        return device->open() && device->get_report(hid::ReportType::feature, 3, buffer);
    }));
}

// A host that reads its input slowly loses input reports, as a device's report buffer overflows,
// never the connection: the reports after it are read again once it keeps up.
TEST_F(UpssimTest, AHostThatReadsSlowlyLosesReportsNotTheDevice) {
    Upssim sim;
    ASSERT_TRUE(sim.start({VALMON_SIM_PROFILE, dir_.path()}));
    ASSERT_TRUE(watch_devices());
    const std::shared_ptr<hid::Device> device = matched_.back();
    ASSERT_TRUE(device->open());
    const std::size_t capacity = field(*device, kCapacity, hid::ElementKind::input);
    std::size_t failures = 0;
    std::optional<std::int64_t> last;
    device->set_input_report_callback(
        [&](const hid::IoResult& r, hid::ReportType, std::uint8_t, std::span<const std::uint8_t>) {
            if (r) {
                last = device->get_value(capacity);
            } else {
                ++failures;
            }
        });
    // Far more than the sim holds for a host while this one reads nothing.
    std::string flood;
    for (int i = 0; i < 60000; ++i) {
        flood += "input 1\n";
    }
    sim.send(flood);
    ASSERT_TRUE(pump_until([&] { return last.has_value(); }));
    // A report sent while the backlog still fills the sim's buffer for this host is lost; once
    // it is read away, the next one comes through.
    sim.send("set " + std::string(kCapacity) + " 77");
    for (int attempt = 0; attempt < 100 && last != 77 && failures == 0; ++attempt) {
        sim.send("input 1");
        pump_until([&] { return last == 77 || failures > 0; }, 1s);
    }
    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(last, 77);
    EXPECT_FALSE(device->removed());
    sim.send("quit");
    EXPECT_EQ(sim.exit_status(), 0);
}

// One connection to the sim spoken to in its own frames, so that requests can be left out
// while others are asked.
class WireClient {
public:
    explicit WireClient(const std::string& socket) {
        auto fd = hid::connect_unix_socket(socket);
        if (fd) {
            fd_ = std::move(fd).value();
        } else {
            ADD_FAILURE() << fd.error();
        }
    }
    void ask(hid::WireKind kind, std::vector<std::uint8_t> body = {}) {
        EXPECT_TRUE(hid::write_all(fd_.get(), hid::encode_frame(kind, body),
                                   std::chrono::steady_clock::now() + 10s));
    }
    // The next message, read now or already read with an earlier one.
    std::optional<hid::WireMessage> next() {
        if (queue_.empty()) {
            auto message =
                hid::read_message(fd_.get(), reader_, std::chrono::steady_clock::now() + 10s);
            if (!message) {
                return std::nullopt;
            }
            queue_.push_back(std::move(*message));
            while (auto more = reader_.next()) {
                queue_.push_back(std::move(*more));
            }
        }
        hid::WireMessage message = std::move(queue_.front());
        queue_.pop_front();
        return message;
    }
    // Whether next() has a message without waiting.
    bool ready() const {
        pollfd p{fd_.get(), POLLIN, 0};
        return !queue_.empty() || ::poll(&p, 1, 0) > 0;
    }
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
    hid::FrameReader reader_;
    std::deque<hid::WireMessage> queue_;
};

std::vector<std::uint8_t> feature_read(std::uint8_t id) {
    return hid::WireWriter{}
        .u8(static_cast<std::uint8_t>(hid::ReportType::feature))
        .u8(id)
        .u16(64)
        .data();
}

std::vector<std::uint8_t> string_request(std::uint8_t index) {
    return hid::WireWriter{}
        .u8(hid::kStringRequestType)
        .u8(hid::kGetDescriptorRequest)
        .u16(hid::kStringDescriptorValue + index)
        .u16(0)
        .u16(hid::kStringDescriptorLength)
        .data();
}

// The data of a reply that succeeded; empty otherwise.
std::vector<std::uint8_t> reply_data(const std::optional<hid::WireMessage>& message) {
    if (!message || message->kind != hid::WireKind::reply) {
        return {};
    }
    const auto reply = hid::decode_reply(message->body);
    if (!reply || !reply->status) {
        return {};
    }
    return {reply->data.begin(), reply->data.end()};
}

// slow N: every reply to a device request leaves N ms after it, in the order asked, while the
// sim goes on serving: a new connection's descriptor, input reports and commands are not held
// up. slow 0 answers at once again.
TEST_F(UpssimTest, ASlowUpsHoldsBackOnlyItsRepliesAndKeepsTheirOrder) {
    Upssim sim;
    ASSERT_TRUE(sim.start({VALMON_SIM_PROFILE, dir_.path()}));
    const std::string socket = dir_.file("/ups.sock");
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(socket); }));
    WireClient inputs(socket);
    inputs.ask(hid::WireKind::subscribe);
    ASSERT_TRUE(reply_data(inputs.next()).empty());
    // Commands are taken in order: once the input report is here, the delay holds.
    const auto command = [&](const std::string& line) {
        sim.send(line + "\ninput 1");
        const auto input = inputs.next();
        ASSERT_TRUE(input);
        EXPECT_EQ(input->kind, hid::WireKind::input);
    };
    constexpr auto kDelay = 2000ms;
    command("slow 2000");

    WireClient slow(socket);
    const auto asked = std::chrono::steady_clock::now();
    slow.ask(hid::WireKind::get_report, feature_read(3));
    slow.ask(hid::WireKind::control_in, string_request(2));
    slow.ask(hid::WireKind::get_report, feature_read(1));

    // Meanwhile a new opening reads the descriptor and an input report goes out.
    WireClient other(socket);
    other.ask(hid::WireKind::info);
    sim.send("input 1");
    std::vector<std::string> arrivals;
    std::vector<std::vector<std::uint8_t>> replies;
    while (replies.size() < 3) {
        if (!slow.ready() && !other.ready() && !inputs.ready()) {
            std::array<pollfd, 3> fds{
                {{slow.fd(), POLLIN, 0}, {other.fd(), POLLIN, 0}, {inputs.fd(), POLLIN, 0}}};
            ASSERT_GT(::poll(fds.data(), fds.size(), 10000), 0);
        }
        if (other.ready()) {
            EXPECT_FALSE(reply_data(other.next()).empty());
            arrivals.push_back("info");
        }
        if (inputs.ready()) {
            ASSERT_TRUE(inputs.next());
            arrivals.push_back("input");
        }
        if (slow.ready()) {
            replies.push_back(reply_data(slow.next()));
            arrivals.push_back("reply");
        }
    }
    EXPECT_GE(std::chrono::steady_clock::now() - asked, kDelay);
    EXPECT_THAT(arrivals,
                ::testing::UnorderedElementsAre("info", "input", "reply", "reply", "reply"));
    EXPECT_EQ(std::vector<std::string>(arrivals.end() - 3, arrivals.end()),
              std::vector<std::string>(3, "reply"));
    EXPECT_EQ(replies[0], (std::vector<std::uint8_t>{0x03, 0x2C, 0x01, 0xFF, 0xFF}));
    EXPECT_EQ(replies[1],
              (std::vector<std::uint8_t>{14, 3, 'F', 0, 'W', 0, ' ', 0, '0', 0, '.', 0, '1', 0}));
    ASSERT_FALSE(replies[2].empty());
    EXPECT_EQ(replies[2][0], 1);

    command("slow 0");
    const auto again = std::chrono::steady_clock::now();
    slow.ask(hid::WireKind::get_report, feature_read(3));
    EXPECT_FALSE(reply_data(slow.next()).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - again, kDelay);  // generous: it is at once
    sim.send("quit");
    EXPECT_EQ(sim.exit_status(), 0);
}

TEST_F(UpssimTest, EndOfInputEndsIt) {
    Upssim sim;
    ASSERT_TRUE(sim.start({"--name", "second", VALMON_SIM_PROFILE, dir_.path()}));
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(dir_.file("/second.sock")); }));
    sim.close_input();
    EXPECT_EQ(sim.exit_status(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("/second.sock")));
}

TEST_F(UpssimTest, AnUnusableProfileOrDirectoryExitsWith2) {
    const std::string bad_profile = dir_.file("/bad.json");
    std::ofstream(bad_profile) << R"({"descriptor": "c0", "vendor_id": 1, "product_id": 2})";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{dir_.file("/missing.json"), dir_.path()}, "missing.json"},
        {{bad_profile, dir_.path()}, "refused"},
        {{VALMON_SIM_PROFILE, dir_.file("/nowhere")}, "is not a directory"},
        {{VALMON_SIM_PROFILE}, "usage: upssim"},
        {{"--writes", dir_.file("/no/such/dir.log"), VALMON_SIM_PROFILE, dir_.path()}, "dir.log"},
    };
    for (const auto& [args, message] : cases) {
        Upssim sim;
        ASSERT_TRUE(sim.start(args));
        EXPECT_EQ(sim.exit_status(), 2) << message;
        EXPECT_THAT(sim.errors(), HasSubstr(message));
    }
}

}  // namespace
}  // namespace valmon::upssim
