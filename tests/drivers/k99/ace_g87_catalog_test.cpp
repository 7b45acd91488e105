// Catalogue entries of the ACE, G87 and GK102 keyboards: the rows, the links
// they build, their presence rules, and frames through each link to its
// simulated keyboard.
#include <gtest/gtest.h>

#include <optional>

#include "boards/extra_link.h"
#include "boards/unit_key_map.h"
#include "drivers/common/iface_gate.h"
#include "drivers/common/template_map.h"
#include "drivers/feature/f87pro_link.h"
#include "drivers/feature/sim/sim_feature_kb.h"
#include "drivers/k99/ace_g87_catalog.h"
#include "drivers/k99/ace_g87_link.h"
#include "drivers/k99/k99_link.h"
#include "drivers/k99/sim/sim_k99.h"
#include "drivers/feature_fixture.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;
using BoardRef = std::shared_ptr<const Board>;

// The link type makeLink() has to give: extraK99 is an ExtraLink wrapped around a K99Link, k99 is
// a bare K99Link, and feature is an F87ProLink.
enum class Kind { extraK99, k99, feature };

// The expected values of one board, filled by position in rows(), so the order of the fields
// matters. In that table nkro is -1 for the feature boards and 1 for the others.
struct Row {
    BoardRef board;
    const char* id;
    const char* title;
    int vid, pid, nkro;
    const char* prefix;
    int leds;
    Kind kind;
    KeySlots keys;
};

// The key maps are loaded here by name, apart from the boards, so a board built from the wrong map
// shows up as unequal keys. The ACE boards use UnitKeyMap and the G87 and GK102 boards
// KeyTemplate.
std::vector<Row> rows() {
    using namespace catalog;
    const auto unit = [](const char* n) { return UnitKeyMap::load(n).keys; };
    const auto tmpl = [](const char* n) { return KeyTemplate::load(n).keys; };
    return {
        {ace75(), "ace75", "ACE 75", 0x3837, 0x303C, 1, "lights.ace75.", 128, Kind::extraK99,
         unit("ace75_map")},
        {ace75k16(), "ace75k16", "ACE 75", 0x3837, 0x301D, 1, "lights.ace75.", 128, Kind::k99,
         unit("ace75_map")},
        {g87v1(), "g87v1", "G87 V1", 0x41E4, 0x2201, -1, "lights.g87v1.", 126, Kind::feature,
         tmpl("g87v1_map")},
        {g87v2(), "g87v2", "G87 V2 · 有线", 0x3837, 0x2015, 1, "lights.g87v2.", 128, Kind::extraK99,
         tmpl("g87v2_map")},
        {g87v2rx(), "g87v2rx", "G87 V2 · 2.4G", 0x3837, 0x3033, 1, "lights.g87v2.", 128,
         Kind::extraK99, tmpl("g87v2_map")},
        {g87v2k1(), "g87v2k1", "G87 V2 · 1K 有线", 0x3837, 0x201A, -1, "lights.g87v2k1.", 126,
         Kind::feature, tmpl("g87v2_1k_map")},
        {gk102(), "gk102", "GK102", 0x258A, 0x0049, -1, "lights.gk102.", 126, Kind::feature,
         tmpl("gk102_map")},
    };
}

