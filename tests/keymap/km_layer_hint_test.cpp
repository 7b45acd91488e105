// The keyboard layer hint: the held layer key as the tap reports it, what the
// players are told per frame, the table built from a plan, and the colours.
#include "keymap/km_layer_hint.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <filesystem>

#include "boards/board.h"
#include "keymap/km_tap.h"
#include "platform/threads/clock.h"
#include "platform/input/key_mapping_store.h"
#include "platform/input/keytap_codes.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

using Entry = KeymapLayerHint::Entry;
using Codes = std::vector<std::pair<int64_t, int64_t>>;

// Works out to 0x1A2B3C4D. The set of keyboards that have a profile of their own uses this packed
// form, both in setTable and in what the table builder returns.
constexpr int64_t X = (0x1A2B << 16) | 0x3C4D;  // keyboard X as vid << 16 | pid

// Left without ids, the entry fits the shared "*" profile. The layer key is fixed at usage 0x39,
// and by default there is one code, usage 0x04 with category 0.
Entry entry(std::optional<int64_t> vid, std::optional<int64_t> pid, Codes codes = {{0x04, 0}}) {
    Entry e;
    e.vid = vid;
    e.pid = pid;
    e.layerKey = 0x39;
    e.codes = std::move(codes);
    e.mode = "win";
    return e;
}

// Each test gets its own in-memory settings, so a switch or colour stored by one test cannot reach
// the next. They are installed before a test body creates its hint, because the hint reads its
// switch when it is constructed. The clock moves only through advance.
class HintStateTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }
    platform::FakeClock clock{1000.0};
};

// The third argument of active asks early: true skips the wait for the hold, but a layer still has
// to be held.
TEST_F(HintStateTest, DueOnlyAfterTheHoldUnlessAskedEarly) {
    KeymapLayerHint hint(&clock);
    hint.setTable({{"*", entry({}, {})}}, {});
    EXPECT_FALSE(hint.active(1, 2, true));  // nothing held
    hint.layerDown("*");
    EXPECT_FALSE(hint.active(1, 2, false));
    EXPECT_TRUE(hint.active(1, 2, true));
    // Stops 0.01 s short of the hold and then steps to 0.01 s past it, so the result never hangs
    // on two doubles being exactly equal.
    clock.advance(KeymapLayerHint::hold - 0.01);
    EXPECT_FALSE(hint.active(1, 2, false));
    clock.advance(0.02);
    const auto show = hint.active(1, 2, false);
    ASSERT_TRUE(show);
    EXPECT_EQ(show->profile, "*");
    // since is the moment the hold ran out, not the press and not the time of the question: asked
    // at 1000 + hold + 0.01, the answer is still 1000 + hold.
    EXPECT_DOUBLE_EQ(show->since, 1000.0 + KeymapLayerHint::hold);
    EXPECT_EQ(show->entry->codes, (Codes{{0x04, 0}}));
    // A release before the hold: that press never shows, however long after.
    hint.layerUp();
    hint.layerDown("*");
    clock.advance(0.1);
    hint.layerUp();
    clock.advance(1.0);
    EXPECT_FALSE(hint.active(1, 2, false));
    EXPECT_FALSE(hint.active(1, 2, true));
}

// otherKey ends the showing for the rest of this press. Neither more time nor an early ask brings
// it back; only a release and a new layerDown do.
TEST_F(HintStateTest, AnotherKeyEndsThisPressAndTheNextPressShowsAgain) {
    KeymapLayerHint hint(&clock);
    hint.setTable({{"*", entry({}, {})}}, {});
    hint.layerDown("*");
    clock.advance(1.0);
    const auto first = hint.active(1, 2, false);
    ASSERT_TRUE(first);
    hint.otherKey();
    EXPECT_FALSE(hint.active(1, 2, false));
    clock.advance(1.0);
    EXPECT_FALSE(hint.active(1, 2, true));
    hint.layerUp();
    hint.layerDown("*");
    clock.advance(1.0);
    const auto second = hint.active(1, 2, false);
    ASSERT_TRUE(second);
    // seq differs from press to press, so two showings of the same profile can be told apart.
    EXPECT_NE(second->seq, first->seq);
}

