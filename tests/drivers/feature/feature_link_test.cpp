// The 258A:010C model probe against simulated keyboards.
#include "drivers/feature/feature_link.h"

#include <gtest/gtest.h>

#include "drivers/common/iface_gate.h"
#include "drivers/feature/f87pro_link.h"
#include "drivers/feature/feature_proto.h"
#include "drivers/feature/sim/sim_feature_kb.h"
#include "drivers/feature_fixture.h"

namespace ovik {
namespace {

using platform::HidResult;

class BYModelTest : public test::FeatureFixture {
  protected:
    sim::SimFeatureKb& keyboard(std::optional<int> model, bool keepId = true) {
        sim::SimFeatureKb::Options o;
        o.model = model;
        o.keepReportId = keepId;
        kbs_.push_back(std::make_unique<sim::SimFeatureKb>(*hid_, o));
        return *kbs_.back();
    }
    std::vector<std::unique_ptr<sim::SimFeatureKb>> kbs_;
};

TEST_F(BYModelTest, ReadsTheModelOnceAndAnswersFromTheCache) {
    auto& kb = keyboard(0x01B2);
    const double t0 = clock_.now();
    EXPECT_EQ(ByModel::of(kb.ref()), 0x01B2);
    EXPECT_NEAR(clock_.now() - t0, 0.03, 1e-6);  // one exchange, one reply wait
    EXPECT_TRUE(log_.has("[258A:010C 接口占用] 读型号打开灯光接口"));
    EXPECT_TRUE(log_.has("[258A:010C] 型号 0x01B2(三巨 SG75)"));
    EXPECT_EQ(kb.device()->openCount(), 0);

    // The query as written: 06 82 01 00 01 00 06, then 0x00 up to 520 bytes.
    const auto w = kb.device()->features();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].bytes, ByModel::request(520));
    const std::vector<uint8_t> head = {0x06, 0x82, 0x01, 0x00, 0x01, 0x00, 0x06};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), w[0].bytes.begin()));
    EXPECT_EQ(std::count(w[0].bytes.begin() + 7, w[0].bytes.end(), 0), 520 - 7);

    kb.device()->clearReports();
    EXPECT_EQ(ByModel::of(kb.ref()), 0x01B2);
    EXPECT_TRUE(kb.device()->reports().empty());
    EXPECT_EQ(kb.device()->opensEver(), 1);
}

TEST_F(BYModelTest, AReplyWithoutItsReportIdIsReadOneByteEarlier) {
    auto& kb = keyboard(0x009B, false);
    EXPECT_EQ(ByModel::of(kb.ref()), 0x009B);
    EXPECT_TRUE(log_.has("[258A:010C] 型号 0x009B(莱奥伯格 Hi75 系列)"));
}

TEST_F(BYModelTest, ParseTellsAnswersFramesAndStrangers) {
    auto with = sim::SimFeatureKb::modelReply(0x0212, true, 520);
    EXPECT_EQ(ByModel::parse(with).kind, ByModel::Reply::Kind::model);
    EXPECT_EQ(ByModel::parse(with).model, 0x0212);
    auto without = sim::SimFeatureKb::modelReply(0x0212, false, 519);
    EXPECT_EQ(ByModel::parse(without).model, 0x0212);
    std::vector<uint8_t> frame(520, 0);
    std::copy(FeatureTable::head.begin(), FeatureTable::head.end(), frame.begin());
    EXPECT_EQ(ByModel::parse(frame).kind, ByModel::Reply::Kind::frame);
    frame[1] = 0x83;
    EXPECT_EQ(ByModel::parse(frame).kind, ByModel::Reply::Kind::mismatch);
    EXPECT_EQ(ByModel::parse(std::vector<uint8_t>(13, 0x06)).kind, ByModel::Reply::Kind::mismatch);
}

