/*
 * Checks the building blocks that key-press effects share, mostly against small results worked out
 * by hand. Effects compute a floating-point colour per key, combine colours with helpers such as
 * mixKeep and cmax, and hand them to pack, which turns them into the bytes of a frame. Two pieces
 * of state outlive a call: pack publishes the fit of its keys as the current KeyFit, and the
 * option prefix is kept per thread. Tests that compare against such state set it first or read it
 * right after the call that publishes it.
 */
#include "effects/reactive_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include "boards/key_fit.h"
#include "boards/key_map.h"
#include "effects/render_context.h"

namespace ovik {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Tests that place two keys on one slot pass different codes to tell them apart; elsewhere the
// default code and Rect do.
KeySlot key(int64_t slot, int64_t code = 4) {
    return KeySlot{slot, "K", code, Rect{}};
}

TEST(Pack, NoKeysGivesABlackFrame) {
    // The colour function answers white, so a black frame shows that no key was painted.
    const Frame f = ReactiveEffect::pack({}, [](const KeySlot&) { return Rgb{1, 1, 1}; });
    EXPECT_EQ(f, Frame(kFrameBytes, 0));
}

// One colour component and the byte it must become.
struct ChannelCase {
    double in;
    uint8_t out;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << "in=" << c.in;
}

class PackChannel : public ::testing::TestWithParam<ChannelCase> {};

// Slot 2 owns bytes 6, 7 and 8, as each slot takes three bytes in the order red, green, blue. Red
// carries the parameter. The fixed green of 0.5 scales to 127.5 and must give 127, which tells
// truncation from rounding.
TEST_P(PackChannel, ScalesClampsAndTruncates) {
    const double c = GetParam().in;
    const Frame f = ReactiveEffect::pack({key(2)}, [c](const KeySlot&) { return Rgb{c, 0.5, 0}; });
    ASSERT_EQ(f.size(), kFrameBytes);
    EXPECT_EQ(f[6], GetParam().out) << "component " << c;
    EXPECT_EQ(f[7], 127);
    EXPECT_EQ(f[8], 0);
}

// 0.999 * 255 is 254.745, hence 254. Clamping has to come before the conversion, because
// converting an out-of-range double to a byte is undefined. NaN must land on 255, not 0:
// comparisons with NaN are false, so swapping the operands of a min or max in the clamp can change
// this result.
INSTANTIATE_TEST_SUITE_P(Components, PackChannel,
                         ::testing::Values(ChannelCase{1.0, 255}, ChannelCase{0.999, 254},
                                           ChannelCase{1.7, 255}, ChannelCase{-0.2, 0},
                                           ChannelCase{kNaN, 255}, ChannelCase{kInf, 255},
                                           ChannelCase{-kInf, 0}, ChannelCase{0.0, 0}));

TEST(Pack, LaterKeyOnTheSameSlotWinsAndUnusedSlotsStayBlack) {
    // Both keys on slot 4 write bytes 12 to 14. The later blue must also clear the red of the
    // first, leaving byte 12 at 0 and byte 14 at 255. Slot 127 ends at byte 127 * 3 + 2 = 383, the
    // last one of the frame.
    const KeySlots keys = {key(4, 10), key(4, 11), key(127, 12)};
    const Frame f = ReactiveEffect::pack(keys, [](const KeySlot& k) {
        return k.code == 10 ? Rgb{1, 0, 0} : Rgb{0, 0, 1};
    });
    Frame expected(kFrameBytes, 0);
    expected[14] = 255;
    expected[383] = 255;
    EXPECT_EQ(f, expected);
}

TEST(Pack, KeysOutsideTheFrameAreSkipped) {
    int calls = 0;
    // The last slot does not fit in 32 bits, so the range check has to hold for the full 64-bit
    // value.
    const Frame f =
        ReactiveEffect::pack({key(-1), key(128), key(1'000'000'000'000)}, [&](const KeySlot&) {
            ++calls;
            return Rgb{1, 1, 1};
        });
    EXPECT_EQ(f, Frame(kFrameBytes, 0));
    // The colour function is asked even for keys that are not written, so it must cope with slots
    // outside 0 to 127.
    EXPECT_EQ(calls, 3);
}

TEST(Pack, PublishesTheKeyFitBeforeColouring) {
    // A layout at twice the reference scale has a fit other than identity,
    // so seeing it inside the colour function shows pack published it first.
    KeySlots keys = KeyMap::k99();
    // With no keys the colour function would not run and seen would stay unset.
    ASSERT_FALSE(keys.empty());
    for (KeySlot& k : keys) k.rect = Rect{k.rect.x * 2, k.rect.y * 2, k.rect.w * 2, k.rect.h * 2};
    std::optional<KeyFit> seen;
    ReactiveEffect::pack(keys, [&](const KeySlot&) {
        // Keeping the value from the first call is what proves the order; a fit published after
        // the first key would show up in later calls.
        if (!seen) seen = KeyFit::current();
        return Rgb{};
    });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, KeyFit::of(keys));
    // Rules out a layout whose fit equals that of no keys, for which the check above could pass
    // with nothing published.
    EXPECT_NE(*seen, KeyFit::of({}));
}

