/*
 * Edits one macro: records key presses into steps, shows them as chips that can be deleted, sets
 * the pause between steps and plays the result after a countdown. A recording runs from startRec()
 * through the capture hub into feed(), the recorder and add(); it ends in stopRec(), or in
 * cancelled() when another capture cuts in. The user's edits go through changed(), which reports
 * to onChange and then lets refresh() redraw from the state. Callbacks that may come late hold
 * weak pointers to the editor's token, and those of a recording also to its Rec, so outdated ones
 * are dropped.
 */
#include "keymapui/km_macro_editor.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <thread>

#include "boards/km_keys.h"
#include "log/lights_log.h"
#include "keymap/keymap_engine.h"
#include "keymap/km_lifecycle.h"
#include "keymap/km_macro_chips.h"
#include "keymap/km_performer.h"
#include "keymap/km_tables.h"
#include "keymap/km_tap.h"
#include "keymapui/km_capture_hub.h"
#include "keymapui/km_widgets.h"
#include "platform/input/key_state.h"
#include "platform/input/keytap_codes.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/scroll_views.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

std::string chipTitles(const std::vector<KMStep>& steps) {
    std::string out;
    for (const auto& c : KMMacro::chips(steps)) {
        if (!out.empty()) out += " · ";
        out += c.title;
    }
    return out;
}

// The keys held on the seat's keyboards, read off the GUI thread.
void seatHeldKeys(std::function<void(std::vector<int64_t>)> done) {
    // The read runs on a queue of its own and the answer returns through the main queue, so done
    // may touch widgets. Codes without a row in the key table are left out.
    platform::sharedQueue("ovik.km.held").async([done = std::move(done)] {
        std::vector<int64_t> usages;
        for (const uint16_t code : platform::heldKeyCodes()) {
            if (const auto* row = platform::KeyCodes::byEvdev(code)) usages.push_back(row->usage);
        }
        platform::dispatchMain([done, usages] { done(usages); });
    });
}

}  // namespace

// One recording: its recorder once the held keys are known, the events that
// came before that, when it started and how many events it took.
struct KMMacroEditor::Rec {
    std::optional<KMRecorder> recorder;
    struct Raw {
        KMCapture::Kind kind;
        int64_t vk;
        uint64_t flags;
        bool rep;
    };
    // Filled only while recorder is empty, and replayed in order once the held keys are known.
    std::vector<Raw> early;
    double start = 0;
    // Counts each event passed to feed(), including those that give no step, so key repeats use up
    // maxEvents too.
    int events = 0;
    std::vector<KMStep> before;  // the steps when it started
};

// The order must match the first five segments of intervalSeg_. The sixth, index 5, is the free
// value, and refresh() and intervalChanged() compare with that 5 directly, so a new preset means
// changing all three places.
const std::vector<int64_t>& KMMacroEditor::intervals() {
    static const std::vector<int64_t> v = {0, 10, 30, 50, 100};
    return v;
}