TEST_F(HintStateTest, AKeyboardWithItsOwnProfileNeverShowsTheSharedOne) {
    KeymapLayerHint hint(&clock);
    // The second argument names the keyboards that never fall back to "*". X is in it, so X stays
    // dark while the shared layer is held, and Y, which is not, gets the shared entry.
    hint.setTable({{"*", entry({}, {})}, {"1A2B:3C4D", entry(0x1A2B, 0x3C4D, {{0x05, 2}})}}, {X});
    hint.layerDown("*");
    EXPECT_TRUE(hint.active(0x1111, 0x2222, true));   // keyboard Y
    EXPECT_FALSE(hint.active(0x1A2B, 0x3C4D, true));  // keyboard X
    // There is no layerUp in between: a new layerDown simply replaces the profile that was held.
    hint.layerDown("1A2B:3C4D");                      // X's own layer
    EXPECT_FALSE(hint.active(0x1111, 0x2222, true));  // not on Y
    const auto onX = hint.active(0x1A2B, 0x3C4D, true);
    ASSERT_TRUE(onX);
    EXPECT_EQ(onX->entry->codes, (Codes{{0x05, 2}}));
    // The held profile is looked up in the table when active is asked, so an unknown name means no
    // hint and not an error.
    hint.layerDown("gone");  // a profile the table lacks
    EXPECT_FALSE(hint.active(0x1A2B, 0x3C4D, true));
}

TEST_F(HintStateTest, TheSettingSwitchesItAndAnythingButABooleanReadsAsOn) {
    // A text where a boolean belongs falls back to on, so a damaged setting does not silently take
    // the hint away.
    platform::settings().set("keymap.layerHint", "nicht");
    KeymapLayerHint onByJunk(&clock);
    EXPECT_TRUE(onByJunk.isEnabled());
    platform::settings().set("keymap.layerHint", false);
    // The switch is read at construction, so a new object is needed to see the value stored just
    // above.
    KeymapLayerHint off(&clock);
    EXPECT_FALSE(off.isEnabled());
    off.setTable({{"*", entry({}, {})}}, {});
    off.layerDown("*");
    EXPECT_FALSE(off.active(1, 2, true));
    // Changes this one object. The press above was recorded although the hint was off, so it shows
    // at once without a second layerDown.
    off.setEnabledHere(true);
    EXPECT_TRUE(off.active(1, 2, true));

    // The static pair goes through the stored setting. The fallbacks passed to boolean are the
    // opposite of what is expected, so a value that was never written would fail the check.
    KeymapLayerHint::setEnabled(false);
    EXPECT_FALSE(KeymapLayerHint::enabled());
    EXPECT_FALSE(platform::settings().boolean("keymap.layerHint", true));
    KeymapLayerHint::setEnabled(true);
    EXPECT_TRUE(platform::settings().boolean("keymap.layerHint", false));
}

// ------------------------------------------------------------ colours

TEST_F(HintStateTest, ColourTextsReadAndWrite) {
    using C = KeymapLayerHint::Color;
    // Blanks around the text are dropped, the # is optional and either letter case works; 80 in
    // hex is 128.
    EXPECT_EQ(KeymapLayerHint::parseHex(" #ff8000\t"), (C{255, 128, 0}));
    EXPECT_EQ(KeymapLayerHint::parseHex("00FF00"), (C{0, 255, 0}));
    // Exactly six hex digits are needed. These have four digits, two letters that are not hex,
    // nothing at all, a lone #, and seven digits.
    for (const char* bad : {"#ff80", "#ff80zz", "", "#", "#1234567"}) {
        EXPECT_FALSE(KeymapLayerHint::parseHex(std::string(bad))) << bad;
    }
    EXPECT_FALSE(KeymapLayerHint::parseHex(std::nullopt));
    // Channels are fractional and are rounded to the nearest whole number, halves upward: 127.5
    // becomes 128, written 80, and 170.5 becomes 171, written AB. Small values keep their leading
    // zero, so 0.4 gives 00.
    EXPECT_EQ(KeymapLayerHint::hex({255, 127.5, 0}), "#FF8000");
    EXPECT_EQ(KeymapLayerHint::hex({0.4, 16, 170.5}), "#0010AB");
}

