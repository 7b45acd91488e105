#include "platform/hid/device_watch.h"
#include "platform/threads/thread_check.h"

namespace ovik::platform {

namespace {

std::mutex g_watchMu;  // guards g_watch
std::shared_ptr<DeviceWatch> g_watch;

}  // namespace

void DeviceWatch::add(Handlers h) {
    std::lock_guard g(mu_);
    handlers_.push_back(std::move(h));
}

std::vector<DeviceWatch::Handlers> DeviceWatch::copy() const {
    std::lock_guard g(mu_);
    return handlers_;
}

// Handlers run without the lock held, so one may add another.
void DeviceWatch::fireAttached() {
    platform::assertMainThread();
    for (const Handlers& h : copy()) {
        if (h.attached) h.attached();
    }
}

void DeviceWatch::fireKeyboardRemoved() {
    platform::assertMainThread();
    for (const Handlers& h : copy()) {
        if (h.keyboardRemoved) h.keyboardRemoved();
    }
}

DeviceWatch::Change DeviceWatch::classify(std::string_view subsystem, std::string_view action,
                                          bool keyboardNode, std::string_view syspath) {
    // A HID device appears once in the "hid" subsystem whatever input nodes
    // it later grows (Bluetooth keyboards too, through uhid).
    if (subsystem == "hid" && action == "add") return Change::attached;
    // Input devices made by software (uinput, our own virtual keyboard
    // among them) live under /devices/virtual/input/ and are no keyboard
    // that was unplugged.
    if (syspath.find("/devices/virtual/input/") != std::string_view::npos) return Change::none;
    if (subsystem == "input" && action == "remove" && keyboardNode) {
        return Change::keyboardRemoved;
    }
    return Change::none;
}

DeviceWatch& deviceWatch() {
    std::lock_guard g(g_watchMu);
    if (!g_watch) g_watch = makeUdevDeviceWatch();
    return *g_watch;
}

void installDeviceWatch(std::shared_ptr<DeviceWatch> watch) {
    std::lock_guard g(g_watchMu);
    g_watch = std::move(watch);
}

}  // namespace ovik::platform