TEST_F(BYModelTest, AFrameInTheBufferIsReadThreeTimesThenCountsAsAFailure) {
    auto& kb = keyboard(0x01B2);
    kb.setStreamingElsewhere(true);
    const double t0 = clock_.now();
    EXPECT_EQ(ByModel::of(kb.ref()), std::nullopt);
    // Three exchanges of 30 ms, 80 ms apart.
    EXPECT_NEAR(clock_.now() - t0, 3 * 0.03 + 2 * 0.08, 1e-6);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(log_.has("[258A:010C] 读型号读回的是 06 08 推帧(别的程序在推灯?),重读第 " +
                             std::to_string(i) + " 次"));
    }
    EXPECT_TRUE(log_.has("[258A:010C] 读型号失败(回包不对 06 08),第 1 次"));
    EXPECT_EQ(kb.queries(), 3);
    EXPECT_EQ(kb.device()->openCount(), 0);
}

TEST_F(BYModelTest, ABusyInterfaceIsNotTouched) {
    auto& kb = keyboard(0x01B2);
    ByGate::claim(kb.ref(), "sg75");
    EXPECT_EQ(ByModel::of(kb.ref()), std::nullopt);
    clock_.advance(20);
    EXPECT_EQ(ByModel::of(kb.ref()), std::nullopt);
    EXPECT_EQ(kb.device()->opensEver(), 0);
    EXPECT_EQ(log_.count("[258A:010C] sg75 正在推帧,不读型号(按 F87 Pro 算)"), 1);
    // Another board's link holds it: the F87 Pro entry leaves it alone.
    EXPECT_FALSE(F87Pro::isPresent());
    ByGate::claim(kb.ref(), "aula-f99");
    EXPECT_FALSE(F87Pro::isPresent());
    // Its own link holds it: still its own, and still nothing is asked.
    ByGate::claim(kb.ref(), "f87pro");
    EXPECT_TRUE(F87Pro::isPresent());
    EXPECT_EQ(kb.device()->opensEver(), 0);
}

// Another user in the middle of an exchange with the interface: no read now,
// no failure counted, and the next ask reads it.
TEST_F(BYModelTest, AnInterfaceInAnotherExchangeIsReadLaterWithoutAFailure) {
    auto& kb = keyboard(0x01B2);
    {
        const auto turn = ByGate::exchanges().tryTake(kb.ref());
        ASSERT_TRUE(turn);
        EXPECT_EQ(ByModel::of(kb.ref()), std::nullopt);
        EXPECT_EQ(kb.device()->opensEver(), 0);
    }
    EXPECT_EQ(log_.count("[258A:010C 接口占用] 读型号打开灯光接口"), 0);
    EXPECT_EQ(ByModel::of(kb.ref()), 0x01B2) << "no failure wait after a busy interface";
    EXPECT_EQ(kb.queries(), 1);
    EXPECT_FALSE(ByGate::exchanges().taken(ExchangeTurns::keyOf(kb.ref())));
}

TEST_F(BYModelTest, ThreeFailuresTenSecondsApartThenAMinuteOfRest) {
    auto& kb = keyboard(0x01B2);
    kb.device()->setMuted(true);  // takes the query, never answers
    const double t0 = clock_.now();
    EXPECT_EQ(ByModel::of(kb.ref()), std::nullopt);
    EXPECT_NEAR(clock_.now() - t0, 0.03, 1e-6);
    EXPECT_TRUE(log_.has("[258A:010C] 读型号失败(读回失败),第 1 次"));

    clock_.advance(5);  // too soon after a failure: no traffic
    EXPECT_EQ(ByModel::of(kb.ref()), std::nullopt);
    EXPECT_EQ(kb.device()->opensEver(), 1);

    clock_.advance(5);
    EXPECT_EQ(ByModel::of(kb.ref()), std::nullopt);
    EXPECT_TRUE(log_.has("[258A:010C] 读型号失败(读回失败),第 2 次"));
    clock_.advance(10);
    EXPECT_EQ(ByModel::of(kb.ref()), std::nullopt);
    EXPECT_TRUE(log_.has("[258A:010C] 读型号失败(读回失败),第 3 次,不再读,按 F87 Pro 算"));
    EXPECT_EQ(kb.device()->opensEver(), 3);

    clock_.advance(59);
    EXPECT_EQ(ByModel::of(kb.ref()), std::nullopt);
    EXPECT_EQ(kb.device()->opensEver(), 3);

    // After a minute it is read again, and now it answers.
    kb.device()->setMuted(false);
    clock_.advance(2);
    EXPECT_EQ(ByModel::of(kb.ref()), 0x01B2);
    EXPECT_TRUE(log_.has("[258A:010C] 上次读型号失败已过 60 秒,重新读"));
}

