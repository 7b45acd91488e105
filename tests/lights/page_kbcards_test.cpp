// The keyboard-specific cards of the lights page: which boards get which
// card, what each control stores and hands on, and the notices drawn over
// the preview (banner, key-layer hint, guide).
#include "lights/page_kbcards.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "boards/side_bar.h"
#include "boards/strip_bright.h"
#include "drivers/aula/f98_onboard_link.h"
#include "drivers/mad60q/mad60q_link.h"
#include "drivers/mouse/mouse_link.h"
#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_preview.h"
#include "lights/page_rows.h"
#include "drivers/k99/k99_dither_proto.h"
#include "strips/hive_zone.h"
#include "support/click.h"
#include "support/deadline.h"
#include "ui/keyboard_view.h"
#include "ui/opts_controls.h"

namespace ovik::lightstest {
namespace {

using page::KbHooks;
using page::KeyboardCards;

// Returning a reference to the static pointer lets gui() fill the slot and the teardown empty it.
// It stays null when a QApplication already existed, so only an application made here is ever
// deleted.
QApplication*& guiSlot() {
    static QApplication* app = nullptr;
    return app;
}

// Runs after the last test, so the application outlives every widget the fixtures build and still
// dies before static destruction. Deleting a null slot does nothing. With the slot cleared, a
// repeated run makes a new application through gui().
class GuiTeardown final : public testing::Environment {
  public:
    void TearDown() override {
        delete guiSlot();
        guiSlot() = nullptr;
    }
};
// googletest takes ownership of the environment, so nothing here deletes it. The variable exists
// only so that registration happens during static initialisation, before the tests run.
[[maybe_unused]] testing::Environment* const kGuiTeardown =
    testing::AddGlobalTestEnvironment(new GuiTeardown);

// Returns at once when a QApplication exists, so each SetUp may call it. QApplication keeps
// references to argc and argv for its whole life, which is why they are static and not locals on
// the stack.
void gui() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) return;
    static int argc = 1;
    static char name[] = "test_lights";
    static char* argv[] = {name, nullptr};
    guiSlot() = new QApplication(argc, argv);
}

using testing_support::click;

// Stands for a pick by the user. Qt emits activated only for user interaction and setCurrentIndex
// alone does not, so it is sent by hand; it also fires when i is already the current row.
void choose(QComboBox* c, int i) {
    c->setCurrentIndex(i);
    emit c->activated(i);
}

// The bars differ only in the command byte: the tests pass 0x0F for an ordinary bar and
// SideBar::fwCmd for the one whose card depends on k99Seen.
SideBar bar(uint8_t cmd) {
    SideBar b;
    b.cmd = cmd;
    b.start = 0;
    b.count = 4;
    b.rect = Rect{0, 120, 500, 10};
    return b;
}

std::shared_ptr<const HiveZone> zone() {
    auto z = std::make_shared<HiveZone>();
    z->id = "top";
    z->name = "上";
    z->leds = {130, 131, 132};
    return z;
}

// The hooks installed here read the fixture's own members at the moment they are called, so a test
// changes what the page sees by assigning to mouse, k99Seen or novaSeen. As they capture this,
// they must not outlive the fixture.
class KbCards : public LightsFixture {
  protected:
    void SetUp() override {
        // Comes first because no widget may be created before a QApplication exists.
        gui();
        LightsFixture::SetUp();
        saved_ = page::kbHooks();
        KbHooks& h = page::kbHooks();
        // Starts from empty hooks, so whatever is not set below, such as snapMouse, has its
        // default in each test; saved_ was copied just before and is put back in TearDown.
        h = KbHooks{};
        h.k99FwSeen = [this] { return k99Seen; };
        h.mouseFollow = mouseFollowSwitch();
        h.mouse = [this] { return mouse; };
        h.mouseProbe = [this] { ++probes; };
        h.sendOnboard = [this](const OnboardLights::Setting& r) { sent.push_back(r); };
    }
    void TearDown() override {
        // Pages go before the hooks are restored, since a living page can still call hooks that
        // belong to this test. Pages a test has already reset are null here, and resetting them
        // again does nothing.
        for (auto& l : made) l->page.reset();
        page::kbHooks() = saved_;
        LightsFixture::TearDown();
    }

