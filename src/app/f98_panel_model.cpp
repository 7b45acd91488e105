/*
 * Turns user actions on the lighting controls into stored settings, receiver writes and preview
 * frames. A lighting change reads the stored record, edits it and ends in commit(), which saves
 * it, refreshes the view, schedules a write and then calls onChange. The store is the common
 * source: the preview and the queued write reread it instead of being handed a record. Slow
 * receiver calls run off the main thread, and a clock sync's answer comes back through alive_,
 * which tells whether the model still exists.
 */
#include "app/f98_panel_model.h"

#include <algorithm>
#include <cmath>

#include "app/f98_preview.h"
#include "drivers/aula/aula_rx_link.h"
#include "platform/files/settings.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"

namespace ovik {

namespace {

// Receiver writes and clock syncs leave the main thread here, one at a time,
// so a slow receiver never holds up the window and writes keep their order.
platform::SerialQueue& deviceQueue() {
    static platform::SerialQueue q("f98.onboard");
    return q;
}

}  // namespace

// The position in this list is the modeIndex that changed() receives, so the table must stay in
// mode order: item 0 is mode 1.
std::vector<std::string> F98PanelModel::modeChoices() {
    std::vector<std::string> out;
    for (const auto& m : F98Onboard::modes()) out.emplace_back(m.zh);
    return out;
}

std::vector<F98PanelModel::Swatch> F98PanelModel::swatches() {
    std::vector<Swatch> out;
    int tag = 0;
    for (const auto& c : F98Onboard::colors())
        out.push_back({tag++, std::string(c.name), c.r, c.g, c.b});
    return out;
}

F98PanelModel::Env F98PanelModel::standardEnv() {
    Env e;
    // The timer still fires after a cancel; the shared flag only makes it do nothing.
    e.later = [](double s, std::function<void()> fn) -> std::function<void()> {
        auto cancelled = std::make_shared<bool>(false);
        platform::dispatchMainAfter(s, [cancelled, fn = std::move(fn)] {
            if (!*cancelled) fn();
        });
        return [cancelled] { *cancelled = true; };
    };
    e.every = [](double s, std::function<void()> fn) -> std::function<void()> {
        auto stopped = std::make_shared<bool>(false);
        // The closure refers to itself through a weak pointer, since a strong one would form a
        // cycle that is never freed. The next tick is scheduled after fn returns, so slow ticks do
        // not pile up, and the flag is checked again there because fn may itself stop the chain.
        auto tick = std::make_shared<std::function<void()>>();
        *tick = [s, stopped, fn = std::move(fn), weak = std::weak_ptr(tick)] {
            if (*stopped) return;
            fn();
            if (auto again = weak.lock(); again && !*stopped)
                platform::dispatchMainAfter(s, *again);
        };
        platform::dispatchMainAfter(s, [tick] { (*tick)(); });
        // The stop handle keeps the chain's closure alive until it is used.
        return [stopped, tick]() mutable {
            *stopped = true;
            tick.reset();
        };
    };
    e.background = [](std::function<void()> fn) { deviceQueue().async(std::move(fn)); };
    e.toMain = [](std::function<void()> fn) { platform::dispatchMain(std::move(fn)); };
    e.send = [](std::span<const uint8_t> body) { return Aula::send(body); };
    e.syncTime = [](std::time_t when) { return Aula::syncTime(when); };
    return e;
}

// The clock start and the throttle are built from env_ and clock_, so those members must stay
// declared first.
F98PanelModel::F98PanelModel(Env env)
    : env_(std::move(env)),
      clock_(env_.clock ? *env_.clock : platform::Clock::system()),
      t0_(clock_.now()),
      throttle_(std::make_unique<Throttle>(writeGap, clock_, env_.later)),
      alive_(std::make_shared<F98PanelModel*>(this)) {
    loadRecord(F98Onboard::read(settings()));
    view_.autoTime = f98AutoSync(settings());
}

// Clearing the shared pointer first turns preview ticks and clock-sync answers still on their way
// into no-ops.
F98PanelModel::~F98PanelModel() {
    *alive_ = nullptr;
    hide();
}

platform::Settings& F98PanelModel::settings() const {
    return env_.settings ? *env_.settings : platform::settings();
}

// Needs no model, and so reads the process's store even where a model was given its own.
bool F98PanelModel::autoSync() {
    return f98AutoSync(platform::settings());
}

std::string F98PanelModel::menuStatus() const {
    return F98Onboard::read(settings()).name();
}

void F98PanelModel::loadRecord(const F98Onboard& rec) {
    // Mode 12 shows as item 11. Out-of-range values are held to the nearest end in the view only;
    // nothing is saved here.
    view_.modeIndex = std::clamp(rec.mode, 1, F98Onboard::modeCount) - 1;
    view_.colorful = rec.colorful;
    view_.r = rec.r;
    view_.g = rec.g;
    view_.b = rec.b;
    view_.bright = std::clamp(rec.bright, levelMin, levelMax);
    view_.speed = std::clamp(rec.speed, levelMin, levelMax);
    view_.brightText = std::to_string(view_.bright);
    view_.speedText = std::to_string(view_.speed);
    view_.dirOn = rec.dir != 0;
}

void F98PanelModel::update() {
    loadRecord(F98Onboard::read(settings()));
    view_.offlineShown = !(env_.receiverPresent && env_.receiverPresent());
    view_.autoTime = f98AutoSync(settings());
}

void F98PanelModel::show() {
    update();
    // A second show() refreshes the controls but keeps the chain already running.
    if (stopPreview_ || !env_.every) return;
    auto alive = alive_;
    stopPreview_ = env_.every(previewTick, [alive] {
        F98PanelModel* self = *alive;
        if (self == nullptr || !self->onPreview) return;
        self->onPreview(self->previewFrame());
    });
}

void F98PanelModel::hide() {
    if (!stopPreview_) return;
    // The handle is cleared before the call, so a nested hide() returns at once.
    auto stop = std::move(stopPreview_);
    stopPreview_ = nullptr;
    stop();
}

Frame F98PanelModel::previewFrame() const {
    return F98Sim::frame(F98Onboard::read(settings()), clock_.now() - t0_);
}

// Starts from the stored record so that the colour, which is not passed in, is kept.
void F98PanelModel::changed(int modeIndex, bool colorful, int bright, int speed, bool dirOn) {
    F98Onboard rec = F98Onboard::read(settings());
    rec.mode = std::clamp(modeIndex, 0, F98Onboard::modeCount - 1) + 1;
    rec.colorful = colorful;
    rec.bright = std::clamp(bright, levelMin, levelMax);
    rec.speed = std::clamp(speed, levelMin, levelMax);
    rec.dir = dirOn ? 1 : 0;
    commit(rec);
}

void F98PanelModel::colorPicked(std::optional<std::array<double, 3>> srgb) {
    if (!srgb) return;
    // Clamping lets a NaN through, and converting that to a byte would be undefined.
    for (double c : *srgb) {
        if (!std::isfinite(c)) return;
    }
    storeColor((*srgb)[0], (*srgb)[1], (*srgb)[2]);
}

void F98PanelModel::presetColor(int tag) {
    const auto& table = F98Onboard::colors();
    if (tag < 0 || size_t(tag) >= table.size()) return;
    const auto& c = table[size_t(tag)];
    storeColor(c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

void F98PanelModel::storeColor(double r, double g, double b) {
    // Fractions are cut off, not rounded: 0.5 becomes 127.
    const auto byte = [](double c) { return uint8_t(std::clamp(c * 255, 0.0, 255.0)); };
    F98Onboard rec = F98Onboard::read(settings());
    rec.r = byte(r);
    rec.g = byte(g);
    rec.b = byte(b);
    rec.colorful = false;
    commit(rec);
}

// Saving comes first because the write reads the store; onChange comes last so that listeners find
// store and view up to date.
void F98PanelModel::commit(const F98Onboard& rec) {
    rec.saveTo(settings());
    loadRecord(rec);
    writeLater();
    if (onChange) onChange();
}

void F98PanelModel::writeLater() {
    throttle_->run([this] {
        if (!env_.background || !env_.send) return;
        // The write reads the store when it runs, so the last of a burst of
        // changes is what ends up on the keyboard.
        platform::Settings* store = &settings();
        // The job holds a copy of send and a pointer to the store, not the model, so it can
        // outlive the model but not the store.
        auto send = env_.send;
        env_.background([store, send] {
            const auto body = F98Onboard::read(*store).payload();
            (void)send(body);
        });
    });
}

void F98PanelModel::syncTime() {
    view_.timeNote = std::string(Text::syncingNote);
    if (!env_.background || !env_.syncTime) return;
    const std::time_t when = std::time_t(std::floor(clock_.now()));
    auto sync = env_.syncTime;
    auto toMain = env_.toMain;
    auto alive = alive_;
    env_.background([sync, toMain, alive, when] {
        const bool ok = sync(when);
        const auto done = [alive, ok] {
            F98PanelModel* self = *alive;
            if (self == nullptr) return;
            self->view_.timeNote = std::string(ok ? Text::syncedNote : Text::syncFailedNote);
            if (self->onView) self->onView();
        };
        if (toMain) {
            toMain(done);
        } else {
            done();
        }
    });
}

// Bypasses commit(): this choice is not part of the lighting record and needs no keyboard write.
void F98PanelModel::autoTimeChanged(bool on) {
    setF98AutoSync(settings(), on);
    view_.autoTime = on;
}

}  // namespace ovik
