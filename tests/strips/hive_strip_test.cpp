// Light-strip zone files, per-zone settings, the per-board switches and the
// change notification.
#include "strips/hive_strip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QVariant>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/files/settings.h"

namespace ovik {
namespace {

using platform::settings;
using Mode = HiveStrip::Mode;

// Each test gets a fresh fixture object, but the path is the same throughout one process, so the
// tests share a single temporary file. loadText overwrites it and TearDown deletes it, which keeps
// one test's zones out of the next.
class ZoneFile : public ::testing::Test {
  protected:
    // remove returns false for a file that does not exist instead of throwing, so a test that
    // wrote nothing still ends normally.
    void TearDown() override { std::filesystem::remove(path); }
    HiveStrip::Loaded loadText(const std::string& text) {
        // The stream is a temporary that is destroyed at the end of this statement. That flushes
        // and closes the file before loadFile opens it; a named stream could leave the text in its
        // buffer.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return HiveStrip::loadFile(path);
    }
    // The process id keeps test processes running side by side from overwriting each other's file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("ovik-zones-" + std::to_string(::getpid()) + ".json");
};

void expectNear(const std::vector<double>& got, const std::vector<double>& want,
                const std::string& what) {
    // A failed ASSERT returns from this helper only and the calling test carries on. Its job here
    // is to keep the loop below from indexing past the end of `got`.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9) << what << " #" << i;
}

TEST_F(ZoneFile, MissingOrUnreadableFilesGiveNothing) {
    const auto none = HiveStrip::loadFile(path);  // not written
    EXPECT_TRUE(none.zones.empty());
    EXPECT_EQ(none.maxLed, -1);
    EXPECT_FALSE(none.leds);
    // With no LED found, maxLed + 1 is 0, so the caller's own count of 136 stands.
    EXPECT_EQ(HiveStrip::sendLeds(136, none), 136);
    EXPECT_EQ(HiveStrip::sendLeds(136, "no-such-zone-file"), 136);

    // "[1, 2]" and "7" are valid JSON but not objects, so they must end up the same way as text
    // that does not parse.
    for (const char* text : {"", "not json", "[1, 2]", "{\"zones\": [", "7"}) {
        const auto l = loadText(text);
        EXPECT_TRUE(l.zones.empty()) << text;
        EXPECT_EQ(l.maxLed, -1) << text;
        EXPECT_FALSE(l.leds) << text;
    }
}

TEST_F(ZoneFile, LedCountForTheLink) {
    // `base` is the count the caller brings, `send` the count that goes to the link. `leds` is set
    // only when the file holds a numeric "leds".
    struct Case {
        const char* what;
        const char* text;
        int64_t base, maxLed, send;
        std::optional<int64_t> leds;
    };
    // A numeric "leds" is sent as given, cut to a whole number (140.7 gives 140). Without one, the
    // larger of base and maxLed + 1 is sent: LED 290 over a base of 285 gives 291, while LED 250
    // leaves 285. One unusable row costs only that row, but an entry that is no row at all
    // discards the whole map, so the 500 beside the 7 does not count.
    const Case cases[] = {
        {"file count wins", R"({"leds": 300, "map": [[250, [[0, 1]]]]})", 285, 250, 300, 300},
        {"base wins", R"({"map": [[250, [[0, 1]]]]})", 285, 250, 285, std::nullopt},
        {"highest map LED + 1", R"({"map": [[290, []], [3]]})", 285, 290, 291, std::nullopt},
        {"zone LEDs count too",
         R"({"zones": [{"id": "a", "segs": [[140, 150]]}], "map": [[139, []]]})", 136, 150, 151,
         std::nullopt},
        {"empty and non-number rows skipped", R"({"map": [[], ["x", 1], [12]]})", 0, 12, 13,
         std::nullopt},
        {"map with a non-row is not read", R"({"map": [[500], 7]})", 0, -1, 0, std::nullopt},
        {"leds as a fraction", R"({"leds": 140.7})", 136, -1, 140, 140},
        {"leds as text ignored", R"({"leds": "300"})", 136, -1, 136, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto l = loadText(c.text);
        EXPECT_EQ(l.maxLed, c.maxLed) << c.what;
        EXPECT_EQ(l.leds, c.leds) << c.what;
        EXPECT_EQ(HiveStrip::sendLeds(c.base, l), c.send) << c.what;
    }
}

TEST_F(ZoneFile, SegmentsGiveLedsAndPositions) {
    struct Case {
        const char* what;
        const char* segs;
        std::vector<int64_t> leds;
        // `loop` is the place on the loop shared by the zones; `local` is the place within the
        // zone, from 0 to 1 along the stretch it covers.
        std::vector<double> loop, local;
    };
    // Local positions count only the covered length. In the gap case the spans 0 to 0.2 and 0.5 to
    // 0.7 cover 0.4, so loop 0.55 becomes (0.2 + 0.05) / 0.4 = 0.625, and both edges of the gap
    // land on 0.5. Overlap is counted once: 0 to 0.3 with 0.25 to 0.5 covers 0.5, so loop 0.25
    // becomes 0.5.
    const Case cases[] = {
        {"counting down, no positions",
         "[[10, 7]]",
         {10, 9, 8, 7},
         {0, 1 / 3.0, 2 / 3.0, 1},
         {0, 1 / 3.0, 2 / 3.0, 1}},
        {"positions given",
         "[[10, 7, 0.2, 0.4]]",
         {10, 9, 8, 7},
         {0.2, 0.2 + 0.2 / 3, 0.2 + 0.4 / 3, 0.4},
         {0, 1 / 3.0, 2 / 3.0, 1}},
        {"a single LED sits in the middle", "[[5, 5]]", {5}, {0.5}, {0.5}},
        {"three elements: positions need four", "[[1, 2, 0.7]]", {1, 2}, {0, 1}, {0, 1}},
        {"elements after the fourth ignored", "[[1, 2, 0.2, 0.4, 9]]", {1, 2}, {0.2, 0.4}, {0, 1}},
        {"overlapping spans merge",
         "[[0, 3, 0.0, 0.3], [4, 7, 0.25, 0.5]]",
         {0, 1, 2, 3, 4, 5, 6, 7},
         {0, 0.1, 0.2, 0.3, 0.25, 1 / 3.0, 5 / 12.0, 0.5},
         {0, 0.2, 0.4, 0.6, 0.5, 2 / 3.0, 5 / 6.0, 1}},
        {"gaps left out",
         "[[0, 4, 0.0, 0.2], [10, 14, 0.5, 0.7]]",
         {0, 1, 2, 3, 4, 10, 11, 12, 13, 14},
         {0, 0.05, 0.1, 0.15, 0.2, 0.5, 0.55, 0.6, 0.65, 0.7},
         {0, 0.125, 0.25, 0.375, 0.5, 0.5, 0.625, 0.75, 0.875, 1}},
        {"one-element segments skipped, the rest kept",
         "[[3], [1, 2], []]",
         {1, 2},
         {0, 1},
         {0, 1}},
        {"a segment with an impossible LED skipped", "[[1e12, 2], [4, 4]]", {4}, {0.5}, {0.5}},
        {"a span running backwards covers the same range",
         "[[0, 2, 1.0, 0.0]]",
         {0, 1, 2},
         {1, 0.5, 0},
         {1, 0.5, 0}},
    };
    for (const Case& c : cases) {
        const auto l = loadText(std::string(R"({"zones": [{"id": "z", "segs": )") + c.segs + "}]}");
        // ASSERT rather than EXPECT, because the next line reads zones[0].
        ASSERT_EQ(l.zones.size(), 1u) << c.what;
        const HiveZone& z = *l.zones[0];
        EXPECT_EQ(z.leds, c.leds) << c.what;
        expectNear(z.loopPos, c.loop, std::string(c.what) + " loop");
        expectNear(z.localPos, c.local, std::string(c.what) + " local");
        // The zone keeps its LEDs twice, as one flat list and split by segment. The sizes must
        // agree, or a reader of one would see LEDs the other lacks.
        size_t total = 0;
        for (const auto& s : z.segs) total += s.size();
        EXPECT_EQ(total, z.leds.size()) << c.what;
    }
}

TEST_F(ZoneFile, MalformedZonesAreSkippedOneByOne) {
    // What is wrong decides how much is lost. A missing or non-text id, absent segs, or a segment
    // holding something other than numbers drops the zone, and so does having no usable segment at
    // all, as in "ones". A non-text name only falls back to the id, and unknown keys are ignored.
    const auto l = loadText(R"({"zones": [
        {"id": "first", "name": "灯箱", "segs": [[0, 1]]},
        {"id": "ones", "segs": [[3], [4]]},
        {"name": "no id", "segs": [[5, 6]]},
        {"id": 7, "segs": [[5, 6]]},
        {"id": "no segs"},
        {"id": "segs not a list", "segs": 3},
        {"id": "a segment not a list", "segs": [[1, 2], 3]},
        {"id": "a text in a segment", "segs": [[1, "2"]]},
        {"id": "unnamed", "segs": [[8, 9]], "name": 12, "other": true},
        {"id": "last", "segs": [[10, 10]]}
    ]})");
    std::vector<std::string> ids, names;
    for (const auto& z : l.zones) {
        ids.push_back(z->id);
        names.push_back(z->name);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"first", "unnamed", "last"}));
    EXPECT_EQ(names, (std::vector<std::string>{"灯箱", "unnamed", "last"}));
    EXPECT_EQ(l.maxLed, 10);
}

