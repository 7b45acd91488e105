// The keyboards' event nodes, read through libevdev and found and watched
// through udev.
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/hid_service.h"
#include "platform/input/key_state.h"
#include "platform/input/keytap.h"
#include "platform/input/udev_input.h"

namespace ovik::platform {

bool isKeyboardNode(udev_device* d) {
    const char* node = udev_device_get_devnode(d);
    const char* sys = udev_device_get_sysname(d);
    const char* kbd = udev_device_get_property_value(d, "ID_INPUT_KEYBOARD");
    return node != nullptr && sys != nullptr && std::strncmp(sys, "event", 5) == 0 &&
           kbd != nullptr && std::strcmp(kbd, "1") == 0;
}

namespace {

constexpr uint32_t kWakeTag = 0;
constexpr uint32_t kMonitorTag = 1;
constexpr uint32_t kLedTag = 2;                // the virtual keyboard: a light was set
constexpr uint32_t kFirstDevice = 0x80000000;  // only when a node has no number

// Every keyboard event node udev knows now.
std::vector<std::string> keyboardNodes(udev* u) {
    std::vector<std::string> out;
    udev_enumerate* e = udev_enumerate_new(u);
    if (e == nullptr) return out;
    udev_enumerate_add_match_subsystem(e, "input");
    udev_enumerate_add_match_property(e, "ID_INPUT_KEYBOARD", "1");
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        if (d == nullptr) continue;
        if (isKeyboardNode(d)) out.emplace_back(udev_device_get_devnode(d));
        udev_device_unref(d);
    }
    udev_enumerate_unref(e);
    return out;
}

// A number for the port a keyboard is plugged into, the same for every event
// node of one keyboard: FNV-1a of its physical path without the "/inputN"
// that tells its interfaces apart.
uint32_t locationOf(const char* phys) {
    if (phys == nullptr) return 0;
    std::string path(phys);
    if (const size_t slash = path.rfind("/input"); slash != std::string::npos) path.resize(slash);
    uint32_t h = 2166136261u;
    for (unsigned char c : path) {
        h ^= c;
        h *= 16777619u;
    }
    return h & 0x7FFFFFFF;
}

// One number per event node, never one of the poll tags below it.
uint32_t deviceIdOf(dev_t rdev) {
    return (static_cast<uint32_t>(major(rdev)) << 20) |
           (static_cast<uint32_t>(minor(rdev)) & 0xFFFFF);
}

bool anyKeyDown(int fd) {
    unsigned char bits[KEY_MAX / 8 + 1] = {};
    if (ioctl(fd, EVIOCGKEY(sizeof bits), bits) < 0) return false;
    for (unsigned char b : bits) {
        if (b != 0) return true;
    }
    return false;
}

class EvdevKeySource final : public KeySource {
  public:
    // `listenOnly`: reads the keyboards without ever taking one over; their
    // keys reach the desktop as before and are only seen here.
    explicit EvdevKeySource(bool listenOnly = false, EvdevNodes nodes = {})
        : listenOnly_(listenOnly), nodes_(std::move(nodes)) {}
    ~EvdevKeySource() override { close(); }

    bool open(std::string& error) override {
        std::vector<std::string> nodes;
        {
            std::lock_guard lock(mu_);
            if (epoll_ >= 0) return true;
            udev_ = udev_new();
            if (udev_ == nullptr) {
                error = "udev 不可用";
                return false;
            }
            epoll_ = epoll_create1(EPOLL_CLOEXEC);
            wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (epoll_ < 0 || wake_ < 0) {
                error = std::strerror(errno);
                closeLocked();
                return false;
            }
            watch(wake_, kWakeTag);
            monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
            if (monitor_ != nullptr) {
                udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr);
                if (udev_monitor_enable_receiving(monitor_) == 0) {
                    watch(udev_monitor_get_fd(monitor_), kMonitorTag);
                }
            }
            wantGrab_ = !listenOnly_;
            ++opens_;
            nodes = nodes_.list ? nodes_.list() : keyboardNodes(udev_);
        }
        for (const std::string& node : nodes) add(node);
        return true;
    }

    std::optional<RawKey> next(double timeout) override {
        if (!pending_.empty()) return take();
        if (epoll_ < 0) return std::nullopt;
        const int ms = timeout < 0 ? -1 : static_cast<int>(std::ceil(timeout * 1000.0));
        epoll_event evs[16];
        const int n = epoll_wait(epoll_, evs, 16, ms);
        bool woke = false;
        for (int i = 0; i < n; ++i) {
            const uint32_t tag = evs[i].data.u32;
            if (tag == kLedTag) {
                woke = true;  // the desktop set a light: the tap reads it
            } else if (tag == kWakeTag) {
                uint64_t v = 0;
                [[maybe_unused]] const ssize_t r = ::read(wake_, &v, sizeof v);
                woke = true;
            } else if (tag == kMonitorTag) {
                hotplug();
            } else {
                std::lock_guard lock(mu_);
                readLocked(tag);
            }
        }
        if (!pending_.empty()) return take();
        (void)woke;
        return std::nullopt;
    }