    // A controller whose board is first shaped by `tweak`; its page shown.
    std::shared_ptr<Lights> open(const std::string& id,
                                 const std::function<void(Board&)>& tweak = {}) {
        // Every call of open gets a link of its own, and the factory below returns that same link
        // however often the board asks for one.
        auto link = std::make_shared<RecordingLink>();
        links.push_back(link);
        auto board = playertest::makeBoard(id, [link] { return link; });
        declare(*board);
        // Runs after declare, so a test can override what the family declared, and before
        // Lights::make, so the page is built from the final board.
        if (tweak) tweak(*board);
        platform::settings().set(board->prefix + "folder", (tmp / (id + "-gifs")).string());
        Lights::Env env;
        env.player = LightPlayer::Env{&clock, &activity, false};
        env.sleep = &sleep;
        // Delayed work is queued with its delay instead of being started on a timer. It runs only
        // if a test takes it out and calls it, so no test depends on real time passing.
        env.later = [this](double s, std::function<void()> fn) {
            later.emplace_back(s, std::move(fn));
        };
        auto l = Lights::make(board, env);
        made.push_back(l);
        // The scan has to finish and the main queue has to be emptied before the preview opens;
        // otherwise results could arrive in the middle of a test.
        EXPECT_TRUE(testing_support::ready(l->clips.scan(), "the clip scan"));
        platform::drainMainQueue();
        l->opener.showPreview();
        return l;
    }
    // What the families of the boards these tests name declare for them:
    // the F98 receiver's on-board lighting, the K99 V3's stepped colours,
    // the strips of the NUT boards (cable-only), the Aurora80, the PMO P75
    // and the NOVA98 (with its strip firmware), and the MAD60Q's LED blending.
    void declare(Board& b) {
        if (b.id == "f98") b.onboardLights = f98OnboardLights();
        if (b.id == "k99" || b.id == "k99wired") {
            // The switch is a view of an integer step: above 1 is on, so a missing value (read as
            // 0) and a stored 1 are both off. Switching on stores 7, switching off stores 1.
            b.dither = Board::Switch{
                [] { return platform::settings().integer("lights.k99.ditherStep", 0) > 1; },
                [](bool on) { platform::settings().set("lights.k99.ditherStep", int64_t{on ? 7 : 1}); }};
        }
        b.stripCableOnly = b.id == "nut108" || b.id == "nut65";
        if (b.stripCableOnly || b.id == "aurora80" || b.id == "pmo-p75") b.withStripCard();
        // The strip card is given a condition here instead of being unconditional. It reads
        // novaSeen when asked, which is why this board has two rows in the table of cards, one
        // without the card and one with it.
        if (b.id == "aula-nova98") b.withStripCard([this] { return novaSeen; });
        if (b.id == "mad60q") b.blend = Board::Switch{Mad60Q::blendOn, Mad60Q::setBlendOn};
    }
    // The reference points into the page, so it is valid only until l->page is reset.
    static KeyboardCards& cards(const std::shared_ptr<Lights>& l) {
        return *l->page->regions().kbCards;
    }

    bool k99Seen = false, novaSeen = false;
    KbHooks::Mouse mouse;
    int probes = 0;
    std::vector<OnboardLights::Setting> sent;

  private:
    KbHooks saved_;
};

// --- Which boards get which card --------------------------------------------------

struct BoardCase {
    // One row of the table: how the board is shaped, what firmware has been seen, and the card
    // titles expected. Titles are compared as a vector, so their order counts too.
    const char* id;
    std::optional<uint8_t> side;  // command byte of a side bar
    bool strips = false;
    bool k99Seen = false, novaSeen = false;
    std::vector<std::string> titles;
};

