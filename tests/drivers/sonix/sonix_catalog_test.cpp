/*
 * Checks keyboard models at three levels, using simulated HID devices wherever a device is needed.
 * A table of expected values is compared with the board each catalogue entry returns and with the
 * options of the link that board makes. Then mixes of plugged-in devices are shown to all the
 * finders, which have to agree on who owns what, because several models share vendor and product
 * ids and only the product name tells them apart. Finally, whole frames go through the boards' own
 * links, to prove that a link reaches its own keyboard and opens no neighbour. The simulated
 * service has to be in place before a finder or link looks for devices.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "boards/unit_key_map.h"
#include "drivers/driver_log.h"
#include "drivers/sonix/f98_wired_link.h"
#include "drivers/sonix/sim/sim_sonix.h"
#include "drivers/sonix/sonix_catalog.h"
#include "drivers/sonix/sonix_link.h"
#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"

namespace ovik {
namespace {

using platform::FakeClock;
using platform::HidDeviceRef;
using platform::ScopedHidService;
using platform::SimHid;
using sim::SimSonix;
using sim::SimSonixProfile;

// --- the catalogue table ------------------------------------------------------

struct EntryRow {
    // Stored as a callable, so filling the table calls no entry; the test calls it twice to
    // compare the two pointers.
    std::function<const std::shared_ptr<const Board>&()> entry;
    const char* id;
    const char* title;
    int vid, pid;
    const char* prefix;
    // A row sets at most one of the two. The kt68 row sets neither, as that model is not
    // recognised by a name of its own.
    std::optional<std::string> product, productLike;
    const char* map;
    // Index of the byte in the start command that holds the number of table packets.
    int countAt;
    // readyAt4 makes the link look for the ready flag in byte 4 of the status reply. Without
    // waitReady the link reads the status once and sends the table whatever the answer.
    bool readyAt4, waitReady;
};

const std::vector<EntryRow>& entries() {
    // Built on the first call and kept, so the references that tests take into it stay valid.
    // Tests address rows by position, so a new row also needs a higher upper bound in the
    // instantiation below.
    static const std::vector<EntryRow> rows = {
        {catalog::kt68,
         "kt68",
         "KT68",
         0x05AC,
         0x024F,
         "lights.kt68.",
         {},
         {},
         "kt68_map",
         8,
         true,
         true},
        {catalog::ak650,
         "ak650",
         "AK650",
         0x05AC,
         0x024F,
         "lights.ak650.",
         {},
         "AK650",
         "ak650_map",
         8,
         true,
         true},
        {catalog::vk99v1,
         "valkyrie-vk99v1",
         "VK99",
         0x05AC,
         0x024F,
         "lights.valkyrie-vk99v1.",
         "Valkyrie-99",
         {},
         "valkyrie_vk99v1_map",
         8,
         true,
         true},
        {catalog::valkyrie75,
         "valkyrie-vk75v1",
         "瓦尔基里 VK75 三模一代 · 测试",
         0x05AC,
         0x024F,
         "lights.valkyrie-vk75v1.",
         {},
         "Valkyrie 75",
         "valkyrie75_map",
         8,
         true,
         true},
        {catalog::nova75,
         "nova75",
         "NOVA75",
         0x0C45,
         0x800A,
         "lights.nova75.",
         {},
         "NOVA75",
         "nova75_map",
         9,
         false,
         false},
        {catalog::ajazzAk980,
         "ajazz-ak980",
         "AK980",
         0x0C45,
         0x8006,
         "lights.ajazz-ak980.",
         "AK980",
         {},
         "ajazz_ak980_map",
         9,
         false,
         false},
        {catalog::langtuLt104,
         "langtu-lt104",
         "狼途 LT104",
         0x0C45,
         0x8009,
         "lights.langtu-lt104.",
         "LT104",
         {},
         "langtu_lt104_map",
         8,
         true,
         true},
        {catalog::aulaS87pro,
         "aula-s87pro",
         "S87 Pro · 测试",
         0x0C45,
         0x800A,
         "lights.aula-s87pro.",
         {},
         "S87",
         "aula_s87pro_map",
         9,
         false,
         true},
    };
    return rows;
}

class SonixEntryTest : public testing::TestWithParam<size_t> {};

TEST_P(SonixEntryTest, EntryMatchesItsRow) {
    const EntryRow& row = entries()[GetParam()];
    const auto& board = row.entry();
    ASSERT_TRUE(board);
    EXPECT_EQ(board.get(), row.entry().get());  // built once
    EXPECT_EQ(board->id, row.id);
    EXPECT_EQ(board->title, row.title);
    EXPECT_EQ(board->vid, row.vid);
    EXPECT_EQ(board->pid, row.pid);
    EXPECT_EQ(board->nkroID, 1);
    EXPECT_EQ(board->prefix, row.prefix);
    EXPECT_EQ(board->leds, 128);
    EXPECT_EQ(board->product, row.product);
    EXPECT_EQ(board->productLike, row.productLike);
    EXPECT_FALSE(board->side);

    // The key map is the resource file the row names: LED numbers of the
    // colour table, each once, never 0.
    const KeySlots expected = UnitKeyMap::load(row.map).keys;
    // Without this stop, an empty map on both sides would compare equal and the loop below would
    // check nothing.
    ASSERT_FALSE(expected.empty()) << row.map;
    EXPECT_EQ(board->baseKeys, expected);
    std::set<int64_t> used;
    for (const KeySlot& k : board->baseKeys) {
        // The colour table has 512 / 4 = 128 records. Record 0 stays empty, so a key mapped to
        // slot 0 would never light up; 127 is the last record.
        EXPECT_GE(k.slot, 1);
        EXPECT_LE(k.slot, 127);
        used.insert(k.slot);
        // The F3 guard protects LED 4: on boards with an F row it is F3's.
        if (k.name == "F3") {
            EXPECT_EQ(k.slot, 4) << row.map;
        }
    }
    // The set drops repeats: two keys that both sit on slot 9 would give one entry in it against
    // two in the map.
    EXPECT_EQ(used.size(), board->baseKeys.size());

    // The cast gives null if the board makes another kind of link, and the options below can only
    // be read from this type.
    auto link = std::dynamic_pointer_cast<F98WiredLink>(board->makeLink());
    ASSERT_TRUE(link);
    // The first link is still held while the second exists, so different addresses do prove
    // different objects.
    EXPECT_NE(link.get(), board->makeLink().get());  // a new link per call
    const auto& o = link->options();
    EXPECT_EQ(o.tag, row.id);
    EXPECT_EQ(o.countAt, row.countAt);
    EXPECT_EQ(o.readyAt4, row.readyAt4);
    EXPECT_EQ(o.waitReady, row.waitReady);
    EXPECT_FALSE(o.allLights);
    // The finder ties the link to its model. The matching checked next still names a different
    // keyboard, which a link without a finder would open.
    EXPECT_TRUE(o.find);
    EXPECT_EQ(o.matching.vendorId, AulaWired::matching().vendorId);
    EXPECT_EQ(o.matching.product, std::optional<std::string>("AULA-F98Pro V3"));
    EXPECT_EQ(o.keys, board->baseKeys);
    // This fixture installs no simulated HID service, so making a link must not touch devices at
    // all.
    EXPECT_FALSE(link->connected());  // made without opening anything
}

// The range excludes its end, so it yields 0 to 7, one index per table row. The index is not
// bounds-checked when the row is fetched.
INSTANTIATE_TEST_SUITE_P(Rows, SonixEntryTest, testing::Range<size_t>(0, 8), [](const auto& info) {
    std::string s = entries()[info.param].id;
    // Test names may hold only letters, digits and underscores, so "langtu-lt104" becomes
    // "langtu_lt104".
    for (char& c : s) {
        if (c == '-') c = '_';
    }
    return s;
});

// --- finders ------------------------------------------------------------------

struct Dev {
    uint32_t vid, pid;
    std::string product;
    // The lighting interface's usage page is the default, so only the case about a wrong page has
    // to spell one out.
    uint32_t page = 0xFF13;
};

struct Model {
    std::function<HidDeviceRef()> iface;
    std::function<bool()> present;
};

// These keys are the names used in FinderCase::found, and some differ from the catalogue ids. The
// test loops over this map, so a key in found that is missing here would go unchecked.
const std::map<std::string, Model>& models() {
    static const std::map<std::string, Model> m = {
        {"kt68", {KT68::iface, KT68::isPresent}},
        {"ak650", {AK650::iface, AK650::isPresent}},
        {"vk99v1", {VK99V1::iface, VK99V1::isPresent}},
        {"valkyrie75", {Valkyrie75::iface, Valkyrie75::isPresent}},
        {"nova75", {Nova75::iface, Nova75::isPresent}},
        {"ak980", {AK980::iface, AK980::isPresent}},
        {"lt104", {LangtuLT104::iface, LangtuLT104::isPresent}},
        {"s87", {AulaS87Pro::iface, AulaS87Pro::isPresent}},
    };
    return m;
}

struct FinderCase {
    const char* what;
    std::vector<Dev> devices;
    std::map<std::string, int> found;  // model -> index of its device; every other model finds none
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const FinderCase& c, std::ostream* os) {
    *os << c.what;
}

class SonixFinderTest : public testing::TestWithParam<FinderCase> {
  protected:
    // Declaration order matters: hid is made from clock and use from hid, and they are destroyed
    // in reverse.
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
};

TEST_P(SonixFinderTest, EachModelFindsOnlyItsOwnKeyboard) {
    const FinderCase& c = GetParam();
    std::vector<HidDeviceRef> refs;
    for (const Dev& d : c.devices) {
        refs.push_back(hid->add({.vendorId = d.vid,
                                 .productId = d.pid,
                                 .product = d.product,
                                 .usagePage = d.page,
                                 .usage = 1})
                           ->ref());
    }
    for (const auto& [name, model] : models()) {
        const auto it = c.found.find(name);
        // A model not listed in found must return null. For the others, at() throws on a bad index
        // instead of reading past the end.
        const HidDeviceRef want = it == c.found.end() ? nullptr : refs.at(size_t(it->second));
        // Comparing the reference itself shows which of several devices was picked, not just that
        // one was.
        EXPECT_EQ(model.iface(), want) << c.what << ": " << name;
        EXPECT_EQ(model.present(), want != nullptr) << c.what << ": " << name;
    }
}

constexpr uint32_t kSonixVid = 0x05AC, kSonixPid = 0x024F;

// Exact names ignore case and surrounding white space but allow nothing more: " ak980 \n" fits,
// "AK980 Pro" does not. Other models accept their name inside a longer one, such as "ak650
// Keyboard". The kt68 finder takes what is left on its ids, except certain foreign names: of the
// five devices in its case, 0 and 1 belong to nobody, 2 and 3 to other models, and 4 to it.
INSTANTIATE_TEST_SUITE_P(
    Rows, SonixFinderTest,
    testing::Values(
        FinderCase{
            "VK99 by its exact name", {{kSonixVid, kSonixPid, "Valkyrie-99"}}, {{"vk99v1", 0}}},
        FinderCase{"a blank for the hyphen is a KT68",
                   {{kSonixVid, kSonixPid, "Valkyrie 99"}},
                   {{"kt68", 0}}},
        FinderCase{"white space and case do not matter for the VK99",
                   {{kSonixVid, kSonixPid, " valkyrie-99\n"}},
                   {{"vk99v1", 0}}},
        FinderCase{
            "AK980 trimmed and in any case", {{0x0C45, 0x8006, " ak980 \n"}}, {{"ak980", 0}}},
        FinderCase{"AK980 with a further word is not one", {{0x0C45, 0x8006, "AK980 Pro"}}, {}},
        FinderCase{"LT104 trimmed", {{0x0C45, 0x8009, "LT104\r\n"}}, {{"lt104", 0}}},
        FinderCase{"LT1040 is not one", {{0x0C45, 0x8009, "LT1040"}}, {}},
        FinderCase{"two boards on the F98 ids",
                   {{0x0C45, 0x800A, "AULA S87 Pro"}, {0x0C45, 0x800A, "NOVA75 Keyboard"}},
                   {{"s87", 0}, {"nova75", 1}}},
        FinderCase{"only an F98 by cable", {{0x0C45, 0x800A, "AULA-F98Pro V3"}}, {}},
        FinderCase{"KT68 leaves other keyboards on its ids alone",
                   {{kSonixVid, kSonixPid, "ZUOHE 980"},
                    {kSonixVid, kSonixPid, "GS3108T-PRO"},
                    {kSonixVid, kSonixPid, "ak650 Keyboard"},
                    {kSonixVid, kSonixPid, "Valkyrie 75 Pro"},
                    {kSonixVid, kSonixPid, "Gaming KB"}},
                   {{"ak650", 2}, {"valkyrie75", 3}, {"kt68", 4}}},
        FinderCase{"another usage page is not a lighting interface",
                   {{kSonixVid, kSonixPid, "KT68", 0xFF00}},
                   {}}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(SonixModelTest, KT68ListsEveryLightingInterfaceOfItsIds) {
    FakeClock clock;
    auto hid = SimHid::create(clock);
    ScopedHidService use(hid);
    // Both devices carry the right ids, so only the usage page can keep the second one off the
    // list.
    hid->add({.vendorId = kSonixVid,
              .productId = kSonixPid,
              .product = "zuohe980",
              .usagePage = 0xFF13});
    hid->add({.vendorId = kSonixVid, .productId = kSonixPid, .product = "x", .usagePage = 0xFF00});
    const auto all = KT68::sonix();
    ASSERT_EQ(all.size(), 1u);
    // The name comes back in upper case, although the device reports it in lower case.
    EXPECT_EQ(KT68::product(all[0]), "ZUOHE980");
}

// --- the links the entries make ------------------------------------------------

class SonixBoardLinkTest : public testing::Test {
  protected:
    FakeClock clock;
    std::shared_ptr<SimHid> hid = SimHid::create(clock);
    ScopedHidService use{hid};
    testing_support::DriverLog log;
};

TEST_F(SonixBoardLinkTest, EachBoardDrivesItsOwnKeyboardOnSharedIds) {
    SimSonixProfile f98;
    // All three keyboards have the same ids and differ only in product name. This one must stay
    // unopened throughout.
    SimSonix f98kb(*hid, f98);
    SimSonixProfile s87;
    s87.product = "AULA S87 Pro";
    SimSonix s87kb(*hid, s87);
    SimSonixProfile nova;
    nova.product = "NOVA75";
    SimSonix novakb(*hid, nova);

    Frame f(kFrameBytes);
    // The values wrap at 256: byte 85 is 255 and byte 86 is 258 - 256 = 2.
    for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 3);
    auto novaLink = catalog::nova75()->makeLink();
    ASSERT_TRUE(novaLink->send(f));
    EXPECT_EQ(novakb.frames(), 1);
    const Frame shown = novakb.shown();
    // The first three bytes are left out because slot 0 is never sent: its table record stays
    // empty.
    EXPECT_EQ(Frame(shown.begin() + 3, shown.end()), Frame(f.begin() + 3, f.end()));
    // NOVA75: count at 9, no ready wait.
    EXPECT_EQ(novakb.device()->features()[0].bytes[9], 0x08);

    auto s87Link = catalog::aulaS87pro()->makeLink();
    ASSERT_TRUE(s87Link->send(f));
    EXPECT_EQ(s87kb.frames(), 1);
    // The first link is still alive here, and the second link's frame must not have reached its
    // keyboard.
    EXPECT_EQ(novakb.frames(), 1);
    EXPECT_EQ(f98kb.device()->opensEver(), 0);
}

TEST_F(SonixBoardLinkTest, AModelThatIsNotThereDrivesNoOtherKeyboard) {
    SimSonix f98kb(*hid, {});  // only the F98 is plugged in
    auto link = catalog::nova75()->makeLink();
    EXPECT_FALSE(link->send(Frame(kFrameBytes, 0x40)));
    EXPECT_FALSE(link->connected());
    // Counting opens is stricter than counting frames: even opening the wrong keyboard without
    // writing to it would fail.
    EXPECT_EQ(f98kb.device()->opensEver(), 0);
    EXPECT_TRUE(f98kb.device()->reports().empty());
    EXPECT_TRUE(log.has("[nova75] 找不到 / 打不开灯光接口"));
    EXPECT_FALSE(catalog::nova75()->isPresent());
}

TEST_F(SonixBoardLinkTest, KT68BoardSendsItsCountAt8) {
    SimSonixProfile def;
    def.vid = kSonixVid;
    def.pid = kSonixPid;
    // A name that no other model claims, so the keyboard falls to kt68.
    def.product = "Gaming Keyboard";
    // If the link looked for the flag elsewhere, it would read 11 times before the table instead
    // of once, and the total below would be 23 instead of 13.
    def.readyAt4 = true;  // the readyAt4 models say so in byte 4
    SimSonix kb(*hid, def);
    EXPECT_TRUE(catalog::kt68()->isPresent());
    auto link = catalog::kt68()->makeLink();
    ASSERT_TRUE(link->send(Frame(kFrameBytes, 0x21)));
    const auto writes = kb.device()->features();
    ASSERT_EQ(writes.size(), 11u);
    EXPECT_EQ(writes[0].bytes[8], 0x08);
    // Ready at the first read: no extra status reads.
    EXPECT_EQ(kb.device()->reports().size(), 13u);
}

}  // namespace
}  // namespace ovik
