#pragma once

#include "platform/hid/hid_types.h"

namespace ovik {

// The AULA F98 Pro V3's lighting interface on its cable: the default
// interface of every Sonix wired link.
namespace AULAWired {

inline constexpr int vid = 0x0C45;
inline constexpr int pid = 0x800A;
inline constexpr const char* product = "AULA-F98Pro V3";

// VendorID, ProductID, PrimaryUsagePage 0xFF13 and the exact product name.
const platform::HidMatch& matching();
// An interface matching `matching()` is plugged in.
bool isPresent();

}  // namespace AULAWired

}  // namespace ovik
