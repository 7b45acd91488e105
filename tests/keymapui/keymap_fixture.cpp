/*
 * Registers one fake keyboard store for the whole test binary and drives the process-wide keymap
 * window with synthetic clicks and keys. The environment fills the slot that store() and
 * mainThreadListings() read before the first test starts. Window, engine and access checker are
 * shared by all tests, so SetUp and TearDown both put back an empty configuration. Helpers that
 * change something call settle(), which runs main-thread jobs until the engine's apply has
 * reported; clickCap and showLayer only click. Fatal assertions inside a helper end that helper
 * alone, so a caller that must stop wraps the call in ASSERT_NO_FATAL_FAILURE.
 */
#include "keymapui/keymap_fixture.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <atomic>

#include "keymapui/km_pickers.h"
#include "keymapui/km_targets.h"
#include "platform/threads/thread_check.h"
#include "ui/opts_controls.h"

namespace ovik::kmtest {

namespace {

// The keyboards of the seat, which counts every listing the GUI thread makes
// itself: in the program a listing is a scan of the input devices.
class ListingStore final : public platform::LocalKeyMappingStore {
  public:
    // Listings from other threads pass through uncounted, so a test can tell whether the GUI
    // thread did the scan itself.
    std::vector<platform::KeyMappingService> services() const override {
        if (platform::isMainThread()) ++onMain;
        return LocalKeyMappingStore::services();
    }
    // Mutable because services() is const, atomic because listings may come from several threads.
    mutable std::atomic<int> onMain{0};
};

// Null until StoreEnvironment::SetUp has run, so mainThreadListings(), which dereferences it, must
// not be called before that.
std::shared_ptr<ListingStore>& slot() {
    static std::shared_ptr<ListingStore> s;
    return s;
}

// Installs the store before any test reaches the engine, which keeps the
// store it was made with.
class StoreEnvironment final : public testing::Environment {
  public:
    void SetUp() override {
        auto s = std::make_shared<ListingStore>();
        platform::KeyMappingService svc;
        svc.id = kTestKeyboard;
        // Vendor 0x3151 and product 0x4015 have to agree with kTestId, "3151:4015", by which
        // openOn() looks the keyboard up.
        svc.vendorId = 0x3151;
        svc.productId = 0x4015;
        svc.locationId = 1;
        svc.product = "Ovik 测试键盘";
        s->addService(svc);
        platform::installKeyMappingStore(s);
        slot() = s;
        KeymapEngine::setSharedWriteClock(&writeClock());
    }
};

// Initialising this variable is what registers the environment; googletest takes ownership of the
// object and deletes it.
[[maybe_unused]] testing::Environment* const kStore =
    testing::AddGlobalTestEnvironment(new StoreEnvironment);

}  // namespace

std::shared_ptr<platform::LocalKeyMappingStore> store() {
    return slot();
}

// The count runs over the whole process and is not reset between tests, so compare a value taken
// before with one taken after.
int mainThreadListings() {
    return slot()->onMain.load();
}

platform::FakeClock& writeClock() {
    // Never destroyed: the engine's queue reads it until the process ends.
    static auto* clock = new platform::FakeClock();
    return *clock;
}

std::shared_ptr<const Board> board(const std::string& id, const std::string& title, int vid,
                                   int pid) {
    // The id becomes part of the prefix: "kmtest" gives "lights.kmtest.".
    return std::make_shared<Board>(id, title, KeyMap::k99(), vid, pid, -1, "lights." + id + ".",
                                   Board::LinkFactory{}, [] { return false; });
}

void KeymapWindow::SetUp() {
    testing_support::guiApp();
    platform::setInputAccessForTesting(true);
    KMAccess::fakeMissing = false;
    testBoard_ = board("kmtest", "测试键盘 T1", 0x1234, 0x5678);
    engine().setBoards({testBoard_});
    // Replaces the whole configuration, since the engine outlives each test and would carry over
    // the mappings of the one before.
    engine().update([](KMConfig& c) { c = KMConfig(); });
    settle();
}

// A derived fixture that installed its own tap backends calls this before restoring the old ones,
// so the apply of the emptied configuration finishes while its backends are still in place.
void KeymapWindow::TearDown() {
    if (KMPopover* p = ui().popover()) p->performClose();
    if (KMPopover* p = ui().cheatPop()) p->performClose();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(0);
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) m->close();
    }
    if (ui().window()) ui().window()->close();
    engine().update([](KMConfig& c) { c = KMConfig(); });
    settle();
    // No check of this test's access answers in the next one.
    waitForAccess();
    platform::resetInputAccessForTesting();
}

