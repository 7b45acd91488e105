// The automatic music switch: a board that shows an everyday effect moves to
// the music effect once sound has run for half a second and comes back once
// the computer has been quiet for the chosen time, driven step by step on a
// fake clock.
#include "lights/auto_music.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "lights/lights_fixture.h"
#include "support/deadline.h"

namespace ovik::lightstest {
namespace {

// Sound as the meter reports it, from a script of [start, end) runs on a
// clock: the length of the current run, and the time since the last one.
class ScriptedSound final : public automusic::Sound {
  public:
    explicit ScriptedSound(const platform::Clock& clock) : clock_(clock) {}
    std::vector<std::pair<double, double>> runs;  // relative to t0
    double t0 = 0;
    int touches = 0;
    std::optional<std::string> trouble;

    void touch() override { ++touches; }
    double soundFor() const override {
        const double t = clock_.now() - t0;
        for (const auto& [a, b] : runs) {
            if (t >= a && t < b) return t - a;
        }
        return 0;
    }
    double quietFor() const override {
        const double t = clock_.now() - t0;
        double last = -1;
        for (const auto& [a, b] : runs) {
            if (t >= a && t < b) return 0;
            if (b <= t) last = std::max(last, b);
        }
        return last < 0 ? std::numeric_limits<double>::infinity() : t - last;
    }
    std::optional<std::string> problem() const override { return trouble; }

  private:
    const platform::Clock& clock_;
};

// The pure step over a script, stepping every 0.25 s: when the board
// switches and when it comes back (relative seconds, -1 when never).
struct Outcome {
    double entered = -1;
    double returned = -1;
};

Outcome runScript(const std::vector<std::pair<double, double>>& runs, double backAfter,
                  double until) {
    platform::FakeClock clock;
    ScriptedSound sound(clock);
    sound.t0 = clock.now();
    sound.runs = runs;
    automusic::Seen seen;
    seen.on = true;
    seen.playing = true;
    seen.reactive = "everyday";
    seen.backAfter = backAfter;
    bool switched = false;
    Outcome out;
    for (double t = 0; t <= until + 1e-9; t += 0.25) {
        const auto step = automusic::step(switched, "music", seen, sound);
        if (step == automusic::Step::enter) {
            EXPECT_FALSE(switched);
            switched = true;
            seen.reactive = "music";
            if (out.entered < 0) out.entered = t;
        } else if (step == automusic::Step::back) {
            switched = false;
            seen.reactive = "everyday";
            if (out.returned < 0) out.returned = t;
        }
        clock.advance(0.25);
    }
    return out;
}

TEST(AutoMusicStep, SwitchesAfterHalfASecondOfSoundAndBackAfterTheQuietTime) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> runs;
        double back;
        double entered, returned;
    };
    const std::vector<Case> cases = {
        {"0.4 s of sound never switches", {{1.0, 1.4}}, 2, -1, -1},
        {"0.5 s of sound switches at the next step", {{1.0, 1.6}}, 2, 1.5, 3.75},
        {"a pause of 1.9 s keeps the music effect", {{1.0, 3.0}, {4.9, 8.0}}, 2, 1.5, 10.0},
        {"a pause of 2 s returns", {{1.0, 3.0}, {5.25, 8.0}}, 2, 1.5, 5.0},
        {"a longer delay is waited for", {{1.0, 3.0}}, 5, 1.5, 8.0},
    };
    for (const Case& c : cases) {
        const Outcome o = runScript(c.runs, c.back, 12);
        EXPECT_DOUBLE_EQ(o.entered, c.entered) << c.what;
        EXPECT_DOUBLE_EQ(o.returned, c.returned) << c.what;
    }
}