// The mouse card is in every row because it is built on each page, even while it is hidden for
// want of a mouse. It is not always last: on mad60q the blending card follows it.
TEST_F(KbCards, EachCardAppearsExactlyOnTheBoardsThatHaveItsHardware) {
    const std::string M = "鼠标 Logo 灯";
    const BoardCase table[] = {
        {"f98", {}, false, false, false, {"板载灯效", M}},
        {"f98wired", {}, false, false, false, {M}},
        {"kb", {}, false, false, false, {M}},
        {"sidekb", 0x0F, false, false, false, {"侧灯条", M}},
        // The K99 V3 bar: only once its side firmware has been seen; the
        // strip card never stands in for it.
        {"k99wired", SideBar::fwCmd, false, false, false, {"渐变防跳级", M}},
        {"k99wired", SideBar::fwCmd, false, true, false, {"侧灯条", "渐变防跳级", M}},
        {"k99", {}, false, false, false, {"渐变防跳级", M}},
        {"nut108", {}, false, false, false, {"灯条", M}},
        {"aurora80", {}, false, false, false, {"灯条", M}},
        {"pmo-p75", {}, false, false, false, {"灯条", M}},
        {"aula-nova98", {}, false, false, false, {M}},
        {"aula-nova98", {}, false, false, true, {"灯条", M}},
        {"zonekb", {}, true, false, false, {"分区灯光", M}},
        {"mad60q", {}, false, false, false, {M, "灯珠过渡"}},
    };
    for (const BoardCase& c : table) {
        // Both flags have to be set before open, because the page and its cards are built there.
        k99Seen = c.k99Seen;
        novaSeen = c.novaSeen;
        auto l = open(c.id, [&c](Board& b) {
            if (c.side) b.side = bar(*c.side);
            if (c.strips) b.strips = {zone()};
        });
        EXPECT_EQ(cards(l).titles(), c.titles) << c.id << " seen " << c.k99Seen << c.novaSeen;
        // Each row's page is dropped before the next board opens, so no two rows have pages alive
        // together.
        l->page.reset();
    }
}

TEST_F(KbCards, TheLightStripNoteTellsTheCabledBoardsApart) {
    // Joins the text of all labels in the strip card, so the checks don't depend on which label
    // holds the note. The endsWith check on nut108 does require the note to come last.
    auto text = [this](const std::string& id) {
        auto l = open(id);
        QString all;
        for (auto* lab : cards(l).card("灯条")->findChildren<QLabel*>()) all += lab->text();
        return all;
    };
    EXPECT_TRUE(text("nut108").endsWith(QStringLiteral("（2.4G 不写灯条）。")));
    EXPECT_TRUE(text("nut65").contains(QStringLiteral("只在插线时生效")));
    const QString other = text("aurora80");
    EXPECT_TRUE(other.contains(QStringLiteral("100% = 和按键一样亮。")));
    EXPECT_FALSE(other.contains(QStringLiteral("2.4G")));
}

// --- F98 on-board lighting --------------------------------------------------------

TEST_F(KbCards, TheOnboardCardShowsTheSavedRecordInFiveGridRows) {
    // Saved before open because the card takes its starting values from the stored record. Mode,
    // brightness and speed are all different, so a control wired to the wrong field would show a
    // wrong number.
    F98Onboard rec;
    rec.mode = 3;
    rec.colorful = false;
    rec.r = 1, rec.g = 2, rec.b = 3;  // none of the table's colours
    rec.bright = 2;
    rec.speed = 6;
    rec.dir = 1;
    rec.save();
    auto l = open("f98");
    KeyboardCards& k = cards(l);
    auto* grid = k.card("板载灯效")->findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 5);
    EXPECT_EQ(k.obMode->count(), F98Onboard::modeCount);
    // Modes count from 1 and rows from 0, so mode 3 is row 2, and row 19 below is mode 20.
    EXPECT_EQ(k.obMode->currentIndex(), 2);
    // The record has colorful off, yet (1, 2, 3) matches no table entry, so the box falls back to
    // row 0.
    EXPECT_EQ(k.obColor->currentText(), QStringLiteral("多彩")) << "an unknown colour";
    EXPECT_EQ(k.obBright->currentText(), QStringLiteral("2"));
    EXPECT_EQ(k.obSpeed->currentText(), QStringLiteral("6"));
    EXPECT_TRUE(k.obDir->isChecked());
    EXPECT_EQ(k.obMode->itemText(2), QStringLiteral("按键熄灭"));
    EXPECT_EQ(k.obMode->itemText(19), QStringLiteral("关灯"));
    // Row 0 is the multicolour entry and rows 1 to 8 are the fixed colours, with white last.
    EXPECT_EQ(k.obColor->count(), 9);
    EXPECT_EQ(k.obColor->itemText(8), QStringLiteral("白"));
    EXPECT_EQ(k.obBright->count(), 6);
    // A table colour selects its row: yellow is the third.
    const OnboardLights& ob = *l->board->onboardLights;
    // Only an exact match on all three channels selects a colour: (255, 255, 0) gives row 3, while
    // (255, 255, 1) gives 0. The colorful flag outranks a match, so the same yellow with the flag
    // set also gives 0.
    OnboardLights::Setting pick{.mode = 3, .r = 255, .g = 255, .b = 0, .colorful = false};
    EXPECT_EQ(KeyboardCards::colorIndex(ob, pick), 3);
    pick.b = 1;
    EXPECT_EQ(KeyboardCards::colorIndex(ob, pick), 0) << "one step off the table";
    pick.b = 0;
    pick.colorful = true;
    EXPECT_EQ(KeyboardCards::colorIndex(ob, pick), 0);
}

