/*
 * BLEReader runs here against a fake central whose answers are given by hand, so each stage can be
 * held open. Power-on or a refresh asks for a listing, the listing leads to connections, a
 * connection to a read, and a value to a reading, an update and a cancel. A device stays pending
 * from its connection until a value, a failure or the time-out, and is not connected again
 * meanwhile.
 */
#include "app/battery/ble_reader.h"

#include <gtest/gtest.h>

#include "shell_fakes.h"

namespace ovik {
namespace {

using testing_support::FakeBleCentral;
using P = BleCentral::Peripheral;

class BleReaderTest : public testing::Test {
  protected:
    BleReaderTest() {
        auto c = std::make_unique<FakeBleCentral>();
        // The reader takes ownership of the fake, so the plain pointer has to be taken before the
        // move and is good only while the reader lives.
        central = c.get();
        reader = std::make_unique<BLEReader>(std::move(c), clock);
        reader->onUpdate = [this] { ++updates; };
    }
    // Powers on with the given devices connected and answers the listing
    // this asks for.
    void powerOn(std::vector<P> ps) {
        central->setConnected(std::move(ps));
        central->changeState(BleCentral::State::poweredOn);
        central->answerList();
    }
    // A refresh whose listing the stack answers.
    void pass() {
        reader->refresh();
        central->answerList();
    }