    void wake() override {
        const uint64_t one = 1;
        if (wake_ >= 0) {
            [[maybe_unused]] const ssize_t r = ::write(wake_, &one, sizeof one);
        }
    }

    std::optional<TakenKeyboard> keyboard(uint32_t device) override {
        std::lock_guard lock(mu_);
        for (const auto& d : devices_) {
            if (d->id == device) return d->info;
        }
        return std::nullopt;
    }

    void setGrabbed(bool on) override {
        std::lock_guard lock(mu_);
        wantGrab_ = on && !listenOnly_;
        for (auto& d : devices_) {
            if (on) {
                tryGrabLocked(*d);
            } else {
                ungrab(*d);
            }
        }
    }

    void close() override {
        std::lock_guard lock(mu_);
        closeLocked();
    }

    std::vector<std::string> heldElsewhere() const override {
        std::lock_guard lock(mu_);
        std::vector<std::string> out;
        for (const auto& d : devices_) {
            if (d->busy) out.push_back(d->node);
        }
        return out;
    }

    void setLed(uint16_t code, int32_t value) override {
        std::lock_guard lock(mu_);
        if (code > LED_MAX) return;
        leds_[code] = value;
        for (auto& d : devices_) applyLed(*d, code, value);
    }

    void watch(int fd) override {
        if (epoll_ >= 0 && fd >= 0) watchFd(fd, kLedTag);
    }

  private:
    struct Device {
        uint32_t id = 0;
        std::string node;
        int fd = -1;
        libevdev* dev = nullptr;
        bool grabbed = false;
        bool busy = false;      // another program holds it taken over
        bool writable = false;  // its lights can be set
        TakenKeyboard info;
    };

    RawKey take() {
        RawKey k = pending_.front();
        pending_.pop_front();
        return k;
    }

    static void applyLed(Device& d, uint16_t code, int32_t value) {
        if (!d.writable || !libevdev_has_event_code(d.dev, EV_LED, code)) return;
        libevdev_kernel_set_led_value(d.dev, code, value ? LIBEVDEV_LED_ON : LIBEVDEV_LED_OFF);
    }

    void watchFd(int fd, uint32_t tag) { watch(fd, tag); }

