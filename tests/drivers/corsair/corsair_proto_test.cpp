// The Corsair model table: key-map files with LED order and mixed LEDs, the
// frame in device order, the interface lookup, and both protocols' report
// layouts and whitelists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

#include "drivers/corsair/corsair_link.h"
#include "drivers/corsair/corsair_proto.h"
#include "platform/hid/hid_descriptor_builder.h"
#include "platform/hid/sim_hid.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using platform::HidDescriptorBuilder;
using platform::ScopedHidService;
using platform::SimHid;

// Key-map files of the test's own, in a folder of their own.
class MapFiles {
  public:
    // The process id and a serial number together keep the folder name apart from those of other
    // test processes and of other instances in this one.
    MapFiles() {
        static std::atomic<int> serial{0};
        dir_ = fs::temp_directory_path() / ("ovik-corsair-maps-" + std::to_string(::getpid()) +
                                            "-" + std::to_string(serial.fetch_add(1)));
        fs::create_directories(dir_);
    }
    // Uses the error-code form of `remove_all`, because an exception leaving a destructor would
    // end the whole test run.
    ~MapFiles() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Writes the text as m0.json, m1.json and so on, then loads it by its bare name through a
    // finder that appends the extension and answers `nullopt` for a file that isn't there. A new
    // name per call means no load can meet an earlier call's text.
    Corsair::Map load(const std::string& json) {
        const std::string name = "m" + std::to_string(n_++);
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before `load` opens it.
        std::ofstream(dir_ / (name + ".json")) << json;
        return Corsair::load(name, [this](const std::string& want) -> std::optional<fs::path> {
            const fs::path p = dir_ / (want + ".json");
            if (!fs::exists(p)) return std::nullopt;
            return p;
        });
    }

  private:
    fs::path dir_;
    int n_ = 0;
};

// True only if nothing at all was kept. A refused file must not leave a half-filled map behind,
// such as an LED count without keys.
bool empty(const Corsair::Map& m) {
    return m.keys.empty() && m.hw.empty() && m.blend.empty() && m.hwLeds == 0;
}

// --- loading --------------------------------------------------------------------

TEST(CorsairMap, KeysLedsAndPlacement) {
    MapFiles f;
    const auto m = f.load(R"({"template": [455, 100], "hwLeds": 10,
        "keys": [
          {"slot": 2, "led": 7, "name": "Esc", "rect": [4, 4, 32, 41], "code": 41},
          {"slot": 0, "led": 9, "name": "A", "rect": [10, 50, 40, 90]},
          {"slot": 3, "led": 10, "name": "TooFar", "rect": [0, 0, 1, 1]}
        ],
        "blend": [[5, [[2, 0.25], [0, 0.75]]]]})");
    // "TooFar" is dropped: LEDs run from 0 to hwLeds - 1, so with a count of 10 its LED 10 is one
    // too high. The other two keep the order of the file, not that of their slots.
    ASSERT_EQ(m.keys.size(), 2u);
    EXPECT_EQ(m.hwLeds, 10);
    // Three entries: three slots, of which 1 and 3 are unclaimed.
    EXPECT_EQ(m.hw, (std::vector<int>{9, -1, 7}));
    // A 455-wide layout is centred: shifted right by (655 - 455) / 2.
    EXPECT_EQ(m.keys[0].name, "Esc");
    EXPECT_EQ(m.keys[0].slot, 2);
    EXPECT_EQ(m.keys[0].code, 41);
    // The file gives left, top, right, bottom and the map holds x, y, width, height. [4, 4, 32,
    // 41] becomes width 32 - 4 = 28 and height 41 - 4 = 37, with x moved from 4 to 104.
    EXPECT_EQ(m.keys[0].rect, (Rect{104, 4, 28, 37}));
    EXPECT_EQ(m.keys[1].code, 0) << "a missing code is 0";
    EXPECT_EQ(m.keys[1].rect, (Rect{110, 50, 30, 40}));
    ASSERT_EQ(m.blend.size(), 1u);
    // Sources stay in file order, slot 2 before slot 0.
    EXPECT_EQ(m.blend[0], (Corsair::Blend{5, {{2, 0.25}, {0, 0.75}}}));
}