// An entry that is not an object discards the whole list, valid zones included, whereas a
// malformed object costs only itself.
TEST_F(ZoneFile, ZonesMustAllBeObjects) {
    const auto l = loadText(R"({"zones": [{"id": "a", "segs": [[0, 1]]}, 3]})");
    EXPECT_TRUE(l.zones.empty());
}

// The shipped files of the two strip boards.
TEST(ShippedZoneFiles, StripBoardsHaveARearBoxAndASideBand) {
    // `firstStrip` is the lowest LED belonging to a zone. It can lie below `base`: one board
    // starts its strip at 68 with a base of 285.
    struct Case {
        const char* name;
        int64_t base, send, firstStrip;
    };
    for (const Case& c :
         {Case{"centauri80_extra", 136, 244, 136}, Case{"made68v2_extra", 285, 285, 68}}) {
        const auto l = HiveStrip::load(c.name);
        ASSERT_EQ(l.zones.size(), 2u) << c.name;
        EXPECT_EQ(l.zones[0]->id, "rear");
        EXPECT_EQ(l.zones[0]->name, "灯箱");
        EXPECT_EQ(l.zones[1]->id, "side");
        EXPECT_EQ(l.zones[1]->name, "灯带");
        EXPECT_EQ(HiveStrip::sendLeds(c.base, c.name), c.send) << c.name;
        // The zones cover the strip LEDs once each, and together run once
        // round the loop.
        std::set<int64_t> seen;
        for (const auto& z : l.zones) {
            // insert reports false for an LED already in the set, which catches one listed twice
            // in a zone or shared by both.
            for (int64_t led : z->leds) EXPECT_TRUE(seen.insert(led).second) << led;
            EXPECT_NEAR(z->localPos.front(), 0, 1e-9);
            // The maximum is taken instead of the last element, so the far end need not belong to
            // the last LED listed.
            EXPECT_NEAR(*std::max_element(z->localPos.begin(), z->localPos.end()), 1, 1e-9);
        }
        EXPECT_EQ(*seen.begin(), c.firstStrip) << c.name;
        EXPECT_EQ(*seen.rbegin(), c.send - 1) << c.name;
        // With the lowest and highest LED fixed above, the right size rules out gaps: 136 to 243
        // must hold exactly 244 - 136 = 108 different LEDs.
        EXPECT_EQ(static_cast<int64_t>(seen.size()), c.send - c.firstStrip) << c.name;
        EXPECT_NEAR(l.zones[0]->loopPos.front(), 0, 1e-9);
        EXPECT_NEAR(l.zones[1]->loopPos.back(), 1, 1e-9);
    }
}

