// Key capture from simulated keyboards: reports in, presses and held slots out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "boards/board.h"
#include "boards/key_listener.h"
#include "platform/hid/hid_descriptor_builder.h"
#include "platform/hid/sim_hid.h"
#include "platform/threads/run_loop.h"
#include "platform/threads/thread_check.h"

namespace ovik {
namespace {

using platform::HidDescriptorBuilder;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kLCtrl = 0x01, kLShift = 0x02, kLAlt = 0x04, kLGui = 0x08, kRGui = 0x80;

// A small layout: letters, a space bar without a usage, modifiers, and keys
// high in the usage range.
KeySlots layout() {
    return {
        {10, "A", 4, {0, 0, 20, 10}},
        {11, "B", 5, {20, 0, 20, 10}},
        {20, "Space", 0, {0, 30, 100, 10}},
        {30, "LCtrl", 224, {0, 40, 10, 10}},
        {31, "LAlt", 226, {10, 40, 10, 10}},
        {32, "LGUI", 227, {20, 40, 10, 10}},
        {33, "RGUI", 231, {30, 40, 10, 10}},
        {40, "Usage100", 100, {0, 60, 10, 10}},
        {41, "Usage120", 120, {10, 60, 10, 10}},
        {42, "Usage200", 200, {20, 60, 10, 10}},
    };
}

struct BoardSetup {
    std::string id = "capturekb";
    int vid = 0x1234;
    int pid = 0x0001;
    int nkroID = -1;
    std::optional<std::string> product{};
    std::optional<std::string> like{};
    KeySlots keys = layout();
    Board::Alias macSwaps{};  // usages its family says it swaps in Mac mode
    Board::KeyReports reports = Board::KeyReports::plain;
    bool keyboardAmongUsages = false;
    bool miceAmongItsInterfaces = false;
};

std::shared_ptr<Board> makeBoard(const BoardSetup& s) {
    auto b = std::make_shared<Board>(
        s.id, s.id, s.keys, s.vid, s.pid, s.nkroID, "lights." + s.id + ".",
        [] { return std::make_shared<SoakLink>(); }, [] { return true; });
    if (s.product) b->named(*s.product);
    if (s.like) b->like(*s.like);
    b->swapsInMacMode(s.macSwaps);
    b->sendsKeys(s.reports);
    b->keyboardAmongUsages = s.keyboardAmongUsages;
    b->miceAmongItsInterfaces = s.miceAmongItsInterfaces;
    return b;
}

// A keyboard collection with one numbered bitmap report of `bytes` bytes
// (usages 0 up), no modifier byte.
Bytes bitmapKeyboard(uint8_t reportId, uint32_t bytes) {
    return HidDescriptorBuilder()
        .usagePage(1)
        .usage(6)
        .collection()
        .reportId(reportId)
        .usagePage(7)
        .usageMin(0)
        .usageMax(bytes * 8 - 1)
        .logicalMin(0)
        .logicalMax(1)
        .reportSize(1)
        .reportCount(bytes * 8)
        .input(0x02)
        .endCollection();
}

// The vendor-group form: the boot layout under report id 1, and under
// `nkroId` a modifier byte followed by a bitmap of usages 0..223.
Bytes vendorGroupKeyboard(uint8_t nkroId) {
    return HidDescriptorBuilder()
        .usagePage(1)
        .usage(6)
        .collection()
        .reportId(1)
        .usagePage(7)
        .usageMin(224)
        .usageMax(231)
        .logicalMin(0)
        .logicalMax(1)
        .reportSize(1)
        .reportCount(8)
        .input(0x02)
        .reportSize(8)
        .reportCount(1)
        .input(0x01)
        .reportCount(6)
        .logicalMax(255)
        .usageMin(0)
        .usageMax(255)
        .input(0x00)
        .reportId(nkroId)
        .usageMin(224)
        .usageMax(231)
        .logicalMax(1)
        .reportSize(1)
        .reportCount(8)
        .input(0x02)
        .usageMin(0)
        .usageMax(223)
        .reportCount(224)
        .input(0x02)
        .endCollection();
}

// A bitmap report body with the given usages set.
Bytes bitmap(size_t bytes, std::initializer_list<int> usages) {
    Bytes b(bytes, 0);
    for (int u : usages) b[size_t(u / 8)] |= uint8_t(1u << (u % 8));
    return b;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class KeyCapture : public ::testing::Test {
  protected:
    void pump() { platform::RunLoop::current()->runPending(); }

    std::unique_ptr<KeyListener> listen(const BoardSetup& s) {
        board = makeBoard(s);
        auto l = std::make_unique<KeyListener>(*board, clock);
        l->attach();
        return l;
    }

    static std::vector<int64_t> slotsOf(const Presses& p) {
        std::vector<int64_t> out;
        for (const Press& x : p) out.push_back(x.slot);
        return out;
    }
    static const Press* find(const Presses& p, int64_t slot) {
        for (const Press& x : p) {
            if (x.slot == slot) return &x;
        }
        return nullptr;
    }

    // The capture is the player's: the test reads it as the player would.
    const platform::PlayerThreadScope player;
    platform::FakeClock clock{1000.0};
    std::shared_ptr<platform::SimHid> sim = platform::SimHid::create(clock);
    platform::ScopedHidService use{sim};
    std::shared_ptr<Board> board;
};

// A caller that copies every frame gets a fresh copy after each report that
// reaches the capture, the release included, and none while no report came.
TEST_F(KeyCapture, ACopyIsRefreshedAfterEveryReportAndOnlyThen) {
    auto kb = sim->add({.vendorId = 0x1234,
                        .productId = 0x0001,
                        .product = "Cap KB",
                        .descriptor = HidDescriptorBuilder::bootKeyboard()});
    auto keys = listen({});
    Presses presses;
    HeldSlots held;
    uint64_t seen = 0;
    ASSERT_TRUE(keys->snapshotIfChanged(presses, held, seen));
    EXPECT_TRUE(presses.empty());
    EXPECT_FALSE(keys->snapshotIfChanged(presses, held, seen));

    kb->pushInput({0, 0, 4, 0, 0, 0, 0, 0});
    EXPECT_FALSE(keys->snapshotIfChanged(presses, held, seen)) << "not decoded yet";
    pump();
    ASSERT_TRUE(keys->snapshotIfChanged(presses, held, seen));
    EXPECT_EQ(slotsOf(presses), (std::vector<int64_t>{10}));
    EXPECT_EQ(held, HeldSlots{10});
    EXPECT_FALSE(keys->snapshotIfChanged(presses, held, seen));
    EXPECT_EQ(slotsOf(presses), (std::vector<int64_t>{10})) << "a skipped copy leaves the last";

    clock.advance(0.1);
    kb->pushInput({0, 0, 0, 0, 0, 0, 0, 0});
    pump();
    ASSERT_TRUE(keys->snapshotIfChanged(presses, held, seen));
    EXPECT_TRUE(held.empty());
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].up, 1000.1);
    EXPECT_EQ(std::make_pair(presses, held), keys->snapshot());
}

// A listener that shares its board makes its key tables only when it first
// looks for the keyboard; one plugged in after that first look is found at
// the next, and its keys land on their slots and centres all the same.
TEST_F(KeyCapture, AListenerSharingItsBoardDecodesAKeyboardPluggedInLater) {
    board = makeBoard({});
    KeyListener keys(std::shared_ptr<const Board>(board), clock);
    keys.attach();  // nothing plugged in yet
    auto kb = sim->add({.vendorId = 0x1234,
                        .productId = 0x0001,
                        .product = "Cap KB",
                        .descriptor = HidDescriptorBuilder::bootKeyboard()});
    clock.advance(1.5);  // past the gap between looks
    keys.attach();
    ASSERT_EQ(kb->openCount(), 1);

    kb->pushInput({kLCtrl, 0, 4, 0, 0, 0, 0, 0});
    pump();
    const auto [presses, held] = keys.snapshot();
    EXPECT_EQ(held, (HeldSlots{10, 30}));
    const Press* a = find(presses, 10);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->x, 10.0);
    EXPECT_EQ(a->y, 5.0);
    EXPECT_EQ(a->t, 1001.5);
}