TEST(AceG87Catalogue, SingleEntriesMatchTheirRows) {
    for (const auto& r : rows()) {
        SCOPED_TRACE(r.id);
        const Board& b = *r.board;
        EXPECT_EQ(b.id, r.id);
        EXPECT_EQ(b.title, r.title);
        EXPECT_EQ(b.vid, r.vid);
        EXPECT_EQ(b.pid, r.pid);
        EXPECT_EQ(b.nkroID, r.nkro);
        EXPECT_EQ(b.prefix, r.prefix);
        EXPECT_EQ(b.leds, r.leds);
        // Without this, a map that loaded empty on both sides would pass the comparison below.
        EXPECT_FALSE(r.keys.empty());
        EXPECT_EQ(b.baseKeys, r.keys);
        // This compares pointers, so it relies on g87v2rx() returning the same board object at
        // each call. The receiver's entry is the one row that also asks for a product name.
        EXPECT_EQ(b.productLike, r.board == catalog::g87v2rx()
                                     ? std::optional<std::string>("G87 V2")
                                     : std::nullopt);
        const auto link = b.makeLink();
        // The first link is still held here, so the second cannot reuse its address and look equal
        // by chance.
        EXPECT_NE(link, b.makeLink()) << "a new link each time";
        switch (r.kind) {
            case Kind::extraK99: {
                const auto extra = std::dynamic_pointer_cast<ExtraLink>(link);
                ASSERT_NE(extra, nullptr);
                EXPECT_NE(std::dynamic_pointer_cast<K99Link>(extra->inner), nullptr);
                break;
            }
            case Kind::k99:
                EXPECT_NE(std::dynamic_pointer_cast<K99Link>(link), nullptr);
                break;
            case Kind::feature:
                EXPECT_NE(std::dynamic_pointer_cast<F87ProLink>(link), nullptr);
                break;
        }
    }
}

// Finds the K99Link whether it is bare or inside an ExtraLink. If there is none, the expectation
// fails and default options come back, so the caller's checks go on without a null pointer. The
// result is a copy, which lets a caller pass a temporary link and use the options after it is
// gone.
K99Link::Options k99Options(const std::shared_ptr<FrameLink>& link) {
    auto k = std::dynamic_pointer_cast<K99Link>(link);
    if (auto e = std::dynamic_pointer_cast<ExtraLink>(link))
        k = std::dynamic_pointer_cast<K99Link>(e->inner);
    EXPECT_NE(k, nullptr);
    return k ? k->options() : K99Link::Options{};
}

TEST(AceG87Catalogue, MchoseLinksGetTheirIdsTagsAndFilters) {
    struct Case {
        BoardRef board;
        int vid, pid;
        const char* tag;
        std::optional<std::string> like;
        bool yields;
        ExtraLink::Pairs extra;
    };
    // The first number of a pair is the LED slot to fill and the second the slot whose colour it
    // takes: 45 and 61 both follow 53, the space bar's slot.
    const ExtraLink::Pairs space = {{45, 53}, {61, 53}};
    const Case cases[] = {
        {catalog::ace75(), 0x3837, 0x303C, "ace75", std::nullopt, false, ACE75::extra()},
        {catalog::ace75k16(), 0x3837, 0x301D, "ace75k16", std::nullopt, false, {}},
        {catalog::g87v2(), 0x3837, 0x2015, "g87v2", std::nullopt, false, space},
        {catalog::g87v2rx(), 0x3837, 0x3033, "g87v2rx", "G87 V2", true, space},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto link = c.board->makeLink();
        const auto o = k99Options(link);
        EXPECT_EQ(o.vid, c.vid);
        EXPECT_EQ(o.pid, c.pid);
        EXPECT_EQ(o.tag, c.tag);
        EXPECT_EQ(o.like, c.like);
        EXPECT_EQ(o.unlike, std::nullopt);
        EXPECT_FALSE(o.dither);
        // Whether a yield callback is set at all; what it answers is tested with simulated devices
        // in AceG87PresenceTest.
        EXPECT_EQ(bool(o.yield), c.yields);
        // A bare K99Link has no pair list, so this is skipped for ace75k16.
        if (auto e = std::dynamic_pointer_cast<ExtraLink>(link)) {
            EXPECT_EQ(e->extra, c.extra);
        }
    }
}

