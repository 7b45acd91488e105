// The category tabs and the new-only filter of the effect list: which rows
// a (category, new-only) pair keeps, the counts of the tab row, and on the
// page the stored filter keys and the tab row drawn offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_list.h"
#include "platform/files/settings.h"
#include "ui/cat_tabs_view.h"
#include "ui/new_badge.h"

namespace ovik::lightstest {
namespace {

using page::EffectList;
using page::ListInput;
using page::Row;

// The list a page shows: the catalogue, then the zoned effects and shows.
ListInput input(std::optional<std::string> cat, bool newOnly) {
    // The bars and clips fields keep their defaults here; only the shared list, the prefix and the
    // two filters are set.
    ListInput in;
    in.owned = ShowBinding::sharedList();
    in.prefix = "lights.kb.";
    in.cat = std::move(cat);
    in.newOnly = newOnly;
    return in;
}

// Headers and hint rows drop out. Order and repeats are kept, so a caller can still tell that a
// row came twice.
std::vector<Row> playable(const std::vector<Row>& rows) {
    std::vector<Row> out;
    std::ranges::copy_if(rows, std::back_inserter(out), [](const Row& r) { return r.playable(); });
    return out;
}

class CatFilter : public testing::Test {
  protected:
    // A fresh store in memory for each test, so no filter key stored by one test reaches the next.
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }
};

TEST_F(CatFilter, TabOfFollowsTheGroupTable) {
    // The key-press prefix gives way to a more specific group: "按键 · 爱心" lands in 爱心, while "按键 ·
    // 涟漪" stays in 按键. "我的灯效" and "其他" both land in 日常.
    const std::pair<const char*, const char*> cases[] = {
        {"灯光秀", "灯光秀"},    {"音乐灯光秀", "灯光秀"}, {"炫酷转场", "转场"},
        {"潮流灯效", "转场"},    {"音乐律动", "音乐"},     {"浪漫爱心", "爱心"},
        {"爱心心电图", "爱心"},  {"FC 游戏", "游戏"},      {"按键 · FC 游戏", "游戏"},
        {"按键 · 爱心", "爱心"}, {"GIF · 内置", "GIF"},    {"柱状", "GIF"},
        {"按键 · 涟漪", "按键"}, {"我的灯效", "日常"},     {"其他", "日常"},
    };
    for (const auto& [group, tab] : cases) EXPECT_EQ(EffectList::tabOf(group), tab) << group;
}

// For every (category, new-only) pair the list shows exactly the effects of
// the unfiltered list that belong to the category and, with new-only, that
// the NEW rule calls new; each once.
TEST_F(CatFilter, RowsShownForEachCategoryAndNewOnly) {
    const EffectList all(input(std::nullopt, false));
    const auto everything = playable(all.rows());
    // With nothing listed, the comparisons below would hold without testing anything.
    ASSERT_FALSE(everything.empty());
    // nullopt stands for all categories, so the minimum of three below means at least two real
    // ones.
    std::vector<std::optional<std::string>> cats = {std::nullopt};
    for (const auto& c : all.catsWithContent()) cats.emplace_back(c);
    ASSERT_GE(cats.size(), 3u) << "the catalogue spans several categories";
    for (const auto& cat : cats) {
        for (bool newOnly : {false, true}) {
            const EffectList l(input(cat, newOnly));
            const auto rows = l.rows();
            const auto shown = playable(rows);
            std::vector<Row> want;
            for (const Row& r : everything) {
                const auto* e = all.effect(r);
                if (!all.inCat(r, cat)) continue;
                if (newOnly && !Theme::isNew(e->name)) continue;
                // Expected rows are gathered once each, even if the unfiltered list repeats one.
                if (std::ranges::find(want, r) == want.end()) want.push_back(r);
            }
            // Sets compare membership and ignore order. They also swallow repeats, which is why
            // the sizes are compared separately afterwards.
            std::set<Row> a(shown.begin(), shown.end()), b(want.begin(), want.end());
            EXPECT_EQ(a, b) << cat.value_or("(all)") << " newOnly=" << newOnly;
            EXPECT_EQ(a.size(), shown.size()) << "a row is listed twice";
            // A pair that keeps nothing still yields one row, the hint, so the list is never
            // blank.
            if (want.empty()) {
                ASSERT_EQ(rows.size(), 1u);
                EXPECT_EQ(rows[0].kind, Row::Kind::hint);
            }
            for (const Row& r : shown) {
                EXPECT_TRUE(l.inCat(r, cat)) << l.effect(r)->name << " in " << cat.value_or("");
                EXPECT_TRUE(!newOnly || Theme::isNew(l.effect(r)->name)) << l.effect(r)->name;
            }
        }
    }
}

TEST_F(CatFilter, KeyAndHeartCategoriesSplitTheKeyPressEffects) {
    const EffectList l(input("按键", false));
    const auto shown = playable(l.rows());
    ASSERT_FALSE(shown.empty());
    for (const Row& r : shown) EXPECT_FALSE(l.effect(r)->ambient) << l.effect(r)->name;
    const EffectList heart(input("爱心", false));
    // Rows of two separately built lists are compared directly. A heart effect passes if the key
    // list lacks it or if it is one of the two named effects, which may stand under both.
    for (const Row& r : playable(heart.rows())) {
        EXPECT_TRUE(std::ranges::find(shown, r) == shown.end() || l.effect(r)->name == "流光织心" ||
                    l.effect(r)->name == "双心流转")
            << l.effect(r)->name << " under both 按键 and 爱心";
    }
}

TEST_F(CatFilter, TabItemsCountTheViewsRows) {
    const EffectList l(input(std::nullopt, false));
    const auto items = l.tabItems();
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0].title, "全部类型");
    EXPECT_FALSE(items[0].key.has_value());
    // The first tab has no key and counts every playable row. The later tabs are each checked
    // against a list built with that tab's key alone.
    EXPECT_EQ(static_cast<size_t>(items[0].count), playable(l.rows()).size());
    for (size_t i = 1; i < items.size(); ++i) {
        ASSERT_TRUE(items[i].key);
        // Key and title differ for one tab: 日常 is what is stored and filtered by, 氛围 is what is
        // drawn.
        EXPECT_EQ(items[i].title, *items[i].key == "日常" ? "氛围" : *items[i].key);
        const EffectList one(input(items[i].key, false));
        EXPECT_EQ(static_cast<size_t>(items[i].count), playable(one.rows()).size())
            << *items[i].key;
    }
    // With new-only on, the counts are of new effects only.
    const EffectList n(input(std::nullopt, true));
    EXPECT_EQ(static_cast<size_t>(n.tabItems()[0].count), playable(n.rows()).size());
}

