// Who holds a shared vendor interface.
#include "drivers/common/iface_gate.h"

#include <gtest/gtest.h>

#include <future>

#include "drivers/feature_fixture.h"

namespace ovik {
namespace {

using platform::HidProperty;
using platform::SimDeviceProfile;

// Drives ByGate's static calls with simulated HID devices and checks who owns which interface.
// Tests add devices, claim them under a tag, then ask from both directions: owner and freeFor
// start from a device, held starts from a tag plus ids and yields the device. The claims belong to
// ByGate rather than to a gate object, so they outlast any one call, and a claim that displaces
// another shows up only in the captured log.
class BYGateTest : public test::FeatureFixture {
  protected:
    platform::HidDeviceRef add(uint32_t vid, uint32_t pid, std::vector<HidProperty> missing = {},
                               bool withPath = true) {
        SimDeviceProfile p{.vendorId = vid,
                           .productId = pid,
                           .usagePage = 0xFF00,
                           .usage = 1,
                           .maxFeatureReportSize = 520,
                           .missing = std::move(missing)};
        // The tweak empties the path in the device info, so two such devices cannot be told apart
        // by path.
        if (!withPath) p.tweak = [](platform::HidDeviceInfo& info) { info.path.clear(); };
        return hid_->add(std::move(p))->ref();
    }
};

TEST_F(BYGateTest, KeyIsVendorColonProductInUpperCaseHex) {
    EXPECT_EQ(ByGate::key(add(0x258A, 0x010C)), "258A:010C");
    // A property the device does not report counts as 0 and still fills four digits, so the key
    // keeps its shape: 0x10C gives 010C, a missing vendor 0000.
    EXPECT_EQ(ByGate::key(add(0x258A, 0x10C, {HidProperty::vendorId})), "0000:010C");
    EXPECT_EQ(ByGate::key(add(0x258A, 0x10C, {HidProperty::productId})), "258A:0000");
}

TEST_F(BYGateTest, ASecondClaimOnOneInterfaceReplacesTheFirstAndNamesBoth) {
    const auto a = add(0x258A, 0x010C);
    ByGate::claim(a, "sg75");
    EXPECT_EQ(log_.count("接口占用"), 0);
    ByGate::claim(a, "f87pro");
    EXPECT_EQ(ByGate::owner(a), "f87pro");
    // An interface has one owner at a time, so the replaced tag no longer finds it by ids either.
    EXPECT_EQ(ByGate::held("sg75", 0x258A, 0x010C), nullptr);
    EXPECT_TRUE(log_.has(
        "[258A:010C 接口占用] f87pro 连上时 sg75 还占着(两个发送通道同时开着,读写已串行)"));
    // A reconnect while the old claim is still recorded names the tag twice.
    ByGate::claim(a, "f87pro");
    EXPECT_TRUE(log_.has(
        "[258A:010C 接口占用] f87pro 连上时 f87pro 还占着(两个发送通道同时开着,读写已串行)"));
}

// Two keyboards of one family carry the same ids: each is its own interface,
// claimed, looked up and let go of on its own, with or without a path.
TEST_F(BYGateTest, ClaimsAreFiledPerInterfaceNotPerVendorAndProduct) {
    for (const bool withPath : {true, false}) {
        SCOPED_TRACE(withPath ? "by path" : "by registry id");
        // Each pass starts with no claims, even if a failed check in the pass before left some
        // behind.
        ByGate::clearForTesting();
        const auto a = add(0x258A, 0x010C, {}, withPath);
        const auto b = add(0x258A, 0x010C, {}, withPath);
        ASSERT_NE(a, b);
        ByGate::claim(a, "sg75");
        // The second keyboard is not busy: the F87 Pro may take it.
        EXPECT_EQ(ByGate::owner(b), std::nullopt);
        EXPECT_TRUE(ByGate::freeFor(b, "f87pro"));
        // freeFor refuses only other tags: the owner itself may still take the interface, as the
        // next line shows.
        EXPECT_FALSE(ByGate::freeFor(a, "f87pro"));
        EXPECT_TRUE(ByGate::freeFor(a, "sg75"));
        ByGate::claim(b, "f87pro");
        EXPECT_EQ(log_.count("接口占用"), 0);
        EXPECT_EQ(ByGate::owner(a), "sg75");
        EXPECT_EQ(ByGate::owner(b), "f87pro");
        EXPECT_EQ(ByGate::held("sg75", 0x258A, 0x010C), a);
        EXPECT_EQ(ByGate::held("f87pro", 0x258A, 0x010C), b);
        // Holding a gives sg75 no right to b, although both have the key 258A:010C.
        EXPECT_FALSE(ByGate::freeFor(b, "sg75"));

        // Letting go of one leaves the other's claim.
        ByGate::release(b);
        EXPECT_EQ(ByGate::owner(b), std::nullopt);
        EXPECT_EQ(ByGate::held("f87pro", 0x258A, 0x010C), nullptr);
        EXPECT_EQ(ByGate::owner(a), "sg75");
        EXPECT_EQ(ByGate::held("sg75", 0x258A, 0x010C), a);
        ByGate::release(a);
        EXPECT_EQ(ByGate::owner(a), std::nullopt);
        EXPECT_EQ(ByGate::held("sg75", 0x258A, 0x010C), nullptr);
    }
}

TEST_F(BYGateTest, ReleaseOfAnInterfaceNobodyClaimedLeavesTheClaimsAlone) {
    const auto a = add(0x258A, 0x010C);
    const auto b = add(0x258A, 0x010C);
    ByGate::claim(a, "sg75");
    // b shares a's ids, so a release that went by vendor and product would wrongly drop sg75's
    // claim on a.
    ByGate::release(b);
    EXPECT_EQ(ByGate::held("sg75", 0x258A, 0x010C), a);
    EXPECT_EQ(ByGate::owner(a), "sg75");
}

TEST_F(BYGateTest, HeldLooksOnlyAtTheTagsClaimOnTheseIds) {
    const auto a = add(0x258A, 0x010C);
    const auto k98 = add(0x258A, 0x0195);
    ByGate::claim(a, "sg75");
    ByGate::claim(k98, "k98");
    EXPECT_EQ(ByGate::owner(a), "sg75");
    EXPECT_EQ(ByGate::owner(k98), "k98");
    EXPECT_EQ(log_.count("接口占用"), 0);
    EXPECT_EQ(ByGate::held("k98", 0x258A, 0x0195), k98);
    // Tag and ids must match in the same claim: k98 has a claim and 258A:010C is claimed, but by
    // sg75, so the answer is null.
    EXPECT_EQ(ByGate::held("k98", 0x258A, 0x010C), nullptr);
    EXPECT_EQ(ByGate::held("sg75", 0x258A, 0x0195), nullptr);
    EXPECT_EQ(ByGate::held("f87pro", 0x258A, 0x010C), nullptr);
}

}  // namespace
}  // namespace ovik
