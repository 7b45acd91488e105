#include "effects/effect_clip.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "effects/near_black.h"
#include "platform/files/bounded_file.h"
#include "platform/files/data_dir.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;
using Colour = std::array<uint8_t, 3>;

// One image of a GIF the tests write: a rectangle of palette indices.
struct Img {
    int w = 1, h = 1, left = 0, top = 0;
    std::vector<uint8_t> idx = {0};
    std::optional<int> delayCs;  // no timing block when absent
    int transparent = NO_TRANSPARENT_COLOR;
    int disposal = 0;  // none stated
};

Img solid(int w, int h, uint8_t index, std::optional<int> delayCs = 5) {
    Img i;
    i.w = w;
    i.h = h;
    i.idx.assign(static_cast<size_t>(w * h), index);
    i.delayCs = delayCs;
    return i;
}

// Writes a GIF with giflib: a logical screen of sw x sh, one global palette.
void writeGif(const fs::path& file, int sw, int sh, const std::vector<Colour>& palette,
              const std::vector<Img>& images) {
    std::vector<GifColorType> colours(256, GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.size(); ++i) {
        colours[i] = GifColorType{palette[i][0], palette[i][1], palette[i][2]};
    }
    int err = 0;
    GifFileType* gif = EGifOpenFileName(file.c_str(), false, &err);
    ASSERT_NE(gif, nullptr);
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    ASSERT_EQ(EGifPutScreenDesc(gif, sw, sh, 8, 0, map), GIF_OK);
    GifFreeMapObject(map);
    for (const Img& im : images) {
        if (im.delayCs || im.transparent != NO_TRANSPARENT_COLOR || im.disposal != 0) {
            GraphicsControlBlock gcb{im.disposal, false, im.delayCs.value_or(0), im.transparent};
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
        }
        ASSERT_EQ(EGifPutImageDesc(gif, im.left, im.top, im.w, im.h, false, nullptr), GIF_OK);
        std::vector<GifPixelType> row(static_cast<size_t>(im.w));
        for (int y = 0; y < im.h; ++y) {
            for (int x = 0; x < im.w; ++x) row[static_cast<size_t>(x)] = im.idx[y * im.w + x];
            ASSERT_EQ(EGifPutLine(gif, row.data(), im.w), GIF_OK);
        }
    }
    ASSERT_EQ(EGifCloseFile(gif, &err), GIF_OK);
}

// A fresh folder for one test's files, inside this process's data folder.
fs::path folder() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = platform::dataDir() / "clips" / info->test_suite_name() / info->name();
    fs::create_directories(dir);
    return dir;
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

KeySlot keyAt(int64_t slot, double cx, double cy, int64_t code = 0) {
    return KeySlot{slot, "k", code, Rect{cx - 5, cy - 5, 10, 10}};
}

Colour at(const Frame& f, int64_t slot) {
    const size_t i = static_cast<size_t>(slot * 3);
    return {f[i], f[i + 1], f[i + 2]};
}

const Colour kRed{200, 0, 0}, kGreen{0, 200, 0}, kBlue{0, 0, 200}, kWhite{255, 255, 255};

TEST(EffectClip, LoadsNameFrameCountAndDelays) {
    const fs::path file = folder() / "My-Clip.gif";
    // Delays in hundredths: none stated, 1, 2 (the shortest kept), 7, 0.
    writeGif(file, 4, 2, {kRed},
             {solid(4, 2, 0, std::nullopt), solid(4, 2, 0, 1), solid(4, 2, 0, 2), solid(4, 2, 0, 7),
              solid(4, 2, 0, 0)});
    const auto clip = Effect::load(file);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->name, "My-Clip");
    EXPECT_EQ(clip->frameCount, 5);
    EXPECT_FALSE(clip->isStatic());
    const std::vector<double> want = {0.05, 0.05, 0.02, 0.07, 0.05};
    ASSERT_EQ(clip->delays.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_DOUBLE_EQ(clip->delays[i], want[i]) << i;
    EXPECT_EQ(clip->sample({}, {keyAt(0, 300, 100)}, false).size(), 5u);
}

TEST(EffectClip, SingleImageIsAStillClip) {
    const fs::path file = folder() / "still.gif";
    writeGif(file, 3, 3, {kGreen}, {solid(3, 3, 0, std::nullopt)});
    const auto clip = Effect::load(file);
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->isStatic());
    const std::vector<Frame> frames = clip->sample({}, {keyAt(9, 300, 100)}, false);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), kFrameBytes);
    EXPECT_EQ(at(frames[0], 9), kGreen);
}

