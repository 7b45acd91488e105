// Finding the lighting report id in a G5 interface's report descriptor.
#include "drivers/g5/g5_proto.h"

#include <gtest/gtest.h>

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik {
namespace {

using platform::HidDescriptorBuilder;

// One top-level collection (page, usage) holding a feature report of `bytes`
// data bytes (plus `extraBits`) under report id `rid`.
std::vector<uint8_t> collection(uint32_t page, uint32_t usage, uint8_t rid, size_t bytes,
                                uint32_t extraBits = 0) {
    HidDescriptorBuilder b;
    b.usagePage(page).usage(usage).collection(1).reportId(rid).featureBytes(bytes);
    if (extraBits) b.reportSize(1).reportCount(extraBits).feature(0x02);
    b.endCollection();
    return b;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct RidCase {
    const char* name;
    std::vector<uint8_t> descriptor;
    std::set<size_t> lengths;
    std::optional<uint8_t> only;
    std::optional<uint8_t> rid;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const RidCase& c, std::ostream* os) {
    *os << c.name;
}

class G5RidTest : public ::testing::TestWithParam<RidCase> {};

TEST_P(G5RidTest, FindsTheVendorFeatureReport) {
    const RidCase& c = GetParam();
    EXPECT_EQ(g5Rid(c.descriptor, c.lengths, c.only), c.rid);
}

std::vector<uint8_t> pushPop() {
    // Size 8 and count 519 are pushed, changed, and popped back before the
    // feature item.
    HidDescriptorBuilder b;
    b.usagePage(0xFF00).usage(1).collection(1).reportId(5);
    b.reportSize(8).reportCount(519).push().reportSize(1).reportCount(3).pop();
    b.usage(1).feature(0x02).endCollection();
    return b;
}

std::vector<uint8_t> withLongItem() {
    std::vector<uint8_t> d = {0xFE, 0x02, 0x00, 0xAA, 0xBB};  // a long item, skipped whole
    auto rest = collection(0xFF02, 1, 7, 519);
    d.insert(d.end(), rest.begin(), rest.end());
    return d;
}

std::vector<uint8_t> extendedUsage() {
    HidDescriptorBuilder b;
    // A four-byte usage carries its own page.
    b.usagePage(0x0001).extendedUsage(0xFF02, 0x0002).collection(1).reportId(4).featureBytes(519);
    b.endCollection();
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, G5RidTest,
    ::testing::Values(
        RidCase{"desktopPage", collection(0x0001, 6, 9, 519), {519}, {}, std::nullopt},
        RidCase{"ff02usage2", collection(0xFF02, 2, 9, 519), {519}, {}, 9},
        RidCase{"ff02usage1", collection(0xFF02, 1, 9, 519), {519}, {}, 9},
        RidCase{"ff00usage1", collection(0xFF00, 1, 9, 519), {519}, {}, 9},
        RidCase{"ff00usage2", collection(0xFF00, 2, 9, 519), {519}, {}, std::nullopt},
        RidCase{"smallest",
                join({collection(0xFF02, 2, 9, 519), collection(0xFF00, 1, 6, 519)}),
                {519},
                {},
                6},
        RidCase{"halfByte", collection(0xFF02, 2, 9, 519, 4), {519}, {}, std::nullopt},
        RidCase{"wrongLength", collection(0xFF02, 2, 9, 64), {519}, {}, std::nullopt},
        RidCase{"noReportId", collection(0xFF02, 2, 0, 519), {519}, {}, std::nullopt},
        RidCase{"pushPop", pushPop(), {519}, {}, 5},
        RidCase{"onlyRid",
                join({collection(0xFF02, 2, 6, 519), collection(0xFF00, 1, 9, 519)}),
                {519},
                uint8_t(9),
                9},
        RidCase{"onlyRidMissing", collection(0xFF02, 2, 9, 519), {519}, uint8_t(6), std::nullopt},
        RidCase{"rkG98wide", collection(0xFF00, 1, 6, 520), {520}, uint8_t(6), 6},
        RidCase{"longItem", withLongItem(), {519}, {}, 7},
        RidCase{"extended", extendedUsage(), {519}, {}, 4},
        RidCase{"truncated", std::vector<uint8_t>{0x06, 0x00}, {519}, {}, std::nullopt},
        RidCase{"empty", std::vector<uint8_t>{}, {519}, {}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(G5Rid, ALongItemInTheLastTwoBytesEndsTheWalk) {
    auto d = collection(0xFF02, 2, 9, 519);
    d.push_back(0xFE);
    d.push_back(0x40);
    EXPECT_EQ(g5Rid(d, {519}), 9);
    // An item that would run past the end stops the walk, keeping what came before.
    auto cut = collection(0xFF02, 2, 9, 519);
    cut.push_back(0x95);  // report count with no data byte
    EXPECT_EQ(g5Rid(cut, {519}), 9);
}

}  // namespace
}  // namespace ovik
