// The virtual keyboard: a uinput device made through libevdev.
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/keytap.h"

namespace ovik::platform {

namespace {

class UinputKeySink final : public KeySink {
  public:
    ~UinputKeySink() override { close(); }

    bool open(std::string& error) override {
        if (uinput_ != nullptr) return true;
        libevdev* dev = libevdev_new();
        if (dev == nullptr) {
            error = "内存不够";
            return false;
        }
        libevdev_set_name(dev, kVirtualKeyboardName);
        libevdev_set_id_bustype(dev, BUS_VIRTUAL);
        libevdev_enable_event_type(dev, EV_KEY);
        // Every keyboard key, and none of the button range: the desktop
        // must take it for a keyboard, not a mouse or a pad.
        for (unsigned code = KEY_ESC; code < BTN_MISC; ++code) {
            libevdev_enable_event_code(dev, EV_KEY, code, nullptr);
        }
        for (unsigned code = KEY_OK; code < BTN_DPAD_UP; ++code) {
            libevdev_enable_event_code(dev, EV_KEY, code, nullptr);
        }
        const int rc =
            libevdev_uinput_create_from_device(dev, LIBEVDEV_UINPUT_OPEN_MANAGED, &uinput_);
        libevdev_free(dev);
        if (rc != 0) {
            uinput_ = nullptr;
            error = std::string("/dev/uinput: ") + std::strerror(-rc);
            return false;
        }
        return true;
    }

    bool send(uint16_t code, int32_t value) override {
        if (uinput_ == nullptr) return false;
        return libevdev_uinput_write_event(uinput_, EV_KEY, code, value) == 0 &&
               libevdev_uinput_write_event(uinput_, EV_SYN, SYN_REPORT, 0) == 0;
    }

    void close() override {
        // Removing the device also makes the kernel release whatever it
        // still holds down.
        if (uinput_ != nullptr) libevdev_uinput_destroy(uinput_);
        uinput_ = nullptr;
    }

  private:
    libevdev_uinput* uinput_ = nullptr;
};

}  // namespace

std::unique_ptr<KeySink> makeUinputKeySink() {
    return std::make_unique<UinputKeySink>();
}

}  // namespace ovik::platform