TEST(CorsairMap, BadEntriesAreSkippedOneByOne) {
    MapFiles f;
    // The entries sit on both sides of each limit. LED 7 is the last of 8 and LED 8 is out; ten
    // entries allow slots 0 to 9, so slot 10 is out. A rectangle needs exactly four numbers and a
    // name must be a string. The template's single number is enough, and at 655 it shifts nothing.
    const auto m = f.load(R"({"template": [655], "hwLeds": 8,
        "keys": [
          {"slot": 0, "led": 8, "name": "LedIsCount", "rect": [0, 0, 1, 1]},
          {"slot": 1, "led": 7, "name": "LastLed", "rect": [0, 0, 1, 1]},
          {"slot": 2, "led": 1, "name": "ThreeNumbers", "rect": [0, 0, 1]},
          {"slot": 3, "led": 1, "name": "FiveNumbers", "rect": [0, 0, 1, 1, 1]},
          {"slot": 10, "led": 1, "name": "SlotPastEntries", "rect": [0, 0, 1, 1]},
          {"slot": -1, "led": 1, "name": "Negative", "rect": [0, 0, 1, 1]},
          {"slot": 4, "led": 2, "name": 5, "rect": [0, 0, 1, 1]},
          {"slot": 5, "led": 3, "rect": [0, 0, 1, 1]},
          {"slot": 6, "led": 4, "name": "First", "rect": [0, 0, 1, 1]},
          {"slot": 6, "led": 5, "name": "Second", "rect": [0, 0, 1, 1]}
        ]})");
    std::vector<std::string> names;
    for (const auto& k : m.keys) names.push_back(k.name);
    // A refused entry takes nothing else with it: the good keys around it survive, in file order.
    EXPECT_EQ(names, (std::vector<std::string>{"LastLed", "First", "Second"}));
    // Both keys of slot 6 stay; the later LED wins.
    EXPECT_EQ(m.hw, (std::vector<int>{-1, 7, -1, -1, -1, -1, 5, -1, -1, -1}));
    // The file has no "blend" at all, which is allowed and gives an empty list.
    EXPECT_TRUE(m.blend.empty());
}

TEST(CorsairMap, BlendShapes) {
    MapFiles f;
    // Bad sources and bad mixes are treated differently. A source with the wrong count of numbers,
    // or a slot of 128 or more, is left out alone, while a source holding a non-number ("x") drops
    // its whole mix. A mix also goes if its LED is 20 or more, isn't a number, or has no source
    // list beside it. The key list is empty, so sources needn't name a slot that a key claims.
    const auto m = f.load(R"({"template": [655], "hwLeds": 20, "keys": [],
        "blend": [
          [3, [[1, 0.5], [200, 1.0], [2], [4, 0.5, 1], [5, 0.25]]],
          [19.7, []],
          [20, [[1, 1.0]]],
          ["7", [[1, 1.0]]],
          [8, [[1, "x"]]],
          [9],
          [10, [[127, 1.0], [128, 1.0]]]
        ]})");
    ASSERT_EQ(m.blend.size(), 3u);
    // Only two-number sources of a slot below 128 count.
    EXPECT_EQ(m.blend[0], (Corsair::Blend{3, {{1, 0.5}, {5, 0.25}}}));
    // Kept without sources (that LED shows black); the LED is the whole part.
    EXPECT_EQ(m.blend[1], (Corsair::Blend{19, {}}));
    EXPECT_EQ(m.blend[2], (Corsair::Blend{10, {{127, 1.0}}}));
}