    // Declared ahead of the reader, so it is destroyed after it.
    platform::FakeClock clock;
    FakeBleCentral* central = nullptr;
    std::unique_ptr<BLEReader> reader;
    int updates = 0;
};

TEST_F(BleReaderTest, ValuesBecomeReadingsOnePerName) {
    const P mouse{"a", "K3 Mouse"}, kb{"b", "K3"};
    powerOn({mouse, kb});
    EXPECT_EQ(central->connects, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(updates, 0) << "connecting alone changes nothing";
    central->answerConnected(mouse);
    central->answerConnected(kb);
    EXPECT_EQ(central->reads, (std::vector<std::string>{"a", "b"}));
    // Only the first byte counts: 0x64 gives 100, and 0xFF 0x01 gives 255 with the second byte
    // ignored.
    central->answerValue(mouse, std::vector<uint8_t>{0x64});
    central->answerValue(kb, std::vector<uint8_t>{0xFF, 0x01});
    ASSERT_EQ(reader->readings().size(), 2u);
    EXPECT_EQ(reader->readings()[0].name, "K3 Mouse");
    EXPECT_TRUE(reader->readings()[0].isMouse);
    EXPECT_EQ(reader->readings()[0].percent, 100);
    EXPECT_EQ(reader->readings()[1].percent, 255) << "the raw byte, not clamped";
    EXPECT_FALSE(reader->readings()[1].isMouse);
    EXPECT_EQ(reader->readings()[1].source, Reading::Source::ble);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(central->cancels, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(reader->pendingIds().empty());

    // A second pass replaces the reading of the same name.
    pass();
    // Only the keyboard answers in this pass. The mouse keeps its earlier reading, so there are
    // still two.
    central->answerConnected(kb);
    EXPECT_EQ(central->reads, (std::vector<std::string>{"a", "b", "b"}));
    central->answerValue(kb, std::vector<uint8_t>{42});
    ASSERT_EQ(reader->readings().size(), 2u);
    EXPECT_EQ(reader->readings()[1].percent, 42);
}

TEST_F(BleReaderTest, AnUnnamedDeviceIsCalledBluetoothDevice) {
    const P anon{"x", std::nullopt};
    powerOn({anon});
    // No connection answer comes first: a value is turned into a reading without one.
    central->answerValue(anon, std::vector<uint8_t>{7});
    ASSERT_EQ(reader->readings().size(), 1u);
    EXPECT_EQ(reader->readings()[0].name, "蓝牙设备");
}

TEST_F(BleReaderTest, AnEmptyValueGivesNoReadingButLetsTheDeviceGo) {
    const P kb{"b", "K3"};
    powerOn({kb});
    // Both forms of an empty answer are tried, no value at all and a value of zero bytes. Each one
    // leads to a cancel, hence two cancels for one device.
    central->answerValue(kb, std::nullopt);
    central->answerValue(kb, std::vector<uint8_t>{});
    EXPECT_TRUE(reader->readings().empty());
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(central->cancels.size(), 2u);
    EXPECT_TRUE(reader->pendingIds().empty());
}

TEST_F(BleReaderTest, APendingDeviceIsNotConnectedTwice) {
    const P kb{"b", "K3"};
    powerOn({kb});
    pass();
    pass();
    EXPECT_EQ(central->connects.size(), 1u);
    // A failed connection leaves the pass; the next one tries again.
    central->answerFailed(kb);
    pass();
    EXPECT_EQ(central->connects.size(), 2u);
}

// The stack may take its time to list the devices (a stuck daemon up to its
// time-out): a refresh only asks, the last readings stay meanwhile, and the
// devices are connected when the answer comes.
TEST_F(BleReaderTest, TheListingIsAnsweredLaterAndAskedForOneAtATime) {
    const P kb{"b", "K3"}, pad{"c", "Pad"};
    powerOn({kb});
    // The value ends the pending state, so the next listing may connect this device again.
    central->answerValue(kb, std::vector<uint8_t>{50});
    central->setConnected({kb, pad});
    updates = 0;
    reader->refresh();
    // The count covers open questions only: the one from power-on has been answered and no longer
    // shows.
    EXPECT_EQ(central->listings, 1);
    EXPECT_EQ(central->connects, std::vector<std::string>{"b"}) << "nothing before the answer";
    ASSERT_EQ(reader->readings().size(), 1u);
    EXPECT_EQ(reader->readings()[0].percent, 50) << "the last reading stays";
    reader->refresh();
    EXPECT_EQ(central->listings, 1) << "no second question while one is open";
    central->answerList();
    // The first "b" is from power-on; the answered listing then adds "b" again and the new "c".
    EXPECT_EQ(central->connects, (std::vector<std::string>{"b", "b", "c"}));
    pass();
    EXPECT_EQ(central->connects.size(), 3u) << "both pending now";
    EXPECT_EQ(updates, 0);
}

TEST_F(BleReaderTest, AListingThatArrivesAfterBluetoothWentOffConnectsNothing) {
    const P kb{"b", "K3"};
    powerOn({});
    central->setConnected({kb});
    reader->refresh();
    // The question is still open when the power goes. Its answer must be dropped, or the device
    // would become pending with no radio to reach it.
    central->changeState(BleCentral::State::poweredOff);
    central->answerList();
    EXPECT_TRUE(central->connects.empty());
    EXPECT_TRUE(reader->pendingIds().empty());
}

TEST_F(BleReaderTest, ADeviceThatNeverAnswersIsRetriedAfterTheRefreshCycle) {
    const P kb{"b", "K3"};
    powerOn({kb});
    // One second short of the limit the device still counts as pending, so the pass leaves it
    // alone. At the limit itself the old attempt is cancelled and a new one made, which makes the
    // device pending again.
    clock.advance(BLEReader::kPendingTimeout - 1);
    pass();
    EXPECT_EQ(central->connects.size(), 1u);
    clock.advance(1);
    pass();
    EXPECT_EQ(central->connects.size(), 2u);
    EXPECT_EQ(central->cancels, std::vector<std::string>{"b"});
    EXPECT_EQ(reader->pendingIds(), std::vector<std::string>{"b"});
}

TEST_F(BleReaderTest, ThreeEmptyRefreshesInARowClearTheReadings) {
    const P kb{"b", "K3"};
    powerOn({kb});
    central->answerValue(kb, std::vector<uint8_t>{50});
    central->setConnected({});
    updates = 0;
    // One or two empty listings may be a passing gap, so the reading survives them and goes with
    // the third. The three empty passes bring three updates, unlike passes that list a device.
    pass();
    pass();
    EXPECT_EQ(reader->readings().size(), 1u);
    pass();
    EXPECT_TRUE(reader->readings().empty());
    EXPECT_EQ(updates, 3);
}

TEST_F(BleReaderTest, BluetoothOffOrDeniedClearsAndTells) {
    const P kb{"b", "K3"};
    powerOn({kb});
    central->answerValue(kb, std::vector<uint8_t>{50});
    // A state change clears the readings at once, without waiting for three empty passes. The
    // unauthorized flag follows the current state, so it drops again when the state becomes
    // poweredOff.
    central->changeState(BleCentral::State::unauthorized);
    EXPECT_TRUE(reader->unauthorized());
    EXPECT_TRUE(reader->readings().empty());
    reader->refresh();
    EXPECT_EQ(central->listings, 0) << "no pass while not powered on";
    EXPECT_EQ(central->connects.size(), 1u);
    central->changeState(BleCentral::State::poweredOff);
    EXPECT_FALSE(reader->unauthorized());
}

TEST(BleReaderSnapshot, WithoutACentralTheReaderStaysSilent) {
    // With a null central there is nobody to ask, so a refresh has to return without an update.
    BLEReader reader(nullptr);
    int updates = 0;
    reader.onUpdate = [&] { ++updates; };
    reader.refresh();
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(reader.readings().empty());
}

}  // namespace
}  // namespace ovik