void KeymapWindow::acceptFile(QFileDialog* panel, const std::filesystem::path& file) {
    ASSERT_NE(panel, nullptr);
    panel->selectFile(QString::fromStdString(file.string()));
    QPushButton* go = nullptr;
    for (QDialogButtonBox* box : panel->findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* b : box->buttons()) {
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                go = qobject_cast<QPushButton*>(b);
        }
    }
    ASSERT_NE(go, nullptr);
    QTest::mouseClick(go, Qt::LeftButton);
    settle();
}

// The first drain and event pass let a click take effect, which may start an apply; the wait then
// polls for up to 20 seconds. A timeout is a non-fatal failure, so the test goes on.
void KeymapWindow::settle() {
    platform::drainMainQueue();
    QCoreApplication::processEvents();
    // The engine looks at the machine and asks the tap on a queue of its
    // own; its answer comes back as a main-thread job.
    const bool reported = QTest::qWaitFor(
        [this] {
            platform::drainMainQueue();
            return !engine().applyPending();
        },
        20000);
    EXPECT_TRUE(reported) << "the key map's apply never reported";
    // Runs whatever was queued while the last answer was being handled.
    platform::drainMainQueue();
}

void KeymapWindow::waitForAccess() {
    // A check asked for during another runs after it: wait for the last.
    while (KMAccess::shared().checking()) {
        QSignalSpy spy(&KMAccess::shared(), &KMAccess::changed);
        ASSERT_TRUE(spy.wait(20000)) << "no answer from the access check";
    }
}

void KeymapWindow::openOn(const std::string& id, std::shared_ptr<const Board> prefer) {
    ui().open(prefer ? prefer : testBoard_, true);
    // The keyboards are listed away from the GUI thread: the list follows
    // once the engine's look is back.
    settle();
    waitForAccess();
    // The keyboard is picked in the list's menu.
    const auto& t = ui().targets();
    // The index in the target list serves as the menu index too: a target at index 1 is the menu's
    // second action. An id already selected needs no click, and an unknown one is caught by the
    // assertions below.
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].id != id || ui().header().devPop()->selected() == int(i)) continue;
        QTest::mouseClick(ui().header().devPop(), Qt::LeftButton, {}, QPoint(10, 10));
        QMenu* m = ui().header().devPop()->openMenu();
        ASSERT_NE(m, nullptr);
        QAction* a = m->actions().at(int(i));
        QTest::mouseClick(m, Qt::LeftButton, {}, m->actionGeometry(a).center());
        settle();
        break;
    }
    ASSERT_TRUE(ui().target());
    ASSERT_EQ(ui().target()->id, id);
    ui().window()->resize(1000, 680);
    // Lays the window out now rather than at a later event, so cap rectangles read next belong to
    // the new size.
    ui().window()->layout()->activate();
    // The window keeps the layer it showed last; every test starts on the
    // default one.
    showLayer(false);
}

// An unknown usage gives an empty rectangle, which clickCap() turns into a failure.
QRectF KeymapWindow::capRect(int64_t usage) const {
    KMBoardView* b = KeymapUI::shared().board();
    for (const KeySlot& k : b->keys()) {
        if (kmUsage(k) == usage) return b->rect(k);
    }
    return {};
}

// An unknown usage gives a default Cap and no failure.
KMBoardView::Cap KeymapWindow::capOf(int64_t usage) const {
    KMBoardView* b = KeymapUI::shared().board();
    for (const KeySlot& k : b->keys()) {
        if (kmUsage(k) == usage) return b->cap(k);
    }
    return {};
}

void KeymapWindow::clickCap(int64_t usage) {
    const QRectF r = capRect(usage);
    ASSERT_FALSE(r.isEmpty()) << "no cap for usage " << usage;
    QTest::mouseClick(ui().board(), Qt::LeftButton, {}, r.center().toPoint());
}

void KeymapWindow::mapToEsc(int64_t usage) {
    ASSERT_NO_FATAL_FAILURE(clickCap(usage));
    KMEditor* e = editor();
    ASSERT_NE(e, nullptr);
    pickFromList(e->keyPop(), QStringLiteral("esc"));
    QTest::mouseClick(e->button(QStringLiteral("确定")), Qt::LeftButton);
    // Once this returns the mapping is applied: mapToEsc(0x39) leaves usage 41 under key "57"
    // (0x39 in decimal) in the saved file.
    settle();
}

