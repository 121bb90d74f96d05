/*
 * Builds the gadget in a fixed order: the configfs entries, the FunctionFS mount with its two
 * endpoints, then the controller binding. Each piece is stored in its optional as soon as it
 * exists. On any failure, close() undoes only the pieces present, newest first, and collects what
 * could not be undone.
 */
#include "tools/upsgadget/usb_gadget.h"

#include "tools/upsgadget/ffs_blobs.h"
#include "tools/upsgadget/gadget_plan.h"

namespace valmon::upsgadget {

std::optional<std::string> UsbGadget::open(const Options& options, const hid::SimUps& ups,
                                           const StringLayout& strings) {
    auto configfs = ConfigfsGadget::build(options.configfs,
                                          gadget_plan(options.name, ups.properties(), strings));
    if (!configfs) {
        return configfs.error();
    }
    configfs_.emplace(std::move(configfs).value());
    // configfs_ is already set, and open_functionfs stores each piece before trying the next, so
    // this close() also removes whatever it managed to make.
    if (auto why = open_functionfs(options.name, ups, strings)) {
        close();
        return why;
    }
    // The Udc starts unbound and is marked bound only when bind() succeeds, so the close() after a
    // failed bind writes no unbind.
    udc_.emplace(options.configfs + "/" + udc_attribute(options.name), options.udc);
    if (auto why = udc_->bind()) {
        close();
        return why;
    }
    return std::nullopt;
}

std::optional<std::string> UsbGadget::open_functionfs(const std::string& name,
                                                      const hid::SimUps& ups,
                                                      const StringLayout& strings) {
    auto mount = FunctionFsMount::mount(name);
    if (!mount) {
        return mount.error();
    }
    mount_.emplace(std::move(mount).value());
    // FunctionFS keeps only as many strings as the descriptors name, so iInterface names the
    // last one.
    const auto descriptors = ffs_descriptors(ups.descriptor().size(),
                                             static_cast<std::uint8_t>(strings.function.size()));
    if (!descriptors) {
        return descriptors.error();
    }
    auto ep0 = Ep0::open(mount_->dir(), descriptors.value(), ffs_strings(strings.function));
    if (!ep0) {
        return ep0.error();
    }
    ep0_.emplace(std::move(ep0).value());
    auto interrupt_in = InterruptIn::open(mount_->dir() + "/ep1");
    if (!interrupt_in) {
        return interrupt_in.error();
    }
    interrupt_in_.emplace(std::move(interrupt_in).value());
    return std::nullopt;
}

// Every step is tried even when an earlier one fails, and each optional is reset afterwards. A
// second call, such as the destructor after an explicit close(), therefore finds nothing and
// returns no problems.
std::vector<std::string> UsbGadget::close() {
    std::vector<std::string> problems;
    if (udc_) {
        if (auto why = udc_->unbind()) {
            problems.push_back(*why);
        }
        udc_.reset();
    }
    // The endpoints are closed only after the unbind and before the unmount, following the order
    // the class comment requires.
    interrupt_in_.reset();
    ep0_.reset();
    if (mount_) {
        if (auto why = mount_->unmount()) {
            problems.push_back(*why);
        }
        mount_.reset();
    }
    if (configfs_) {
        for (std::string& why : configfs_->remove()) {
            problems.push_back(std::move(why));
        }
        configfs_.reset();
    }
    return problems;
}

}  // namespace valmon::upsgadget
