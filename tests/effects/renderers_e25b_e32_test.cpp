// The rainbow dye, dark ripple, links, diamonds, bubbles, petals and hearts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "effects/color_routines.h"
#include "effects/option_store.h"
#include "effects/press_bodies.h"
#include "effects/reactive_effect.h"
#include "press_fixture.h"

namespace ovik {
namespace {

using namespace presstest;

const KeySlots& line() {
    static const KeySlots keys = lineOfKeys(90);
    return keys;
}

double hueOf(const Bytes& b) {
    return toHsv(Rgb{b[0] / 255.0, b[1] / 255.0, b[2] / 255.0}).h;
}

// Sets a diamond option on the boards without a prefix of their own for the
// life of the object.
class DiamondOption {
  public:
    DiamondOption(const char* key, const char* value, const char* restore)
        : key_(key), restore_(restore) {
        setOpt(key_, value, "lights.");
    }
    ~DiamondOption() { setOpt(key_, restore_, "lights."); }

  private:
    const char* key_;
    const char* restore_;
};

TEST(RainbowDye, IdleBoardIsAFaintBlueBlackAndABaseFillsIt) {
    for (const KeySlot& k : line()) {
        EXPECT_EQ(at(rainbowDyeFrame(10, std::nullopt, {}, 1, line()), k.slot), (Bytes{5, 5, 7}));
    }
    const Frame based = rainbowDyeFrame(10, 1.0 / 3 + 0.72, {}, 1, line());
    for (const KeySlot& k : line()) {
        EXPECT_EQ(at(based, k.slot), bytesOf(ReactiveEffect::hsv(1.0 / 3 + 0.72, 1, 0.7)));
    }
}

TEST(RainbowDye, FrontSpreadsAndTheHueTurnsBehindIt) {
    const Press p = pressAt(0, 100, 0, 0.1);
    const Frame f = rainbowDyeFrame(0.5, std::nullopt, {&p, 1}, 1, line());
    // The front is at 260 units: white there, untouched beyond.
    EXPECT_EQ(at(f, 26), (Bytes{255, 255, 255}));
    EXPECT_EQ(at(f, 40), (Bytes{5, 5, 7}));
    // Behind it the hue has turned 0.8 per age unit since the front passed.
    EXPECT_NEAR(hueOf(at(f, 0)), 0.1 + 0.8 * 0.5, 0.01);
    EXPECT_NEAR(hueOf(at(f, 15)), 0.1 + 0.8 * (0.5 - 150.0 / 520), 0.01);
    EXPECT_EQ(brightness(f, 0), static_cast<int>(0.7 * 255));
    // After 0.9 age units the turning stops: p.hue + 0.72.
    const Frame settled = rainbowDyeFrame(3, std::nullopt, {&p, 1}, 1, line());
    EXPECT_EQ(at(settled, 0), bytesOf(ReactiveEffect::hsv(0.1 + 0.72, 1, 0.7)));
    // A newer press that has reached a key wins there.
    const Presses two = {p, pressAt(300, 100, 0.3, 0.6)};
    const Frame both = rainbowDyeFrame(0.5, 0.0, two, 1, line());
    EXPECT_NEAR(hueOf(at(both, 30)), 0.6 + 0.8 * 0.2, 0.01);
    EXPECT_NEAR(hueOf(at(both, 5)), 0.1 + 0.8 * (0.5 - 50.0 / 520), 0.01);
}

TEST(DarkRipple, DarkRingRunsThroughTheRainbow) {
    const ReactiveEffect& e = ReactiveEffect::e26();
    // Without presses: the rainbow at 75 %.
    const Frame idle = render(e, 2, {}, line());
    for (const KeySlot& k : line()) {
        EXPECT_EQ(at(idle, k.slot),
                  bytesOf(ReactiveEffect::hsv(0.7 * k.rect.midX() / 655 - 0.24, 1, 0.75)));
    }
    // A ring at 400 units per age unit darkens the keys it passes to 5 %.
    const Frame f = render(e, 2, {pressAt(0, 100, 1.5)}, line());
    EXPECT_EQ(brightness(f, 20), static_cast<int>(255 * 0.75 * (1 - 0.95 * (1 - 0.5 / 1.6))));
    EXPECT_EQ(at(f, 45), at(idle, 45));
    EXPECT_EQ(at(f, 0), at(idle, 0));
}

TEST(LinksFrame, LightRunsFromTheOlderToTheNewerPress) {
    const PressPair pair{pressAt(100, 100, 10, 2.0 / 3), pressAt(300, 100, 10.5, 0)};
    EXPECT_TRUE(allDark(linksFrame(11, {}, 1, line())));

    // Fully drawn once b is a sixth of an age unit old.
    const Frame f = linksFrame(10.7, {&pair, 1}, 1, line());
    for (const KeySlot& k : line()) {
        const double x = k.rect.midX();
        if (x >= 100 && x <= 300) {
            EXPECT_GT(brightness(f, k.slot), 100) << x;
        }
        if (x <= 40 || x >= 360) {
            EXPECT_EQ(brightness(f, k.slot), 0) << x;
        }
    }
    // Blue at the older key turning to red at the newer one.
    EXPECT_NEAR(hueOf(at(f, 10)), 2.0 / 3, 0.01);
    EXPECT_NEAR(hueOf(at(f, 20)), 1.0 / 3, 0.01);
    EXPECT_LT(hueOf(at(f, 29)), 0.05);
    // Half drawn at a twelfth.
    const Frame half = linksFrame(10.5 + 1.0 / 12, {&pair, 1}, 1, line());
    EXPECT_GT(brightness(half, 15), 0);
    EXPECT_EQ(brightness(half, 26), 0);
    // Fading from the newer press: e^(-2.2 age).
    EXPECT_EQ(brightness(linksFrame(11.5, {&pair, 1}, 1, line()), 20),
              static_cast<int>(255 * std::exp(-2.2)));
}

TEST(Diamonds, RingsAreSquaresOnTheirCorners) {
    // Keys at Manhattan distance 180 on an axis and on the diagonal, and one
    // at straight distance 180 on the diagonal.
    const double r = 180 / std::numbers::sqrt2;
    const KeySlots keys = {keyAt(0, 300, 300), keyAt(1, 480, 300), keyAt(2, 390, 390),
                           keyAt(3, 300 + r, 300 + r), keyAt(4, 300, 120)};
    for (const ReactiveEffect* e : {&ReactiveEffect::e28(), &ReactiveEffect::e28b()}) {
        const Frame f = render(*e, 0.4, {pressAt(300, 300, 0, 0.3)}, keys);
        EXPECT_GT(brightness(f, 1), 150) << e->name;
        EXPECT_EQ(at(f, 1), at(f, 2)) << e->name;
        EXPECT_EQ(at(f, 1), at(f, 4)) << e->name;
        EXPECT_LT(brightness(f, 3), 5) << e->name;
    }
    // One ring, or four one behind the other.
    KeySlots axis;
    for (int i = 0; i < 40; ++i) axis.push_back(keyAt(i, 300 + 10.0 * i, 300));
    auto bumps = [&](const Frame& f) {
        int n = 0;
        for (int i = 1; i + 1 < 40; ++i) {
            const int b = brightness(f, i);
            n += b > 10 && b > brightness(f, i - 1) && b >= brightness(f, i + 1);
        }
        return n;
    };
    const Press p = pressAt(300, 300, 0, 0.3);
    EXPECT_EQ(bumps(render(ReactiveEffect::e28(), 0.7, {p}, axis)), 1);
    EXPECT_EQ(bumps(render(ReactiveEffect::e28b(), 0.7, {p}, axis)), 4);
}

TEST(Diamonds, ColourModes) {
    const KeySlots keys = {keyAt(0, 300, 300), keyAt(1, 480, 300), keyAt(2, 390, 390),
                           keyAt(3, 300, 480)};
    const Press p = pressAt(300, 300, 0, 3.0 / 12);
    auto frame = [&](const ReactiveEffect& e) { return render(e, 0.4, {p}, keys); };
    // Default: the press hue, turning with distance.
    EXPECT_NEAR(hueOf(at(frame(ReactiveEffect::e28()), 1)), 0.25 + 180.0 / 2000, 0.01);
    {
        DiamondOption random("lights.diamond.cmode", "1", "0");
        const Frame f = frame(ReactiveEffect::e28());
        EXPECT_EQ(frame(ReactiveEffect::e28()), f);
        EXPECT_EQ(std::set<Bytes>({at(f, 1), at(f, 2), at(f, 3)}).size(), 3u);
        EXPECT_NEAR(hueOf(at(f, 1)), hash01(p.t, 1 + 0.37), 0.01);
    }
    {
        // Press hue 3/12 is the fourth of seven colours.
        DiamondOption seven("lights.diamond.cmode", "2", "0");
        EXPECT_NEAR(hueOf(at(frame(ReactiveEffect::e28()), 2)), 3.0 / 7, 0.01);
    }
    {
        DiamondOption chosen("lights.diamond.cmode", "3", "0");
        DiamondOption red("lights.diamond.color", "#FF0000", "#00D8FF");
        for (const ReactiveEffect* e : {&ReactiveEffect::e28(), &ReactiveEffect::e28b()}) {
            const Frame f = frame(*e);
            for (int64_t s = 1; s <= 3; ++s) {
                EXPECT_GT(at(f, s)[0], 100) << e->name;
                EXPECT_EQ(at(f, s)[1], 0) << e->name;
                EXPECT_EQ(at(f, s)[2], 0) << e->name;
            }
        }
    }
}

// Frames of the two diamond effects under a scripted typist, rendered when
// every key still walked its rings one at a time, folding ring after ring
// with the exp and the mix in between. The key loop now works in passes for
// speed; it must draw the same frames, give or take one step of a channel
// where a value sits on a byte boundary.
namespace diamondgolden {

// Six staggered rows of sixteen keys, about the size of a full board.
KeySlots board() {
    KeySlots keys;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 16; ++c)
            keys.push_back(keyAt(r * 16 + c, 20 + 40.0 * c + 10 * r, 20 + 38.0 * r));
    }
    return keys;
}

// A key every 90 ms from t = 1000, striding across the board, its hue a
// twelfth of a turn on from the last; the presses of the last 4 s.
Presses typedUntil(const KeySlots& keys, double t) {
    Presses out;
    for (int i = 0; 1000 + 0.09 * i <= t; ++i) {
        const double down = 1000 + 0.09 * i;
        if (down <= t - 4) continue;
        const KeySlot& k = keys[static_cast<size_t>(i * 37 + 11) % keys.size()];
        out.push_back(pressOn(k, down, static_cast<double>(i % 12) / 12));
    }
    return out;
}

struct Case {
    const ReactiveEffect& (*effect)();
    const char* mode;
    const char* colour;
    double t, speed;
    const char* bytes;  // the frame's first 96 slots, two hex digits a byte
};

const Case kCases[] = {
    {&ReactiveEffect::e28b, "0", "#00D8FF", 1002.5, 1,
     "83004753001bb94600a67100a65100b93400470010ab00397d0034680021a1005dc6cb00a44800b2ae00a4a300cb9"
     "800"
     "822700a53b00a45d006a0026841800743b00ca3100910016670021a667006d0034990076dae500be8500be2f006b0"
     "008"
     "8d0d009b1b00608d006500477e38009b2d008e1300b85600c67d00c67a008400687a0049700046b80900ae001d962"
     "800"
     "ca40005fd3008eaf009ad300a44f00a52500865500b25e00b06c00783600d8a000470075ac06009b1b0078001da40"
     "02a"
     "770063b92c00a6a100a65000b90c00c29900984d00a7400063004fa78b00984000c273009915008d002377000f770"
     "01a"
     "a3007ea041009a1000c63d006e005a9e0047d87c00785c00b06200b24000863800910a009e001c4e0010650053500"
     "082"},
    {&ReactiveEffect::e28b, "0", "#00D8FF", 1007.31, 1,
     "007a37008f4b0048ac0084b200b18100794600893900804d00a23500893900791800b15e00572800afa2007401257"
     "400"
     "00881e005d7f004a7b00b7af008acb007a26003bd1007ad10c9900116f0000965f009971009b87006f7c00c2ba196"
     "f00"
     "5200f500778f00b0780092d3007e180040e000a579008abf003075006e3c00bc9f00897a00b085008c9400836700b"
     "c88"
     "008d8e008e4a0081c7009943005dd900339f00955000279f0045d900c5bb006a6a00b769007d7a005b3a00a16b00a"
     "598"
     "009ed0006092098c0000b153006e790062bf00397c004ae000bea600899100b1711400ee000d7800764900726a007"
     "a91"
     "00792900801c00a21e517c0000b559003dd1003cd1009933008f5300a5830018e7007c350800e7007b84006a4e00c"
     "5b9"},
    {&ReactiveEffect::e28b, "0", "#00D8FF", 1004.1, 2,
     "000f2e00364a0b00ac3500943800d21f00803a00871f009e3a00873b007f4a00d205004a002468002f63002467290"
     "048"
     "11006807009b3000971e007c0002772800bf3c00ae4900992200835000d3160042000b4f9600eb00086b0035770a0"
     "033"
     "0300872f00902d006e12006e1f00903500ae21009e12009d3a00ae0700491400559300ee2e007a8f00ee00044b003"
     "182"
     "28008410007700155b0a00651600583600983d00d409008b00197108007a2100602c00539700eb070051002265000"
     "060"
     "00068318004b00055b2200543600731a00742300751200b600179e0004550000681200640f003c0026680f0048000"
     "081"
     "0c005a2300651600504500762100840100701500b9000b2e000732001a910600800013510019610600510c0080001"
     "b91"},
    {&ReactiveEffect::e28b, "1", "#00D8FF", 1003.2, 1,
     "00a3a3007d5e9e6600009c48a3001d1400d922de0096260019008853009c0074ca008497880c00ca007c531300006"
     "a1d"
     "660c0000387cbc7200379300002ec400be804400c4720086009d90be8a00002ca717006a998600008600c85100285"
     "b00"
     "446c00006d0000116d00bc9a87de000f00d9a46e0081006e6500bca86a00004c8a0d007c29008202a8007e00aa017"
     "c00"
     "006cd8d8d4007300934273002a00a810009e0015b01400c1c8001800838696d10036008617a7008bbe00630f00745"
     "600"
     "0051b1670090d3480000495860ac0000399100aca9337200008e4aca8500008848880022ca98003c720097003e2ca"
     "600"
     "157a00a7b300a5b70000077f92740037a3002300517b44006a0099450072b544007c00ce587e007b28000099371d0"
     "067"},
    {&ReactiveEffect::e28b, "2", "#00D8FF", 1005.6, 1,
     "51006648f500957d0048b00000890e258c00e02500880029bf0006751000326e0000bc8b00891100b016004094008"
     "34c"
     "805700836e00508800006b0f239900d931009f2a00a755009f3e00d90b0000c55f006a3c00b70d1f007d58007c00a"
     "1a1"
     "6f5d00327e00007f920079d03eb100794a00bf2e007c4600e02b0000be4700915c21b100eeca00784a000011765c0"
     "08c"
     "1e70000081c700548e2a008e0069c748b500d11500d126007f9900248f0000a525cfe700690005e7c400007184006"
     "a5d"
     "0083d3003a7345008f0011ac005cb200697230a20000970433a200a2500000bc611f8300eedd0000948b00834300b"
     "c5b"
     "00269850008858007f02007b001a980081cb3c9f003ab000aa940043005e88001700c27a007c65009b4c008d42802"
     "900"},
    {&ReactiveEffect::e28b, "3", "#804020", 1006.4, 1,
     "41201033190c381c0e341a0d4e27134c26133e1f0f32190c773b1d492412773b1d381c0e33190c6a351a4221104d2"
     "613"
     "2a150a32190c4f2713432110482412371b0d542a15482412432110763b1d2613095d2e1769341a402010442211422"
     "110"
     "2c160b5d2e17381c0e4221105b2d165b2d16462311381c0e4c2613522914542a15361b0d6331185f2f177e3f1f4d2"
     "613"
     "5b2d163a1d0e43211070381c4a2512663319351a0d391c0e5329144924125b2d164e2713492412572b154f27134f2"
     "713"
     "33190c52291470381c4221104e271342211070381c6331183d1e0f5d2e1740201033190c522914592c166a351a371"
     "b0d"
     "4824124f271343211066331947231170381c6231184321104f27133e1f0f3b1d0e3e1f0f3f1f0f3d1e0f623118381"
     "c0e"},
    {&ReactiveEffect::e28b, "3", "#00D8FF", 1003.7, 1,
     "004f5d005e6f008da6007b9200849b00849b007b92008da600798f00768c006e8200758b00bde00070840091ab007"
     "084"
     "00526100a8c600677900798f006c7f007084008aa30096b1007185005e6f00b4d400586800839b00adcc00788d00b"
     "ddf"
     "00a6c400677a006c8000c7eb00505f0092ac007a9000677a00a6c400859d00859d0093ae004e5d0099b50099b5008"
     "097"
     "005f710096b100c9ee00677a00c9ee00798f00677900b2d3006f830082990093ae00a1bf00859e007287007a90005"
     "e6f"
     "00859e008da6007b9200c7eb00849b00809700b2d2006d81007287007084007287009db900b2d2007084006476009"
     "2ac"
     "004b58007b9100a8c7005c6d008ea8007e95006d8000a1bf00d5fb008299009bb600b2d300718500687b007e95005"
     "a6a"},
    {&ReactiveEffect::e28, "0", "#00D8FF", 1002.5, 1,
     "0f00274d2900ad46004c08005a0057ad46004d27009400314c00484a003c85005d99c800a8910081002793a800c8b"
     "100"
     "8141009e3c0047004d2700511c001b6b1b00bb33003c001b001630a5900061004b800068b2de00bea300aa4800690"
     "004"
     "8b31003b0060359900011a006e001c7e002e8b3100ad5600be9600be81006a003c1c002c315500a60d0097002c2c0"
     "005"
     "bb51005cd5005cb70077d5006e00279e3c008a6300ae83007b0058762100cca80046004f9c04004400076e002c900"
     "028"
     "680037ad46003f99005a0057ad1b00bb9a00996c00830069470053300028995000bb780033000d7e002f6e001c0e0"
     "025"
     "87005c994000953700b847004b00488b0037cc8600765300700074ae51008a47003c00198b003144000f13002f330"
     "060"},
    {&ReactiveEffect::e28, "1", "#00D8FF", 1003.3, 1,
     "006f801879003b0c006a57000bba0028008823850002cf0007330000a41d00284f000f79004b804f002e6100a4003"
     "31a"
     "2d3000000dbaa3630003a700490066710021631100a300a77700a33d2f006088003a57002642006500516c300083a"
     "c00"
     "7500bd0073a1937500cf006b5f8500560077a3ba00880077090045009341008dca0042e100031d5300143d4c00008"
     "815"
     "002b580f5f007500b600812e1cc700c7000d705900ac005a00ad512ab6003e3f001e00b60030ad303d0098007c570"
     "05e"
     "010058010021783400be0068008782324200001468679900a4005712e10000caa66f21004f3a0042a4003d00382b0"
     "074"
     "00190806000a333300002d97004f9800792e8024003477007660001f9100223a00390062ab0069160a009200b732c"
     "600"},
};

}  // namespace diamondgolden

