// The media parts of the lights page: the game pop-over, the screen-region
// button and the music card's application filter, with its list taken off
// the GUI thread.
#include "lights/page_media.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <atomic>

#include "effects/meters.h"
#include "effects/option_store.h"
#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_pops.h"
#include "media/game_panel.h"
#include "media/region_picker.h"
#include "support/deadline.h"
#include "support/gui_app.h"
#include "ui/buttons.h"

namespace ovik::lightstest {
namespace {

// Drives the application filter, the game pop-over and the region button through a page, and reads
// the outcome from widgets, settings and the shared AudioMeter. The rows for a snapshot are
// checked first as a plain function; the page test then supplies a snapshot through setSource,
// starts it with fetch and runs its hand-over with settle before the page lists it. Source and
// clock are process-wide hooks, which AppFilter clears after each test. The pointer kept here is
// set only if ensureGui had to create the QApplication, and it is deleted once all tests have run.
QApplication*& ownApp() {
    static QApplication* app = nullptr;
    return app;
}

// An environment's TearDown runs after the last test but before static objects are destroyed, so
// the application does not outlive main. The pointer stays null when the application came from
// elsewhere, and deleting null does nothing.
class OwnAppTeardown final : public testing::Environment {
  public:
    void TearDown() override {
        delete ownApp();
        ownApp() = nullptr;
    }
};
// Registered during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest owns the object and
// deletes it, so nothing here may.
[[maybe_unused]] testing::Environment* const kOwnAppTeardown =
    testing::AddGlobalTestEnvironment(new OwnAppTeardown);

void ensureGui() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) return;
    // QApplication keeps a reference to argc and uses argv for its whole life, so these must be
    // static and not locals of this call.
    static int argc = 1;
    static char name[] = "test_lights";
    static char* argv[] = {name, nullptr};
    ownApp() = new QApplication(argc, argv);
}

using testing_support::draw;

using audioapps::AudioApp;
using Stream = platform::AudioCapture::Stream;

// Gives a recognisable name, so a row shows whether its name came from this lookup or from the
// snapshot.
std::string nameOf(const std::string& id) {
    return "name of " + id;
}

