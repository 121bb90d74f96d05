#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/hid/sim_profile.h"

// A profile is read from a file anyone may hand to upssim: it must be refused, never trusted.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)valmon::hid::parse_sim_profile(
        std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