TEST_F(HintStateTest, UserColoursReplaceDefaultsUntilRemoved) {
    KeymapLayerHint::resetColors();
    // Taken right after the reset, so this is the baseline that the later comparisons rely on.
    const auto defaults = KeymapLayerHint::palette();
    EXPECT_FALSE(KeymapLayerHint::colorsCustomized());

    KeymapLayerHint::setColor(3, "#102030");
    // No index means the colour of the layer key, stored under "layer" instead of a number. The
    // text is stored in normal form, trimmed and in upper case, which is why the check below
    // expects #ABCDEF.
    KeymapLayerHint::setColor(std::nullopt, "  #abcdef");
    EXPECT_EQ(platform::settings().text("keymap.layerHint.color.3"), "#102030");
    EXPECT_EQ(platform::settings().text("keymap.layerHint.color.layer"), "#ABCDEF");
    EXPECT_EQ(KeymapLayerHint::paletteColor(3), (KeymapLayerHint::Color{16, 32, 48}));
    EXPECT_EQ(KeymapLayerHint::layerColor(), (KeymapLayerHint::Color{171, 205, 239}));
    // Colour 2 was not set and must still be the default: customizing one colour leaves its
    // neighbours alone.
    EXPECT_EQ(KeymapLayerHint::paletteColor(2), defaults[2].color);
    EXPECT_TRUE(KeymapLayerHint::colorsCustomized());

    // Not a colour: the stored one goes and the default returns.
    KeymapLayerHint::setColor(3, "purple");
    EXPECT_FALSE(platform::settings().contains("keymap.layerHint.color.3"));
    EXPECT_EQ(KeymapLayerHint::paletteColor(3), defaults[3].color);

    KeymapLayerHint::resetColors();
    EXPECT_FALSE(KeymapLayerHint::colorsCustomized());
    // The layer colour is checked against fixed numbers because the saved defaults hold only the
    // palette.
    EXPECT_EQ(KeymapLayerHint::layerColor(), (KeymapLayerHint::Color{70, 170, 255}));
    const auto after = KeymapLayerHint::palette();
    ASSERT_EQ(after.size(), defaults.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].color, defaults[i].color);
}

TEST(HintCategory, ByActionType) {
    // The category is the second number of each code pair in the table. An unknown type is treated
    // like a plain key, category 0.
    const std::pair<const char*, int64_t> rows[] = {{"key", 0},     {"combo", 1}, {"media", 2},
                                                    {"macro", 3},   {"app", 4},   {"ovik", 5},
                                                    {"disable", 6}, {"weird", 0}};
    for (const auto& [type, cat] : rows) EXPECT_EQ(KeymapLayerHint::category(type), cat) << type;
}

// ------------------------------------------------------------ the table

KMAction act(const std::string& type) {
    KMAction a;
    a.type = type;
    // Only a key action gets a usage here; for the other types the type alone decides the
    // category.
    if (type == "key") a.usage = 0x50;
    return a;
}

// These tests mostly call the table builder directly, with a config and a plan filled by hand. The
// engine runs without hooks on a fake store and serves only as the builder's third argument.
class HintTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        engine = std::make_unique<KeymapEngine>(
            KeymapEngine::Hooks{}, std::make_shared<platform::FakeKeyMappingStore>(),
            std::filesystem::temp_directory_path() / "ovik-km-hint-none.json");
    }
    KMConfig config;
    KeymapEngine::Plan plan;
    std::unique_ptr<KeymapEngine> engine;
};

