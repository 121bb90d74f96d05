#include "daemon/src/dev/hid_ups_connection.h"

#include <algorithm>

#include "daemon/src/daemon_loop.h"
#include "daemon/src/dev/hid_ups_init.h"
#include "daemon/src/dev/hid_ups_poll.h"
#include "daemon/src/dev/hid_ups_set_up.h"
#include "daemon/src/dev/hid_ups_status.h"
#include "daemon/src/dev/hid_ups_usage.h"
#include "daemon/src/dev/hidups.h"
#include "daemon/src/timers.h"
#include "platform/hid/device_usage.h"

namespace valmond {
namespace {

using valmon::hid::Device;

constexpr std::int64_t kAnyVersion = -1;
constexpr std::int64_t kProductBVersion = 0x0200;

hid_ups_matching g_matching;

// A held device that went away, or came back as a new device under its id, is not a candidate.
bool still_present(const hid_ups_context& ctx) {
    return ctx.device && !ctx.device->removed() &&
           ctx.manager->find(ctx.device->id()) == ctx.device;
}

bool ensure_manager(hid_ups_context& ctx) {
    return ctx.manager || (init_hid_manager(ctx) && create_matching_device(ctx));
}

// Whether the connection in place still serves: then an attempt leaves it alone.
bool working(const hid_ups_context& ctx) {
    return ctx.connected && !ctx.device_fail && ctx.device && !ctx.device->removed();
}

// Where a device stands among the candidates: the one a plug-in notice just reported, then the
// UPS last connected, then the rest in the bus's order; the one whose set-up failed comes last,
// so that a UPS that keeps failing never hides one that answers.
int candidate_rank(const hid_ups_context& ctx, const valmon::hid::DeviceId& id) {
    if (id == ctx.failed_device) {
        return 3;
    }
    if (ctx.device && id == ctx.device->id()) {
        return 0;
    }
    return id == ctx.current_device ? 1 : 2;
}

}  // namespace

void set_hid_ups_matching(const hid_ups_matching& matching) {
    g_matching = matching;
}

const hid_ups_matching& get_hid_ups_matching() {
    return g_matching;
}

valmon::hid::DeviceMatch create_device_matching_dictionary(std::uint32_t product,
                                                           std::int64_t version) {
    valmon::hid::DeviceMatch match{g_matching.vendor_id, product, std::nullopt};
    if (version != kAnyVersion) {
        match.version_number = static_cast<std::uint32_t>(version);
    }
    return match;
}

bool init_hid_manager(hid_ups_context& ctx) {
    auto manager = valmon::hid::DeviceManager::create(daemon_loop(), hid_ups_make_source());
    if (!manager) {
        return false;
    }
    ctx.manager = std::move(manager);
    return true;
}

bool create_matching_device(hid_ups_context& ctx) {
    if (!ctx.manager) {
        return false;
    }
    ctx.manager->set_device_matching({
        create_device_matching_dictionary(g_matching.product_id_a, kAnyVersion),
        create_device_matching_dictionary(g_matching.product_id_b, kProductBVersion),
    });
    return true;
}

bool find_device(hid_ups_context& ctx) {
    ctx.device_count = 0;
    ctx.device_list = {};
    if (!ensure_manager(ctx)) {
        return false;
    }
    if (ctx.device && !still_present(ctx)) {
        ctx.device.reset();
    }
    std::vector<std::shared_ptr<Device>> devices = ctx.manager->devices();
    if (devices.empty()) {
        return false;
    }
    std::stable_sort(devices.begin(), devices.end(),
                     [&ctx](const std::shared_ptr<Device>& a, const std::shared_ptr<Device>& b) {
                         return candidate_rank(ctx, a->id()) < candidate_rank(ctx, b->id());
                     });
    const std::size_t count = std::min(devices.size(), kMaxCandidates);
    for (std::size_t i = 0; i < count; ++i) {
        ctx.device_list[i] = devices[i]->id();
    }
    ctx.device_count = static_cast<std::int32_t>(count);
    return true;
}

bool connect_device(hid_ups_context& ctx, std::array<bool, kMaxCandidates>& tried) {
    const auto count = static_cast<std::size_t>(
        std::clamp<std::int32_t>(ctx.device_count, 0, static_cast<std::int32_t>(kMaxCandidates)));
    if (count == 0 || !ctx.manager) {
        return false;
    }
    for (std::size_t slot = 0; slot < count; ++slot) {
        if (tried[slot] || ctx.device_list[slot].empty()) {
            continue;
        }
        tried[slot] = true;
        const std::shared_ptr<Device> device = ctx.manager->find(ctx.device_list[slot]);
        if (!device) {
            continue;
        }
        // Looked at before opening: the descriptor says it, and other HID devices stay closed.
        if (!check_device_is_ups(*device)) {
            ctx.device_list[slot].clear();
            continue;
        }
        ctx.current_device = device->id();
        ctx.device = device;
        return true;
    }
    return false;
}

bool check_device_is_ups(const Device& device) {
    return device.conforms_to(valmon::hid::kPowerDevicePage, valmon::hid::kUpsUsage);
}

std::int32_t get_int_property(const Device& device, std::string_view key) {
    const auto value = device.property(key);
    return value ? static_cast<std::int32_t>(*value) : 0;
}

void set_device_fail(ups_device* driver) {
    if (hid_ups_context* ctx = hid_ups_ctx(driver)) {
        ctx->device_fail = true;
    }
}

void handle_manager_plugin_callback(ups_device* driver, const std::shared_ptr<Device>& device) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    // With any vendor matching, keyboards and mice are reported too; only a UPS is a candidate.
    if (ctx == nullptr || ctx->connected || !device || !check_device_is_ups(*device)) {
        return;
    }
    if (ctx->connecting) {
        // The attempt on its way holds its candidate; the next attempt lists this one.
        ontry_connection();
        return;
    }
    ctx->device = device;
    ctx->device_removed = false;
    ontry_connection();
}

