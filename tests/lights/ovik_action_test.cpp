// Lighting commands fired by remapped keys: the page that acts and what a
// command changes there.
#include <gtest/gtest.h>

#include "lights_fixture.h"

namespace ovik::lightstest {
namespace {

class OvikActionTest : public LightsFixture {
  protected:
    void TearDown() override {
        Lights::ovikShown = {};
        LightsFixture::TearDown();
    }
    // A controller on a board with its own ids.
    std::shared_ptr<Lights> board(const std::string& id, int64_t vid, int64_t pid,
                                  bool present = true) {
        auto base = make(id + "-base", false);
        auto link = std::make_shared<RecordingLink>();
        links.push_back(link);
        auto b = std::make_shared<Board>(
            id, id, base->board->keys, vid, pid, -1, "lights." + id + ".", [link] { return link; },
            [present] { return present; });
        Lights::Env env;
        env.player = LightPlayer::Env{&clock, &activity, false};
        env.sleep = &sleep;
        env.later = [this](double s, std::function<void()> fn) { later.emplace_back(s, fn); };
        auto l = Lights::make(b, env);
        made.push_back(l);
        return l;
    }
};

TEST_F(OvikActionTest, WithoutAPresentKeyboardOnlyTheNoticeShows) {
    board("gone", 0xABCD, 0x0001, false);
    std::vector<Lights::OvikResult> shown;
    Lights::ovikShown = [&](const Lights::OvikResult& r) { shown.push_back(r); };
    const Lights::OvikResult want{"Ovik", "没有连着的灯效键盘"};
    EXPECT_EQ(Lights::ovikAction("brightUp", std::string("ABCD:0001")), want);
    EXPECT_EQ(shown, std::vector<Lights::OvikResult>{want});
}

TEST_F(OvikActionTest, TheProfilesKeyboardFirstThenOneThatPlaysThenTheFirst) {
    auto absent = board("absent", 0x0AAA, 0x0001, false);
    auto first = board("first", 0x0AAA, 0x0002);
    auto second = board("second", 0x0AAA, 0x0003);
    auto third = board("third", 0x0AAA, 0x0004);
    EXPECT_EQ(Lights::ovikTarget(std::nullopt), first);
    second->play(plainAmbient());
    ASSERT_TRUE(second->player->playing());
    struct Case {
        std::optional<std::string> profile;
        std::shared_ptr<Lights> want;
    };
    for (const Case& c : {Case{std::nullopt, second}, Case{std::string("*"), second},
                          Case{std::string("0AAA:0004@12"), third},
                          Case{std::string("0aaa:0004"), second},  // ids are upper-case
                          Case{std::string("0AAA:0001"), second},  // not present
                          Case{std::string("0AAA:0002"), first}}) {
        EXPECT_EQ(Lights::ovikTarget(c.profile), c.want) << c.profile.value_or("(none)");
    }
}

TEST_F(OvikActionTest, CommandsChangeThePageTheyReach) {
    auto kb = board("cmdkb", 0x0BBB, 0x0001);
    const double before = kb->player->brightness();
    auto r = Lights::ovikAction("brightDown", std::string("0BBB:0001"));
    EXPECT_NEAR(kb->player->brightness(), before - 0.1, 1e-9);
    EXPECT_EQ(r.title, "cmdkb");
    EXPECT_EQ(r.text, "亮度 " + Lights::percentText(kb->player->brightness()));

    EXPECT_FALSE(kb->transform.flipH);
    r = kb->runOvik("toggleFlipH");
    EXPECT_TRUE(kb->transform.flipH);
    EXPECT_FALSE(kb->transform.flipV);
    EXPECT_EQ(r.text, "水平翻转 开");
    r = kb->runOvik("toggleFlipH");
    EXPECT_FALSE(kb->transform.flipH);
    EXPECT_EQ(r.text, "水平翻转 关");

    const double speed = kb->player->speed();
    kb->runOvik("speedUp");
    EXPECT_NEAR(kb->player->speed(), speed + 0.1, 1e-9);

    EXPECT_EQ(kb->runOvik("noSuchCommand").text, "这个功能还没做好");
}

}  // namespace
}  // namespace ovik::lightstest
