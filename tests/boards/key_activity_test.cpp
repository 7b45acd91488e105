#include "boards/key_activity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "boards/lights_log.h"
#include "platform/data_dir.h"
#include "platform/settings.h"

namespace ovik {
namespace {

TEST(KeyActivity, MinutesKeyOfTheK99IsTheGlobalOne) {
    EXPECT_EQ(KeyActivity::minutesKey("k99"), "lights.idleMinutes");
    EXPECT_EQ(KeyActivity::minutesKey("f98"), "lights.f98.idleMinutes");
}

TEST(KeyActivity, MinutesDefaultToTwoForWirelessBoardsOnly) {
    struct Case {
        const char* id;
        double minutes;
    };
    for (const Case& c :
         {Case{"k99", 2}, Case{"f98", 2}, Case{"g87v2rx", 2}, Case{"yunzii-al98pro-24g", 2},
          Case{"aula-nova98-24g", 2}, Case{"made68v2", 0}}) {
        EXPECT_EQ(KeyActivity::minutes(c.id), c.minutes) << c.id;
    }
    platform::settings().set("lights.f98.idleMinutes", 0.0);
    EXPECT_EQ(KeyActivity::minutes("f98"), 0.0);
    EXPECT_TRUE(std::isinf(KeyActivity::limit("f98")));
    platform::settings().set("lights.made68v2.idleMinutes", 1.5);
    EXPECT_EQ(KeyActivity::limit("made68v2"), 90.0);
    platform::settings().remove("lights.f98.idleMinutes");
    platform::settings().remove("lights.made68v2.idleMinutes");
}

TEST(KeyActivity, IdleCountsFromTheLastInputAndLogsLongGaps) {
    const auto path = platform::dataDir() / "activity-log.txt";
    LightsLog::setPathForTesting(path);
    platform::FakeClock clock;
    KeyActivity activity(clock);
    activity.start("kb", 1, 2);
    EXPECT_EQ(activity.idle("kb"), 0.0);  // never touched
    activity.touch("kb");
    clock.advance(30);
    activity.touch("kb");  // exactly 30 s: no line
    clock.advance(90.7);
    EXPECT_NEAR(activity.idle("kb"), 90.7, 1e-6);
    EXPECT_FALSE(activity.isIdle("kb"));  // no limit for this board
    activity.touch("kb");
    EXPECT_EQ(activity.idle("kb"), 0.0);

    LightsLog::flush();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    LightsLog::setPathForTesting({});
    std::filesystem::remove(path);
    EXPECT_EQ(text.str().find("距上次 30 秒"), std::string::npos);
    EXPECT_NE(text.str().find("[kb] 收到按键,距上次 90 秒"), std::string::npos);
}

}  // namespace
}  // namespace ovik
