#include "platform/hid/hid_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik::platform {
namespace {

using Bytes = std::vector<uint8_t>;
using Ids = std::vector<uint8_t>;
using Pairs = std::vector<HidUsagePair>;
using Status = HidDescriptorInfo::Status;

// clang-format off
// A standard boot keyboard: modifiers, reserved byte, six key codes; five
// LED bits padded to a byte.
const Bytes kBootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,                    // Generic Desktop / Keyboard
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02,                    // 8 modifier bits
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,                    // reserved byte
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05,
    0x91, 0x02,                                            // 5 LED bits
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01,                    // 3 bits padding
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x26, 0xFF, 0x00,
    0x05, 0x07, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x81, 0x00,  // 6 key codes
    0xC0,
};

// A gaming keyboard: a boot-style report (id 1), an N-key-rollover bitmap
// report (id 6) and a vendor collection on page 0xFF00 with 64-byte input
// and output reports (id 9).
const Bytes kNkroKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,
    0x85, 0x01,                                            // Report ID 1
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02,
    0x75, 0x08, 0x95, 0x01, 0x81, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x95, 0x05, 0x75, 0x01, 0x91, 0x02,
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01,
    0x05, 0x07, 0x19, 0x00, 0x29, 0xFF, 0x15, 0x00, 0x26, 0xFF, 0x00,
    0x75, 0x08, 0x95, 0x06, 0x81, 0x00,
    0xC0,
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,
    0x85, 0x06,                                            // Report ID 6
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02,                    // modifiers
    0x19, 0x00, 0x29, 0xEF, 0x95, 0xF0, 0x81, 0x02,        // 240-bit key bitmap
    0xC0,
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,              // Vendor 0xFF00 / 1
    0x85, 0x09,                                            // Report ID 9
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40,
    0x09, 0x02, 0x81, 0x02,                                // 64 bytes in
    0x95, 0x40, 0x09, 0x03, 0x91, 0x02,                    // 64 bytes out
    0xC0,
};

// Media keys (consumer control, id 2), power keys (system control, id 3) and
// a vendor channel with feature and input reports (id 4).
const Bytes kMultiReport = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,
    0x85, 0x02,
    0x19, 0x00, 0x2A, 0x3C, 0x02, 0x15, 0x00, 0x26, 0x3C, 0x02,
    0x75, 0x10, 0x95, 0x01, 0x81, 0x00,                    // one 16-bit usage
    0xC0,
    0x05, 0x01, 0x09, 0x80, 0xA1, 0x01,
    0x85, 0x03,
    0x19, 0x81, 0x29, 0x83, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x03, 0x81, 0x02,                    // 3 bits
    0x95, 0x05, 0x81, 0x01,                                // 5 bits padding
    0xC0,
    0x06, 0x60, 0xFF, 0x09, 0x61, 0xA1, 0x01,
    0x85, 0x04,
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x20,
    0x09, 0x62, 0xB1, 0x02,                                // 32 bytes feature
    0x09, 0x63, 0x81, 0x02,                                // 32 bytes in
    0xC0,
};

// Push/Pop: the report size and count pushed come back after the Pop.
const Bytes kPushPop = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
    0x75, 0x08, 0x95, 0x02,                                // size 8, count 2
    0xA4,                                                  // Push
    0x75, 0x10, 0x95, 0x04, 0x09, 0x02, 0x81, 0x02,        // 4 x 16 bits = 8 bytes
    0xB4,                                                  // Pop
    0x09, 0x03, 0x81, 0x02,                                // 2 x 8 bits = 2 bytes
    0xC0,
};

// A 32-bit usage carries its own page, whatever Usage Page is in force.
const Bytes kExtendedUsage = {
    0x06, 0x00, 0xFF,
    0x0B, 0x01, 0x00, 0x0C, 0x00,                          // Usage 0x000C0001
    0xA1, 0x01,
    0x75, 0x08, 0x95, 0x03, 0x81, 0x02,
    0xC0,
};

// Some firmware writes the usage before its page.
const Bytes kPageAfterUsage = {
    0x09, 0x06, 0x05, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0xC0,
};

// Two usages before the collection, the second on another page: the
// collection is the first usage on the page it was declared with. A long
// item between them changes nothing.
const Bytes kTwoUsagesBeforeCollection = {
    0x05, 0x01, 0x09, 0x06,                                // Generic Desktop: Keyboard
    0xFE, 0x01, 0x20, 0x55,                                // long item
    0x05, 0x0C, 0x09, 0x01,                                // Consumer: Control
    0xA1, 0x01, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02, 0xC0,
};

