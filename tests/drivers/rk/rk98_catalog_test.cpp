// The RK98 model table, its interface finder and its catalogue entries.
#include <gtest/gtest.h>

#include "drivers/common/template_map.h"
#include "drivers/rk/rk98_catalog.h"
#include "drivers/rk/rk98_link.h"
#include "drivers/rk/rk98_proto.h"
#include "drivers/rk/sim/sim_rk98.h"
#include "drivers/feature_fixture.h"

namespace ovik {
namespace {

using Bytes = std::vector<uint8_t>;

// A vendor collection with feature report `id` of `count` bytes, written
// item by item.
Bytes descriptor(uint8_t id, uint8_t count) {
    return {0x06, 0x00, 0xFF,  // usage page FF00
            0x09, 0x01, 0xA1, 0x01,  // usage 1, application collection
            0x85, id,   0x75, 0x08, 0x95, count, 0x09, 0x01, 0xB1, 0x02,  // feature
            0xC0};
}

TEST(RK98FeatureBytes, MeasuresTheFeatureReportOfTheGivenId) {
    EXPECT_EQ(RK98Proto::featureBytes(descriptor(10, 64), 10), 64u);
    EXPECT_EQ(RK98Proto::featureBytes(descriptor(10, 63), 10), 63u);
    EXPECT_EQ(RK98Proto::featureBytes(descriptor(9, 64), 10), 0u);
    EXPECT_EQ(RK98Proto::featureBytes(Bytes{}, 10), 0u);

    // Two feature items under report 10 add up; an input item does not count.
    Bytes two = {0x85, 0x0A, 0x75, 0x08, 0x95, 0x20, 0xB1, 0x02, 0x81, 0x02,
                 0x95, 0x21, 0xB1, 0x02};
    EXPECT_EQ(RK98Proto::featureBytes(two, 10), 65u);
    // Four-byte data (size code 3) and report sizes in bits.
    Bytes wide = {0x87, 0x0A, 0x00, 0x00, 0x00, 0x75, 0x01, 0x97, 0x00, 0x02, 0x00, 0x00,
                  0xB1, 0x02};
    EXPECT_EQ(RK98Proto::featureBytes(wide, 10), 64u);
}

TEST(RK98FeatureBytes, PopRestoresTheStateThatPushSaved) {
    // Push under id 0, report 10 and its feature, pop: the later feature item
    // falls under the restored id 0 and does not count for 10.
    Bytes d = {0x75, 0x08, 0x95, 0x10, 0xA4, 0x85, 0x0A, 0x95, 0x40, 0xB1, 0x02,
               0xB4, 0xB1, 0x02};
    EXPECT_EQ(RK98Proto::featureBytes(d, 10), 64u);
    EXPECT_EQ(RK98Proto::featureBytes(d, 0), 16u);
    // A pop with nothing pushed changes nothing.
    Bytes lone = {0xB4, 0x85, 0x0A, 0x75, 0x08, 0x95, 0x40, 0xB1, 0x02};
    EXPECT_EQ(RK98Proto::featureBytes(lone, 10), 64u);
}

TEST(RK98FeatureBytes, LongItemsAreSkippedAndTruncationEndsTheWalk) {
    Bytes d = {0xFE, 0x02, 0x10, 0xAA, 0xBB};  // a long item with two data bytes
    const Bytes rest = descriptor(10, 64);
    d.insert(d.end(), rest.begin(), rest.end());
    EXPECT_EQ(RK98Proto::featureBytes(d, 10), 64u);

    Bytes tail = descriptor(10, 64);
    tail.push_back(0xFE);
    tail.push_back(0x05);
    EXPECT_EQ(RK98Proto::featureBytes(tail, 10), 64u) << "a long item in the last two bytes ends it";

    Bytes cut = {0x85, 0x0A, 0x75, 0x08, 0x95, 0x40, 0xB2, 0x02};  // feature item's data cut short
    EXPECT_EQ(RK98Proto::featureBytes(cut, 10), 0u);
}

class RK98ModelTest : public test::FeatureFixture {};

TEST_F(RK98ModelTest, InterfaceNeedsAFrameSizedReport10) {
    sim::SimRK98 small(*hid_, {.pid = 0x00C1, .featureBytes = 63});
    EXPECT_EQ(RK98::iface(0x00C1), nullptr);
    EXPECT_FALSE(RK98::isPresent(0x00C1));
    sim::SimRK98 good(*hid_, {.pid = 0x00C1, .featureBytes = 64});
    EXPECT_EQ(RK98::iface(0x00C1), good.device()->ref());
    EXPECT_TRUE(RK98::isPresent(0x00C1));
    EXPECT_FALSE(RK98::isPresent(0x0173));
}

TEST_F(RK98ModelTest, WithoutADescriptorTheLargestFeatureReportDecides) {
    struct Case {
        size_t max;
        bool taken;
    };
    const Case cases[] = {{64, false}, {65, true}, {381, true}, {382, false}};
    uint32_t pid = 0x0100;
    for (const auto& c : cases) {
        sim::SimRK98 kb(*hid_, {.pid = pid, .hideDescriptor = true, .maxFeatureReportSize = c.max});
        EXPECT_EQ(RK98::iface(int(pid)) != nullptr, c.taken) << c.max;
        ++pid;
    }
}

TEST(RK98Catalogue, OneEntryPerProductIdSharingOnePrefix) {
    const auto& list = catalog::rk98();
    ASSERT_EQ(list.size(), 3u);
    const struct {
        const char* id;
        int pid;
    } rows[] = {{"rk98", 0x00C1}, {"rk98-0173", 0x0173}, {"rk98-01af", 0x01AF}};
    for (size_t i = 0; i < 3; ++i) {
        const auto& b = *list[i];
        EXPECT_EQ(b.id, rows[i].id);
        EXPECT_EQ(b.title, "RK98");
        EXPECT_EQ(b.vid, 0x258A);
        EXPECT_EQ(b.pid, rows[i].pid);
        EXPECT_EQ(b.nkroID, -1);
        EXPECT_EQ(b.prefix, "lights.rk98.");
        EXPECT_EQ(b.leds, 126);
        EXPECT_EQ(b.baseKeys, KeyTemplate::load("rk98_map").keys);
        const auto link = std::dynamic_pointer_cast<RK98Link>(b.makeLink());
        ASSERT_NE(link, nullptr) << b.id;
        EXPECT_EQ(link->pid(), rows[i].pid);
        EXPECT_EQ(link->tag(), rows[i].id);
        EXPECT_NE(b.makeLink(), b.makeLink()) << "a new link each time";
    }
}

TEST_F(RK98ModelTest, EntriesArePresentOnlyWithTheirOwnProduct) {
    sim::SimRK98 kb(*hid_, {.pid = 0x0173});
    const auto& list = catalog::rk98();
    EXPECT_FALSE(list[0]->isPresent());
    EXPECT_TRUE(list[1]->isPresent());
    EXPECT_FALSE(list[2]->isPresent());
}

}  // namespace
}  // namespace ovik