KMMacroEditor::KMMacroEditor(KMMacroDef def, Env env, QWidget* parent)
    : QWidget(parent), def_(std::move(def)), env_(std::move(env)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);

    nameF_ = new QLineEdit;
    nameF_->setFont(Theme::systemFont(16, QFont::Bold));
    nameF_->setPlaceholderText(QStringLiteral("宏的名字"));
    nameF_->setFrame(false);
    nameF_->setAttribute(Qt::WA_MacShowFocusRect, false);
    nameF_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    nameF_->setFixedWidth(488);
    nameF_->setText(qs(def_.name));
    connect(nameF_, &QLineEdit::editingFinished, this, [this] { nameEdited(); });
    col->addWidget(nameF_);
    // Takes 8 off the column's spacing of 10, so the line of uses sits 2 below the name.
    col->addSpacing(2 - col->spacing());

    usesL_ = kmLabel({}, Theme::secondaryLabel(), 11.5, QFont::Normal, true);
    usesL_->setMaximumWidth(488);
    col->addWidget(usesL_);

    auto* buttons = new QWidget;
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(8);
    recB_ = new PillButton(QStringLiteral("开始录制"));
    recB_->setFilled(true);
    recB_->onClick = [this] { recTapped(); };
    reB_ = new PillButton(QStringLiteral("重录"));
    reB_->onClick = [this] { reRec(); };
    clearB_ = new PillButton(QStringLiteral("清空"));
    clearB_->onClick = [this] { clearTapped(); };
    tryB_ = new PillButton(QStringLiteral("试运行"));
    tryB_->onClick = [this] { tryRun(); };
    for (PillButton* b : {recB_, reB_, clearB_, tryB_}) {
        // A click on these buttons leaves the keyboard focus where it is.
        b->setFocusPolicy(Qt::NoFocus);
        bl->addWidget(b);
    }
    bl->addStretch(1);
    col->addWidget(buttons);

    status_ = kmLabel({}, Theme::secondaryLabel(), 12, QFont::Normal, true);
    status_->setMaximumWidth(488);
    col->addWidget(status_);

    chips_ = new KMChipsView;
    chipsScroll_ = new QScrollArea;
    chipsScroll_->setFrameShape(QFrame::NoFrame);
    chipsScroll_->setWidget(chips_);
    chips_->setAutoFillBackground(false);
    // The chips keep the size refresh() gives them instead of being stretched to the viewport;
    // that is what lets a long macro scroll.
    chipsScroll_->setWidgetResizable(false);
    chipsScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipsScroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    chipsScroll_->viewport()->setAutoFillBackground(false);
    chipsScroll_->setFixedSize(488, 40);
    col->addWidget(chipsScroll_);

    auto* ivRow = new QWidget;
    auto* il = new QHBoxLayout(ivRow);
    il->setContentsMargins(0, 0, 0, 0);
    il->setSpacing(8);
    il->addWidget(kmLabel(QStringLiteral("每步间隔"), Theme::label(), 13));
    intervalSeg_ =
        new KMPillSeg({QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("30"),
                       QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("自定义")});
    intervalSeg_->onChange = [this](int) { intervalChanged(); };
    il->addWidget(intervalSeg_);
    intervalField_ = new QLineEdit;
    intervalField_->setFixedWidth(56);
    intervalField_->setAlignment(Qt::AlignRight);
    connect(intervalField_, &QLineEdit::editingFinished, this, [this] { intervalChanged(); });
    il->addWidget(intervalField_);
    intervalUnit_ = kmLabel(QStringLiteral("毫秒"), Theme::label(), 13);
    il->addWidget(intervalUnit_);
    il->addStretch(1);
    col->addWidget(ivRow);

    auto* note = kmLabel(
        QStringLiteral("按顺序回放这些按键；每步之间等「每步间隔」设定的时间。只是一个组合键（比如 "
                       "Ctrl+→）的话，用按键设置里的「组合键」更简单。"),
        Theme::secondaryLabel(), 11.5, QFont::Normal, true);
    note->setMaximumWidth(488);
    col->addWidget(note);
    col->addStretch(1);

    std::weak_ptr<bool> alive = alive_;
    chips_->onDelete = [this, alive](size_t lower, size_t upper) {
        if (alive.expired()) return;
        const size_t n = def_.steps.size();
        // The range is half open and is cut to the steps there are now. With 5 steps, 3 to 9
        // becomes 3 to 5 and deletes the last two; 7 to 2 becomes 5 to 5 and deletes nothing.
        lower = std::min(lower, n);
        upper = std::min(std::max(upper, lower), n);
        def_.steps.erase(def_.steps.begin() + std::ptrdiff_t(lower),
                         def_.steps.begin() + std::ptrdiff_t(upper));
        changed();
    };
    setFixedWidth(kWidth);
    // Comes last, since it writes to nearly all the widgets made above.
    refresh();
}

KMMacroEditor::~KMMacroEditor() {
    *alive_ = false;
    // The name field loses its focus as the children go, after this part of
    // the object is gone: its editingFinished must not reach nameEdited().
    if (nameF_ != nullptr) QObject::disconnect(nameF_, nullptr, this, nullptr);
    if (idle_) idle_->cancel();
    if (limit_) limit_->cancel();
    if (countdown_) countdown_->cancel();
    // Only the hub is told. stopRec() would also call onChange and redraw, which an object being
    // destroyed must not do.
    if (recording_) hub().end(this);
}

// The environment can bring its own scheduler; without one the shared main scheduler serves.
// clock() and hub() choose in the same way.
Scheduler& KMMacroEditor::scheduler() const {
    return env_.scheduler != nullptr ? *env_.scheduler : KMLifecycle::mainScheduler();
}