// Items whose data sizes are 2 and 4 bytes, and a long item, all skipped
// cleanly between the parts that matter.
const Bytes kLongAndWide = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,
    0xFE, 0x02, 0x10, 0xAA, 0xBB,                          // long item
    0x17, 0x00, 0x00, 0x00, 0x80,                          // Logical Minimum, 4 bytes
    0x27, 0xFF, 0xFF, 0xFF, 0x7F,                          // Logical Maximum, 4 bytes
    0x75, 0x20, 0x95, 0x01, 0x81, 0x06,                    // one 32-bit field
    0xC0,
};

// Reports that end part-way through a byte, with no padding item: the last
// byte still goes out. Input 3 + 8 = 11 bits (2 bytes), output 4 bits (1 byte).
const Bytes kUnpadded = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,              // Vendor 0xFF00 / 1
    0x75, 0x01, 0x95, 0x03, 0x09, 0x02, 0x81, 0x02,        // 3 bits in
    0x75, 0x08, 0x95, 0x01, 0x09, 0x03, 0x81, 0x02,        // 8 bits in
    0x75, 0x04, 0x95, 0x01, 0x09, 0x04, 0x91, 0x02,        // 4 bits out
    0xC0,
};

// The same with a report id: feature 2 x 8 + 1 = 17 bits (3 bytes) after the
// id byte, input a lone bit (1 byte) after it.
const Bytes kUnpaddedNumbered = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
    0x85, 0x05,                                            // Report ID 5
    0x75, 0x08, 0x95, 0x02, 0x09, 0x02, 0xB1, 0x02,        // 16 bits feature
    0x75, 0x01, 0x95, 0x01, 0x09, 0x03, 0xB1, 0x02,        // 1 bit feature
    0x09, 0x04, 0x81, 0x02,                                // 1 bit in
    0xC0,
};

// clang-format on

struct Case {
    std::string name;
    Bytes bytes;
    Status status;
    Pairs collections;
    bool hasPrimary;
    HidUsagePair primary;
    bool usesIds;
    Ids in, out, feature;
    size_t maxIn, maxOut, maxFeature;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

Bytes cut(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<long>(n));
}

std::vector<Case> cases() {
    return {
        {"bootKeyboard",
         kBootKeyboard,
         Status::ok,
         {{1, 6}},
         true,
         {1, 6},
         false,
         {0},
         {0},
         {},
         8,
         1,
         0},
        {"nkroWithVendor",
         kNkroKeyboard,
         Status::ok,
         {{1, 6}, {1, 6}, {0xFF00, 1}},
         true,
         {1, 6},
         true,
         {1, 6, 9},
         {1, 9},
         {},
         65,
         65,
         0},
        {"multiReportId",
         kMultiReport,
         Status::ok,
         {{0x0C, 1}, {1, 0x80}, {0xFF60, 0x61}},
         true,
         {0x0C, 1},
         true,
         {2, 3, 4},
         {},
         {4},
         33,
         0,
         33},
        {"pushPop",
         kPushPop,
         Status::ok,
         {{0xFF00, 1}},
         true,
         {0xFF00, 1},
         false,
         {0},
         {},
         {},
         10,
         0,
         0},
        {"extendedUsage",
         kExtendedUsage,
         Status::ok,
         {{0x0C, 1}},
         true,
         {0x0C, 1},
         false,
         {0},
         {},
         {},
         3,
         0,
         0},
        {"pageAfterUsage",
         kPageAfterUsage,
         Status::ok,
         {{1, 6}},
         true,
         {1, 6},
         false,
         {0},
         {},
         {},
         8,
         0,
         0},
        {"twoUsagesBeforeCollection",
         kTwoUsagesBeforeCollection,
         Status::ok,
         {{1, 6}},
         true,
         {1, 6},
         false,
         {0},
         {},
         {},
         2,
         0,
         0},
        {"longAndWideItems",
         kLongAndWide,
         Status::ok,
         {{1, 2}},
         true,
         {1, 2},
         false,
         {0},
         {},
         {},
         4,
         0,
         0},
        {"unpaddedReports",
         kUnpadded,
         Status::ok,
         {{0xFF00, 1}},
         true,
         {0xFF00, 1},
         false,
         {0},
         {0},
         {},
         2,
         1,
         0},
        {"unpaddedNumberedReports",
         kUnpaddedNumbered,
         Status::ok,
         {{0xFF00, 1}},
         true,
         {0xFF00, 1},
         true,
         {5},
         {},
         {5},
         2,
         0,
         4},
        {"empty", {}, Status::ok, {}, false, {0, 0}, false, {}, {}, {}, 0, 0, 0},
        // Cut inside the last Logical Maximum (26 FF | 00): the modifier,
        // reserved and LED items are kept.
        {"truncatedItem",
         cut(kBootKeyboard, 54),
         Status::truncated,
         {{1, 6}},
         true,
         {1, 6},
         false,
         {0},
         {0},
         {},
         2,
         1,
         0},
        {"truncatedLongItem",
         {0x05, 0x01, 0xFE, 0x10, 0x00, 0x01},
         Status::truncated,
         {},
         false,
         {0, 0},
         false,
         {},
         {},
         {},
         0,
         0,
         0},
        {"endWithoutCollection",
         {0xC0, 0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0},
         Status::unbalanced,
         {{1, 6}},
         true,
         {1, 6},
         false,
         {},
         {},
         {},
         0,
         0,
         0},
        {"collectionLeftOpen",
         cut(kNkroKeyboard, 24),
         Status::unbalanced,
         {{1, 6}},
         true,
         {1, 6},
         true,
         {1},
         {},
         {},
         2,
         0,
         0},
        {"popWithoutPush",
         {0xB4, 0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0},
         Status::badStack,
         {{1, 6}},
         true,
         {1, 6},
         false,
         {},
         {},
         {},
         0,
         0,
         0},
        // 0x7FFFFFFF fields of 8 bits: refused, nothing counted.
        {"absurdCount",
         {0x05, 0x01, 0x09, 0x00, 0xA1, 0x01, 0x75, 0x08, 0x97, 0xFF, 0xFF, 0xFF, 0x7F, 0x81, 0x02,
          0xC0},
         Status::badItem,
         {{1, 0}},
         true,
         {1, 0},
         false,
         {},
         {},
         {},
         0,
         0,
         0},
        {"reportIdZero",
         {0x05, 0x01, 0x09, 0x00, 0xA1, 0x01, 0x85, 0x00, 0xC0},
         Status::badItem,
         {{1, 0}},
         true,
         {1, 0},
         false,
         {},
         {},
         {},
         0,
         0,
         0},
    };
}

