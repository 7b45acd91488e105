// The F98 on-board lighting panel without its window: what the controls
// show, what each user action stores and writes (through the throttle, off
// the main thread, to the simulated receiver), the clock sync and the
// preview's timer.
#include "app/f98_panel_model.h"

#include <numeric>

#include "app/f98_preview.h"
#include "drivers/aula/aula_rx_link.h"
#include "drivers/aula/sim/sim_aula_rx.h"
#include "drivers/aula_fixture.h"

namespace ovik::aulatest {
namespace {

// Main-thread timers on the fake clock, run by hand.
class FakeTimers {
  public:
    explicit FakeTimers(platform::FakeClock& clock) : clock_(clock) {}

    std::function<void()> after(double s, std::function<void()> fn) {
        // The due time is absolute on the fake clock, and a period of 0 marks a one-shot. The list
        // and the returned canceller share the Job, so cancelling stays valid after the timer has
        // run.
        auto job = std::make_shared<Job>(Job{clock_.now() + s, 0, std::move(fn), false});
        jobs_.push_back(job);
        // Cancelling only sets a flag. The entry stays in jobs_, so advance() and live() have to
        // skip flagged jobs.
        return [job] { job->cancelled = true; };
    }
    std::function<void()> every(double s, std::function<void()> fn) {
        // The first run comes one full period from now, not at once.
        auto job = std::make_shared<Job>(Job{clock_.now() + s, s, std::move(fn), false});
        jobs_.push_back(job);
        return [job] { job->cancelled = true; };
    }
    // Moves the clock on and runs what came due, in time order.
    void advance(double s) {
        // The end is fixed before any callback runs. Jobs are searched again on each pass, so a
        // timer that a callback adds still runs in this call if it falls due by then.
        const double end = clock_.now() + s;
        for (;;) {
            std::shared_ptr<Job> next;
            for (const auto& j : jobs_) {
                // The strict comparison gives a tie to the timer registered first.
                if (!j->cancelled && j->due <= end && (!next || j->due < next->due)) next = j;
            }
            if (!next) break;
            // The callback sees its own due time as now. The max keeps the clock from stepping
            // back when a test has already set it past that time.
            clock_.set(std::max(clock_.now(), next->due));
            // The job is rescheduled or retired before its callback runs, so a repeating callback
            // can cancel itself for good and a one-shot cannot be picked again. Adding the period
            // to the due time rather than to now keeps the ticks from drifting.
            if (next->period > 0) {
                next->due += next->period;
            } else {
                next->cancelled = true;
            }
            next->fn();
        }
        clock_.set(end);
    }
    // A one-shot that has run is flagged as cancelled too, so this counts only timers that can
    // still fire.
    int live() const {
        return int(
            std::count_if(jobs_.begin(), jobs_.end(), [](const auto& j) { return !j->cancelled; }));
    }

  private:
    struct Job {
        double due;
        double period;
        std::function<void()> fn;
        bool cancelled;
    };
    platform::FakeClock& clock_;
    std::vector<std::shared_ptr<Job>> jobs_;
};

class F98PanelTest : public AulaWorld {
  protected:
    std::unique_ptr<platform::Settings> store = platform::makeMemorySettings();
    FakeTimers timers{clock};
    std::vector<std::function<void()>> background;  // work waiting off the main thread