TEST_F(KeyCapture, BootReportsBecomePressesWithCentresHuesAndReleases) {
    auto kb = sim->add({.vendorId = 0x1234,
                        .productId = 0x0001,
                        .product = "Cap KB",
                        .descriptor = HidDescriptorBuilder::bootKeyboard()});
    auto keys = listen({});
    ASSERT_EQ(kb->openCount(), 1);

    kb->pushInput({kLCtrl, 0, 4, 5, 0, 0, 0, 0});
    pump();
    auto [presses, held] = keys->snapshot();
    EXPECT_EQ(held, (HeldSlots{10, 11, 30}));
    ASSERT_EQ(presses.size(), 3u);
    std::vector<double> hues;
    for (const Press& p : presses) {
        EXPECT_EQ(p.t, 1000.0);
        EXPECT_FALSE(p.up);
        hues.push_back(p.hue);
    }
    std::sort(hues.begin(), hues.end());
    EXPECT_EQ(hues, (std::vector<double>{1 / 12.0, 2 / 12.0, 3 / 12.0}));
    const Press* a = find(presses, 10);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->x, 10.0);
    EXPECT_EQ(a->y, 5.0);
    EXPECT_EQ(keys->pressSeq(), 3);

    // A and Ctrl come up; B stays down and is not pressed again.
    clock.advance(0.25);
    kb->pushInput({0, 0, 5, 0, 0, 0, 0, 0});
    pump();
    std::tie(presses, held) = keys->snapshot();
    EXPECT_EQ(held, HeldSlots{11});
    EXPECT_EQ(presses.size(), 3u);
    EXPECT_EQ(find(presses, 10)->up, 1000.25);
    EXPECT_EQ(find(presses, 30)->up, 1000.25);
    EXPECT_FALSE(find(presses, 11)->up);
    EXPECT_EQ(keys->pressSeq(), 3);

    // Error codes (1..3) in the usage bytes are not keys; a short report is ignored.
    kb->pushInput({0, 0, 1, 2, 3, 0, 0, 0});
    kb->pushInput({0, 0, 4, 0, 0, 0, 0});
    pump();
    EXPECT_TRUE(keys->snapshot().second.empty());
    EXPECT_EQ(keys->pressSeq(), 3);
}

