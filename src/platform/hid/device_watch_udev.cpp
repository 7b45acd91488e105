// Devices coming and going, from a udev monitor read on the main thread: the
// monitor's socket only becomes readable when udev announces a change, so an
// idle machine costs nothing.
#include <libudev.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/hid/device_watch.h"
#include "platform/threads/main_queue.h"
#include "platform/input/udev_input.h"

namespace ovik::platform {

namespace {

class UdevDeviceWatch final : public DeviceWatch,
                              public std::enable_shared_from_this<UdevDeviceWatch> {
  public:
    ~UdevDeviceWatch() override {
        notifier_.reset();
        if (monitor_ != nullptr) udev_monitor_unref(monitor_);
        if (udev_ != nullptr) udev_unref(udev_);
    }

    // The notifier must live on the main thread, which may not run an
    // application yet.
    void start() {
        std::weak_ptr<UdevDeviceWatch> weak = weak_from_this();
        dispatchMain([weak] {
            auto self = weak.lock();
            if (!self || QCoreApplication::instance() == nullptr) return;
            self->open();
        });
    }

  private:
    void open() {
        udev_ = udev_new();
        if (udev_ == nullptr) return;
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ == nullptr) return;
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hid", nullptr);
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr);
        if (udev_monitor_enable_receiving(monitor_) != 0) return;
        notifier_ =
            std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
        std::weak_ptr<UdevDeviceWatch> weak = weak_from_this();
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [weak] {
            if (auto self = weak.lock()) self->drain();
        });
    }

    // Everything queued now; each burst of one device's nodes gives several
    // events, which the listeners debounce.
    void drain() {
        bool attached = false;
        bool removed = false;
        while (udev_device* d = udev_monitor_receive_device(monitor_)) {
            const char* sub = udev_device_get_subsystem(d);
            const char* action = udev_device_get_action(d);
            const char* path = udev_device_get_syspath(d);
            switch (classify(sub ? sub : "", action ? action : "", isKeyboardNode(d),
                             path ? path : "")) {
                case Change::attached:
                    attached = true;
                    break;
                case Change::keyboardRemoved:
                    removed = true;
                    break;
                case Change::none:
                    break;
            }
            udev_device_unref(d);
        }
        if (removed) fireKeyboardRemoved();
        if (attached) fireAttached();
    }

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;  // main thread
};

}  // namespace

std::shared_ptr<DeviceWatch> makeUdevDeviceWatch() {
    auto watch = std::make_shared<UdevDeviceWatch>();
    watch->start();
    return watch;
}

}  // namespace ovik::platform
