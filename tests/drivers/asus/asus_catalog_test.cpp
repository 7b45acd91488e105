// The ASUS catalogue entries: their rows, places in the board list, key maps
// in the 8-rows-a-column numbering, presence (the Omni board's included),
// links, and simulated stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>

#include "app/board_list.h"
#include "boards/presence_news.h"
#include "drivers/asus/asus_aura_link.h"
#include "drivers/asus/asus_catalog.h"
#include "drivers/asus/asus_tx75_link.h"
#include "drivers/asus/sim/sim_asus.h"
#include "drivers/common/quit_hand_back.h"
#include "drivers/common/template_map.h"
#include "drivers/driver_log.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/main_queue.h"
#include "platform/session/will_terminate.h"
#include "sim/sim_board.h"
#include "support/deadline.h"
#include "support/gate.h"
#include "support/quit_time.h"

namespace ovik {
namespace {

using BoardRef = std::shared_ptr<const Board>;
using platform::ScopedHidService;
using platform::SimHid;
using Kind = sim::SimAsusProfile::Kind;

// One row of expectations. `board` is a function, not a pointer, so each use asks the catalogue
// again, and EntriesAsTabled can compare two fetches. The two asus-scope2 rows share prefix, LED
// count and map, and so do the Omni row and the cabled AZOTH.
struct Row {
    std::function<BoardRef()> board;
    const char* id;
    const char* title;
    int pid;
    const char* prefix;
    int64_t leds;
    const char* map;
};

// The order of the rows matters: the first five follow the indices of auraKb(), and
// PlacesInTheBoardList takes the sequence as the order in which the boards have to be listed.
const std::vector<Row>& rows() {
    using namespace catalog;
    static const std::vector<Row> r = {
        {[] { return auraKb()[0]; }, "asus-azoth", "ROG AZOTH", 0x1A83, "lights.asus-azoth.", 126,
         "asus_azoth_map"},
        {[] { return auraKb()[1]; }, "asus-falchion-hfx", "ROG FALCHION ACE HFX", 0x1B7E,
         "lights.asus-falchion-hfx.", 126, "asus_falchion_hfx_map"},
        {[] { return auraKb()[2]; }, "asus-scope2", "ROG 游侠2 · 测试", 0x1AB5,
         "lights.asus-scope2.", 181, "asus_scope2_map"},
        {[] { return auraKb()[3]; }, "asus-scope2-1ab3", "ROG 游侠2 · 测试", 0x1AB3,
         "lights.asus-scope2.", 181, "asus_scope2_map"},
        {[] { return auraKb()[4]; }, "asus-azoth-omni", "ROG AZOTH · 2.4G", 0x1ACE,
         "lights.asus-azoth.", 126, "asus_azoth_map"},
        {[] { return tx75(); }, "asus-tx75", "天选 TX75", 0x1D68, "lights.asus-tx75.", 134,
         "asus_tx75_map"},
    };
    return r;
}

TEST(AsusCatalogue, EntriesAsTabled) {
    platform::WillTerminate::resetForTesting();
    ASSERT_EQ(catalog::auraKb().size(), 5u);
    EXPECT_EQ(catalog::auraKb()[4], catalog::auraOmni());
    for (const Row& r : rows()) {
        const BoardRef b = r.board();
        SCOPED_TRACE(r.id);
        EXPECT_EQ(b->id, r.id);
        EXPECT_EQ(b->title, r.title);
        EXPECT_EQ(b->vid, 0x0B05);
        EXPECT_EQ(b->pid, r.pid);
        EXPECT_EQ(b->nkroID, -1);
        EXPECT_EQ(b->prefix, r.prefix);
        EXPECT_EQ(b->leds, r.leds);
        EXPECT_EQ(r.board().get(), b.get()) << "built once";
        const KeySlots keys = KeyTemplate::load(r.map).keys;
        // An empty or nearly empty map would leave the loops below with little to check, so a
        // minimum size is demanded first.
        ASSERT_GE(keys.size(), 60u);
        EXPECT_EQ(b->baseKeys, keys);
        for (const KeySlot& k : keys) {
            // Slots count eight to a column, so slot / 8 is the column and slot % 8 the row: slot
            // 29 is column 3, row 5. With 126 LEDs the highest slot allowed is 125, which is
            // column 15, row 5.
            EXPECT_LT(k.slot, b->leds) << k.name;
            EXPECT_LT(k.slot % 8, 6) << k.name << ": rows 0 to 5";
        }
        const auto link = b->makeLink();
        EXPECT_NE(link, b->makeLink());
        if (auto* rog = dynamic_cast<AuraKbLink*>(link.get())) {
            EXPECT_EQ(rog->tag(), r.id);
            EXPECT_EQ(rog->pid(), r.pid);
            EXPECT_EQ(rog->omni(), r.pid == 0x1ACE);
            // Every key lights, and the model's extra slots.
            for (const KeySlot& k : keys) {
                // The receiver passes only the slots in azSet(), so a key outside it is not
                // expected among the Omni link's lights.
                if (rog->omni() && !AuraKb::azSet().count(int(k.slot))) continue;
                EXPECT_TRUE(
                    std::binary_search(rog->lights().begin(), rog->lights().end(), int(k.slot)))
                    << k.name;
            }
            EXPECT_TRUE(std::is_sorted(rog->lights().begin(), rog->lights().end()));
        } else {
            auto* tx = dynamic_cast<Tx75Link*>(link.get());
            ASSERT_NE(tx, nullptr);
            // Each pair is an LED and the slot whose colour it copies: LED 61 (column 7, row 5)
            // shows slot 29 (column 3, row 5), and LED 128 shows slot 120. They are the two lights
            // beyond the keys in the count below.
            EXPECT_EQ(tx->extra(), (std::map<int, int>{{61, 29}, {128, 120}}));
            EXPECT_EQ(tx->lights().size(), keys.size() + 2);
        }
    }
    // The AZOTH's keys and extra LEDs are exactly the slots its Omni passes.
    const auto omni = std::dynamic_pointer_cast<AuraKbLink>(catalog::auraOmni()->makeLink());
    EXPECT_EQ(omni->lights().size(), 83u);
    platform::WillTerminate::resetForTesting();
}

TEST(AsusCatalogue, PlacesInTheBoardList) {
    platform::WillTerminate::resetForTesting();
    const auto boards = lightBoards();
    // Gives a board's index in the list. A missing id records a failure but does not stop the
    // test: the result is then boards.size(), one past the last board.
    const auto at = [&](const std::string& id) {
        const auto it = std::find_if(boards.begin(), boards.end(),
                                     [&](const BoardRef& b) { return b->id == id; });
        EXPECT_NE(it, boards.end()) << id;
        return it - boards.begin();
    };
    for (size_t i = 1; i < rows().size(); ++i) EXPECT_LT(at(rows()[i - 1].id), at(rows()[i].id));
    EXPECT_GT(at("asus-azoth"), at("langtu-t87"));
    EXPECT_LT(at("asus-tx75"), at("rk98"));
    platform::WillTerminate::resetForTesting();
}

// The Omni board's presence test runs on the main thread, from the menu and
// the resumption: it never asks the receiver itself (the query waits up to
// 0.4 s), but has it asked on a worker and answers from the stored answer.
TEST(AsusCatalogue, OmniBoardOnlyWithTheAzothBehindItAndNotOnItsCable) {
    AuraKb::resetOmniForTesting();
    std::vector<std::function<void()>> held;  // the worker, as the test runs it
    // Jobs are collected and not run, so the test can look at the state between the query being
    // queued and its answer being stored.
    AuraKb::setOmniExecutorForTesting(
        [&held](std::function<void()> job) { held.push_back(std::move(job)); });
    int news = 0;
    PresenceNews::listen([&news] { ++news; });
    auto hid = SimHid::create();
    ScopedHidService use(hid);
    for (const Row& r : rows()) EXPECT_FALSE(r.board()->isPresent()) << r.id;
    EXPECT_TRUE(held.empty()) << "no receiver, nothing to ask";
    sim::SimAsus rx(*hid, {.kind = Kind::omni, .pid = 0x1ACE});
    // Nothing is stored yet, so the answer is false; as a side effect the call queues the query
    // that ends up in `held`.
    EXPECT_FALSE(catalog::auraOmni()->isPresent()) << "not known yet";
    EXPECT_EQ(rx.queries(), 0) << "the caller never waits for the receiver";
    ASSERT_EQ(held.size(), 1u);
    EXPECT_FALSE(catalog::auraOmni()->isPresent());
    EXPECT_EQ(held.size(), 1u) << "one query at a time";

    // Running the job here asks the receiver on the test's own thread. The news comes by way of
    // the main queue, which has to be drained before it is counted.
    held.front()();
    held.clear();
    EXPECT_EQ(rx.queries(), 1);
    platform::drainMainQueue();
    EXPECT_EQ(news, 1) << "the answer makes the boards be looked at again";
    EXPECT_TRUE(catalog::auraOmni()->isPresent());
    EXPECT_FALSE(catalog::auraKb()[0]->isPresent());
    // With the AZOTH itself on the bus the Omni board has to step aside, or one keyboard would be
    // offered twice. The stored answer stays, so no new query is queued.
    sim::SimAsus cable(*hid, {.kind = Kind::rog, .pid = 0x1A83});
    EXPECT_TRUE(catalog::auraKb()[0]->isPresent());
    EXPECT_FALSE(catalog::auraOmni()->isPresent()) << "the AZOTH is on its cable";
    EXPECT_EQ(rx.queries(), 1) << "the stored answer is trusted";
    EXPECT_TRUE(held.empty());
    // The listener and the executor capture locals of this test by reference, so both are taken
    // out before those locals go.
    PresenceNews::listen({});
    AuraKb::setOmniExecutorForTesting({});
    AuraKb::resetOmniForTesting();
}

TEST(AsusCatalogue, ASilentReceiverIsAskedAgainOnlyAfterFiveSeconds) {
    AuraKb::resetOmniForTesting();
    std::vector<std::function<void()>> held;
    AuraKb::setOmniExecutorForTesting(
        [&held](std::function<void()> job) { held.push_back(std::move(job)); });
    auto hid = SimHid::create();
    ScopedHidService use(hid);
    sim::SimAsus rx(*hid, {.kind = Kind::omni, .pid = 0x1ACE, .answersQuery = false});
    EXPECT_FALSE(catalog::auraOmni()->isPresent());
    ASSERT_EQ(held.size(), 1u);
    held.front()();
    held.clear();
    EXPECT_EQ(rx.queries(), 1);
    EXPECT_FALSE(catalog::auraOmni()->isPresent());
    EXPECT_TRUE(held.empty()) << "within 5 s of the unanswered query";
    AuraKb::setOmniExecutorForTesting({});
    AuraKb::resetOmniForTesting();
}

// The receiver is plugged in while the AZOTH plays: the presence test asks
// it on its worker just as the player opens it for a frame, and then the
// quit comes. The frame does not wait for the presence test's exchange (it
// is left out), the quit hands the board back while the receiver is still
// being asked, and the presence test still gets its answer.
TEST(AsusCatalogue, NeitherAFrameNorTheQuitWaitsForThePresenceTestAskingTheReceiver) {
    platform::WillTerminate::resetForTesting();
    AuraKb::resetOmniForTesting();
    AuraKb::setOmniExecutorForTesting({});  // the program's own worker
    testing_support::DriverLog log;
    auto hid = SimHid::create();
    ScopedHidService use(hid);
    sim::SimAsus rx(*hid, {.kind = Kind::omni, .pid = 0x1ACE});
    // The receiver takes the presence test's query only when the test says.
    testing_support::Gate asked, answer;
    rx.query()->setWriteGate([&] {
        // This runs inside the query's write, on the worker: it reports that the query has begun,
        // then holds the worker there until `answer` opens.
        asked.open();
        (void)answer.wait("the test to let the presence test's query reach the receiver");
        return platform::HidResult::ok;
    });
    // Whatever fails, the query is let go before anything waits for it.
    testing_support::AtExit letGo([&answer] { answer.open(); });
    EXPECT_FALSE(catalog::auraOmni()->isPresent()) << "not known yet";
    ASSERT_TRUE(asked.wait("the presence test to ask the receiver"));

    const std::shared_ptr<FrameLink> link = catalog::auraOmni()->makeLink();
    std::promise<bool> sent;
    std::future<bool> frame = sent.get_future();
    // The frame is sent from a thread of its own, so a send that blocks shows up as a missed
    // deadline and not as a hung test. The first function opens the gate, which would free such a
    // send.
    testing_support::JoinedThread player(
        [&answer] { answer.open(); },
        [&] { sent.set_value(link->send(Frame(kFrameBytes, 0x40))); });
    const bool returned =
        testing_support::ready(frame, "the frame while the presence test asks the receiver");
    EXPECT_TRUE(returned) << "the frame waited for the presence test's exchange";
    // get() would block on a frame that has not returned, so the result is read only when it is
    // there.
    if (returned) {
        EXPECT_FALSE(frame.get()) << "the frame is left out";
    }
    EXPECT_FALSE(link->connected());
    EXPECT_EQ(rx.colourReports(), 0);
    EXPECT_EQ(log.count("不是 ROG AZOTH"), 0) << "a receiver being asked is no other keyboard";

    testing_support::QuitTime time;
    // The gate is still shut here, so `done` naming the board shows that the hand-back did not
    // need the query to finish.
    const QuitHandBack::Outcome out =
        QuitHandBack::run(time, QuitHandBack::kCap, time.onDone());
    EXPECT_EQ(out.done, std::vector<std::string>{"asus-azoth-omni"});
    EXPECT_TRUE(out.busy.empty()) << "the player was still in its frame";
    EXPECT_TRUE(out.unfinished.empty());

    // The gate has to be open before waitForOmniQueries(), which would otherwise wait for a worker
    // that is itself waiting for the test.
    answer.open();
    player.join();
    AuraKb::waitForOmniQueries();
    EXPECT_EQ(rx.queries(), 1) << "only the presence test asked";
    EXPECT_TRUE(catalog::auraOmni()->isPresent()) << "its answer was stored";
    EXPECT_EQ(rx.colourReports(), 0) << "nothing reaches the receiver after the quit";
    AuraKb::resetOmniForTesting();
    platform::WillTerminate::resetForTesting();
}

TEST(AsusCatalogue, SimulatedStandInsShowWhatTheLinksSend) {
    platform::WillTerminate::resetForTesting();
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.id);
        // The stored Omni answer is not part of the simulated bus, so it is cleared for each row
        // and cannot carry over to the next.
        AuraKb::resetOmniForTesting();
        auto hid = SimHid::create();
        ScopedHidService use(hid);
        const sim::SimFamily* family = nullptr;
        for (const auto& f : sim::simFamilies()) {
            if (std::count(f.boardIds.begin(), f.boardIds.end(), r.id) > 0) family = &f;
        }
        ASSERT_NE(family, nullptr);
        const auto kb = family->make(*hid, r.id);
        ASSERT_NE(kb, nullptr);
        const BoardRef board = r.board();
        // The Omni board is present once its receiver has answered on the
        // worker.
        if (!board->isPresent()) AuraKb::waitForOmniQueries();
        ASSERT_TRUE(board->isPresent());
        const auto link = board->makeLink();
        Frame f(kFrameBytes);
        // Slots start 15 apart modulo 256, so no two of the first 128 share a colour: slot 0 gets
        // 3, 8, 13 and slot 1 gets 18, 23, 28. A colour that lands on the wrong slot therefore
        // shows.
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 5 + 3);
        ASSERT_TRUE(link->send(f));
        EXPECT_EQ(kb->frames(), 1);
        EXPECT_FALSE(kb->handedBack());
        const auto shown = kb->slotColors(128);
        for (const KeySlot& k : board->keys) {
            // slotColors(128) covers slots 0 to 127. A key beyond that, which a 181-slot board has
            // room for, would be read past the end of `shown`.
            if (k.slot >= 128) continue;
            const size_t at = size_t(k.slot) * 3;
            EXPECT_EQ(Frame(shown.begin() + at, shown.begin() + at + 3),
                      Frame(f.begin() + at, f.begin() + at + 3))
                << k.name;
        }
        link->release();
        EXPECT_TRUE(kb->handedBack());
    }
    AuraKb::resetOmniForTesting();
    platform::WillTerminate::resetForTesting();
}

}  // namespace
}  // namespace ovik
