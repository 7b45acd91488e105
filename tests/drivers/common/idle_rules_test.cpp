// What each family declares about its keyboards' idleness: which keyboards
// sleep when untouched, where their idle minutes are stored, and which
// keyboard pauses each receiver's battery query.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/board_list.h"
#include "boards/key_activity.h"
#include "drivers/aula/al98_rx_link.h"
#include "drivers/aula/aula_catalog.h"
#include "drivers/aula/aula_rx_link.h"
#include "drivers/k99/ace_g87_catalog.h"
#include "drivers/k99/k99_catalog.h"
#include "drivers/k99/mchose_rx_link.h"
#include "platform/threads/clock.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

// Every board of the catalogue: the wireless ones are exactly these, and
// only the K99 V3 keeps its minutes under a key other than its own. A board
// that lost or gained either trait fails here.
TEST(IdleRules, TheCatalogueDeclaresWhichBoardsSleepAndWhereTheirMinutesAre) {
    const std::map<std::string, IdleRule> declared = {
        {"k99", {"lights.idleMinutes", true}},
        {"g87v2rx", {"lights.g87v2rx.idleMinutes", true}},
        {"yunzii-al98pro-24g", {"lights.yunzii-al98pro-24g.idleMinutes", true}},
        {"aula-nova98-24g", {"lights.aula-nova98-24g.idleMinutes", true}},
    };
    size_t seen = 0;
    for (const auto& b : lightBoards()) {
        SCOPED_TRACE(b->id);
        if (const auto it = declared.find(b->id); it != declared.end()) {
            ++seen;
            EXPECT_EQ(b->idle.minutesKey, it->second.minutesKey);
            EXPECT_TRUE(b->idle.wireless);
        } else {
            EXPECT_EQ(b->idle.minutesKey, "lights." + b->id + ".idleMinutes");
            EXPECT_FALSE(b->idle.wireless);
        }
    }
    EXPECT_EQ(seen, declared.size()) << "a declared board is missing from the catalogue";
}

// The minutes as the player, the page and the state file read them.
TEST(IdleRules, TheK99ReadsTheKeyUsersFilesHaveAndItsCableItsOwn) {
    const IdleRule& rx = catalog::k99()->idle;
    const IdleRule& cable = catalog::k99wired()->idle;
    EXPECT_EQ(KeyActivity::minutes(rx), 2.0);
    EXPECT_EQ(KeyActivity::minutes(cable), 0.0);
    platform::settings().set("lights.idleMinutes", 7.0);
    platform::settings().set("lights.k99.idleMinutes", 3.0);  // never read
    EXPECT_EQ(KeyActivity::minutes(rx), 7.0);
    EXPECT_EQ(KeyActivity::limit(rx), 420.0);
    EXPECT_EQ(KeyActivity::minutes(cable), 0.0);
    platform::settings().set("lights.k99wired.idleMinutes", 4.0);
    EXPECT_EQ(KeyActivity::minutes(cable), 4.0);
    platform::settings().remove("lights.idleMinutes");
    platform::settings().remove("lights.k99.idleMinutes");
    platform::settings().remove("lights.k99wired.idleMinutes");
}

class ReceiverSleepers : public testing::Test {
  protected:
    platform::FakeClock clock{1000.0};
    KeyActivity activity{clock};
};

// The G87 V2 and the K99 share the receiver: while the G87 V2 sleeps its
// idleness decides, whatever the K99 does.
TEST_F(ReceiverSleepers, TheMchoseQueryFollowsTheG87WhileItSleeps) {
    const ReceiverQuery q = Mchose::receiverQuery();
    ASSERT_TRUE(q.sleeper);
    IdleSubject s = q.sleeper(activity);
    EXPECT_EQ(s.id, "k99");
    EXPECT_EQ(s.rule, (IdleRule{"lights.idleMinutes", true}));
    activity.touch("g87v2rx");
    activity.touch("k99");
    clock.advance(5 * 60);
    activity.touch("k99");
    s = q.sleeper(activity);
    EXPECT_EQ(s.id, "g87v2rx") << "whatever the K99 does";
    EXPECT_EQ(s.rule, (IdleRule{"lights.g87v2rx.idleMinutes", true}));
    activity.touch("g87v2rx");
    EXPECT_EQ(q.sleeper(activity).id, "k99");
}

TEST_F(ReceiverSleepers, TheF98AndAl98QueriesNameTheirKeyboards) {
    const ReceiverQuery f98 = Aula::receiverQuery();
    const IdleSubject f = f98.sleeper(activity);
    EXPECT_EQ(f.id, "f98");
    EXPECT_EQ(f.rule, (IdleRule{"lights.f98.idleMinutes", true}));
    EXPECT_EQ(Aula::keyboard().id, "f98");
    // Its preparation starts tracking the keyboard: idle from then on.
    ASSERT_TRUE(f98.prepare);
    clock.advance(10);
    f98.prepare(activity);
    clock.advance(150);
    EXPECT_DOUBLE_EQ(activity.idle("f98"), 150);
    EXPECT_TRUE(activity.isIdle(f));

    const IdleSubject a = AL98Rx::receiverQuery().sleeper(activity);
    EXPECT_EQ(a.id, "yunzii-al98pro-24g");
    EXPECT_EQ(a.rule, (IdleRule{"lights.yunzii-al98pro-24g.idleMinutes", true}));
    EXPECT_FALSE(AL98Rx::receiverQuery().prepare);
}

}  // namespace
}  // namespace ovik
