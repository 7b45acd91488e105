#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "boards/board.h"
#include "boards/key_slot.h"
#include "drivers/g5/g5_link.h"
#include "platform/hid/hid_service.h"

namespace ovik {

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

}  // namespace ovik
