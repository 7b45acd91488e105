// The speaker window offscreen against the simulated K20 GT: every control is
// clicked or typed into as a user would, and the speaker's received settings
// are checked byte for byte; the window's refresh is checked against the
// speaker's state.
#include "k20/speaker_panel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimeZone>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "k20/lyrics.h"
#include "k20/picture_dialog.h"
#include "k20/speaker_fixture.h"
#include "lights/page_look.h"
#include "platform/audio/now_playing_fake.h"
#include "support/gui_app.h"
#include "support/click.h"
#include "ui/color_panel.h"
#include "ui/color_well.h"
#include "ui/opts_controls.h"

namespace ovik {
namespace {

using Set = sim::SimK20::SetReport;

bool spinUntil(const std::function<bool()>& done, int ms = 10'000) {
    const QDeadlineTimer net(ms);
    while (!done()) {
        if (net.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Types a text as a user does: ASCII from the keyboard, the rest committed
// by the input method, as Chinese and symbols arrive.
void type(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(w, QString(c));
        } else {
            QInputMethodEvent e;
            e.setCommitString(QString(c));
            QCoreApplication::sendEvent(w, &e);
        }
    }
}

struct PanelTest : SpeakerTest {
    std::shared_ptr<platform::FakeNowPlayingSource::Player> player =
        std::make_shared<platform::FakeNowPlayingSource::Player>();

    void configure(Speaker::Env& env) override {
        env.nowPlaying = [this] {
            return std::make_unique<platform::FakeNowPlayingSource>(player);
        };
        env.lyricsGet = [](const QUrl&, const QString&, std::function<void(Lyrics::Json)> done) {
            done(std::nullopt);
        };
        env.pause = [](double) {};
    }
    void SetUp() override {
        testing_support::guiApp();
        SpeakerTest::SetUp();
    }
    void TearDown() override {
        std::vector<QPointer<QWidget>> left;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(w) || qobject_cast<QFileDialog*>(w) ||
                qobject_cast<PictureDialog*>(w)) {
                left.emplace_back(w);
            }
        }
        for (auto& w : left) delete w.data();
        SpeakerTest::TearDown();
    }

    // The speaker's settings read, then the window shown.
    QWidget& open() {
        speaker->reload();
        settle();
        speaker->showWindow();
        settle();
        QWidget* w = speaker->panel()->window();
        EXPECT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        return *w;
    }
    template <typename T>
    T* find(const char* name) {
        QWidget* w = speaker->panel()->window();
        T* c = w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // The settings the speaker took since `from`.
    std::vector<Set> setsSince(size_t from) {
        settle();
        const auto all = device.sets();
        return std::vector<Set>(all.begin() + long(std::min(from, all.size())), all.end());
    }
    void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        testing_support::click(w, QPoint(w->width() / 2, w->height() / 2));
        settle();
    }
    void key(QWidget* w, Qt::Key k) {
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, k);
        settle();
    }
    QMessageBox* box(const char* name) {
        QMessageBox* found = nullptr;
        spinUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* m = qobject_cast<QMessageBox*>(w);
                if (m && m->objectName() == QLatin1String(name) && m->isVisible()) found = m;
            }
            return found != nullptr;
        });
        return found;
    }
};