// The boards differ in head, length and keep-alive, while the gap, pacing and order checked at the
// end of the loop are the same for the three. The GK102 head has four bytes where the other two
// have eight.
TEST(AceG87Catalogue, FeatureLinksGetTheirHeadsLengthsAndKeepAlive) {
    struct Case {
        BoardRef board;
        const char* tag;
        Bytes head;
        std::optional<size_t> length;
        double keepAlive;
    };
    const Case cases[] = {
        {catalog::g87v1(), "g87v1", {0x06, 0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01}, 520, 0.2},
        {catalog::g87v2k1(),
         "g87v2k1",
         {0x09, 0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01},
         std::nullopt,
         3.0},
        {catalog::gk102(), "gk102", {0x08, 0x0A, 0x7A, 0x01}, std::nullopt, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto link = std::dynamic_pointer_cast<F87ProLink>(c.board->makeLink());
        ASSERT_NE(link, nullptr);
        const auto& p = link->params();
        EXPECT_EQ(p.tag, c.tag);
        EXPECT_EQ(p.head, c.head);
        EXPECT_EQ(p.length, c.length);
        EXPECT_DOUBLE_EQ(p.keepAlive, c.keepAlive);
        EXPECT_DOUBLE_EQ(p.minGap, 0.04);
        EXPECT_FALSE(p.used.has_value());
        EXPECT_FALSE(p.startPaced);
        EXPECT_EQ(p.order, (std::vector<int>{0, 1, 2}));
    }
}

// Rows are matched by position, so the catalogue's list, ACE68::models() and the table here must
// keep the same order. Several rows share a map or a title, which leaves the id to tell them
// apart: the prefix and the tag are both derived from it, as "lights.ace68pro." is from
// "ace68pro".
TEST(AceG87Catalogue, Ace68RowsShareMapsButNotIdsPrefixesOrTags) {
    struct R {
        const char *id, *title;
        int vid, pid;
        const char* map;
    };
    const R want[] = {
        {"ace68", "ACE 68", 0x41E4, 0x2114, "ace68_map"},
        {"ace68pro", "ACE 68 Pro", 0x41E4, 0x2116, "ace68_map"},
        {"ace68iii", "ACE 68", 0x3837, 0x3003, "ace68iii_map"},
        {"ace68v2", "ACE 68 V2", 0x3837, 0x3024, "ace68v2_map"},
        {"ace68turbo", "ACE 68 Turbo", 0x3837, 0x3028, "ace68turbo_map"},
        {"ace68turbo16k", "ACE 68 Turbo", 0x3837, 0x3026, "ace68turbo16k_map"},
        {"ace68gt", "ACE 68 GT", 0x3837, 0x3007, "ace68turbo16k_map"},
        {"ace68airii", "ACE 68 Air II", 0x41E4, 0x2120, "ace68_map"},
        {"ace68airiii", "ACE 68 Air III", 0x41E4, 0x2132, "ace68_map"},
        {"ace68air2", "ACE 68 Air 2", 0x3837, 0x300A, "ace68air2_map"},
    };
    const auto& list = catalog::ace68();
    // The loop indexes the table by the catalogue's size, so a longer catalogue would read past
    // its end.
    ASSERT_EQ(list.size(), std::size(want));
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& b = *list[i];
        const auto& w = want[i];
        SCOPED_TRACE(w.id);
        EXPECT_EQ(ACE68::models()[i].map, w.map);
        EXPECT_EQ(b.id, w.id);
        EXPECT_EQ(b.title, w.title);
        EXPECT_EQ(b.vid, w.vid);
        EXPECT_EQ(b.pid, w.pid);
        EXPECT_EQ(b.nkroID, 1);
        EXPECT_EQ(b.prefix, std::string("lights.") + w.id + ".");
        EXPECT_EQ(b.leds, 128);
        const auto loaded = UnitKeyMap::load(w.map);
        EXPECT_EQ(b.baseKeys, loaded.keys);
        const auto link = b.makeLink();
        // Maps without extra LEDs give a bare link.
        EXPECT_EQ(std::dynamic_pointer_cast<ExtraLink>(link) != nullptr, !loaded.extra.empty());
        const auto o = k99Options(link);
        EXPECT_EQ(o.tag, w.id);
        EXPECT_EQ(o.vid, w.vid);
        EXPECT_EQ(o.pid, w.pid);
        EXPECT_EQ(o.like, std::nullopt);
    }
}

