/*
 * Moves a board to a music effect while sound plays and back to its everyday effect after a
 * stretch of quiet. A 250 ms timer drives autoTick(), which takes a snapshot of the board with
 * seenOf(), lets step() decide and carries the decision out. A value in autoDaily_ is what
 * "switched" means throughout, and it holds the effect to return to. autoState() passes the same
 * kind of snapshot to state() for the page's text. The timer stops when a step could do nothing,
 * so it takes a call to updateAutoTimer() to start it again.
 */
#include "lights/auto_music.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>
#include <cmath>

#include "log/lights_log.h"
#include "effects/effect_families.h"
#include "effects/meters.h"
#include "lights/lights.h"
#include "platform/files/settings.h"

namespace ovik {
namespace automusic {

namespace {
// Holds no state of its own, so the single instance in meterSound() can serve every board.
class MeterSound final : public Sound {
  public:
    void touch() override { AudioMeter::shared().touch(); }
    double soundFor() const override { return AudioMeter::shared().soundFor(); }
    double quietFor() const override { return AudioMeter::shared().quietFor(); }
    std::optional<std::string> problem() const override { return AudioMeter::shared().problem(); }
};
}  // namespace

Sound& meterSound() {
    static MeterSound sound;
    return sound;
}

// Decides only; apart from touch() it changes nothing, and autoTick() does the switching.
Step step(bool switched, const std::string& fxName, const Seen& s, Sound& sound) {
    if (!switched) {
        if (!s.on) return Step::none;
        if (!s.playing || s.overlayOnly) return Step::none;
        // A reactive effect that follows neither music nor the screen does not block the switch.
        if (s.reactive && (s.reactiveMusic || s.reactiveScreen)) return Step::none;
        if (s.barMusic) return Step::none;
        sound.touch();
        return sound.soundFor() >= kEnterAfter ? Step::enter : Step::none;
    }
    // Anything else playing now was chosen by the user.
    if (!s.playing || s.overlayOnly || !s.reactive || *s.reactive != fxName) return Step::drop;
    // Comes after the takeover test, so turning the setting off restores the everyday effect only
    // while the music effect still plays and never replaces the user's own pick.
    if (!s.on) return Step::back;
    // The infinite value quietFor() gives when nothing is heard passes any finite delay, so the
    // board goes back then too.
    return sound.quietFor() >= s.backAfter ? Step::back : Step::none;
}

// Fractions are cut, not rounded: 59.9 gives "59 秒" and 90 gives "1 分钟".
std::string backText(double seconds) {
    // Converting infinity or NaN to an integer is undefined behaviour, so such a value is shown as
    // 0.
    if (!std::isfinite(seconds)) seconds = 0;
    if (seconds >= 60) return std::to_string(static_cast<long long>(seconds / 60)) + " 分钟";
    return std::to_string(static_cast<long long>(seconds)) + " 秒";
}

State state(bool switched, const Seen& s, const Sound& sound, const std::string& musicTitle,
            const std::string& dailyTitle) {
    if (!s.on) return {"现在：关着"};
    if (switched) {
        return {"♪ 正在放歌 · 已切到「" + musicTitle + "」，停歌 " + backText(s.backAfter) +
                "后切回「" + dailyTitle + "」"};
    }
    if (!s.playing || s.overlayOnly) return {"灯效没在播放，恢复播放后才会自动切换"};
    if ((s.reactive && s.reactiveMusic) || s.barMusic) return {"现在放的就是音乐律动，不用切换"};
    // Asked only after the cases that need no listening, so a capture problem is not shown for a
    // board that would not switch anyway.
    if (auto p = sound.problem()) return {"⚠︎ " + *p, true};
    // Lower than kEnterAfter, so the text appears shortly before the switch: at 0.4 s of sound it
    // shows while step() still waits for 0.5 s.
    if (sound.soundFor() > 0.3) return {"♪ 听到声音了，再响一会儿就切过去…"};
    return {"♪ 等待放歌…"};
}

}  // namespace automusic

// ------------------------------------------------ the board's switch

namespace {
double nowEpoch() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}
std::string titleOf(const std::string& name) {
    const auto f = family(name);
    return f ? f->title : name;
}
}  // namespace

