// A board resumes a stored light show or zoned effect by its name.
#include <gtest/gtest.h>

#include "boards/key_activity.h"
#include "zones/custom_fx_store.h"
#include "drivers/k99/k99_catalog.h"
#include "light_show/light_show_store.h"
#include "lights/lights.h"
#include "platform/threads/clock.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

using platform::settings;

TEST(LightsResumeStored, ShowsAndZonedEffectsResume) {
    // Declared before every Lights below, so both outlive them: env carries raw pointers to the
    // clock and the activity.
    platform::FakeClock clock;
    KeyActivity activity{clock};
    const LightPlayer::Env env{&clock, &activity, false};
    const auto& board = catalog::k99();
    // All three Lights are made for the same board, so they share this one key.
    const std::string last = board->prefix + "last";

    auto lights = Lights::make(board, env);
    // Written after make, so resume has to read the key itself. The value carries two prefixes:
    // the reactive one is dropped, and "灯光秀:深海潜行" stays as the effect's name.
    settings().set(last, std::string(LightsCatalog::kReactivePrefix) + "灯光秀:深海潜行");
    lights->resume();
    EXPECT_EQ(lights->player->state().currentName(), "灯光秀:深海潜行");

    CustomDef d;
    d.name = "续播";
    d.zones.push_back({"z", {CustomDef::KeyId::hid(4)}, "纯色", 1, std::string("#00FF00")});
    CustomFxStore::shared().put(d, std::nullopt);
    auto again = Lights::make(board, env);
    settings().set(last, std::string(LightsCatalog::kReactivePrefix) + "我的:续播");
    again->resume();
    EXPECT_EQ(again->player->state().currentName(), "我的:续播");

    // A stored name that no longer exists plays nothing.
    CustomFxStore::shared().remove("续播");
    // The key still holds "我的:续播" from the step above, whose effect has just been removed.
    auto gone = Lights::make(board, env);
    gone->resume();
    EXPECT_FALSE(gone->player->state().playing());

    lights->player->stop();
    again->player->stop();
    // The settings are shared by the whole process, so a leftover key could reach later tests.
    settings().remove(last);
}

}  // namespace
}  // namespace ovik
