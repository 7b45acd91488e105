// The battery refresh cycle and the merge into the rows the tray shows.
#include <QPointer>

#include "app/app.h"
#include "app/battery/battery_merge.h"
#include "app/battery/ble_reader.h"
#include "app/device_looks.h"
#include "app/hid_worker.h"

namespace ovik {

void App::refresh() {
    ble_->refresh();
    resumePresent();
    // Only a speaker the kept answers found is refreshed: asking whether it
    // is there would keep this thread waiting on the devices.
    if (hooks_.speakerRefresh && looks_->answers().speaker) hooks_.speakerRefresh();
    // The mouse's look lists the devices: on the HID worker.
    if (hooks_.mouseProbe) worker_->post(hooks_.mouseProbe);
    if (!scanning_) {
        scanning_ = true;
        QPointer<App> weak(this);
        worker_->scan([weak](std::vector<Reading> found) {
            if (!weak) return;
            weak->hid_ = std::move(found);
            weak->scanning_ = false;
            weak->render();
        });
    }
    // The Bluetooth readings and the kept rows show without waiting for
    // the scan.
    render();
}

void App::merge() {
    display_ = BatteryMerge::merge(cache_, hid_, ble_->readings(), clock_.now());
}

}  // namespace ovik
