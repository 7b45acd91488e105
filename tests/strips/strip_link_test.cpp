// The link assembly hands the strip zones to links that drive strips, and to
// no other link.
#include <gtest/gtest.h>

#include <memory>

#include "boards/board.h"
#include "boards/calibration_file.h"
#include "boards/extra_link.h"
#include "boards/link_sinks.h"
#include "boards/recording_link.h"
#include "strips/hive_strip_render.h"

namespace ovik {
namespace {

// A driver link with a strips slot, which keeps a renderer made from what
// the assembly hands it, as the strip boards' link does.
class StripLink : public test::MinimalLink, public StripSink {
  public:
    std::shared_ptr<HiveStripRender> strips;
    int sets = 0;
    void setStrips(const std::vector<std::shared_ptr<const HiveZone>>& zones,
                   const std::string& prefix, int64_t keyLeds) override {
        strips = std::make_shared<HiveStripRender>(zones, prefix, keyLeds);
        ++sets;
    }
};

std::vector<std::shared_ptr<const HiveZone>> twoZones() {
    auto a = std::make_shared<HiveZone>();
    a->id = "rear";
    a->leds = {90, 91};
    a->segs = {{90, 91}};
    a->loopPos = a->localPos = {0, 1};
    auto b = std::make_shared<HiveZone>(*a);
    b->id = "side";
    b->leds = b->segs[0] = {92, 93};
    return {a, b};
}

Board boardWith(const std::string& id, std::shared_ptr<FrameLink> link) {
    const KeySlots keys = {KeySlot{20, "Space", 44, Rect{0, 0, 60, 10}}};
    return Board(
        id, id, keys, 0x3854, 0, -1, "lights." + id + ".", [link] { return link; },
        [] { return true; });
}

class CalLinkStrips : public test::CalibrationFiles {};

TEST_F(CalLinkStrips, StripLinkGetsARendererOfTheBoardsZones) {
    auto link = std::make_shared<StripLink>();
    Board b = boardWith("strip-link", link);
    b.withLeds(90).withStrips(twoZones());
    EXPECT_EQ(b.calLink(), link);
    ASSERT_EQ(link->sets, 1);
    ASSERT_NE(link->strips, nullptr);
    EXPECT_EQ(link->strips->zones, b.strips);
    EXPECT_EQ(link->strips->prefix, "lights.strip-link.");
    EXPECT_EQ(link->strips->keyLeds, 90);
    EXPECT_EQ(link->strips->keys, (std::vector<std::string>{"lights.strip-link.strip.rear.",
                                                            "lights.strip-link.strip.side."}));
}

TEST_F(CalLinkStrips, NoRendererWithoutZonesOrForOtherLinks) {
    // A strip link on a board without zones.
    auto bare = std::make_shared<StripLink>();
    boardWith("strip-none", bare).calLink();
    EXPECT_EQ(bare->sets, 0);

    // Zones, but a link of another kind.
    auto other = std::make_shared<test::RecordingLink>();
    Board b = boardWith("strip-other", other);
    b.withStrips(twoZones());
    EXPECT_EQ(b.calLink(), other);

    // Zones, but makeLink already wrapped the strip link.
    auto inner = std::make_shared<StripLink>();
    auto wrapped = std::make_shared<ExtraLink>(inner, ExtraLink::Pairs{{30, 20}});
    Board w = boardWith("strip-wrapped", wrapped);
    w.withStrips(twoZones());
    EXPECT_EQ(w.calLink(), wrapped);
    EXPECT_EQ(inner->sets, 0);
}

TEST_F(CalLinkStrips, CalibrationWrapsTheLinkThatCarriesTheRenderer) {
    write("strip-cal", "{\"board\": \"x\", \"title\": \"X\", \"slots\": {\"20\": 44, \"22\": 44}}");
    auto link = std::make_shared<StripLink>();
    Board b = boardWith("strip-cal", link);
    b.withStrips(twoZones());
    auto extra = std::dynamic_pointer_cast<ExtraLink>(b.calLink());
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->inner, link);
    EXPECT_NE(link->strips, nullptr);
}

}  // namespace
}  // namespace ovik