TEST(Diamonds, DrawTheFramesOfTheRingByRingFold) {
    using namespace diamondgolden;
    const KeySlots keys = board();
    for (const Case& c : kCases) {
        const ReactiveEffect& e = c.effect();
        DiamondOption mode("lights.diamond.cmode", c.mode, "0");
        DiamondOption colour("lights.diamond.color", c.colour, "#00D8FF");
        const Frame f = render(e, c.t, typedUntil(keys, c.t), keys, c.speed);
        const std::string hex(c.bytes);
        ASSERT_EQ(hex.size(), 96u * 3 * 2);
        int off = 0;
        for (size_t i = 0; i < 96 * 3; ++i) {
            const int want = std::stoi(hex.substr(2 * i, 2), nullptr, 16);
            const int got = f[i];
            EXPECT_LE(std::abs(got - want), 1)
                << e.name << " mode " << c.mode << " t " << c.t << " byte " << i;
            off += got != want;
        }
        // A step here and there at most, never a changed picture.
        EXPECT_LE(off, 3) << e.name << " mode " << c.mode << " t " << c.t;
    }
}

TEST(Bubbles, BubblesRiseInCoolHues) {
    const ReactiveEffect& e = ReactiveEffect::e30();
    const KeySlots grid = gridOfKeys(8, 16, 25, 0, 40);  // 0..375 across, 40..215 down
    const Press p = pressAt(200, 215, 4, 0.9);
    const Frame start = render(e, 4, {p}, grid);
    EXPECT_GT(brightness(start, 7 * 16 + 8), 0);  // the first bubble leaves the pressed key
    const Frame f = render(e, 5, {p}, grid);
    int lit = 0;
    for (const KeySlot& k : grid) {
        if (brightness(f, k.slot) == 0) continue;
        ++lit;
        EXPECT_LT(k.rect.midY(), p.y - 10) << "bubble below its rise";
        EXPECT_LT(std::abs(k.rect.midX() - p.x), 100);
        const Bytes b = at(f, k.slot);
        EXPECT_LT(b[0], b[1]);
        EXPECT_LT(b[0], b[2]);
    }
    EXPECT_GT(lit, 0);
}