// Returns a reference to the pointer, so gui() can fill it and the teardown can clear it. It stays
// null when the application was made elsewhere, and deleting null does nothing.
QApplication*& ownApp() {
    static QApplication* app = nullptr;
    return app;
}

// The binary's QApplication, when this file made it, goes after the last
// test while Qt's globals still exist.
class OwnAppTeardown final : public testing::Environment {
  public:
    void TearDown() override {
        delete ownApp();
        ownApp() = nullptr;
    }
};
// Registered while globals are initialised, before the tests run. GoogleTest takes ownership of
// the object, so nothing here deletes it.
[[maybe_unused]] testing::Environment* const kOwnAppTeardown =
    testing::AddGlobalTestEnvironment(new OwnAppTeardown);

void gui() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) return;
    // QApplication keeps references to argc and argv for its whole life, so these are static and
    // not locals that end with this call.
    static int argc = 1;
    static char name[] = "test_lights";
    static char* argv[] = {name, nullptr};
    ownApp() = new QApplication(argc, argv);
}

class PageTabs : public LightsFixture {
  protected:
    void SetUp() override {
        // The application has to exist before any widget is made.
        gui();
        LightsFixture::SetUp();
    }
    void TearDown() override {
        // The pages go first, while what the base fixture set up is still there.
        for (auto& l : made) l->page.reset();
        LightsFixture::TearDown();
    }
};

