#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/ups_record.h"
#include "daemon/src/dev/dev_cache.h"

// The device cache is read back at every start: whatever it holds, what is restored must stay
// within its fields, and storing it again and reading that must give the same record.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    valmon::ups_record first;
    valmond::parse_dev_cache_text(text, first.property);
    for (const auto* field : {&first.property.model_name, &first.property.firmware_num}) {
        if (std::string_view(field->data(), field->size()).find('\0') == std::string_view::npos) {
            std::abort();  // a text field must stay terminated
        }
    }
    valmon::ups_record second;
    valmond::parse_dev_cache_text(valmond::build_dev_cache_text(first), second.property);
    const std::string again = valmond::build_dev_cache_text(second);
    if (again != valmond::build_dev_cache_text(first)) {
        std::abort();
    }
    return 0;
}