const platform::Clock& KMMacroEditor::clock() const {
    return env_.clock != nullptr ? *env_.clock : platform::Clock::system();
}

KMCaptureHub& KMMacroEditor::hub() const {
    return env_.hub != nullptr ? *env_.hub : KMCaptureHub::shared();
}

void KMMacroEditor::changed() {
    // The note speaks of the last try-run, so an edit makes it out of date.
    tryNote_.clear();
    if (onChange) {
        // Called through a copy, so a handler that replaces onChange does not destroy the function
        // it is running in.
        const auto f = onChange;
        f(def_);
    }
    refresh();
}

void KMMacroEditor::load(const KMMacroDef& def) {
    // Ends a running recording while def_ is still the old macro, so the added releases and the
    // report go to that one and not to the new one.
    stopRec();
    def_ = def;
    customOpen_ = false;
    tryNote_.clear();
    nameF_->setText(qs(def_.name));
    refresh();
}

// Unlike load(), this lets a recording go on. If name, steps and interval are equal, the name
// field is not touched and a half-typed name survives.
void KMMacroEditor::adopt(const KMMacroDef& def) {
    if (!(def.name == def_.name && def.steps == def_.steps && def.interval == def_.interval)) {
        def_ = def;
        nameF_->setText(qs(def_.name));
    }
    refresh();
}

void KMMacroEditor::refresh() {
    const auto uses = KeymapEngine::shared().config().uses(def_.id);
    if (uses.empty()) {
        usesL_->setText(QStringLiteral("还没有键用这个宏"));
    } else {
        QStringList parts;
        for (const auto& [profile, key] : uses)
            parts << qs(profile) + QStringLiteral(" · ") + qs(key);
        usesL_->setText(QStringLiteral("用在：") + parts.join(QStringLiteral("、")));
    }

    const auto loose = KMRecorder::looseCombo(def_.steps);
    const auto chips = KMMacro::chips(def_.steps);
    QString text;
    if (recording_) {
        status_->setColor(Theme::accent());
        text = started_
                   ? QStringLiteral("正在录…（点「停止」或 3 秒不按就结束）")
                   : QStringLiteral("请按键…（按下第一个键开始录，点「停止」或等 3 秒不按结束）");
        // The hub is shared, so its note is shown only while this editor owns the capture.
        if (const QString note = hub().owner() == this ? hub().shortcutNote() : QString();
            !note.isEmpty()) {
            text += QStringLiteral("\n") + note;
        }
    } else {
        status_->setColor(loose ? Theme::systemOrange() : Theme::secondaryLabel());
        if (def_.steps.empty()) {
            text = QStringLiteral("还没录。点「开始录制」，再按要回放的键。");
        } else if (loose) {
            const QString m = qs(KMKeys::name(loose->first));
            const QString k = qs(KMKeys::name(loose->second));
            text = m + QStringLiteral(" 和 ") + k + QStringLiteral(" 是分开按的；要组合键请按住 ") +
                   m + QStringLiteral(" 再按 ") + k + QStringLiteral("，或用「组合键」");
        } else {
            text = QStringLiteral("共 ") + QString::number(chips.size()) +
                   QStringLiteral(" 个按键，鼠标移到上面点 × 可以删掉");
        }
        if (!tryNote_.isEmpty()) text += QStringLiteral("\n") + tryNote_;
    }
    status_->setText(text);
    recB_->setText(recording_ ? QStringLiteral("停止") : QStringLiteral("开始录制"));
    // During the countdown the button shows the seconds left, and a redraw must not overwrite
    // them.
    if (!countdown_) tryB_->setText(QStringLiteral("试运行"));
    tryB_->setEnabled(!def_.steps.empty() && !recording_ && !countdown_);

    chips_->setChips(chips);
    if (snapshotHover) chips_->setForceHover(0);

    const int64_t iv = def_.interval.value_or(KMMacro::defaultInterval);
    const auto& presets = intervals();
    const auto at = std::find(presets.begin(), presets.end(), iv);
    // An interval of 30 selects segment 2, while 45 is no preset and selects 5. customOpen_ forces
    // 5 even for a preset, so the field stays open until a value is entered.
    const int seg = at != presets.end() && !customOpen_ ? int(at - presets.begin()) : 5;
    intervalSeg_->setSelectedSegment(seg);
    // While the free field has the focus, a redraw leaves what is being typed alone.
    if (!intervalField_->hasFocus() || seg != 5) intervalField_->setText(QString::number(iv));
    intervalField_->setVisible(seg == 5);
    intervalUnit_->setVisible(seg == 5);

    const double h = chips_->layoutHeight(488);
    chips_->setFixedSize(488, int(std::ceil(h)));
    // The chips get their full height and the scroll area between 40 and 150 of it: a height of
    // 212.4 gives chips of 213 in a view of 150.
    chipsScroll_->setFixedHeight(int(std::clamp(std::ceil(h), 40.0, 150.0)));
    // Settles the new heights at once, so adjustSize() does not measure the old ones.
    if (layout() != nullptr) layout()->activate();
    adjustSize();
}