TEST_F(PanelTest, EveryControlReachesTheSpeakerByteForByte) {
    sim::SimK20::State st;
    st.lightMode = 3;  // brightness and speed both apply
    st.cycle = 56;     // speed level 2
    device.setState(st);
    open();
    struct Row {
        const char* what;
        std::function<void()> act;
        std::vector<Set> want;
    };
    const std::vector<Row> rows = {
        {"sound mode 电影模式",
         [&] {
             auto* eq = find<SegmentedRow>("eq");
             QTest::mouseClick(eq, Qt::LeftButton, {},
                               QPoint(eq->width() * 5 / 6, eq->height() / 2));
         },
         {{0x01, {2}}}},
        {"light effect one down: 音乐律动",
         [&] { key(find<QComboBox>("lightMode"), Qt::Key_Down); },
         {{0x07, {4}}}},
        {"light effect back up: 氛围呼吸",
         [&] { key(find<QComboBox>("lightMode"), Qt::Key_Up); },
         {{0x07, {3}}}},
        {"brightness one step down",
         [&] { key(find<QSlider>("bright"), Qt::Key_Left); },
         {{0x03, {3, 99, 56, 0}}}},
        {"speed one step up: level 3",
         [&] { key(find<QSlider>("speed"), Qt::Key_Right); },
         {{0x03, {3, 99, 41, 0}}}},
        {"orange swatch",
         [&] { click(find<QWidget>("lightSwatch1")); },
         {{0x0E, {0x00, 0x01, 0x78, 0xFF, 0x00}}, {0x1F, {0x78, 0xFF, 0x00}}}},
        {"smart light", [&] { click(find<QCheckBox>("smart")); }, {{0x06, {1}}}},
        {"screen off",
         [&] { click(find<SwitchControl>("screenOn")); },
         {{0x09, {0, 255, 255, 255, 0, 0, 0}}}},
        {"theme 音乐频谱 (the screen comes on)",
         [&] { key(find<QComboBox>("theme"), Qt::Key_Down); },
         {{0x09, {1, 255, 255, 255, 0, 1, 0}}}},
        {"blue screen swatch",
         [&] { click(find<QWidget>("screenSwatch5")); },
         {{0x09, {1, 80, 0, 255, 0, 1, 0}}}},
        {"rotation without 音乐频谱",
         [&] { click(find<QCheckBox>("rotation1")); },
         {{0x0A, {1, 0, 3, 4, 5, 6, 7, 8, 9}}}},
        {"voice prompts", [&] { click(find<QCheckBox>("voice")); }, {{0x02, {1}}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const size_t before = device.sets().size();
        r.act();
        EXPECT_EQ(setsSince(before), r.want);
    }
    EXPECT_EQ(device.strange(), 0);
}

TEST_F(PanelTest, TheTextGoesToTheScreenFromTheButtonAndFromReturn) {
    open();
    auto* text = find<QLineEdit>("text");
    text->clear();
    type(text, QStringLiteral("Hi ♪"));
    key(find<QComboBox>("textEffect"), Qt::Key_Down);  // 滚动
    key(find<QComboBox>("textAlign"), Qt::Key_Up);     // 左对齐
    click(find<QCheckBox>("textLarge"));
    size_t before = device.sets().size();
    click(find<QWidget>("showText"));
    // Dynamic, large, left, scrolling right to left, the cleaned "Hi".
    EXPECT_EQ(setsSince(before), (std::vector<Set>{{0x28, {1, 0, 1, 0, 0, 1, 2, 'H', 'i'}},
                                                   {0x09, {1, 255, 255, 255, 1, 0, 0}}}));
    EXPECT_EQ(find<QComboBox>("theme")->currentText(), QStringLiteral("自定义文字"));
    EXPECT_TRUE(find<QWidget>("presets")->isHidden());

    text->setFocus();
    text->selectAll();
    type(text, QStringLiteral("你好"));
    before = device.sets().size();
    key(text, Qt::Key_Return);
    const auto sets = setsSince(before);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].param, 0x28);
    EXPECT_EQ(sets[0].payload, (Bytes{1, 0, 1, 0, 0, 1, 6, 0xE4, 0xBD, 0xA0, 0xE5, 0xA5, 0xBD}));
}

TEST_F(PanelTest, ChoosingCustomTextInTheThemeListSendsTheText) {
    open();
    auto* text = find<QLineEdit>("text");
    text->setText(QStringLiteral("OK"));
    const size_t before = device.sets().size();
    key(find<QComboBox>("theme"), Qt::Key_End);
    EXPECT_EQ(setsSince(before), (std::vector<Set>{{0x28, {0, 0, 0, 1, 0, 0, 2, 'O', 'K'}},
                                                   {0x09, {1, 255, 255, 255, 1, 0, 0}}}));
}

TEST_F(PanelTest, TheClockButtonSetsTheSpeakersClockFromTheComputers) {
    open();
    click(find<QWidget>("syncTime"));
    const QDateTime local =
        QDateTime::fromSecsSinceEpoch(qint64(clock.now()), QTimeZone::systemTimeZone());
    const QDate d = local.date();
    const QTime t = local.time();
    EXPECT_EQ(device.clock(), (std::vector<int>{d.year(), d.month(), d.day(), d.dayOfWeek() % 7,
                                                t.hour(), t.minute(), t.second()}));
}

