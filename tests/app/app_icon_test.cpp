// The application icon: its pictures in the resources, as drawn by
// scripts/gen_app_icon.py, and the windows' icon made of them at launch.
#include "app/app_icon.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app_test_support.h"
#include "platform/files/data_dir.h"
#include "platform/threads/main_queue.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// The script's colours: the disc behind the logo, the ring and the dot.
constexpr QRgb kBackdrop = qRgba(0x22, 0x26, 0x30, 0xff);
constexpr QRgb kInk = qRgba(0xf4, 0xf5, 0xf7, 0xff);

// The logo at 256 px: 14.22 px to the grid unit, the ring's centre line
// 6.6 units (93.9 px) from the centre and 2 units (28.4 px) wide, so from
// 79.7 to 108.1 px; the dot's radius 1.7 units (24.2 px), the disc's 9 units
// (128 px). Distances are to the pixel's centre.
void expectTheLogo(const QImage& img) {
    ASSERT_EQ(img.width(), 256);
    const auto at = [&](int x, int y) { return img.pixel(x, y); };
    EXPECT_EQ(at(128, 128), kInk) << "the dot";
    EXPECT_EQ(at(128, 128 - 20), kInk) << "inside the dot's edge";
    EXPECT_EQ(at(128, 128 - 30), kBackdrop) << "outside the dot";
    EXPECT_EQ(at(128, 128 - 60), kBackdrop) << "between the dot and the ring";
    EXPECT_EQ(at(128, 128 - 94), kInk) << "the ring, top";
    EXPECT_EQ(at(128 + 94, 128), kInk) << "the ring, right";
    EXPECT_EQ(at(128 - 77, 128), kBackdrop) << "just inside the ring (79.7 px)";
    EXPECT_EQ(at(128 - 111, 128), kBackdrop) << "just outside the ring (108.1 px)";
    EXPECT_EQ(qAlpha(at(128, 1)), 255) << "the disc's edge";
    EXPECT_EQ(qAlpha(at(0, 0)), 0) << "the corner, outside the disc";
    EXPECT_EQ(qAlpha(at(30, 30)), 0) << "off the disc on the diagonal (138.6 px)";
    EXPECT_EQ(qAlpha(at(40, 40)), 255) << "on the disc on the diagonal (123.7 px)";
}

TEST(AppIcon, TheResourcesHoldEverySizeOfTheLogo) {
    const std::vector<QImage> images = readAppIconImages(platform::resDir());
    ASSERT_EQ(images.size(), std::size(kAppIconSizes));
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].size(), QSize(kAppIconSizes[i], kAppIconSizes[i]));
        // Every size is the same disc: opaque in the middle, clear at the corner.
        const int mid = kAppIconSizes[i] / 2;
        EXPECT_EQ(images[i].pixel(mid, mid), kInk) << kAppIconSizes[i];
        EXPECT_EQ(qAlpha(images[i].pixel(0, 0)), 0) << kAppIconSizes[i];
    }
    expectTheLogo(images.back().convertToFormat(QImage::Format_ARGB32));
}

class AppIconFolder : public testing::Test {
  public:
    AppIconFolder() {
        testing_support::guiApp();
        char tmpl[] = "/tmp/ovik-icon-XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "icons");
    }
    ~AppIconFolder() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path picture(int size) {
        return root / "icons" / ("org.ovik.Ovik-" + std::to_string(size) + ".png");
    }
    void copyReal(int size) {
        fs::copy_file(platform::resDir() / "icons" / picture(size).filename(), picture(size));
    }
    fs::path root;
};

// A picture that is missing, damaged, of another size or no file at all is
// left out; the others still make the icon.
TEST_F(AppIconFolder, OnlyGoodPicturesOfTheirOwnSizeCount) {
    copyReal(16);
    copyReal(48);
    std::ofstream(picture(22)) << "not a picture";
    fs::copy_file(picture(16), picture(24));  // 16 px under the 24 px name
    fs::create_directory(picture(32));        // a folder in a picture's place
    const std::vector<QImage> images = readAppIconImages(root);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].size(), QSize(16, 16));
    EXPECT_EQ(images[1].size(), QSize(48, 48));
    EXPECT_EQ(appIconFrom(images).availableSizes(), (QList<QSize>{QSize(16, 16), QSize(48, 48)}));
}

TEST_F(AppIconFolder, WithoutPicturesThereIsNoIcon) {
    EXPECT_TRUE(readAppIconImages(root).empty());
    EXPECT_TRUE(readAppIconImages(root / "gone").empty());
    EXPECT_TRUE(appIconFrom({}).isNull());
}

// The launch replaces the drawn ring with the icon's pictures in every
// window that has no icon of its own.
TEST(AppIconLaunch, TheWindowsTakeTheApplicationIcon) {
    testing_support::guiApp();
    platform::installSettings(platform::makeMemorySettings());
    testing_support::ShellRig rig;
    QWidget window;
    App app(rig.env());
    app.startUp();
    rig.main.run(1);
    platform::drainMainQueue();
    const QIcon icon = window.windowIcon();
    QList<QSize> want;
    for (const int s : kAppIconSizes) want.push_back(QSize(s, s));
    EXPECT_EQ(icon.availableSizes(), want);
    expectTheLogo(icon.pixmap(256, 256).toImage().convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(QGuiApplication::windowIcon().availableSizes(), want);
}

}  // namespace
}  // namespace ovik
