#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/hid/hid_service.h"

namespace ovik {

// Who holds which shared vendor interface. Many keyboard models of different
// makers carry the same USB ids and the same lighting interface; each has its
// own entry, player thread and link, so two links, or a link and a model
// probe, can reach for one physical interface at once. Links record their
// claim here right after opening; probes and presence tests look first.
//
// Interfaces are told apart by "VID:PID" only ("258A:010C"); the claim keeps
// the device object so that a release by another device of the same ids
// leaves it alone.
namespace BYGate {

// "%04X:%04X" of the device's vendor and product id (0 for a missing one).
std::string key(const platform::HidDeviceRef& dev);
// The device a link holds for these ids, if any.
platform::HidDeviceRef live(int vid, int pid);
// The tag of the claim for the device's ids (the device object itself is not compared).
std::optional<std::string> owner(const platform::HidDeviceRef& dev);
// Records the device and tag for its ids, replacing an earlier claim; logs
// when there was one.
void claim(const platform::HidDeviceRef& dev, const std::string& tag);
// Drops the claim for the device's ids when that claim is this very device.
void release(const platform::HidDeviceRef& dev);

// Held around every report write and read on a gated interface (and around
// a link's close), so that two users never talk to one interface at once.
// Recursive: a holder may take it again. Never taken while holding the
// claim table's lock.
std::recursive_mutex& io();

// Tests: forget every claim.
void clearForTesting();

}  // namespace BYGate

}  // namespace ovik