TEST_F(PanelTest, SwitchingOffAsksFirst) {
    open();
    size_t before = device.sets().size();
    click(find<QWidget>("shutdown"));
    QMessageBox* ask = box("confirmShutdown");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text(), QStringLiteral("关闭 K20 GT 音箱?"));
    EXPECT_EQ(ask->informativeText(), QStringLiteral("关机后要按音箱上的电源键才能重新开。"));
    click(ask->findChild<QPushButton*>(QStringLiteral("cancel")));
    EXPECT_TRUE(setsSince(before).empty());
    EXPECT_TRUE(device.state().on);

    click(find<QWidget>("shutdown"));
    ask = box("confirmShutdown");
    ASSERT_NE(ask, nullptr);
    click(ask->findChild<QPushButton*>(QStringLiteral("confirm")));
    EXPECT_EQ(setsSince(before), (std::vector<Set>{{0x08, {0x02}}}));
    EXPECT_FALSE(device.state().on);
}

// A change, the clock or the switch-off whose write the speaker refused is
// no success: the status line says so, the controls go back to what the
// speaker last told, and the next write that goes through takes the note
// away.
TEST_F(PanelTest, AWriteTheSpeakerRefusedIsSaidAndTheControlsShowWhatItHolds) {
    open();
    const QString refused = QStringLiteral("刚才的修改没能写进音箱");
    const auto status = [&] {
        auto* l = find<QLabel>("offline");
        return l && l->isVisible() ? l->text() : QString();
    };
    const auto clickEq = [&](int segment) {
        auto* eq = find<SegmentedRow>("eq");
        ASSERT_NE(eq, nullptr);
        QTest::mouseClick(eq, Qt::LeftButton, {},
                          QPoint(eq->width() * (2 * segment + 1) / 6, eq->height() / 2));
        settle();
    };
    const int held = device.state().eq;
    ASSERT_EQ(status(), QString());
    struct Row {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Row> rows = {
        {"sound mode", [&] { clickEq(held == 2 ? 1 : 2); }},
        {"clock", [&] { click(find<QWidget>("syncTime")); }},
        {"switch-off",
         [&] {
             click(find<QWidget>("shutdown"));
             QMessageBox* ask = box("confirmShutdown");
             ASSERT_NE(ask, nullptr);
             click(ask->findChild<QPushButton*>(QStringLiteral("confirm")));
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        device.device()->failWrites(platform::HidResult::error);
        r.act();
        settle();  // the read that follows the refused write
        // The read finds the speaker silent: its saved settings.
        EXPECT_NE(status().indexOf(refused), -1) << status().toStdString();
        ASSERT_NE(find<SegmentedRow>("eq"), nullptr);
        EXPECT_EQ(find<SegmentedRow>("eq")->selected(), held);
        EXPECT_TRUE(device.state().on);

        device.device()->failWrites(platform::HidResult::ok);
        speaker->reload();
        settle();
        EXPECT_NE(status().indexOf(refused), -1) << "a read is no write";
        clickEq(held);
        EXPECT_EQ(status(), QString());
    }
    EXPECT_EQ(device.state().eq, held);
}

TEST_F(PanelTest, TheLyricControlsReachTheController) {
    open();
    EXPECT_FALSE(find<QComboBox>("lyricAnim")->isEnabled()) << "off until lyrics are on";
    click(find<QCheckBox>("lyrics"));
    EXPECT_TRUE(speaker->lyricsEnabled());
    EXPECT_TRUE(player->running);
    EXPECT_TRUE(store->boolean(Speaker::kLyricsKey, false));
    auto* song = find<QLabel>("song");
    EXPECT_EQ(song->text(), QStringLiteral("没有在播放"));
    player->play(platform::MediaReading{"Song", "Ann", 100, 1, clock.now(), 1});
    settle();
    EXPECT_EQ(song->text(), QStringLiteral("Song - Ann(没有设置歌词服务,显示歌名)"));
    key(find<QComboBox>("lyricAnim"), Qt::Key_Down);  // from 中心开合 (2) to 左侧进出 (3)
    EXPECT_EQ(speaker->state().lyricAnim, 3);
    click(find<QCheckBox>("lyricLarge"));
    EXPECT_EQ(speaker->state().lyricSize, 1);
    click(find<QCheckBox>("lyrics"));
    EXPECT_FALSE(speaker->lyricsEnabled());
    EXPECT_TRUE(song->isHidden());
}

TEST_F(PanelTest, DraggedSlidersWriteAtMostEveryGapAndAlwaysTheLastValue) {
    sim::SimK20::State st;
    st.lightMode = 3;
    device.setState(st);
    open();
    auto* bright = find<QSlider>("bright");
    const size_t before = device.sets().size();
    key(bright, Qt::Key_Left);  // 99: at once
    key(bright, Qt::Key_Left);  // 98: held
    key(bright, Qt::Key_Left);  // 97: replaces 98
    // A colour change within the gap has a coalescer of its own: the held
    // brightness is not lost.
    auto* well = find<ColorWell>("lightColor");
    click(well);
    ColorPanel::shared().dialog()->setCurrentColor(QColor(0, 0, 255));
    settle();
    EXPECT_EQ(setsSince(before), (std::vector<Set>{{0x03, {3, 99, 56, 0}},
                                                   {0x0E, {0x00, 0x01, 0x00, 0x00, 0xFF}},
                                                   {0x1F, {0x00, 0x00, 0xFF}}}));
    scheduler.advance(Speaker::kControlGap);
    EXPECT_EQ(setsSince(before).size(), 4u);
    EXPECT_EQ(setsSince(before).back(), (Set{0x03, {3, 97, 56, 0}}));
    ColorPanel::shared().dialog()->hide();
    ColorWell::deactivateAll();
}

TEST_F(PanelTest, ABuiltInPictureIsUploadedThenTheSpeakerSaysWhatItShows) {
    sim::SimK20::State st;
    st.theme = 2;
    device.setState(st);
    open();
    const auto file = K20::presetFile(2, 3, "send");
    ASSERT_TRUE(file) << "the built-in pictures are installed with the resources";
    click(find<QWidget>("preset3"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !device.pictures().empty() && !speaker->uploading;
    }));
    const auto pic = device.pictures().front();
    EXPECT_EQ(pic.theme, 2);
    EXPECT_EQ(pic.slot, 3);
    EXPECT_EQ(pic.frames, 1);
    EXPECT_EQ(pic.paged.size(), 1024u);
    // Its dots: every lit pixel of the picture's alpha channel, by pages
    // of eight rows, bit k for row 8p + k.
    QImage img(QString::fromStdString(file->string()));
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int p = 0; p < 4; ++p) {
        for (int x = 0; x < 256; ++x) {
            uint8_t b = 0;
            for (int k = 0; k < 8; ++k) {
                if (qAlpha(img.pixel(x, 8 * p + k)) >= 10) b |= uint8_t(1 << k);
            }
            ASSERT_EQ(pic.paged[size_t(p * 256 + x)], b) << "page " << p << " column " << x;
        }
    }
    // No selection was sent: the read pass after the upload brings the
    // speaker's choice (the simulated speaker shows what it got).
    for (const Set& s : device.sets()) EXPECT_NE(s.param, 0x09);
    // The preset that is already current sends only the screen settings.
    const size_t before = device.sets().size();
    click(find<QWidget>("preset0"));
    EXPECT_EQ(setsSince(before), (std::vector<Set>{{0x09, {1, 255, 255, 255, 0, 2, 0}}}));
}

TEST_F(PanelTest, AChosenPictureIsConvertedPreviewedAndUploadedWhole) {
    open();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ovik-k20-panel-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // A black picture with a white bar over the left half of rows 8 to 15.
    QImage pic(256, 32, QImage::Format_RGB32);
    pic.fill(Qt::black);
    for (int y = 8; y < 16; ++y) {
        for (int x = 0; x < 128; ++x) pic.setPixel(x, y, qRgb(255, 255, 255));
    }
    const QString path = QString::fromStdString((dir / "bar.png").string());
    ASSERT_TRUE(pic.save(path));

    click(find<QWidget>("upload"));
    QFileDialog* choose = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) choose = d;
        }
        return choose != nullptr;
    }));
    // The file picked in the dialog's list, then its open button.
    choose->selectFile(path);
    auto* buttons = choose->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* openButton = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(openButton, nullptr);
    ASSERT_TRUE(spinUntil([openButton] { return openButton->isEnabled(); }));
    QTest::mouseClick(openButton, Qt::LeftButton);
    PictureDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        dialog = speaker->panel()->window()->findChild<PictureDialog*>();
        return dialog != nullptr && dialog->isVisible();
    }));
    EXPECT_FALSE(dialog->findChild<QCheckBox*>(QStringLiteral("invert"))->isChecked())
        << "a dark picture is not inverted";
    // The preview: dots 3 points apart in the screen colour on black.
    const QImage preview = dialog->preview();
    ASSERT_EQ(preview.size(), QSize(768, 96));
    EXPECT_EQ(QColor(preview.pixel(3 * 10, 3 * 9 + 1)), QColor(255, 255, 255));
    EXPECT_EQ(QColor(preview.pixel(3 * 200, 3 * 9 + 1)), QColor(0, 0, 0));
    click(dialog->findChild<QPushButton*>(QStringLiteral("upload")));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !device.pictures().empty() && !speaker->uploading;
    }));
    const auto got = device.pictures().front();
    EXPECT_EQ(got.theme, K20::customTheme);
    EXPECT_EQ(got.slot, K20::customIndex);
    // Page 1 holds rows 8 to 15: the left half lit, the rest dark.
    for (int x = 0; x < 256; ++x) {
        EXPECT_EQ(got.paged[size_t(256 + x)], x < 128 ? 0xFF : 0x00) << x;
        EXPECT_EQ(got.paged[size_t(x)], 0x00);
    }
    EXPECT_TRUE(device.state().imageName.starts_with("mac_")) << device.state().imageName;
    std::filesystem::remove_all(dir);
}

