// The Aurora 65 NearLink entry: its row, place in the board list, presence,
// simulated stand-in, and the usage hints of the families of this driver
// set as the unplug hint shows them.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/board_list.h"
#include "drivers/asus/asus_aura_proto.h"
#include "drivers/asus/asus_tx75_proto.h"
#include "drivers/catalogue_sim.h"
#include "drivers/spark1/spark1_catalog.h"
#include "drivers/spark1/spark1_link.h"
#include "drivers/spark1/spark1_proto.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/will_terminate.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

using BoardRef = std::shared_ptr<const Board>;

// Checks the board's fixed values, then its position relative to two neighbours, so that other
// boards can be added without breaking the test.
TEST(Spark1Catalogue, EntryAsTabledAndInItsPlace) {
    platform::WillTerminate::resetForTesting();
    const BoardRef b = catalog::aurora65sl();
    EXPECT_EQ(b->id, "aurora65sl");
    EXPECT_EQ(b->title, "极光65 星闪版");
    EXPECT_EQ(b->vid, 0x1CA5);
    EXPECT_EQ(b->pid, 0x0F01);
    EXPECT_EQ(b->nkroID, -1);
    EXPECT_EQ(b->prefix, "lights.aurora65sl.");
    EXPECT_EQ(b->leds, 128);
    EXPECT_EQ(b->baseKeys, Spark1::keys());
    // The link is a temporary that lives until the end of this statement, so its raw pointer may
    // be tested here but not kept.
    EXPECT_NE(dynamic_cast<Spark1Link*>(b->makeLink().get()), nullptr);
    const auto boards = lightBoards();
    // Gives the position in the list, or the list's size when the id is absent. The last
    // comparison below therefore proves that the board is listed at all.
    const auto at = [&](const std::string& id) {
        return std::find_if(boards.begin(), boards.end(),
                            [&](const BoardRef& x) { return x->id == id; }) -
               boards.begin();
    };
    EXPECT_GT(at("aurora65sl"), at("aurora75pp"));
    EXPECT_LT(at("aurora65sl"), at("aula-f75"));
    EXPECT_LT(at("aurora65sl"), std::ptrdiff_t(boards.size()));
    platform::WillTerminate::resetForTesting();
}

TEST(Spark1Catalogue, SimulatedStandInIsTakenOverAndHandedBack) {
    // Reset at the start as well as at the end, because a failed ASSERT leaves the test before its
    // last line.
    platform::WillTerminate::resetForTesting();
    auto hid = platform::SimHid::create();
    // From here to the end of the test the catalogue looks for keyboards on the simulated service,
    // which is still empty at the next check.
    platform::ScopedHidService use(hid);
    EXPECT_FALSE(catalog::aurora65sl()->isPresent());
    const sim::SimFamily* family = nullptr;
    for (const auto& f : sim::simFamilies()) {
        if (std::count(f.boardIds.begin(), f.boardIds.end(), "aurora65sl") > 0) family = &f;
    }
    // Must stop the test here, since the pointer is dereferenced on the next line.
    ASSERT_NE(family, nullptr);
    const auto kb = family->make(*hid, "aurora65sl");
    // The same question as above now gets the opposite answer, because the family has put its
    // keyboard on the service.
    ASSERT_TRUE(catalog::aurora65sl()->isPresent());
    const auto link = catalog::aurora65sl()->makeLink();
    Frame f(kFrameBytes);
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 5 + 3);
    ASSERT_TRUE(link->send(f));
    const auto shown = kb->slotColors(128);
    for (const KeySlot& k : catalog::aurora65sl()->keys) {
        // Keys without a positive slot have no colour to compare. For the others, slot 5 means
        // bytes 15 to 17 in both the frame and the keyboard's colours.
        if (k.slot <= 0) continue;
        const size_t a = size_t(k.slot) * 3;
        EXPECT_EQ(Frame(shown.begin() + a, shown.begin() + a + 3),
                  Frame(f.begin() + a, f.begin() + a + 3))
            << k.name;
    }
    // Checked before the release too, so that the later true can only come from the release
    // itself.
    EXPECT_FALSE(kb->handedBack());
    link->release();
    EXPECT_TRUE(kb->handedBack());
    platform::WillTerminate::resetForTesting();
}

TEST(Spark1Catalogue, UnplugHintsComeFromTheDrivers) {
    // The issue is shared by the whole driver and outlives a link, so it is cleared before the
    // plain hint is read.
    Spark1::setIssue(std::nullopt);
    EXPECT_EQ(testing_support::hintOf("aurora65sl"), std::string(Spark1::hint));
    // With an issue set, the hint keeps its usual text and the issue is appended after a fixed
    // joining phrase.
    Spark1::setIssue(std::string(Spark1::needCustom));
    EXPECT_EQ(testing_support::hintOf("aurora65sl"),
              std::string(Spark1::hint) + "。现在：" + Spark1::needCustom);
    // Cleared again so that the issue does not reach later tests.
    Spark1::setIssue(std::nullopt);
    EXPECT_EQ(testing_support::hintOf("asus-tx75"), std::string(Tx75::hint));
    EXPECT_EQ(testing_support::hintOf("asus-azoth-omni"), std::string(AuraKb::omniHint));
    EXPECT_EQ(testing_support::hintOf("asus-scope2-1ab3"), std::string(AuraKb::hint));
}

}  // namespace
}  // namespace ovik