// Reports wait for the thread's next turn of its loop; presses and releases
// keep the time the reports came in, not the time they were read.
TEST_F(KeyCapture, ReportsReadLaterKeepTheTimeTheyCameIn) {
    auto kb = sim->add({.vendorId = 0x1234,
                        .productId = 0x0001,
                        .product = "Cap KB",
                        .descriptor = HidDescriptorBuilder::bootKeyboard()});
    auto keys = listen({});
    kb->pushInput({0, 0, 4, 0, 0, 0, 0, 0});
    clock.advance(0.02);
    kb->pushInput({0, 0, 0, 0, 0, 0, 0, 0});
    clock.advance(0.03);
    // Nothing read yet.
    EXPECT_EQ(keys->pressSeq(), 0);
    pump();
    auto [presses, held] = keys->snapshot();
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].t, 1000.0);
    ASSERT_TRUE(presses[0].up);
    EXPECT_DOUBLE_EQ(*presses[0].up, 1000.02);
    EXPECT_TRUE(held.empty());

    // Each report keeps its own time.
    kb->pushInput({0, 0, 4, 0, 0, 0, 0, 0});
    clock.advance(0.01);
    pump();
    std::tie(presses, held) = keys->snapshot();
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_DOUBLE_EQ(presses[1].t, 1000.05);
}

TEST_F(KeyCapture, GenericBitmapReadsFifteenBytesAndAnEmptyBodyReleasesAll) {
    auto kb = sim->add({.vendorId = 0x1234,
                        .productId = 0x0001,
                        .product = "Cap KB",
                        .descriptor = bitmapKeyboard(6, 26)});
    auto keys = listen({.nkroID = 6});

    // Usages 120 and 200 sit beyond the 15th byte: this layout cannot carry them.
    kb->pushInput(cat({6}, bitmap(26, {4, 100, 120, 200})));
    pump();
    EXPECT_EQ(keys->snapshot().second, (HeldSlots{10, 40}));

    kb->pushInput({6});
    pump();
    auto [presses, held] = keys->snapshot();
    EXPECT_TRUE(held.empty());
    for (const Press& p : presses) EXPECT_TRUE(p.up) << p.slot;

    // Other report ids are not read.
    kb->pushInput(cat({7}, bitmap(20, {4})));
    pump();
    EXPECT_TRUE(keys->snapshot().second.empty());
}

