#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "drivers/k99/mchose_keymap_proto.h"
#include "platform/hid/hid_service.h"

namespace ovik {

class LinkTime;
class ReportInbox;

// One keymap entry: type, code1, code2.
struct MKKey {
    uint8_t type = 0;
    uint8_t code1 = 0;
    uint8_t code2 = 0;

    static MKKey key(int usage, uint8_t mods);  // 0x10: modifier byte, usage
    static MKKey media(int consumerUsage);      // 0x30: low, high byte
    static MKKey empty() { return {}; }
    std::vector<uint8_t> bytes() const { return {type, code1, code2}; }
    // Only plain keys and media keys are ever written.
    bool editable() const { return (type & 0xDF) == 0x10; }
    bool isFn() const { return type == 0xF0; }
    // "16,0,4".
    std::string text() const;
    bool operator==(const MKKey&) const = default;
};

// What went wrong talking to the keyboard; what() is the text the user sees.
class MchoseKeymapError : public std::runtime_error {
  public:
    enum class Kind { sendFailed, timeout, refused, noDevice, openFailed };
    static MchoseKeymapError sendFailed(platform::HidResult code);
    static MchoseKeymapError timeout(const std::string& what);
    static MchoseKeymapError refused(const std::string& what);
    static MchoseKeymapError noDevice();
    static MchoseKeymapError openFailed();
    Kind kind() const { return kind_; }

  private:
    MchoseKeymapError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

// One open connection to the keyboard's keymap interface, made anew for each
// job and used on one thread: replies arrive on that thread's run loop while
// an exchange waits for them. It opens its own handle and does not pause the
// lighting driver of the same keyboard.
class MchoseKeymapLink {
  public:
    explicit MchoseKeymapLink(std::shared_ptr<LinkTime> time = nullptr);
    ~MchoseKeymapLink();
    MchoseKeymapLink(const MchoseKeymapLink&) = delete;
    MchoseKeymapLink& operator=(const MchoseKeymapLink&) = delete;

    // The keyboard on its cable first, then through a receiver whose product
    // name holds "K99" (other keyboards share the receiver's id).
    static std::optional<std::pair<platform::HidDeviceRef, std::string>> findDevice();

    // Throws MchoseKeymapError.
    void open();
    void close();
    std::vector<MKKey> readLayer(int profile, int layer, bool defaults);
    void writeKey(int profile, int layer, int index, const MKKey& old, const MKKey& next);

    // "K99 V3 · 有线" or "K99 V3 · 2.4G" once open.
    const std::string& name() const { return name_; }
    std::function<void(const std::string&)> log = [](const std::string&) {};

    static constexpr int attempts = 3;
    static constexpr double replyWait = 0.8;  // seconds per attempt
    static constexpr double slice = 0.01;

  private:
    std::vector<uint8_t> transact(const std::vector<uint8_t>& packet, uint8_t cmd, int offset,
                                  int len);

    std::shared_ptr<LinkTime> time_;
    std::unique_ptr<ReportInbox> inbox_;
    std::string name_;
};

}  // namespace ovik
