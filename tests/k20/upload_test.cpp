/*
 * Checks how pictures become one-bit dot frames, and how those frames travel to a simulated
 * speaker. Grey values go through make to give lit dots, and paged packs the dots into the bytes
 * that are sent. The file tests save small PNGs in a temporary folder and measure the lit columns
 * of the grey frames that load returns. The upload tests start a transfer on speaker, let it run
 * with settle(), and then compare what device received with the expected bytes, counts and notes.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "k20/dot_image.h"
#include "k20/speaker_fixture.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

DotImage::Gray uniform(float v) {
    return DotImage::Gray(DotImage::dots, v);
}

size_t litCount(const DotImage::Dots& d) {
    return size_t(std::count(d.begin(), d.end(), true));
}

TEST(DotImage, PagedBytesHoldColumnsOfEightRows) {
    DotImage::Dots d(DotImage::dots, false);
    // A dot's index is row * 256 + column. Its page is row / 8 and its bit is row % 8, so row 9
    // lands in byte 1 * 256 + 3 = 259 as 1 << 1 = 0x02.
    d[9 * 256 + 3] = true;     // page 1, column 3, bit 1
    d[0 * 256 + 0] = true;     // page 0, column 0, bit 0
    d[31 * 256 + 255] = true;  // page 3, column 255, bit 7
    const auto p = DotImage::paged(d);
    EXPECT_EQ(p[256 + 3], 0x02);
    EXPECT_EQ(p[0], 0x01);
    EXPECT_EQ(p[3 * 256 + 255], 0x80);
    // Bytes cannot be negative, so a sum equal to the three expected values proves that the other
    // bytes are zero.
    EXPECT_EQ(std::accumulate(p.begin(), p.end(), 0), 0x02 + 0x01 + 0x80);
}

TEST(DotImage, ThresholdInvertAndDither) {
    // Grey 128 of 255 against 0.5: every dot without dither.
    const float grey = 128.0f / 255;
    // 128 / 255 is about 0.502, just over the threshold. The two flags are dither, then invert.
    EXPECT_EQ(litCount(DotImage::make({uniform(grey)}, 200, false, false, 0.5f).frames[0]),
              DotImage::dots);
    // Just below the threshold: none.
    EXPECT_EQ(litCount(DotImage::make({uniform(0.499f)}, 200, false, false, 0.5f).frames[0]), 0u);
    // With dither about every second dot.
    const size_t half = litCount(DotImage::make({uniform(grey)}, 200, true, false, 0.5f).frames[0]);
    // Of 8192 dots, between 3687 and 4504 must be lit; the margin leaves the exact dither pattern
    // free.
    EXPECT_GT(half, DotImage::dots * 45 / 100);
    EXPECT_LT(half, DotImage::dots * 55 / 100);
    // White inverted lights nothing.
    EXPECT_EQ(litCount(DotImage::make({uniform(1.0f)}, 200, false, true, 0.5f).frames[0]), 0u);
    // The limit is strict: exactly one half is not light, and neither is an empty frame.
    EXPECT_TRUE(DotImage::looksLight(uniform(0.51f)));
    EXPECT_FALSE(DotImage::looksLight(uniform(0.5f)));
    EXPECT_FALSE(DotImage::looksLight({}));
}

struct PictureFile : ::testing::Test {
    // The process id keeps test processes that run at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("ovik-k20-pic-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path png(const QImage& img, const std::string& name) {
        const fs::path p = dir / name;
        // A failed save is recorded but does not stop the test here, because a fatal assertion
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(img.save(QString::fromStdString(p.string()), "PNG"));
        return p;
    }
};

// The lit columns of row `y` of a grey frame (value above one half).
std::pair<int, int> litSpan(const DotImage::Gray& g, int y) {
    // Both stay -1 when the row has no lit dot. Only the outer ends are reported, so a dark gap
    // between them does not show.
    int first = -1, last = -1;
    for (int x = 0; x < DotImage::w; ++x) {
        if (g[size_t(y) * DotImage::w + x] > 0.5f) {
            if (first < 0) first = x;
            last = x;
        }
    }
    return {first, last};
}

TEST_F(PictureFile, FitFillAndStretchOfASquare) {
    QImage white(64, 64, QImage::Format_RGB32);
    white.fill(Qt::white);
    const fs::path p = png(white, "square.png");
    // Fit takes the smaller of the scales 256 / 64 = 4 and 32 / 64 = 0.5. The square becomes 32
    // dots wide and is centred at (256 - 32) / 2 = 112, so its last column is 143.
    const auto fit = DotImage::load(p, DotImage::Fit::fit);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->frames.size(), 1u);
    EXPECT_EQ(fit->delay, 200);
    // Drawn 32 x 32 from x = 112.
    EXPECT_EQ(litSpan(fit->frames[0], 16), (std::pair{112, 143}));
    EXPECT_EQ(litSpan(fit->frames[0], 0), (std::pair{112, 143}));
    const auto fill = DotImage::load(p, DotImage::Fit::fill);
    ASSERT_TRUE(fill);
    EXPECT_EQ(litSpan(fill->frames[0], 0), (std::pair{0, 255}));
    const auto stretch = DotImage::load(p, DotImage::Fit::stretch);
    EXPECT_EQ(litSpan(stretch->frames[0], 31), (std::pair{0, 255}));
}

TEST_F(PictureFile, WideFitFillsTheScreenAndTransparentIsBlack) {
    QImage wide(512, 64, QImage::Format_ARGB32);
    wide.fill(Qt::white);
    // 512 x 64 has the same 8:1 shape as the screen, so halving it leaves no bars at the sides,
    // top or bottom.
    const auto fit = DotImage::load(png(wide, "wide.png"), DotImage::Fit::fit);
    ASSERT_TRUE(fit);
    EXPECT_EQ(litSpan(fit->frames[0], 0), (std::pair{0, 255}));
    EXPECT_EQ(litSpan(fit->frames[0], 31), (std::pair{0, 255}));

    QImage clear(256, 32, QImage::Format_ARGB32);
    // The hidden colour is white on purpose: if the alpha were ignored, the whole row would be lit
    // instead of giving -1, -1.
    clear.fill(QColor(255, 255, 255, 0));
    const auto c = DotImage::load(png(clear, "clear.png"), DotImage::Fit::fit);
    ASSERT_TRUE(c);
    EXPECT_EQ(litSpan(c->frames[0], 5), (std::pair{-1, -1}));
}

TEST_F(PictureFile, UnreadableFilesGiveNothing) {
    EXPECT_FALSE(DotImage::load(dir / "missing.png", DotImage::Fit::fit));
    EXPECT_FALSE(DotImage::load(dir, DotImage::Fit::fit));
    // The temporary stream closes at the end of this statement, so the text is on disk before load
    // reads it.
    std::ofstream(dir / "junk.png") << "not a picture";
    EXPECT_FALSE(DotImage::load(dir / "junk.png", DotImage::Fit::fit));
}

TEST(DotImage, PreviewDrawsDotsInTheScreenColour) {
    DotImage img;
    img.frames.push_back(DotImage::Dots(DotImage::dots, false));
    img.frames[0][1 * 256 + 2] = true;  // dot (2, 1)
    const QImage p = img.preview(5, QColor(255, 0, 0));
    // Each dot takes a 3 x 3 cell, so dot (2, 1) owns x 6 to 8 and y 3 to 5. Only x 6 to 7 and y 4
    // to 5 are coloured; column 8 and row 3 are the dark gap between dots.
    ASSERT_EQ(p.size(), QSize(768, 96));
    EXPECT_EQ(p.pixelColor(6, 4), QColor(255, 0, 0));
    EXPECT_EQ(p.pixelColor(7, 5), QColor(255, 0, 0));
    EXPECT_EQ(p.pixelColor(8, 4), QColor(0, 0, 0));
    EXPECT_EQ(p.pixelColor(6, 3), QColor(0, 0, 0));
    const QImage dark = img.preview(0, QColor(0, 0, 0));
    EXPECT_EQ(dark.pixelColor(6, 4), QColor(0, 0, 0));
}

// --- The upload through the simulated speaker.

DotImage blankFrames(int n) {
    DotImage img;
    img.frames.assign(size_t(n), DotImage::Dots(DotImage::dots, false));
    return img;
}

TEST_F(SpeakerTest, OneFrameArrivesWholeWithItsCrcChecked) {
    DotImage img = blankFrames(1);
    img.frames[0][9 * 256 + 3] = true;
    img.frames[0][31 * 256 + 255] = true;
    std::vector<int> progress;
    // Values are kept only while uploading is set. The exact comparison further down therefore
    // also fails if a step is reported twice or left out.
    speaker->onChange = [&] {
        if (speaker->uploading) progress.push_back(*speaker->uploading);
    };
    // The first read pass has to finish before the upload, since the start message is looked up by
    // its position after that pass.
    speaker->reload();
    settle();
    ASSERT_TRUE(speaker->upload(img));
    EXPECT_EQ(speaker->menuStatus(), "传图 0%");
    // A second upload while one runs changes nothing.
    EXPECT_FALSE(speaker->upload(img));
    settle();
    const auto pictures = device.pictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].theme, 8);
    EXPECT_EQ(pictures[0].slot, 1);
    EXPECT_EQ(pictures[0].frames, 1);
    EXPECT_EQ(pictures[0].delay, 200);
    Bytes want(1024, 0);
    want[256 + 3] = 0x02;
    want[3 * 256 + 255] = 0x80;
    EXPECT_EQ(pictures[0].paged, want);
    EXPECT_EQ(device.dataMessages(), 21);
    EXPECT_EQ(device.strange(), 0);
    // The start message byte for byte: theme 8 + 3, slot 1, one frame, 200 ms,
    // 1024 bytes, 256 x 32, 21 messages, then its check byte.
    Bytes start{0xBC, 0xAA, 0x01, 0x01, 0x0E, 0x00, 0x03, 0x01, 0x0B, 0x01, 0x01,
                0x00, 0xC8, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x20, 0x15, 0xFE};
    // Numbers go high byte first: 200 is 00 C8 and 1024 is 00 00 04 00. The rest of the 64-byte
    // message is zero.
    start.resize(64, 0);
    // After the five requests of the first read pass.
    EXPECT_EQ(device.device()->outputs()[5].bytes, start);
    // Progress 0, then 4, 9, 14 ... 95, 100.
    std::vector<int> steps{0};
    for (int i = 1; i <= 21; ++i) steps.push_back(i * 100 / 21);
    EXPECT_EQ(progress, steps);
    EXPECT_FALSE(speaker->uploading);
    EXPECT_FALSE(speaker->uploadNote);
    // The name message, then a read pass that brings it back.
    const std::string name = device.state().imageName;
    EXPECT_EQ(name.size(), 14u);
    EXPECT_TRUE(name.starts_with("mac_")) << name;
    settle();
    EXPECT_EQ(speaker->state().imageName, name);
    // One request comes from the reload at the top, the other from the read pass after the name
    // message.
    EXPECT_EQ(device.requests()[0x00], 2);
}

TEST(SpeakerUpload, NameMessage) {
    // The length byte comes first, then mac_ and the whole seconds. The fraction .9 is cut off,
    // not rounded up.
    EXPECT_EQ(Speaker::nameMessage(1772355907.9),
              (Bytes{14, 'm', 'a', 'c', '_', '1', '7', '7', '2', '3', '5', '5', '9', '0', '7'}));
}

TEST_F(SpeakerTest, ThirtyFramesNumberTheirMessagesAcrossFrames) {
    DotImage img = blankFrames(30);
    for (int f = 0; f < 30; ++f) img.frames[size_t(f)][size_t(f)] = true;
    // Too large for the 16-bit delay field. It must be held at 65535, where plain truncation would
    // give 70000 - 65536 = 4464.
    img.delay = 70000;
    ASSERT_TRUE(speaker->upload(img, 2, 7));
    settle();
    settle();
    const auto pictures = device.pictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].frames, 30);
    EXPECT_EQ(pictures[0].theme, 2);
    EXPECT_EQ(pictures[0].slot, 7);
    EXPECT_EQ(pictures[0].delay, 65535);
    EXPECT_EQ(pictures[0].paged.size(), 30u * 1024);
    EXPECT_EQ(device.dataMessages(), 630);
    // Start byte 12: 630 & 0xFF = 118; the first message of frame 1 is 21.
    const auto out = device.device()->outputs();
    // No read pass ran before this upload, so the start message is output 0 and data message n is
    // output n + 1. The message's own fields begin at byte 8.
    EXPECT_EQ(out[0].bytes[8 + 12], 118);
    EXPECT_EQ(out[22].bytes[7], 0x02);
    // Frame 0 used messages 0 to 20, so frame 1 begins with number 21, sent as 0, 21. The count
    // does not start again with each frame.
    EXPECT_EQ((Bytes{out[22].bytes[8], out[22].bytes[9], out[22].bytes[10], out[22].bytes[11]}),
              (Bytes{1, 0, 21, 51}));
    // Not the custom slot: no name message.
    EXPECT_TRUE(device.state().imageName.empty());
}

TEST_F(SpeakerTest, UploadErrorsEndTheExchange) {
    struct Row {
        const char* what;
        std::function<void()> arrange;
        std::optional<std::string> note;
        int pictures;
    };
    // The rows share one device, so pictures is a running total: the last row still expects 1
    // because its upload added none. Message 5 counts from 0 and is the sixth in the note. Two
    // failures of it are retried with success, while a third ends the upload.
    const std::vector<Row> rows = {
        {"busy", [&] { device.setStartStatus(3); }, "音箱正在处理别的图片,稍后再试", 0},
        {"refused", [&] { device.setStartStatus(7); }, "音箱拒绝了上传(代码 7)", 0},
        {"two failures", [&] { device.failData(5, 2); }, std::nullopt, 1},
        {"three failures", [&] { device.failData(5, 3); }, "第 6/21 包没有成功", 1},
    };
    for (const Row& r : rows) {
        r.arrange();
        const int before = device.dataMessages();
        // Acceptance here shows that the error in the row before did not leave the speaker busy.
        // The note must also be gone, as the third row expects none after a refusal.
        ASSERT_TRUE(speaker->upload(blankFrames(1))) << r.what;
        settle();
        settle();
        EXPECT_EQ(speaker->uploadNote, r.note) << r.what;
        EXPECT_EQ(int(device.pictures().size()), r.pictures) << r.what;
        if (std::string(r.what) == "busy") {
            EXPECT_EQ(device.dataMessages(), before);
        }
    }
}

TEST_F(SpeakerTest, PresetWithAPictureIsUploadedNotSelected) {
    const fs::path root =
        fs::temp_directory_path() / ("ovik-k20-preset-" + std::to_string(::getpid()));
    fs::create_directories(root / "k20presets");
    QImage pic(256, 32, QImage::Format_ARGB32);
    pic.fill(QColor(0, 0, 0, 0));
    // The temporary painter is destroyed at the end of this statement, which finishes the drawing
    // before the image is saved.
    QPainter(&pic).fillRect(0, 0, 8, 32, QColor(255, 255, 255, 255));
    // The preset is found by its file name, which holds the theme and then the slot.
    ASSERT_TRUE(
        pic.save(QString::fromStdString((root / "k20presets" / "theme3_4_send.png").string())));
    speaker->setPresetRoot(root);
    ASSERT_TRUE(speaker->selectPreset(3, 4));
    settle();
    settle();
    ASSERT_EQ(device.pictures().size(), 1u);
    EXPECT_EQ(device.pictures()[0].theme, 3);
    EXPECT_EQ(device.pictures()[0].slot, 4);
    // Columns 0..7 lit in every page.
    EXPECT_EQ(device.pictures()[0].paged[0], 0xFF);
    EXPECT_EQ(device.pictures()[0].paged[7], 0xFF);
    EXPECT_EQ(device.pictures()[0].paged[8], 0x00);
    // 0x09 is the parameter that selecting a preset sets, as the second half shows, so it must not
    // be sent when the picture is uploaded.
    for (const auto& s : device.sets()) EXPECT_NE(s.param, 0x09);
    // A preset without a picture is only selected.
    ASSERT_TRUE(speaker->selectPreset(3, 5));
    settle();
    // Stops the test here if nothing was set, because back() on an empty list is undefined.
    ASSERT_FALSE(device.sets().empty());
    EXPECT_EQ(device.sets().back().param, 0x09);
    fs::remove_all(root);
}

}  // namespace
}  // namespace ovik
