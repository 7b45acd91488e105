// The virtual keyboard: a uinput device made through libevdev.
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/errno_text.h"
#include "platform/input/keytap.h"

namespace ovik::platform {

namespace {

// A non-null uinput_ means the device exists, and the methods that use it test it first. So open()
// on an open sink changes nothing, and close() may run again from the destructor.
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
        // The first range ends below BTN_MISC (0x100) and this one starts at KEY_OK (0x160), so
        // 0x100 to 0x15f stay off, BTN_LEFT (0x110) among them. The kernel drops events whose code
        // was not enabled, so these two loops also bound what send() can deliver.
        for (unsigned code = KEY_OK; code < BTN_DPAD_UP; ++code) {
            libevdev_enable_event_code(dev, EV_KEY, code, nullptr);
        }
        const int rc =
            libevdev_uinput_create_from_device(dev, LIBEVDEV_UINPUT_OPEN_MANAGED, &uinput_);
        // `dev` only describes the keyboard to make; the uinput device does not need it
        // afterwards, so it is freed on success and failure alike.
        libevdev_free(dev);
        if (rc != 0) {
            uinput_ = nullptr;
            error = "/dev/uinput: " + errnoText(-rc);
            return false;
        }
        const int fd = libevdev_uinput_get_fd(uinput_);
        const int fl = fcntl(fd, F_GETFL);
        // takeLeds() reads until nothing is left; on a blocking descriptor its last read would
        // hang the caller.
        if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
        return true;
    }

    int ledFd() const override { return uinput_ != nullptr ? libevdev_uinput_get_fd(uinput_) : -1; }

    void takeLeds(std::vector<std::pair<uint16_t, int32_t>>& out) override {
        if (uinput_ == nullptr) return;
        input_event evs[16];
        for (;;) {
            // Takes up to 16 events at a time. With none waiting, read() returns -1 and the loop
            // ends, as it does on a real error.
            const ssize_t n = ::read(libevdev_uinput_get_fd(uinput_), evs, sizeof evs);
            if (n <= 0) return;
            for (size_t i = 0; i < static_cast<size_t>(n) / sizeof evs[0]; ++i) {
                if (evs[i].type == EV_LED) out.emplace_back(evs[i].code, evs[i].value);
            }
        }
    }

    bool send(uint16_t code, int32_t value) override {
        if (uinput_ == nullptr) {
            error_ = "虚拟键盘不在了";
            return false;
        }
        int rc = libevdev_uinput_write_event(uinput_, EV_KEY, code, value);
        // Readers treat the key as complete only at the SYN_REPORT, so each key is sent as its own
        // packet. Both writes return a negative errno on failure, hence the -rc below.
        if (rc == 0) rc = libevdev_uinput_write_event(uinput_, EV_SYN, SYN_REPORT, 0);
        if (rc == 0) return true;
        error_ = "/dev/uinput: " + errnoText(-rc);
        return false;
    }
    std::string lastError() const override { return error_; }

    void close() override {
        // Removing the device also makes the kernel release whatever it
        // still holds down.
        if (uinput_ != nullptr) libevdev_uinput_destroy(uinput_);
        uinput_ = nullptr;
    }

  private:
    libevdev_uinput* uinput_ = nullptr;
    std::string error_;  // why the last send failed
};

}  // namespace

std::unique_ptr<KeySink> makeUinputKeySink() {
    return std::make_unique<UinputKeySink>();
}

}  // namespace ovik::platform