class DescriptorCase : public testing::TestWithParam<Case> {};

TEST_P(DescriptorCase, GivesTheDeviceProperties) {
    const Case& c = GetParam();
    const HidDescriptorInfo d = parseHidDescriptor(c.bytes);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.collections, c.collections);
    EXPECT_EQ(d.hasPrimary, c.hasPrimary);
    if (c.hasPrimary) {
        EXPECT_EQ(d.primary, c.primary);
    }
    EXPECT_EQ(d.usesReportIds, c.usesIds);
    EXPECT_EQ(d.inputReportIds, c.in);
    EXPECT_EQ(d.outputReportIds, c.out);
    EXPECT_EQ(d.featureReportIds, c.feature);
    EXPECT_EQ(d.maxInputReportSize, c.maxIn);
    EXPECT_EQ(d.maxOutputReportSize, c.maxOut);
    EXPECT_EQ(d.maxFeatureReportSize, c.maxFeature);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, DescriptorCase, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(HidDescriptor, FieldsOfTheBitmapReportSitWhereTheBitsAre) {
    const auto d = parseHidDescriptor(kNkroKeyboard);
    std::vector<const HidReportField*> bitmap;
    for (const auto& f : d.fields) {
        if (f.type == HidReportType::input && f.reportId == 6) bitmap.push_back(&f);
    }
    ASSERT_EQ(bitmap.size(), 2u);
    EXPECT_EQ(bitmap[0]->bitOffset, 0u);
    EXPECT_EQ(bitmap[0]->usageMin, 0x000700E0u);
    EXPECT_EQ(bitmap[0]->usageMax, 0x000700E7u);
    EXPECT_EQ(bitmap[1]->bitOffset, 8u);
    EXPECT_EQ(bitmap[1]->size, 1u);
    EXPECT_EQ(bitmap[1]->count, 240u);
    EXPECT_EQ(bitmap[1]->usageMin, 0x00070000u);
    EXPECT_EQ(bitmap[1]->usageMax, 0x000700EFu);
    EXPECT_TRUE(bitmap[1]->isVariable());
}

TEST(HidDescriptor, EachUsageKeepsThePageInForceWhenDeclared) {
    // clang-format off
    const Bytes bytes = {
        0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,
        0x09, 0x30,                          // X on Generic Desktop
        0x05, 0x09, 0x09, 0x01,              // Button 1 on the Button page
        0x19, 0x01, 0x29, 0x03,              // Buttons 1..3, closed on the Button page
        0x75, 0x08, 0x95, 0x02, 0x81, 0x02,
        0x09, 0x38,                          // Wheel, declared before its page
        0x05, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x06,
        0xC0,
    };
    // clang-format on
    const auto d = parseHidDescriptor(bytes);
    ASSERT_EQ(d.status, Status::ok);
    ASSERT_EQ(d.fields.size(), 2u);
    EXPECT_EQ(d.fields[0].usages, (std::vector<uint32_t>{0x00010030, 0x00090001}));
    EXPECT_EQ(d.fields[0].usageMin, 0x00090001u);
    EXPECT_EQ(d.fields[0].usageMax, 0x00090003u);
    // The page written after the last usage still belongs to it.
    EXPECT_EQ(d.fields[1].usages, (std::vector<uint32_t>{0x00010038}));
}