TEST(AudioAppList, RowsForASnapshot) {
    struct Case {
        const char* what;
        audioapps::Snap snap;
        std::vector<std::string> chosen;
        std::vector<AudioApp> want;
    };
    // Each wanted row is id, name, whether it runs and whether it sounds. Chosen applications come
    // before the others: in the second case Delta precedes Alpha. There b.app drops out for having
    // no stream, while c.app stays because the stream of c.app.helper counts as its own, though
    // silent. In the third case z.app is absent from the snapshot, so it takes its name from
    // nameOf and is marked as not running.
    const std::vector<Case> cases = {
        {"no streams: every application, none sounding",
         {{}, {{"b.app", "Beta"}, {"a.app", "Alpha"}}},
         {},
         {{"a.app", "Alpha", true, false}, {"b.app", "Beta", true, false}}},
        {"with streams: an application without one is left out unless chosen",
         {{{1, 10, "a.app", true}, {2, 11, "c.app.helper", false}},
          {{"a.app", "Alpha"}, {"b.app", "Beta"}, {"c.app", "Gamma"}, {"d.app", "Delta"}}},
         {"d.app"},
         {{"d.app", "Delta", true, false},
          {"a.app", "Alpha", true, true},
          {"c.app", "Gamma", true, false}}},
        {"a chosen application that quit stays, named from the cache",
         {{{1, 10, "a.app", false}}, {{"a.app", "Alpha"}}},
         {"z.app", "a.app"},
         {{"a.app", "Alpha", true, false}, {"z.app", "name of z.app", false, false}}},
        {"sounding through a sub-process",
         {{{4, 12, "a.app.tab", true}}, {{"a.app", "Alpha"}}},
         {},
         {{"a.app", "Alpha", true, true}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audioapps::list(c.snap, c.chosen, nameOf), c.want) << c.what;
    }
}

class AppFilter : public LightsFixture {
  protected:
    void SetUp() override {
        ensureGui();
        LightsFixture::SetUp();
        // The lambda holds this fixture's address, so TearDown has to unset it before the fixture
        // is destroyed.
        audioapps::setClock([this] { return clock.now(); });
    }
    void TearDown() override {
        audioapps::setSource({});
        audioapps::setClock({});
        for (auto& l : made) l->page.reset();
        LightsFixture::TearDown();
    }
    // Waits for the snapshot thread's hand-over and runs it.
    static void settle(const std::shared_future<void>& f) {
        // An invalid future means that no fetch was started; then there is nothing to wait for and
        // only the queue is drained.
        if (f.valid()) {
            EXPECT_TRUE(testing_support::ready(f, "the snapshot thread's hand-over"));
        }
        // The future being ready only means the snapshot thread is done; its result takes effect
        // when the main queue runs here.
        platform::drainMainQueue();
    }
};

TEST_F(AppFilter, TicksAreStoredInOrderAndReachTheMeter) {
    audioapps::toggle("a.app", true);
    audioapps::toggle("b.app", true);
    audioapps::toggle("a.app", false);
    audioapps::toggle("a.app", true);
    // The stored list goes a; a, b; b; b, a. Unticking removes the entry and ticking appends it.
    EXPECT_EQ(audioapps::chosen(), (std::vector<std::string>{"b.app", "a.app"}))
        << "ticked again: one entry, at the end";

    auto& meter = AudioMeter::shared();
    audioapps::setOnlyApps(true);
    // Setting the mode does not reach the meter in this test by itself, so the filter is applied
    // after each change.
    LightsProcess::applyAudioFilter();
    EXPECT_TRUE(meter.filterOn());
    audioapps::setOnlyApps(false);
    LightsProcess::applyAudioFilter();
    EXPECT_FALSE(meter.filterOn()) << "all sound";
    audioapps::setOnlyApps(true);
    // Writes the empty choice straight to the settings while the mode stays on, since the filter
    // needs both the mode and at least one application.
    S().setValue("lights.audioApps", QVariant(QStringList{}));
    LightsProcess::applyAudioFilter();
    EXPECT_FALSE(meter.filterOn()) << "only ticked, but none ticked: all sound";
}

TEST_F(AppFilter, ThePageListsTheSnapshotAndItsChecksSetTheFilter) {
    // Atomic because the source counts on the snapshot thread while the test reads on its own.
    std::atomic<int> taken{0};
    audioapps::setSource([&taken] {
        ++taken;
        audioapps::Snap s;
        s.procs = {{1, 10, "org.player", true}, {2, 11, "org.chat", false}};
        s.apps = {{"org.player", "Player"}, {"org.chat", "Chat"}};
        return s;
    });
    // The snapshot is taken off the GUI thread; a request while one runs
    // is dropped.
    auto first = audioapps::fetch({});
    ASSERT_TRUE(first.valid());
    EXPECT_TRUE(audioapps::busy());
    // A dropped request shows as an invalid future.
    EXPECT_FALSE(audioapps::fetch({}).valid());
    settle(first);
    ASSERT_FALSE(audioapps::busy());
    // The time comes from the fixture's clock, which nothing moves here, so exact equality holds.
    EXPECT_EQ(audioapps::snapAt(), clock.now());
    auto l = make("kb");
    l->opener.showPreview();
    PageMedia& media = *l->page->regions().media;
    media.refreshApps(true, false);
    auto checks = media.appChecks();
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0]->id(), "org.chat") << "by name";
    EXPECT_FALSE(checks[0]->isEnabled()) << "all sound: the checks are off";

    const std::string key = media.appsKey();
    media.refreshApps(true, false);
    EXPECT_EQ(media.appsKey(), key);
    // Compares widget addresses: with an equal key the same check boxes stay, not merely equal
    // ones.
    EXPECT_EQ(media.appChecks()[0], checks[0]) << "unchanged list: rows kept";

    media.appsModeChanged(true);
    EXPECT_TRUE(S().boolean("lights.audioOnlyApps", false));
    // Fetched again after each change, as the rows may have been rebuilt and the old pointers must
    // not be used.
    checks = media.appChecks();
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_TRUE(checks[1]->isEnabled());
    checks[1]->click();
    EXPECT_EQ(audioapps::chosen(), std::vector<std::string>{"org.player"});
    EXPECT_TRUE(AudioMeter::shared().filterOn());
    checks = media.appChecks();
    ASSERT_EQ(checks.size(), 2u);
    // org.player was second by name; being chosen moves it ahead of org.chat.
    EXPECT_EQ(checks[0]->id(), "org.player") << "ticked first";
    EXPECT_TRUE(checks[0]->isChecked());
    // A lower bound only, since the page may have asked for further snapshots.
    EXPECT_GE(taken.load(), 1);
    media.appsModeChanged(false);
    EXPECT_FALSE(AudioMeter::shared().filterOn());
    QCoreApplication::processEvents();
    for (qreal dpr : {1.0, 2.0}) {
        QWidget* stack = media.appsStack();
        // The floor of 40 keeps the picture from being empty when the size hint is small.
        stack->resize(288, std::max(40, stack->sizeHint().height()));
        EXPECT_FALSE(draw(*stack, dpr).isNull());
    }
}

