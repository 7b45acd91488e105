// What a controller costs while its board is away: no timer at all. The
// automatic music step runs only while the board is present and could
// switch; the audio application filter is handed to the meter when the
// settings change, not polled.
#include <QStringList>
#include <atomic>

#include "effects/meters.h"
#include "lights/lights_fixture.h"
#include "support/deadline.h"
#include "support/gui_app.h"

namespace ovik::lightstest {
namespace {

class IdleControllers : public LightsFixture {
  protected:
    void SetUp() override {
        LightsFixture::SetUp();
        (void)testing_support::guiApp();  // timers need the application
    }
    // A controller whose board is there while `here` is true.
    std::shared_ptr<Lights> makeSwitchable(const std::string& id,
                                           std::shared_ptr<std::atomic<bool>> here) {
        auto link = std::make_shared<RecordingLink>();
        links.push_back(link);
        const auto base = playertest::makeBoard(id, [link] { return link; });
        auto board = std::make_shared<Board>(
            base->id, base->title, base->keys, 0x1234, 0x5678, -1, base->prefix,
            [link] { return link; }, [here] { return here->load(); });
        S().set(board->prefix + "folder", (tmp / (id + "-gifs")).string());
        Lights::Env env;
        env.player = LightPlayer::Env{&clock, &activity, false};
        env.sleep = &sleep;
        env.later = [this](double s, std::function<void()> fn) { later.emplace_back(s, fn); };
        auto l = Lights::make(board, env);
        made.push_back(l);
        EXPECT_TRUE(testing_support::ready(l->clips.scan(), "the clip scan"));
        platform::drainMainQueue();
        return l;
    }
    // One look at the devices, as the program takes on arrivals and
    // removals, then the main-thread work it queued.
    static void look() {
        (void)LookSync::presentBoards(0);
        platform::drainMainQueue();
    }
};

TEST_F(IdleControllers, AnAbsentBoardRunsNoTimerUntilItArrivesAndStopsWhenItGoes) {
    auto here = std::make_shared<std::atomic<bool>>(false);
    auto l = makeSwitchable("away", here);
    S().set(l->board->prefix + "autoMusic", true);
    l->play(plainAmbient());
    platform::drainMainQueue();
    look();
    EXPECT_FALSE(l->boardPresent());
    EXPECT_FALSE(l->autoMusic.autoTicking()) << "playing with the switch on, but the board is away";

    here->store(true);
    look();
    EXPECT_TRUE(l->boardPresent());
    EXPECT_TRUE(l->autoMusic.autoTicking()) << "arrived: the step runs";

    here->store(false);
    look();
    EXPECT_FALSE(l->boardPresent());
    EXPECT_FALSE(l->autoMusic.autoTicking()) << "gone: stopped at once";

    here->store(true);
    look();
    EXPECT_TRUE(l->autoMusic.autoTicking()) << "back again";
}

TEST_F(IdleControllers, APresentBoardStepsOnlyWhileItCouldSwitch) {
    auto here = std::make_shared<std::atomic<bool>>(true);
    auto l = makeSwitchable("kb", here);
    look();
    ASSERT_TRUE(l->boardPresent());
    EXPECT_FALSE(l->autoMusic.autoTicking()) << "switch off, nothing plays";

    l->play(plainAmbient());
    platform::drainMainQueue();
    EXPECT_FALSE(l->autoMusic.autoTicking()) << "plays, but the switch is off";

    // Turned on through the settings, as the page, a copy from another board
    // or an import would.
    S().set(l->board->prefix + "autoMusic", true);
    platform::drainMainQueue();
    EXPECT_TRUE(l->autoMusic.autoTicking()) << "switch on while something plays";

    S().set(l->board->prefix + "autoMusic", false);
    platform::drainMainQueue();
    EXPECT_FALSE(l->autoMusic.autoTicking()) << "switch off again";

    S().set(l->board->prefix + "autoMusic", true);
    platform::drainMainQueue();
    ASSERT_TRUE(l->autoMusic.autoTicking());
    l->stop();
    l->autoMusic.autoTick();
    EXPECT_FALSE(l->autoMusic.autoTicking()) << "nothing plays: that step was the last";

    // Starting an effect starts the step again, whichever way it is played.
    l->player->play(plainAmbient());
    platform::drainMainQueue();
    EXPECT_TRUE(l->autoMusic.autoTicking());
}

TEST_F(IdleControllers, TheAudioFilterFollowsTheSettingsWhoeverWritesThem) {
    auto here = std::make_shared<std::atomic<bool>>(false);
    (void)makeSwitchable("kb", here);
    auto& meter = AudioMeter::shared();
    platform::drainMainQueue();
    EXPECT_FALSE(meter.filterOn()) << "fresh settings: all sound";

    S().setValue("lights.audioApps", QVariant(QStringList{"org.player"}));
    S().set("lights.audioOnlyApps", true);
    EXPECT_FALSE(meter.filterOn()) << "handed over on the main thread, not by the write";
    platform::drainMainQueue();
    EXPECT_TRUE(meter.filterOn());

    S().set("lights.audioOnlyApps", false);
    platform::drainMainQueue();
    EXPECT_FALSE(meter.filterOn());

    S().set("lights.audioOnlyApps", true);
    S().setValue("lights.audioApps", QVariant(QStringList{}));
    platform::drainMainQueue();
    EXPECT_FALSE(meter.filterOn()) << "only ticked, but none ticked: all sound";

    // A new settings store (an import puts one in place) is followed too.
    auto fresh = platform::makeMemorySettings();
    fresh->set("lights.audioOnlyApps", true);
    fresh->setValue("lights.audioApps", QVariant(QStringList{"org.chat"}));
    platform::installSettings(std::move(fresh));
    platform::drainMainQueue();
    EXPECT_TRUE(meter.filterOn());
    S().set("lights.audioOnlyApps", false);
    platform::drainMainQueue();
}

}  // namespace
}  // namespace ovik::lightstest
