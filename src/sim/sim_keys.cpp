/*
 * Describes simulated keyboards to the HID layer, builds their key reports and plays scripted
 * presses on them. The descriptor and report() both follow the profile's layout, so a change to
 * one needs the same change in the other. press() keeps the set of keys that are down and sends
 * the whole set at each accepted call. parseKeySteps turns text into steps, and SimKeyPlayer::tick
 * passes them to press(), with a separate position for each keyboard.
 */
#include "sim/sim_keys.h"

#include <charconv>

#include "log/lights_log.h"
#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::sim {

using platform::HidDescriptorBuilder;
using Layout = SimKeyboardProfile::Layout;

namespace {

// The keyboard page: keys from 4 (a) on, the eight modifiers from 224.
constexpr int kFirstKey = 4;
constexpr int kFirstModifier = 224;
constexpr int kLastModifier = 231;
constexpr size_t kBootKeys = 6;
constexpr size_t kBootLen = 8;

std::vector<uint8_t> descriptor(const SimKeyboardProfile& p) {
    if (p.layout == Layout::boot) return HidDescriptorBuilder::bootKeyboard();
    HidDescriptorBuilder d;
    d.usagePage(1).usage(6).collection(1).reportId(p.reportId);
    // The numbered boot layout has the modifier byte in any case; the bitmap layout has it only
    // when the profile asks.
    const bool modifiers = p.layout == Layout::numberedBoot || p.modifierByte;
    if (modifiers) {
        d.usagePage(7).usageMin(kFirstModifier).usageMax(kLastModifier);
        d.logicalMin(0).logicalMax(1).reportSize(1).reportCount(8).input(0x02);
    }
    if (p.layout == Layout::numberedBoot) {
        // A constant byte for the reserved place, so that the keys start where bootBytes() puts
        // them.
        d.reportCount(1).reportSize(8).input(0x01);
        d.reportCount(kBootKeys).reportSize(8).logicalMin(0).logicalMax(255);
        d.usagePage(7).usageMin(0).usageMax(255).input(0x00);
    } else {
        // One bit a usage: 32 bytes give 256 bits, for usages 0 to 255.
        const auto bits = uint32_t(8 * p.bitmapBytes);
        d.usagePage(7).usageMin(0).usageMax(bits - 1);
        d.logicalMin(0).logicalMax(1).reportSize(1).reportCount(bits).input(0x02);
    }
    d.endCollection();
    return d;
}

// The boot layout of these usages: modifier bits, a reserved byte, the keys.
std::optional<std::vector<uint8_t>> bootBytes(const std::set<int>& usages) {
    std::vector<uint8_t> b(kBootLen, 0);
    // Keys follow the two leading bytes in rising usage order, as the set yields them, not in the
    // order pressed. Usages 4, 30 and 225 give 02 00 04 1E and four zeros.
    size_t at = 2;
    for (int u : usages) {
        if (u >= kFirstModifier && u <= kLastModifier) {
            b[0] = uint8_t(b[0] | (1 << (u - kFirstModifier)));
        } else if (u >= kFirstKey && u < kFirstModifier && at < kBootLen) {
            b[at++] = uint8_t(u);
        } else {
            // A seventh key ends up here too, so the whole report fails instead of losing a key
            // unnoticed.
            return std::nullopt;
        }
    }
    return b;
}

}  // namespace

SimKeyboard::SimKeyboard(platform::SimHid& hid, SimKeyboardProfile profile)
    : profile_(std::move(profile)) {
    platform::SimDeviceProfile d;
    d.vendorId = profile_.vid;
    d.productId = profile_.pid;
    d.product = profile_.product;
    d.versionNumber = profile_.versionNumber;
    d.descriptor = descriptor(profile_);
    dev_ = hid.add(d);
}

std::optional<std::vector<uint8_t>> SimKeyboard::report(const SimKeyboardProfile& p,
                                                        const std::set<int>& usages) {
    switch (p.layout) {
        case Layout::boot:
            return bootBytes(usages);
        case Layout::numberedBoot: {
            auto b = bootBytes(usages);
            if (b) b->insert(b->begin(), p.reportId);
            return b;
        }
        case Layout::bitmap: {
            std::vector<uint8_t> b{p.reportId};
            if (p.modifierByte) b.push_back(0);
            // The bitmap starts at byte 1, or at byte 2 when a modifier byte stands between it and
            // the report id.
            const size_t bitmapAt = b.size();
            b.resize(bitmapAt + p.bitmapBytes, 0);
            for (int u : usages) {
                if (p.modifierByte && u >= kFirstModifier && u <= kLastModifier) {
                    b[1] = uint8_t(b[1] | (1 << (u - kFirstModifier)));
                    continue;
                }
                // Without a modifier byte the bitmap size sets the limit: 16 bytes take usages
                // below 128. Modifiers are then plain bits, and usage 231 needs 29 bytes.
                const int top = p.modifierByte ? kFirstModifier : int(8 * p.bitmapBytes);
                if (u < kFirstKey || u >= top) return std::nullopt;
                // Usage 30 is bit 6 of bitmap byte 3, so it adds 0x40 there.
                b[bitmapAt + size_t(u / 8)] = uint8_t(b[bitmapAt + size_t(u / 8)] | (1 << (u % 8)));
            }
            return b;
        }
    }
    return std::nullopt;
}

