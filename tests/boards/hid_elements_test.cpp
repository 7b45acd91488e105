/*
 * Checks how an HID element reader turns raw input reports into lists of changes, each holding a
 * usage page, a usage and the new value. A reader is built from a parsed descriptor and remembers
 * earlier reports, so the reads within a test depend on their order. One test uses a report
 * without an id, the other numbered reports.
 */
#include "boards/hid_elements.h"

#include <gtest/gtest.h>

#include "platform/hid/hid_descriptor_builder.h"

namespace ovik {
namespace {

using platform::HidDescriptorBuilder;
using Change = HidElementReader::Change;
using Changes = std::vector<Change>;

TEST(HidElementReader, BootKeyboardModifiersAndArray) {
    HidElementReader r(platform::parseHidDescriptor(HidDescriptorBuilder::bootKeyboard()));
    // Byte 0 holds the modifier bits counted from usage 224, so 0x02 (bit 1) gives 225; the keys
    // fill the slots from byte 2 on.
    const uint8_t first[] = {0x02, 0, 4, 5, 0, 0, 0, 0};
    EXPECT_EQ(r.read(0, first), (Changes{{7, 225, 1}, {7, 4, 1}, {7, 5, 1}}));
    // Nothing changed: nothing reported, even with the keys in other slots.
    const uint8_t same[] = {0x02, 0, 5, 4, 0, 0, 0, 0};
    EXPECT_TRUE(r.read(0, same).empty());
    // Releases come first, then the rest in descriptor order.
    const uint8_t next[] = {0x00, 0, 5, 6, 0, 0, 0, 0};
    // Key 4 has left the array and leads; modifier 225 falling to 0 keeps its descriptor place
    // ahead of the new key 6. Key 5 is still held, so it is absent.
    EXPECT_EQ(r.read(0, next), (Changes{{7, 4, 0}, {7, 225, 0}, {7, 6, 1}}));
    // A report too short for the array leaves the array as it was.
    const uint8_t cut[] = {0x01, 0, 7};
    EXPECT_EQ(r.read(0, cut), (Changes{{7, 224, 1}}));
}

TEST(HidElementReader, NumberedReportsAndSignedValues) {
    const std::vector<uint8_t> desc = HidDescriptorBuilder()
                                          .usagePage(1)
                                          .usage(2)
                                          .collection()
                                          .reportId(3)
                                          .usagePage(1)
                                          .usage(0x30)
                                          .usage(0x31)
                                          .logicalMin(-127)
                                          .logicalMax(127)
                                          .reportSize(8)
                                          .reportCount(2)
                                          .input(0x06)
                                          .reportId(4)
                                          .usagePage(9)
                                          .usageMin(1)
                                          .usageMax(3)
                                          .logicalMin(0)
                                          .logicalMax(1)
                                          .reportSize(1)
                                          .reportCount(3)
                                          .input(0x02)
                                          .endCollection();
    HidElementReader r(platform::parseHidDescriptor(desc));
    const uint8_t move[] = {3, 0xFE, 0x05};
    // The negative logical minimum makes 0xFE read as -2, not 254.
    EXPECT_EQ(r.read(3, move), (Changes{{1, 0x30, -2}, {1, 0x31, 5}}));
    // 0x05 sets bits 0 and 2, which are buttons 1 and 3; button 2 stays 0 and is not reported.
    const uint8_t buttons[] = {4, 0x05};
    EXPECT_EQ(r.read(4, buttons), (Changes{{9, 1, 1}, {9, 3, 1}}));
    // The id byte must match the id the report came under.
    const uint8_t wrong[] = {3, 0x00};
    // Taken as button state, the zero byte would have released buttons 1 and 3.
    EXPECT_TRUE(r.read(4, wrong).empty());
}

}  // namespace
}  // namespace ovik