TEST(EffectClip, UnreadableFilesGiveNoClip) {
    const fs::path dir = folder();
    writeText(dir / "noise.gif", "this is not a picture at all");
    writeText(dir / "empty.gif", "");
    // A valid header and screen but not a single image.
    writeGif(dir / "noimage.gif", 4, 4, {kRed}, {});
    // A good file cut off inside its header.
    writeGif(dir / "whole.gif", 4, 4, {kRed}, {solid(4, 4, 0)});
    {
        std::ifstream in(dir / "whole.gif", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        writeText(dir / "cut.gif", bytes.substr(0, 9));
    }
    for (const char* name : {"missing.gif", "noise.gif", "empty.gif", "noimage.gif", "cut.gif"}) {
        EXPECT_EQ(Effect::load(dir / name), nullptr) << name;
    }
    ASSERT_NE(Effect::load(dir / "whole.gif"), nullptr);
}

// A clip's file is outside input: a pipe (which would block a plain read for
// ever), a folder, or a file past the size cap gives no clip.
TEST(EffectClip, PipesFoldersAndOversizedFilesGiveNoClip) {
    const fs::path dir = folder();
    ASSERT_EQ(::mkfifo((dir / "pipe.gif").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.gif");
    // A good clip followed by more bytes than the cap allows.
    writeGif(dir / "big.gif", 4, 4, {kRed}, {solid(4, 4, 0)});
    ASSERT_NE(Effect::load(dir / "big.gif"), nullptr);
    fs::resize_file(dir / "big.gif", platform::fileCap::gifClip + 1);
    for (const char* name : {"pipe.gif", "folder.gif", "big.gif"}) {
        EXPECT_EQ(Effect::load(dir / name), nullptr) << name;
    }
    fs::remove(dir / "pipe.gif");
    fs::remove_all(dir / "folder.gif");
    fs::remove(dir / "big.gif");
}

TEST(EffectClip, DamagedTailKeepsTheFramesBeforeIt) {
    const fs::path dir = folder();
    writeGif(dir / "full.gif", 4, 4, {kRed, kGreen, kBlue},
             {solid(4, 4, 0), solid(4, 4, 1), solid(4, 4, 2)});
    std::ifstream in(dir / "full.gif", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Drop the trailer and most of the last image's pixel data.
    writeText(dir / "cut.gif", bytes.substr(0, bytes.size() - 6));
    const auto clip = Effect::load(dir / "cut.gif");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->frameCount, 3);  // the last image's descriptor is still there
    const std::vector<Frame> frames = clip->sample({}, {keyAt(0, 300, 100)}, false);
    ASSERT_EQ(frames.size(), 2u);  // but it cannot be decoded
    EXPECT_EQ(at(frames[0], 0), kRed);
    EXPECT_EQ(at(frames[1], 0), kGreen);
}

TEST(EffectClip, HugeImageInASmallScreenIsNotDecoded) {
    // A 4 x 4 screen whose one image claims 60000 x 60000 pixels: decoding it
    // would need gigabytes, so it gives no frame instead (and no crash).
    const fs::path dir = folder();
    const std::string bytes = std::string("GIF89a") +
                              std::string("\x04\x00\x04\x00\x80\x00\x00", 7) +  // screen, 2-colour table
                              std::string("\xFF\x00\x00\x00\x00\x00", 6) +       // red, black
                              std::string("\x2C\x00\x00\x00\x00\x60\xEA\x60\xEA\x00", 10) +
                              std::string("\x02\x02\x44\x01\x00\x3B", 6);
    writeText(dir / "huge.gif", bytes);
    const auto clip = Effect::load(dir / "huge.gif");
    ASSERT_NE(clip, nullptr);  // the outline reads; the pixels are refused
    EXPECT_TRUE(clip->sample({}, {keyAt(0, 300, 100)}, false).empty());
}

TEST(EffectClip, FileGoneAfterLoadingSamplesNothing) {
    const fs::path file = folder() / "gone.gif";
    writeGif(file, 2, 2, {kRed}, {solid(2, 2, 0), solid(2, 2, 0)});
    const auto clip = Effect::load(file);
    ASSERT_NE(clip, nullptr);
    fs::remove(file);
    EXPECT_TRUE(clip->sample({}, {keyAt(0, 300, 100)}, false).empty());
}

// A 2 x 2 picture: red top left, green top right, blue bottom left, white
// bottom right, stretched over the whole canvas.
TEST(EffectClip, SamplesUnderTheKeyMirroredByTheTransform) {
    const fs::path file = folder() / "quads.gif";
    Img quads = solid(2, 2, 0);
    quads.idx = {0, 1, 2, 3};
    writeGif(file, 2, 2, {kRed, kGreen, kBlue, kWhite}, {quads});
    const auto clip = Effect::load(file);
    ASSERT_NE(clip, nullptr);
    const KeySlots keys = {keyAt(1, 10.5, 5.5), keyAt(2, 600, 200)};
    struct Case {
        Transform t;
        Colour topLeftKey, bottomRightKey;
    };
    const Case cases[] = {
        {{}, kRed, kWhite},
        {{.flipH = true}, kGreen, kBlue},  // x 10 reads column 644
        {{.flipV = true}, kBlue, kGreen},  // y 5 reads row 234
        {{.flipH = true, .flipV = true}, kWhite, kRed},
    };
    for (const Case& c : cases) {
        const std::vector<Frame> f = clip->sample(c.t, keys, false);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(at(f[0], 1), c.topLeftKey) << c.t.flipH << c.t.flipV;
        EXPECT_EQ(at(f[0], 2), c.bottomRightKey) << c.t.flipH << c.t.flipV;
    }
}

TEST(EffectClip, BlocksAtAndBeyondTheEdge) {
    const fs::path file = folder() / "flat.gif";
    writeGif(file, 4, 4, {{90, 60, 30}}, {solid(4, 4, 0)});
    const auto clip = Effect::load(file);
    ASSERT_NE(clip, nullptr);
    const KeySlots keys = {
        keyAt(0, 0.5, 0.5),      // corner: only 4 x 4 of the 7 x 7 block inside
        keyAt(1, 654.5, 239.5),  // opposite corner
        keyAt(2, -100, 100),     // wholly left of the canvas
        keyAt(3, 300, 900),      // wholly below it
        keyAt(200, 300, 100),    // a slot the frame has no room for
    };
    const std::vector<Frame> f = clip->sample({}, keys, false);
    ASSERT_EQ(f.size(), 1u);
    ASSERT_EQ(f[0].size(), kFrameBytes);
    // Averaging only the pixels inside keeps the colour undimmed.
    EXPECT_EQ(at(f[0], 0), (Colour{90, 60, 30}));
    EXPECT_EQ(at(f[0], 1), (Colour{90, 60, 30}));
    EXPECT_EQ(at(f[0], 2), (Colour{0, 0, 0}));
    EXPECT_EQ(at(f[0], 3), (Colour{0, 0, 0}));
}

TEST(EffectClip, ReverseOrderAndFirstOnly) {
    const fs::path file = folder() / "three.gif";
    writeGif(file, 2, 2, {kRed, kGreen, kBlue},
             {solid(2, 2, 0, 3), solid(2, 2, 1, 4), solid(2, 2, 2, 5)});
    const auto clip = Effect::load(file);
    ASSERT_NE(clip, nullptr);
    const KeySlots keys = {keyAt(4, 300, 100)};

    const std::vector<Frame> fwd = clip->sample({}, keys, false);
    const std::vector<Frame> back = clip->sample({.reverse = true}, keys, false);
    ASSERT_EQ(fwd.size(), 3u);
    ASSERT_EQ(back.size(), 3u);
    const Colour order[] = {kRed, kGreen, kBlue};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(at(fwd[i], 4), order[i]);
        EXPECT_EQ(at(back[i], 4), order[2 - i]);
    }
    // The delays stay in file order whichever way the frames run.
    EXPECT_EQ(clip->delays, (std::vector<double>{0.03, 0.04, 0.05}));

    const std::vector<Frame> first = clip->sample({}, keys, true);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(at(first[0], 4), kRed);
    // Reverse applies to the single decoded frame too: still the file's first.
    const std::vector<Frame> firstBack = clip->sample({.reverse = true}, keys, true);
    ASSERT_EQ(firstBack.size(), 1u);
    EXPECT_EQ(at(firstBack[0], 4), kRed);
}

TEST(EffectClip, NearBlackKeysAreSentOff) {
    const fs::path file = folder() / "dark.gif";
    // Left half (4, 4, 4), right half (5, 0, 0).
    Img halves = solid(2, 1, 0);
    halves.idx = {0, 1};
    writeGif(file, 2, 1, {{4, 4, 4}, {5, 0, 0}}, {halves});
    const auto clip = Effect::load(file);
    ASSERT_NE(clip, nullptr);
    const std::vector<Frame> f = clip->sample({}, {keyAt(0, 50, 100), keyAt(1, 600, 100)}, false);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(at(f[0], 0), (Colour{0, 0, 0}));
    EXPECT_EQ(at(f[0], 1), (Colour{5, 0, 0}));
}

TEST(NearBlack, ClearsWholeTriplesOnly) {
    struct Case {
        Frame in, out;
    };
    const Case cases[] = {
        {{4, 4, 4}, {0, 0, 0}},
        {{0, 4, 1}, {0, 0, 0}},
        {{5, 0, 0}, {5, 0, 0}},
        {{0, 0, 5}, {0, 0, 5}},
        {{3, 3, 3, 9, 1, 1, 2, 2}, {0, 0, 0, 9, 1, 1, 2, 2}},  // a trailing part slot stays
        {{1, 2}, {1, 2}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        Frame f = c.in;
        NearBlack::clean(f);
        EXPECT_EQ(f, c.out);
    }
}

TEST(EffectClip, TransparencyShowsBlackOrWhatEarlierFramesLeft) {
    const fs::path file = folder() / "layers.gif";
    // Screen 2 x 1. Frame 1 paints the left pixel red (right transparent);
    // frame 2 paints only the right pixel green and asks to be cleared after;
    // frame 3 paints nothing visible.
    Img f1 = solid(2, 1, 0);
    f1.idx = {0, 3};
    f1.transparent = 3;
    f1.disposal = DISPOSE_DO_NOT;
    Img f2 = solid(1, 1, 1);
    f2.left = 1;
    f2.disposal = DISPOSE_BACKGROUND;
    Img f3 = solid(2, 1, 3);
    f3.transparent = 3;
    writeGif(file, 2, 1, {kRed, kGreen, kBlue, kWhite}, {f1, f2, f3});
    const auto clip = Effect::load(file);
    ASSERT_NE(clip, nullptr);
    const KeySlots keys = {keyAt(0, 50, 100), keyAt(1, 600, 100)};
    const std::vector<Frame> f = clip->sample({}, keys, false);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(at(f[0], 0), kRed);
    EXPECT_EQ(at(f[0], 1), (Colour{0, 0, 0}));  // transparent over the black canvas
    EXPECT_EQ(at(f[1], 0), kRed);               // left from frame 1
    EXPECT_EQ(at(f[1], 1), kGreen);
    EXPECT_EQ(at(f[2], 0), kRed);
    EXPECT_EQ(at(f[2], 1), (Colour{0, 0, 0}));  // frame 2's area was cleared
}

TEST(EffectClip, CreditFromTheFileBesideTheClip) {
    const fs::path dir = folder();
    writeGif(dir / "clip.gif", 1, 1, {kRed}, {solid(1, 1, 0)});
    const auto clip = Effect::load(dir / "clip.gif");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->credit(), std::nullopt);  // no credits file

    struct Case {
        std::string text;
        std::optional<std::string> credit;
    };
    const Case cases[] = {
        {"clip = A B\n", "A B"},
        {"other = X\nclip=Y\n", "Y"},
        {"clip=a=b", "a=b"},
        {"=clip=a", "a"},
        {"==clip==a", "=a"},
        {"=clip\nclip=\nclip\n", std::nullopt},
        {"clip = first\nclip = second\n", "first"},
        {"Clip = case matters\n", std::nullopt},
        {"x=1\r\nclip\t=\tcr lf \r\n", "cr lf"},
        {"x=1\xE2\x80\xA8"
         "clip=\xE3\x80\x80wide\xC2\xA0",
         "wide"},  // LS, ideographic space, NBSP
        {"x=1\xC2\x85"
         "clip=nel",
         "nel"},
        {"clip=\xFF\xFE broken", std::nullopt},  // not UTF-8: unreadable
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        writeText(dir / "credits.txt", c.text);
        EXPECT_EQ(clip->credit(), c.credit) << c.text;
    }
}

// The contributor clips show a drawn keyboard, 164 x 60 drawing units; here
// one GIF pixel per unit.
class WenmiraClip : public testing::Test {
  protected:
    static constexpr int kW = 164, kH = 60;

    static void paint(Img& im, int x0, int x1, int y0, int y1, uint8_t index) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) im.idx[static_cast<size_t>(y * kW + x)] = index;
        }
    }
};