void handle_manager_remove_callback(ups_device* driver, const std::shared_ptr<Device>& device) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    if (ctx == nullptr || !device || !check_device_is_ups(*device)) {
        return;
    }
    // An attempt on its way learns of its own candidate's removal through its requests, which
    // fail; another UPS coming and going changes nothing for it.
    if (ctx->connecting) {
        return;
    }
    // Another UPS on the bus coming and going (one that keeps failing its set-up re-enumerates
    // often) says nothing about the one connected.
    if (ctx->connected && ctx->device && ctx->device->id() != device->id()) {
        return;
    }
    ctx->device_removed = true;
    lose_communication(*ctx, valmon::hid::IoError::gone);
}

bool hid_ups_register_plugin(ups_device* driver) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    if (ctx == nullptr || !ensure_manager(*ctx)) {
        return false;
    }
    ctx->manager->set_device_matching_callback([driver](const std::shared_ptr<Device>& device) {
        handle_manager_plugin_callback(driver, device);
    });
    return true;
}

bool hid_ups_unregister_plugin(ups_device* driver) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    if (ctx == nullptr) {
        return false;
    }
    if (ctx->manager) {
        ctx->manager->set_device_matching_callback({});
    }
    return true;
}

namespace {

std::uint64_t g_last_attempt = 0;

// The context, while the attempt `attempt` is the one on its way.
hid_ups_context* attempt_context(ups_device* driver, std::uint64_t attempt) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    return ctx != nullptr && ctx->connecting && ctx->attempt == attempt ? ctx : nullptr;
}

void end_attempt(ups_device* driver, hid_ups_context& ctx, bool connected) {
    ctx.connecting = false;
    if (connected) {
        ctx.device_fail = false;
        ctx.connected = true;
        ctx.failed_device.clear();
        // No plug-in notices while connected.
        ctx.manager->set_device_matching_callback({});
    }
    if (!ctx.answering_by_return && driver->ups != nullptr) {
        ups_connection_attempt_ended(*driver->ups, connected);
    }
}

void try_next_candidate(ups_device* driver, std::uint64_t attempt);

void candidate_failed(ups_device* driver, hid_ups_context& ctx, std::uint64_t attempt) {
    ctx.failed_device = ctx.device->id();
    clear_usage_values();
    ctx.device->close();
    try_next_candidate(driver, attempt);
}