TEST(AutoMusicStep, LeavesMusicScreenAndStoppedBoardsAlone) {
    platform::FakeClock clock;
    ScriptedSound sound(clock);
    sound.t0 = clock.now() - 10;
    sound.runs = {{0, 100}};
    automusic::Seen base;
    base.on = true;
    base.playing = true;
    base.reactive = "everyday";
    EXPECT_EQ(automusic::step(false, "m", base, sound), automusic::Step::enter);
    EXPECT_EQ(sound.touches, 1);
    struct Case {
        const char* what;
        void (*change)(automusic::Seen&);
    };
    const Case cases[] = {
        {"switch off", [](automusic::Seen& s) { s.on = false; }},
        {"not playing", [](automusic::Seen& s) { s.playing = false; }},
        {"overlay only", [](automusic::Seen& s) { s.overlayOnly = true; }},
        {"music effect", [](automusic::Seen& s) { s.reactiveMusic = true; }},
        {"screen effect", [](automusic::Seen& s) { s.reactiveScreen = true; }},
        {"music bar",
         [](automusic::Seen& s) {
             s.reactive.reset();
             s.barMusic = true;
         }},
    };
    for (const Case& c : cases) {
        automusic::Seen s = base;
        c.change(s);
        sound.touches = 0;
        EXPECT_EQ(automusic::step(false, "m", s, sound), automusic::Step::none) << c.what;
        EXPECT_EQ(sound.touches, 0) << c.what << ": capture is not kept running";
    }
    // Switched: the user's own pick is dropped, a switch turned off returns
    // at once, and no capture means quiet for ever.
    automusic::Seen on = base;
    on.reactive = "m";
    automusic::Seen other = on;
    other.reactive = "picked";
    EXPECT_EQ(automusic::step(true, "m", other, sound), automusic::Step::drop);
    automusic::Seen off = on;
    off.on = false;
    EXPECT_EQ(automusic::step(true, "m", off, sound), automusic::Step::back);
    ScriptedSound none(clock);
    EXPECT_EQ(automusic::step(true, "m", on, none), automusic::Step::back);
}

TEST(AutoMusicText, DelayAndStateLine) {
    EXPECT_EQ(automusic::backText(2), "2 秒");
    EXPECT_EQ(automusic::backText(30), "30 秒");
    EXPECT_EQ(automusic::backText(59.9), "59 秒");
    EXPECT_EQ(automusic::backText(90), "1 分钟");
    platform::FakeClock clock;
    ScriptedSound sound(clock);
    sound.t0 = clock.now();
    automusic::Seen s;
    EXPECT_EQ(automusic::state(false, s, sound, "频谱柱", "彩虹").text, "现在：关着");
    s.on = true;
    EXPECT_EQ(automusic::state(false, s, sound, "频谱柱", "彩虹").text,
              "灯效没在播放，恢复播放后才会自动切换");
    s.playing = true;
    s.reactive = "x";
    EXPECT_EQ(automusic::state(false, s, sound, "频谱柱", "彩虹").text, "♪ 等待放歌…");
    s.reactiveScreen = true;
    EXPECT_EQ(automusic::state(false, s, sound, "频谱柱", "彩虹").text, "♪ 等待放歌…")
        << "a screen effect still waits";
    sound.trouble = "没有声音服务";
    const auto warn = automusic::state(false, s, sound, "频谱柱", "彩虹");
    EXPECT_EQ(warn.text, "⚠︎ 没有声音服务");
    EXPECT_TRUE(warn.warn);
    EXPECT_EQ(automusic::state(true, s, sound, "频谱柱", "彩虹").text,
              "♪ 正在放歌 · 已切到「频谱柱」，停歌 2 秒后切回「彩虹」");
}

