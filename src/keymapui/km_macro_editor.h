#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keymap/km_capture.h"
#include "keymap/km_config.h"
#include "platform/threads/clock.h"
#include "platform/threads/scheduler.h"

class QLineEdit;
class QScrollArea;

namespace ovik {

class KMCaptureHub;
class KMChipsView;
class KMPillSeg;
class PillButton;
class ThemedLabel;

// What a macro editor works with; every empty field means the process's own.
struct KMMacroEditorEnv {
    // How the keys held when a recording starts are learnt: the answer is
    // handed to `done` on the main thread (possibly later).
    using HeldKeys = std::function<void(std::function<void(std::vector<int64_t>)> done)>;
    KMCaptureHub* hub = nullptr;             // the process's hub
    Scheduler* scheduler = nullptr;          // the main queue
    const platform::Clock* clock = nullptr;  // the system clock
    HeldKeys heldKeys;                       // the seat's keyboards
    // Plays the try-run; false when nothing can play it now (the tap is not
    // running). Empty: the tap's macro player.
    std::function<bool(const KMAction&)> play;
};

// The editor of one macro of the library: its name, its steps (recorded from
// the keyboard through the process's one key capture, shown as chips that
// can be deleted one by one), the pause between steps and a try-run. It
// stores nothing: after every change it hands its whole record to onChange.
// Main thread only.
class KMMacroEditor : public QWidget {
    Q_OBJECT
  public:
    using HeldKeys = KMMacroEditorEnv::HeldKeys;
    using Env = KMMacroEditorEnv;

    static constexpr int kWidth = 520;
    static const std::vector<int64_t>& intervals();  // 0, 10, 30, 50, 100
    // A recording takes no macro past this many steps.
    static constexpr size_t maxSteps = 200;
    // A recording ends this long after the last recorded step.
    static constexpr double idleSeconds = 3.0;
    // A recording ends this long after it started, whatever arrives.
    static constexpr double maxSeconds = 120.0;
    // A recording ends after this many key events (repeats included).
    static constexpr int maxEvents = 2000;

    explicit KMMacroEditor(KMMacroDef def, Env env = {}, QWidget* parent = nullptr);
    ~KMMacroEditor() override;

    const KMMacroDef& def() const { return def_; }
    // Another scheduler, clock, hub or player (tests); not while recording.
    void setEnv(Env env) { env_ = std::move(env); }
    std::function<void(const KMMacroDef&)> onChange;
    bool snapshotHover = false;

    // Stops a recording, then shows another macro.
    void load(const KMMacroDef& def);
    // Takes a record changed elsewhere (a rename) without stopping a
    // recording.
    void adopt(const KMMacroDef& def);
    void refresh();
    void stopRec();
    bool recording() const { return recording_; }
    bool started() const { return started_; }
    bool counting() const { return countdown_ != nullptr; }

    // The controls, for the window and for tests.
    QLineEdit* nameF() const { return nameF_; }
    ThemedLabel* usesL() const { return usesL_; }
    KMChipsView* chips() const { return chips_; }
    QScrollArea* chipsScroll() const { return chipsScroll_; }
    ThemedLabel* status() const { return status_; }
    PillButton* recB() const { return recB_; }
    PillButton* reB() const { return reB_; }
    PillButton* clearB() const { return clearB_; }
    PillButton* tryB() const { return tryB_; }
    KMPillSeg* intervalSeg() const { return intervalSeg_; }
    QLineEdit* intervalField() const { return intervalField_; }
    ThemedLabel* intervalUnit() const { return intervalUnit_; }

    void nameEdited();
    void intervalChanged();
    void recTapped();
    void reRec();
    void clearTapped();
    void tryRun();

  protected:
    void hideEvent(QHideEvent* e) override;

  private:
    struct Rec;  // one recording
    void startRec();
    void feed(const std::shared_ptr<Rec>& rec, KMCapture::Kind kind, int64_t vk, uint64_t flags,
              bool rep);
    void add(const KMStep& step);
    void cancelled(const std::shared_ptr<Rec>& rec);
    void endCountdown();
    void tick();
    void changed();
    Scheduler& scheduler() const;
    const platform::Clock& clock() const;
    KMCaptureHub& hub() const;
    QMetaObject::Connection settledConn_;  // the recording hub's tapSettled

    KMMacroDef def_;
    Env env_;
    QLineEdit* nameF_ = nullptr;
    ThemedLabel* usesL_ = nullptr;
    KMChipsView* chips_ = nullptr;
    QScrollArea* chipsScroll_ = nullptr;
    ThemedLabel* status_ = nullptr;
    PillButton* recB_ = nullptr;
    PillButton* reB_ = nullptr;
    PillButton* clearB_ = nullptr;
    PillButton* tryB_ = nullptr;
    KMPillSeg* intervalSeg_ = nullptr;
    QLineEdit* intervalField_ = nullptr;
    ThemedLabel* intervalUnit_ = nullptr;
    bool recording_ = false;
    bool started_ = false;
    // The user chose "自定义" while the interval is a preset: the field shows
    // until a value is entered.
    bool customOpen_ = false;
    std::shared_ptr<Scheduler::Job> idle_;
    std::shared_ptr<Scheduler::Job> limit_;
    std::shared_ptr<Rec> rec_;
    std::shared_ptr<Scheduler::Job> countdown_;
    int count_ = 0;
    // Why the last try-run played nothing; cleared by the next change.
    QString tryNote_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovik
