// Light shows and zoned effects managed from the lights page the way the
// user does it: the effect list's context menu on a row, deleting them while
// boards play them, the list's show sections and add lines, and the show
// panel behind the rail's button.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "light_show/light_show_store.h"
#include "light_show/show_share.h"
#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_impl.h"
#include "lights/page_look.h"
#include "lights/page_pops.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "showui/show_editor.h"
#include "showui/show_panel.h"
#include "showui/show_ui_env.h"
#include "support/full_show_store.h"
#include "support/gate.h"
#include "support/gui_app.h"
#include "support/click.h"
#include "support/ink.h"
#include "support/page_rows.h"
#include "support/pump_until.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/rail_button.h"
#include "ui/scroll_views.h"
#include "zones/custom_fx_store.h"
#include "zonesui/custom_fx_editor.h"

namespace ovik::lightstest {
namespace {

namespace LS = LightShowStore;
namespace fs = std::filesystem;

class Shows : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
        clearShows();
    }
    void TearDown() override {
        for (auto& l : made) {
            if (auto* e = l->shows.showEditor()) delete e;
            l->page.reset();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clearShows();
        LightsFixture::TearDown();
    }
    static void clearShows() {
        for (const auto& k : S().keys()) {
            if (k.starts_with(LS::key())) S().remove(k);
        }
        LS::resetForTesting();
    }

    static std::string zone(const std::string& name) {
        CustomDef d;
        d.name = name;
        d.zones.push_back({"z", {CustomDef::KeyId::hid(4)}, "纯色", 1, std::string("#00FF00")});
        return CustomFxStore::shared().put(d, std::nullopt);
    }

    // The page of `l`, shown off screen.
    static LightsPage& pageOf(const std::shared_ptr<Lights>& l) {
        l->opener.showPreview();
        return *l->page;
    }

    // Searches the list for `text` and answers the line of the effect
    // named `effect` (-1 when it is not listed).
    static int lineOf(LightsPage& p, const std::string& text, const std::string& effect) {
        p.column().search()->setText(QString::fromStdString(text));
        const auto list = ShowBinding::sharedList();
        for (size_t i = 0; i < p.column().rows().size(); ++i) {
            const auto& r = p.column().rows()[i];
            if (r.kind == page::Row::Kind::reactive && r.index >= 0 &&
                size_t(r.index) < list->size() && (*list)[size_t(r.index)].name == effect) {
                return int(i);
            }
        }
        return -1;
    }

    // A right click on a line of the list (-1: below the last line), and
    // the menu it opened.
    static QMenu* rightClick(LightsPage& p, int line) {
        QListWidget* t = p.column().table();
        QPoint at(10, t->viewport()->height() - 2);
        if (line >= 0) {
            t->scrollToItem(t->item(line));
            at = t->visualItemRect(t->item(line)).center();
        }
        for (QMenu* old : t->findChildren<QMenu*>()) delete old;
        QContextMenuEvent ev(QContextMenuEvent::Mouse, at, t->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(t->viewport(), &ev);
        const auto menus = t->findChildren<QMenu*>();
        return menus.empty() ? nullptr : menus.back();
    }

    static std::vector<std::string> titles(QMenu* m) {
        std::vector<std::string> out;
        for (QAction* a : m->actions()) {
            out.push_back(a->isSeparator() ? "—" : a->text().toStdString());
        }
        return out;
    }

    static void trigger(QMenu* m, const std::string& title) {
        for (QAction* a : m->actions()) {
            if (a->text().toStdString() == title) {
                ASSERT_TRUE(a->isEnabled()) << title;
                a->trigger();
                m->close();
                return;
            }
        }
        ADD_FAILURE() << "no menu item " << title;
    }

    // Answers the open confirmation of the page with the button titled so.
    static void answer(LightsPage& p, const QString& button) {
        const auto boxes = p.window()->findChildren<QMessageBox*>();
        ASSERT_FALSE(boxes.empty());
        for (QAbstractButton* b : boxes.back()->buttons()) {
            if (b->text() == button) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no button " << button.toStdString();
    }
};

TEST_F(Shows, TheContextMenuFollowsTheRowUnderTheMouse) {
    auto l = make("menu");
    LightsPage& p = pageOf(l);
    ShowDef user;
    user.name = "menu-user-show";
    user.music = true;
    user.segs = {{"频谱柱·光谱", 5}};
    const std::string stored = LS::put(user, std::nullopt).value();
    const std::string z = zone("menu-zone");
    ShowBinding::cfxChanged();
    ShowBinding::lsChanged();

    const std::vector<std::string> news = {"新建灯光秀…", "新建音乐灯光秀…", "新建分区灯效…"};
    const auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), news.begin(), news.end());
        return head;
    };
    struct Case {
        std::string search, effect;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"流星破晓", "流星破晓", news},
        {z, CustomFxStore::prefix + z, with({"编辑分区灯效…", "复制一份", "删除", "—"})},
        {stored, LS::effectName(stored), with({"编辑音乐灯光秀…", "复制一份", "删除", "—"})},
        {"星河漫游", "灯光秀:星河漫游", with({"编辑灯光秀…", "复制一份", "—"})},
    };
    for (const Case& c : cases) {
        const int line = lineOf(p, c.search, c.effect);
        ASSERT_GE(line, 0) << c.effect;
        QMenu* m = rightClick(p, line);
        ASSERT_NE(m, nullptr) << c.effect;
        EXPECT_EQ(titles(m), c.want) << c.effect;
    }
    // Below the last line: only the new items.
    p.column().search()->setText(QStringLiteral("星河漫游"));
    QMenu* none = rightClick(p, -1);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(titles(none), news);
    // A built-in show the user changed offers its restore, which works.
    auto changed = LS::def(std::string("星河漫游"))->clone();
    changed->segs.push_back({"流星破晓", 3});
    LS::put(*changed, std::string("星河漫游"));
    ShowBinding::lsChanged();
    QMenu* m = rightClick(p, lineOf(p, "星河漫游", "灯光秀:星河漫游"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(titles(m), with({"编辑灯光秀…", "复制一份", "还原默认", "—"}));
    trigger(m, "还原默认");
    EXPECT_FALSE(LS::modified("星河漫游"));
    // A zoned effect's row offers its editor.
    QMenu* zm = rightClick(p, lineOf(p, z, CustomFxStore::prefix + z));
    for (QAction* a : zm->actions()) {
        if (a->text() == QStringLiteral("编辑分区灯效…") ||
            a->text() == QStringLiteral("新建分区灯效…")) {
            EXPECT_TRUE(a->isEnabled());
        }
        if (a->text() == QStringLiteral("编辑音乐灯光秀…") ||
            a->text() == QStringLiteral("新建灯光秀…")) {
            EXPECT_TRUE(a->isEnabled());
        }
    }
    CustomFxStore::shared().remove(z);
}

TEST_F(Shows, DeletingAZonedEffectFromTheMenuMovesEveryBoardThatPlaysIt) {
    auto a = make("da");
    auto b = make("db");
    auto c = make("dc");
    const std::string z = zone("doomed-zone");
    ShowBinding::cfxChanged();
    const std::string effect = CustomFxStore::prefix + z;
    for (const auto& l : {a, b}) {
        const auto e = l->reactiveNamed(effect);
        ASSERT_TRUE(e);
        l->play(*e);
    }
    const ReactiveEffect other = plainAmbient();
    c->play(other);

    LightsPage& p = pageOf(a);
    QMenu* m = rightClick(p, lineOf(p, z, effect));
    ASSERT_NE(m, nullptr);
    trigger(m, "删除");
    EXPECT_FALSE(CustomFxStore::shared().def(z));
    for (const auto& l : {a, b}) {
        EXPECT_EQ(l->player->state().currentName(), ShowBinding::kFallbackEffect) << l->board->id;
        EXPECT_EQ(S().text(l->board->prefix + "last"),
                  std::string("反应式:") + ShowBinding::kFallbackEffect);
    }
    EXPECT_EQ(c->player->state().currentName(), other.name) << "a board on another effect stays";
}

TEST_F(Shows, DuplicatingPlaysTheCopyAndDeletingAsksThenMovesThePlayingBoards) {
    auto a = make("sa");
    auto b = make("sb");
    ShowDef d;
    d.name = "doomed-show";
    d.segs = {{"流星破晓", 4}};
    const std::string name = LS::put(d, std::nullopt).value();
    ShowBinding::lsChanged();
    const auto e = a->reactiveNamed(LS::effectName(name));
    ASSERT_TRUE(e);
    b->play(*e);
    b->stop();  // holds it, but stopped

    LightsPage& p = pageOf(a);
    QMenu* m = rightClick(p, lineOf(p, name, e->name));
    ASSERT_NE(m, nullptr);
    trigger(m, "复制一份");
    const auto playing = a->player->state().currentName();
    ASSERT_TRUE(playing);
    EXPECT_EQ(*playing, LS::effectName(name + " 副本"));
    EXPECT_FALSE(LS::builtinNames().contains(*LS::displayName(*playing)));

    a->play(*e);
    m = rightClick(p, lineOf(p, name, e->name));
    ASSERT_NE(m, nullptr);
    trigger(m, "删除");
    // "取消" in the confirmation keeps everything.
    answer(p, QStringLiteral("取消"));
    EXPECT_TRUE(LS::def(name));
    m = rightClick(p, lineOf(p, name, e->name));
    trigger(m, "删除");
    answer(p, QStringLiteral("删除"));
    EXPECT_FALSE(LS::def(name));
    EXPECT_EQ(a->player->state().currentName(), ShowBinding::kFallbackEffect);
    EXPECT_FALSE(b->player->state().playing()) << "a stopped board stays stopped";
}

// The line of the effect list that reads `text`; -1 when none or several do.
int lineReading(LightsPage& p, const char* text) {
    const auto found = p.column().table()->findItems(QString::fromUtf8(text), Qt::MatchExactly);
    return found.size() == 1 ? p.column().table()->row(found.front()) : -1;
}

// A show deleted from the list's menu leaves the list's lines as they were
// until the list's own turn comes, while the store already holds every show
// after it one place earlier. Meanwhile a click on a line plays the show the
// line shows, and a line's menu acts on the show it shows.
TEST_F(Shows, ALineUsedBeforeTheListFollowsADeletionActsOnTheShowItShows) {
    auto l = make("between");
    for (const char* n : {"甲场", "乙场", "丙场", "丁场"}) {
        ShowDef d;
        d.name = n;
        d.segs = {{"流星破晓", 4}};
        ASSERT_EQ(LS::put(d, std::nullopt).value(), n);
    }
    ShowBinding::lsChanged();
    LightsPage& p = pageOf(l);
    ASSERT_TRUE(testing_support::waitForRows(p));
    const auto line = [&p](const char* text) { return lineReading(p, text); };
    const auto remove = [&](const char* name) {
        QMenu* m = rightClick(p, line(name));
        ASSERT_NE(m, nullptr);
        trigger(m, "删除");
        answer(p, QStringLiteral("删除"));
        ASSERT_FALSE(LS::def(name));
        ASSERT_TRUE(p.rowsOwed()) << "the list follows in a turn of its own";
        ASSERT_GE(line(name), 0) << "the list still shows it";
    };

    remove("甲场");
    {
        // A left click on the line of 丙场, before any other event.
        QListWidget* t = p.column().table();
        const int at = line("丙场");
        ASSERT_GE(at, 0);
        const QRect r = t->visualItemRect(t->item(at));
        ASSERT_TRUE(t->viewport()->rect().contains(r)) << "in sight";
        const QPointF spot(r.left() + 80, r.center().y());
        QCursor::setPos(t->viewport()->mapToGlobal(spot.toPoint()));
        QMouseEvent press(QEvent::MouseButtonPress, spot, t->viewport()->mapToGlobal(spot),
                          Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(t->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, spot, t->viewport()->mapToGlobal(spot),
                            Qt::LeftButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(t->viewport(), &release);
    }
    EXPECT_EQ(l->player->state().currentName(), LS::effectName("丙场"));
    ASSERT_TRUE(testing_support::waitForRows(p));
    EXPECT_EQ(line("甲场"), -1);
    {
        QStringList selected;
        for (QListWidgetItem* it : p.column().table()->selectedItems()) selected << it->text();
        EXPECT_EQ(selected, QStringList{QStringLiteral("丙场")});
    }

    // The menu of the line of 丁场, whose place in the store now holds no show.
    remove("乙场");
    QMenu* m = rightClick(p, line("丁场"));
    ASSERT_NE(m, nullptr);
    trigger(m, "复制一份");
    EXPECT_EQ(l->player->state().currentName(), LS::effectName("丁场 副本"));
    EXPECT_TRUE(LS::def("丙场"));
    EXPECT_FALSE(LS::def("丙场 副本"));
}

// The list's pictures of the shows follow a change of the store: a show
// that stays as it was keeps the picture its line had, at its line's new
// place, with nothing drawn again; a show whose definition changed (a
// changed built-in show restored) gets a picture drawn anew.
TEST_F(Shows, AShowsPictureStaysWithItsLineUntilItsShowChanges) {
    auto l = make("pictures");
    const std::vector<std::pair<const char*, const char*>> made = {
        {"甲场", "流星破晓"}, {"乙场", "极光"}, {"丙场", "波浪·彩虹"}};
    for (const auto& [n, effect] : made) {
        ShowDef d;
        d.name = n;
        d.segs = {{effect, 4}};
        ASSERT_EQ(LS::put(d, std::nullopt).value(), n);
    }
    auto changed = LS::def(std::string("星河漫游"))->clone();
    changed->segs = {{"流星破晓", 6}};
    LS::put(*changed, std::string("星河漫游"));
    ShowBinding::lsChanged();
    LightsPage& p = pageOf(l);
    ASSERT_TRUE(testing_support::waitForRows(p));
    const auto line = [&p](const char* text) { return lineReading(p, text); };
    const auto picture = [&](const char* text) {
        const int at = line(text);
        return at < 0 ? QImage() : p.column().effectTable().lineThumb(at);
    };
    const std::vector<const char*> shown = {"甲场", "乙场", "丙场", "星河漫游"};
    ASSERT_TRUE(testing_support::pumpUntil([&] {
        return std::ranges::none_of(shown, [&](const char* n) { return picture(n).isNull(); });
    }));
    std::map<std::string, QImage> before;
    for (const char* n : shown) before[n] = picture(n);
    ASSERT_NE(before["乙场"].cacheKey(), before["丙场"].cacheKey());

    QMenu* m = rightClick(p, line("甲场"));
    ASSERT_NE(m, nullptr);
    trigger(m, "删除");
    answer(p, QStringLiteral("删除"));
    ASSERT_TRUE(testing_support::waitForRows(p));
    ASSERT_EQ(line("甲场"), -1);
    for (const char* n : {"乙场", "丙场", "星河漫游"}) {
        EXPECT_EQ(picture(n).cacheKey(), before[n].cacheKey()) << n << "'s picture is not its own";
    }

    m = rightClick(p, line("星河漫游"));
    ASSERT_NE(m, nullptr);
    trigger(m, "还原默认");
    ASSERT_TRUE(testing_support::waitForRows(p));
    ASSERT_TRUE(testing_support::pumpUntil([&] { return !picture("星河漫游").isNull(); }));
    EXPECT_NE(picture("星河漫游").cacheKey(), before["星河漫游"].cacheKey())
        << "the changed show's picture outlived it";
    EXPECT_NE(picture("星河漫游"), before["星河漫游"]);
    for (const char* n : {"乙场", "丙场"}) {
        EXPECT_EQ(picture(n).cacheKey(), before[n].cacheKey()) << n;
    }
}

// A copy the store has no room for: "复制一份" makes nothing, and says so on
// the page, for a zoned effect (its file holds 4 MiB) and for a light show
// (8 MiB), each stored here at more than half its store's limit.
TEST_F(Shows, ACopyTheFullStoreCannotTakeIsSaidOnThePage) {
    auto a = make("full");
    CustomDef big;
    big.name = "大分区";
    big.zones.push_back({"z", {CustomDef::KeyId::hid(4)}, std::string(2'200'000, 'x'), 1,
                         std::string("#00FF00")});
    const std::string z = CustomFxStore::shared().put(big, std::nullopt);
    ASSERT_TRUE(CustomFxStore::shared().def(z));
    ShowDef show;
    show.name = "大灯光秀";
    show.segs = {{std::string(4'300'000, 'y'), 4}};
    const std::string named = LS::put(show, std::nullopt).value();
    ShowBinding::cfxChanged();
    ShowBinding::lsChanged();
    LightsPage& p = pageOf(a);
    struct Row {
        std::string name, effect, why;
    };
    for (const Row& r : {Row{z, CustomFxStore::prefix + z, CustomFxStore::fullText()},
                         Row{named, LS::effectName(named),
                             "灯光秀已经存满了，先删掉几场不用的再存"}}) {
        SCOPED_TRACE(r.name);
        const auto zonesBefore = CustomFxStore::shared().names();
        const auto showsBefore = LS::shows().size();
        const auto playing = a->player->state().currentName();
        QMenu* m = rightClick(p, lineOf(p, r.name, r.effect));
        ASSERT_NE(m, nullptr);
        trigger(m, "复制一份");
        QCoreApplication::processEvents();
        EXPECT_EQ(CustomFxStore::shared().names(), zonesBefore);
        EXPECT_EQ(LS::shows().size(), showsBefore);
        EXPECT_EQ(a->player->state().currentName(), playing);
        QMessageBox* said = nullptr;
        for (QMessageBox* b : p.window()->findChildren<QMessageBox*>()) {
            if (b->isVisible()) said = b;
        }
        ASSERT_NE(said, nullptr) << "the page says nothing";
        EXPECT_EQ(said->text(), QString::fromStdString("没能复制「" + r.name + "」"));
        EXPECT_EQ(said->informativeText(), QString::fromStdString(r.why));
        answer(p, QStringLiteral("好"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    CustomFxStore::shared().remove(z);
    ShowBinding::cfxChanged();
}

// A zoned effect duplicated while its store's file cannot be written: the
// copy plays for this run, and the page says the file took none of it until
// a later change is written, which takes the copy with it.
TEST_F(Shows, AZonedCopyTheFileCannotTakeIsNamedOnThePageUntilAWriteGoesThrough) {
    auto a = make("unw");
    const std::string z = zone("留不住的分区");
    ShowBinding::cfxChanged();
    LightsPage& p = pageOf(a);
    const fs::path file = CustomFxStore::shared().file();
    const auto fileNote = [&]() -> QString {
        for (QLabel* label : p.window()->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().contains(QStringLiteral("写不进去")) &&
                label->text().contains(QString::fromStdString(file.string()))) {
                return label->text();
            }
        }
        return {};
    };
    EXPECT_TRUE(fileNote().isEmpty());

    // The zone's own write is in the file before anything stands in its way.
    (void)CustomFxStore::shared().flush();
    // A folder with something in it where the file goes: no file can be
    // renamed over it, whoever runs the test.
    fs::remove(file);
    fs::create_directories(file / "in-the-way");
    // Each write waits on the store's queue until the page has redrawn its
    // list for the change: the page hears of the outcome only later.
    platform::SerialQueue& queue = platform::sharedQueue("ovik.customfx");
    const auto hold = [&queue] {
        auto gate = std::make_shared<testing_support::Gate>();
        queue.async([gate] { (void)gate->wait("the test to let the write go"); });
        return gate;
    };
    auto held = hold();
    const std::string effect = CustomFxStore::prefix + z;
    QMenu* m = rightClick(p, lineOf(p, z, effect));
    ASSERT_NE(m, nullptr);
    trigger(m, "复制一份");
    const std::string copy = z + " 副本";
    EXPECT_EQ(a->player->state().currentName(), CustomFxStore::prefix + copy);
    // The store writes on its own queue and tells the page on the next turn.
    const auto written = [&held] {
        held->open();
        (void)CustomFxStore::shared().flush();
        platform::drainMainQueue();
        QCoreApplication::processEvents();
    };
    EXPECT_FALSE(CustomFxStore::shared().writeProblem()) << "the write still waits";
    // The page redraws its note in a turn of its own after the outcome.
    written();
    ASSERT_TRUE(CustomFxStore::shared().writeProblem());
    EXPECT_TRUE(testing_support::pumpUntil([&] { return !fileNote().isEmpty(); }));
    const QString note = fileNote();
    EXPECT_FALSE(note.isEmpty()) << "the page names the file it could not write";
    EXPECT_TRUE(note.contains(QString::fromStdString(*CustomFxStore::shared().writeProblem())))
        << note.toStdString();

    // Writable again: the next change is written, with the copy made before.
    fs::remove_all(file);
    held = hold();
    m = rightClick(p, lineOf(p, z, effect));
    ASSERT_NE(m, nullptr);
    trigger(m, "删除");
    EXPECT_TRUE(CustomFxStore::shared().writeProblem()) << "the write still waits";
    written();
    EXPECT_FALSE(CustomFxStore::shared().writeProblem());
    EXPECT_TRUE(testing_support::pumpUntil([&] { return fileNote().isEmpty(); }))
        << "the note stays once a write went through: " << fileNote().toStdString();
    CustomFxStore back(file);
    back.load();
    ASSERT_EQ(back.defs().size(), 1u);
    EXPECT_EQ(back.defs()[0].name, copy);
    CustomFxStore::shared().remove(copy);
    ShowBinding::cfxChanged();
}

TEST_F(Shows, TheListOpensWithTheShowSectionsAndTheirAddLines) {
    auto l = make("rows");
    LightsPage& p = pageOf(l);
    p.column().search()->clear();
    const auto& rows = p.column().rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], page::Row::header("灯光秀"));
    // The light shows, then the line that adds one.
    size_t i = 1;
    while (i < rows.size() && rows[i].kind == page::Row::Kind::reactive) ++i;
    EXPECT_EQ(i - 1, 7u) << "the seven built-in light shows";
    ASSERT_LT(i, rows.size());
    EXPECT_EQ(rows[i], page::Row::hint("＋ 新建灯光秀"));
    EXPECT_EQ(rows[i + 1], page::Row::header("音乐灯光秀"));
    // A click on the add line opens the editor for a new light show.
    QListWidget* t = p.column().table();
    const QRect r = t->visualItemRect(t->item(int(i)));
    QCursor::setPos(t->viewport()->mapToGlobal(r.center()));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
    LightShowEditor* editor = l->shows.showEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->original());
    EXPECT_FALSE(editor->def().music);
    EXPECT_EQ(editor->panel()->parentWidget(), p.window()) << "a sheet on the page";
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(l->shows.showEditor(), nullptr);
    // The "+" of the music section's header starts a music light show; a
    // click elsewhere on the header folds the section.
    const int header = int(i + 1);
    const QRect hr = t->visualItemRect(t->item(header));
    const QRectF plus = page::headerPlusRect(QStringLiteral("音乐灯光秀"), QRectF(hr),
                                             t->item(header)->data(page::kCount).toInt());
    ASSERT_FALSE(plus.isEmpty());
    const QPoint at = plus.center().toPoint();
    QCursor::setPos(t->viewport()->mapToGlobal(at));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
    ASSERT_NE(l->shows.showEditor(), nullptr);
    EXPECT_TRUE(l->shows.showEditor()->def().music);
    EXPECT_FALSE(p.column().collapsedGroups().count("音乐灯光秀"));
    QTest::mouseClick(l->shows.showEditor()->cancelButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QPoint title(hr.left() + 40, hr.center().y());
    QCursor::setPos(t->viewport()->mapToGlobal(title));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, title);
    EXPECT_EQ(l->shows.showEditor(), nullptr);
    EXPECT_TRUE(p.column().collapsedGroups().count("音乐灯光秀"));
}

TEST_F(Shows, ThePreviousAndNextButtonsStepThroughTheShowsToo) {
    auto l = make("steps");
    LightsPage& p = pageOf(l);
    p.column().search()->clear();
    RoundIconButton *prev = nullptr, *next = nullptr;
    for (auto* b : p.window()->findChildren<RoundIconButton*>()) {
        if (b->toolTip() == QStringLiteral("上一个")) prev = b;
        if (b->toolTip() == QStringLiteral("下一个")) next = b;
    }
    ASSERT_TRUE(prev && next);
    const auto e = l->reactiveNamed("灯光秀:星河漫游");
    ASSERT_TRUE(e);
    l->play(*e);
    l->hooks.rebuildRows(false);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(l->player->state().currentName(), "灯光秀:浪漫告白");
    QTest::mouseClick(prev, Qt::LeftButton);
    EXPECT_EQ(l->player->state().currentName(), "灯光秀:星河漫游");
}

TEST_F(Shows, TheFirstLookAtACategoryOpensOnlyTheGroupOfWhatPlays) {
    auto l = make("fold");
    LightsPage& p = pageOf(l);
    const auto e = l->reactiveNamed("流星破晓");
    ASSERT_TRUE(e);
    l->play(*e);
    l->hooks.rebuildRows(false);
    // "转场" holds two groups; the playing look is in "炫酷转场".
    p.column().setTab("转场");
    EXPECT_FALSE(p.column().collapsedGroups().count("炫酷转场"));
    EXPECT_TRUE(p.column().collapsedGroups().count("潮流灯效"));
    // The light show category keeps both its groups open.
    p.column().setTab("灯光秀");
    EXPECT_FALSE(p.column().collapsedGroups().count("灯光秀"));
    EXPECT_FALSE(p.column().collapsedGroups().count("音乐灯光秀"));
    // A second look changes nothing the user did since.
    p.column().setTab("转场");
    p.column().toggleGroup("炫酷转场");
    p.column().setTab("灯光秀");
    p.column().setTab("转场");
    EXPECT_TRUE(p.column().collapsedGroups().count("炫酷转场"));
    EXPECT_EQ(page::readStrings("lights.collapsed").size(), p.column().collapsedGroups().size());
}

TEST_F(Shows, TheRailButtonOpensThePanelWhoseCardsPlayTheirShow) {
    auto l = make("pp");
    ShowDef d;
    d.name = "panel-show";
    d.segs = {{"流星破晓", 4}, {"流星破晓", 4}, {"流星破晓", 4.5}};
    const std::string name = LS::put(d, std::nullopt).value();
    ShowBinding::lsChanged();
    LightsPage& p = pageOf(l);
    RailButton* rail = p.regions().rail->showsButton();
    ASSERT_NE(rail, nullptr);
    EXPECT_TRUE(rail->isEnabled());
    QTest::mouseClick(rail, Qt::LeftButton);
    ShowPanelUI& panel = l->shows.showPanel();
    ASSERT_TRUE(panel.isShown());
    ShowCard* card = nullptr;
    for (ShowCard* c : panel.cards()) {
        if (c->titleLabel()->text().toStdString() == name) card = c;
    }
    ASSERT_NE(card, nullptr);
    // 12.5 s rounds up to 13.
    EXPECT_EQ(card->summaryLabel()->text().toStdString(), "3 段 · 约 13 秒 · 自建");
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(l->player->state().currentName(), LS::effectName(name));
    EXPECT_EQ(S().text("lights.pp.last"), "反应式:" + LS::effectName(name));
    // The rebuilt card says it plays.
    bool marked = false;
    for (ShowCard* c : panel.cards()) {
        if (c->titleLabel()->text().toStdString() == name) marked = c->playing();
    }
    EXPECT_TRUE(marked);
    // Built-in shows say where they came from.
    for (const auto& item : l->shows.showPanelItems(false)) {
        if (LS::builtinNames().contains(item.name)) {
            EXPECT_TRUE(item.sub.ends_with(" · 默认"));
        }
        EXPECT_FALSE(item.thumb.isNull()) << item.name;
    }
    QTest::mouseClick(rail, Qt::LeftButton);
}

TEST_F(Shows, EachCardSaysWhetherItsShowIsOwnDefaultOrAChangedDefault) {
    auto l = make("pk");
    // One show of the user's, one built-in show changed, the others as shipped.
    ShowDef own;
    own.name = "own-show";
    own.segs = {{"流星破晓", 5}, {"流星破晓", 5}};
    ASSERT_TRUE(LS::put(own, std::nullopt).has_value());
    ASSERT_FALSE(LS::builtinNames().empty());
    // Two built-in light shows (music shows sit under their own switch).
    std::vector<std::string> plain;
    for (const std::string& n : LS::builtinNames()) {
        if (!LS::isMusic(n)) plain.push_back(n);
    }
    ASSERT_GE(plain.size(), 2u);
    const std::string changed = plain[0];
    const std::string untouched = plain[1];
    auto edited = LS::builtinDefault(changed)->clone();
    ASSERT_FALSE(edited->segs.empty());
    edited->segs.front().sec += 1;
    ASSERT_TRUE(LS::put(*edited, changed).has_value());
    ASSERT_TRUE(LS::modified(changed));
    ShowBinding::lsChanged();
    LightsPage& p = pageOf(l);
    QTest::mouseClick(p.regions().rail->showsButton(), Qt::LeftButton);
    ShowPanelUI& panel = l->shows.showPanel();
    ASSERT_TRUE(panel.isShown());
    std::map<std::string, std::string> subs;
    for (ShowCard* c : panel.cards()) {
        subs[c->titleLabel()->text().toStdString()] = c->summaryLabel()->text().toStdString();
    }
    ASSERT_TRUE(subs.contains(changed));
    EXPECT_TRUE(subs[changed].ends_with(" 秒 · 默认 · 已修改")) << subs[changed];
    ASSERT_TRUE(subs.contains("own-show"));
    EXPECT_EQ(subs["own-show"], "2 段 · 约 10 秒 · 自建");
    ASSERT_TRUE(subs.contains(untouched));
    EXPECT_TRUE(subs[untouched].ends_with(" 秒 · 默认")) << subs[untouched];
    EXPECT_FALSE(subs[untouched].ends_with("已修改")) << subs[untouched];
    QTest::mouseClick(p.regions().rail->showsButton(), Qt::LeftButton);
}

// What each card draws of its summary, read from its picture: the whole
// summary, its end (where the show came from) included, whatever its kind.
TEST_F(Shows, EachCardDrawsItsWholeSummaryWithWhereTheShowCameFrom) {
    auto l = make("pd");
    ShowDef own;
    own.name = "own-drawn";
    own.segs = {{"流星破晓", 5}, {"流星破晓", 5}};
    ASSERT_TRUE(LS::put(own, std::nullopt).has_value());
    std::vector<std::string> plain;
    for (const std::string& n : LS::builtinNames()) {
        if (!LS::isMusic(n)) plain.push_back(n);
    }
    ASSERT_GE(plain.size(), 2u);
    auto edited = LS::builtinDefault(plain[0])->clone();
    edited->segs.front().sec += 1;
    ASSERT_TRUE(LS::put(*edited, plain[0]).has_value());
    ShowBinding::lsChanged();
    LightsPage& p = pageOf(l);
    QTest::mouseClick(p.regions().rail->showsButton(), Qt::LeftButton);
    ShowPanelUI& panel = l->shows.showPanel();
    ASSERT_TRUE(panel.isShown());
    QCoreApplication::processEvents();
    struct Case {
        std::string show;
        std::string ending;  // the summary's last part, as the user reads it
    };
    const Case cases[] = {{"own-drawn", "自建"}, {plain[0], "默认 · 已修改"}, {plain[1], "默认"}};
    // At the first opening, and at the next (the cards made anew for a
    // panel that was shown before).
    for (int opening = 0; opening < 2; ++opening) {
    if (opening == 1) {
        // Closed as a click elsewhere closes it, then opened again.
        panel.close();
        QCoreApplication::processEvents();
        ASSERT_FALSE(panel.isShown());
        QTest::mouseClick(p.regions().rail->showsButton(), Qt::LeftButton);
        ASSERT_TRUE(panel.isShown());
        QCoreApplication::processEvents();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.show + " at opening " + std::to_string(opening + 1));
        ShowCard* card = nullptr;
        for (ShowCard* k : panel.cards()) {
            if (k->titleLabel()->text().toStdString() == c.show) card = k;
        }
        ASSERT_NE(card, nullptr);
        ThemedLabel* sub = card->summaryLabel();
        const QString text = sub->text();
        ASSERT_TRUE(text.endsWith(QString::fromStdString(" · " + c.ending))) << text.toStdString();
        const auto lines = testing_support::inkLines(testing_support::picture(sub));
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(lines.size(), 2u);
        // Parts go to the next line whole: what is drawn is the whole text
        // less the separator where the line breaks (a cut text would end in
        // an ellipsis, well short of it).
        const QFontMetrics fm = sub->fontMetrics();
        const int sep = fm.horizontalAdvance(QStringLiteral(" · "));
        int drawn = 0;
        for (const auto& line : lines) {
            drawn += line.width();
            EXPECT_LE(line.right, sub->width()) << "inside the label";
        }
        const int whole = fm.horizontalAdvance(text) - sep * int(lines.size() - 1);
        EXPECT_GE(drawn, whole - 4 * int(lines.size()))
            << "drew " << drawn << " of " << whole << " in " << lines.size() << " lines";
        // The label is as high as its lines and stays inside the card.
        EXPECT_GE(sub->height(), int(lines.size()) * fm.height() - 1);
        EXPECT_LE(sub->mapTo(card, QPoint(0, sub->height())).y(), card->height());
    }
    }
    QTest::mouseClick(p.regions().rail->showsButton(), Qt::LeftButton);
}

TEST_F(Shows, TheListMenuOpensTheZonedEffectEditorOnTheRowOrANewOne) {
    auto l = make("me");
    const std::string z = zone("menu-edited");
    ShowBinding::cfxChanged();
    LightsPage& p = pageOf(l);
    struct Case {
        const char* title;
        std::optional<std::string> original;
        std::string name;
    };
    for (const Case& c :
         {Case{"编辑分区灯效…", z, z}, Case{"新建分区灯效…", std::nullopt, "我的分区灯效"}}) {
        QMenu* m = rightClick(p, lineOf(p, z, CustomFxStore::prefix + z));
        ASSERT_NE(m, nullptr) << c.title;
        trigger(m, c.title);
        const auto open = CustomFxEditor::openEditors();
        ASSERT_EQ(open.size(), 1u) << c.title;
        EXPECT_EQ(open.front()->original(), c.original) << c.title;
        EXPECT_EQ(open.front()->def().name, c.name) << c.title;
        delete open.front();
    }
    CustomFxStore::shared().remove(z);
}

// A full store through the page: the panel opens from the rail button with
// the cards in sight (their thumbnails drawn), its last light show scrolled
// to says where it came from on its second line, and a click on it plays it
// on the board and marks it, the cards around it staying the ones they were.
TEST_F(Shows, AFullStoresLastShowPlaysFromThePanelAndTakesTheMarkInPlace) {
    auto l = make("pf");
    const auto added = LS::addShows(testing_support::fullStoreShows(1900));
    ASSERT_GT(added.refused, 0u) << "the store is full";
    ASSERT_EQ(added.names.size(), testing_support::kFullStoreShows);
    ShowBinding::lsChanged();
    LightsPage& p = pageOf(l);
    QTest::mouseClick(p.regions().rail->showsButton(), Qt::LeftButton);
    ShowPanelUI& panel = l->shows.showPanel();
    ASSERT_TRUE(panel.isShown());
    QCoreApplication::processEvents();
    EXPECT_LT(panel.cards().size(), 100u) << "only the cards around the view are made";
    const QString last = QString::fromStdString(added.names.back());
    QScrollArea* area = panel.listArea();
    QWidget* port = area->viewport();
    // The cards wholly in sight, top to bottom.
    const auto inSight = [&] {
        std::vector<std::pair<int, ShowCard*>> found;
        for (ShowCard* c : port->findChildren<ShowCard*>()) {
            const QRect r(c->mapTo(port, QPoint(0, 0)), c->size());
            if (c->isVisible() && port->rect().contains(r)) found.emplace_back(r.top(), c);
        }
        std::sort(found.begin(), found.end());
        std::vector<ShowCard*> out;
        for (const auto& [y, c] : found) out.push_back(c);
        return out;
    };
    const auto lastCard = [&]() -> ShowCard* {
        for (ShowCard* c : inSight()) {
            if (c->titleLabel()->text() == last) return c;
        }
        return nullptr;
    };
    // Scrolled down to the end, then back a screen at a time to the last
    // light show (the music shows follow it).
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    for (int step = 0; step < 20 && lastCard() == nullptr; ++step) {
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->value() - bar->pageStep());
        QCoreApplication::processEvents();
    }
    ShowCard* card = lastCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->summaryLabel()->text(), QStringLiteral("10 段 · 约 100 秒 · 自建"));
    const auto lines = testing_support::inkLines(testing_support::picture(card->summaryLabel()));
    ASSERT_EQ(lines.size(), 2u) << "where the show came from is on a line of its own";
    const int kind = card->summaryLabel()->fontMetrics().horizontalAdvance(QStringLiteral("自建"));
    EXPECT_NEAR(lines[1].width(), kind, 4);
    EXPECT_FALSE(testing_support::inkLines(testing_support::picture(card->thumbView())).empty())
        << "its thumbnail is drawn";
    const char* tag = "ovik.test.before";
    const auto around = inSight();
    for (size_t i = 0; i < around.size(); ++i) around[i]->setProperty(tag, int(i));
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(l->player->state().currentName(), LS::effectName(last.toStdString()));
    const auto now = inSight();
    ASSERT_EQ(now.size(), around.size());
    for (size_t i = 0; i < now.size(); ++i) {
        EXPECT_EQ(now[i]->property(tag), QVariant(int(i))) << "card " << i << " made anew";
        EXPECT_EQ(now[i]->playing(), now[i]->titleLabel()->text() == last) << i;
    }
    ASSERT_NE(lastCard(), nullptr);
    ASSERT_NE(lastCard()->playingMark(), nullptr);
    EXPECT_FALSE(
        testing_support::inkLines(testing_support::picture(lastCard()->playingMark())).empty());
    QTest::mouseClick(p.regions().rail->showsButton(), Qt::LeftButton);
}