TEST(CorsairMap, UnloadableFilesGiveTheEmptyMap) {
    // Each text breaks one thing that voids the whole file: the top level must be an object,
    // "keys", "template" and "hwLeds" must be there, the template's first item must be a number,
    // and each key entry must be an object. The LED count 4.5 is refused, not cut to 4 as a mix's
    // LED would be.
    const char* cases[] = {
        R"([1, 2, 3])",
        R"(not json)",
        R"({"template": [655], "hwLeds": 4})",
        R"({"keys": [], "hwLeds": 4})",
        R"({"keys": [], "template": [655]})",
        R"({"keys": [], "template": [], "hwLeds": 4})",
        R"({"keys": [], "template": ["655"], "hwLeds": 4})",
        R"({"keys": [1], "template": [655], "hwLeds": 4})",
        R"({"keys": [], "template": [655], "hwLeds": 4.5})",
    };
    MapFiles f;
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(empty(f.load(c)));
    }
    // Here the finder itself comes back without a path, so there is no file to read; the result is
    // the same empty map as for a bad one.
    EXPECT_TRUE(empty(Corsair::load("no-such-corsair-map",
                                    [](const std::string&) { return std::optional<fs::path>(); })));
}

TEST(CorsairMap, ShippedMapsCoverTheirKeyboards) {
    const struct {
        const Corsair::Map& map;
        size_t keys;
        int hwLeds;
    } rows[] = {{Corsair::k70Map(), 104, 144}, {Corsair::k100Map(), 110, 156}};
    for (const auto& r : rows) {
        EXPECT_EQ(r.map.keys.size(), r.keys);
        EXPECT_EQ(r.map.hwLeds, r.hwLeds);
        // Collects the LEDs that keys light directly. It serves twice: its size shows duplicates,
        // and the mixed LEDs below are looked up in it.
        std::set<int> leds;
        // Slots 0 to keys - 1 must be claimed without a gap, so that every colour in a frame of
        // that many keys reaches an LED.
        for (size_t s = 0; s < r.keys; ++s) {
            EXPECT_GE(r.map.hw[s], 0) << "slot " << s << " lights no LED";
            leds.insert(r.map.hw[s]);
        }
        EXPECT_EQ(leds.size(), r.keys) << "two keys on one LED";
        for (const auto& b : r.map.blend) {
            // A mix replaces the colour its LED got from a key, so a mix on a key's own LED would
            // keep that key's colour from showing.
            EXPECT_EQ(leds.count(b.led), 0u) << "a mixed LED hides key LED " << b.led;
            EXPECT_FALSE(b.src.empty());
        }
        for (const auto& k : r.map.keys) {
            // Rectangles are checked after centring, so both a wrong template width and a wrong
            // rectangle can push a key off the canvas.
            EXPECT_GE(k.rect.x, 0);
            EXPECT_LE(k.rect.x + k.rect.w, KeyMap::canvas.width);
            EXPECT_LE(k.rect.y + k.rect.h, KeyMap::canvas.height);
        }
    }
}

// --- device order ---------------------------------------------------------------

Corsair::Map tinyMap() {
    // A map built by hand, without key entries or mixes. LEDs 2, 3 and 5 belong to no slot, and
    // slot 2 belongs to no LED.
    Corsair::Map m;
    m.hwLeds = 6;
    m.hw = {4, 0, -1, 1};  // slot 0 -> LED 4, slot 1 -> LED 0, slot 3 -> LED 1
    return m;
}

TEST(CorsairFrame, DirectCopyInLedOrder) {
    const Bytes frame = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42};
    const Bytes hw = Corsair::hwFrame(frame, tinyMap());
    // Read in threes, this is LED 0 from slot 1, LED 1 from slot 3 and LED 4 from slot 0. Slot 2's
    // 30, 31, 32 turn up nowhere, and the LEDs without a slot are black.
    EXPECT_EQ(hw, (Bytes{20, 21, 22, 40, 41, 42, 0, 0, 0, 0, 0, 0, 10, 11, 12, 0, 0, 0}));
}