TEST_F(KbCards, OnboardChangesAreSavedAndSentWhenStoppedOrStopPlayback) {
    auto l = open("f98");
    KeyboardCards& k = cards(l);
    // Row 4 stores mode 5. The colour pick that follows stores (255, 128, 0) and turns colorful
    // off, and the click stores direction 1. Each of the three controls sends one complete
    // setting, hence a count of three.
    choose(k.obMode, 4);
    choose(k.obColor, 2);
    k.obDir->click();  // as a click does
    ASSERT_EQ(sent.size(), 3u) << "every change goes to the keyboard while stopped";
    const F98Onboard want = F98Onboard::saved();
    EXPECT_EQ(want.mode, 5);
    EXPECT_FALSE(want.colorful);
    // Orange, the table's second colour.
    EXPECT_EQ(want.r, 255);
    EXPECT_EQ(want.g, 128);
    EXPECT_EQ(want.b, 0);
    EXPECT_EQ(want.dir, 1);
    // What went to the keyboard is what was stored.
    const OnboardLights::Setting& last = sent.back();
    EXPECT_EQ(last.mode, 5);
    EXPECT_FALSE(last.colorful);
    EXPECT_EQ(last.r, 255);
    EXPECT_EQ(last.g, 128);
    EXPECT_EQ(last.b, 0);
    EXPECT_EQ(last.bright, want.bright);
    EXPECT_EQ(last.speed, want.speed);
    EXPECT_EQ(last.dir, 1);
    // "多彩" keeps the saved colour for later.
    choose(k.obColor, 0);
    // Row 0 only sets the flag. The orange stays in the record, so r is still the 255 read into
    // want earlier.
    EXPECT_TRUE(F98Onboard::saved().colorful);
    EXPECT_EQ(F98Onboard::saved().r, want.r);

    // While an effect plays, a change stops it: the keyboard then shows the
    // new on-board lighting by itself.
    l->play(plainAmbient());
    // Without this check, the later expectation that nothing plays would also pass if playback had
    // never started.
    ASSERT_TRUE(l->player->state().playing());
    // Drops the settings sent while stopped, so that the empty check below covers only the change
    // made during playback.
    sent.clear();
    choose(k.obSpeed, 0);
    EXPECT_FALSE(l->player->state().playing());
    EXPECT_TRUE(sent.empty());
    // Speed counts from 1 like the mode does: row 0 is stored as 1. The record is saved even
    // though nothing was sent.
    EXPECT_EQ(F98Onboard::saved().speed, 1);
}

// --- Side bar, strip brightness ---------------------------------------------------

TEST_F(KbCards, TheSideSwitchDrivesTheBarAndThePreview) {
    // One click has to reach three places at once: the stored setting, the answer of side->active,
    // and the bar drawn by the preview. No tick is made between click and check, so the switch
    // must update the preview by itself.
    auto l = open("sidekb", [](Board& b) { b.side = bar(0x0F); });
    KeyboardCards& k = cards(l);
    const std::string P = l->board->prefix;
    ASSERT_TRUE(SideBar::follow(P)) << "on when never set";
    EXPECT_TRUE(k.sideSw->isOn());
    EXPECT_NE(l->page->regions().preview->keyboard()->side(), nullptr);
    click(k.sideSw);
    EXPECT_FALSE(SideBar::follow(P));
    EXPECT_FALSE(l->board->side->active(P)) << "what the link asks each frame";
    EXPECT_EQ(l->page->regions().preview->keyboard()->side(), nullptr);
    click(k.sideSw);
    EXPECT_TRUE(l->board->side->active(P));
    EXPECT_NE(l->page->regions().preview->keyboard()->side(), nullptr);
}

