#pragma once

#include <gtest/gtest.h>

#include <string>

#include "drivers/common/link_time.h"
#include "drivers/common/owed_hand_back.h"
#include "drivers/common/owed_reports.h"
#include "platform/hid/hid_service.h"

namespace ovik::testing_support {

// Pays what `launch` finds stored the way the next start does: finds the
// keyboard, opens it, writes the debt and closes it again, waiting on
// `time`. False when the keyboard is not there, cannot be opened, or the
// debt was not all written.
inline bool payAsTheLaunch(const OwedReports::Launch& launch, LinkTime& time) {
    const platform::HidDeviceRef d = launch.find ? launch.find() : nullptr;
    if (!d) return false;
    const platform::HidHandleRef h = platform::hidOpen(d);
    if (!h) {
        ADD_FAILURE() << "the keyboard of " << launch.key << " was found but does not open";
        return false;
    }
    const bool paid = OwedReports::pay(*h, OwedHandBack(launch.key), launch.allowed, time,
                                       launch.gap, [](const std::string&) {});
    h->close();
    return paid;
}

}  // namespace ovik::testing_support