AutoMusicSwitch::AutoMusicSwitch(Lights& lights) : lights_(lights) {}

AutoMusicSwitch::~AutoMusicSwitch() = default;

automusic::Sound& AutoMusicSwitch::sound() const {
    return lights_.env_.sound != nullptr ? *lights_.env_.sound : automusic::meterSound();
}

bool AutoMusicSwitch::autoMusicOn() const {
    return lights_.kept_.get().autoOn;
}

double AutoMusicSwitch::autoMusicBack() const {
    return lights_.kept_.get().autoBack;
}

// Tries the chosen effect, then the default by name, then the first music effect in the list. None
// is returned only when all three fail, and enterAuto() then leaves the board as it is.
std::optional<ReactiveEffect> AutoMusicSwitch::autoMusicFx() const {
    const std::string want = lights_.kept_.get().autoFx;
    const std::vector<ReactiveEffect> all = lights_.fullList();
    for (const ReactiveEffect& e : all) {
        if (e.ambient && e.music && e.name == want) return e;
    }
    for (const ReactiveEffect& e : all) {
        if (e.name == "频谱柱·光谱") return e;
    }
    for (const ReactiveEffect& e : all) {
        if (e.music) return e;
    }
    return std::nullopt;
}

namespace {
// What is not playing keeps its default, so the reactive flags stay false when no reactive effect
// runs.
automusic::Seen seenOf(const Lights& l) {
    automusic::Seen s;
    s.on = l.autoMusic.autoMusicOn();
    s.playing = l.player->state().playing();
    s.overlayOnly = l.player->state().overlayOnly();
    if (const auto r = l.player->state().currentReactive()) {
        s.reactive = r->name;
        s.reactiveMusic = r->music;
        s.reactiveScreen = r->screen;
    }
    if (const auto b = l.player->state().currentBar()) s.barMusic = b->music;
    s.backAfter = l.autoMusic.autoMusicBack();
    return s;
}
}  // namespace

void AutoMusicSwitch::autoTick() {
    const bool switched = autoDaily_.has_value();
    switch (automusic::step(switched, autoFxName, seenOf(lights_), sound())) {
        case automusic::Step::none:
            break;
        case automusic::Step::enter:
            enterAuto();
            break;
        case automusic::Step::back: {
            // Has to be a copy: autoBack() empties autoDaily_ before it reads its argument, and a
            // reference into the optional would then point at a destroyed value.
            const AutoMusicSwitch::Daily daily = *autoDaily_;
            autoBack(daily);
            break;
        }
        case automusic::Step::drop:
            // The user chose something else; it stays.
            setAutoDaily(std::nullopt);
            break;
    }
    // A step that leaves nothing to switch is the timer's last.
    updateAutoTimer();
}

bool AutoMusicSwitch::autoTickWanted() const {
    // An absent board gets no steps even while switched. autoDaily_ is kept, so stepping resumes
    // from there once the board is back.
    if (!lights_.present_) return false;
    // A switched board steps until it went back or the user's pick took
    // over; otherwise a step does something only with the switch on and an
    // effect playing.
    if (autoDaily_) return true;
    return autoMusicOn() && lights_.player->state().playing();
}

bool AutoMusicSwitch::autoTicking() const {
    return autoTimer_ && autoTimer_->isActive();
}

