/*
 * Prints battery readings source by source, then waits in an event loop for Bluetooth. start()
 * asks the HID sources one after another and keeps some of their readings for the title preview.
 * After that either bleStep() or timeout() ends the run: the first to act sets done_ and passes
 * the exit status to finish_, which stops the loop in dumpSwitchBody().
 */
#include "devtools/dump_switch.h"

#include <QCoreApplication>
#include <iostream>

#include "app/battery/ble_reader.h"
#include "app/scheduler.h"
#include "drivers/aula/al98_rx_link.h"
#include "drivers/aula/aula_rx_link.h"
#include "drivers/k99/mchose_rx_link.h"
#include "drivers/logitech/hidpp_link.h"

namespace ovik {

namespace {

const char* icon(const Reading& r) {
    return r.isMouse ? "🖱" : "⌨";
}

// An unset source counts as one that found nothing, since calling an empty std::function would
// throw.
std::vector<Reading> run(const std::function<std::vector<Reading>()>& fn) {
    return fn ? fn() : std::vector<Reading>{};
}

std::string text(const std::function<std::string()>& fn) {
    return fn ? fn() : std::string("(未扫描)");
}

}  // namespace

DumpSources DumpSources::standard() {
    DumpSources s;
    s.hidpp = [] { return Hidpp::scan(); };
    s.mchose = [] { return Mchose::scan(); };
    s.mchoseDiag = [] { return Mchose::diag(); };
    s.aula = [] { return Aula::scan(); };
    s.aulaDiag = [] { return Aula::diag(); };
    s.al98 = [] { return AL98Rx::scan(); };
    s.al98Diag = [] { return AL98Rx::diag(); };
    return s;
}

// `ble` must not be null, because start() uses it unchecked. The stream and the scheduler are held
// by reference and must outlive this object.
DumpRun::DumpRun(std::ostream& out, DumpSources sources, std::unique_ptr<BLEReader> ble,
                 Scheduler& scheduler, std::function<void(int)> finish)
    : out_(out),
      sources_(std::move(sources)),
      ble_(std::move(ble)),
      scheduler_(scheduler),
      finish_(std::move(finish)) {}

// The callback captures `this`, so it is removed before the members go away.
DumpRun::~DumpRun() {
    if (ble_) ble_->onUpdate = nullptr;
}

void DumpRun::start() {
    // Each heading is flushed before its scan, so the reader of the output sees which source is
    // being asked while the call is still running.
    out_ << "=== HID++ 直读（直接问接收器）===\n" << std::flush;
    const auto hidpp = run(sources_.hidpp);
    for (const Reading& r : hidpp) {
        out_ << "  " << icon(r) << " " << r.name << "\n";
        out_ << "      " << r.percent << "%  " << r.detail.value_or("")
             << (r.estimated ? "  (由电压推算)" : "") << "\n";
    }
    if (hidpp.empty()) out_ << "  没有读到罗技无线设备\n";
    out_ << std::flush;

    out_ << "\n=== 迈从 2.4G 接收器 ===\n" << std::flush;
    const auto mchose = run(sources_.mchose);
    for (const Reading& r : mchose) {
        out_ << "  ⌨ " << r.name << "  " << r.percent << "%  " << r.detail.value_or("") << "\n";
    }
    // The diagnosis is asked for after the scan, and only when that found nothing.
    if (mchose.empty()) out_ << "  没有读到迈从设备  (" << text(sources_.mchoseDiag) << ")\n";
    out_ << std::flush;

    out_ << "\n=== 狼蛛 F98Pro 接收器 ===\n" << std::flush;
    const auto aula = run(sources_.aula);
    for (const Reading& r : aula) out_ << "  ⌨ " << r.name << "  " << r.percent << "%\n";
    if (aula.empty()) out_ << "  没有读到狼蛛设备  (" << text(sources_.aulaDiag) << ")\n";
    out_ << std::flush;

    out_ << "\n=== 键设宇宙 AL98 PRO 2.4G 接收器 ===\n" << std::flush;
    const auto al98 = run(sources_.al98);
    for (const Reading& r : al98) out_ << "  ⌨ " << r.name << "  " << r.percent << "%\n";
    if (al98.empty()) out_ << "  没有读到 AL98 PRO  (" << text(sources_.al98Diag) << ")\n";
    out_ << std::flush;

    // The preview lists what the title would show of the HID sources; the
    // AL98 PRO's reading is printed above but not part of it.
    for (const auto* list : {&hidpp, &mchose, &aula}) {
        preview_.insert(preview_.end(), list->begin(), list->end());
    }

    out_ << "\n=== 蓝牙 ===\n" << std::flush;
    ble_->onUpdate = [this] { bleStep(); };
    scheduler_.after(kBleWait, [this] { timeout(); });
}

// Updates that bring no readings are ignored and the wait goes on. done_ is set before printing,
// so a later update or the timer cannot finish the run twice.
void DumpRun::bleStep() {
    if (done_ || ble_->readings().empty()) return;
    done_ = true;
    std::string items;
    auto add = [&](const std::string& item) {
        if (!items.empty()) items += " ";
        items += item;
    };
    for (const Reading& r : preview_) add(icon(r) + std::to_string(r.percent) + "%");
    for (const Reading& r : ble_->readings()) {
        out_ << "  ⌨ " << r.name << "  " << r.percent << "%\n";
        add("⌨" + std::to_string(r.percent) + "%");
    }
    out_ << "\n状态栏标题: " << items << "\n" << std::flush;
    finish_(0);
}

// The timer is not cancelled on success, so it has to check done_ itself.
void DumpRun::timeout() {
    if (done_) return;
    done_ = true;
    out_ << "  蓝牙超时\n" << std::flush;
    finish_(1);
}

int dumpSwitchBody(const std::vector<std::string>& /*args*/) {
    // The Bluetooth reader needs an event loop (D-Bus replies, timers); the
    // HID sources only turn the main thread's run loop while they wait.
    static int argc = 1;
    static char name[] = "ovik";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    auto scheduler = makeQtScheduler(&app);
    // Stays 1 unless finish reports otherwise, so a loop that ends some other way does not count
    // as success.
    int status = 1;
    // Declared after the scheduler and therefore destroyed before it, as the reference it holds
    // requires.
    DumpRun dump(std::cout, DumpSources::standard(), BLEReader::makeDefault(), *scheduler,
                 [&status](int s) {
                     status = s;
                     QCoreApplication::exit(s);
                 });
    // start() does not call finish itself. That matters because QCoreApplication::exit() has no
    // effect before exec() is running.
    dump.start();
    QCoreApplication::exec();
    return status;
}

}  // namespace ovik
