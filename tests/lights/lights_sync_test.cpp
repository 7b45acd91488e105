// Copying one keyboard's effect, look and automatic-music settings to the
// other connected keyboards.
#include <cmath>
#include <limits>

#include "effects/option_store.h"
#include "effects/option_table.h"
#include "lights/auto_music.h"
#include "lights/lights_fixture.h"
#include "support/deadline.h"

namespace ovik::lightstest {
namespace {

// A sound source the test scripts.
class ScriptedSound final : public automusic::Sound {
  public:
    void touch() override {}
    double soundFor() const override { return sound; }
    double quietFor() const override { return quiet; }
    std::optional<std::string> problem() const override { return std::nullopt; }
    double sound = 0;
    double quiet = std::numeric_limits<double>::infinity();
};

class Sync : public LightsFixture {
  protected:
    void SetUp() override {
        LightsFixture::SetUp();
        LookSync::setPresenceClock(&clock);
    }
    void TearDown() override {
        LookSync::setPresenceClock(nullptr);
        LightsFixture::TearDown();
    }

    // A board whose presence `here` answers, its controller just made.
    std::shared_ptr<Lights> makeAnswering(const std::string& id, std::function<bool()> here) {
        auto link = std::make_shared<RecordingLink>();
        links.push_back(link);
        auto base = playertest::makeBoard(id, [link] { return link; });
        auto board = std::make_shared<Board>(
            base->id, base->title, base->keys, 0x1234, 0x5678, -1, base->prefix,
            [link] { return link; }, std::move(here));
        // The F98's family gives it the bar effects.
        board->bars = id == "f98";
        S().set(board->prefix + "folder", (tmp / (id + "-gifs")).string());
        Lights::Env env;
        env.player = LightPlayer::Env{&clock, &activity, false};
        env.sleep = &sleep;
        env.sound = &sound;
        auto l = Lights::make(board, env);
        made.push_back(l);
        return l;
    }

    // A board whose presence the test switches, once its controller has
    // settled.
    std::shared_ptr<Lights> makeSwitchable(const std::string& id, std::shared_ptr<bool> here) {
        auto l = makeAnswering(id, [here] { return *here; });
        EXPECT_TRUE(testing_support::ready(l->clips.scan(), "the clip scan"));
        settlePresence();
        return l;
    }

    static std::vector<std::string> ids(const std::vector<std::shared_ptr<Lights>>& v) {
        std::vector<std::string> out;
        for (const auto& l : v) out.push_back(l->board->id);
        return out;
    }

