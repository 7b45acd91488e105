#include "boards/hid_find.h"

#include "platform/session/ovik_run.h"

namespace ovik::HidFind {

namespace {
thread_local OneListing* t_listing = nullptr;
thread_local OnlyWhere* t_only = nullptr;

bool taken(const platform::HidDeviceInfo& info) {
    for (const OnlyWhere* o = t_only; o != nullptr; o = o->outer()) {
        if (!o->takes(info)) return false;
    }
    return true;
}
}  // namespace

OnlyWhere::OnlyWhere(std::function<bool(const platform::HidDeviceInfo&)> take)
    : outer_(t_only), take_(std::move(take)) {
    t_only = this;
}

OnlyWhere::~OnlyWhere() {
    t_only = outer_;
}

OneListing::OneListing() : outer_(t_listing) {
    if (!platform::OvikRun::snapshot()) all_ = platform::hidDevices({});
    t_listing = this;
}

OneListing::~OneListing() {
    t_listing = outer_;
}

std::vector<platform::HidDeviceRef> devices(const platform::HidMatch& matching) {
    // Developer snapshots must never look at a keyboard.
    if (platform::OvikRun::snapshot()) return {};
    if (t_listing != nullptr) {
        std::vector<platform::HidDeviceRef> out;
        for (const auto& d : t_listing->all_) {
            if (d && matching.matches(d->info()) && taken(d->info())) out.push_back(d);
        }
        return out;
    }
    if (t_only != nullptr) {
        std::vector<platform::HidDeviceRef> out = platform::hidDevices({matching});
        std::erase_if(out, [](const platform::HidDeviceRef& d) { return !d || !taken(d->info()); });
        return out;
    }
    // Listing interfaces needs no rights here (udev reads sysfs); without
    // access to the hidraw nodes the list is the same and the opens that
    // follow fail one by one, which every caller already handles. So the
    // access check does not decide anything at this step.
    return platform::hidDevices({matching});
}

}  // namespace ovik::HidFind