    F98PanelModel::Env env() {
        F98PanelModel::Env e;
        e.settings = store.get();
        e.clock = &clock;
        e.later = [this](double s, std::function<void()> fn) {
            return timers.after(s, std::move(fn));
        };
        e.every = [this](double s, std::function<void()> fn) {
            return timers.every(s, std::move(fn));
        };
        // Queued work runs only when a test calls runBackground(), which lets a test look at or
        // change state between the request and the device write.
        e.background = [this](std::function<void()> fn) { background.push_back(std::move(fn)); };
        // Main-thread callbacks run inline, so a result has already reached the panel when
        // runBackground() returns.
        e.toMain = [](std::function<void()> fn) { fn(); };
        e.receiverPresent = [] { return Aula::isPresent(); };
        e.send = [](std::span<const uint8_t> body) { return Aula::send(body); };
        e.syncTime = [](std::time_t when) { return Aula::syncTime(when); };
        return e;
    }
    void runBackground() {
        // The queue is moved out first, so work queued by a running job waits for the next call
        // and cannot disturb this loop.
        auto work = std::move(background);
        background.clear();
        for (auto& fn : work) fn();
    }
    // On-board bodies the receiver got, in order.
    static std::vector<Bytes> bodies(const sim::SimAulaRx& rx) {
        std::vector<Bytes> out;
        for (const Bytes& r : outputs(*rx.device())) {
            EXPECT_EQ(r.size(), 32u);
            // The last byte is the sum of the first 31 cut to 8 bits: a sum of 549 is stored as
            // 37.
            EXPECT_EQ(r[31], uint8_t(std::accumulate(r.begin(), r.begin() + 31, 0u)));
            if (r[0] == 0x05) out.emplace_back(r.begin(), r.begin() + 19);
        }
        return out;
    }
    // The mode here is the number sent, counted from 1, while changed() takes a list row counted
    // from 0: row 11 is sent as 12.
    static Bytes body(int mode, int r, int g, int b, int colorful, int bright, int speed, int dir) {
        return {
            0x05, 0x10, 0x00, uint8_t(mode),     uint8_t(r),      uint8_t(g),     uint8_t(b),   0,
            0,    0,    0,    uint8_t(colorful), uint8_t(bright), uint8_t(speed), uint8_t(dir), 0,
            0,    0xAA, 0x55};
    }
};

TEST_F(F98PanelTest, ChoicesRangesAndTexts) {
    const auto modes = F98PanelModel::modeChoices();
    ASSERT_EQ(modes.size(), 20u);
    EXPECT_EQ(modes.front(), "常亮");
    EXPECT_EQ(modes.back(), "关灯");
    const auto sw = F98PanelModel::swatches();
    ASSERT_EQ(sw.size(), 8u);
    EXPECT_EQ(sw[1].tag, 1);
    EXPECT_EQ(sw[1].tip, "橙");
    EXPECT_EQ((std::array<int, 3>{sw[1].r, sw[1].g, sw[1].b}), (std::array<int, 3>{255, 128, 0}));
    EXPECT_EQ(F98PanelModel::levelMin, 1);
    EXPECT_EQ(F98PanelModel::levelMax, 6);
}

TEST_F(F98PanelTest, ControlsShowTheStoredRecordAndTheReceiver) {
    // Mode 17 is stored, so the view must show row 16.
    F98Onboard{17, 1, 2, 3, false, 2, 6, 1}.saveTo(*store);
    store->set("f98.autoTime", false);
    F98PanelModel panel(env());
    panel.update();
    const auto& v = panel.view();
    EXPECT_TRUE(v.offlineShown);
    EXPECT_EQ(v.modeIndex, 16);
    EXPECT_FALSE(v.colorful);
    EXPECT_EQ((std::array<int, 3>{v.r, v.g, v.b}), (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(v.bright, 2);
    EXPECT_EQ(v.speedText, "6");
    EXPECT_TRUE(v.dirOn);
    EXPECT_FALSE(v.autoTime);
    EXPECT_EQ(v.timeNote, "");
    EXPECT_EQ(panel.menuStatus(), "脉冲");

    // Creating the simulated receiver makes it present, but the view notices only at the next
    // update().
    sim::SimAulaRx rx(*hid);
    panel.update();
    EXPECT_FALSE(panel.view().offlineShown);
}

TEST_F(F98PanelTest, ABurstOfChangesWritesFirstAndLastOnly) {
    sim::SimAulaRx rx(*hid);
    F98PanelModel panel(env());
    int changes = 0;
    panel.onChange = [&] { ++changes; };

    panel.changed(11, true, 1, 4, false);
    runBackground();
    EXPECT_EQ(bodies(rx), (std::vector<Bytes>{body(12, 255, 0, 0, 1, 1, 4, 0)}));

    // Dragging the slider through several values inside the gap.
    timers.advance(0.02);
    panel.changed(11, true, 2, 4, false);
    timers.advance(0.02);
    panel.changed(11, true, 3, 4, false);
    timers.advance(0.02);
    panel.changed(11, true, 4, 4, false);
    EXPECT_EQ(panel.view().brightText, "4");
    runBackground();
    EXPECT_EQ(bodies(rx).size(), 1u);
    // This is 0.079 s after the first write (three steps of 0.02 plus 0.019) and nothing more may
    // go out yet. The next step reaches 0.081 s, so the gap ends between the two.
    timers.advance(0.019);
    runBackground();
    EXPECT_EQ(bodies(rx).size(), 1u);
    timers.advance(0.002);
    runBackground();
    EXPECT_EQ(bodies(rx), (std::vector<Bytes>{body(12, 255, 0, 0, 1, 1, 4, 0),
                                              body(12, 255, 0, 0, 1, 4, 4, 0)}));
    // Each change is reported, including the two whose values were never sent.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(F98Onboard::read(*store).bright, 4);
    // No late write may be left over once the last value has gone out.
    timers.advance(1);
    runBackground();
    EXPECT_EQ(bodies(rx).size(), 2u);
}

TEST_F(F98PanelTest, TheWriteCarriesWhatIsStoredWhenItRuns) {
    sim::SimAulaRx rx(*hid);
    F98PanelModel panel(env());
    panel.changed(0, false, 6, 6, true);
    // A change stored by another part of the program before the write runs.
    F98Onboard later = F98Onboard::read(*store);
    later.mode = 5;
    later.saveTo(*store);
    // The write reads the store when it runs: mode 5 comes from the later save, brightness, speed
    // and direction from changed().
    runBackground();
    EXPECT_EQ(bodies(rx), (std::vector<Bytes>{body(5, 255, 0, 0, 0, 6, 6, 1)}));
}

TEST_F(F98PanelTest, SwatchTurnsMulticolourOffAndSendsItsColour) {
    sim::SimAulaRx rx(*hid);
    F98PanelModel panel(env());
    ASSERT_TRUE(panel.view().colorful);
    panel.presetColor(6);
    runBackground();
    EXPECT_FALSE(panel.view().colorful);
    EXPECT_EQ((std::array<int, 3>{panel.view().r, panel.view().g, panel.view().b}),
              (std::array<int, 3>{160, 0, 255}));
    // Only the colour and the multicolour flag differ from the defaults; mode 12, brightness 5 and
    // speed 4 are what an empty store gives.
    EXPECT_EQ(bodies(rx), (std::vector<Bytes>{body(12, 160, 0, 255, 0, 5, 4, 0)}));
    // Valid rows are 0 to 7. Waiting a second would let a delayed write show itself.
    panel.presetColor(8);
    panel.presetColor(-1);
    timers.advance(1);
    runBackground();
    EXPECT_EQ(bodies(rx).size(), 1u);
}

TEST_F(F98PanelTest, PickedColourIsClampedAndTruncated) {
    sim::SimAulaRx rx(*hid);
    F98PanelModel panel(env());
    int changes = 0;
    panel.onChange = [&] { ++changes; };
    panel.colorPicked(std::nullopt);
    // One NaN channel rejects the whole pick: nothing is stored or reported.
    panel.colorPicked(std::array<double, 3>{NAN, 0, 0});
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(F98Onboard::read(*store).colorful);
    // 1.2 is clamped to 1 and gives 255, 0.5 gives 127.5 cut to 127, and -0.1 becomes 0.
    panel.colorPicked(std::array<double, 3>{1.2, 0.5, -0.1});
    runBackground();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bodies(rx), (std::vector<Bytes>{body(12, 255, 127, 0, 0, 5, 4, 0)}));
}

TEST_F(F98PanelTest, OfflineChangesAreStoredAndClockSyncFails) {
    F98PanelModel panel(env());
    std::vector<std::string> notes;
    panel.onView = [&] { notes.push_back(panel.view().timeNote); };
    panel.update();
    EXPECT_TRUE(panel.view().offlineShown);
    panel.changed(2, false, 3, 2, false);
    runBackground();
    EXPECT_EQ(F98Onboard::read(*store), (F98Onboard{3, 255, 0, 0, false, 3, 2, 0}));
    EXPECT_EQ(panel.menuStatus(), "按键熄灭");
    panel.syncTime();
    EXPECT_EQ(panel.view().timeNote, "同步中…");
    runBackground();
    // onView ran once, for the result arriving from the background. Neither update(), changed()
    // nor the start of the sync called it.
    EXPECT_EQ(notes, (std::vector<std::string>{"失败:接收器没连上"}));
}

TEST_F(F98PanelTest, ClockSyncSetsTheKeyboardClockOffTheMainThread) {
    sim::SimAulaRx rx(*hid);
    // The fraction is dropped, not rounded: the keyboard must get the second of 1773531005.
    clock.set(1773531005.7);
    F98PanelModel panel(env());
    panel.syncTime();
    EXPECT_FALSE(rx.clock().has_value());
    runBackground();
    EXPECT_EQ(panel.view().timeNote, "已同步");
    ASSERT_TRUE(rx.clock().has_value());
    EXPECT_EQ(rx.clock()->second, Aula::clockFields(1773531005).second);
}

TEST_F(F98PanelTest, ClockSyncEndingAfterThePanelIsGoneDoesNothing) {
    sim::SimAulaRx rx(*hid);
    {
        F98PanelModel panel(env());
        panel.syncTime();
    }
    // The queued job outlives the panel, so it must still set the clock without touching the
    // destroyed object when its result comes back.
    runBackground();
    EXPECT_TRUE(rx.clock().has_value());
}

TEST_F(F98PanelTest, AutoTimeBoxStoresTheSetting) {
    F98PanelModel panel(env());
    EXPECT_TRUE(panel.view().autoTime);
    panel.autoTimeChanged(false);
    EXPECT_FALSE(f98AutoSync(*store));
    panel.update();
    EXPECT_FALSE(panel.view().autoTime);
}

TEST_F(F98PanelTest, PreviewRunsWhileShownAndRestartsOnce) {
    F98Onboard{8, 0, 0, 255, true, 6, 4, 0}.saveTo(*store);
    F98PanelModel panel(env());
    std::vector<Frame> frames;
    panel.onPreview = [&](const Frame& f) { frames.push_back(f); };
    panel.show();
    // A second timer from this repeated call would double the frame count below.
    panel.show();
    EXPECT_TRUE(panel.previewRunning());
    // The second tick's due time is a sum of two periods, so the tiny extra keeps rounding from
    // pushing it past the end.
    timers.advance(0.1 + 1e-9);
    ASSERT_EQ(frames.size(), 2u);
    // The frames are the simulation of the stored record at 0.05 s and 0.1 s
    // after the panel was made (to within the clock's rounding).
    const auto near = [](const Frame& a, const Frame& b) {
        for (size_t i = 0; i < a.size(); ++i) {
            if (std::abs(int(a[i]) - int(b[i])) > 1) return false;
        }
        return a.size() == b.size();
    };
    const F98Onboard saved = F98Onboard::read(*store);
    EXPECT_TRUE(near(frames[0], F98Sim::frame(saved, 0.05)));
    EXPECT_TRUE(near(frames[1], F98Sim::frame(saved, 0.1)));
    EXPECT_NE(frames[0], frames[1]);
    panel.hide();
    EXPECT_FALSE(panel.previewRunning());
    EXPECT_EQ(timers.live(), 0);
    timers.advance(1);
    EXPECT_EQ(frames.size(), 2u);
    panel.show();
    // One period after showing again gives exactly one frame, so the hidden second is not made up
    // for.
    timers.advance(0.05);
    EXPECT_EQ(frames.size(), 3u);
}

}  // namespace
}  // namespace ovik::aulatest