TEST_F(PanelTest, AFailedUploadIsToldInAWarning) {
    open();
    device.setStartStatus(3);
    DotImage one;
    one.frames.push_back(DotImage::Dots(DotImage::dots, false));
    ASSERT_TRUE(speaker->upload(one));
    QMessageBox* warn = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        settle();
        warn = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* m = qobject_cast<QMessageBox*>(w);
            if (m && m->objectName() == QLatin1String("uploadFailed")) warn = m;
        }
        return warn != nullptr;
    }));
    EXPECT_EQ(warn->text(), QStringLiteral("图片上传失败"));
    EXPECT_EQ(warn->informativeText(), QStringLiteral("音箱正在处理别的图片,稍后再试"));
}

TEST_F(PanelTest, TheStatusLineFollowsTheSpeaker) {
    // Not read yet.
    speaker->showWindow();
    auto* status = find<QLabel>("offline");
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), QStringLiteral("正在读取音箱设置…"));
    EXPECT_FALSE(find<SegmentedRow>("eq")->isEnabled());
    // Read: the line goes.
    speaker->reload();
    settle();
    EXPECT_FALSE(status->isVisible());
    EXPECT_TRUE(find<SegmentedRow>("eq")->isEnabled());
    // Attached but silent: the saved settings show and stay usable.
    device.setSilent(true);
    speaker->reload();
    settle();
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(),
              QStringLiteral("音箱暂时没有回应读取，下面显示的是上次保存的设置；修改照常生效"));
    EXPECT_TRUE(find<SegmentedRow>("eq")->isEnabled());
    // Unplugged: the window hears it as soon as the controller does.
    device.device()->unplug();
    device.otherInterface()->unplug();
    settle();
    ASSERT_TRUE(spinUntil([&] { return status->text() == QStringLiteral("音箱未连接"); }));
    EXPECT_FALSE(find<SegmentedRow>("eq")->isEnabled());
    EXPECT_FALSE(find<QWidget>("shutdown")->isEnabled()) << "no speaker to switch off";
    EXPECT_FALSE(find<QWidget>("lightSwatch0")->isEnabled());
    EXPECT_TRUE(find<QLineEdit>("text")->isEnabled()) << "the text can still be edited";
}

