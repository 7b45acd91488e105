/*
 * Checks how device events are sorted and passed on, and how session flags are read, without real
 * hardware or a session bus. DeviceWatch::classify is tried as a plain function on udev-style
 * values, and FakeDeviceWatch shows that callbacks run in the order they were added. The session
 * test feeds sessionFlagIn hand-made property maps.
 */
#include "platform/hid/device_watch.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QString>
#include <QVariant>

#include "platform/session/session_watch.h"

namespace ovik::platform {
namespace {

TEST(DeviceWatch, ClassifiesUdevEvents) {
    using C = DeviceWatch::Change;
    struct Case {
        const char* subsystem;
        const char* action;
        bool keyboard;
        const char* syspath;
        C want;
    };
    const char* usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:046D:C33F.0001";
    const char* node = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/input/input5/event5";
    const char* virt = "/sys/devices/virtual/input/input40/event40";
    // Arrival is read from hid events whatever the keyboard flag says; removal is read from input
    // events and needs the flag. Only paths under virtual/input are left out: ignoring everything
    // under devices/virtual would lose the uhid keyboard.
    const Case cases[] = {
        {"hid", "add", false, usb, C::attached},  // any HID device, a mouse too
        {"hid", "remove", false, usb, C::none},
        {"input", "add", true, node, C::none},  // its nodes follow its hid event
        {"input", "remove", true, node, C::keyboardRemoved},
        {"input", "remove", false, node, C::none},  // a mouse going away
        {"input", "remove", true, virt, C::none},   // our own virtual keyboard
        // A Bluetooth keyboard arrives through uhid and counts.
        {"hid", "add", false, "/sys/devices/virtual/misc/uhid/0005:1234:5678.0009", C::attached},
        {"input", "remove", true,
         "/sys/devices/virtual/misc/uhid/0005:1234:5678.0009/input/input9/event9",
         C::keyboardRemoved},
        {"hid", "bind", false, usb, C::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceWatch::classify(c.subsystem, c.action, c.keyboard, c.syspath), c.want)
            << c.subsystem << " " << c.action << " " << c.syspath;
    }
}

TEST(DeviceWatch, FakeFiresHandlersInOrder) {
    FakeDeviceWatch w;
    std::string seen;
    w.add({.attached = [&] { seen += "a1"; }, .keyboardRemoved = [&] { seen += "r1"; }});
    // A watcher may leave a handler null; removeKeyboard must pass over it, hence no "r2" in the
    // result.
    w.add({.attached = [&] { seen += "a2"; }, .keyboardRemoved = nullptr});
    w.attach();
    w.removeKeyboard();
    EXPECT_EQ(seen, "a1a2r1");
}

// The optional keeps "not mentioned in this change" apart from "changed to false", so a caller
// need not take a missing flag for a cleared one.
TEST(SessionWatch, ReadsBooleanPropertiesFromAChange) {
    const QString active = QStringLiteral("Active");
    const QString locked = QStringLiteral("LockedHint");
    QVariantMap m;
    EXPECT_FALSE(sessionFlagIn(m, active).has_value());
    m.insert(QStringLiteral("IdleHint"), true);
    EXPECT_FALSE(sessionFlagIn(m, active).has_value()) << "another property";
    // The type must be checked before converting: QVariant turns the text "no" into true.
    m.insert(active, QStringLiteral("no"));
    EXPECT_FALSE(sessionFlagIn(m, active).has_value()) << "a value of the wrong type";
    // Replaces the text stored under the same key.
    m.insert(active, false);
    EXPECT_EQ(sessionFlagIn(m, active), std::optional<bool>(false));
    EXPECT_FALSE(sessionFlagIn(m, locked).has_value());
    m.insert(locked, true);
    EXPECT_EQ(sessionFlagIn(m, locked), std::optional<bool>(true));
    // Adding the second flag must leave the first one's reading alone.
    EXPECT_EQ(sessionFlagIn(m, active), std::optional<bool>(false));
}

}  // namespace
}  // namespace ovik::platform