// The id is read as two hex numbers around one colon, in either letter case, after leading @ signs
// are skipped and a later @ part is cut off. Where the id gives no keyboard, the two fields do. A
// vendor without a product is not enough, so the last case still takes its answer from the id.
TEST_F(HintTableTest, KeyboardsFromIdsOrFields) {
    struct Case {
        std::string id;
        std::optional<int64_t> vid, pid;
        std::optional<std::pair<int64_t, int64_t>> want;
    };
    const Case cases[] = {
        {"1A2B:3C4D@17", {}, {}, std::make_pair(0x1A2B, 0x3C4D)},
        {"1a2b:3c4d", {}, {}, std::make_pair(0x1A2B, 0x3C4D)},
        {"@@1A2B:3C4D", {}, {}, std::make_pair(0x1A2B, 0x3C4D)},
        {"1A2B", {}, {}, std::nullopt},
        {"1A2B:3C4D:1", {}, {}, std::nullopt},
        {"1A2B:zz", {}, {}, std::nullopt},
        {"@@", {}, {}, std::nullopt},
        {"*", {}, {}, std::nullopt},
        {"whatever", 0x05AC, 0x024F, std::make_pair(0x05AC, 0x024F)},
        {"1A2B:3C4D", 0x05AC, {}, std::make_pair(0x1A2B, 0x3C4D)},
    };
    for (const Case& c : cases) {
        KMProfile p;
        p.id = c.id;
        p.vendorId = c.vid;
        p.productId = c.pid;
        EXPECT_EQ(KMLayerHintTable::keyboardOf(p), c.want) << c.id;
    }
}

TEST_F(HintTableTest, EntriesForLiveLayersWithTheirCodesAndKeyboards) {
    KMProfile any;
    any.id = "*";
    any.layerKey = 0x39;
    // Keys of fn are HID usages written as decimal text: "4" is 0x04, "57" is 0x39 and "225" is
    // 0xE1.
    any.fn["4"] = act("media");
    any.fn["57"] = act("key");   // the layer key itself
    any.fn["225"] = act("key");  // left Shift: a modifier
    any.fn["x"] = act("key");    // not a number
    KMAction lost = act("macro");
    lost.macroId = "gone";
    any.fn["5"] = lost;  // a deleted library macro
    // Differs from the lost macro only in that m1 is in the config's macro list below, so this one
    // stays.
    KMAction kept = act("macro");
    kept.macroId = "m1";
    any.fn["30"] = kept;
    any.fn["6"] = act("ovik");
    any.fn["7"] = act("strange");

    KMProfile byId;
    byId.id = "1A2B:3C4D@17";
    byId.layerKey = 0x39;
    byId.layoutMode = "win";
    byId.fn["4"] = act("disable");

    KMProfile byVendorOnly;  // its keyboard cannot be told
    byVendorOnly.id = "1A2B";
    byVendorOnly.fn["4"] = act("key");

    KMProfile notLive;  // no layer in the plan
    notLive.id = "0001:0002";
    notLive.fn["4"] = act("key");

    // Its one mapping sits on the layer key itself and is skipped. That leaves no codes, so it
    // gets no entry although it is live.
    KMProfile onlySkipped;
    onlySkipped.id = "0003:0004";
    onlySkipped.layerKey = 0x39;
    onlySkipped.fn["57"] = act("key");

    config.enabled = true;
    config.macros = std::vector<KMMacroDef>{KMMacroDef{"m1", "宏一", {}, {}}};
    config.profiles = {any, byId, byVendorOnly, notLive, onlySkipped};
    // An empty layer map is enough: the builder looks here for which profiles are live and takes
    // the codes from the profiles themselves.
    for (const char* id : {"*", "1A2B:3C4D@17", "1A2B", "0003:0004"}) plan.fn[id] = {};

    const auto b = KMLayerHintTable::build(config, plan, *engine);
    // A profile with a known keyboard counts as its own even when it is not live or ends up
    // without an entry. That keeps the shared hint off a keyboard whose owner set it up
    // separately. 0001:0002 packs to 0x00010002.
    EXPECT_EQ(b.own, (std::set<int64_t>{X, 0x00010002, 0x00030004}));
    ASSERT_EQ(b.table.size(), 2u);
    const Entry& e = b.table.at("*");
    EXPECT_FALSE(e.vid);
    EXPECT_FALSE(e.pid);
    EXPECT_EQ(e.layerKey, 0x39);
    // Ordered by number, not by text, where "30" would come before "4". The unknown type at 7 is
    // kept with category 0, and the 30 here is decimal like its key.
    EXPECT_EQ(e.codes, (Codes{{0x04, 2}, {0x06, 5}, {0x07, 0}, {30, 3}}));
    // The profile sets no layout mode, and "mac" is what stands in for it.
    EXPECT_EQ(e.mode, "mac");
    const Entry& x = b.table.at("1A2B:3C4D@17");
    EXPECT_EQ(x.vid, 0x1A2B);
    EXPECT_EQ(x.pid, 0x3C4D);
    EXPECT_EQ(x.codes, (Codes{{0x04, 6}}));
    EXPECT_EQ(x.mode, "win");
}