// The window, its status line, a refresh and the lyric display's tick read
// the kept answer of whether the speaker is there, never the devices: with
// every exchange with the speaker held they all answer and queued GUI work
// runs; when the speaker goes, the look that finds out waits on the link
// thread, and the window says so once that look is back.
TEST_F(PanelTest, WithEveryExchangeHeldTheWindowAndItsTickAskNoDevice) {
    open();
    auto* status = find<QLabel>("offline");
    ASSERT_FALSE(status->isVisible());
    auto latch = std::make_shared<platform::SimLatch>();
    struct LetGo {
        std::shared_ptr<platform::SimLatch> latch;
        std::shared_ptr<platform::SimHid> hid;
        ~LetGo() {
            latch->release();
            hid->setLatch(nullptr);
        }
    } letGo{latch, hid};
    latch->guard(std::this_thread::get_id());
    latch->hold();
    hid->setLatch(latch);
    // What the link hands back runs here, without waiting for the link.
    const auto runMainWork = [this] {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mu);
                if (mainWork.empty()) return;
                fn = std::move(mainWork.front());
                mainWork.pop_front();
            }
            fn();
        }
    };

    speaker->refresh();  // its read pass waits on the latch
    speaker->setLyrics(true);
    EXPECT_TRUE(speaker->lyricsRunning()) << "the kept answer has the speaker";
    player->play(platform::MediaReading{"Song", "Ann", 200, 1, clock.now(), 1.0});
    for (int i = 0; i < 40; ++i) scheduler.advance(0.05);  // the lyric display's ticks
    runMainWork();
    speaker->showWindow();
    device.device()->unplug();
    device.otherInterface()->unplug();
    QCoreApplication::processEvents();
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran) << "queued GUI work runs";
    EXPECT_TRUE(latch->waitForWaiting(1)) << "the link's work waits on the latch";
    EXPECT_EQ(latch->guardedHits(), 0u)
        << "the GUI thread's first exchange: " << latch->firstGuardedHit();

    latch->release();
    settle();
    EXPECT_EQ(status->text(), QStringLiteral("音箱未连接"));
    EXPECT_TRUE(status->isVisible());
    EXPECT_FALSE(speaker->lyricsRunning()) << "nothing follows the player for a speaker not there";
}