bool SimKeyboard::press(int usage, bool down) {
    std::vector<uint8_t> bytes;
    {
        if (usage < kFirstKey || usage > kLastModifier) return false;
        std::lock_guard lock(mu_);
        // The change is made on a copy, so a report that cannot be built leaves held_ as it was.
        // Pressing a key that is already down still sends and counts a report.
        std::set<int> next = held_;
        if (down) {
            next.insert(usage);
        } else {
            next.erase(usage);
        }
        auto r = report(profile_, next);
        // A key that cannot be reported is not down either.
        if (!r) return false;
        held_ = std::move(next);
        ++reports_;
        bytes = std::move(*r);
    }
    // Outside the lock: delivery may run a reader in place.
    dev_->pushInput(bytes);
    return true;
}

int SimKeyboard::reports() const {
    std::lock_guard lock(mu_);
    return reports_;
}

std::set<int> SimKeyboard::held() const {
    std::lock_guard lock(mu_);
    return held_;
}

std::vector<SimKeyStep> parseKeySteps(const std::string& text, std::vector<std::string>* bad) {
    std::vector<SimKeyStep> steps;
    size_t at = 0;
    // Equality lets the loop see an empty item at the end of the text; at then moves past the size
    // and the loop stops.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(at, comma - at);
        at = comma + 1;
        const auto first = item.find_first_not_of(" \t\r\n");
        // Empty items are passed over without going to bad: "4:down,,4:up" gives two steps.
        if (first == std::string::npos) continue;
        item = item.substr(first, item.find_last_not_of(" \t\r\n") - first + 1);
        const size_t colon = item.find(':');
        bool ok = colon != std::string::npos;
        SimKeyStep step;
        if (ok) {
            const std::string usage = item.substr(0, colon);
            const std::string how = item.substr(colon + 1);
            const bool hex = usage.size() > 2 && (usage[0] == '0') && (usage[1] == 'x' || usage[1] == 'X');
            const char* begin = usage.data() + (hex ? 2 : 0);
            const char* end = usage.data() + usage.size();
            int value = 0;
            const auto r = std::from_chars(begin, end, value, hex ? 16 : 10);
            // The number must fill all the text before the colon, so "4 :down" and a bare "0x"
            // fail, while "0x1E:down" gives usage 30.
            ok = begin != end && r.ec == std::errc() && r.ptr == end && value >= 1 && value <= 255 &&
                 (how == "down" || how == "up");
            step = {value, how == "down"};
        }
        if (ok) {
            steps.push_back(step);
        } else if (bad != nullptr) {
            bad->push_back(item);
        }
    }
    return steps;
}

SimKeyPlayer::SimKeyPlayer(std::vector<SimKeyStep> steps, std::vector<Keyboard> keyboards,
                           platform::Clock& clock, double gap)
    : steps_(std::move(steps)),
      keyboards_(std::move(keyboards)),
      state_(keyboards_.size()),
      clock_(clock),
      gap_(gap) {}

bool SimKeyPlayer::tick() {
    const double now = clock_.now();
    bool left = false;
    for (size_t i = 0; i < keyboards_.size(); ++i) {
        const Keyboard& kb = keyboards_[i];
        Cursor& c = state_[i];
        if (c.next >= steps_.size()) continue;
        // Both start conditions matter only until due is set. Closing the interface later does not
        // pause the script.
        if (!c.due) {
            const bool listened = kb.keys->device()->openCount() > 0;
            if (listened && (!kb.started || kb.started())) {
                // Due at once, so the first step is played in this same call.
                c.due = now;
                LightsLog::write("[模拟] [" + kb.id + "] 键盘接口已打开,开始按键(" +
                                 std::to_string(steps_.size()) + " 步)");
            }
        }
        // One step a call at most, the next one a whole gap later: steps
        // never bunch up, however late a call comes.
        if (c.due && *c.due <= now) {
            const SimKeyStep& s = steps_[c.next];
            // A step that does not fit is logged and passed over; the position still moves on, so
            // the script cannot get stuck on it.
            if (!kb.keys->press(s.usage, s.down)) {
                LightsLog::write("[模拟] [" + kb.id + "] 按键 " + std::to_string(s.usage) +
                                 " 放不进这把键盘的按键报告,跳过");
            }
            ++c.next;
            // Counted from this call, not from the time the step was due: due at 1.00 and played
            // at 1.40 with a gap of 0.25, the next is due at 1.65.
            c.due = now + gap_;
        }
        // A keyboard that has not started yet also has steps left, so the result stays true while
        // it waits.
        left = left || c.next < steps_.size();
    }
    return left;
}

}  // namespace ovik::sim
