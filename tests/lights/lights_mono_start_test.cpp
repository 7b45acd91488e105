#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "lights/lights_fixture.h"
#include "player/mono_filter.h"

namespace ovik::lightstest {
namespace {

// The smallest GIF: one white pixel. On a single-colour key it is one still
// level, so once scored it is hidden.
const std::string kTinyGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00"
    "\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B",
    35);

// A single-colour board whose presence the test switches, with one clip in
// its folder of a name no other test scores; the shared filter's jobs run
// where they are started and are counted.
class MonoStart : public LightsFixture {
  protected:
    void SetUp() override {
        LightsFixture::SetUp();
        LightsCatalog::installMonoHooks();
        MonoFilter::Hooks h;
        h.version = [] { return std::string("mono-start-test"); };
        h.catalogue = [] { return std::vector<ReactiveEffect>{}; };
        h.background = [this](std::function<void()> job) {
            ++jobs;
            job();
        };
        h.main = [](std::function<void()> fn) { fn(); };
        MonoFilter::shared().setHooks(std::move(h));
        clipName = "mono-start-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    void TearDown() override {
        // What the program installs: its ambient catalogue, jobs on workers.
        MonoFilter::Hooks h;
        h.catalogue = [] { return ReactiveEffect::ambientAll(); };
        MonoFilter::shared().setHooks(std::move(h));
        LightsFixture::TearDown();
    }

    std::shared_ptr<Lights> makeMono(const std::string& id, bool mono = true) {
        const auto dir = tmp / (id + "-gifs");
        std::filesystem::create_directories(dir);
        std::ofstream(dir / (clipName + ".gif"), std::ios::binary) << kTinyGif;
        auto l = make(id, false, mono, {}, [this] { return present->load(); });
        return l;
    }

    std::shared_ptr<const Effect> clipOf(const Lights& l) const {
        for (const auto& c : l.clips.effects) {
            if (c->name == clipName) return c;
        }
        return nullptr;
    }

    int jobs = 0;
    std::string clipName;
    std::shared_ptr<std::atomic<bool>> present = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(MonoStart, AnAbsentBoardScoresNothingUntilItAppears) {
    auto l = makeMono("mono-absent");
    const auto clip = clipOf(*l);
    ASSERT_NE(clip, nullptr);
    // Listed, but no clip decoded for the filter while the board is away,
    // whatever presence scans come.
    settlePresence();
    EXPECT_EQ(jobs, 0);
    EXPECT_FALSE(MonoFilter::shared().hidden(*clip));

    present->store(true);
    settlePresence();
    EXPECT_EQ(jobs, 1);
    EXPECT_TRUE(MonoFilter::shared().hidden(*clip));

    // Gone and back: all is scored, no second job.
    present->store(false);
    settlePresence();
    present->store(true);
    settlePresence();
    EXPECT_EQ(jobs, 1);
}

TEST_F(MonoStart, AFullColourBoardNeverScores) {
    auto l = makeMono("colour-board", false);
    const auto clip = clipOf(*l);
    ASSERT_NE(clip, nullptr);
    present->store(true);
    settlePresence();
    EXPECT_EQ(jobs, 0);
    EXPECT_FALSE(MonoFilter::shared().hidden(*clip));
}

TEST_F(MonoStart, APresentBoardScoresOnceItsClipsAreListed) {
    present->store(true);
    auto l = makeMono("mono-present");
    const auto clip = clipOf(*l);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(jobs, 1);
    EXPECT_TRUE(MonoFilter::shared().hidden(*clip));
}

}  // namespace
}  // namespace ovik::lightstest