TEST_F(PanelTest, TheSlidersFollowTheLightMode) {
    struct Row {
        int mode;
        bool bright, speed;
        const char* brightText;
        const char* speedText;
    };
    const std::vector<Row> rows = {
        {0, false, false, "—", "—"},  {1, true, false, "100", "—"}, {2, false, true, "—", "2"},
        {3, true, true, "100", "2"},  {4, true, false, "100", "—"}, {5, false, false, "—", "—"},
        {6, true, false, "100", "—"}, {7, true, false, "100", "—"}, {9, true, false, "100", "—"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        sim::SimK20::State st;
        st.lightMode = uint8_t(r.mode);
        device.setState(st);
        open();
        EXPECT_EQ(find<QSlider>("bright")->isEnabled(), r.bright);
        EXPECT_EQ(find<QSlider>("speed")->isEnabled(), r.speed);
        EXPECT_EQ(find<QLabel>("brightVal")->text(), QString::fromUtf8(r.brightText));
        EXPECT_EQ(find<QLabel>("speedVal")->text(), QString::fromUtf8(r.speedText));
    }
}

TEST_F(PanelTest, ThePresetGridShowsTheThemesPictures) {
    sim::SimK20::State st;
    st.theme = 8;
    st.themeIndex[8] = 1;
    device.setState(st);
    open();
    auto* presets = find<QWidget>("presets");
    const auto cells = presets->findChildren<QAbstractButton*>();
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(find<QWidget>("preset0")->toolTip(), QStringLiteral("出厂图标"));
    EXPECT_EQ(find<QWidget>("preset1")->toolTip(), QStringLiteral("上次上传的自定义图片"));
    // Theme 1 has four pictures: two rows of two.
    key(find<QComboBox>("theme"), Qt::Key_Home);
    key(find<QComboBox>("theme"), Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_EQ(presets->findChildren<QAbstractButton*>().size(), 4);
    EXPECT_EQ(find<QWidget>("preset2")->toolTip(), QStringLiteral("第 3 张"));
    EXPECT_EQ(find<QWidget>("preset3")->y(), find<QWidget>("preset2")->y());
    EXPECT_GT(find<QWidget>("preset2")->y(), find<QWidget>("preset0")->y());
    // While an upload runs no picture can be chosen and the button says how far it is.
    speaker->uploading = 42;
    speaker->panel()->update();
    EXPECT_FALSE(find<QWidget>("preset0")->isEnabled());
    auto* upload = find<QAbstractButton>("upload");
    EXPECT_FALSE(upload->isEnabled());
    EXPECT_EQ(upload->text(), QStringLiteral("上传中 42%"));
    EXPECT_EQ(find<QProgressBar>("progress")->value(), 42);
    speaker->uploading.reset();
    speaker->panel()->update();
    EXPECT_TRUE(upload->isEnabled());
    EXPECT_EQ(upload->text(), QStringLiteral("上传自定义图片…"));
    EXPECT_TRUE(find<QProgressBar>("progress")->isHidden());
}

TEST_F(PanelTest, CustomTextModeHidesTheGridAndTheWindowShrinks) {
    open();
    QWidget* w = speaker->panel()->window();
    const QRect before = w->geometry();
    key(find<QComboBox>("theme"), Qt::Key_End);  // 自定义文字

    EXPECT_TRUE(find<QWidget>("presets")->isHidden());
    EXPECT_TRUE(spinUntil([&] { return w->height() < before.height(); }, 2000));
}

TEST_F(PanelTest, TypingIsNotOverwrittenByARefresh) {
    open();
    auto* text = find<QLineEdit>("text");
    text->setFocus();
    QTest::keyClicks(text, QStringLiteral("half"));
    speaker->reload();
    settle();
    EXPECT_EQ(text->text(), QStringLiteral("half"));
}

TEST_F(PanelTest, AnAnimationNotInTheListShowsTheSeventh) {
    sim::SimK20::State st;
    st.lyric[4] = 6;
    device.setState(st);
    open();
    EXPECT_EQ(find<QComboBox>("lyricAnim")->currentIndex(), 6);
    EXPECT_EQ(find<QComboBox>("lyricAnim")->currentText(), QStringLiteral("百叶窗"));
}

// The status line as the user sees it: its text while its row is shown,
// and whether the line is drawn in its orange (what a grab of it holds).
struct Shown {
    std::string text;
    bool drawn = false;
};
Shown statusLine(QWidget* window) {
    auto* l = window ? window->findChild<QLabel*>(QStringLiteral("offline")) : nullptr;
    if (l == nullptr || !l->isVisible()) return {};
    const QImage img = l->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor want = page::systemOrange();
    int inColour = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c(img.pixel(x, y));
            if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                    std::abs(c.blue() - want.blue()) <
                40) {
                ++inColour;
            }
        }
    }
    // A line of text leaves far more than a few stray pixels.
    return {l->text().toStdString(), inColour > 30};
}