// --- Settings ---------------------------------------------------------------

TEST(HiveStripSettings, ModesTitlesAndRawValues) {
    EXPECT_EQ(HiveStrip::allCases.size(), HiveStrip::modeTitles().size());
    // raw gives the text that is stored and mode reads it back, so a mode that failed this round
    // trip would be lost on the next load.
    for (Mode m : HiveStrip::allCases) EXPECT_EQ(HiveStrip::mode(HiveStrip::raw(m)), m);
    EXPECT_FALSE(HiveStrip::mode("Solid"));
    EXPECT_FALSE(HiveStrip::mode(""));
    EXPECT_EQ(HiveStrip::modeTitle(Mode::follow), "跟随灯效");
    EXPECT_EQ(HiveStrip::modeTitle(Mode::music), "音乐律动");
    EXPECT_EQ(HiveStrip::modeTitle(Mode::off), "关");
    const std::set<Mode> moving = {Mode::breathe, Mode::rainbow, Mode::chase, Mode::music};
    for (Mode m : HiveStrip::allCases) {
        EXPECT_EQ(HiveStrip::flows(m), moving.count(m) == 1) << HiveStrip::raw(m);
        EXPECT_EQ(HiveStrip::animated(m), HiveStrip::flows(m));
    }
    EXPECT_EQ(std::string(HiveStrip::changed), "HiveStripChanged");
}

