/*
 * Tells a UPS by its first top-level collection alone.
 */
#include "platform/hid/device_usage.h"

namespace valmon::hid {

bool is_ups(std::span<const Element> elements) {
    for (const Element& e : elements) {
        // The first parentless collection decides; later ones are never examined.
        if (e.is_collection() && !e.parent) {
            return e.collection_type == CollectionType::application &&
                   e.usage_page == kPowerDevicePage && e.usage == kUpsUsage;
        }
    }
    return false;
}

}  // namespace valmon::hid