TEST_F(WenmiraClip, KeysReadTheirDrawnSpotAndSkipTheDrawing) {
    const fs::path file = folder() / "wenmira-test.gif";
    // Palette: 0 black, 1 white (the drawing), 2 red, 3 dim red (below the
    // drawing threshold of sum 76).
    const std::vector<Colour> pal = {{0, 0, 0}, {255, 255, 255}, {200, 0, 0}, {30, 10, 10}};
    // First image: the grave key's spot drawn white, everything else dim red.
    Img first = solid(kW, kH, 3);
    paint(first, 4, 13, 14, 22, 1);
    // Second image: the grave spot and the Tab spot red.
    Img second = solid(kW, kH, 0);
    paint(second, 4, 13, 14, 22, 2);
    paint(second, 4, 16, 23, 31, 2);
    writeGif(file, kW, kH, pal, {first, second});
    const auto clip = Effect::load(file);
    ASSERT_NE(clip, nullptr);

    // Keys placed anywhere: the drawing decides by HID usage.
    const KeySlots keys = {
        keyAt(0, 500, 200, 53),  // grave accent
        keyAt(1, 20, 20, 43),    // Tab
        keyAt(2, -900, -900),    // no usage, far outside the drawing
    };
    const std::vector<Frame> f = clip->sample({}, keys, false);
    ASSERT_EQ(f.size(), 2u);
    // Frame 1: the grave spot is all drawing (bright), so nothing is left to
    // average; Tab sees dim red; the far key has no spot.
    EXPECT_EQ(at(f[0], 0), (Colour{0, 0, 0}));
    EXPECT_EQ(at(f[0], 1), (Colour{30, 10, 10}));
    EXPECT_EQ(at(f[0], 2), (Colour{0, 0, 0}));
    // Frame 2: the grave spot stays masked although it is red now.
    EXPECT_EQ(at(f[1], 0), (Colour{0, 0, 0}));
    EXPECT_EQ(at(f[1], 1), (Colour{200, 0, 0}));
    EXPECT_EQ(at(f[1], 2), (Colour{0, 0, 0}));
}

