#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// Whether a found interface is the asking board's own keyboard (its model,
// its name ...).
using IfaceAccept = std::function<bool(const platform::HidDeviceRef&)>;

// The lighting interface of board `tag`, a whole-frame keyboard with these
// ids: the one its link holds now (BYGate), else the first interface on the
// vendor page whose feature reports take a whole frame, that no other
// board's link holds and that `accept` takes (any, when empty). Opens
// nothing itself; `accept` may probe.
platform::HidDeviceRef featureInterface(int vid, int pid, const std::string& tag,
                                        const IfaceAccept& accept = {});

// The model number of a 258A:010C keyboard, read with one feature-report
// exchange (FeatureTable's model query) and cached per physical keyboard.
// A keyboard is read at most every 10 s while it fails, three times in a
// row, then not again until 60 s have passed and no link holds it. The
// keyboard is never read while a link streams frames to it.
//
// Any thread may ask; the probe blocks its caller for 30 ms per attempt
// (80 ms between attempts) and talks to the device with its interface's turn
// of ByGate::exchanges(); while another user has that turn it answers none
// at once, without counting a failure.
namespace ByModel {

// The model number, or none when none is available at this call.
std::optional<int> of(const platform::HidDeviceRef& dev);
// The model has a catalogue entry of its own, so the F87 Pro entry must not
// report it as unsupported.
bool isOther(int model);

// --- Codec --------------------------------------------------------------------
// Which physical keyboard: the low 32 bits of "LocationID", or, without one,
// the registry id with bit 63 set.
uint64_t deviceKey(const platform::HidDeviceRef& dev);
// The query report, m bytes.
std::vector<uint8_t> request(size_t m);
struct Reply {
    enum class Kind { model, frame, mismatch } kind = Kind::mismatch;
    int model = 0;
};
// A reply of at least FeatureTable::modelReplyMin bytes.
Reply parse(std::span<const uint8_t> reply);
// The text appended to the model line: "(三巨 SG75)", "(还没适配,不推灯光)" ...
std::string describe(int model);

// Tests: forget every cached model and failure, and take time from `clock`.
void resetForTesting(platform::Clock& clock = platform::Clock::system());

}  // namespace ByModel

}  // namespace ovik