void KMMacroEditor::nameEdited() {
    const QString t = kmTrimmedKeepBreaks(nameF_->text());
    // A name that is empty after trimming is refused, and the field goes back to the stored one.
    // An unchanged name is not reported.
    if (!t.isEmpty() && t.toStdString() != def_.name) {
        def_.name = t.toStdString();
        nameF_->setText(t);
        changed();
        return;
    }
    nameF_->setText(qs(def_.name));
}

// Serves both a click on a segment and the end of typing in the field, so the selected segment
// decides where the value comes from.
void KMMacroEditor::intervalChanged() {
    const int seg = intervalSeg_->selectedSegment();
    int64_t v = 0;
    if (seg >= 0 && seg < int(intervals().size())) {
        customOpen_ = false;
        v = intervals()[size_t(seg)];
    } else if (seg == 5) {
        const int64_t now = def_.interval.value_or(KMMacro::defaultInterval);
        const auto& presets = intervals();
        // Choosing "自定义" on a preset opens the field for a value; the
        // value is stored once it is entered.
        if (!intervalField_->isVisible() && !intervalField_->hasFocus() &&
            std::find(presets.begin(), presets.end(), now) != presets.end() && !customOpen_) {
            customOpen_ = true;
            refresh();
            intervalField_->setFocus();
            intervalField_->selectAll();
            return;
        }
        bool ok = false;
        const qlonglong typed = intervalField_->text().trimmed().toLongLong(&ok);
        // Kept between 0 and 10000: 25000 is stored as 10000 and -5 as 0. Text that is no number
        // also gives 0.
        v = ok ? std::clamp<int64_t>(typed, 0, 10000) : 0;
        // Entering a value that is a preset, such as 30, therefore goes back to that preset's
        // segment at the next redraw.
        customOpen_ = false;
    } else {
        return;
    }
    def_.interval = v;
    intervalField_->setText(QString::number(v));
    changed();
}

void KMMacroEditor::recTapped() {
    if (recording_) return stopRec();
    startRec();
}

