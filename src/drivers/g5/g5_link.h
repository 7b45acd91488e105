#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "boards/board.h"
#include "boards/key_slot.h"
#include "drivers/g5/g5_proto.h"
#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The 6-byte identifying record (psd) of a G5 keyboard, read with one
// feature-report exchange and cached per USB location for the life of the
// program. After a failure the location is not probed again for 10 s; after
// the third it is given up until the program restarts. An interface a link
// holds (BYGate) is never probed.
namespace G5Model {

using RidOf = std::function<std::optional<uint8_t>(const platform::HidDeviceRef&)>;

// The psd, or none. Blocks for about 30 ms plus the device's answer time;
// the exchange takes its interface's turn of ByGate::exchanges(), answering
// none at once while another user has it. `ridOf` defaults to B75::rid.
std::optional<Psd> psd(const platform::HidDeviceRef& dev, const RidOf& ridOf = {},
                       size_t reportLength = G5Table::reportLength);
// The model number (psd bytes 4 and 5, high byte first), or none.
std::optional<int> of(const platform::HidDeviceRef& dev);

// "LocationID" as 32 bits when present and not 0, else the registry id with
// bit 63 set.
uint64_t locationKey(const platform::HidDeviceRef& dev);

// Tests: forget every cached psd and failure, and take time from `clock`.
void resetForTesting(platform::Clock& clock = platform::Clock::system());

}  // namespace G5Model

class F87ProLink;

// One G5 keyboard model: what tells it apart and what its link is given.
// Records are built once and never change.
struct G5Profile {
    int vid = 0;
    int pid = 0;
    std::string tag;  // board id, settings key part and link tag
    KeySlots keys;
    // The record the model must answer; none to compare the model number.
    std::optional<G5Model::Psd> psd;
    int model = 0;
    double minGap = 0.04;
    double keepAlive = 1.0;
    std::array<int, 3> order{0, 1, 2};

    // The keyboard answers this model's record (psd cached, or probed now).
    bool answers(const platform::HidDeviceRef& d) const;
    // The interface this model's link holds, else the first one with these
    // ids whose descriptor declares a 520-byte feature report in a vendor
    // collection, that no other link holds and that answers() this model:
    // two models on one product id each find their own keyboard.
    platform::HidDeviceRef iface() const;
    // iface() finds one.
    bool isPresent() const;
    // A new link for this model.
    std::shared_ptr<F87ProLink> link() const;
    // The catalogue entry: id = tag, prefix "lights." + tag + ".", 126 LEDs.
    // The record must outlive the board (records are static).
    std::shared_ptr<Board> board(std::string title) const;
};

// The lighting report id from the device's "ReportDescriptor": a 519-byte
// feature in a vendor collection. None without a descriptor.
namespace B75 {
std::optional<uint8_t> rid(const platform::HidDeviceRef& dev);
}  // namespace B75

namespace RkG98 {
// 520 when the descriptor has a 519-byte feature on report id 6 in a vendor
// collection, else 521 for a 520-byte one, else none.
std::optional<size_t> reportLength(const platform::HidDeviceRef& dev);
// 6 when reportLength knows the device, else none.
std::optional<uint8_t> rid(const platform::HidDeviceRef& dev);
// The interface its own link holds, else the first with these ids that no
// other link holds and that answers this psd.
platform::HidDeviceRef iface();
std::shared_ptr<F87ProLink> link();
}  // namespace RkG98

}  // namespace ovik