TEST_F(HintTableTest, TheLayerKeyComesFromTheProfilesBoard) {
    // Without a layer key of its own, a board without the ` key takes Caps
    // Lock; the Fn map's entry on Caps Lock is then the layer key itself.
    auto board = std::make_shared<Board>("hintkb", "hintkb",
                                         KeySlots{{0, "A", 0x04, {}}, {1, "Caps", 0x39, {}}},
                                         0x1A2B, 0x3C4D, -1, "lights.hintkb.", nullptr, nullptr);
    KMProfile p;
    p.id = "1A2B:3C4D";
    p.vendorId = 0x1A2B;
    p.productId = 0x3C4D;
    p.fn["57"] = act("key");
    p.fn["53"] = act("combo");
    config.profiles = {p};
    // The profile has no layer key, so the answer depends on the board handed over here. It has to
    // reach the engine before build runs.
    engine->setConfigForSnapshot(config, {board});
    plan.fn[p.id] = {};
    const auto b = KMLayerHintTable::build(config, plan, *engine);
    EXPECT_EQ(b.table.at(p.id).layerKey, 0x39);
    // Usage 57 is dropped as the layer key, which leaves 53, or 0x35, with the combo category 1.
    EXPECT_EQ(b.table.at(p.id).codes, (Codes{{0x35, 1}}));
}

TEST_F(HintTableTest, EveryApplyRebuildsTheTableThroughTheEngineHook) {
    platform::FakeClock clock;
    KeymapLayerHint hint(&clock);
    auto store = std::make_shared<platform::FakeKeyMappingStore>();
    platform::KeyMappingService s;
    s.id = 7;
    s.vendorId = 0x1A2B;
    s.productId = 0x3C4D;
    s.locationId = 1;
    store->addService(s);
    // The hook needs the engine, which does not exist until the hook has been handed over. It
    // captures this pointer by reference and reads it when it runs, so nothing may trigger the
    // hook before self is set.
    KeymapEngine* self = nullptr;
    KeymapEngine::Hooks h;
    h.trusted = [] { return true; };
    h.layerHint = [&](const std::shared_ptr<const KeymapEngine::Plan>& plan) {
        KMLayerHintTable::update(*self, *plan, hint);
    };
    const auto dir = std::filesystem::temp_directory_path() / "ovik-km-hint-apply";
    // Clears what an aborted run may have left, so the engine does not start from an old
    // keymap.json.
    std::filesystem::remove_all(dir);
    KeymapEngine e(std::move(h), store, dir / "keymap.json");
    self = &e;

    KMProfile p;
    p.id = "*";
    p.layerKey = 0x39;
    p.fn["11"] = act("media");
    e.update([&](KMConfig& c) {
        c.enabled = true;
        c.profiles = {p};
    });
    hint.layerDown("*");
    const auto show = hint.active(0x1A2B, 0x3C4D, true);
    ASSERT_TRUE(show);
    EXPECT_EQ(show->entry->codes, (Codes{{11, 2}}));

    // Switched off: the plan has no layer, and the hint goes with it.
    e.update([&](KMConfig& c) { c.enabled = false; });
    // layerUp was never called, so the key still counts as held. The hint is gone because the
    // rebuilt table has no "*" any more.
    EXPECT_FALSE(hint.active(0x1A2B, 0x3C4D, true));
    std::filesystem::remove_all(dir);
}

// ------------------------------------------------------------ the tap's marks