TEST(HiveStripSettings, ColourText) {
    struct Case {
        const char* text;
        HiveStrip::Rgb rgb;
    };
    // '#' is stripped from both ends only, and the rest must parse completely as a signed 64-bit
    // hex number. Its low 24 bits are red, green and blue, so "#12" is 18 in blue and the lowest
    // 64-bit value is black. Text that does not parse gives white.
    const Case cases[] = {
        {"#12", {0, 0, 18 / 255.0}},
        {"#FF8000", {1, 128 / 255.0, 0}},
        {"##ff8000##", {1, 128 / 255.0, 0}},
        {"+10", {0, 0, 16 / 255.0}},
        {"-1", {1, 1, 1}},  // all bits set
        {"-8000000000000000", {0, 0, 0}},
        {"7FFFFFFFFF123456", {0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0}},
        {"8000000000000000", {1, 1, 1}},  // does not fit: white
        {"zz", {1, 1, 1}},
        {"", {1, 1, 1}},
        {"#", {1, 1, 1}},
        {"-", {1, 1, 1}},
        {" 12", {1, 1, 1}},
        {"#12#34", {1, 1, 1}},
    };
    for (const Case& c : cases) {
        const auto got = HiveStrip::rgbOf(c.text);
        EXPECT_NEAR(got.r, c.rgb.r, 1e-12) << c.text;
        EXPECT_NEAR(got.g, c.rgb.g, 1e-12) << c.text;
        EXPECT_NEAR(got.b, c.rgb.b, 1e-12) << c.text;
    }
    // Channels are limited to 0..1 before scaling, and halves round up: 0.5 * 255 = 127.5 becomes
    // 128, which is 80 in hex. NaN counts as 0.
    EXPECT_EQ(HiveStrip::hexOf(1.2, 0.5, -3), "#FF8000");
    EXPECT_EQ(HiveStrip::hexOf(NAN, 0, 1 / 255.0), "#000001");
    EXPECT_EQ(HiveStrip::hexOf(0.3, 0.7, 0.999), "#4DB3FF");  // 76.5, 178.5, 254.7
}

TEST(HiveStripSettings, StoredValuesReadWithDefaultsAndLimits) {
    struct Case {
        const char* what;
        const char* field;
        QVariant stored;
        HiveStrip::Cfg want;
    };
    using Cfg = HiveStrip::Cfg;
    // Starts from the defaults and changes only what the case names, so comparing whole records
    // also shows that one stored field leaves the others alone.
    auto with = [](auto set) {
        Cfg c;
        set(c);
        return c;
    };
    const Case cases[] = {
        {"nothing stored", "mode", QVariant(), Cfg{}},
        {"mode", "mode", QString("chase"), with([](Cfg& c) { c.mode = Mode::chase; })},
        {"mode is case-sensitive", "mode", QString("Solid"), Cfg{}},
        {"speed above 3", "speed", 10, with([](Cfg& c) { c.speed = 3; })},
        {"speed below 0.25", "speed", 0.1, with([](Cfg& c) { c.speed = 0.25; })},
        {"speed as the INI gives it", "speed", QString("1.5"), with([](Cfg& c) { c.speed = 1.5; })},
        {"bright below 0", "bright", -1, with([](Cfg& c) { c.bright = 0; })},
        {"bright as a word", "bright", QString("abc"), Cfg{}},
        {"short colour", "color", QString("#12"), with([](Cfg& c) {
             c.r = 0;
             c.g = 0;
             // Written as the same division by 255, since the records are compared with == and not
             // within a tolerance.
             c.b = 18 / 255.0;
         })},
        {"bad colour", "color", QString("zz"), Cfg{}},
        {"reverse", "rev", true, with([](Cfg& c) { c.reverse = true; })},
        {"rainbow", "rainbow", true, with([](Cfg& c) { c.rainbow = true; })},
        {"soft", "soft", true, with([](Cfg& c) { c.soft = true; })},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A prefix of its own: settings are cached once read.
        const std::string prefix = "lights.strip-read-" + std::to_string(n++) + ".";
        const std::string k = HiveStrip::key(prefix, "rear");
        EXPECT_EQ(k, prefix + "strip.rear.");
        // An invalid QVariant stands for "nothing stored"; skipping the write leaves the key
        // absent.
        if (c.stored.isValid()) settings().setValue(k + c.field, c.stored);
        EXPECT_EQ(HiveStrip::cfg(prefix, "rear"), c.want) << c.what;
    }
}