    void watch(int fd, uint32_t tag) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = tag;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    }

    // Opens and takes over a keyboard that is there now or was plugged in.
    // Opening a keyboard that wakes slowly from power saving can take long:
    // that happens outside the lock, so a stop never waits for it; the lock
    // is taken again only to hand the keyboard out, as the tap wants it by
    // then.
    void add(const std::string& node) {
        uint64_t opens = 0;
        bool grab = false;
        std::map<uint16_t, int32_t> leds;
        {
            std::lock_guard lock(mu_);
            if (epoll_ < 0) return;
            for (const auto& d : devices_) {
                if (d->node == node) return;
            }
            if (!opening_.insert(node).second) return;
            opens = opens_;
            grab = wantGrab_;
            leds = leds_;
        }
        std::unique_ptr<Device> d = openDevice(node, leds);
        if (d != nullptr && grab) grabDevice(*d);
        std::unique_lock lock(mu_);
        opening_.erase(node);
        if (d == nullptr) return;
        if (epoll_ < 0 || opens != opens_) {
            // Closed meanwhile: the keyboard goes back at once.
            lock.unlock();
            closeDevice(*d);
            return;
        }
        // A stop, a start or a light that came while it opened.
        if (wantGrab_) {
            tryGrabLocked(*d);
        } else {
            ungrab(*d);
        }
        for (const auto& [code, value] : leds_) {
            if (const auto was = leds.find(code); was == leds.end() || was->second != value) {
                applyLed(*d, code, value);
            }
        }
        if (d->id == 0) d->id = nextId_++;
        watch(d->fd, d->id);
        RawKey added;
        added.kind = RawKey::Kind::deviceAdded;
        added.device = d->id;
        pending_.push_back(added);
        devices_.push_back(std::move(d));
    }

    // The keyboard at `node`, with the lights set, not yet taken over; none
    // when it is not one to take or cannot be opened. Touches nothing shared.
    std::unique_ptr<Device> openDevice(const std::string& node,
                                       const std::map<uint16_t, int32_t>& leds) const {
        const auto openNode = [this, &node](int flags) {
            return nodes_.open ? nodes_.open(node, flags) : ::open(node.c_str(), flags);
        };
        // Read and write, for its lights; reading alone will do.
        bool writable = true;
        int fd = openNode(O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            writable = false;
            fd = openNode(O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        if (fd < 0) return nullptr;  // no access: the access check says so
        libevdev* dev = nullptr;
        if (libevdev_new_from_fd(fd, &dev) < 0) {
            ::close(fd);
            return nullptr;
        }
        const char* name = libevdev_get_name(dev);
        // Never our own virtual keyboard; and never a device that also moves
        // a pointer: taking it over would take the pointer with it.
        const bool ours = name != nullptr && std::strcmp(name, kVirtualKeyboardName) == 0;
        if (ours || libevdev_has_event_type(dev, EV_REL) || libevdev_has_event_type(dev, EV_ABS) ||
            !libevdev_has_event_code(dev, EV_KEY, KEY_A)) {
            libevdev_free(dev);
            ::close(fd);
            return nullptr;
        }
        auto d = std::make_unique<Device>();
        // The node's device number: the key mapping store names the same
        // keyboard by it whether or not the tap runs. 0 (no number) gets
        // one of ours when it is handed out.
        struct stat st {};
        d->id = ::fstat(fd, &st) == 0 ? deviceIdOf(st.st_rdev) : 0;
        d->node = node;
        d->fd = fd;
        d->dev = dev;
        d->writable = writable;
        for (const auto& [code, value] : leds) applyLed(*d, code, value);
        d->info.vendor = static_cast<uint16_t>(libevdev_get_id_vendor(dev));
        d->info.product = static_cast<uint16_t>(libevdev_get_id_product(dev));
        d->info.location = locationOf(libevdev_get_phys(dev));
        d->info.name = name != nullptr ? name : "";
        return d;
    }

    static void ungrab(Device& d) {
        if (!d.grabbed) return;
        libevdev_grab(d.dev, LIBEVDEV_UNGRAB);
        d.grabbed = false;
    }

    static void closeDevice(Device& d) {
        ungrab(d);
        libevdev_free(d.dev);
        ::close(d.fd);
    }

    void removeLocked(size_t i) {
        Device& d = *devices_[i];
        epoll_ctl(epoll_, EPOLL_CTL_DEL, d.fd, nullptr);
        closeDevice(d);
        RawKey gone;
        gone.kind = RawKey::Kind::deviceGone;
        gone.device = d.id;
        pending_.push_back(gone);
        devices_.erase(devices_.begin() + static_cast<std::ptrdiff_t>(i));
    }

    // Takes a keyboard over, but only with all its keys up: a key held now
    // was pressed on the desktop, which must also see it go up.
    void tryGrabLocked(Device& d) {
        if (wantGrab_) grabDevice(d);
    }

    static void grabDevice(Device& d) {
        if (d.grabbed || anyKeyDown(d.fd)) return;
        const int grab = libevdev_grab(d.dev, LIBEVDEV_GRAB);
        d.busy = grab == -EBUSY;
        if (grab != 0) return;
        d.grabbed = true;
        // What waits in the queue arrived before the grab and reached the
        // desktop already.
        input_event ev;
        int rc = 0;
        do {
            rc = libevdev_next_event(d.dev, LIBEVDEV_READ_FLAG_NORMAL, &ev);
            if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                while (rc == LIBEVDEV_READ_STATUS_SYNC) {
                    rc = libevdev_next_event(d.dev, LIBEVDEV_READ_FLAG_SYNC, &ev);
                }
                rc = LIBEVDEV_READ_STATUS_SUCCESS;
            }
        } while (rc == LIBEVDEV_READ_STATUS_SUCCESS);
    }

    void readLocked(uint32_t id) {
        size_t i = 0;
        while (i < devices_.size() && devices_[i]->id != id) ++i;
        if (i == devices_.size()) return;
        Device& d = *devices_[i];
        input_event ev;
        unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
        for (;;) {
            const int rc = libevdev_next_event(d.dev, flags, &ev);
            if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                // Events were dropped by the kernel: libevdev hands out the
                // differences; take them as ordinary events.
                flags = LIBEVDEV_READ_FLAG_SYNC;
            } else if (rc == -EAGAIN) {
                if (flags == LIBEVDEV_READ_FLAG_SYNC) {
                    flags = LIBEVDEV_READ_FLAG_NORMAL;
                    continue;
                }
                break;
            } else if (rc != LIBEVDEV_READ_STATUS_SUCCESS) {
                removeLocked(i);  // unplugged (or unreadable)
                return;
            }
            if (ev.type != EV_KEY || (!d.grabbed && !listenOnly_)) continue;
            RawKey k;
            k.device = d.id;
            k.code = ev.code;
            k.value = ev.value;
            pending_.push_back(k);
        }
        tryGrabLocked(d);
    }

    // The keyboards plugged in and unplugged, in the order udev tells;
    // a new one is opened outside the lock.
    void hotplug() {
        for (;;) {
            std::string added;
            {
                std::lock_guard lock(mu_);
                if (monitor_ == nullptr) return;
                udev_device* u = udev_monitor_receive_device(monitor_);
                if (u == nullptr) return;
                const char* action = udev_device_get_action(u);
                const char* node = udev_device_get_devnode(u);
                if (action != nullptr && node != nullptr) {
                    if (std::strcmp(action, "add") == 0 && isKeyboardNode(u)) {
                        added = node;
                    } else if (std::strcmp(action, "remove") == 0) {
                        for (size_t i = 0; i < devices_.size(); ++i) {
                            if (devices_[i]->node == node) {
                                removeLocked(i);
                                break;
                            }
                        }
                    }
                }
                udev_device_unref(u);
            }
            if (!added.empty()) add(added);
        }
    }

    void closeLocked() {
        while (!devices_.empty()) removeLocked(devices_.size() - 1);
        pending_.clear();
        if (monitor_ != nullptr) udev_monitor_unref(monitor_);
        monitor_ = nullptr;
        if (udev_ != nullptr) udev_unref(udev_);
        udev_ = nullptr;
        if (wake_ >= 0) ::close(wake_);
        wake_ = -1;
        if (epoll_ >= 0) ::close(epoll_);
        epoll_ = -1;
    }

    mutable std::mutex mu_;  // guards the devices, their libevdev state and wantGrab_
    std::vector<std::unique_ptr<Device>> devices_;
    std::set<std::string> opening_;  // nodes being opened outside the lock
    uint64_t opens_ = 0;             // open() calls so far: a close between tells
    const bool listenOnly_;
    const EvdevNodes nodes_;
    bool wantGrab_ = true;
    uint32_t nextId_ = kFirstDevice;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int epoll_ = -1;
    int wake_ = -1;
    std::deque<RawKey> pending_;        // read, not yet handed out; tap thread only
    std::map<uint16_t, int32_t> leds_;  // the lights the desktop set; guarded by mu_
};

}  // namespace