void AutoMusicSwitch::updateAutoTimer() {
    if (!autoTickWanted()) {
        // Stopped rather than destroyed, because autoTick() reaches this from the timer's own
        // timeout signal.
        if (autoTimer_) autoTimer_->stop();
        return;
    }
    // Starting a running timer would begin its interval anew, so repeated calls could keep putting
    // off the next step.
    if (autoTicking()) return;
    // The timer needs the application's event loop; without one (early
    // start-up) the next check after the loop exists starts it.
    if (QCoreApplication::instance() == nullptr) return;
    if (!autoTimer_) {
        autoTimer_ = std::make_unique<QTimer>();
        autoTimer_->setInterval(250);
        // The weak pointer keeps the timer from owning the board, and lock() keeps the board alive
        // for the length of a step. It needs a Lights held by a shared_ptr; otherwise the pointer
        // is empty and steps do nothing.
        std::weak_ptr<Lights> weak = lights_.weak_from_this();
        QObject::connect(autoTimer_.get(), &QTimer::timeout, [weak] {
            if (auto self = weak.lock()) self->autoMusic.autoTick();
        });
    }
    autoTimer_->start();
}

void Lights::presenceSeen(bool present) {
    if (present_ == present) return;
    // Set before updateAutoTimer(), which reads it to decide whether to run.
    present_ = present;
    player->setAway(!present);
    autoMusic.updateAutoTimer();
    if (present_) prepareMono();
}

// Nothing is changed until both a music effect and something to return to have been found.
void AutoMusicSwitch::enterAuto() {
    const auto fx = autoMusicFx();
    if (!fx) return;
    std::optional<AutoMusicSwitch::Daily> daily;
    std::string title;
    if (auto r = lights_.player->state().currentReactive()) {
        // The title is taken before the move on the next line, which may leave the name empty.
        title = titleOf(r->name);
        daily = std::move(*r);
    } else if (auto b = lights_.player->state().currentBar()) {
        title = b->name;
        daily = std::move(*b);
    } else if (auto clip = lights_.player->state().current()) {
        title = Effect::displayName(clip->name);
        daily = std::move(clip);
    }
    if (!daily) return;
    autoDailyTitle = title;
    setAutoDaily(std::move(daily));
    // step() compares the playing effect with this name; if it did not match, the next step would
    // take the switch for a user's pick and forget the everyday effect.
    autoFxName = fx->name;
    autoSwitchedAt = nowEpoch();
    LightsLog::write("[" + lights_.board->id + "] 检测到音乐,自动切到 " + fx->name + " (日常灯效 " +
                     title + ")");
    // Straight to the player: the remembered effect stays the everyday one.
    lights_.player->play(*fx);
    if (lights_.hooks.pageVisible && lights_.hooks.pageVisible() && lights_.hooks.rebuildRows)
        lights_.hooks.rebuildRows(true);
}

void AutoMusicSwitch::autoBack(const Daily& daily) {
    setAutoDaily(std::nullopt);
    autoBackAt = nowEpoch();
    if (const auto* r = std::get_if<ReactiveEffect>(&daily)) {
        lights_.player->play(*r);
    } else if (const auto* b = std::get_if<BarEffect>(&daily)) {
        lights_.player->play(*b);
    } else if (const auto* c = std::get_if<std::shared_ptr<const Effect>>(&daily)) {
        // A clip is played with the board's transform as it is now, not as it was when the music
        // began.
        lights_.player->play(*c, lights_.transform);
    }
    LightsLog::write("[" + lights_.board->id + "] 音乐停了,切回 " + autoDailyTitle);
    if (lights_.hooks.pageVisible && lights_.hooks.pageVisible() && lights_.hooks.rebuildRows)
        lights_.hooks.rebuildRows(true);
}

std::pair<std::string, bool> AutoMusicSwitch::autoState() const {
    // The music effect is looked up only when the line names it: the page
    // asks every 0.04 s.
    std::string music;
    if (autoDaily_) {
        if (const auto fx = autoMusicFx()) music = titleOf(fx->name);
    }
    const auto st =
        automusic::state(autoDaily_.has_value(), seenOf(lights_), sound(), music, autoDailyTitle);
    return {st.text, st.warn};
}

// Changes to autoDaily_ go through here so that the flag in the player's look stays in step with
// it.
void AutoMusicSwitch::setAutoDaily(std::optional<Daily> d) {
    autoDaily_ = std::move(d);
    lights_.player->look().setAutoMusic(autoDaily_.has_value());
}

}  // namespace ovik