TEST_F(AppFilter, TheGamePageShowsThePanel) {
    auto l = make("kb");
    l->opener.showPreview();
    LightsPage& page = *l->page;
    EXPECT_FALSE(page.regions().media->hasGamePanel()) << "made on first use";
    page.openPop(3);
    ASSERT_EQ(page.regions().pops->index(), 3);
    ASSERT_TRUE(page.regions().media->hasGamePanel());
    EXPECT_TRUE(S().boolean("lights.seenGameTab", false));
    const auto& sections = page.regions().media->gamePanel().sections();
    ASSERT_FALSE(sections.empty());
    for (QWidget* s : sections) {
        EXPECT_TRUE(s->isVisibleTo(s->window())) << "shown in the pop-over";
        // The sections must live in the pop-over's window; merely being visible inside the page's
        // would not do.
        EXPECT_NE(s->window(), page.window()) << "in the pop-over's own window";
    }
    // The refresh tells the panel that nothing plays.
    page.tick();
    EXPECT_TRUE(page.regions().media->gamePanel().needPlay);
    l->play(plainAmbient());
    // The panel learns of playback from the refresh, so a tick follows play before needPlay is
    // read.
    page.tick();
    EXPECT_FALSE(page.regions().media->gamePanel().needPlay);
    for (qreal dpr : {1.0, 2.0}) {
        QWidget& pop = *sections.front()->window();
        const QImage img = draw(pop, dpr);
        // The picture is measured in device pixels, so its width doubles at a ratio of 2.
        EXPECT_EQ(img.width(), static_cast<int>(pop.width() * dpr));
    }
    page.openPop(3);
    EXPECT_EQ(page.regions().pops->index(), -1) << "a second click closes it";
    page.openPop(3);
    EXPECT_EQ(page.regions().pops->index(), 3) << "and it opens again with the same panel";
}

// The second button argument is the set still held, hence none on release. One point serves as
// both local and global position.
QMouseEvent mouse(QEvent::Type type, QPointF p) {
    return QMouseEvent(type, p, p, Qt::LeftButton,
                       type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                       Qt::NoModifier);
}

TEST_F(AppFilter, ScreenLooksGetTheRegionButtonAndItsPickReachesTheirOptions) {
    auto l = make("kb");
    l->opener.showPreview();
    LightsPage& page = *l->page;
    PillButton* b = page.regions().media->regionButton();
    l->play(plainAmbient());
    page.tick();
    EXPECT_FALSE(b->isVisibleTo(page.window()));
    std::optional<ReactiveEffect> screen;
    // Takes the first effect that uses the screen, so the test depends on no particular effect
    // name.
    for (const auto& e : LightsCatalog::allReactives()) {
        if (e.screen) {
            screen = e;
            break;
        }
    }
    ASSERT_TRUE(screen);
    l->play(*screen);
    page.tick();
    EXPECT_TRUE(b->isVisibleTo(page.window()));
    b->click();
    QWidget* view = ScreenRegionPicker::window();
    ASSERT_NE(view, nullptr);
    const QSizeF sz = view->size();
    // Drags from 25 % across and 50 % down to 75 % and 100 %, which is stored in whole percent: x
    // = 25, w = 75 - 25 = 50, h = 100 - 50 = 50.
    QMouseEvent down = mouse(QEvent::MouseButtonPress, {sz.width() * 0.25, sz.height() * 0.5});
    QCoreApplication::sendEvent(view, &down);
    QMouseEvent move = mouse(QEvent::MouseMove, {sz.width() * 0.75, sz.height()});
    QCoreApplication::sendEvent(view, &move);
    QMouseEvent up = mouse(QEvent::MouseButtonRelease, {sz.width() * 0.75, sz.height()});
    QCoreApplication::sendEvent(view, &up);
    // Releasing the button finishes the pick and closes the picker.
    EXPECT_EQ(ScreenRegionPicker::window(), nullptr);
    // The options are stored per board, so the keys are built with this board's prefix.
    const std::string P = l->board->prefix;
    EXPECT_EQ(S().text(storeKey("lights.screen.region", P), ""), "6");
    EXPECT_EQ(S().number(storeKey("lights.screen.x", P), -1), 25);
    EXPECT_EQ(S().number(storeKey("lights.screen.w", P), -1), 50);
    EXPECT_EQ(S().number(storeKey("lights.screen.h", P), -1), 50);
}

}  // namespace
}  // namespace ovik::lightstest