TEST(Petals, FivePetalsOpenAroundTheKey) {
    const ReactiveEffect& e = ReactiveEffect::e31();
    // Keys 60 units from the press, on the petals' axes and between them.
    KeySlots keys = {keyAt(0, 300, 300)};
    for (int k = 0; k < 5; ++k) {
        const double on = -0.12 + 2 * std::numbers::pi * k / 5;
        const double off = (std::numbers::pi / 2 - 0.3) / 2.5 + 2 * std::numbers::pi * k / 5;
        keys.push_back(keyAt(1 + k, 300 + 60 * std::cos(on), 300 + 60 * std::sin(on)));
        keys.push_back(keyAt(6 + k, 300 + 60 * std::cos(off), 300 + 60 * std::sin(off)));
    }
    const Press p = pressAt(300, 300, 0, 0.6);
    const Frame f = render(e, 0.3, {p}, keys);
    for (int k = 0; k < 5; ++k) {
        EXPECT_GT(brightness(f, 1 + k), 100) << "petal " << k;
        EXPECT_EQ(brightness(f, 6 + k), 0) << "between petals " << k;
        // 60 units out the petal has the press colour.
        EXPECT_NEAR(hueOf(at(f, 1 + k)), 0.6, 0.01);
    }
    // A warm white centre.
    EXPECT_EQ(at(render(e, 0, {p}, keys), 0), (Bytes{255, 242, 216}));
}

