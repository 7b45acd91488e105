// The G5 descriptor query against simulated keyboards.
#include <gtest/gtest.h>

#include "drivers/common/iface_gate.h"
#include "drivers/g5/g5_link.h"
#include "drivers/g5/sim/sim_g5_kb.h"
#include "drivers/feature_fixture.h"

namespace ovik {
namespace {

using platform::HidResult;

// Keeps a test's simulated keyboards alive until the test ends. They are built on the fixture's
// hid_, and as kbs_ belongs to the derived class it is destroyed before the base's members, so no
// keyboard outlives the service it is attached to.
class G5ModelTest : public test::FeatureFixture {
  protected:
    // Holding the keyboards by pointer keeps an earlier reference valid when a second call makes
    // the vector grow.
    sim::SimG5Kb& keyboard(sim::SimG5Kb::Options o = {}) {
        kbs_.push_back(std::make_unique<sim::SimG5Kb>(*hid_, o));
        return *kbs_.back();
    }
    std::vector<std::unique_ptr<sim::SimG5Kb>> kbs_;
};

TEST_F(G5ModelTest, ReadsThePsdOnceWithTheQueryOfTheTable) {
    sim::SimG5Kb::Options o;
    o.psd = {0x0A, 0x00, 0x00, 0x00, 0x00, 0x15};
    auto& kb = keyboard(o);
    const double t0 = clock_.now();
    const auto psd = G5Model::psd(kb.ref());
    ASSERT_TRUE(psd);
    EXPECT_EQ(*psd, o.psd);
    // The model number sits at the end of the psd: the last byte 0x15 is 21, logged as 0x0015.
    EXPECT_EQ(G5Model::modelOf(*psd), 21);
    EXPECT_NEAR(clock_.now() - t0, 0.03, 1e-6);
    EXPECT_TRUE(log_.has("[258A:01E7 接口占用] 读型号打开灯光接口(report 9)"));
    EXPECT_TRUE(log_.has("[258A:01E7 G5] psd 0a0000000015,型号 0x0015(RK T75)"));

    const auto w = kb.device()->features();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].reportId, 9);
    // The report id takes byte 0 and the 519 data bytes of the feature report follow it, which
    // makes 520.
    ASSERT_EQ(w[0].bytes.size(), 520u);
    const std::vector<uint8_t> start = {0x09, 0x82, 0x01, 0x00, 0x01, 0x00, 0x06, 0x00};
    EXPECT_TRUE(std::equal(start.begin(), start.end(), w[0].bytes.begin()));
    EXPECT_EQ(std::count(w[0].bytes.begin() + 8, w[0].bytes.end(), 0), 520 - 8);
    EXPECT_EQ(kb.device()->openCount(), 0);

    // With the earlier traffic cleared, an empty list after of() proves that the model came from
    // the psd already read and not from a second query.
    kb.device()->clearReports();
    EXPECT_EQ(G5Model::of(kb.ref()), 21);
    EXPECT_TRUE(kb.device()->reports().empty());
}

TEST_F(G5ModelTest, AnswerWithOrWithoutTheReportIdGivesTheSamePsd) {
    const G5Model::Psd psd = {0x06, 0x01, 0x02, 0x03, 0x00, 0x42};
    // An echoed report id pushes the body to offset 1; without it the body starts at 0. Both forms
    // have to parse to the same six bytes.
    for (bool echo : {true, false}) {
        const auto answer = sim::SimG5Kb::answer(9, psd, echo, 520);
        EXPECT_EQ(G5Model::bodyAt(answer, 9), echo ? 1u : 0u);
        EXPECT_EQ(G5Model::parse(answer, 9), psd) << echo;
    }
    sim::SimG5Kb::Options o;
    o.echoReportId = false;
    o.psd = psd;
    EXPECT_EQ(G5Model::psd(keyboard(o).ref()), psd);
    EXPECT_TRUE(log_.has("[258A:01E7 G5] psd 060102030042,型号 0x0042(凌豹 K98 Pro)"));
}

TEST_F(G5ModelTest, ShortAndStrangeAnswersFail) {
    auto& kb = keyboard();
    // Twelve bytes are too short whatever they hold, so this counts as a failed read-back and not
    // as a wrong answer.
    kb.device()->queueFeatureReply(9, std::vector<uint8_t>(12, 0x82));
    EXPECT_EQ(G5Model::psd(kb.ref()), std::nullopt);
    EXPECT_TRUE(log_.has("[258A:01E7 G5] 读型号失败(读回失败),第 1 次"));

    // Ten seconds outlast the pause after a failure. Without this step the second reply would
    // never be asked for.
    clock_.advance(10);
    std::vector<uint8_t> strange(520, 0);
    strange[0] = 0x09;
    // The request has 0x82 in this place, so 0x83 answers something else; the log quotes these
    // first two bytes.
    strange[1] = 0x83;
    kb.device()->queueFeatureReply(9, strange);
    EXPECT_EQ(G5Model::psd(kb.ref()), std::nullopt);
    EXPECT_TRUE(log_.has("[258A:01E7 G5] 读型号失败(回包不对 09 83),第 2 次"));
}