TEST(CorsairFrame, ShortFrameLeavesUnheldSlotsBlack) {
    auto m = tinyMap();
    m.blend = {{5, {{0, 1.0}, {3, 1.0}}}};
    // Slot 3 is cut short (one byte of three): its LED stays black and it
    // adds nothing to the mix.
    const Bytes frame = {10, 11, 12, 20, 21, 22, 30, 31, 32, 99};
    const Bytes hw = Corsair::hwFrame(frame, m);
    ASSERT_EQ(hw.size(), 18u);
    // Bytes 3 to 5 are LED 1, which slot 3 feeds. The lone 99 must not show up as its first
    // channel.
    EXPECT_EQ(Bytes(hw.begin() + 3, hw.begin() + 6), (Bytes{0, 0, 0}));
    // Bytes 15 to 17 are LED 5, the mix. With slot 3 adding nothing, slot 0's colour comes through
    // unchanged.
    EXPECT_EQ(Bytes(hw.begin() + 15, hw.end()), (Bytes{10, 11, 12}));
    EXPECT_EQ(Corsair::hwFrame({}, m), Bytes(18, 0)) << "same length for every input";
}

TEST(CorsairFrame, BlendRoundingAndLimits) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> src;
        Bytes want;  // LED 2
    };
    // Three slots: (255, 0, 100), (0, 255, 101) and (200, 200, 200). Half of the first plus half
    // of the second is 127.5, 127.5, 100.5. The last channel settles the rounding rule: rounding
    // to even would give 100 where 101 is wanted. Slots 0 and 2 at full weight sum to 455, 200,
    // 300, which is held to 255, 200, 255.
    const Bytes frame = {255, 0, 100, 0, 255, 101, 200, 200, 200};
    const Case cases[] = {
        {"halves round away from zero", {{0, 0.5}, {1, 0.5}}, {128, 128, 101}},
        {"above 1 saturates", {{0, 1.0}, {2, 1.0}}, {255, 200, 255}},
        {"negative sums are 0", {{2, -1.0}}, {0, 0, 0}},
        {"no sources: black", {}, {0, 0, 0}},
        {"slot past the frame adds nothing", {{0, 1.0}, {40, 1.0}}, {255, 0, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Corsair::Map m;
        m.hwLeds = 3;
        m.hw = {2, 0, 1};  // slot 0 would show on LED 2 without the mix
        // The mix aims at the LED slot 0 already lights. An empty source list must therefore turn
        // it black, which shows that the mix replaces the direct colour and doesn't add to it.
        m.blend = {{2, c.src}};
        const Bytes hw = Corsair::hwFrame(frame, m);
        EXPECT_EQ(Bytes(hw.begin() + 6, hw.end()), c.want);
        // LED 0 is fed by slot 1 and has no mix, so its colour must be the same in each case.
        EXPECT_EQ(Bytes(hw.begin(), hw.begin() + 3), (Bytes{0, 255, 101}));
    }
}

TEST(CorsairFrame, LaterBlendOfAnLedWins) {
    Corsair::Map m;
    m.hwLeds = 1;
    // Two mixes for one LED: the second replaces the first, giving slot 1's 4, 5, 6. Adding them
    // up would give 5, 7, 9.
    m.blend = {{0, {{0, 1.0}}}, {0, {{1, 1.0}}}};
    EXPECT_EQ(Corsair::hwFrame(Bytes{1, 2, 3, 4, 5, 6}, m), (Bytes{4, 5, 6}));
}

// --- interface lookup -----------------------------------------------------------

class CorsairLookup : public testing::Test {
  protected:
    // The lookups take no service as an argument, so they see these simulated devices through the
    // scoped one. Members are built in this order and destroyed in reverse, so `hid` must stay
    // above `use`. GoogleTest makes a new fixture for each test, so each starts without devices.
    std::shared_ptr<SimHid> hid = SimHid::create();
    ScopedHidService use{hid};

    // Adds one device with the given ids and usage. `outMissing` marks the report size as a
    // property the device doesn't give, which is not the same as giving it as 0.
    std::shared_ptr<platform::SimDevice> add(uint32_t pid, uint32_t page, uint32_t usage,
                                             size_t out, bool outMissing = false) {
        platform::SimDeviceProfile d;
        d.vendorId = 0x1B1C;
        d.productId = pid;
        d.usagePage = page;
        d.usage = usage;
        d.maxOutputReportSize = out;
        if (outMissing) d.missing = {platform::HidProperty::maxOutputReportSize};
        return hid->add(d);
    }
};

TEST_F(CorsairLookup, FirstProductIdInOrderWithPageAndReportSize) {
    EXPECT_EQ(Corsair::k70Iface(), nullptr);
    const auto small = add(0x1B49, 0xFFC2, 4, 32);
    const auto otherPage = add(0x1B49, 0xFF42, 4, 64);
    const auto later = add(0x1B55, 0xFFC2, 4, 64);
    EXPECT_EQ(Corsair::k70Iface(), later->ref()) << "too small and wrong page are passed over";
    // Added last but found first: the order of the product ids decides, not the order in which
    // devices were added.
    const auto first = add(0x1B6B, 0xFFC2, 4, 64);
    EXPECT_EQ(Corsair::k70Iface(), first->ref()) << "0x1B6B is tried before 0x1B55";
    // One of the four does serve page 0xFF42, but with a K70 product id and usage 4, so the K100
    // lookup passes it over.
    EXPECT_EQ(Corsair::k100Iface(), nullptr);
    EXPECT_EQ(Corsair::pidOf(first->ref()), 0x1B6B);
    EXPECT_EQ(Corsair::outLen(small->ref()), 32);
}

TEST_F(CorsairLookup, MissingReportSizePassesOnlyWithoutAMinimum) {
    const auto d = add(0x1BC5, 0xFF42, 1, 0, true);
    const int pids[] = {0x1BC5};
    // An unknown size can't meet a minimum of 64. With a minimum of 0 the same device passes, and
    // `outLen` reports its size as 0.
    EXPECT_EQ(Corsair::iface(pids, 0xFF42, 1, 64), nullptr);
    EXPECT_EQ(Corsair::iface(pids, 0xFF42, 1, 0), d->ref());
    EXPECT_EQ(Corsair::outLen(d->ref()), 0);
}

TEST_F(CorsairLookup, SecondCollectionCounts) {
    platform::SimDeviceProfile p;
    p.vendorId = 0x1B1C;
    p.productId = 0x1B7D;
    p.descriptor = HidDescriptorBuilder::bootKeyboard();
    p.maxOutputReportSize = 1024;
    // Adds a second usage pair behind the keyboard's own. The lookup has to search the whole list
    // of pairs, since the primary one doesn't match here.
    p.tweak = [](platform::HidDeviceInfo& info) {
        info.usagePairs.push_back({0xFF42, 1});
        info.maxOutputReportSize = 1024;
    };
    const auto d = hid->add(p);
    const auto served = Corsair::pages(d->ref());
    // Stops the test on an empty list, because `front()` on an empty vector is undefined.
    ASSERT_FALSE(served.empty());
    EXPECT_EQ(served.front(), (std::pair<int, int>{1, 6})) << "the primary pair comes first";
    EXPECT_EQ(Corsair::k100Iface(), d->ref());
}

TEST(CorsairHex, FirstBytes) {
    const Bytes b = {0x07, 0x28, 0x0A, 0xFF, 0x00, 0x01};
    // Two upper-case digits per byte, with spaces between bytes and none at the end. The second
    // argument limits bytes, not characters, and may exceed the length.
    EXPECT_EQ(Corsair::hex(b), "07 28 0A FF 00 01");
    EXPECT_EQ(Corsair::hex(b, 3), "07 28 0A");
    EXPECT_EQ(Corsair::hex(b, 0), "");
    EXPECT_EQ(Corsair::hex({}, 8), "");
}

// --- K70 reports ----------------------------------------------------------------

Bytes pad64(Bytes b) {
    // `resize` would also cut anything longer than 64 bytes, so callers must pass no more than
    // that.
    b.resize(64, 0);
    return b;
}

TEST(CorsairK70Codec, FrameIsThreeCommittedPlanes) {
    // 150 LEDs (more than the 144 a plane holds), each with its own colour.
    Bytes hw(150 * 3);
    for (size_t q = 0; q < 150; ++q) {
        hw[3 * q] = uint8_t(q);
        hw[3 * q + 1] = uint8_t(q + 100);
        hw[3 * q + 2] = uint8_t(255 - q);
    }
    const auto batch = Corsair::k70Frame(hw);
    // Three planes of four reports each: three data parts and a commit.
    ASSERT_EQ(batch.size(), 12u);
    for (size_t c = 0; c < 3; ++c) {
        const auto at = [&](size_t q) { return hw[3 * q + c]; };
        // Each part starts with 0x7F, the part number, the count of data bytes and a zero. The
        // counts are 0x3C = 60, 60 and 0x18 = 24, which add up to the 144 LEDs of a plane. Parts 1
        // and 2 fill 4 + 60 = 64 bytes exactly, and only part 3 needs padding. LEDs 144 to 149 are
        // sent nowhere.
        Bytes p1 = {0x7F, 0x01, 0x3C, 0x00}, p2 = {0x7F, 0x02, 0x3C, 0x00},
              p3 = {0x7F, 0x03, 0x18, 0x00};
        for (size_t q = 0; q < 60; ++q) p1.push_back(at(q));
        for (size_t q = 60; q < 120; ++q) p2.push_back(at(q));
        for (size_t q = 120; q < 144; ++q) p3.push_back(at(q));
        EXPECT_EQ(batch[4 * c], p1);
        EXPECT_EQ(batch[4 * c + 1], p2);
        EXPECT_EQ(batch[4 * c + 2], pad64(p3));
        // The commit names its plane as 1 to 3, and its fifth byte is 2 for the last plane and 1
        // for the two before it.
        EXPECT_EQ(batch[4 * c + 3],
                  pad64({0x07, 0x28, uint8_t(c + 1), 0x03, uint8_t(c == 2 ? 2 : 1)}));
    }
    EXPECT_TRUE(Corsair::k70Allowed(batch));
}

TEST(CorsairK70Codec, ShortFramesSendZeroAndOnlyWholeLeds) {
    // Two whole LEDs and one stray byte.
    const auto batch = Corsair::k70Frame(Bytes{1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(batch.size(), 12u);
    for (size_t c = 0; c < 3; ++c) {
        // Data starts at byte 4. Plane c takes byte c of each LED, so plane 0 carries 1 and 4,
        // plane 1 carries 2 and 5, plane 2 carries 3 and 6. The stray 7 would have been LED 2 in
        // plane 0.
        EXPECT_EQ(batch[4 * c][4], c + 1);
        EXPECT_EQ(batch[4 * c][5], c + 4);
        EXPECT_EQ(batch[4 * c][6], 0) << "the stray byte is no LED";
        EXPECT_TRUE(std::all_of(batch[4 * c + 1].begin() + 4, batch[4 * c + 1].end(),
                                [](uint8_t b) { return b == 0; }));
    }
}

TEST(CorsairK70Codec, WhitelistRows) {
    struct Case {
        Bytes p;
        bool ok;
    };
    // Part 3 holds 24 data bytes after its 4-byte head, so byte 27 may have any value while byte
    // 28 is padding and must be zero. Part 1 is data to its end, so even byte 63 is free.
    Bytes part3 = pad64({0x7F, 0x03, 0x18, 0x00});
    part3[27] = 0xFF;  // the last data byte
    Bytes part3Tail = part3;
    part3Tail[28] = 0x01;
    Bytes part1 = pad64({0x7F, 0x01, 0x3C, 0x00});
    part1[63] = 0xAB;
    Bytes startTail = pad64({0x0E, 0x01});
    startTail[63] = 1;
    // Many refused rows are an accepted report with one byte changed, so that each fixed byte is
    // tested alone. The last two rows test the length: a report must have exactly 64 bytes,
    // neither the bare 2 nor 65.
    const Case cases[] = {
        {pad64({0x0E, 0x01}), true},
        {startTail, false},
        {pad64({0x0E, 0x02}), false},
        {part1, true},
        {pad64({0x7F, 0x02, 0x3C, 0x00}), true},
        {pad64({0x7F, 0x02, 0x3B, 0x00}), false},
        {pad64({0x7F, 0x01, 0x3C, 0x01}), false},
        {part3, true},
        {part3Tail, false},
        {pad64({0x7F, 0x04, 0x18, 0x00}), false},
        {pad64({0x07, 0x04, 0x01}), true},
        {pad64({0x07, 0x04, 0x02}), false},
        {pad64({0x07, 0x05, 0x02, 0x00, 0x03}), true},
        {pad64({0x07, 0x05, 0x01, 0x00, 0x03}), true},
        {pad64({0x07, 0x05, 0x03, 0x00, 0x03}), false},
        {pad64({0x07, 0x05, 0x02, 0x00, 0x03, 0x01}), false},
        {pad64({0x07, 0x28, 0x03, 0x03, 0x02}), true},
        {pad64({0x07, 0x28, 0x04, 0x03, 0x01}), false},
        {pad64({0x07, 0x28, 0x01, 0x03, 0x03}), false},
        {pad64({0x07, 0x40}), false},
        {pad64({0x08, 0x01}), false},
        {Bytes{0x0E, 0x01}, false},
        {Bytes(65, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Corsair::hex(c.p, 6) + " / " + std::to_string(c.p.size()));
        EXPECT_EQ(Corsair::k70AllowedOne(c.p), c.ok);
    }
}

TEST(CorsairK70Codec, BatchesCloseEveryPlaneRunWithACommit) {
    const Bytes part = pad64({0x7F, 0x01, 0x3C, 0x00});
    const Bytes commit = pad64({0x07, 0x28, 0x01, 0x03, 0x01});
    const Bytes soft = pad64({0x07, 0x05, 0x02, 0x00, 0x03});
    EXPECT_TRUE(Corsair::k70Allowed({}));
    // A run need not hold all three parts or have them in order; what counts is that a commit
    // follows before any other kind of report.
    EXPECT_TRUE(Corsair::k70Allowed({part, part, commit, soft}));
    EXPECT_FALSE(Corsair::k70Allowed({part, soft, commit})) << "a plane run cut by another kind";
    EXPECT_FALSE(Corsair::k70Allowed({commit, part})) << "ends with a plane part";
    // One refused report refuses the whole batch, even when the ones before it are fine.
    EXPECT_FALSE(Corsair::k70Allowed({soft, pad64({0x07, 0x40})}));
}

// --- K100 reports ---------------------------------------------------------------

Bytes payloadOf(const std::vector<Bytes>& packets) {
    // Joins the payload back together by cutting the heads: 7 bytes from the first packet, 3 from
    // each later one. The packets must be in sending order and not yet padded, or the padding
    // would count as payload.
    Bytes out;
    for (size_t i = 0; i < packets.size(); ++i) {
        const size_t from = i == 0 ? 7 : 3;
        out.insert(out.end(), packets[i].begin() + std::ptrdiff_t(from), packets[i].end());
    }
    return out;
}

TEST(CorsairK100Codec, FramePacketsForEveryReportSize) {
    for (const size_t leds : {size_t(0), size_t(18), size_t(156)}) {
        Bytes hw(3 * leds);
        for (size_t i = 0; i < hw.size(); ++i) hw[i] = uint8_t(i * 7 + 1);
        Bytes payload = {0x12, 0x00};
        payload.insert(payload.end(), hw.begin(), hw.end());
        // The payload is two lead bytes and the colours: 2, 56 or 470 bytes for 0, 18 or 156 LEDs.
        const size_t L = payload.size();
        // Sizes L + 6 and L + 7 sit on either side of the limit: with L + 7 the head and payload
        // just fit one packet, with one byte less a second packet is needed.
        for (const size_t outN : {size_t(64), size_t(65), L + 6, L + 7, size_t(1024)}) {
            SCOPED_TRACE(std::to_string(leds) + " LEDs, reports of " + std::to_string(outN));
            const auto packets = Corsair::k100Frame(hw, outN);
            // What the first packet can't hold is divided by outN - 3 and rounded up. For 470
            // bytes in 64-byte reports, 470 - 57 = 413 are left, and (413 + 60) / 61 gives 7 more,
            // so 8 packets in all.
            const size_t want = L + 7 <= outN ? 1 : 1 + (L - (outN - 7) + outN - 4) / (outN - 3);
            ASSERT_EQ(packets.size(), want);
            // The length is that of the whole payload, not of this packet's share, with the low
            // byte first: 470 is 0xD6, 0x01.
            const Bytes head = {0x08, 0x06, 0x00, uint8_t(L), uint8_t(L >> 8), 0, 0};
            EXPECT_EQ(Bytes(packets[0].begin(), packets[0].begin() + 7), head);
            for (size_t i = 1; i < packets.size(); ++i) {
                EXPECT_EQ(Bytes(packets[i].begin(), packets[i].begin() + 3),
                          (Bytes{0x08, 0x07, 0x00}));
            }
            for (const auto& p : packets) EXPECT_LE(p.size(), outN);
            EXPECT_EQ(payloadOf(packets), payload);
            // Packets come unpadded, and the whitelist refuses a report that is too short, so each
            // is fitted first. The smallest size tried is 8 bytes, hence the floor of 64.
            for (const auto& p : packets)
                EXPECT_TRUE(Corsair::k100Allowed(Corsair::k100Fit(p, std::max<size_t>(outN, 64))));
        }
    }
    // 64-byte reports: 57 payload bytes in the first, 61 in each further one.
    const auto packets = Corsair::k100Frame(Bytes(3 * 156), 64);
    ASSERT_EQ(packets.size(), 1 + (470 - 57 + 60) / 61);
    EXPECT_EQ(packets[0].size(), 64u);
    EXPECT_EQ(packets[1].size(), 64u);
    // A 7-byte report would hold the head and no payload, so no packets are made.
    EXPECT_TRUE(Corsair::k100Frame(Bytes(9), 7).empty());
}

TEST(CorsairK100Codec, WhitelistRows) {
    const auto fit = [](Bytes b, size_t n = 64) { return Corsair::k100Fit(b, n); };
    struct Case {
        Bytes p;
        bool ok;
    };
    Bytes openTail = fit({0x08, 0x0D, 0x00, 0x22});
    openTail[63] = 1;
    // Besides the fixed commands, some rows show what is left open: the third byte of a 0x02
    // request may be 0x77, and a 0x06 head may give a length of 0xFFFF in a 64-byte report, as the
    // length also covers the packets that follow. Unlike the K70's, these reports may be longer
    // than 64 bytes, as the 1024-byte row shows.
    const Case cases[] = {
        {fit(Corsair::k100ReadMode), true},
        {fit({0x08, 0x02, 0x77, 0x00}), true},
        {fit({0x08, 0x02, 0x03, 0x01}), false},
        {fit(Corsair::k100SoftwareMode), true},
        {fit(Corsair::k100HardwareMode), true},
        {fit({0x08, 0x01, 0x03, 0x00, 0x03}), false},
        {fit({0x08, 0x01, 0x03, 0x00, 0x02, 0x01}), false},
        {fit(Corsair::k100OpenLighting), true},
        {fit({0x08, 0x0D, 0x00, 0x01}), true},
        {fit({0x08, 0x0D, 0x00, 0x23}), false},
        {openTail, false},
        {fit(Corsair::k100CloseHandle), true},
        {fit({0x08, 0x05, 0x01, 0x02}), true},
        {fit({0x08, 0x05, 0x01, 0x03}), false},
        {fit({0x08, 0x06, 0x00, 0xFF, 0xFF, 0x12}), true},
        {fit({0x08, 0x06, 0x01}), false},
        {fit({0x08, 0x07, 0x00, 0xAA}), true},
        {fit({0x08, 0x09, 0x02, 0x00}), true},
        {fit({0x08, 0x09, 0x03, 0x00}), false},
        {fit(Corsair::k100KeepAlive), true},
        {fit({0x08, 0x12, 0x01}), false},
        {fit({0x08, 0x13}), false},
        {fit({0x07, 0x12}), false},
        {Bytes{0x08, 0x12}, false},
        {fit(Corsair::k100KeepAlive, 1024), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Corsair::hex(c.p, 6) + " / " + std::to_string(c.p.size()));
        EXPECT_EQ(Corsair::k100Allowed(c.p), c.ok);
    }
}

}  // namespace
}  // namespace ovik
