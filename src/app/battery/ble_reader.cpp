/*
 * Runs a battery pass as a chain of events: refresh() asks for a listing, didList() connects the
 * devices found, didConnect() reads each one, and didUpdateValue() stores the level and lets the
 * device go. pending_ holds a device from the connect until its answer, a failure or the timeout.
 * onUpdate carries no data; its receiver looks at readings() again.
 */
#include "app/battery/ble_reader.h"

#include <QString>
#include <algorithm>

#include "platform/session/ovik_run.h"

namespace ovik {

BLEReader::BLEReader(std::unique_ptr<BleCentral> central, platform::Clock& clock)
    : cm_(std::move(central)), clock_(clock) {
    // Without a central refresh() returns early and no event arrives, so the handlers use cm_
    // unchecked.
    if (!cm_) return;
    // The central lives inside the reader and goes with it, so its events
    // never outlive the reader.
    cm_->setEvents({
        .stateChanged = [this] { didUpdateState(); },
        .connected = [this](const BleCentral::Peripheral& p) { didConnect(p); },
        .failedToConnect = [this](const BleCentral::Peripheral& p) { didFailToConnect(p); },
        .valueRead = [this](const BleCentral::Peripheral& p,
                            std::optional<std::vector<uint8_t>> v) { didUpdateValue(p, v); },
        .listed = [this](std::vector<BleCentral::Peripheral> found) { didList(std::move(found)); },
    });
}

std::unique_ptr<BLEReader> BLEReader::makeDefault() {
    if (platform::OvikRun::snapshot()) return std::make_unique<BLEReader>(nullptr);
    return std::make_unique<BLEReader>(makeBluezCentral());
}

BLEReader::~BLEReader() {
    // The lists are destroyed before cm_, so an event sent while the central goes down must find
    // no handler.
    if (cm_) cm_->setEvents({});
}

std::vector<std::string> BLEReader::pendingIds() const {
    std::vector<std::string> ids;
    for (const auto& p : pending_) ids.push_back(p.peripheral.id);
    return ids;
}

void BLEReader::refresh() {
    if (!cm_ || cm_->state() != BleCentral::State::poweredOn) return;
    const double now = clock_.now();
    // A device that connected but never answered is let go, so this pass
    // tries it afresh instead of skipping it for ever.
    std::vector<Pending> expired;
    // Pending since 10 s, a device is kept at 129 s and given up at 130 s. The cancels wait until
    // the erase is done.
    std::erase_if(pending_, [&](const Pending& p) {
        if (now - p.since < kPendingTimeout) return false;
        expired.push_back(p);
        return true;
    });
    for (const auto& p : expired) cm_->cancel(p.peripheral);

    // The listing is asked for and answered later; one at a time, since a
    // second question would only get the same answer.
    if (listing_) return;
    listing_ = true;
    cm_->listBatteryPeripherals();
}

void BLEReader::didList(std::vector<BleCentral::Peripheral> found) {
    // Cleared before the state check; left set, it would make every later refresh() stop before
    // asking.
    listing_ = false;
    // Bluetooth went off or away while the stack was asked.
    if (cm_->state() != BleCentral::State::poweredOn) return;
    const double now = clock_.now();
    if (!found.empty()) {
        emptyRounds_ = 0;
        for (const auto& p : found) {
            const bool already =
                std::any_of(pending_.begin(), pending_.end(),
                            [&](const Pending& q) { return q.peripheral.id == p.id; });
            // A device still pending keeps its old start time, so repeated passes don't put off
            // its timeout.
            if (already) continue;
            pending_.push_back({p, now});
            cm_->connect(p);
        }
        return;
    }
    emptyRounds_ += 1;
    // Two empty listings in a row keep the old readings and the third clears them; a listing with
    // a device starts the count again.
    if (emptyRounds_ > 2) readings_.clear();
    update();
}

void BLEReader::didUpdateState() {
    const auto state = cm_->state();
    // Set before refresh() or update(), so onUpdate already sees the new value.
    unauthorized_ = state == BleCentral::State::unauthorized;
    if (state == BleCentral::State::poweredOn) {
        refresh();
        return;
    }
    readings_.clear();
    update();
}

void BLEReader::didConnect(const BleCentral::Peripheral& p) {
    cm_->readBattery(p);
}

void BLEReader::didFailToConnect(const BleCentral::Peripheral& p) {
    dropPending(p.id);
}

void BLEReader::didUpdateValue(const BleCentral::Peripheral& p,
                               const std::optional<std::vector<uint8_t>>& value) {
    // A read without a value leaves the earlier reading as it was, but the device is still let go
    // below.
    if (value && !value->empty()) {
        Reading r;
        r.name = p.name.value_or("蓝牙设备");
        r.percent = (*value)[0];
        r.isMouse = QString::fromStdString(r.name).toLower().contains(QStringLiteral("mouse"));
        r.estimated = false;
        r.updated = clock_.now();
        r.stale = false;
        r.source = Reading::Source::ble;
        // Devices sharing a name share one reading, and the last answer wins.
        auto same = std::find_if(readings_.begin(), readings_.end(),
                                 [&](const Reading& q) { return q.name == r.name; });
        if (same != readings_.end()) {
            *same = std::move(r);
        } else {
            readings_.push_back(std::move(r));
        }
        update();
    }
    dropPending(p.id);
    cm_->cancel(p);
}

void BLEReader::dropPending(const std::string& id) {
    std::erase_if(pending_, [&](const Pending& q) { return q.peripheral.id == id; });
}

void BLEReader::update() {
    if (onUpdate) onUpdate();
}

}  // namespace ovik