std::unique_ptr<KeySource> makeEvdevKeySource() {
    return std::make_unique<EvdevKeySource>();
}

std::unique_ptr<KeySource> makeEvdevKeySourceOn(EvdevNodes nodes) {
    return std::make_unique<EvdevKeySource>(false, std::move(nodes));
}

std::unique_ptr<KeySource> makeEvdevKeyListener() {
    return std::make_unique<EvdevKeySource>(true);
}

namespace {

// The keyboards present now as the key mapping names them, read from udev
// without opening any node: those the tap would take over.
std::vector<KeyMappingService> presentKeyboards() {
    std::vector<KeyMappingService> out;
    udev* u = udev_new();
    if (u == nullptr) return out;
    udev_enumerate* e = udev_enumerate_new(u);
    if (e != nullptr) {
        udev_enumerate_add_match_subsystem(e, "input");
        udev_enumerate_add_match_property(e, "ID_INPUT_KEYBOARD", "1");
        udev_enumerate_scan_devices(e);
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
            udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
            if (d == nullptr) continue;
            const auto prop = [&](const char* key) {
                const char* v = udev_device_get_property_value(d, key);
                return v != nullptr && std::strcmp(v, "1") == 0;
            };
            udev_device* parent =
                udev_device_get_parent_with_subsystem_devtype(d, "input", nullptr);
            const char* name =
                parent != nullptr ? udev_device_get_sysattr_value(parent, "name") : nullptr;
            const bool ours = name != nullptr && std::strcmp(name, kVirtualKeyboardName) == 0;
            // Devices that also point are never taken over (see the source).
            const bool pointer = prop("ID_INPUT_MOUSE") || prop("ID_INPUT_TOUCHPAD") ||
                                 prop("ID_INPUT_TABLET") || prop("ID_INPUT_JOYSTICK");
            if (isKeyboardNode(d) && parent != nullptr && !ours && !pointer) {
                const auto hex = [&](const char* attr) -> int64_t {
                    const char* v = udev_device_get_sysattr_value(parent, attr);
                    return v != nullptr ? std::strtol(v, nullptr, 16) : 0;
                };
                KeyMappingService svc;
                svc.id = deviceIdOf(udev_device_get_devnum(d));
                svc.vendorId = hex("id/vendor");
                svc.productId = hex("id/product");
                svc.locationId = locationOf(udev_device_get_sysattr_value(parent, "phys"));
                if (name != nullptr) svc.product = name;
                out.push_back(svc);
            }
            udev_device_unref(d);
        }
        udev_enumerate_unref(e);
    }
    udev_unref(u);
    return out;
}

