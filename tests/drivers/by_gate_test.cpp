// Who holds a shared vendor interface.
#include "drivers/feature/by_gate.h"

#include <gtest/gtest.h>

#include <future>

#include "feature_fixture.h"

namespace ovik {
namespace {

using platform::HidProperty;
using platform::SimDeviceProfile;

class BYGateTest : public test::FeatureFixture {
  protected:
    // The properties listed as missing are not reported by the simulated device, which lets a test
    // see how a key is formed without them.
    platform::HidDeviceRef add(uint32_t vid, uint32_t pid, std::vector<HidProperty> missing = {}) {
        return hid_
            ->add(SimDeviceProfile{.vendorId = vid,
                                   .productId = pid,
                                   .usagePage = 0xFF00,
                                   .usage = 1,
                                   .maxFeatureReportSize = 520,
                                   .missing = std::move(missing)})
            ->ref();
    }
};

TEST_F(BYGateTest, KeyIsVendorColonProductInUpperCaseHex) {
    EXPECT_EQ(BYGate::key(add(0x258A, 0x010C)), "258A:010C");
    // An unreported id counts as 0 and is still padded to four digits, so the key keeps its form.
    EXPECT_EQ(BYGate::key(add(0x258A, 0x10C, {HidProperty::vendorId})), "0000:010C");
    EXPECT_EQ(BYGate::key(add(0x258A, 0x10C, {HidProperty::productId})), "258A:0000");
}

TEST_F(BYGateTest, ASecondClaimReplacesTheFirstAndNamesBoth) {
    const auto a = add(0x258A, 0x010C);
    BYGate::claim(a, "sg75");
    EXPECT_EQ(log_.count("接口占用"), 0);
    // A second claim is not refused: the newcomer becomes the owner and the overlap is logged with
    // both tags, the new one first.
    BYGate::claim(a, "f87pro");
    EXPECT_EQ(BYGate::owner(a), "f87pro");
    EXPECT_TRUE(log_.has(
        "[258A:010C 接口占用] f87pro 连上时 sg75 还占着(两个发送通道同时开着,读写已串行)"));
    // A reconnect while the old claim is still recorded names the tag twice.
    BYGate::claim(a, "f87pro");
    EXPECT_TRUE(log_.has(
        "[258A:010C 接口占用] f87pro 连上时 f87pro 还占着(两个发送通道同时开着,读写已串行)"));
}

TEST_F(BYGateTest, ReleaseByAnotherDeviceOfTheSameIdsLeavesTheClaim) {
    const auto a = add(0x258A, 0x010C);
    const auto b = add(0x258A, 0x010C);
    BYGate::claim(a, "sg75");
    // owner() compares ids only; live() hands out the claimed object itself.
    EXPECT_EQ(BYGate::owner(b), "sg75");
    EXPECT_EQ(BYGate::live(0x258A, 0x010C), a);
    // Device b has the same ids but is another object, so its release must not drop the claim that
    // a still holds.
    BYGate::release(b);
    EXPECT_EQ(BYGate::live(0x258A, 0x010C), a);
    BYGate::release(a);
    EXPECT_EQ(BYGate::live(0x258A, 0x010C), nullptr);
    EXPECT_EQ(BYGate::owner(a), std::nullopt);
}

TEST_F(BYGateTest, ClaimsOfOtherIdsAreSeparate) {
    const auto a = add(0x258A, 0x010C);
    // Same vendor, other product: the claim is kept per pair of ids, so neither replaces the other
    // and nothing is logged.
    const auto k98 = add(0x258A, 0x0195);
    BYGate::claim(a, "sg75");
    BYGate::claim(k98, "k98");
    EXPECT_EQ(BYGate::owner(a), "sg75");
    EXPECT_EQ(BYGate::owner(k98), "k98");
    EXPECT_EQ(log_.count("接口占用"), 0);
}

TEST_F(BYGateTest, IoLockIsRecursiveAndExcludesOtherThreads) {
    std::unique_lock outer(BYGate::io());
    {
        std::lock_guard inner(BYGate::io());  // the same thread may take it again
        // The launch policy matters: a deferred task would run inside get() on this thread, where
        // the recursive lock would be granted.
        auto other = std::async(std::launch::async, [] {
            const bool got = BYGate::io().try_lock();
            // A lock must be given back by the thread that took it, so the task unlocks before it
            // ends.
            if (got) BYGate::io().unlock();
            return got;
        });
        EXPECT_FALSE(other.get());
    }
    // The inner guard has already gone with its block; this gives up the last level, and another
    // thread can then take the lock.
    outer.unlock();
    auto later = std::async(std::launch::async, [] {
        const bool got = BYGate::io().try_lock();
        if (got) BYGate::io().unlock();
        return got;
    });
    EXPECT_TRUE(later.get());
}

}  // namespace
}  // namespace ovik
