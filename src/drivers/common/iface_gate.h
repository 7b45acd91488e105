#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "drivers/common/link_turns.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// Who holds which shared vendor interface. Many keyboard models of different
// makers carry the same USB ids and the same lighting interface; each has its
// own entry, player thread and link, so two links, or a link and a model
// probe, can reach for one physical interface at once. Links record their
// claim here right after opening; probes and interface lookups look first.
//
// Claims are filed per physical interface (its path: the hidraw node, or a
// simulated device's name), not per vendor:product: two keyboards of one
// family are two interfaces with the same ids, and one board's claim must
// not make the other look busy. The claim keeps the device object so that a
// release by a stale object of the same path leaves it alone.
namespace ByGate {

// "%04X:%04X" of the device's vendor and product id (0 for a missing one),
// for log lines.
std::string key(const platform::HidDeviceRef& dev);
// The device the link of board `tag` holds among interfaces with these ids,
// if any.
platform::HidDeviceRef held(const std::string& tag, int vid, int pid);
// The tag of the claim on this very interface.
std::optional<std::string> owner(const platform::HidDeviceRef& dev);
// Board `tag` may take this interface: no other board's link holds it.
bool freeFor(const platform::HidDeviceRef& dev, const std::string& tag);
// Records the device and tag for its interface, replacing an earlier claim
// on it; logs when there was one.
void claim(const platform::HidDeviceRef& dev, const std::string& tag);
// Drops the claim on the device's interface when that claim is this very
// device.
void release(const platform::HidDeviceRef& dev);

// The turn of each gated interface (by its path, as the claims), taken
// around a link's frame write and a probe's whole exchange, from its open to
// its close, so that two users never talk to one interface at once. Nobody
// waits for it: a frame that finds it taken is left out (the next one goes),
// a probe answers nothing for now. Different interfaces never wait for one
// another.
ExchangeTurns& exchanges();

// Tests: forget every claim.
void clearForTesting();

}  // namespace ByGate

}  // namespace ovik