class HintTapTest : public ::testing::Test {
  protected:
    using KeyTapEventType = platform::KeyTapEvent::Type;
    HintTapTest() {
        platform::installSettings(platform::makeMemorySettings());
        Tap::Env env;
        // Reads the member at each call, so the plan can be filled in further down, after the tap
        // has been built.
        env.plan = [this] { return plan; };
        env.clock = &clock;
        env.layerHint = &hint;
        tap = std::make_unique<Tap>(env);
        hint.setTable({{"*", entry({}, {})}}, {});
        auto p = std::make_shared<KeymapEngine::Plan>();
        KeymapEngine::Plan::Trig t;
        t.kind = KeymapEngine::Plan::Trig::Kind::layer;
        t.profile = "*";
        t.orig = 0x39;
        // triggers is keyed by virtual key code and fn by HID usage: H is 0x0B here, while its
        // virtual key code is 0x04. orig says which key the trigger stands for, here Caps Lock,
        // usage 0x39.
        p->triggers[0x4F] = t;  // F18
        KMAction a;
        a.type = "key";
        a.usage = 0x50;
        p->fn["*"][0x0B] = a;  // H
        plan = p;
    }

    // Fills both key numbers from the evdev code, as the tap needs the one for triggers and the
    // other for layer actions. A code without a row gets vk -1 and usage 0. The verdict is thrown
    // away, since only the marks on the hint matter here.
    void event(KeyTapEventType type, uint16_t code, bool rep = false, uint64_t userData = 0) {
        platform::KeyTapEvent e;
        e.type = type;
        e.code = code;
        const platform::KeyCodeRow* row = platform::KeyCodes::byEvdev(code);
        e.vk = row != nullptr ? row->vk : -1;
        e.usage = row != nullptr ? row->usage : 0;
        e.repeat = rep;
        e.userData = userData;
        e.time = clock.now();
        platform::KeyVerdict v;
        tap->onEvent(e, v);
    }
    // Asks early, so no test here has to wait for the hold. Any ids will do, because the table
    // lists no keyboard with a profile of its own.
    bool shows() { return hint.active(1, 2, true).has_value(); }

    // The order of these members matters: the hint keeps a pointer to the clock, and the tap
    // points to both. The tap is destroyed first.
    platform::FakeClock clock;
    KeymapLayerHint hint{&clock};
    std::shared_ptr<const KeymapEngine::Plan> plan;
    std::unique_ptr<Tap> tap;
};

TEST_F(HintTapTest, TheLayerKeyMarksDownOtherKeysAndRelease) {
    using T = platform::KeyTapEvent::Type;
    event(T::keyDown, KEY_J);  // no layer yet: nothing to mark
    event(T::keyUp, KEY_J);
    EXPECT_FALSE(shows());
    event(T::keyDown, KEY_F18);
    EXPECT_TRUE(shows());
    event(T::keyDown, KEY_F18, true);                             // its own auto-repeat
    event(T::keyDown, KEY_J, false, platform::kSyntheticMarker);  // our own event
    EXPECT_TRUE(shows());
    // H has a layer action, and using it still ends the hint, just as a key without one would.
    event(T::keyDown, KEY_H);
    EXPECT_FALSE(shows());
    event(T::keyUp, KEY_H);
    event(T::keyUp, KEY_F18);
    EXPECT_FALSE(shows());
    event(T::keyDown, KEY_F18);
    EXPECT_TRUE(shows());
    event(T::keyUp, KEY_F18);
    EXPECT_FALSE(shows());
}

TEST_F(HintTapTest, AStoppedTapClearsTheHeldLayer) {
    using T = platform::KeyTapEvent::Type;
    event(T::keyDown, KEY_F18);
    ASSERT_TRUE(shows());
    // No key-up for F18 ever arrives in this test, so the stop itself has to release the layer.
    tap->onStop();
    EXPECT_FALSE(shows());
}

TEST_F(HintTapTest, ALostTapClosesTheLayerAndTheHint) {
    using T = platform::KeyTapEvent::Type;
    event(T::keyDown, KEY_F18);
    ASSERT_TRUE(shows());
    // The system's notice that the tap was switched off has to clear the hold too, because a
    // release may have been missed meanwhile.
    event(T::disabledByTimeout, 0);
    EXPECT_FALSE(shows());
}

}  // namespace
}  // namespace ovik
