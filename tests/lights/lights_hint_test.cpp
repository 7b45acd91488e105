// The lights controller gives its page the board's usage hint.
#include <gtest/gtest.h>

#include "boards/key_activity.h"
#include "drivers/feature/258a_catalog.h"
#include "drivers/g5/g5_catalog.h"
#include "drivers/k99/k99_catalog.h"
#include "lights/lights.h"
#include "platform/threads/clock.h"

namespace ovik {
namespace {

// The three controllers share one Env, so the texts can differ only through the board. A board
// without a hint gives nullopt, not an empty string. Each controller is a temporary that lives
// until its own check ends.
TEST(LightsHint, EachControllerAnswersForItsOwnBoard) {
    platform::FakeClock clock;
    KeyActivity activity{clock};
    const LightPlayer::Env env{&clock, &activity, false};
    EXPECT_EQ(Lights::make(catalog::f87pro(), env)->status.unplugHint(),
              "三模键盘拔线前先点「停止」，避免键盘卡住");
    EXPECT_EQ(Lights::make(catalog::rkT75(), env)->status.unplugHint(),
              "只支持插线，2.4G / 蓝牙不支持；先退出 RK 驱动；拔线前先点「停止」");
    EXPECT_EQ(Lights::make(catalog::k99(), env)->status.unplugHint(), std::nullopt);
}

}  // namespace
}  // namespace ovik
