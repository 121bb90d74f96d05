// The start-up requests, one a tick, and the polling interval.
#include "client/halvex/core/polling.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace valmon::halvex {
namespace {

// Ticks with a daemon that answers every request before the next tick.
std::vector<std::string_view> requests_until_complete(bool alone) {
    polling_flags flags;
    std::vector<std::string_view> sent;
    // Ten ticks is the cap, so the loop ends even if requests never stop.
    for (int tick = 0; tick < 10; ++tick) {
        const auto request = next_polling_request(flags, alone);
        if (!request) {
            break;
        }
        sent.push_back(*request);
        // Each answered request sets its flag, as a reply from the daemon would. The min_date
        // request is the one that answers the energy flag.
        flags.version = flags.version || *request == kVersionRequest;
        flags.config = flags.config || *request == kConfigRequest;
        flags.energy = flags.energy || *request == kMinDateRequest;
        flags.status = flags.status || *request == kStatusRequest;
    }
    return sent;
}

// Not alone, the order is version, config, energy and status. Alone, the energy request is left
// out.
TEST(Polling, OneRequestATickInOrderUntilComplete) {
    EXPECT_EQ(requests_until_complete(false),
              (std::vector<std::string_view>{"VERSION\nclient_version=1.1.1\n\n", "CONFIG\n\n",
                                             "ENERGY\nmin_date\n\n", "STATUS\n\n"}));
    // The daemon copy keeps no energy history: completion does not wait for it.
    EXPECT_EQ(requests_until_complete(true),
              (std::vector<std::string_view>{"VERSION\nclient_version=1.1.1\n\n", "CONFIG\n\n",
                                             "STATUS\n\n"}));
}

TEST(Polling, TheFirstMissingAnswerIsAskedForAgain) {
    struct Case {
        polling_flags flags;
        bool alone;
        std::optional<std::string_view> request;
    };
    // The flags are given in the order version, config, energy, status. The first false flag is
    // asked for again. When alone, a missing energy answer is never requested and does not block
    // completion.
    const std::vector<Case> cases{
        {{false, true, true, true}, false, kVersionRequest},
        {{false, false, false, false}, true, kVersionRequest},
        {{true, false, true, true}, false, kConfigRequest},
        {{true, true, false, true}, false, kMinDateRequest},
        {{true, true, false, true}, true, std::nullopt},
        {{true, true, false, false}, true, kStatusRequest},
        {{true, true, true, false}, false, kStatusRequest},
        {{true, true, true, true}, false, std::nullopt},
        {{true, true, true, true}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_polling_request(c.flags, c.alone), c.request)
            << c.flags.version << c.flags.config << c.flags.energy << c.flags.status << c.alone;
    }
}

// Saves the variable before each test and puts back, or removes, its old value afterwards, so a
// value set here does not reach other tests.
class PollingInterval : public ::testing::Test {
protected:
    void SetUp() override {
        // getenv returns null when the variable is unset; m_saved then stays empty and TearDown
        // removes the variable.
        if (const char* value = std::getenv(kName)) {
            m_saved = value;
        }
    }
    void TearDown() override {
        if (m_saved) {
            setenv(kName, m_saved->c_str(), 1);
        } else {
            unsetenv(kName);
        }
    }

    static constexpr const char* kName = "ORVANE_POLL_INTERVAL_MS";

private:
    std::optional<std::string> m_saved;
};

// Only plain digits from 1 to 60000 are accepted, leading zeros included. Zero, 60001, a sign,
// empty text, letters, a suffix, a leading space, a decimal point or a value too large to read all
// give 3000 ms.
TEST_F(PollingInterval, ThreeSecondsUnlessTheVariableHoldsAWholeNumberUpToAMinute) {
    unsetenv(kName);
    EXPECT_EQ(polling_interval(), std::chrono::milliseconds{3000});

    struct Case {
        const char* value;
        long milliseconds;
    };
    const std::vector<Case> cases{
        {"250", 250},   {"1", 1},           {"60000", 60000},
        {"00100", 100}, {"0", 3000},        {"60001", 3000},
        {"-5", 3000},   {"+5", 3000},       {"", 3000},
        {"abc", 3000},  {"12ms", 3000},     {" 250", 3000},
        {"1.5", 3000},  {"000000250", 250}, {"99999999999999999999", 3000},
    };
    for (const auto& c : cases) {
        setenv(kName, c.value, 1);
        EXPECT_EQ(polling_interval(), std::chrono::milliseconds{c.milliseconds}) << c.value;
    }
}

}  // namespace
}  // namespace valmon::halvex