// Adds to the steps already there; reRec() clears them first. rec_ and recording_ are set before
// the held keys are asked for, because the answer may come within the call and is checked against
// rec_.
void KMMacroEditor::startRec() {
    started_ = false;
    auto rec = std::make_shared<Rec>();
    rec->start = clock().now();
    rec->before = def_.steps;
    rec_ = rec;
    recording_ = true;
    tryNote_.clear();
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<Rec> weak = rec;
    // The held keys come back once read; events before that wait for them.
    const HeldKeys held = env_.heldKeys ? env_.heldKeys : HeldKeys(seatHeldKeys);
    held([this, alive, weak](std::vector<int64_t> usages) {
        const auto r = weak.lock();
        // An answer for an earlier recording, or a second one for this recording, is ignored.
        if (alive.expired() || !r || r != rec_ || r->recorder) return;
        std::string names;
        std::vector<int64_t> known;
        for (const int64_t u : usages) {
            // Keys without a virtual key code are skipped, and a key held on two keyboards counts
            // once.
            if (!KMKeys::vk(u)) continue;
            if (std::find(known.begin(), known.end(), u) != known.end()) continue;
            known.push_back(u);
            if (!names.empty()) names += " ";
            names += KMKeys::name(u);
        }
        LightsLog::write("[改键·录宏] 开始录「" + def_.name + "」,开始时按着的键:" + names);
        r->recorder.emplace(known);
        const auto early = std::move(r->early);
        r->early.clear();
        for (const auto& e : early) {
            // Replaying can hit a limit and end the recording, and the events left over must not
            // be added after that.
            if (rec_ != r) break;
            feed(r, e.kind, e.vk, e.flags, e.rep);
        }
    });
    if (rec_ != rec) return;  // the answer came at once and ended it
    // The recording's note follows the tap's answer, from the hub of this
    // recording.
    disconnect(settledConn_);
    settledConn_ = connect(&hub(), &KMCaptureHub::tapSettled, this, [this] {
        if (recording_ && hub().owner() == this) refresh();
    });
    hub().begin(
        this, "宏「" + def_.name + "」",
        [this, alive, weak](KMCapture::Kind kind, int64_t vk, uint64_t flags, bool rep) {
            const auto r = weak.lock();
            if (alive.expired() || !r || r != rec_) return;
            if (!r->recorder) {
                // The wait for the held keys is bounded as well: beyond maxEvents, further events
                // are dropped.
                if (r->early.size() < size_t(maxEvents)) r->early.push_back({kind, vk, flags, rep});
                return;
            }
            feed(r, kind, vk, flags, rep);
        },
        [this, alive, weak] {
            const auto r = weak.lock();
            if (alive.expired() || !r) return;
            cancelled(r);
        });
    // Runs from the start of the recording, so it also ends one in which no key is pressed; the
    // idle timer starts only with the first step.
    limit_ = scheduler().after(maxSeconds, [this, alive, weak] {
        const auto r = weak.lock();
        if (alive.expired() || !r || r != rec_) return;
        LightsLog::write("[改键·录宏] 录了 " + std::to_string(int(maxSeconds)) + " 秒,到头了");
        stopRec();
    });
    refresh();
}

// The recorder must be there: the hub's callback queues events until it is, and the replay begins
// after it is made. Callers pass a pointer of their own, since stopRec() resets rec_ during the
// call and rec would otherwise dangle.
void KMMacroEditor::feed(const std::shared_ptr<Rec>& rec, KMCapture::Kind kind, int64_t vk,
                         uint64_t flags, bool rep) {
    if (++rec->events > maxEvents) {
        LightsLog::write("[改键·录宏] 按键事件超过 " + std::to_string(maxEvents) + " 个,停止录制");
        return stopRec();
    }
    const auto usage = KMKeys::usage(vk);
    if (!usage) return;
    // The recorder decides what becomes a step. An empty answer is logged but adds nothing.
    const auto step = rec->recorder->feed(kind, *usage, flags, rep);
    const char* word = kind == KMCapture::Kind::down ? "按下"
                       : kind == KMCapture::Kind::up ? "松开"
                                                     : "修饰键";
    char ms[32];
    // Time since startRec(), so 0.25 seconds reads +250ms. Queued events show when they were
    // replayed, not when they were pressed.
    std::snprintf(ms, sizeof ms, " +%.0fms → ", (clock().now() - rec->start) * 1000.0);
    LightsLog::write(std::string("[改键·录宏] ") + word + " " + platform::KeyCodes::nameOfVk(vk) +
                     "(" + KMKeys::name(*usage) + ") " + platform::KeyFlags::heldText(flags) + ms +
                     (step ? step->text() : "不录"));
    if (step) add(*step);
}

void KMMacroEditor::add(const KMStep& step) {
    // The limit covers all the macro's steps, including those from before this recording. The step
    // that finds it full is not kept.
    if (def_.steps.size() >= maxSteps) {
        stopRec();
        return;
    }
    def_.steps.push_back(step);
    started_ = true;
    // Each kept step starts the wait anew, so the recording ends idleSeconds after the last one.
    if (idle_) idle_->cancel();
    std::weak_ptr<bool> alive = alive_;
    idle_ = scheduler().after(idleSeconds, [this, alive] {
        if (alive.expired()) return;
        stopRec();
    });
    changed();
}