TEST_F(WenmiraClip, KeysOutsideTheTableAreMappedThroughTheReferenceLayout) {
    const fs::path file = folder() / "wenmira-map.gif";
    // Only the area around the grave key's drawing spot is lit.
    Img im = solid(kW, kH, 0);
    paint(im, 2, 15, 12, 24, 2);
    writeGif(file, kW, kH, {{0, 0, 0}, {255, 255, 255}, {60, 0, 0}}, {im});
    const auto clip = Effect::load(file);
    ASSERT_NE(clip, nullptr);

    // The K99 with its grave key stripped of its usage: it is then placed by
    // its position, which the reference layout maps onto the same spot.
    KeySlots keys = KeyMap::k99();
    int64_t graveSlot = -1;
    for (KeySlot& k : keys) {
        if (k.code == 53) {
            graveSlot = k.slot;
            k.code = 0;
        }
    }
    ASSERT_GE(graveSlot, 0);
    const std::vector<Frame> f = clip->sample({}, keys, true);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(at(f[0], graveSlot), (Colour{60, 0, 0}));
}

// The clips that ship in the resource folder: each loads, has a Chinese
// title and a credit, and lights the K99 in some frame.
TEST(EffectClip, ShippedClipsPlayOnTheK99) {
    const fs::path dir = platform::resDir() / "gifs";
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".gif") continue;
        ++count;
        const auto clip = Effect::load(entry.path());
        ASSERT_NE(clip, nullptr) << entry.path();
        EXPECT_NE(clip->title(), clip->name);
        EXPECT_TRUE(clip->credit().has_value()) << clip->name;
        const std::vector<Frame> frames = clip->sample({}, KeyMap::k99(), false);
        ASSERT_EQ(static_cast<int64_t>(frames.size()), clip->frameCount) << clip->name;
        const bool lit = std::any_of(frames.begin(), frames.end(), [](const Frame& f) {
            return std::any_of(f.begin(), f.end(), [](uint8_t b) { return b > 60; });
        });
        EXPECT_TRUE(lit) << clip->name;
    }
    EXPECT_GT(count, 0);
}

TEST(EffectClip, SourceClipsKeepWorking) {
    const Effect e("src", "", 2, {0.1, 0.1}, [](const Transform&, const KeySlots&, bool) {
        return std::vector<Frame>(2, Frame(kFrameBytes, 7));
    });
    EXPECT_EQ(e.sample({}, {}, false).size(), 2u);
    EXPECT_EQ(e.sample({}, {}, true).size(), 1u);
}

}  // namespace
}  // namespace ovik
