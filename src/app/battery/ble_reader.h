#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/battery/ble_central.h"
#include "boards/reading.h"
#include "platform/threads/clock.h"

namespace ovik {

// Battery levels of the Bluetooth LE keyboards and mice connected to the
// computer, read through the Battery Service. Keeps one reading per device
// name and calls onUpdate whenever that list may have changed. Main thread.
class BLEReader {
  public:
    // A device that connects but never answers is given up after this long,
    // so that the next pass connects it again; the battery refresh runs every
    // 120 s, so one refresh cycle is what a read may take at most.
    static constexpr double kPendingTimeout = 120.0;

    // Without a central (snapshot mode) the reader stays silent.
    explicit BLEReader(std::unique_ptr<BleCentral> central,
                       platform::Clock& clock = platform::Clock::system());
    // The program's reader: BlueZ, or no central in snapshot mode.
    static std::unique_ptr<BLEReader> makeDefault();
    ~BLEReader();
    BLEReader(const BLEReader&) = delete;
    BLEReader& operator=(const BLEReader&) = delete;

    // Starts a pass over the connected devices: asks the stack for them and
    // returns at once; the readings follow as the answers come.
    void refresh();

    const std::vector<Reading>& readings() const { return readings_; }
    bool unauthorized() const { return unauthorized_; }
    std::function<void()> onUpdate;

    // The ids being connected and read now.
    std::vector<std::string> pendingIds() const;

  private:
    struct Pending {
        BleCentral::Peripheral peripheral;
        double since = 0;
    };
    void didUpdateState();
    void didList(std::vector<BleCentral::Peripheral> found);
    void didConnect(const BleCentral::Peripheral& p);
    void didFailToConnect(const BleCentral::Peripheral& p);
    void didUpdateValue(const BleCentral::Peripheral& p,
                        const std::optional<std::vector<uint8_t>>& value);
    void dropPending(const std::string& id);
    void update();

    std::unique_ptr<BleCentral> cm_;
    platform::Clock& clock_;
    std::vector<Pending> pending_;
    std::vector<Reading> readings_;
    bool unauthorized_ = false;
    int emptyRounds_ = 0;
    bool listing_ = false;  // a listing was asked for and not answered yet
};

}  // namespace ovik