void KMMacroEditor::stopRec() {
    if (idle_) idle_->cancel();
    idle_.reset();
    if (!recording_) return;
    // Cleared before hub().end(), so a cancel coming back from there would find nothing to do in
    // cancelled().
    recording_ = false;
    rec_.reset();
    if (limit_) limit_->cancel();
    limit_.reset();
    hub().end(this);
    // Modifiers left down get their release, in the order they went down.
    const auto& info = KMModKeys::info();
    // Goes through all steps in order: a press adds the modifier, a release takes it out, and
    // steps without an edge do not count. Ctrl down, A, Shift down leaves Ctrl and Shift, so two
    // releases follow.
    std::vector<int64_t> down;
    for (const KMStep& s : def_.steps) {
        if (!info.count(s.usage)) continue;
        if (s.edge == std::optional<std::string>("down")) {
            down.push_back(s.usage);
        } else if (s.edge) {
            down.erase(std::remove(down.begin(), down.end(), s.usage), down.end());
        }
    }
    for (const int64_t u : down) {
        KMStep up;
        up.usage = u;
        up.edge = "up";
        // Added directly and not through add(), whose limit could refuse a release and leave the
        // modifier pressed on playback.
        def_.steps.push_back(up);
    }
    LightsLog::write("[改键·录宏] 结束:" + chipTitles(def_.steps));
    changed();
}

void KMMacroEditor::cancelled(const std::shared_ptr<Rec>& rec) {
    // A cancel for a recording that has ended or been replaced changes nothing.
    if (rec != rec_ || !recording_) return;
    recording_ = false;
    rec_.reset();
    if (limit_) limit_->cancel();
    limit_.reset();
    // Cut short by another capture: what this recording wrote is taken back,
    // so no modifier is left pressed without its release.
    if (def_.steps != rec->before) {
        def_.steps = rec->before;
        LightsLog::write("[改键·录宏] 录「" + def_.name + "」被别的录键打断,这次录的不留");
        // add() has already reported the steps one by one, so the return to the old ones has to be
        // reported too.
        changed();
        return;
    }
    refresh();
}

void KMMacroEditor::reRec() {
    // Stops first, because stopping may append releases; clearing afterwards removes those as
    // well.
    stopRec();
    def_.steps.clear();
    changed();
    startRec();
}

void KMMacroEditor::clearTapped() {
    stopRec();
    def_.steps.clear();
    changed();
}

// Leaves the button disabled; the caller has to enable it again.
void KMMacroEditor::endCountdown() {
    if (countdown_) countdown_->cancel();
    countdown_.reset();
    tryB_->setText(QStringLiteral("试运行"));
}

void KMMacroEditor::tryRun() {
    if (def_.steps.empty() || recording_ || countdown_) return;
    count_ = 3;
    tryNote_.clear();
    tryB_->setText(QStringLiteral("3…"));
    tryB_->setEnabled(false);
    std::weak_ptr<bool> alive = alive_;
    countdown_ = scheduler().after(1.0, [this, alive] {
        if (!alive.expired()) tick();
    });
}

// One second of the try-run's countdown; the third runs the macro.
void KMMacroEditor::tick() {
    // count_ starts at 3: the first two ticks show 2 and 1, and the third gets to 0 and plays,
    // three seconds after the click.
    if (--count_ > 0) {
        tryB_->setText(QString::number(count_) + QStringLiteral("…"));
        std::weak_ptr<bool> alive = alive_;
        countdown_ = scheduler().after(1.0, [this, alive] {
            if (!alive.expired()) tick();
        });
        return;
    }
    // Reset before the redraw below, which keeps the button disabled as long as a countdown is
    // set.
    countdown_.reset();
    tryB_->setText(QStringLiteral("试运行"));
    KMAction a;
    a.type = "macro";
    // Taken now and not at the click, so the macro plays with any edits made during the countdown.
    a.steps = def_.steps;
    a.interval = def_.interval;
    LightsLog::write("[改键·录宏] 试运行「" + def_.name + "」");
    bool played = false;
    // A player from the environment takes precedence. Otherwise the shared performer is used only
    // while the key tap runs; if nothing played, the status line says so.
    if (env_.play) {
        played = env_.play(a);
    } else if (Tap::shared().running()) {
        KMPerformer::shared().player().runMacro(a);
        played = true;
    }
    if (!played) {
        tryNote_ = QStringLiteral(
            "试运行没有放出按键：改键没在运行。打开「启用改键」并至少改一个键后再试。");
    }
    refresh();
}

void KMMacroEditor::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (e->spontaneous()) return;  // minimised: nothing disappears
    stopRec();
    endCountdown();
    // endCountdown() does not enable the button, and no redraw follows here, so it would still be
    // disabled when the editor is shown again.
    if (!def_.steps.empty() && !recording_) tryB_->setEnabled(true);
}

}  // namespace ovik