// The board itself: its timer step plays the music effect straight through
// the player, keeps the everyday effect, and plays it again when quiet.
class AutoMusicBoard : public LightsFixture {
  protected:
    std::shared_ptr<Lights> makeWith(automusic::Sound& sound) {
        auto link = std::make_shared<RecordingLink>();
        links.push_back(link);
        auto board = playertest::makeBoard("kb", [link] { return link; });
        S().set(board->prefix + "folder", (tmp / "gifs").string());
        Lights::Env env;
        env.player = LightPlayer::Env{&clock, &activity, false};
        env.sleep = &sleep;
        env.later = [this](double s, std::function<void()> fn) { later.emplace_back(s, fn); };
        env.sound = &sound;
        auto l = Lights::make(board, env);
        made.push_back(l);
        EXPECT_TRUE(testing_support::ready(l->clips.scan(), "the clip scan"));
        platform::drainMainQueue();
        return l;
    }
    // Steps the board every 0.25 s for `seconds`.
    void run(Lights& l, double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.25) {
            clock.advance(0.25);
            l.autoMusic.autoTick();
        }
    }
};

TEST_F(AutoMusicBoard, EntersWhileSoundPlaysAndReturnsAfterTheQuietTime) {
    ScriptedSound sound(clock);
    sound.t0 = clock.now();
    sound.runs = {{1.0, 3.0}};
    auto l = makeWith(sound);
    const ReactiveEffect daily = plainAmbient();
    l->play(daily);
    S().set(l->board->prefix + "autoMusic", true);
    S().set(l->board->prefix + "autoMusicFx", std::string("不存在的灯效"));
    run(*l, 1.25);
    EXPECT_FALSE(l->autoMusic.autoDaily().has_value()) << "0.5 s of sound only at 1.5 s";
    run(*l, 0.25);
    ASSERT_TRUE(l->autoMusic.autoDaily().has_value());
    const auto playing = l->player->state().currentReactive();
    ASSERT_TRUE(playing);
    EXPECT_EQ(playing->name, "频谱柱·光谱") << "an unknown stored effect falls back";
    EXPECT_EQ(l->autoMusic.autoFxName, "频谱柱·光谱");
    EXPECT_TRUE(l->player->look().autoMusic());
    EXPECT_EQ(l->status.lastName(), daily.name) << "the remembered effect stays the everyday one";
    EXPECT_NE(l->autoMusic.autoState().first.find("已切到"), std::string::npos);
    // Quiet from 3 s on: back at 5 s with the default delay of 2 s.
    run(*l, 3.25);
    EXPECT_TRUE(l->autoMusic.autoDaily().has_value());
    run(*l, 0.25);
    EXPECT_FALSE(l->autoMusic.autoDaily().has_value());
    ASSERT_TRUE(l->player->state().currentReactive());
    EXPECT_EQ(l->player->state().currentReactive()->name, daily.name);
    EXPECT_FALSE(l->player->look().autoMusic());
}

TEST_F(AutoMusicBoard, TurningTheSwitchOffOrPickingAnEffectEndsIt) {
    ScriptedSound sound(clock);
    sound.t0 = clock.now();
    sound.runs = {{0, 1000}};
    auto l = makeWith(sound);
    const ReactiveEffect daily = plainAmbient();
    l->play(daily);
    S().set(l->board->prefix + "autoMusic", true);
    run(*l, 0.75);
    ASSERT_TRUE(l->autoMusic.autoDaily().has_value());
    S().set(l->board->prefix + "autoMusic", false);
    l->autoMusic.autoTick();
    EXPECT_FALSE(l->autoMusic.autoDaily().has_value());
    EXPECT_EQ(l->player->state().currentReactive()->name, daily.name) << "back at once";

    S().set(l->board->prefix + "autoMusic", true);
    l->autoMusic.autoTick();
    ASSERT_TRUE(l->autoMusic.autoDaily().has_value());
    // Another effect played behind the switch's back: it stays.
    ReactiveEffect other;
    for (const auto& e : ReactiveEffect::ambientAll()) {
        if (e.ambient && !e.music && !e.screen && e.name != daily.name) {
            other = e;
            break;
        }
    }
    l->player->play(other);
    l->autoMusic.autoTick();
    EXPECT_FALSE(l->autoMusic.autoDaily().has_value());
    EXPECT_EQ(l->player->state().currentReactive()->name, other.name);
}

}  // namespace
}  // namespace ovik::lightstest