TEST_F(KeyCapture, AKeyInBothReportKindsIsOnePress) {
    auto boot = sim->add({.vendorId = 0x1234,
                          .productId = 0x0001,
                          .product = "Cap KB",
                          .descriptor = HidDescriptorBuilder::bootKeyboard()});
    auto nkro = sim->add({.vendorId = 0x1234,
                          .productId = 0x0001,
                          .product = "Cap KB",
                          .descriptor = bitmapKeyboard(6, 15),
                          .interfaceNumber = 1});
    auto keys = listen({.nkroID = 6});
    boot->pushInput({0, 0, 4, 0, 0, 0, 0, 0});
    pump();
    nkro->pushInput(cat({6}, bitmap(15, {4, 5})));
    pump();
    auto [presses, held] = keys->snapshot();
    EXPECT_EQ(slotsOf(presses), (std::vector<int64_t>{10, 11}));
    EXPECT_EQ(held, (HeldSlots{10, 11}));
}

TEST_F(KeyCapture, VendorGroupLayouts) {
    struct Case {
        const char* what;
        Bytes report;
        HeldSlots held;
    };
    const Case cases[] = {
        // Report id 1, 9 bytes starting 01: the id goes, 8 bytes of boot layout remain.
        {"boot with id byte", {1, kLShift | kLCtrl, 0, 5, 0, 0, 0, 0, 0}, {11, 30}},
        // Only 8 bytes: all of them are the boot layout, the id byte is the modifier byte.
        {"boot of 8 bytes", {1, 0, 4, 5, 0, 0, 0, 0}, {10, 11, 30}},
        {"boot too short", {1, 0, 4, 5, 0, 0, 0}, {}},
        // The bitmap report: modifier byte, then usages 4..223.
        {"bitmap", cat({4, kLCtrl}, bitmap(28, {4, 200})), {10, 30, 42}},
        {"bitmap ignores modifier bits", cat({4, 0}, bitmap(29, {224, 231})), {}},
        {"another id", cat({3, 0}, bitmap(20, {4})), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto kb = sim->add({.vendorId = 0x3434,
                            .productId = 0x0A10,
                            .product = "Vendor KB",
                            .descriptor = vendorGroupKeyboard(4)});
        auto keys = listen({.vid = 0x3434,
                            .pid = 0x0A10,
                            .nkroID = 4,
                            .reports = Board::KeyReports::bootAsReportOne});
        kb->pushInput(c.report);
        pump();
        EXPECT_EQ(keys->snapshot().second, c.held);
        keys.reset();
        kb->unplug();
        pump();
    }
}

TEST_F(KeyCapture, KeyAliasesAndTheSpaceBarDefault) {
    // The Halo96 reports Alt and Command swapped in Mac mode; right Alt has no
    // key here, so right Command lights nothing. Its keyboard usage is not its
    // primary usage.
    Bytes desc = HidDescriptorBuilder()
                     .usagePage(0xFF00)
                     .usage(1)
                     .collection()
                     .reportId(2)
                     .inputBytes(31)
                     .endCollection();
    desc = cat(desc, vendorGroupKeyboard(4));
    auto kb = sim->add(
        {.vendorId = 0x19F5, .productId = 0x3302, .product = "HALO96", .descriptor = desc});
    auto keys = listen({.id = "halo96",
                        .vid = 0x19F5,
                        .pid = 0x3302,
                        .nkroID = 4,
                        .macSwaps = {{226, 227}, {227, 226}, {231, 230}},
                        .reports = Board::KeyReports::bootAsReportOne,
                        .keyboardAmongUsages = true});
    ASSERT_EQ(kb->openCount(), 1);

    struct Case {
        uint8_t modifiers;
        uint8_t key;
        HeldSlots held;
    };
    for (const Case& c : {Case{kLAlt, 0, {32}}, Case{kLGui, 0, {31}}, Case{kRGui, 0, {}},
                          Case{0, 44, {20}}, Case{kLCtrl, 4, {10, 30}}}) {
        kb->pushInput({1, c.modifiers, 0, c.key, 0, 0, 0, 0, 0});
        pump();
        EXPECT_EQ(keys->snapshot().second, c.held) << int(c.modifiers) << "/" << int(c.key);
    }
}

TEST_F(KeyCapture, ACodedSpaceKeyWinsOverTheName) {
    KeySlots keys = layout();
    keys.push_back({50, "Wide", 44, {}});
    auto kb = sim->add({.vendorId = 0x1234,
                        .productId = 0x0001,
                        .descriptor = HidDescriptorBuilder::bootKeyboard()});
    auto l = listen({.keys = keys});
    kb->pushInput({0, 0, 44, 0, 0, 0, 0, 0});
    pump();
    EXPECT_EQ(l->snapshot().second, HeldSlots{50});
}

TEST_F(KeyCapture, ProductFiltersChooseTheInterfaces) {
    auto alpha = sim->add({.vendorId = 0x2222,
                           .productId = 0x0001,
                           .product = "Alpha Keyboard",
                           .descriptor = HidDescriptorBuilder::bootKeyboard()});
    auto beta = sim->add({.vendorId = 0x2222,
                          .productId = 0x0002,
                          .product = "beta pad",
                          .descriptor = HidDescriptorBuilder::bootKeyboard()});
    auto nameless = sim->add({.vendorId = 0x2222,
                              .productId = 0x0001,
                              .descriptor = HidDescriptorBuilder::bootKeyboard(),
                              .missing = {platform::HidProperty::product}});
    // Not a keyboard interface: never opened.
    auto vendor = sim->add({.vendorId = 0x2222,
                            .productId = 0x0001,
                            .product = "Alpha Keyboard",
                            .descriptor = HidDescriptorBuilder::vendor(0xFF00, 1, 0, 64, 64, 0)});
    struct Case {
        const char* what;
        BoardSetup def;
        std::vector<int> open;  // alpha, beta, nameless
    };
    const Case cases[] = {
        {"pid alone", {.vid = 0x2222, .pid = 1}, {1, 0, 1}},
        {"pid 0: any product", {.vid = 0x2222, .pid = 0}, {1, 1, 1}},
        {"exact product", {.vid = 0x2222, .pid = 0, .product = "beta pad"}, {0, 1, 0}},
        {"exact product is case-sensitive",
         {.vid = 0x2222, .pid = 0, .product = "BETA PAD"},
         {0, 0, 0}},
        {"like, any part, any case", {.vid = 0x2222, .pid = 0, .like = "gamma|BETA"}, {0, 1, 0}},
        {"like with empty parts", {.vid = 0x2222, .pid = 0, .like = "|alpha||"}, {1, 0, 0}},
        {"like of nothing", {.vid = 0x2222, .pid = 0, .like = "|"}, {0, 0, 0}},
        {"other vendor", {.vid = 0x2223, .pid = 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto keys = listen(c.def);
        EXPECT_EQ((std::vector<int>{alpha->openCount(), beta->openCount(), nameless->openCount()}),
                  c.open)
            << c.what;
        EXPECT_EQ(vendor->openCount(), 0) << c.what;
        keys.reset();
        EXPECT_EQ(alpha->openCount() + beta->openCount() + nameless->openCount(), 0) << c.what;
    }
}

TEST_F(KeyCapture, LogitechInterfacesWithLargeOutputReportsAreSkipped) {
    auto mouse = sim->add({.vendorId = 0x046D,
                           .productId = 0xC000,
                           .usagePage = 1,
                           .usage = 6,
                           .maxOutputReportSize = 20});
    auto kb = sim->add({.vendorId = 0x046D,
                        .productId = 0xC000,
                        .usagePage = 1,
                        .usage = 6,
                        .maxOutputReportSize = 19});
    auto keys = listen({.vid = 0x046D, .pid = 0xC000, .miceAmongItsInterfaces = true});
    EXPECT_EQ(mouse->openCount(), 0);
    EXPECT_EQ(kb->openCount(), 1);
}

TEST_F(KeyCapture, RemovalMidStreamClosesAllAndReopensAfterASecond) {
    auto boot = sim->add({.vendorId = 0x1234,
                          .productId = 0x0001,
                          .descriptor = HidDescriptorBuilder::bootKeyboard()});
    auto nkro = sim->add({.vendorId = 0x1234,
                          .productId = 0x0001,
                          .descriptor = bitmapKeyboard(6, 15),
                          .interfaceNumber = 1});
    auto keys = listen({.nkroID = 6});
    ASSERT_EQ(boot->openCount() + nkro->openCount(), 2);
    boot->pushInput({0, 0, 4, 0, 0, 0, 0, 0});
    pump();

    boot->unplug();
    pump();  // the removal callback detaches everything
    EXPECT_EQ(nkro->openCount(), 0);
    EXPECT_EQ(keys->snapshot().second, HeldSlots{10});  // held stays held

    // Reports sent while detached are not seen.
    nkro->pushInput(cat({6}, bitmap(15, {5})));
    pump();
    EXPECT_EQ(keys->snapshot().second, HeldSlots{10});

    clock.advance(1.0);
    keys->attach();  // exactly 1 s after the last look: not yet
    EXPECT_EQ(nkro->openCount(), 0);
    clock.advance(0.01);
    keys->attach();
    EXPECT_EQ(nkro->openCount(), 1);
    keys->attach();  // attached already: nothing more opens
    EXPECT_EQ(nkro->opensEver(), 2);

    nkro->pushInput(cat({6}, bitmap(15, {5})));
    pump();
    EXPECT_EQ(keys->snapshot().second, (HeldSlots{10, 11}));
}

TEST_F(KeyCapture, NothingPresentRetriesAtMostOncePerSecond) {
    auto keys = listen({});
    auto kb = sim->add({.vendorId = 0x1234,
                        .productId = 0x0001,
                        .descriptor = HidDescriptorBuilder::bootKeyboard()});
    keys->attach();
    EXPECT_EQ(kb->openCount(), 0);
    clock.advance(1.5);
    keys->attach();
    EXPECT_EQ(kb->openCount(), 1);
    keys->detach();
    EXPECT_EQ(kb->openCount(), 0);
}

TEST_F(KeyCapture, HeldKeysOutliveTheirRecords) {
    auto kb = sim->add({.vendorId = 0x1234,
                        .productId = 0x0001,
                        .descriptor = HidDescriptorBuilder::bootKeyboard()});
    auto keys = listen({});
    kb->pushInput({0, 0, 4, 0, 0, 0, 0, 0});
    pump();
    clock.advance(5);
    kb->pushInput({0, 0, 4, 5, 0, 0, 0, 0});
    pump();
    auto [presses, held] = keys->snapshot();
    EXPECT_EQ(slotsOf(presses), std::vector<int64_t>{11});
    EXPECT_EQ(held, (HeldSlots{10, 11}));
}

// Keyboards whose keys are read element by element.
TEST_F(KeyCapture, ValuePathFollowsElementChanges) {
    auto kb = sim->add({.vendorId = 0x0B05,
                        .productId = 0x1866,
                        .product = "ROG KB",
                        .descriptor = HidDescriptorBuilder::bootKeyboard()});
    auto keys = listen({.vid = 0x0B05, .pid = 0x1866, .reports = Board::KeyReports::byElement});
    kb->pushInput({kLCtrl, 0, 4, 5, 0, 0, 0, 0});
    pump();
    EXPECT_EQ(keys->snapshot().second, (HeldSlots{10, 11, 30}));
    // B moves to the first array slot: still down, no second press.
    clock.advance(0.1);
    kb->pushInput({0, 0, 5, 0, 0, 0, 0, 0});
    pump();
    auto [presses, held] = keys->snapshot();
    EXPECT_EQ(held, HeldSlots{11});
    EXPECT_EQ(keys->pressSeq(), 3);
    EXPECT_EQ(find(presses, 10)->up, 1000.1);
    EXPECT_FALSE(find(presses, 11)->up);
}

TEST_F(KeyCapture, ValuePathReadsBitmapsToo) {
    auto kb = sim->add({.vendorId = 0x0B05,
                        .productId = 0x1867,
                        .product = "ROG KB",
                        .descriptor = bitmapKeyboard(5, 32)});
    auto keys = listen({.vid = 0x0B05, .pid = 0x1867, .reports = Board::KeyReports::byElement});
    // Usages 120 and 200 are beyond what the generic bitmap report reads.
    kb->pushInput(cat({5}, bitmap(32, {120, 200, 224})));
    pump();
    EXPECT_EQ(keys->snapshot().second, (HeldSlots{30, 41, 42}));
    kb->pushInput(cat({5}, bitmap(32, {200})));
    pump();
    EXPECT_EQ(keys->snapshot().second, HeldSlots{42});
}

}  // namespace
}  // namespace ovik
