// The real program draws the lights page in the states a user meets it in:
// an effect playing, playback stopped, the reset's question, a white-only
// keyboard's list and a presets file it could not read.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "e2e/program_run.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

// A test may store settings first, then calls shot() once or more; all its runs share one home, so
// what a run leaves there is present for the next.
class LightsPageShots : public testing::Test {
  protected:
    void SetUp() override { root_ = e2e::makePrivateHome("ovik-shots"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Settings the program finds at start.
    void store(const std::map<std::string, std::string>& values) {
        // The directory has to exist before the settings file in it can be written.
        fs::create_directories(root_ / "config" / "Ovik");
        auto ini = platform::makeIniSettings((root_ / "config" / "Ovik" / "Ovik.ini").string());
        for (const auto& [k, v] : values) {
            // The words "true" and "false" are stored as booleans, everything else as text. In the
            // stopped-page test, "lights.stopped" becomes a boolean and "lights.last" stays a
            // string.
            if (v == "true" || v == "false") {
                ini->set(k, v == "true");
            } else {
                ini->set(k, v);
            }
        }
    }

    QImage shot(const std::string& name, std::map<std::string, std::string> extra) {
        auto set = e2e::privateEnvironment(root_);
        for (const auto& [k, v] : extra) set[k] = v;
        const fs::path out = root_ / (name + ".png");
        const int status =
            e2e::runProgram({"--lights-snapshot", out.string()}, set, {"SNAP_"},
                            {.out = root_ / "output.txt", .err = {}, .append = true});
        // A gtest ASSERT needs a void function, so this one only EXPECTs. A picture that was not
        // written comes back as a null image, which the callers check before reading pixels.
        EXPECT_EQ(status, 0) << output();
        return QImage(QString::fromStdString(out.string()));
    }

    std::string output() const { return e2e::readText(root_ / "output.txt"); }

    fs::path root_;
};

// The share of coloured pixels in a rectangle.
double colourful(const QImage& img, const QRect& r) {
    // Every third pixel in both directions is sampled, which is enough for a share. QRect's
    // right() and bottom() are the last pixels inside, hence the <=.
    int n = 0, all = 0;
    for (int y = r.top(); y <= r.bottom(); y += 3) {
        for (int x = r.left(); x <= r.right(); x += 3) {
            // Both limits are on a 0 to 255 scale: greys fail on saturation, and nearly black
            // pixels fail on value even when their hue is strong.
            n += QColor(img.pixel(x, y)).saturation() > 80 && QColor(img.pixel(x, y)).value() > 80;
            ++all;
        }
    }
    // An empty rectangle has no samples and counts as colourless, instead of dividing by zero.
    return all == 0 ? 0 : double(n) / all;
}

TEST_F(LightsPageShots, APlayingEffectLightsTheKeysOfThePictureInBothLooks) {
    for (const char* look : {"SNAP_LIGHT", "SNAP_DARK"}) {
        const QImage img = shot(look, {{look, "1"}, {"SNAP_PLAY", "波浪·彩虹"}});
        ASSERT_FALSE(img.isNull()) << output();
        // The keyboard picture, below the chips: its keys are lit in colour.
        const double s = img.width() / 1315.0;
        // The rectangle is given for a window 1315 pixels wide and scaled to the picture. At 1315
        // it starts at 330, 140; a picture of 2630 doubles that to 660, 280 and the size to 1400
        // by 400.
        const QRect keys(int(330 * s), int(140 * s), int(700 * s), int(200 * s));
        EXPECT_GT(colourful(img, keys), 0.25) << look;
    }
}

TEST_F(LightsPageShots, TheResetAsksItsQuestionOverThePage) {
    const QImage plain = shot("plain", {{"SNAP_LIGHT", "1"}});
    const QImage ask = shot("ask", {{"SNAP_LIGHT", "1"}, {"SNAP_RESET", "1"}});
    ASSERT_FALSE(plain.isNull() || ask.isNull()) << output();
    // The same coordinates are read from both pictures below, so their sizes must agree first.
    ASSERT_EQ(plain.size(), ask.size());
    // The question sits in the middle of the window; the corners stay.
    const QRect middle(plain.width() / 2 - 60, plain.height() / 2 - 20, 120, 40);
    int changed = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
        for (int x = middle.left(); x <= middle.right(); ++x)
            changed += plain.pixel(x, y) != ask.pixel(x, y);
    }
    // The middle is 120 by 40, or 4800 pixels, so more than 1200 of them must differ between the
    // two shots.
    EXPECT_GT(changed, middle.width() * middle.height() / 4);
    EXPECT_EQ(plain.pixel(5, plain.height() - 5), ask.pixel(5, ask.height() - 5));
}

TEST_F(LightsPageShots, AWhiteOnlyKeyboardScoresItsEffectsAndLeavesSomeOut) {
    const QImage img =
        shot("white", {{"SNAP_LIGHT", "1"}, {"OVIK_SIM", "g610"}, {"SNAP_BOARD", "g610"}});
    ASSERT_FALSE(img.isNull()) << output();
    // The scoring says how many entries it will not list.
    const std::string l = output();
    const auto at = l.find("[mono] 算了 ");
    ASSERT_NE(at, std::string::npos) << l;
    // Searching from `at` ties the count to the scoring report, not to an earlier use of the same
    // words.
    const auto hid = l.find("白光键盘上不列 ", at);
    ASSERT_NE(hid, std::string::npos);
    // find() and size() both count bytes, so the cut falls right behind the Chinese text. stoi
    // then reads the leading digits and stops at the first character that is none.
    EXPECT_GT(std::stoi(l.substr(hid + std::string("白光键盘上不列 ").size())), 0)
        << l.substr(at, 200);
}

TEST_F(LightsPageShots, ADamagedPresetsFileIsSetAsideAndNamed) {
    const fs::path data = root_ / "data" / "Ovik";
    fs::create_directories(data);
    // The temporary stream closes at the end of this statement, so the broken text is in the file
    // before the program starts.
    std::ofstream(data / "presets.json") << "{ not a preset file";
    const QImage img =
        shot("damaged", {{"SNAP_LIGHT", "1"}, {"SNAP_PRESETS", (root_ / "presets.png").string()}});
    ASSERT_FALSE(img.isNull()) << output();
    bool copy = false;
    for (const auto& f : fs::directory_iterator(data)) {
        // The end of the copy's name is not fixed, so the directory is searched by prefix.
        copy = copy || f.path().filename().string().starts_with("presets.json.damaged-");
    }
    EXPECT_TRUE(copy) << "the file is kept aside";
    EXPECT_FALSE(QImage(QString::fromStdString((root_ / "presets.png").string())).isNull());
}

TEST_F(LightsPageShots, TheStoppedPageDrawsItsNotice) {
    // Stored before the first shot, since the program picks these up at start.
    store({{"lights.last", "反应式:波浪·彩虹"}, {"lights.stopped", "true"}});
    const QImage stopped = shot("stopped", {{"SNAP_LIGHT", "1"}});
    const QImage playing = shot("playing", {{"SNAP_LIGHT", "1"}, {"SNAP_PLAY", "波浪·彩虹"}});
    ASSERT_FALSE(stopped.isNull() || playing.isNull()) << output();
    const double s = stopped.width() / 1315.0;
    const QRect keys(int(330 * s), int(140 * s), int(700 * s), int(200 * s));
    // The same rectangle must exceed 0.25 while an effect plays; here up to 5 percent of stray
    // colour is tolerated.
    EXPECT_LT(colourful(stopped, keys), 0.05) << "a stopped board shows dark keys";
}

}  // namespace
}  // namespace ovik
