#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/hid/sim_hid.h"

namespace ovik::sim {

// What the simulated AULA-family devices (the AA 35 receiver, the wired
// keyboard) do alike: one lock over all their state, the counts of colour
// packets, information queries and bad reports, and the scripted unplug or
// failed write after a number of colour packets. Each device decodes its own
// reports in its State::onReport.
class SimAulaDevice {
  public:
    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    int colourPackets() const { return locked(state_->colour); }
    int infoQueries() const { return locked(state_->info); }
    int badReports() const { return locked(state_->bad); }
    // Unplugs the device right after it took this many more colour packets.
    void unplugAfterColourPackets(int n);
    // Fails the next write with `result` once it took this many more colour
    // packets.
    void failAfterColourPackets(int n, platform::HidResult result);

  protected:
    // What one report asks of the device once the lock is let go.
    struct After {
        std::optional<std::vector<uint8_t>> answer;
        bool unplug = false;
        std::optional<platform::HidResult> fail;
        void apply(platform::SimDevice& dev) const;
    };

    struct State {
        virtual ~State() = default;
        // Decodes one output report; runs on the writer's thread.
        virtual void onReport(platform::SimDevice& dev, const platform::SimReport& r) = 0;
        // Counts a colour packet and the scripted faults it brings due.
        // Called with `mu` held.
        void tookColour(After& after);

        mutable std::mutex mu;  // guards every field below and those of the derived state
        int colour = 0;
        int info = 0;
        int bad = 0;
        int unplugIn = -1;
        int failIn = -1;
        platform::HidResult failWith = platform::HidResult::error;
    };

    // A copy of a field of the state, taken under its lock.
    template <typename T>
    T locked(const T& field) const {
        std::lock_guard lock(state_->mu);
        return field;
    }

    // Adds the device to `hid` and hands every output report to `state`.
    SimAulaDevice(platform::SimHid& hid, const platform::SimDeviceProfile& d,
                  std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