// Simulated devices are added to the fixture's hid_, and presence is asked again after each
// change. G87V2 keeps state outside the fixture, so it is reset on both sides of a test; otherwise
// the once-only log line could already be spent by an earlier one.
class AceG87PresenceTest : public test::FeatureFixture {
  protected:
    AceG87PresenceTest() { G87V2::resetForTesting(); }
    ~AceG87PresenceTest() override { G87V2::resetForTesting(); }

    // Adds an interface that has ids, a usage and a feature report size but no keyboard behaviour
    // behind it. That is enough for the presence rules; tests that send frames use SimK99 or
    // SimFeatureKb instead.
    std::shared_ptr<platform::SimDevice> plain(uint32_t vid, uint32_t pid, size_t maxFeature = 0) {
        platform::SimDeviceProfile s;
        s.vendorId = vid;
        s.productId = pid;
        s.usagePage = 0xFF00;
        s.usage = 1;
        s.maxFeatureReportSize = maxFeature;
        return hid_->add(s);
    }
    // Keeps the standard receiver profile and changes just the product name, so a difference in
    // presence between two receivers comes from that name.
    sim::SimK99 receiver(const std::string& product) {
        sim::SimK99Profile s = sim::SimK99::receiverProfile();
        s.product = product;
        return sim::SimK99(*hid_, s);
    }
};

TEST_F(AceG87PresenceTest, TheCableOwnsTheG87V2AndTheReceiverLinkYields) {
    auto rx = receiver("G87 V2 2.4G");
    EXPECT_TRUE(catalog::g87v2rx()->isPresent());
    EXPECT_FALSE(catalog::g87v2()->isPresent());
    // The options are taken before the cable is plugged in. The same callback then has to answer
    // false and later true, which shows that it looks at the devices when called rather than when
    // the link was made.
    const auto o = k99Options(catalog::g87v2rx()->makeLink());
    ASSERT_TRUE(o.yield);
    EXPECT_FALSE(o.yield());

    auto cable = plain(0x3837, 0x2015);
    EXPECT_TRUE(catalog::g87v2()->isPresent());
    EXPECT_FALSE(catalog::g87v2rx()->isPresent());
    EXPECT_TRUE(o.yield());
    cable->unplug();
    EXPECT_TRUE(catalog::g87v2rx()->isPresent());
}

TEST_F(AceG87PresenceTest, TheReceiverEntryNeedsAG87V2BehindTheReceiver) {
    // This differs from the receiver in the test above by its product name alone: "G87 V2 2.4G"
    // contains the "G87 V2" the entry asks for, "K99 2.4G" does not.
    auto rx = receiver("K99 2.4G");
    EXPECT_FALSE(catalog::g87v2rx()->isPresent());
}

TEST_F(AceG87PresenceTest, FeatureInterfacesNeedTheirMinimumReportSize) {
    struct Case {
        BoardRef board;
        uint32_t vid, pid;
        // The largest report size that is still too small. For the GK102, 381 leaves the board
        // absent and 382 makes it present; the other two change between 519 and 520.
        size_t below;
    };
    const Case cases[] = {{catalog::gk102(), 0x258A, 0x0049, 381},
                          {catalog::g87v1(), 0x41E4, 0x2201, 519},
                          {catalog::g87v2k1(), 0x3837, 0x201A, 519}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board->id);
        auto small = plain(c.vid, c.pid, c.below);
        EXPECT_FALSE(c.board->isPresent());
        // The small interface stays plugged in beside this one, so the lookup below must choose by
        // size and not take the first with matching ids.
        auto big = plain(c.vid, c.pid, c.below + 1);
        EXPECT_TRUE(c.board->isPresent());
        EXPECT_EQ(featureIfaceAtLeast(int(c.vid), int(c.pid), c.below + 1, c.board->id),
                  big->ref());
    }
}

TEST_F(AceG87PresenceTest, AnInterfaceALinkHoldsComesFirst) {
    auto held = plain(0x258A, 0x0049, 100);  // too small to be found by size
    // With the claim in place, iface() must return this interface although its 100 bytes are below
    // the 382 the size rule needs.
    ByGate::claim(held->ref(), "gk102");
    EXPECT_EQ(GK102::iface(), held->ref());
}