// A built-in picture the installation holds but that cannot be read (the
// resource file damaged) cannot go to the speaker: the status line says why,
// nothing at all is sent, and the next write that reaches the speaker takes
// the note away.
TEST_F(PanelTest, ABuiltInPictureThatCannotBeReadIsSaidAndNothingIsSent) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("ovik-k20-damaged-" + std::to_string(::getpid()));
    fs::create_directories(root / "k20presets");
    speaker->setPresetRoot(root);
    const auto good = K20::presetFile(2, 3, "send");
    ASSERT_TRUE(good) << "the built-in pictures are installed with the resources";
    std::string head;
    {
        std::ifstream in(*good, std::ios::binary);
        head.resize(60);
        in.read(head.data(), std::streamsize(head.size()));
        ASSERT_EQ(in.gcount(), 60);
    }
    sim::SimK20::State st;
    st.theme = 2;
    device.setState(st);
    QWidget& w = open();
    const std::string said = "读不了这张预设的图片（安装的文件可能已损坏），没能发给音箱";
    struct Row {
        const char* what;
        std::string bytes;
    };
    const std::vector<Row> rows = {
        {"an empty file", ""},
        {"no picture at all", "not a picture"},
        {"a picture cut short", head},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::ofstream(root / "k20presets" / "theme2_3_send.png", std::ios::binary | std::ios::trunc)
            << r.bytes;
        ASSERT_EQ(statusLine(&w).text, "");
        const size_t sent = device.device()->outputs().size();
        click(find<QWidget>("preset3"));
        const Shown line = statusLine(&w);
        EXPECT_EQ(line.text, said);
        EXPECT_TRUE(line.drawn) << "the line is on screen in its colour";
        EXPECT_EQ(device.device()->outputs().size(), sent) << "nothing goes to the speaker";
        EXPECT_TRUE(device.pictures().empty());
        EXPECT_FALSE(speaker->uploading.has_value());
        // The current preset again: its selection reaches the speaker.
        click(find<QWidget>("preset0"));
        EXPECT_EQ(statusLine(&w).text, "");
    }
    // Said once more, then the picture mended: it goes up, and with it the note.
    click(find<QWidget>("preset3"));
    EXPECT_EQ(statusLine(&w).text, said);
    fs::copy_file(*good, root / "k20presets" / "theme2_3_send.png",
                  fs::copy_options::overwrite_existing);
    click(find<QWidget>("preset3"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !device.pictures().empty() && !speaker->uploading;
    }));
    EXPECT_EQ(device.pictures().front().slot, 3);
    EXPECT_EQ(statusLine(&w).text, "");
    fs::remove_all(root);
}

