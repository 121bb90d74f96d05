/*
 * Forwards each availability-bit operation on a ups_status to the shared helper in
 * common/field_bits.h, acting on the record's two-byte fields array.
 */
#include "client/halvex/core/app_records.h"

#include "common/field_bits.h"

namespace valmon::halvex {

void reset_status_avail(ups_status& status) {
    reset_field_avail(status.fields);
}

bool is_status_avail(const ups_status& status, int id) {
    return is_status_field_avail(status.fields, id);
}

void set_status_avail(ups_status& status, int id) {
    set_status_field_avail(status.fields, id);
}

void clr_status_avail(ups_status& status, int id) {
    clr_status_field_avail(status.fields, id);
}

}  // namespace valmon::halvex