// The firmware bar is stored under fwField and starts off, unlike the ordinary bar, which is on
// when never set.
TEST_F(KbCards, TheFirmwareBarsSwitchIsItsOwnSetting) {
    k99Seen = true;
    auto l = open("k99wired", [](Board& b) { b.side = bar(SideBar::fwCmd); });
    KeyboardCards& k = cards(l);
    const std::string P = l->board->prefix;
    EXPECT_FALSE(k.sideSw->isOn()) << "off until the firmware is seen on the device";
    click(k.sideSw);
    // Both reads use a default opposite to the expected value, so a key that was never written
    // would fail the check instead of passing by accident.
    EXPECT_TRUE(platform::settings().boolean(P + SideBar::fwField, false));
    click(k.sideSw);
    EXPECT_FALSE(platform::settings().boolean(P + SideBar::fwField, true));
    EXPECT_FALSE(platform::settings().contains(P + SideBar::followField));
}

TEST_F(KbCards, StripBrightnessShowsRoundedPercentAndStoresInSteps) {
    // Stored before the page is built, under the prefix that the board "stripkb" uses, so the card
    // has a value that lies between steps to show.
    StripBright::set("lights.stripkb.", 1.234);
    auto l = open("stripkb", [](Board& b) { b.side = bar(0x0F); });
    KeyboardCards& k = cards(l);
    EXPECT_EQ(k.stripVal->text(), QStringLiteral("123%"));
    // The slider's 0.512 is stored as 0.5, and the label shows the stored 50% and not the 51% the
    // raw position would give.
    k.stripS->setValue(0.512);  // a drag lands between steps
    EXPECT_DOUBLE_EQ(StripBright::get("lights.stripkb."), 0.5);
    EXPECT_EQ(k.stripVal->text(), QStringLiteral("50%"));
    // 0.125 is exact in binary, so this is a true half: 12.5 becomes 13, with no representation
    // error tipping it either way.
    EXPECT_EQ(KeyboardCards::stripText(0.125), QStringLiteral("13%")) << "halves round up";
}

// --- Simple switches --------------------------------------------------------------

TEST_F(KbCards, DitherBlendAndMouseSwitchesWriteWhatTheirReadersRead) {
    // Each switch is clicked through both states and then checked through the reader's own key or
    // function, so a page writing to another place would fail.
    auto k99 = open("k99");
    KeyboardCards& d = cards(k99);
    EXPECT_FALSE(d.ditherSw->isOn()) << "missing reads as 0";
    click(d.ditherSw);
    // The fixture's switch writes the key as a literal, while this reads it through
    // K99Dither::kStepKey, so the two names must stay the same string.
    EXPECT_EQ(platform::settings().integer(K99Dither::kStepKey, 0), 7);
    click(d.ditherSw);
    EXPECT_EQ(platform::settings().integer(K99Dither::kStepKey, 0), 1);

    auto mad = open("mad60q");
    KeyboardCards& m = cards(mad);
    // Blending defaults to on, the reverse of dithering, so the first click here switches it off.
    EXPECT_TRUE(m.ledBlendSw->isOn()) << "on when never set";
    click(m.ledBlendSw);
    EXPECT_FALSE(Mad60Q::blendOn());
    click(m.ledBlendSw);
    EXPECT_TRUE(Mad60Q::blendOn());

    mouse = {true, std::string("有线"), "跟随中"};
    // Called directly so that the new mouse state reaches the row without opening the page or
    // waiting for a tick.
    m.updateMouseRow();
    ASSERT_FALSE(m.mouseSw->isOn());
    click(m.mouseSw);
    EXPECT_TRUE(MouseLight::follow());
    EXPECT_EQ(probes, 1) << "switching on looks for the mouse";
    click(m.mouseSw);
    EXPECT_FALSE(MouseLight::follow());
    // Switching off must not probe, so the count stays at the one made by switching on.
    EXPECT_EQ(probes, 1);
}