// Colours by slot give the frame the colour function giving each key its
// slot's colour gives: shared slots, slots past the frame, dark slots,
// channels out of range and not-a-number alike.
TEST(Pack, SlotColoursGiveTheFrameOfTheSameColourFunction) {
    // Slot 9 has two keys but gets no colour, while slot 33 below gets a colour but has no key.
    const KeySlots keys = {key(4, 10),   key(9, 11),  key(4, 12),  key(0, 13), key(127, 14),
                           key(128, 15), key(-2, 16), key(60, 17), key(9, 18)};
    ReactiveEffect::SlotColours bySlot;
    EXPECT_EQ(bySlot.find(4), nullptr);
    // Indexing creates the entry, black until assigned, whereas find reports a slot that was not
    // asked for as null.
    bySlot[4] = Rgb{0.5, kNaN, 1.2};
    bySlot[127] = Rgb{-0.3, 0.25, 1};
    bySlot[0] = Rgb{1, kInf, 0.999};
    bySlot[60];                 // asked for, never coloured: black
    bySlot[33] = Rgb{1, 1, 1};  // no key on it
    EXPECT_EQ(bySlot.find(128), nullptr);
    EXPECT_EQ(bySlot.find(-2), nullptr);
    EXPECT_EQ(bySlot.find(9), nullptr);
    // Guards the dereference below, and shows that a slot merely indexed counts as present.
    ASSERT_NE(bySlot.find(60), nullptr);
    EXPECT_EQ(*bySlot.find(60), Rgb{});

    // The reference frame: null from find is read as black, so uncoloured keys and keys outside
    // the frame need no case of their own.
    const Frame byKey = ReactiveEffect::pack(keys, [&](const KeySlot& k) {
        const Rgb* c = bySlot.find(k.slot);
        return c ? *c : Rgb{};
    });
    EXPECT_EQ(ReactiveEffect::pack(keys, bySlot), byKey);
    // Slot 4 starts at byte 12: its red of 0.5 gives 127 and its NaN green gives 255. These fixed
    // bytes keep the comparison above from passing on two frames that are wrong in the same way.
    EXPECT_EQ(byKey[12], 127);  // slot 4
    EXPECT_EQ(byKey[13], 255);
    EXPECT_EQ(byKey[99], 0);  // slot 33 has no key
}

