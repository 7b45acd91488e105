/*
 * Checks the lookup of HID devices, by matching dictionary and through the HidHelpers calls,
 * against a simulated HID service. Each test starts with the same three interfaces plugged in, and
 * found devices are compared as sorted product names or by count. A query sees the devices present
 * at that moment, unless a OneListing scope is alive, which answers from the listing it took. The
 * tests change the simulation or the run mode and then look at what the lookup returns.
 */
#include "boards/hid_find.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "drivers/common/hid_helpers.h"
#include "platform/hid/hid_descriptor_builder.h"
#include "platform/hid/sim_hid.h"
#include "platform/session/ovik_run.h"

namespace ovik {
namespace {

using platform::HidDescriptorBuilder;
using platform::HidMatch;
using platform::SimDeviceProfile;

// Three interfaces of two vendors: a keyboard interface, a vendor interface
// whose primary usage is the consumer page but which lists the vendor pair
// too, and a keyboard of another vendor.
class HidFindTest : public ::testing::Test {
  protected:
    void SetUp() override {
        keyboard = sim->add({.vendorId = 0x3434,
                             .productId = 0x0100,
                             .product = "Board A",
                             .descriptor = HidDescriptorBuilder::bootKeyboard()});
        // Consumer control first, then the vendor collection.
        std::vector<uint8_t> two = HidDescriptorBuilder()
                                       .usagePage(0x0C)
                                       .usage(1)
                                       .collection()
                                       .reportId(1)
                                       .inputBytes(2)
                                       .endCollection()
                                       .usagePage(0xFF60)
                                       .usage(0x61)
                                       .collection()
                                       .reportId(2)
                                       .outputBytes(32)
                                       .endCollection();
        // The first collection gives the primary pair, here 0x0C/1, so 0xFF60/0x61 is found only
        // by a query on the device pairs.
        vendorIface = sim->add({.vendorId = 0x3434,
                                .productId = 0x0200,
                                .product = "Board B",
                                .descriptor = two,
                                .interfaceNumber = 1});
        // Has the same usage pair 1/6 as Board A, so a query by keyboard usage alone finds both
        // vendors.
        other = sim->add({.vendorId = 0x046D,
                          .productId = 0xC33F,
                          .product = "Other",
                          .descriptor = HidDescriptorBuilder::bootKeyboard()});
    }