// The key mapping of the keyboards this seat has: every keyboard present is
// listed, taken over or not, so that the remapping can plan for it before
// the tap runs; the tap applies the pairs once it takes the keyboard.
class SeatKeyMappingStore final : public LocalKeyMappingStore {
  public:
    std::vector<KeyMappingService> services() const override {
        auto* self = const_cast<SeatKeyMappingStore*>(this);
        const std::vector<KeyMappingService> now = presentKeyboards();
        for (const KeyMappingService& old : LocalKeyMappingStore::services()) {
            const bool still = std::any_of(
                now.begin(), now.end(), [&](const KeyMappingService& s) { return s.id == old.id; });
            if (!still) self->removeService(old.id);
        }
        const std::vector<KeyMappingService> known = LocalKeyMappingStore::services();
        for (const KeyMappingService& s : now) {
            const bool same =
                std::any_of(known.begin(), known.end(), [&](const KeyMappingService& k) {
                    return k.id == s.id && k.vendorId == s.vendorId && k.productId == s.productId &&
                           k.locationId == s.locationId && k.product == s.product;
                });
            if (!same) self->addService(s);
        }
        return LocalKeyMappingStore::services();
    }
};

}  // namespace

std::shared_ptr<KeyMappingStore> makeSeatKeyMappingStore() {
    return std::make_shared<SeatKeyMappingStore>();
}

std::vector<uint16_t> evdevHeldKeyCodes() {
    std::vector<uint16_t> out;
    udev* u = udev_new();
    if (u == nullptr) return out;
    for (const std::string& node : keyboardNodes(u)) {
        const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        unsigned char bits[KEY_MAX / 8 + 1] = {};
        const bool ok = ioctl(fd, EVIOCGKEY(sizeof bits), bits) >= 0;
        ::close(fd);
        if (!ok) continue;
        for (int code = 0; code <= KEY_MAX; ++code) {
            if ((bits[code / 8] & (1u << (code % 8))) == 0) continue;
            const auto c = static_cast<uint16_t>(code);
            if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
        }
    }
    udev_unref(u);
    return out;
}

KeyTapAccess keyTapAccess() {
    KeyTapAccess a;
    const int fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        a.uinput = true;
        ::close(fd);
    } else {
        // No node, or a node without the module behind it.
        a.uinputMissing = errno == ENOENT || errno == ENODEV || errno == ENXIO;
    }
    std::vector<std::string> closed;
    if (udev* u = udev_new()) {
        for (const std::string& node : keyboardNodes(u)) {
            ++a.keyboards;
            const int k = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (k >= 0) {
                ++a.readable;
                ::close(k);
            } else {
                closed.push_back(node);
            }
        }
        udev_unref(u);
    }
    a.detail = keyTapAccessDetail(a.uinput, a.keyboards, closed, a.uinputMissing);
    return a;
}

std::string keyTapAccessDetail(bool uinput, int keyboards, const std::vector<std::string>& closed,
                               bool uinputMissing) {
    std::string d;
    const bool missing = !uinput && uinputMissing;
    if (missing) {
        d += "没有 /dev/uinput(内核的 uinput 模块没加载):执行 sudo modprobe uinput 加载;"
             "要每次开机自动加载,把一行 uinput 写进 /etc/modules-load.d/uinput.conf;";
    } else if (!uinput) {
        d += "不能打开 /dev/uinput;";
    }
    if (keyboards == 0) d += "没找到键盘;";
    if (!closed.empty()) {
        d += "不能打开";
        for (size_t i = 0; i < closed.size(); ++i) d += (i == 0 ? " " : "、") + closed[i];
        d += ";";
    }
    // The rule grants the nodes that are there; a missing uinput node it
    // cannot help with.
    if ((!uinput && !missing) || closed.size() >= static_cast<size_t>(keyboards)) {
        // The same rule file as the hidraw nodes': it grants both.
        d += std::string("请安装 Ovik 的 udev 规则 ") + kHidRuleFile +
             "(复制到 /etc/udev/rules.d/,执行 udevadm control --reload-rules 和 udevadm "
             "trigger),然后重新登录";
    }
    return d;
}

}  // namespace ovik::platform