TEST(Pack, SlotColoursPublishTheKeyFitToo) {
    KeySlots keys = KeyMap::k99();
    for (KeySlot& k : keys) k.rect = Rect{k.rect.x * 2, k.rect.y * 2, k.rect.w * 2, k.rect.h * 2};
    // Puts another fit in place first, so the check cannot pass on one left behind by an earlier
    // test.
    KeyFit::use({});
    ReactiveEffect::pack(keys, ReactiveEffect::SlotColours{});
    EXPECT_EQ(KeyFit::current(), KeyFit::of(keys));
    // The published fit stays current after the call, so it is reset for the tests that follow.
    KeyFit::use({});
}

// With false the values fit a factor of 6 capped at 1: 0.1 becomes 0.6, while 0.2 would be 1.2 and
// becomes 1. With true the value comes back as given.
TEST(Cover, Table) {
    EXPECT_DOUBLE_EQ(ReactiveEffect::cover(false, 0.1), 0.6);
    EXPECT_DOUBLE_EQ(ReactiveEffect::cover(false, 0.2), 1.0);
    EXPECT_DOUBLE_EQ(ReactiveEffect::cover(true, 0.2), 0.2);
    EXPECT_DOUBLE_EQ(ReactiveEffect::cover(false, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(ReactiveEffect::cover(true, 1.0), 1.0);
}

TEST(Premul, NamesAndProperty) {
    EXPECT_EQ(ReactiveEffect::premulNames(),
              (std::set<std::string>{"涟漪", "扩散", "扩散(小)", "光环", "光环(随机色)",
                                     "彩虹冲击波", "双环", "菱形扩散", "菱形扩散(四圈)"}));
    // The two records differ in nothing but their name, so premul() must decide by name. Renaming
    // an effect therefore means updating premulNames() as well.
    ReactiveEffect ripple{"涟漪", false, false, false, {}, {}};
    ReactiveEffect cross{"十字", false, false, false, {}, {}};
    EXPECT_TRUE(ripple.premul());
    EXPECT_FALSE(cross.premul());
}

void expectColor(const Rgb& got, const Rgb& want, const char* what) {
    EXPECT_NEAR(got.r, want.r, 1e-12) << what;
    EXPECT_NEAR(got.g, want.g, 1e-12) << what;
    EXPECT_NEAR(got.b, want.b, 1e-12) << what;
}

struct MixCase {
    const char* what;
    Rgb a, b, want;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const MixCase& c, std::ostream* os) {
    *os << c.what;
}

class MixKeep : public ::testing::TestWithParam<MixCase> {};

// Argument order matters for ties, so the table gives a and b in the order mixKeep receives them.
TEST_P(MixKeep, Table) {
    expectColor(ReactiveEffect::mixKeep(GetParam().a, GetParam().b), GetParam().want,
                GetParam().what);
}

// Red and blue weigh the same, and their average (0.5, 0, 0.5) is raised back to brightness 1,
// giving (1, 0, 1) where a plain average would look dim. In the green row the weights 1/17 and
// 16/17 apply to hues at full brightness, so red is 1/16 of green: 0.8 / 16 = 0.05. The last row
// makes the second colour brighter by one part in ten million, enough to change which one is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixKeep,
    ::testing::Values(
        MixCase{"red and blue", {1, 0, 0}, {0, 0, 1}, {1, 0, 1}},
        MixCase{"red and black", {1, 0, 0}, {0, 0, 0}, {1, 0, 0}},
        MixCase{"black and green", {0, 0, 0}, {0, 0.5, 0}, {0, 0.5, 0}},
        MixCase{"two greys give the brighter", {0.3, 0.3, 0.3}, {0.6, 0.6, 0.6}, {0.6, 0.6, 0.6}},
        // Weight of green 0.8^4 / (0.4^4 + 0.8^4) = 16/17; brightness 0.8, full saturation.
        MixCase{"brighter green dominates", {0.4, 0, 0}, {0, 0.8, 0}, {0.8 / 16, 0.8, 0}},
        // Complementary colours of equal brightness blend to grey: the
        // brighter (here the first, on a tie) is kept.
        MixCase{"grey blend of saturated inputs", {1, 0, 0}, {0, 1, 1}, {1, 0, 0}},
        MixCase{"grey blend, second brighter",
                {0.5, 0, 0},
                {0, 0.5 * 1.0000001, 0.5 * 1.0000001},
                {0, 0.5 * 1.0000001, 0.5 * 1.0000001}}));

TEST(Hsv, Primaries) {
    // Hue wraps, so -1/3 equals 2/3 and 2.5 equals 0.5, while saturation and value are clamped to
    // 0 to 1. The hue -1e-17 is the delicate one: adding 1 rounds to exactly 1.0, so a wrapped hue
    // can reach the upper end and must still come out red.
    struct Case {
        double h, s, v;
        Rgb want;
    } cases[] = {
        {0, 1, 1, {1, 0, 0}},          {1.0 / 3, 1, 1, {0, 1, 0}},  {2.0 / 3, 1, 1, {0, 0, 1}},
        {1.0 / 6, 1, 1, {1, 1, 0}},    {0.5, 1, 1, {0, 1, 1}},      {5.0 / 6, 1, 1, {1, 0, 1}},
        {1, 1, 1, {1, 0, 0}},          {-1.0 / 3, 1, 1, {0, 0, 1}}, {2.5, 1, 1, {0, 1, 1}},
        {0, 0, 1, {1, 1, 1}},          {0.3, 1, 0, {0, 0, 0}},      {0, 2, 3, {1, 0, 0}},
        {0, -1, 0.5, {0.5, 0.5, 0.5}}, {-1e-17, 1, 1, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        const Rgb got = ReactiveEffect::hsv(c.h, c.s, c.v);
        EXPECT_NEAR(got.r, c.want.r, 1e-12) << c.h << " " << c.s << " " << c.v;
        EXPECT_NEAR(got.g, c.want.g, 1e-12) << c.h << " " << c.s << " " << c.v;
        EXPECT_NEAR(got.b, c.want.b, 1e-12) << c.h << " " << c.s << " " << c.v;
    }
}

TEST(OptPrefix, GivenThenThreadThenDefault) {
    // Clears whatever this thread had set, since the default shows only when no prefix is in
    // force.
    RenderContext::setOptPrefix(std::nullopt);
    EXPECT_EQ(ReactiveEffect::optPrefix(), "lights.");
    EXPECT_EQ(ReactiveEffect::optPrefix("lights.k99."), "lights.k99.");

    RenderContext::setOptPrefix("lights.f98wired.");
    EXPECT_EQ(ReactiveEffect::optPrefix(), "lights.f98wired.");
    EXPECT_EQ(ReactiveEffect::optPrefix("given."), "given.");

    std::string elsewhere;
    // A new thread starts without a prefix and must get the default. The join has to precede the
    // check below, as the thread writes elsewhere by reference.
    std::thread([&] { elsewhere = ReactiveEffect::optPrefix(); }).join();
    EXPECT_EQ(elsewhere, "lights.") << "the prefix belongs to the thread that set it";

    RenderContext::setOptPrefix(std::nullopt);
    EXPECT_EQ(ReactiveEffect::optPrefix(), "lights.");
}

// The results fit taking b where b >= a and a otherwise, channel by channel. A comparison with NaN
// is false and so keeps a, which is why NaN stays when it is in a and loses when it is in b.
// Swapping the arguments can therefore change the result.
TEST(ExtraCore, Cmax) {
    const Rgb a{0.2, 0.5, kNaN}, b{0.3, 0.5, 0.1};
    const Rgb got = ExtraCore::cmax(a, b);
    EXPECT_EQ(got.r, 0.3);
    EXPECT_EQ(got.g, 0.5);
    EXPECT_TRUE(std::isnan(got.b)) << "a NaN channel of a stays";

    const Rgb nanB = ExtraCore::cmax({0.2, 0.7, 0}, {kNaN, 0.4, 1.5});
    EXPECT_EQ(nanB.r, 0.2) << "a NaN channel of b never wins";
    EXPECT_EQ(nanB.g, 0.7);
    EXPECT_EQ(nanB.b, 1.5) << "nothing is clamped";

    // Equal channels give b's value: visible with signed zeros.
    const Rgb zeros = ExtraCore::cmax({0.0, 0, 0}, {-0.0, 0, 0});
    // 0.0 and -0.0 compare equal, so the sign bit is needed to see which one was taken.
    EXPECT_TRUE(std::signbit(zeros.r));
}

// Results of 2 and below 0 pass through unclamped; bringing channels into range is left to pack.
TEST(ExtraCore, Sc) {
    EXPECT_EQ(ExtraCore::sc({0.5, 0.25, 1}, 2), (Rgb{1, 0.5, 2}));
    EXPECT_EQ(ExtraCore::sc({0.5, 0.25, 1}, -1), (Rgb{-0.5, -0.25, -1}));
}

// The results fit std::fmod with the modulus added when the remainder is negative: -0.5 becomes
// -0.5 + 2 = 1.5. A remainder of -0 is not below zero, so nothing is added to it.
TEST(ExtraCore, FmodP) {
    EXPECT_EQ(ExtraCore::fmodP(7.5, 2), 1.5);
    EXPECT_EQ(ExtraCore::fmodP(-0.5, 2), 1.5);
    const double negZero = ExtraCore::fmodP(-4, 2);
    EXPECT_EQ(negZero, 0.0);
    EXPECT_TRUE(std::signbit(negZero)) << "a remainder of -0 is returned unchanged";
    // The sum rounds up to the modulus itself, so callers may not assume a result strictly below
    // it.
    EXPECT_EQ(ExtraCore::fmodP(-1e-17, 1), 1.0);
    // The remainder -1 is negative, so the modulus -3 is added and the result lies outside the
    // modulus range; the remainder 2 in the next check is positive and stays.
    EXPECT_EQ(ExtraCore::fmodP(-1, -3), -4.0);
    EXPECT_EQ(ExtraCore::fmodP(5, -3), 2.0);
    EXPECT_TRUE(std::isnan(ExtraCore::fmodP(1, 0)));
    EXPECT_TRUE(std::isnan(ExtraCore::fmodP(kInf, 2)));
    EXPECT_TRUE(std::isnan(ExtraCore::fmodP(kNaN, 2)));
    EXPECT_TRUE(std::isnan(ExtraCore::fmodP(1, kNaN)));
}

TEST(ReactiveEffect, RecordCallsItsRenderFunctions) {
    ReactiveEffect e{
        "测试",
        true,
        true,
        false,
        [](double t, double speed, const KeySlots& keys, const Transform& tr) {
            // Each byte records one argument, so a swapped or dropped argument shows up in the
            // returned frame.
            return Frame{uint8_t(t), uint8_t(speed), uint8_t(keys.size()), uint8_t(tr.flipH)};
        },
        [](double t, const Presses& p, const HeldSlots& held, double speed, const KeySlots& keys) {
            return Frame{uint8_t(t), uint8_t(p.size()), uint8_t(held.size()), uint8_t(speed),
                         uint8_t(keys.size())};
        }};
    ASSERT_TRUE(bool(e.renderT));
    EXPECT_EQ(e.renderT(3, 2, {key(1)}, Transform{true, false, false}), (Frame{3, 2, 1, 1}));
    EXPECT_EQ(e.render(4, {Press{}}, {1, 2}, 1, {}), (Frame{4, 1, 2, 1, 0}));
    // A copy must carry the flags and a callable render, not just the name.
    const ReactiveEffect copy = e;
    EXPECT_EQ(copy.name, "测试");
    EXPECT_TRUE(copy.ambient && copy.music && !copy.screen);
    EXPECT_EQ(copy.render(4, {}, {}, 1, {}), (Frame{4, 0, 0, 1, 0}));
}

}  // namespace
}  // namespace ovik