// The effect list of a page over a store 200 shows short of full: a show in
// the middle of the list plays when its line is clicked and stays selected,
// and an import of 200 shows through the panel keeps the list where it was,
// its selection, and the views of the lines in sight (they are not made
// anew). Scrolled to its end, the list then draws its last lines; scrolled
// to the end of its light shows, the last one that came in, above the line
// that starts a new show, which plays when clicked.
TEST_F(Shows, AFullStoresEffectListTakesAnImportInPlaceAndPlaysItsLastShow) {
    auto l = make("el");
    constexpr size_t kBefore = testing_support::kFullStoreShows - 200;
    ASSERT_EQ(LS::addShows(testing_support::fullStoreShows(kBefore)).names.size(), kBefore);
    ShowBinding::lsChanged();
    LightsPage& p = pageOf(l);
    ASSERT_TRUE(testing_support::waitForRows(p));
    const auto show = [](const std::string& name) {
        return [effect = LS::effectName(name)](const page::Row& r) {
            const auto list = ShowBinding::sharedList();
            return r.kind == page::Row::Kind::reactive && r.index >= 0 &&
                   size_t(r.index) < list->size() && (*list)[size_t(r.index)].name == effect;
        };
    };
    QWidget* middle = testing_support::rowViewWhere(p, show("满-700"));
    ASSERT_NE(middle, nullptr);
    testing_support::click(middle);
    QCoreApplication::processEvents();
    EXPECT_EQ(l->player->state().currentName(), LS::effectName("满-700"));
    const auto selected = [&] {
        QStringList out;
        for (QListWidgetItem* it : p.column().table()->selectedItems()) out << it->text();
        return out;
    };
    ASSERT_EQ(selected(), QStringList{QStringLiteral("满-700")});
    // The lines in sight, top to bottom, their views marked.
    const char* tag = "ovik.test.line";
    const auto inSight = [&] {
        QListWidget* t = p.column().table();
        QStringList out;
        for (int i = 0; i < t->count(); ++i) {
            if (!t->visualItemRect(t->item(i)).intersects(t->viewport()->rect())) continue;
            out << t->item(i)->text();
        }
        return out;
    };
    const auto views = [&] {
        QListWidget* t = p.column().table();
        std::vector<std::pair<QString, QWidget*>> out;
        for (int i = 0; i < t->count(); ++i) {
            if (!t->visualItemRect(t->item(i)).intersects(t->viewport()->rect())) continue;
            if (QWidget* v = t->itemWidget(t->item(i))) out.emplace_back(t->item(i)->text(), v);
        }
        return out;
    };
    const QStringList before = inSight();
    ASSERT_TRUE(before.contains(QStringLiteral("满-700")));
    const auto marked = views();
    ASSERT_GE(marked.size(), 5u);
    for (const auto& [text, v] : marked) v->setProperty(tag, text);
    const int scrolled = p.column().table()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    // 200 shows of the same size come in through the panel's import.
    const fs::path file = tmp / "two-hundred.ovikshow";
    {
        std::vector<ShowPtr> shows;
        for (auto& d : testing_support::fullStoreShows(200, "导入-")) shows.push_back(d);
        const QByteArray doc = ShowShare::encode(shows);
        std::ofstream(file, std::ios::binary).write(doc.data(), doc.size());
    }
    ShowUI::env().chooseImport = [file](QWidget*) {
        return std::optional<std::vector<fs::path>>({file});
    };
    QTest::mouseClick(p.regions().rail->showsButton(), Qt::LeftButton);
    ShowPanelUI& panel = l->shows.showPanel();
    ASSERT_TRUE(panel.isShown());
    testing_support::click(panel.importButton());
    ASSERT_TRUE(testing_support::pumpUntil(
        [&] { return panel.message()->text() != QStringLiteral("正在导入…"); }));
    ShowUI::env() = {};
    ASSERT_TRUE(panel.message()->text().startsWith(QStringLiteral("导入了 200 场")))
        << panel.message()->text().toStdString();
    QTest::mouseClick(p.regions().rail->showsButton(), Qt::LeftButton);
    QCoreApplication::processEvents();

    EXPECT_EQ(p.column().table()->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(inSight(), before);
    EXPECT_EQ(selected(), QStringList{QStringLiteral("满-700")});
    const auto now = views();
    ASSERT_EQ(now.size(), marked.size());
    for (const auto& [text, v] : now) {
        EXPECT_EQ(v->property(tag).toString(), text) << text.toStdString() << "'s view made anew";
    }

    // The columns with ink the line `i` of the list `t` left in its picture
    // `drawn`, from `from` px on, as runs split by gaps of at least 4 px:
    // a name, its badge.
    const auto runs = [](QListWidget* t, const QImage& drawn, int i, int from) {
        const QRect r = t->visualItemRect(t->item(i));
        const QImage img = drawn.copy(r.adjusted(from, 0, 0, 0));
        std::vector<std::pair<int, int>> out;
        int gap = 99;
        const QColor bg = img.pixelColor(img.width() - 1, img.height() / 2);
        for (int x = 0; x < img.width(); ++x) {
            bool inked = false;
            for (int y = 0; y < img.height() && !inked; ++y) {
                const QColor c = img.pixelColor(x, y);
                inked = std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) +
                            std::abs(c.blue() - bg.blue()) >
                        60;
            }
            if (!inked) {
                ++gap;
                continue;
            }
            if (gap >= 4) out.emplace_back(x, x);
            out.back().second = x;
            gap = 0;
        }
        return out;
    };
    const auto nameWidth = [](const char* text) {
        return QFontMetrics(page::uiFont(13.5)).horizontalAdvance(QString::fromUtf8(text));
    };

    // Scrolled to its end, the list draws its last lines, the catalogue's
    // last bar effects, each name after its picture.
    {
        QScrollBar* bar = p.column().table()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        QListWidget* t = p.column().table();
        const int n = t->count();
        ASSERT_GT(n, 2);
        EXPECT_EQ(t->visualItemRect(t->item(n - 1)).bottom(), t->viewport()->height() - 1);
        const QImage drawn = testing_support::picture(t->viewport());
        const struct {
            int line;
            const char* name;
        } ends[] = {{n - 2, "涟漪爱心"}, {n - 1, "霹雳无敌"}};
        for (const auto& end : ends) {
            EXPECT_EQ(t->item(end.line)->text(), QString::fromUtf8(end.name));
            const auto name = runs(t, drawn, end.line, 64);
            ASSERT_FALSE(name.empty()) << end.name;
            EXPECT_NEAR(name[0].first + 64, 70, 3) << end.name;
            EXPECT_NEAR(name[0].second - name[0].first + 1, nameWidth(end.name), 4) << end.name;
        }
    }

    // The end of the light shows: the last one that came in, then the line
    // that starts a new show.
    QWidget* last = testing_support::rowViewWhere(p, show("导入-199"));
    ASSERT_NE(last, nullptr);
    int line = -1;
    for (int i = 0; i < p.column().table()->count(); ++i) {
        if (p.column().table()->item(i)->text() == QStringLiteral("导入-199")) line = i;
    }
    ASSERT_GT(line, 0);
    ASSERT_LT(line + 1, p.column().table()->count());
    // Scrolled on to the line below it, as the wheel would.
    p.column().table()->scrollToItem(p.column().table()->item(line + 1));
    QCoreApplication::processEvents();
    QListWidget* t = p.column().table();
    EXPECT_EQ(t->item(line - 1)->text(), QStringLiteral("导入-198"));
    EXPECT_EQ(t->item(line + 1)->text(), QString::fromUtf8(LS::addRow));
    const QImage drawn = testing_support::picture(t->viewport());
    // After the thumbnail (which ends 60 px in), the name as wide as it is
    // and its badge.
    const auto name = runs(t, drawn, line, 64);
    ASSERT_GE(name.size(), 2u) << "the last show's name and badge are drawn";
    const int wide = nameWidth("导入-199");
    EXPECT_NEAR(name[0].first + 64, 70, 3);
    EXPECT_NEAR(name[0].second - name[0].first + 1, wide, 4);
    const auto add = runs(t, drawn, line + 1, 0);
    ASSERT_FALSE(add.empty()) << "the add line is drawn";
    const int addWide = QFontMetrics(page::uiFont(13, QFont::Medium))
                            .horizontalAdvance(QString::fromUtf8(LS::addRow));
    EXPECT_NEAR(add.front().first, 14, 3);
    EXPECT_NEAR(add.back().second - add.front().first + 1, addWide, 6);
    last = testing_support::rowViewWhere(p, show("导入-199"));
    ASSERT_NE(last, nullptr);
    testing_support::click(last);
    QCoreApplication::processEvents();
    EXPECT_EQ(l->player->state().currentName(), LS::effectName("导入-199"));
    EXPECT_EQ(selected(), QStringList{QStringLiteral("导入-199")});
}

}  // namespace
}  // namespace ovik::lightstest