TEST_F(PageTabs, PickingATabFiltersStoresAndMarksItSeen) {
    auto l = make("kb");
    l->opener.showPreview();
    auto* tabs = l->page->column().filters().catTabs();
    ASSERT_NE(tabs, nullptr);
    ASSERT_GE(tabs->items().size(), 2u);
    // Item 0 is the tab without a key, so item 1 is the first that can be dereferenced. The key is
    // copied, so it stays valid whatever the pick does to the items.
    const std::string key = *tabs->items()[1].key;
    ASSERT_TRUE(tabs->onSelect);
    tabs->onSelect(key);
    auto& s = platform::settings();
    EXPECT_EQ(s.text("lights.cat"), key);
    // Picking a category also puts the view on 全部.
    EXPECT_EQ(s.text("lights.view"), "全部");
    const auto seen = page::readStrings("lights.tabsSeen");
    EXPECT_TRUE(std::ranges::find(seen, key) != seen.end());
    EXPECT_EQ(tabs->selected(), key);
    EXPECT_EQ(l->browse.cat, key);
    const EffectList check(input(key, false));
    for (const Row& r : playable(l->page->column().rows())) EXPECT_TRUE(check.inCat(r, key));
    // Back to all types removes the stored category.
    tabs->onSelect(std::nullopt);
    EXPECT_FALSE(s.contains("lights.cat"));
    EXPECT_FALSE(tabs->selected().has_value());
}

TEST_F(PageTabs, TheNewOnlyBoxStoresAndKeepsOnlyNewEffects) {
    auto l = make("kb");
    l->opener.showPreview();
    QCheckBox* box = l->page->column().filters().newOnlyButton();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("仅看新增"));
    box->click();
    // The fallback is the opposite of the expected value, here and after the second click, so a
    // missing key fails both times. Switching off stores false, whereas clearing the category
    // removes its key.
    EXPECT_TRUE(platform::settings().boolean("lights.newOnly", false));
    EXPECT_TRUE(l->browse.newOnly);
    for (const Row& r : playable(l->page->column().rows())) {
        const EffectList check(input(std::nullopt, false));
        EXPECT_TRUE(Theme::isNew(check.effect(r)->name)) << check.effect(r)->name;
    }
    box->click();
    EXPECT_FALSE(platform::settings().boolean("lights.newOnly", true));
}

TEST_F(PageTabs, AStoredOldNewCategoryBecomesTheNewOnlyFilter) {
    // Both keys are stored before the page opens, since opening is what turns "NEW" into the
    // new-only flag and removes the category key.
    platform::settings().set("lights.view", "全部");
    platform::settings().set("lights.cat", "NEW");
    auto l = make("kb");
    l->opener.showPreview();
    EXPECT_TRUE(l->page->column().filters().newOnlyButton()->isChecked());
    EXPECT_FALSE(l->page->column().filters().catTabs()->selected().has_value());
    EXPECT_FALSE(platform::settings().contains("lights.cat"));
    EXPECT_TRUE(platform::settings().boolean("lights.newOnly", false));
}

TEST_F(PageTabs, TheTabRowRendersOffscreenAt1xAnd2x) {
    auto l = make("kb");
    l->opener.showPreview();
    l->page->window()->resize(1315, 760);
    // Lets the resize and layout take effect before the tab row's size is read.
    QCoreApplication::processEvents();
    CatTabsView* tabs = l->page->column().filters().catTabs();
    ASSERT_GT(tabs->width(), 100);
    ASSERT_GT(tabs->height(), 20);
    for (qreal dpr : {1.0, 2.0}) {
        // The picture holds size times dpr pixels: a 400 by 30 row gives 800 by 60 at 2x. With the
        // ratio set on the image, the painter still works in the widget's own units.
        QImage img((QSizeF(tabs->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        // A new QImage holds uninitialised pixels; cleared, alpha above zero means something was
        // painted.
        img.fill(Qt::transparent);
        {
            // The painter ends with this block, before the pixels are read.
            QPainter p(&img);
            tabs->render(&p);
        }
        int painted = 0;
        // Every second pixel each way is sampled. The smallest size allowed above, 101 by 21,
        // gives 51 by 11 samples at 1x, 561 in all, of which more than 50 must be painted.
        for (int y = 0; y < img.height(); y += 2) {
            for (int x = 0; x < img.width(); x += 2) painted += qAlpha(img.pixel(x, y)) > 0 ? 1 : 0;
        }
        EXPECT_GT(painted, 50) << "dpr " << dpr;
    }
}

}  // namespace
}  // namespace ovik::lightstest