TEST(Hearts, HeartOutlineGrowsFromTheKey) {
    const ReactiveEffect& e = ReactiveEffect::e32();
    // The heart's top cusp lies 0.75 S above the press (f = 0), S = 30 + 70 age.
    const KeySlots keys = {keyAt(0, 300, 300), keyAt(1, 300, 300 - 22.5), keyAt(2, 300, 300 - 75),
                           keyAt(3, 500, 300)};
    const Press p = pressAt(300, 300, 0);
    const Frame f = render(e, 0, {p}, keys);
    EXPECT_EQ(at(f, 0), (Bytes{255, 38, 114}));
    EXPECT_EQ(at(f, 1), (Bytes{255, 38, 114}));
    EXPECT_EQ(brightness(f, 2), 0);
    EXPECT_EQ(brightness(f, 3), 0);
    const Frame g = render(e, 1, {p}, keys);
    EXPECT_EQ(brightness(g, 2), static_cast<int>(255 * (1 - 1 / 1.2)));
    // Just outside the outline (f = 0.05) is dark.
    const double Y = std::sqrt(1 + std::cbrt(0.05));
    const KeySlots edge = {keyAt(0, 300, 300 - (Y - 0.25) * 30)};
    EXPECT_EQ(brightness(render(e, 0, {p}, edge), 0), 0);
}

}  // namespace
}  // namespace ovik