TEST_F(KbCards, TheMouseCardShowsOnlyWithAMouseOrInSnapshots) {
    auto l = open("kb");
    KeyboardCards& k = cards(l);
    ASSERT_NE(k.mouseSec, nullptr) << "built on every page";
    // openPop(4) toggles: this call opens the page, the second one further down closes it, and the
    // third opens it again.
    l->page->openPop(4);
    EXPECT_TRUE(k.mouseSec->isHidden()) << "opening the page keeps it hidden";
    mouse = {true, std::string("2.4G"), "正在跟随 K99"};
    // The tick asks the mouse hook again, so a mouse that appears or goes while the page is open
    // shows or hides the card without reopening. The switch is read again in the same way, as the
    // change made through setFollow shows.
    l->page->tick();
    EXPECT_FALSE(k.mouseSec->isHidden());
    EXPECT_EQ(k.mouseStateL->text(), QStringLiteral("已连接（2.4G）· 正在跟随 K99"));
    MouseLight::setFollow(true);  // changed elsewhere
    l->page->tick();
    EXPECT_TRUE(k.mouseSw->isOn());
    mouse = {};
    l->page->tick();
    EXPECT_TRUE(k.mouseSec->isHidden());
    // With the page closed the card waits for the next opening, and never
    // shows as a window of its own.
    l->page->openPop(4);
    page::kbHooks().snapMouse = true;
    l->page->tick();
    // isVisible is asked here because it is true only if the widget and its parents are on screen.
    // The checks around it use isHidden, which tells only whether the card itself was hidden.
    EXPECT_FALSE(k.mouseSec->isVisible());
    l->page->openPop(4);
    EXPECT_FALSE(k.mouseSec->isHidden());
    // snapMouse brings up the card without a mouse, so there is no connection to describe and the
    // state text stays empty.
    EXPECT_EQ(k.mouseStateL->text(), QString());
}

// --- Drawing ----------------------------------------------------------------------

TEST_F(KbCards, EveryCardDrawsAt1xAnd2x) {
    // Both flags must be set before the pages are opened in the list below, or the firmware bar's
    // card would be left out and the final count would not fit.
    k99Seen = true;
    page::kbHooks().snapMouse = true;
    std::vector<std::shared_ptr<Lights>> pages = {open("f98"),
                                                  open("k99wired",
                                                       [](Board& b) {
                                                           b.side = bar(SideBar::fwCmd);
                                                           b.strips = {zone()};
                                                       }),
                                                  open("nut108"), open("mad60q")};
    int drawn = 0;
    for (auto& l : pages) {
        KeyboardCards& k = cards(l);
        for (const std::string& t : k.titles()) {
            // Adding the card to the layout moves it out of its page into this bare window, so it
            // is drawn alone at a fixed width.
            QWidget host;
            auto* lay = new QVBoxLayout(&host);
            QWidget* c = k.card(t);
            c->setFixedWidth(336);
            lay->addWidget(c);
            host.show();
            // Lets the show and layout events run, so that host.size() below is the laid-out size.
            QCoreApplication::processEvents();
            for (qreal dpr : {1.0, 2.0}) {
                // The image is sized in device pixels while painting stays in logical ones: a 360
                // by 100 host gives 720 by 200 pixels at 2x. Leaving out the ratio set on the next
                // line would fill only a quarter of that image.
                QImage img((QSizeF(host.size()) * dpr).toSize(), QImage::Format_ARGB32);
                img.setDevicePixelRatio(dpr);
                img.fill(Qt::transparent);
                QPainter p(&img);
                host.render(&p);
                // The painter has to be finished before the pixels are read and before the image
                // goes out of scope.
                p.end();
                EXPECT_GT(img.height(), 60 * dpr) << t;
                // Something was drawn: the card is not a blank image.
                bool inked = false;
                // Samples every third pixel in both directions and stops at the first one that
                // isn't fully transparent.
                for (int y = 0; y < img.height() && !inked; y += 3) {
                    for (int x = 0; x < img.width() && !inked; x += 3) {
                        inked = qAlpha(img.pixel(x, y)) != 0;
                    }
                }
                EXPECT_TRUE(inked) << t;
                ++drawn;
            }
            // The host deletes its children when it goes out of scope at the end of this pass.
            // Detaching the card first keeps the pointers to it valid.
            c->setParent(nullptr);
        }
        l->page.reset();
    }
    // Cards per page in the order opened (f98 two, k99wired four, nut108 two, mad60q two) make
    // ten, each drawn at two scales, so 20. The count also catches a page whose title list came
    // back empty, which would skip the loop unnoticed.
    EXPECT_EQ(drawn, 2 * (2 + 4 + 2 + 2));
}