// Returns a value, so it cannot use ASSERT; callers check for null themselves before using the
// result.
KMEditor* KeymapWindow::editor() {
    KMEditor* e = ui().editor();
    EXPECT_NE(e, nullptr) << "no key editor shown";
    if (e != nullptr) {
        EXPECT_TRUE(ui().popover()->shown());
    }
    return e;
}

QMessageBox* KeymapWindow::dialog(const char* kind) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible() && box->objectName() == QLatin1String(kind)) return box;
    }
    return nullptr;
}

void KeymapWindow::answer(QMessageBox* box, const QString& button) {
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == button) {
            QTest::mouseClick(b, Qt::LeftButton);
            settle();
            // Stops at the first match, as the click may have closed the box whose buttons are
            // being walked.
            return;
        }
    }
    FAIL() << "no button " << button.toStdString();
}

// A disabled entry "A" is listed as "A ×" and a separator as "—"; without a menu the list is
// empty. pickMenu() compares the bare text, without the mark.
QStringList KeymapWindow::menuTexts() {
    QStringList out;
    QMenu* m = ui().keyMenu();
    if (m == nullptr) return out;
    for (QAction* a : m->actions()) {
        out << (a->isSeparator() ? QStringLiteral("—")
                                 : a->text() + (a->isEnabled() ? QString() : QStringLiteral(" ×")));
    }
    return out;
}

void KeymapWindow::pickMenu(const QString& text) {
    QMenu* m = ui().keyMenu();
    ASSERT_NE(m, nullptr);
    for (QAction* a : m->actions()) {
        if (a->text() == text) {
            QTest::mouseClick(m, Qt::LeftButton, {}, m->actionGeometry(a).center());
            settle();
            return;
        }
    }
    FAIL() << "no menu entry " << text.toStdString();
}

void KeymapWindow::clickTab(KMEditor* e, const std::string& id) {
    const auto& ids = e->tabIDs();
    const auto at = std::find(ids.begin(), ids.end(), id);
    ASSERT_NE(at, ids.end()) << id;
    SegmentedRow* tabs = e->tabs();
    // Takes the tabs as equally wide: with 5 tabs over 400 pixels w is 80, and index 2 is clicked
    // at 2.5 * 80 = 200, the middle of the third.
    const double w = double(tabs->width()) / double(ids.size());
    const int i = int(at - ids.begin());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(int((i + 0.5) * w), tabs->height() / 2));
    settle();
    // The loop turned: the editor is the one shown now.
    KMEditor* shown = ui().editor();
    // The editor may have been replaced by now, so callers fetch it again with editor() instead of
    // keeping the pointer they passed in.
    ASSERT_NE(shown, nullptr) << "the key editor closed";
    ASSERT_EQ(shown->tab(), id);
}

void KeymapWindow::showLayer(bool fn) {
    KMPillSeg* seg = ui().layers().layerSeg();
    // Segment 0 is the base layer, segment 1 the Fn layer.
    QTest::mouseClick(seg, Qt::LeftButton, {}, seg->segmentRect(fn ? 1 : 0).center().toPoint());
}

void KeymapWindow::pickFromList(KMKeyField* field, const QString& query) {
    KMEditor* e = editor();
    ASSERT_NE(e, nullptr);
    KMTextButton* list = nullptr;
    for (KMTextButton* b : e->findChildren<KMTextButton*>()) {
        if (b->title() == QStringLiteral("从列表选…") && !b->isHidden()) list = b;
    }
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list, Qt::LeftButton);
    auto* picker = qobject_cast<KMKeyPicker*>(e->pickPop()->content());
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(e->pickPop()->shown());
    // Typed, or (for words no key spells) given as an input method does.
    bool ascii = true;
    for (QChar c : query) ascii = ascii && c.unicode() < 128;
    if (ascii) {
        QTest::keyClicks(picker->search(), query);
    } else {
        picker->search()->insert(query);
    }
    // Return takes the pick and closes the list; the mapping is stored only once the caller clicks
    // 确定.
    QTest::keyClick(picker->search(), Qt::Key_Return);
    EXPECT_FALSE(e->pickPop()->shown()) << "a pick closes the list";
    (void)field;
}

}  // namespace ovik::kmtest
