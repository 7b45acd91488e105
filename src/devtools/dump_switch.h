#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "boards/reading.h"

namespace ovik {

class BLEReader;
class Scheduler;

// `--dump`: asks every battery source once, in the foreground, prints what
// each found, waits for the Bluetooth reader and ends the process: 0 once the
// Bluetooth reader has a reading (after printing a preview of the status
// title), 1 when it has none within 15 s. Receivers are asked even while
// their keyboards sleep.
struct DumpSources {
    std::function<std::vector<Reading>()> hidpp;
    std::function<std::vector<Reading>()> mchose;
    std::function<std::string()> mchoseDiag;
    std::function<std::vector<Reading>()> aula;
    std::function<std::string()> aulaDiag;
    std::function<std::vector<Reading>()> al98;
    std::function<std::string()> al98Diag;
    static DumpSources standard();
};

class DumpRun {
  public:
    static constexpr double kBleWait = 15.0;

    // `finish` gets the exit status, once.
    DumpRun(std::ostream& out, DumpSources sources, std::unique_ptr<BLEReader> ble,
            Scheduler& scheduler, std::function<void(int)> finish);
    ~DumpRun();
    DumpRun(const DumpRun&) = delete;
    DumpRun& operator=(const DumpRun&) = delete;

    // Prints the HID sources and starts waiting for the Bluetooth reader.
    void start();

  private:
    void bleStep();
    void timeout();

    std::ostream& out_;
    const DumpSources sources_;
    std::unique_ptr<BLEReader> ble_;
    Scheduler& scheduler_;
    std::function<void(int)> finish_;
    std::vector<Reading> preview_;  // HID++, MCHOSE and AULA readings, in order
    bool done_ = false;
};

// The switch's body in the program.
int dumpSwitchBody(const std::vector<std::string>& args);

}  // namespace ovik