// --- Notices over the preview -------------------------------------------------------

TEST(PreviewNoticeTexts, Banner) {
    // A default state is a stopped one. The steps fix the order of precedence: overlay-only comes
    // first whether or not anything plays, then the stopped banner, and plain playback says
    // nothing.
    page::BannerState s;
    EXPECT_EQ(page::bannerText(s)->first, "已停止播放");
    s.playing = true;
    EXPECT_EQ(page::bannerText(s), std::nullopt) << "nothing to say while playing";
    s.overlayOnly = true;
    EXPECT_EQ(page::bannerText(s)->first, "正在「只看叠加效果」");
    s.playing = false;
    EXPECT_EQ(page::bannerText(s)->first, "正在「只看叠加效果」") << "overlay-only wins";
}

TEST(PreviewNoticeTexts, BannerOfTheAutomaticMusicSwitch) {
    page::BannerState s;
    s.playing = true;
    // Times are seconds on one clock. The banner for switching back lasts less than 3 s (age 2.5
    // shows, 3 does not), and the one for switching over lasts less than 5 s (age 4.5 shows, 5
    // does not).
    s.now = 1000;
    s.dailyTitle = "极光";
    s.musicTitle = "频谱柱";
    s.backText = "2 秒";
    s.backAt = 997.5;  // switched back 2.5 s ago
    EXPECT_EQ(page::bannerText(s), (std::pair<std::string, std::string>{"音乐停了 · 已切回「极光」",
                                                                        "下次放歌会再自动切过去"}));
    s.backAt = 997;  // 3 s ago: gone
    EXPECT_EQ(page::bannerText(s), std::nullopt);
    s.switched = true;
    s.switchedAt = 995.5;
    EXPECT_EQ(page::bannerText(s),
              (std::pair<std::string, std::string>{"♪ 检测到音乐 · 已切到「频谱柱」",
                                                   "停歌 2 秒后切回「极光」"}));
    s.switchedAt = 995;
    EXPECT_EQ(page::bannerText(s), std::nullopt) << "after 5 s the banner goes";
    s.playing = false;
    EXPECT_EQ(page::bannerText(s)->first, "已停止播放");
}

TEST(PreviewNoticeTexts, ADriversNoticeShowsUntilItsTimeWhilePlaying) {
    page::BannerState s;
    s.playing = true;
    s.now = 1000;
    // until is an exclusive end: the notice shows at 1000.499 and is gone at exactly 1000.5. An
    // end of 0 therefore counts as long past, the same as having no notice.
    s.notice = Notice{"只支持整板单色", "换成单色灯效", 1000.5};
    EXPECT_EQ(page::bannerText(s),
              (std::pair<std::string, std::string>{"只支持整板单色", "换成单色灯效"}));
    s.now = 1000.499;
    EXPECT_EQ(page::bannerText(s)->first, "只支持整板单色") << "just before its time";
    s.now = 1000.5;
    EXPECT_EQ(page::bannerText(s), std::nullopt) << "gone at its time";
    s.now = 1000;
    s.notice->until = 0;  // published once, long over
    EXPECT_EQ(page::bannerText(s), std::nullopt);
    s.notice.reset();
    EXPECT_EQ(page::bannerText(s), std::nullopt);
}