// The candidate is open: its readings are gathered on its worker and installed here.
void set_up_candidate(ups_device* driver, hid_ups_context& ctx, std::uint64_t attempt) {
    if (!init_usage_values(ctx.device->elements())) {
        candidate_failed(driver, ctx, attempt);
        return;
    }
    auto readings = std::make_shared<set_up_readings>();
    ctx.device->run_async(
        [plan = plan_set_up(ctx), readings](valmon::hid::DeviceTransport& transport) {
            gather_set_up(plan, transport, *readings);
        },
        [driver, attempt, readings] {
            hid_ups_context* c = attempt_context(driver, attempt);
            if (c == nullptr || !c->device) {
                return;
            }
            if (!c->device->removed() && hid_ups_init(driver, *readings)) {
                end_attempt(driver, *c, true);
                return;
            }
            candidate_failed(driver, *c, attempt);
        });
}

void try_next_candidate(ups_device* driver, std::uint64_t attempt) {
    hid_ups_context* ctx = attempt_context(driver, attempt);
    if (ctx == nullptr) {
        return;
    }
    if (!connect_device(*ctx, ctx->tried)) {
        end_attempt(driver, *ctx, false);
        return;
    }
    ctx->device->open_async([driver, attempt](const valmon::hid::IoResult& opened) {
        hid_ups_context* c = attempt_context(driver, attempt);
        if (c == nullptr || !c->device) {
            return;
        }
        if (!opened) {
            try_next_candidate(driver, attempt);
            return;
        }
        set_up_candidate(driver, *c, attempt);
    });
}

}  // namespace

bool hid_ups_connect(ups_device* driver) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    if (ctx == nullptr || driver->ups == nullptr) {
        return false;
    }
    if (working(*ctx)) {
        return true;
    }
    if (ctx->connecting) {
        return false;  // the attempt on its way reports its own end
    }
    if (ctx->connected) {
        // Connected but failed: start over rather than initialise a second time on top.
        hid_ups_cleanup(driver);
    }
    if (!find_device(*ctx)) {
        return false;
    }
    ctx->connecting = true;
    ctx->attempt = ++g_last_attempt;
    ctx->tried = {};
    // A UPS that answers from memory is set up before this returns, and says so here.
    ctx->answering_by_return = true;
    try_next_candidate(driver, ctx->attempt);
    ctx->answering_by_return = false;
    return ctx->connected;
}

bool hid_ups_connecting(ups_device* driver) {
    const hid_ups_context* ctx = hid_ups_ctx(driver);
    return ctx != nullptr && ctx->connecting;
}

bool hid_ups_present(ups_device* driver) {
    const hid_ups_context* ctx = hid_ups_ctx(driver);
    if (ctx == nullptr || !ctx->manager) {
        return false;
    }
    const auto devices = ctx->manager->devices();
    return std::any_of(devices.begin(), devices.end(), [](const std::shared_ptr<Device>& device) {
        return device && !device->removed() && check_device_is_ups(*device);
    });
}

bool hid_ups_identity(ups_device* driver, std::string* text) {
    const hid_ups_context* ctx = hid_ups_ctx(driver);
    if (ctx == nullptr || !ctx->connected || text == nullptr) {
        return false;
    }
    *text = ctx->identity;
    return true;
}

bool hid_ups_cleanup(ups_device* driver) {
    hid_ups_context* ctx = hid_ups_ctx(driver);
    stop_feature_polling();
    if (ctx == nullptr) {
        return true;
    }
    if (ctx->device) {
        ctx->device->set_input_report_callback({});
        if (ctx->manager) {
            ctx->manager->set_device_removal_callback({});
        }
        if (!ctx->device_removed) {
            ctx->device->close();
        }
        // The manager goes too; registration makes a new one, which reports the UPS anew.
        ctx->device.reset();
        ctx->manager.reset();
    }
    clear_usage_values();
    ctx->connected = false;
    ctx->connecting = false;  // the answers of an attempt on its way are ignored
    ctx->identity.clear();
    return true;
}

}  // namespace valmond