TEST(HidDescriptor, LogicalLimitsReadAsDevicesMeanThem) {
    // 0..255 written as 15 00 26 FF 00, and -127..127 written as 15 81 25 7F.
    const auto d =
        parseHidDescriptor(Bytes{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
                                 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x15, 0x81, 0x25, 0x7F,
                                 0x81, 0x02, 0x15, 0x00, 0x25, 0xFF, 0x81, 0x02, 0xC0});
    ASSERT_EQ(d.fields.size(), 3u);
    EXPECT_EQ(d.fields[0].logicalMin, 0);
    EXPECT_EQ(d.fields[0].logicalMax, 255);
    EXPECT_EQ(d.fields[1].logicalMin, -127);
    EXPECT_EQ(d.fields[1].logicalMax, 127);
    // A non-negative minimum makes a one-byte FF maximum 255, not -1.
    EXPECT_EQ(d.fields[2].logicalMax, 255);
}

TEST(HidDescriptor, BuilderWritesWhatTheParserReadsBack) {
    const auto vendor = HidDescriptorBuilder::vendor(0xFF00, 1, 7, 64, 64, 32);
    const auto d = parseHidDescriptor(vendor);
    EXPECT_TRUE(d.ok());
    EXPECT_EQ(d.collections, (Pairs{{0xFF00, 1}}));
    EXPECT_EQ(d.inputReportIds, Ids{7});
    EXPECT_EQ(d.maxInputReportSize, 65u);
    EXPECT_EQ(d.maxOutputReportSize, 65u);
    EXPECT_EQ(d.maxFeatureReportSize, 33u);

    const auto boot = parseHidDescriptor(HidDescriptorBuilder::bootKeyboard());
    EXPECT_EQ(boot.maxInputReportSize, parseHidDescriptor(kBootKeyboard).maxInputReportSize);
    EXPECT_EQ(boot.collections, (Pairs{{1, 6}}));

    const auto unnumbered =
        parseHidDescriptor(HidDescriptorBuilder::vendor(0xFF60, 0x61, 0, 32, 32, 0));
    EXPECT_FALSE(unnumbered.usesReportIds);
    EXPECT_EQ(unnumbered.maxOutputReportSize, 32u);
}

TEST(HidDescriptor, ApplyFillsTheDeviceProperties) {
    HidDeviceInfo info;
    info.setMissing(HidProperty::primaryUsage);
    applyDescriptor(parseHidDescriptor(kMultiReport), kMultiReport, info);
    EXPECT_EQ(info.primaryUsagePage, 0x0Cu);
    EXPECT_TRUE(info.has(HidProperty::primaryUsage));
    EXPECT_EQ(info.number("MaxFeatureReportSize"), 33);
    EXPECT_EQ(info.reportIds(), (Ids{2, 3, 4}));
    EXPECT_EQ(info.reportDescriptor, kMultiReport);

    HidDeviceInfo none;
    applyDescriptor(parseHidDescriptor(Bytes{}), Bytes{}, none);
    EXPECT_FALSE(none.number("PrimaryUsagePage").has_value());
}

TEST(HidDescriptor, RandomBytesNeverBreakTheParser) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> len(0, 300);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 3000; ++i) {
        Bytes b(static_cast<size_t>(len(rng)));
        for (auto& x : b) x = static_cast<uint8_t>(byte(rng));
        // Mutated real descriptors reach deeper than pure noise.
        if (i % 2 == 0) {
            b = kNkroKeyboard;
            for (int k = 0; k < 4; ++k)
                b[static_cast<size_t>(byte(rng)) % b.size()] = static_cast<uint8_t>(byte(rng));
            b.resize(static_cast<size_t>(len(rng)) % (b.size() + 1));
        }
        const auto d = parseHidDescriptor(b);
        // Whatever came in, the sizes stay within what the limits allow
        // (at most 256 x 65535 bits per item, the items fewer than the bytes).
        const size_t bound = b.size() * (256u * 65535u / 8u + 1) + 1;
        EXPECT_LE(d.maxInputReportSize, bound);
        EXPECT_LE(d.collections.size(), b.size());
        EXPECT_TRUE(std::is_sorted(d.inputReportIds.begin(), d.inputReportIds.end()));
    }
}

}  // namespace
}  // namespace ovik::platform