TEST(HiveStripSettings, SetStoresAndCaches) {
    const std::string p = "lights.strip-set.";
    const std::string k = p + "strip.side.";
    HiveStrip::Cfg c;
    c.mode = Mode::rainbow;
    // Red and blue are out of range on purpose. The cached record keeps 1.2 and -3, while the
    // stored text is limited to #FF8000, so a later read from the store would not give back the
    // same numbers.
    c.r = 1.2;
    c.g = 0.5;
    c.b = -3;
    c.bright = 0.4;
    c.speed = 2;
    c.reverse = true;
    c.soft = true;
    HiveStrip::set(p, "side", c);
    // The one-argument form takes the full zone key, prefix and zone id already joined; the other
    // form builds that key itself.
    EXPECT_EQ(HiveStrip::cfg(k), c) << "the record as given, from the cache";
    EXPECT_EQ(settings().text(k + "mode", ""), "rainbow");
    EXPECT_EQ(settings().text(k + "color", ""), "#FF8000");
    EXPECT_EQ(settings().number(k + "bright", 0), 0.4);
    EXPECT_EQ(settings().number(k + "speed", 0), 2);
    EXPECT_TRUE(settings().boolean(k + "rev", false));
    // The fallback is the opposite of the expected value, so a key that was not written fails the
    // check. The other flag checks do the same.
    EXPECT_FALSE(settings().boolean(k + "rainbow", true));
    EXPECT_TRUE(settings().boolean(k + "soft", false));
    EXPECT_EQ(settings().value(k + "rev").typeId(), QMetaType::Bool);

    // Once cached, the store is not read again.
    settings().set(k + "mode", std::string("off"));
    // A direct write to the store goes unseen here, so changes have to go through HiveStrip::set
    // to take effect.
    EXPECT_EQ(HiveStrip::cfg(p, "side").mode, Mode::rainbow);
}

TEST(HiveStripSettings, LoopAndKeySwitches) {
    const std::string p = "lights.strip-switch.";
    EXPECT_TRUE(HiveStrip::loop(p));
    EXPECT_TRUE(HiveStrip::keysOn(p));
    // The reads above have already cached "on", so setLoop has to replace the cached value as well
    // as the stored one.
    HiveStrip::setLoop(p, false);
    EXPECT_FALSE(settings().boolean(p + "strip.loop", true));
    settings().set(p + "strip.loop", true);
    EXPECT_FALSE(HiveStrip::loop(p)) << "from the cache";
    HiveStrip::setKeysOn(p, false);
    EXPECT_FALSE(HiveStrip::keysOn(p));
    EXPECT_FALSE(settings().boolean(p + "strip.keys", true));

    // A stored value that is no flag reads as on.
    const std::string q = "lights.strip-switch-word.";
    // Needs a prefix that has not been read yet; under `p` the cached value would answer instead.
    settings().set(q + "strip.loop", std::string("maybe"));
    EXPECT_TRUE(HiveStrip::loop(q));
    settings().set(q + "strip.keys", false);
    EXPECT_FALSE(HiveStrip::keysOn(q));
}

TEST(HiveStripSettings, GlobalBrightnessLivesInMemory) {
    const std::string p = "lights.strip-global.";
    EXPECT_EQ(HiveStrip::globalBright(p), 1);
    HiveStrip::setGlobal(p, 0.3);
    EXPECT_EQ(HiveStrip::globalBright(p), 0.3);
    // Nothing is written for the brightness, so it starts at 1 again in a new process. It is held
    // per prefix, as the next check shows.
    EXPECT_FALSE(settings().contains(p + "stripBright"));
    EXPECT_EQ(HiveStrip::globalBright("lights.strip-global-other."), 1);
}

// --- Toggles and the notification ---------------------------------------------