TEST_F(BYModelTest, WriteAndOpenFailuresNameTheirReason) {
    auto& kb = keyboard(0x01B2);
    kb.device()->failWrites(HidResult::error, 1);
    EXPECT_EQ(ByModel::of(kb.ref()), std::nullopt);
    EXPECT_TRUE(log_.has("[258A:010C] 读型号失败(发送失败),第 1 次"));
    clock_.advance(10);
    kb.device()->failOpen(true);
    EXPECT_EQ(ByModel::of(kb.ref()), std::nullopt);
    EXPECT_TRUE(log_.has("[258A:010C] 读型号失败(打不开接口),第 2 次"));
}

TEST_F(BYModelTest, TwoKeyboardsEachKeepTheirOwnModel) {
    auto& a = keyboard(0x00CA);
    auto& b = keyboard(0x0121);
    EXPECT_NE(ByModel::deviceKey(a.ref()), ByModel::deviceKey(b.ref()));
    EXPECT_EQ(ByModel::of(a.ref()), 0x00CA);
    EXPECT_EQ(ByModel::of(b.ref()), 0x0121);
}

TEST_F(BYModelTest, DeviceKeyFallsBackToTheRegistryId) {
    auto dev = hid_->add({.vendorId = 0x258A,
                          .productId = 0x010C,
                          .usagePage = 0xFF00,
                          .usage = 1,
                          .maxFeatureReportSize = 520,
                          .missing = {platform::HidProperty::locationId}});
    const auto ref = dev->ref();
    EXPECT_EQ(ByModel::deviceKey(ref), ref->info().registryId | (uint64_t{1} << 63));
    auto& kb = keyboard(1);
    EXPECT_EQ(ByModel::deviceKey(kb.ref()), kb.ref()->info().locationId);
}

TEST(BYModelTable, DescriptionsAndOwnEntries) {
    const std::vector<std::pair<int, std::string>> rows = {
        {0x00A4, "(狼蛛 F99，独立99键)"}, {0x005C, "(狼蛛 F75 一代)"},
        {0x00CD, "(狼蛛 F75 一代)"},      {0x00E1, "(狼蛛 F75 一代)"},
        {0x0191, "(狼蛛 F75 一代)"},      {0x009B, "(莱奥伯格 Hi75 系列)"},
        {0x00A2, "(莱奥伯格 Hi75 系列)"}, {0x00A3, "(莱奥伯格 Hi75 系列)"},
        {0x00CA, "(莱奥伯格 Hi8)"},       {0x0121, "(莱奥伯格 Hi98C Pro)"},
        {0x0122, "(莱奥伯格 Hi98C Pro)"}, {0x0132, "(迈从 G98 一代)"},
        {0x01B2, "(三巨 SG75)"},          {0x01C7, "(迈从 KX75)"},
        {0x01CF, "(火星之钥 SCC100)"},    {0x01DF, "(迈从 K99 V2)"},
        {0x0212, "(凌豹 K98)"},           {0x031A, "(阿斯盾 H75)"},
    };
    for (const auto& [model, text] : rows) {
        EXPECT_EQ(ByModel::describe(model), text) << model;
        EXPECT_TRUE(ByModel::isOther(model)) << model;
    }
    EXPECT_EQ(ByModel::describe(0x010B), "(狼蛛 F87 Pro 一代,按 F87 Pro 推)");
    EXPECT_EQ(ByModel::describe(0x0174), "(迈从 GX87 一代,按 F87 Pro 推)");
    EXPECT_EQ(ByModel::describe(0x0300), "(还没适配,不推灯光)");
    EXPECT_FALSE(ByModel::isOther(0x010B));
    EXPECT_FALSE(ByModel::isOther(0x0300));
}

}  // namespace
}  // namespace ovik