TEST(PreviewNoticeTexts, KeyHint) {
    // While typing, the hint appears only if keys would have an effect: a key-reactive effect is
    // playing, or overlay-only is on. When not typing, a visible overlay needs playback,
    // overlay-only does not, and a key-reactive effect alone gives no hint.
    struct Case {
        page::KeyHintState s;
        std::string want;
    };
    const std::string typing = "正在输入搜索 · 按 Esc 或点击空白处后，敲击键盘即可预览";
    const Case table[] = {
        {{}, ""},
        {{.typing = true}, ""},
        {{.typing = true, .keyReactive = true, .playing = true}, typing},
        {{.typing = true, .overlayOnly = true}, typing},
        {{.overlayOnly = true}, "只看叠加 · 敲击键盘即可预览"},
        {{.overlayVisible = true, .playing = true}, "叠加已开启 · 敲击键盘即可预览"},
        {{.overlayVisible = true, .playing = false}, ""},
        {{.keyReactive = true, .playing = true}, ""},
    };
    for (const Case& c : table) EXPECT_EQ(page::keyHintText(c.s), c.want);
}

// Suggestions come in a fixed order and stop at four, so the colours case ends before brightness.
// The gif line fits the limit with flipping and reversing counted as one suggestion. Music gets
// easing in place of speed, and an empty state still offers two.
TEST(PreviewNoticeTexts, GuideSuggestsAtMostFourThings) {
    const std::string lead = "👉 试试自定义：下面可以直接";
    EXPECT_EQ(page::guideText({.gif = true}), lead + "调速度、叠加按键效果、翻转、倒放、调亮度 →");
    EXPECT_EQ(page::guideText({.colors = true, .ambient = true, .centre = true}),
              lead + "换配色、调速度、在键盘上拖动圆心、叠加按键效果 →");
    EXPECT_EQ(page::guideText({.music = true, .ambient = true}),
              lead + "调缓动、叠加按键效果、调亮度 →");
    EXPECT_EQ(page::guideText({}), lead + "打开按键过渡、调亮度 →");
}

TEST_F(KbCards, ANewerGuideCancelsTheFadeOfAnOlderOne) {
    auto l = open("kb");
    page::PreviewNotices& n = *l->page->regions().notices;
    std::vector<std::function<void()>> fades;
    // Keeps the callbacks in a list, so the test decides when each fade fires; it hides the
    // fixture's queue of the same name.
    auto later = [&fades](double s, std::function<void()> fn) {
        EXPECT_EQ(s, 8.0);
        fades.push_back(std::move(fn));
    };
    EXPECT_TRUE(n.guide()->isHidden()) << "built hidden";
    n.fade = nullptr;  // the fade ends at once
    n.showGuide("one", later);
    n.showGuide("two", later);
    ASSERT_EQ(fades.size(), 2u);
    // Fires the older guide's callback after the second guide is up. It must do nothing, or the
    // new guide would vanish before its own 8 seconds were over.
    fades[0]();
    EXPECT_FALSE(n.guide()->isHidden()) << "the first fade belongs to an older guide";
    EXPECT_EQ(n.guideL()->text(), QStringLiteral("two"));
    fades[1]();
    EXPECT_TRUE(n.guide()->isHidden());
}

TEST_F(KbCards, ThePageShowsTheStoppedBannerAndTheOverlayHint) {
    auto l = open("kb");
    page::PreviewNotices& n = *l->page->regions().notices;
    l->page->tick();
    EXPECT_FALSE(n.banner()->isHidden());
    EXPECT_EQ(n.bannerT()->text(), QStringLiteral("已停止播放"));
    EXPECT_TRUE(n.keyHint()->isHidden());
    l->play(plainAmbient());
    std::optional<ReactiveEffect> press;
    // There is no break, so the last effect that isn't ambient is taken. The optional stays empty
    // if there is none, and the assertion then stops the test before it is dereferenced.
    for (const auto& e : LightsCatalog::allReactives()) {
        if (!e.ambient) press = e;
    }
    ASSERT_TRUE(press);
    l->setOverlay(*press);
    // The notices are brought up to date by the tick, so it has to follow both play and
    // setOverlay.
    l->page->tick();
    EXPECT_TRUE(n.banner()->isHidden());
    EXPECT_FALSE(n.keyHint()->isHidden());
    EXPECT_EQ(n.keyHintL()->text(), QStringLiteral("叠加已开启 · 敲击键盘即可预览"));
}

}  // namespace
}  // namespace ovik::lightstest