class Notes {
  public:
    // Declared before `token` so that it is built first and destroyed last; the observer appends
    // to it for as long as the token lives.
    std::vector<std::string> seen;
    // The callback captures `this`, so a Notes must stay where it was built. A copy would share
    // the token while the notes still went to the first object.
    std::shared_ptr<const HiveStrip::Observer> token =
        HiveStrip::observe([this](const std::string& p) { seen.push_back(p); });
};

TEST(HiveStripToggles, ZoneOffAndBackToItsMode) {
    const std::string p = "lights.strip-toggle.";
    const std::string k = p + "strip.rear.";
    Notes notes;
    HiveStrip::Cfg music;
    music.mode = Mode::music;
    music.speed = 2;
    HiveStrip::set(p, "rear", music);
    EXPECT_TRUE(notes.seen.empty()) << "set posts nothing";

    // Switching off saves the current mode under prevMode, and the next toggle reads it back. Only
    // the mode changes.
    EXPECT_EQ(HiveStrip::toggleZone(p, "rear"), Mode::off);
    EXPECT_EQ(settings().text(k + "prevMode", ""), "music");
    EXPECT_EQ(settings().text(k + "mode", ""), "off");
    EXPECT_EQ(HiveStrip::cfg(k).speed, 2) << "the other settings stay";
    EXPECT_EQ(HiveStrip::toggleZone(p, "rear"), Mode::music);
    EXPECT_EQ(HiveStrip::cfg(k).mode, Mode::music);
    // One note per toggle, carrying the board's prefix and not the zone's key. Observers run
    // before the toggle returns, so no event loop is needed.
    EXPECT_EQ(notes.seen, (std::vector<std::string>{p, p}));
}

TEST(HiveStripToggles, OffZoneWithoutAUsablePreviousModeFollows) {
    struct Case {
        const char* what;
        std::optional<std::string> prev;
    };
    int n = 0;
    // Going back to "off" would leave the zone dark after the toggle, and "Music" is no mode
    // because names are case-sensitive. Both are treated like an absent value and give follow.
    for (const Case& c : {Case{"none stored", std::nullopt}, Case{"off stored", "off"},
                          Case{"unknown stored", "Music"}}) {
        const std::string p = "lights.strip-off-" + std::to_string(n++) + ".";
        if (c.prev) settings().set(p + "strip.side.prevMode", *c.prev);
        HiveStrip::Cfg off;
        off.mode = Mode::off;
        HiveStrip::set(p, "side", off);
        EXPECT_EQ(HiveStrip::toggleZone(p, "side"), Mode::follow) << c.what;
    }
}

TEST(HiveStripToggles, KeysSwitchAndObserverLifetime) {
    const std::string p = "lights.strip-keys-toggle.";
    // Held by pointer so the test can end this subscription before the last post.
    auto notes = std::make_unique<Notes>();
    // Returns the new state. Nothing is stored yet, so the keys count as on and the first toggle
    // turns them off.
    EXPECT_FALSE(HiveStrip::toggleKeys(p));
    EXPECT_FALSE(HiveStrip::keysOn(p));
    EXPECT_TRUE(HiveStrip::toggleKeys(p));
    EXPECT_EQ(notes->seen, (std::vector<std::string>{p, p}));

    // Once the token is gone the observer hears nothing more.
    int calls = 0;
    auto token = HiveStrip::observe([&calls](const std::string&) { ++calls; });
    HiveStrip::post(p);
    token.reset();
    // Dropping the object releases its token too. If post still called that observer, it would
    // write into a destroyed vector.
    notes.reset();
    HiveStrip::post(p);
    EXPECT_EQ(calls, 1);
}

TEST(HiveStripToggles, AnObserverMayReadAndObserveWhileNotified) {
    const std::string p = "lights.strip-reentrant.";
    // Kept outside the callback, because a token local to it would end the new subscription as
    // soon as the callback returned.
    std::shared_ptr<const HiveStrip::Observer> inner;
    bool keys = true;
    auto outer = HiveStrip::observe([&](const std::string& prefix) {
        // Reads the new value, so toggleKeys must update the switch before it posts. Starting
        // `keys` at true means the check below also fails if the observer was not called.
        keys = HiveStrip::keysOn(prefix);
        // Adds an observer while post is still going through them, so post must tolerate the list
        // growing under it.
        if (!inner) inner = HiveStrip::observe([](const std::string&) {});
    });
    HiveStrip::toggleKeys(p);
    EXPECT_FALSE(keys);
    EXPECT_NE(inner, nullptr);
}

}  // namespace
}  // namespace ovik