TEST_F(AceG87PresenceTest, OnlyThe1kReceiverIsReportedOnce) {
    EXPECT_FALSE(G87V2::isRx1kOnly());
    auto rx = plain(0x3837, 0x201B);
    EXPECT_TRUE(G87V2::isRx1kOnly());
    // The second call must give the same answer without logging again, hence the count of one
    // below.
    EXPECT_TRUE(G87V2::isRx1kOnly());
    const std::string line =
        "[g87v2k1] 只插了 1K 版的 2.4G 接收器(3837:201B):无线做不了实时灯效,请插 USB 线";
    EXPECT_EQ(log_.count(line), 1);
    // 520 bytes is the size from which g87v2k1 counts as present; the receiver stays plugged in,
    // so it is the cable that ends the receiver-only state.
    auto cable = plain(0x3837, 0x201A, 520);
    EXPECT_FALSE(G87V2::isRx1kOnly());
}

TEST_F(AceG87PresenceTest, AceEntriesArePresentWithAnyInterfaceOfTheirIds) {
    EXPECT_FALSE(catalog::ace75()->isPresent());
    // Same vendor and title as ace75 but another product id, so ace75 must stay absent. No feature
    // report size is given: the ids suffice for these entries.
    auto k16 = plain(0x3837, 0x301D);
    EXPECT_FALSE(catalog::ace75()->isPresent());
    EXPECT_TRUE(catalog::ace75k16()->isPresent());
    auto airii = plain(0x41E4, 0x2120);
    for (const auto& b : catalog::ace68()) {
        EXPECT_EQ(b->isPresent(), b->id == "ace68airii") << b->id;
    }
}

TEST_F(AceG87PresenceTest, SpaceBarColourReachesBothSideLedsOfTheG87V2) {
    sim::SimK99Profile s = sim::SimK99::cableProfile();
    s.pid = 0x2015;
    s.product = "G87 V2";
    sim::SimK99 kb(*hid_, s);
    const auto link = catalog::g87v2()->makeLink();
    Frame f(kFrameBytes, 0);
    // A frame has three bytes per slot, red first, so this is byte 159 and turns slot 53 full red.
    f[53 * 3] = 0xFF;
    ASSERT_TRUE(link->send(f));
    const auto shown = kb.slotColors(128);
    for (int slot : {45, 53, 61}) {
        EXPECT_EQ((Bytes{shown.begin() + slot * 3, shown.begin() + slot * 3 + 3}),
                  (Bytes{0xFF, 0x00, 0x00}))
            << slot;
    }
    // Three 0xFF bytes in all, the red ones at 135, 159 and 183, so no further slot took the
    // colour.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0xFF), 3);
}

TEST_F(AceG87PresenceTest, Gk102FramesGoOutWithItsShortHead) {
    // The sizes fit together: a 4-byte head and 126 LEDs of 3 bytes make 4 + 378 = 382. With a
    // headLength of 8 the simulated keyboard would read the colours from the wrong offset.
    sim::SimFeatureKb kb(*hid_, {.vid = 0x258A,
                                 .pid = 0x0049,
                                 .reportId = 0x08,
                                 .featureSize = 382,
                                 .model = std::nullopt,
                                 .headLength = 4});
    const auto link = catalog::gk102()->makeLink();
    const Frame f = test::rampFrame(7);
    ASSERT_TRUE(link->send(f));
    const auto w = kb.device()->features();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].bytes.size(), 382u);
    EXPECT_EQ((Bytes{w[0].bytes.begin(), w[0].bytes.begin() + 4}), (Bytes{0x08, 0x0A, 0x7A, 0x01}));
    // The frame is compared up to byte 378, the end of the 126 LEDs this keyboard has.
    EXPECT_EQ(kb.leds(), Frame(f.begin(), f.begin() + 378));
    EXPECT_EQ(kb.strangeWrites(), 0);
    // Releasing the link must give the lighting back to the keyboard, which the simulated one
    // records.
    link->release();
    EXPECT_TRUE(kb.handedBack());
}

}  // namespace
}  // namespace ovik