    ScriptedSound sound;
};

TEST_F(Sync, PresenceAnswersAreKeptForTheirAgeAndNewBoardsAreAlwaysAsked) {
    auto bHere = std::make_shared<bool>(true);
    auto a = makeSwitchable("pa", std::make_shared<bool>(true));
    auto b = makeSwitchable("pb", bHere);
    EXPECT_EQ(ids(a->sync.otherBoards()), std::vector<std::string>{"pb"});

    *bHere = false;  // unplugged
    clock.advance(1.9);
    EXPECT_EQ(ids(a->sync.otherBoards()), std::vector<std::string>{"pb"}) << "answer still young";
    platform::drainMainQueue();
    EXPECT_EQ(ids(a->sync.otherBoards()), std::vector<std::string>{"pb"}) << "and not asked again";
    EXPECT_EQ(ids(a->sync.otherBoards(0)), std::vector<std::string>{"pb"})
        << "a fresh scan is asked for; its answer comes later";
    platform::drainMainQueue();
    EXPECT_TRUE(a->sync.otherBoards().empty()) << "the fresh scan saw it gone";

    *bHere = true;
    auto c = makeSwitchable("pc", std::make_shared<bool>(true));
    // The cache is fresh, but the new board was never asked.
    EXPECT_EQ(ids(LookSync::presentBoards()), (std::vector<std::string>{"pa", "pb", "pc"}));
    *bHere = false;
    clock.advance(2.0);
    LookSync::presentBoards();
    platform::drainMainQueue();
    EXPECT_EQ(ids(LookSync::presentBoards()), (std::vector<std::string>{"pa", "pc"}));
}

// The scan asks every board of the catalogue whether it is present, which
// lists the HID interfaces and may ask devices: it runs on a worker, never
// on the main thread that draws the sync controls. Here the worker is the
// test, which holds the scan until it lets it run.
TEST_F(Sync, ThePresenceScanNeverRunsOnTheCallersThread) {
    auto a = makeSwitchable("wa", std::make_shared<bool>(true));
    auto c = makeSwitchable("wc", std::make_shared<bool>(true));
    auto asked = std::make_shared<int>(0);
    std::vector<std::function<void()>> held;
    LookSync::setPresenceScanner(
        [&held](std::function<void()> scan) { held.push_back(std::move(scan)); });
    auto b = makeAnswering("wb", [asked] {
        ++*asked;
        return true;
    });

    const std::vector<std::string> before{"wc"};
    EXPECT_EQ(ids(a->sync.otherBoards()), before) << "the last answers stand meanwhile";
    EXPECT_EQ(*asked, 0) << "the caller never asks a board itself";
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(ids(a->sync.otherBoards(0)), before);
    EXPECT_EQ(held.size(), 1u) << "one scan at a time";

    held.front()();
    held.clear();
    EXPECT_EQ(*asked, 1);
    EXPECT_EQ(ids(a->sync.otherBoards()), before) << "the answer comes through the main queue";
    platform::drainMainQueue();
    EXPECT_EQ(ids(a->sync.otherBoards()), (std::vector<std::string>{"wc", "wb"}));
    EXPECT_TRUE(held.empty()) << "a young answer asks nothing";
    LookSync::setPresenceScanner([](std::function<void()> scan) { scan(); });
}

// A scan asks the controllers that were there when it set out: one made
// while it is on its way is not among its answers, and is asked by the next
// scan, which the first question after the answers starts. One that went
// meanwhile is not among the present ones.
TEST_F(Sync, AControllerMadeWhileAScanIsOnItsWayIsAskedByTheNextOne) {
    std::vector<std::function<void()>> held;
    LookSync::setPresenceScanner(
        [&held](std::function<void()> scan) { held.push_back(std::move(scan)); });
    const auto runHeld = [&held] {
        auto scans = std::exchange(held, {});
        for (auto& scan : scans) scan();
        platform::drainMainQueue();
    };
    const auto make = [this](const std::string& id) {
        return makeAnswering(id, [] { return true; });
    };

    auto a = make("na");
    auto gone = make("ng");
    EXPECT_TRUE(LookSync::presentBoards().empty());
    ASSERT_EQ(held.size(), 1u);
    auto b = make("nb");
    std::erase(made, gone);
    gone.reset();
    runHeld();
    EXPECT_FALSE(LookSync::presenceKnown()) << "nb was made after the scan set out";
    EXPECT_EQ(ids(LookSync::presentBoards()), std::vector<std::string>{"na"});
    ASSERT_EQ(held.size(), 1u) << "the answers are young, but nb was never asked";
    runHeld();
    EXPECT_TRUE(LookSync::presenceKnown());
    EXPECT_EQ(ids(LookSync::presentBoards()), (std::vector<std::string>{"na", "nb"}));
    EXPECT_TRUE(b->boardPresent());
    EXPECT_TRUE(held.empty());
    LookSync::setPresenceScanner([](std::function<void()> scan) { scan(); });
}

// Values on the source board that lie outside their controls' or options'
// bounds (written by hand into the settings file, or set on the player by a
// command) are held inside them on every board they are copied to.
TEST_F(Sync, CopiedLooksAndOptionsStayInsideTheirBounds) {
    auto a = makeSwitchable("oa", std::make_shared<bool>(true));
    auto b = makeSwitchable("ob", std::make_shared<bool>(true));
    a->hooks.pageVisible = [] { return true; };
    S().set("lights.autoSync", true);

    struct Stored {
        const char* key;
        QVariant raw;
        // What the target holds afterwards; invalid: removed.
        QVariant want;
    };
    const Stored cases[] = {
        {"ovSat", 5.0, 1.0},
        {"musBright", 9.0, 2.0},
        {"musSat", -2.0, 0.0},
        {"autoBgLevel", 40.0, 1.0},
        {"autoBgColor", "#00ff7f", "#00FF7F"},
        {"ovColor", "not a colour", QVariant()},
        {"ovFollow", "perhaps", QVariant()},
        {"ovExclusive", true, true},
    };
    for (const Stored& c : cases) {
        S().setValue(std::string("lights.oa.") + c.key, c.raw);
        S().set(std::string("lights.ob.") + c.key, "old");
    }
    a->player->look().setOverlaySpeed(40);
    a->player->look().setOverlayGain(-3);
    a->player->look().setOvSat(7);

    a->looks.rampChanged(0.5, 1.0);  // any look handler copies the look

    for (const Stored& c : cases) {
        const QVariant got = S().value(std::string("lights.ob.") + c.key);
        if (!c.want.isValid()) {
            EXPECT_FALSE(got.isValid()) << c.key << " = " << got.toString().toStdString();
        } else if (c.want.typeId() == QMetaType::Double) {
            EXPECT_DOUBLE_EQ(got.toDouble(), c.want.toDouble()) << c.key;
        } else {
            EXPECT_EQ(got, c.want) << c.key;
        }
    }
    EXPECT_DOUBLE_EQ(b->player->look().overlaySpeed(), 3.0);
    EXPECT_DOUBLE_EQ(b->player->look().overlayGain(), 0.2);
    EXPECT_DOUBLE_EQ(b->player->look().ovSat(), 1.0);
    EXPECT_DOUBLE_EQ(S().number("lights.ob.ovSpeed", 0), 3.0);
    EXPECT_DOUBLE_EQ(S().number("lights.ob.ovGain", 0), 0.2);

    // Effect options: a range value beyond its bounds, a choice past its
    // list and a malformed colour list reach the other board as valid
    // values of their options.
    const EffectOpt& hz = oEcgWaveHz();
    const EffectOpt& style = oEcgScanStyle();
    const EffectOpt& colors = oAuroraColors();
    S().set("lights.oa." + std::string(hz.keyTail()), "50");
    S().set("lights.oa." + std::string(style.keyTail()), "9");
    S().set("lights.oa." + std::string(colors.keyTail()), "#12,zz");
    a->sync.copyEffectOpts(*b);
    const double v = std::stod(S().text("lights.ob." + std::string(hz.keyTail()), "nan"));
    EXPECT_GE(v, hz.min);
    EXPECT_LE(v, hz.max);
    EXPECT_EQ(S().text("lights.ob." + std::string(style.keyTail())), style.def);
    EXPECT_EQ(S().text("lights.ob." + std::string(colors.keyTail())), colors.def);
    S().set("lights.autoSync", false);
}

TEST_F(Sync, TheButtonNamesTheBoardsItSyncedAndThoseThatLackTheEffect) {
    auto a = makeSwitchable("f98", std::make_shared<bool>(true));  // the board with bars
    auto b = makeSwitchable("sb", std::make_shared<bool>(true));
    auto c = makeSwitchable("sc", std::make_shared<bool>(true));
    const std::string B = b->board->title, C = c->board->title;

    EXPECT_EQ(a->sync.syncTapped(), LookSync::kSyncTitle) << "nothing plays";

    const ReactiveEffect e = plainAmbient();
    a->play(e);
    a->player->setSpeed(2.0);
    EXPECT_EQ(a->sync.syncTapped(), "已同步到 " + B + "、" + C);
    EXPECT_EQ(b->player->state().currentName(), e.name);
    EXPECT_DOUBLE_EQ(c->player->state().speed(), 2.0);
    EXPECT_EQ(S().text("lights.sc.last"), "反应式:" + e.name);

    a->play(BarEffect::all().front());
    EXPECT_EQ(a->sync.syncTapped(), B + "、" + C + " 不支持这个灯效");
    EXPECT_EQ(b->player->state().currentName(), e.name) << "a refused board is left alone";

    auto clip = solidClip("only-on-b", 90);
    a->clips.effects.push_back(clip);
    b->clips.effects.push_back(clip);
    a->play(clip);
    EXPECT_EQ(a->sync.syncTapped(), "已同步到 " + B + "；" + C + " 不支持这个灯效");
    EXPECT_EQ(b->player->state().current(), clip);
}

TEST_F(Sync, WithoutOtherBoardsTheButtonSaysSo) {
    auto here = std::make_shared<bool>(false);
    auto a = makeSwitchable("na", std::make_shared<bool>(true));
    auto b = makeSwitchable("nb", here);
    a->play(plainAmbient());
    EXPECT_EQ(a->sync.syncTapped(), "没有其他设备");
    EXPECT_FALSE(b->player->state().playing());
}

TEST_F(Sync, ABoardSwitchedToMusicSyncsItsDailyEffectAndTheTargetSwitchesToo) {
    auto a = makeSwitchable("ma", std::make_shared<bool>(true));
    auto b = makeSwitchable("mb", std::make_shared<bool>(true));
    const ReactiveEffect daily = plainAmbient();
    S().set("lights.ma.autoMusic", true);
    a->play(daily);
    sound.sound = 1.0;
    a->autoMusic.autoTick();
    ASSERT_TRUE(a->autoMusic.autoDaily().has_value());
    const std::string music = a->autoMusic.autoFxName;
    ASSERT_FALSE(music.empty());

    EXPECT_NE(a->sync.syncTapped(), LookSync::kSyncTitle);
    // B remembers the daily effect and, with the copied switch on, plays
    // the same music effect over it.
    EXPECT_EQ(S().text("lights.mb.last"), "反应式:" + daily.name);
    EXPECT_TRUE(S().boolean("lights.mb.autoMusic", false));
    EXPECT_TRUE(b->autoMusic.autoDaily().has_value());
    EXPECT_EQ(b->player->state().currentName(), music);

    // Turning the switch off on A's visible page sends B back at once.
    a->hooks.pageVisible = [] { return true; };
    S().set("lights.autoSync", true);
    S().set("lights.ma.autoMusic", false);
    a->sync.autoSyncMusic();
    EXPECT_FALSE(S().boolean("lights.mb.autoMusic", true));
    EXPECT_FALSE(b->autoMusic.autoDaily().has_value());
    EXPECT_EQ(b->player->state().currentName(), daily.name);
    S().set("lights.autoSync", false);
}

TEST_F(Sync, TurningAutomaticSyncOnCopiesEffectAndOptionsOnlyFromTheVisiblePage) {
    auto a = makeSwitchable("ta", std::make_shared<bool>(true));
    auto b = makeSwitchable("tb", std::make_shared<bool>(true));
    const ReactiveEffect e = plainAmbient();
    a->play(e);
    setOpt(oAuroraColors().key, "#FF0000,#00FF00", "lights.ta.");

    // A hidden page copies nothing.
    a->hooks.pageVisible = [] { return false; };
    EXPECT_FALSE(a->sync.autoSyncChanged(true)) << "the button hides while automatic sync is on";
    EXPECT_FALSE(b->player->state().playing());

    S().set("lights.autoSync", false);
    a->hooks.pageVisible = [] { return true; };
    EXPECT_TRUE(a->sync.autoSyncChanged(false)) << "the button shows with sync off and a board";
    EXPECT_FALSE(b->player->state().playing());
    a->sync.autoSyncChanged(true);
    EXPECT_EQ(b->player->state().currentName(), e.name);
    EXPECT_EQ(S().text("lights.tb.aurora.colors"), "#FF0000,#00FF00");
    // B's copy does not come back to A.
    EXPECT_EQ(S().text("lights.ta.last"), "反应式:" + e.name);
    S().set("lights.autoSync", false);
}

TEST_F(Sync, AnOptionPanelChangeReachesTheOtherBoardsOnlyWhileCopyingFromHere) {
    auto a = makeSwitchable("qa", std::make_shared<bool>(true));
    auto b = makeSwitchable("qb", std::make_shared<bool>(true));
    const EffectOpt& hz = oEcgWaveHz();
    const std::string tail(hz.keyTail());
    a->sync.optionChanged(hz.key, "1.5");
    EXPECT_EQ(S().text("lights.qa." + tail), "1.5");
    EXPECT_FALSE(S().contains("lights.qb." + tail)) << "automatic sync is off";

    S().set("lights.autoSync", true);
    a->hooks.pageVisible = [] { return true; };
    a->sync.optionChanged(hz.key, "40");  // beyond the option's bounds
    const double v = std::stod(S().text("lights.qb." + tail, "nan"));
    EXPECT_DOUBLE_EQ(v, hz.max);
    EXPECT_EQ(S().text("lights.qa." + tail), S().text("lights.qb." + tail));
    S().set("lights.autoSync", false);
}

}  // namespace
}  // namespace ovik::lightstest