    // Sorts the names, so the order of a listing is not checked and expected lists must be written
    // in sorted order. Duplicates stay: an interface listed twice fails the comparison.
    static std::vector<std::string> products(const std::vector<platform::HidDeviceRef>& list) {
        std::vector<std::string> out;
        for (const auto& d : list) out.push_back(d->info().product);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Must stay declared before the scoped service, which is initialised from it: members are
    // built in declaration order.
    std::shared_ptr<platform::SimHid> sim = platform::SimHid::create();
    platform::ScopedHidService use{sim};
    std::shared_ptr<platform::SimDevice> keyboard, vendorIface, other;
};

TEST_F(HidFindTest, MatchingDictionaries) {
    struct Case {
        const char* what;
        HidMatch match;
        std::vector<std::string> found;
    };
    // A field left out does not restrict the match, so {} finds all three. The two vendor pair
    // rows carry the same numbers in different fields: as the primary pair they find nothing, as
    // any pair they find Board B.
    const Case cases[] = {
        {"vendor alone", {.vendorId = 0x3434}, {"Board A", "Board B"}},
        {"vendor and product", {.vendorId = 0x3434, .productId = 0x0200}, {"Board B"}},
        {"keyboard usage", {.primaryUsagePage = 1, .primaryUsage = 6}, {"Board A", "Other"}},
        {"vendor pair as primary", {.primaryUsagePage = 0xFF60, .primaryUsage = 0x61}, {}},
        {"vendor pair as any pair", {.deviceUsagePage = 0xFF60, .deviceUsage = 0x61}, {"Board B"}},
        {"exact product", {.vendorId = 0x046D, .product = "Other"}, {"Other"}},
        {"product is exact, not a part", {.product = "Board"}, {}},
        {"nothing given", {}, {"Board A", "Board B", "Other"}},
    };
    for (const Case& c : cases) EXPECT_EQ(products(HidFind::devices(c.match)), c.found) << c.what;
}

TEST_F(HidFindTest, OneListingAnswersEveryQueryOfItsScopeAlike) {
    const HidMatch queries[] = {{.vendorId = 0x3434},
                                {.primaryUsagePage = 1, .primaryUsage = 6},
                                {.deviceUsagePage = 0xFF60, .deviceUsage = 0x61},
                                {.product = "Board"},
                                {}};
    std::vector<std::vector<std::string>> alone;
    // Asked before a scope exists and with all three interfaces plugged in, these answers are what
    // the scoped ones must equal.
    for (const HidMatch& q : queries) alone.push_back(products(HidFind::devices(q)));
    {
        const HidFind::OneListing listing;
        for (size_t i = 0; i < std::size(queries); ++i) {
            EXPECT_EQ(products(HidFind::devices(queries[i])), alone[i]) << i;
        }
        // The listing was taken once: a keyboard unplugged since is still in
        // it, until the scope ends.
        keyboard->unplug();
        EXPECT_EQ(products(HidFind::devices({.vendorId = 0x3434})),
                  (std::vector<std::string>{"Board A", "Board B"}));
        {
            // The inner scope takes a listing of its own after the unplug, so Board A is no longer
            // in it.
            const HidFind::OneListing inner;
            EXPECT_EQ(products(HidFind::devices({.vendorId = 0x3434})),
                      std::vector<std::string>{"Board B"});
        }
        // Two again, the unplugged Board A included: the end of the inner scope brings back the
        // outer listing, not a fresh one.
        EXPECT_EQ(HidFind::devices({.vendorId = 0x3434}).size(), 2u) << "the outer scope again";
    }
    // With no scope left the query sees the present state, in which Board A is gone.
    EXPECT_EQ(products(HidFind::devices({.vendorId = 0x3434})),
              std::vector<std::string>{"Board B"});
}

TEST_F(HidFindTest, UnpluggedInterfacesAreNotListed) {
    // No listing scope is alive here, so the unplug shows in the very next query.
    keyboard->unplug();
    EXPECT_EQ(products(HidFind::devices({.vendorId = 0x3434})),
              std::vector<std::string>{"Board B"});
}

TEST_F(HidFindTest, SnapshotModeFindsNothing) {
    platform::OvikRun::overrideForTesting(platform::OvikRun::RunFlags{.snapshot = true});
    const auto found = HidFind::devices({});
    const auto ifaces = HidHelpers::ifaces(0x3434, std::nullopt, 1, 6);
    // Lifted ahead of the last check, which needs the ordinary mode: the three devices found there
    // show that the flag, not an empty simulation, emptied both results.
    platform::OvikRun::overrideForTesting(std::nullopt);
    EXPECT_TRUE(found.empty());
    EXPECT_TRUE(ifaces.empty());
    EXPECT_EQ(HidFind::devices({}).size(), 3u);
}

TEST_F(HidFindTest, ListsDevicesWithoutAccessToo) {
    // Listing needs no rights on Linux; only opening does.
    sim->setAccess(false);
    EXPECT_EQ(HidFind::devices({.vendorId = 0x046D}).size(), 1u);
}

TEST_F(HidFindTest, IfacesFallsBackToAnyUsagePair) {
    // Primary usage matches: the first query answers.
    EXPECT_EQ(products(HidHelpers::ifaces(0x3434, std::nullopt, 1, 6)),
              std::vector<std::string>{"Board A"});
    // Only listed among the pairs: found by the second query.
    EXPECT_EQ(products(HidHelpers::ifaces(0x3434, 0x0200, 0xFF60, 0x61)),
              std::vector<std::string>{"Board B"});
    // Without a product id every product of the vendor counts.
    EXPECT_EQ(products(HidHelpers::ifaces(0x3434, std::nullopt, 0xFF60, 0x61)),
              std::vector<std::string>{"Board B"});
    // The fallback query keeps the product id: 0x0100 is Board A, which does not list this pair,
    // and Board B, which does, is not returned in its place.
    EXPECT_TRUE(HidHelpers::ifaces(0x3434, 0x0100, 0xFF60, 0x61).empty());
    // No interface has this vendor id, so both queries find nothing and the result is an empty
    // list.
    EXPECT_TRUE(HidHelpers::ifaces(0x1234, std::nullopt, 1, 6).empty());
}

TEST_F(HidFindTest, DevicePropertiesReadAsTextOrZero) {
    const auto dev = vendorIface->ref();
    EXPECT_EQ(HidHelpers::product(dev), "Board B");
    EXPECT_EQ(HidHelpers::vid(dev), 0x3434);
    EXPECT_EQ(HidHelpers::pid(dev), 0x0200);

    // The profile holds a name and ids but marks all three as missing, so a helper that reached
    // them would return "hidden", 0x1111 or 0x2222 in place of the empty text and zeros expected
    // below.
    auto bare =
        sim->add({.vendorId = 0x1111,
                  .productId = 0x2222,
                  .product = "hidden",
                  .usagePage = 1,
                  .usage = 6,
                  .missing = {platform::HidProperty::product, platform::HidProperty::vendorId,
                              platform::HidProperty::productId}});
    EXPECT_EQ(HidHelpers::product(bare->ref()), "");
    EXPECT_EQ(HidHelpers::vid(bare->ref()), 0);
    EXPECT_EQ(HidHelpers::pid(bare->ref()), 0);
}

}  // namespace
}  // namespace ovik