TEST_F(G5ModelTest, ThreeFailuresGiveTheLocationUpForGood) {
    auto& kb = keyboard();
    kb.device()->setMuted(true);
    const double t0 = clock_.now();
    EXPECT_EQ(G5Model::psd(kb.ref()), std::nullopt);
    EXPECT_NEAR(clock_.now() - t0, 0.03, 1e-6);  // gave up after one reply wait
    clock_.advance(5);
    EXPECT_EQ(G5Model::psd(kb.ref()), std::nullopt);  // held back, no traffic
    EXPECT_EQ(kb.device()->opensEver(), 1);
    // This makes ten seconds since the failure, so the next call does query again. The opens go 1,
    // 2 here and 3 after the following advance.
    clock_.advance(5);
    EXPECT_EQ(G5Model::psd(kb.ref()), std::nullopt);
    clock_.advance(10);
    EXPECT_EQ(G5Model::psd(kb.ref()), std::nullopt);
    EXPECT_TRUE(log_.has("[258A:01E7 G5] 读型号失败(读回失败),第 3 次,不再读,这次连接不认"));
    const size_t lines = log_.lines().size();

    kb.device()->setMuted(false);
    // The keyboard would answer now, but after the third failure neither time nor recovery brings
    // a fourth open or another log line.
    clock_.advance(3600);
    EXPECT_EQ(G5Model::psd(kb.ref()), std::nullopt);
    EXPECT_EQ(kb.device()->opensEver(), 3);
    EXPECT_EQ(log_.lines().size(), lines);
}

TEST_F(G5ModelTest, MissingReportAndFailedWritesNameTheirReason) {
    auto& kb = keyboard();
    kb.device()->failWrites(HidResult::error, 1);
    EXPECT_EQ(G5Model::psd(kb.ref()), std::nullopt);
    EXPECT_TRUE(log_.has("[258A:01E7 G5] 读型号失败(发送失败),第 1 次"));

    sim::SimG5Kb::Options o;
    o.collectionPage = 0x0001;  // not a vendor collection: no lighting report
    // The second keyboard's failure is logged as its first, although the other one has already
    // failed: failures are counted per keyboard.
    o.pid = 0x0111;
    auto& plain = keyboard(o);
    EXPECT_EQ(G5Model::psd(plain.ref()), std::nullopt);
    EXPECT_TRUE(log_.has("[258A:0111 G5] 读型号失败(描述符里没有 520 字节的 Feature),第 1 次"));
    // The descriptor alone settles this case, before the interface is opened.
    EXPECT_EQ(plain.device()->opensEver(), 0);
}

TEST_F(G5ModelTest, AnOwnedInterfaceIsNeverProbed) {
    auto& kb = keyboard();
    // A claim under another driver's name is enough to stop the query before any open, and it
    // leaves no failure line.
    ByGate::claim(kb.ref(), "ilovbee-b75");
    EXPECT_EQ(G5Model::psd(kb.ref()), std::nullopt);
    EXPECT_EQ(kb.device()->opensEver(), 0);
    EXPECT_TRUE(log_.lines().empty());
}

TEST(G5ModelNames, KnownModelsAndTheRest) {
    EXPECT_EQ(B75::modelName(1), "(迈从 Z75)");
    EXPECT_EQ(B75::modelName(3), "(迈从 G98 Pro)");
    EXPECT_EQ(B75::modelName(4), "(RK R87 Pro RF)");
    EXPECT_EQ(B75::modelName(9), "(迈从 Z75S)");
    EXPECT_EQ(B75::modelName(16), "(ilovbee B98,还没开)");
    EXPECT_EQ(B75::modelName(18), "(ilovbee B75)");
    EXPECT_EQ(B75::modelName(21), "(RK T75)");
    EXPECT_EQ(B75::modelName(44), "(VGN V98Pro V3)");
    EXPECT_EQ(B75::modelName(66), "(凌豹 K98 Pro)");
    EXPECT_EQ(B75::modelName(113), "(RK G98 彩光)");
    EXPECT_EQ(B75::modelName(17), "(不认得,不接)");
}

}  // namespace
}  // namespace ovik