// Lyric lines go out on their own while music plays, with nobody clicking:
// one the speaker refused shows on the status line, once for a run of
// refused lines however many follow, and goes once lines reach it again.
TEST_F(PanelTest, RefusedLyricLinesAreSaidOnceAndTheNoteGoesWhenLinesArrive) {
    QWidget& w = open();
    click(find<QCheckBox>("lyrics"));
    ASSERT_TRUE(speaker->lyricsRunning());
    const std::string said = "歌词没能写进音箱";
    const auto lyricSets = [&] {
        std::vector<Set> out;
        for (const Set& s : setsSince(0)) {
            if (s.param == 0x27) out.push_back(s);
        }
        return out;
    };
    // No lyric service: each track's title and artist go to the screen.
    const auto playThenTick = [&](const std::string& title) {
        player->play(platform::MediaReading{title, "Ann", 200, 1, clock.now(), 1});
        settle();
        // Past the least gap between two lines.
        for (int i = 0; i < 20; ++i) {
            scheduler.advance(Speaker::kLyricTick);
            settle();
        }
    };
    device.device()->failWrites(platform::HidResult::error);
    playThenTick("One");
    EXPECT_EQ(speaker->lyricShown(), std::optional<std::string>("One - Ann"));
    Shown line = statusLine(&w);
    EXPECT_EQ(line.text, said);
    EXPECT_TRUE(line.drawn) << "the line is on screen in its colour";
    EXPECT_TRUE(lyricSets().empty());
    // More refused lines: the same note, and the menu and window are not
    // told again for each.
    const int told = changes;
    playThenTick("Two");
    playThenTick("Three");
    EXPECT_EQ(speaker->lyricShown(), std::optional<std::string>("Three - Ann"));
    EXPECT_EQ(statusLine(&w).text, said);
    EXPECT_EQ(changes, told);
    EXPECT_TRUE(lyricSets().empty());
    // The speaker takes lines again: the note goes with the first one.
    device.device()->failWrites(platform::HidResult::ok);
    playThenTick("Four");
    const auto got = lyricSets();
    ASSERT_EQ(got.size(), 1u);
    // Shown, the speaker's settings (0, 0, 1, 0, 2), one packet of the
    // line's 10 bytes, then the text.
    Bytes want{1, 0, 0, 1, 0, 2, 1, 10, 1, 10};
    for (const char c : std::string("Four - Ann")) want.push_back(uint8_t(c));
    EXPECT_EQ(got[0].payload, want);
    EXPECT_EQ(statusLine(&w).text, "");
    // A new run of refusals is said again.
    device.device()->failWrites(platform::HidResult::error);
    playThenTick("Five");
    EXPECT_EQ(statusLine(&w).text, said);
}

TEST(SpeakerPanelPictures, ThumbnailsTakeTheTintAboveASumOf90) {
    testing_support::guiApp();
    QImage src(2, 1, QImage::Format_RGB32);
    src.setPixel(0, 0, qRgb(30, 30, 30));  // sum 90: stays
    src.setPixel(1, 0, qRgb(31, 30, 30));  // sum 91: tinted
    const QImage t = SpeakerPanel::thumb(src, QColor(0, 200, 255));
    ASSERT_EQ(t.size(), QSize(384, 48));
    EXPECT_EQ(QColor(t.pixel(10, 10)), QColor(30, 30, 30));
    EXPECT_EQ(QColor(t.pixel(300, 10)), QColor(0, 200, 255));
    const QImage none = SpeakerPanel::thumb(std::nullopt, QColor(Qt::white));
    EXPECT_EQ(QColor(none.pixel(100, 20)), QColor(0, 0, 0));
    EXPECT_EQ(SpeakerPanel::rgb(QColor(255, 120, 0)), (std::array<uint8_t, 3>{255, 120, 0}));
    EXPECT_EQ(SpeakerPanel::rgb(QColor()), std::nullopt);
}

}  // namespace
}  // namespace ovik
