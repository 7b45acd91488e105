// The category pop-up lists of the folded sidebar and the list filters:
// which rows a category lists, the list's cursor and keys, the reset of
// the filters, palette hits of a search, and on the page the rail, the
// pop-up's open and close rule, the effect table's clicks and the info card.
#include "lights/page_catlist.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "effects/effect_families.h"
#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_kbcards.h"
#include "lights/page_list.h"
#include "platform/threads/clock.h"
#include "platform/files/settings.h"
#include "support/click.h"
#include "support/gui_app.h"
#include "ui/chips.h"
#include "ui/new_badge.h"
#include "ui/rail_button.h"

namespace ovik::lightstest {
namespace {

using page::CatListModel;
using page::EffectList;
using page::FilterState;
using page::ListInput;
using page::Row;

// The list a page shows: the catalogue, then the zoned effects and shows.
ListInput input() {
    // Clips and bars are left out, so positions counted from this list can differ from the page's
    // own. The info card test adds them for that reason.
    ListInput in;
    in.owned = ShowBinding::sharedList();
    in.prefix = "lights.kb.";
    return in;
}

std::vector<std::string> headers(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& r : rows) {
        if (r.kind == Row::Kind::header) out.push_back(r.text);
    }
    return out;
}

// The index of an effect by name in the page's catalogue.
int64_t indexOf(const std::string& name) {
    const auto& all = EffectList::allReactives();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].name == name) return static_cast<int64_t>(i);
    }
    return -1;
}

// A family with two or more variants: its prefix, chosen variant and one
// other variant.
struct TwoVariants {
    std::string prefix, chosen, other;
};
// Takes the first ambient effect that is not the chosen variant of its own family, which proves
// that the family has at least two. The result is empty if no family qualifies, so callers assert
// it before use.
std::optional<TwoVariants> familyWithTwoVariants(const EffectList& l) {
    for (const auto& e : EffectList::allReactives()) {
        const auto f = family(e.name);
        if (!f || !e.ambient) continue;
        const std::string chosen = l.chosenVariant(f->prefix);
        if (chosen != e.name && !chosen.empty()) return TwoVariants{f->prefix, chosen, e.name};
    }
    return std::nullopt;
}

class CatRows : public testing::Test {
  protected:
    // Fresh settings in memory for each test keep favourites and chosen variants from leaking
    // between tests and leave the user's own settings alone.
    void SetUp() override { platform::installSettings(platform::makeMemorySettings()); }
};

TEST_F(CatRows, FavouritesListHasNoHeadersAndAllStartsWithTheFavourites) {
    auto in = input();
    const auto items = EffectList(in).allItems();
    // Items 3 and 7 are used below, so the catalogue has to be long enough for both.
    ASSERT_GT(items.size(), 10u);
    // A list takes its favourites from its input when it is built. This first list only supplies
    // the keys, and a second one is built once they are in the input.
    const EffectList plain(in);
    in.favorites = {*plain.favoriteKey(items[3]), *plain.favoriteKey(items[7])};
    const EffectList l(in);
    const auto favs = l.catRows("收藏", "");
    // The favourites view gives the bare rows in this order. The view of everything puts the same
    // rows under a header and then goes on with its sections.
    EXPECT_EQ(favs, (std::vector<Row>{items[3], items[7]}));
    const auto all = l.catRows("全部", "");
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0], Row::header("★ 收藏"));
    EXPECT_EQ(all[1], items[3]);
    EXPECT_EQ(all[2], items[7]);
    // Without favourites the whole list starts with its first section.
    const auto bare = EffectList(input()).catRows("全部", "");
    // With no favourites the section is dropped altogether; no empty header is left at the top.
    EXPECT_NE(bare.front(), Row::header("★ 收藏"));
    EXPECT_EQ(bare.front().kind, Row::Kind::header);
}

TEST_F(CatRows, ACategorysFavouriteIsListedTwiceAndCountedOnce) {
    auto in = input();
    const EffectList plain(in);
    std::optional<Row> keyRow;
    // Any key-press effect will do, so the first one the catalogue offers is taken and no name is
    // written into the test.
    for (const Row& r : plain.allItems()) {
        if (plain.inCat(r, "按键")) {
            keyRow = r;
            break;
        }
    }
    ASSERT_TRUE(keyRow);
    in.favorites = {*plain.favoriteKey(*keyRow)};
    const EffectList l(in);
    const auto rows = l.catRows("按键", "");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], Row::header("★ 收藏"));
    EXPECT_EQ(rows[1], *keyRow);
    // The row appears once under the favourites header and once in its own section.
    EXPECT_EQ(std::ranges::count(rows, *keyRow), 2);
    CatListModel m("按键");
    m.setRows(rows, std::nullopt, false);
    // Despite its name this counts playable rows with the repeat included. With 20 such rows, one
    // of them listed twice, the model's count is 19.
    const auto distinct = std::ranges::count_if(rows, [](const Row& r) { return r.playable(); });
    EXPECT_EQ(m.count(), distinct - 1);
    // Every other row of that list belongs to the category.
    for (const Row& r : rows) {
        if (r.playable()) {
            EXPECT_TRUE(l.inCat(r, "按键"));
        }
    }
}

TEST_F(CatRows, OneSectionGivesItsRowsWithoutHeaders) {
    const EffectList l(input());
    // A category whose effects all lie in one section, with no favourite.
    std::optional<std::string> single;
    for (const auto& c : l.catShown()) {
        // These four are views across the catalogue, not categories with effects of their own.
        if (c == "全部" || c == "收藏" || c == "最近" || c == "NEW") continue;
        int sections = 0;
        for (const auto& s : l.makeSections({})) {
            // Each section adds at most 1, however many of the category's effects it holds, so the
            // sum is the number of sections the category is spread over.
            sections += std::ranges::any_of(s.rows, [&](const Row& r) { return l.inCat(r, c); });
        }
        if (sections == 1) single = c;
    }
    // Whether such a category exists depends on the catalogue, so the test is skipped, not failed,
    // when there is none.
    if (!single) GTEST_SKIP() << "every category spans several sections";
    const auto rows = l.catRows(*single, "");
    EXPECT_TRUE(headers(rows).empty());
    EXPECT_FALSE(rows.empty());
}

TEST_F(CatRows, SearchMatchesNamesOrTheSectionTitleAndBlanksFilterNothing) {
    const EffectList l(input());
    const auto whole = l.catRows("全部", "");
    // A search of blanks must give exactly the unsearched list, headers included.
    EXPECT_EQ(l.catRows("全部", "   "), whole);
    const auto sections = l.makeSections({});
    // A section title (lowercased part) keeps the whole section.
    const auto& sec =
        *std::ranges::find_if(sections, [](const auto& s) { return s.rows.size() > 2; });
    const auto byTitle = l.catRows("全部", sec.title);
    for (const Row& r : sec.rows) EXPECT_NE(std::ranges::find(byTitle, r), byTitle.end());
    // A name keeps the rows whose name holds it, case-blind.
    const std::string name = l.describe(sec.rows[1]).name;
    for (const Row& r : l.catRows("全部", name)) {
        if (r.kind == Row::Kind::header) continue;
        // Both sides are lowered through QString, which also handles letters outside ASCII;
        // lowering the bytes of a UTF-8 string would not.
        const std::string n = QString::fromStdString(l.describe(r).name).toLower().toStdString();
        EXPECT_NE(n.find(QString::fromStdString(name).toLower().toStdString()), std::string::npos);
    }
    // A search without hits leaves no headers behind either, so the list can show its text for an
    // empty result.
    EXPECT_TRUE(l.catRows("全部", "no-such-effect-zz").empty());
}

TEST_F(CatRows, NewListsOnlyEffectsTheNewRuleCallsNew) {
    const EffectList l(input());
    const auto rows = l.catRows("NEW", "");
    for (const Row& r : rows) {
        // The effect is checked before it is used below, so a row that stands for no effect ends
        // the test here.
        ASSERT_NE(l.effect(r), nullptr);
        EXPECT_TRUE(Theme::isNew(l.effect(r)->name)) << l.effect(r)->name;
    }
    const auto shown = l.catShown();
    // Checked in both directions: the NEW entry appears when its list has rows and is missing when
    // the list is empty.
    EXPECT_EQ(std::ranges::find(shown, "NEW") != shown.end(), !rows.empty());
    // The views always have content.
    for (const char* v : {"全部", "收藏", "最近"}) {
        EXPECT_NE(std::ranges::find(shown, v), shown.end()) << v;
    }
}

// A search for one palette of a family finds that variant; the table keeps
// it although the unsearched list holds only the family's chosen variant.
TEST_F(CatRows, APaletteHitOfASearchStaysInTheTable) {
    auto in = input();
    const auto two = familyWithTwoVariants(EffectList(in));
    ASSERT_TRUE(two);
    // The search is for a variant that the plain list does not show, since a family is listed
    // there by its chosen variant only.
    in.search = two->other;
    const EffectList l(in);
    const Row hit = Row::reactive(indexOf(two->other));
    const auto rows = l.rows();
    EXPECT_NE(std::ranges::find(rows, hit), rows.end()) << two->other;
    // It falls under its family's category, and no other.
    const auto group = l.groupOf(hit);
    ASSERT_TRUE(group);
    in.cat = EffectList::tabOf(*group);
    const auto inOwn = EffectList(in).rows();
    EXPECT_NE(std::ranges::find(inOwn, hit), inOwn.end());
    // Switches to a category that is surely another one: GIF if the effect's own is the key-press
    // category, and the key-press category in all other cases.
    in.cat = *in.cat == "按键" ? "GIF" : "按键";
    const auto inOther = EffectList(in).rows();
    EXPECT_EQ(std::ranges::find(inOther, hit), inOther.end());
}

TEST_F(CatRows, AFamilyMemberIsDescribedByItsFamilyAndVariantCount) {
    auto in = input();
    const auto two = familyWithTwoVariants(EffectList(in));
    ASSERT_TRUE(two);
    const Row row = Row::reactive(indexOf(two->other));
    const auto f = family(two->other);
    const EffectList colour(in);
    const auto d = colour.describe(row);
    // The row stands for a single variant, but it carries the family's title. The number of
    // palettes is added at the end of its text.
    EXPECT_EQ(d.name, f->title);
    const int n = colour.variantCount(row);
    EXPECT_GE(n, 2);
    EXPECT_TRUE(d.text.ends_with("共 " + std::to_string(n) + " 套配色可选")) << d.text;
    // A board with a single colour has no palettes to choose from, so the count drops to 0 and the
    // remark about palettes disappears.
    in.mono = true;
    const EffectList mono(in);
    EXPECT_EQ(mono.variantCount(row), 0);
    EXPECT_EQ(mono.describe(row).text.find("套配色可选"), std::string::npos);
    // Headers, hints and bad indices describe nothing.
    EXPECT_EQ(colour.describe(Row::header("x")).name, "");
    // An index far past the catalogue's end must give an empty description and not read out of
    // range.
    EXPECT_EQ(colour.describe(Row::reactive(1 << 30)).name, "");
}

TEST(RowFitTest, ANarrowTableDropsTheSideLabelFirstThenTheBadge) {
    struct Case {
        double table, name, badge, side;
        bool keepSide, keepBadge;
    };
    // At 240 points or less, 113 points are left for badge, name and side.
    const Case cases[] = {
        {200, 60, 20, 20, true, true},    // 26 + 60 + 20 = 106
        {240, 70, 20, 20, false, true},   // 116 > 113: the side label goes
        {240, 90, 20, 20, false, false},  // 116 > 113 without it: the badge goes
        {240, 90, 0, 20, true, false},    // no badge: the side label fits
        {240, 120, 0, 0, false, false},   // only the name, which truncates
        {400, 200, 20, 40, true, true},   // 273 points of room
    };
    for (const auto& c : cases) {
        // The room is the table's width, taken as at least 240, less 127: 113 points at 200 or 240
        // and 273 at 400. A badge costs 6 points more than its own width, so the last case needs
        // 26 + 200 + 40 = 266 and keeps everything.
        const auto f = page::fitRow(c.table, c.name, c.badge, c.side);
        EXPECT_EQ(f.side, c.keepSide) << c.table << " " << c.name;
        EXPECT_EQ(f.badge, c.keepBadge) << c.table << " " << c.name;
    }
}

TEST(CatListModelTest, WordsOfTheSearchKeyAndOfNew) {
    // The search key is a button and not a category. Its list works on the view of everything,
    // which is why key and tab differ.
    const CatListModel search("搜索");
    EXPECT_EQ(search.tab, "全部");
    EXPECT_EQ(search.symbol(), "list.bullet");
    EXPECT_EQ(search.title(), "全部灯效");
    EXPECT_EQ(search.placeholder(), "搜索全部灯效");
    const CatListModel fresh("NEW");
    EXPECT_EQ(fresh.symbol(), "sparkles");
    EXPECT_EQ(fresh.title(), "新增灯效");
    EXPECT_EQ(fresh.placeholder(), "在「新增」里搜索");
    EXPECT_EQ(CatListModel("音乐").placeholder(), "在「音乐」里搜索");
    // The text depends on the query first: with one it names what was not found, in whatever list;
    // without one the favourites list explains how to add one and other lists say they are empty.
    EXPECT_EQ(CatListModel("收藏").emptyText(""), "还没有收藏：在列表里点 ☆ 收藏");
    EXPECT_EQ(CatListModel("收藏").emptyText("ab"), "没有找到「ab」");
    EXPECT_EQ(CatListModel("GIF").emptyText(""), "这一类还没有灯效");
    // Drops the group's marker up to the " · " or the leading star. A title with neither stays as
    // it is.
    EXPECT_EQ(CatListModel::headerName("按键 · 爱心"), "爱心");
    EXPECT_EQ(CatListModel::headerName("★ 收藏"), "收藏");
    EXPECT_EQ(CatListModel::headerName("流动波浪"), "流动波浪");
}

TEST(CatListModelTest, CursorSkipsHeadersStopsAtTheEndsAndStartsOnTarget) {
    // Indexes 0 and 3 are headers, so the cursor may stand on 1, 2 and 4 only.
    const std::vector<Row> rows = {Row::header("a"), Row::reactive(1), Row::reactive(2),
                                   Row::header("b"), Row::reactive(3)};
    CatListModel m("全部");
    m.setRows(rows, std::nullopt, false);
    // -1 means no cursor. Opening a list without a playing row starts this way, and only a move
    // down leaves it.
    EXPECT_EQ(m.cursor(), -1);
    m.move(-1);
    EXPECT_EQ(m.cursor(), -1) << "up from no cursor does nothing";
    m.move(1);
    EXPECT_EQ(m.cursor(), 1);
    m.move(1);
    m.move(1);
    EXPECT_EQ(m.cursor(), 4) << "the header is skipped";
    m.move(1);
    EXPECT_EQ(m.cursor(), 4) << "the end holds";
    m.move(-1);
    // From 4 the step up passes the header at 3 and lands on 2.
    EXPECT_EQ(m.cursor(), 2);
    // The playing row is the starting point; a search without it starts on
    // the first effect; neither leaves no cursor.
    m.setRows(rows, Row::reactive(3), false);
    EXPECT_EQ(m.cursor(), 4);
    m.setRows(rows, Row::reactive(9), true);
    // The target is not among the rows, so the flag decides: during a search the first effect
    // takes the cursor, otherwise none does.
    EXPECT_EQ(m.cursor(), 1);
    m.setRows(rows, Row::reactive(9), false);
    EXPECT_EQ(m.cursor(), -1);
    m.setRows({Row::header("x")}, std::nullopt, true);
    EXPECT_EQ(m.cursor(), -1);
    // Only effect rows take the cursor.
    m.setRows(rows, std::nullopt, false);
    // Covers both headers and the indexes outside the list: below it, one past its end (5 is the
    // number of rows) and far beyond.
    for (int i : {-1, 0, 3, 5, 1000}) EXPECT_FALSE(m.setCursor(i)) << i;
    EXPECT_TRUE(m.setCursor(2));
}

TEST(CatListModelTest, HeightGrowsButNeverShrinksWhileOpen) {
    CatListModel m("全部");
    m.setRows({Row::header("a"), Row::reactive(1), Row::reactive(2)}, std::nullopt, false);
    // The height is 6 plus 26 for each header and 34 for each effect, here 6 + 26 + 68 = 100.
    EXPECT_EQ(m.height(), 6 + 26 + 34 * 2);
    m.setRows({}, std::nullopt, false);
    EXPECT_EQ(m.height(), 6 + 26 + 34 * 2) << "a narrower search keeps the height";
    std::vector<Row> many;
    for (int i = 0; i < 40; ++i) many.push_back(Row::reactive(i));
    m.setRows(many, std::nullopt, false);
    // Forty effects would need 6 + 40 × 34 = 1366, so the list stops at 430 and scrolls.
    EXPECT_EQ(m.height(), 430);
    CatListModel empty("全部");
    // A new model is needed for this check, because the first one never goes back below a height
    // it has reached. An empty list starts at 60.
    empty.setRows({}, std::nullopt, false);
    EXPECT_EQ(empty.height(), 60);
}

TEST(CatListModelTest, FavouriteKeys) {
    struct Case {
        const char* keys;
        bool command, other, fieldEmpty, composing, counted;
    };
    // F counts only in an empty field, with no modifier and no text being composed, so that it can
    // still be typed into a search. D counts only together with the command key, even with text in
    // the field. Any other modifier or letter counts for nothing.
    const Case cases[] = {
        {"f", false, false, true, false, true},  {"f", false, false, false, false, false},
        {"f", false, false, true, true, false},  {"f", false, true, true, false, false},
        {"d", true, false, false, false, true},  {"d", true, true, true, false, false},
        {"f", true, false, true, false, false},  {"d", false, false, true, false, false},
        {"g", false, false, true, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CatListModel::favoriteKey(c.keys, c.command, c.other, c.fieldEmpty, c.composing),
                  c.counted)
            << c.keys << c.command << c.other << c.fieldEmpty << c.composing;
    }
}

TEST(FilterStateTest, ResetShowsForAnyFilterOrAnySearchText) {
    EXPECT_FALSE((FilterState{}).active(""));
    EXPECT_TRUE((FilterState{}).active("  ")) << "blanks count for the button";
    // The three values are the view, the category and the new-only flag. Each of them alone is
    // enough to show the button.
    EXPECT_TRUE((FilterState{"收藏", std::nullopt, false}).active(""));
    EXPECT_TRUE((FilterState{"全部", "GIF", false}).active(""));
    EXPECT_TRUE((FilterState{"全部", std::nullopt, true}).active(""));
    // A tab is turned into one of the three filters: NEW sets the flag, a view name the view, a
    // category name the category. The other two keep their defaults, and an unknown name changes
    // none.
    const auto n = FilterState::forTab("NEW");
    EXPECT_TRUE(n.newOnly);
    EXPECT_EQ(n.view, "全部");
    EXPECT_FALSE(n.cat);
    EXPECT_EQ(FilterState::forTab("最近").view, "最近");
    EXPECT_EQ(FilterState::forTab("音乐").cat, "音乐");
    EXPECT_FALSE(FilterState::forTab("音乐").newOnly);
    const auto other = FilterState::forTab("what");
    EXPECT_EQ(other.view, "全部");
    EXPECT_FALSE(other.cat);
}

// ------------------------------------------------------------------ page

class CatPage : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
    }
    void TearDown() override {
        // The pages go first, while the controllers they show and the clock they were given still
        // exist.
        for (auto& l : made) l->page.reset();
        LightsFixture::TearDown();
    }
    std::shared_ptr<Lights> openFolded() {
        // Set before the page is built so that it opens folded, with the rail in place of the
        // sidebar. The setting stays for every page the test opens afterwards.
        platform::settings().set("lights.sidebarCollapsed", true);
        auto l = make("kb");
        l->opener.showPreview();
        // The page exists only once the preview has been shown, so it gets the test's clock here
        // and not earlier.
        l->page->setClock(&clock);
        return l;
    }
    // Time stands still until a test advances it, which makes the rule on reopening the pop-up
    // exact and spares the tests real waiting.
    platform::FakeClock clock;
};

TEST_F(CatPage, TheRailShowsSearchAlwaysAndCategoriesWithContent) {
    auto l = openFolded();
    const auto& shown = l->page->column().rail().shown();
    for (const auto& [key, b] : l->page->column().rail().buttons()) {
        const bool want = key == "搜索" || std::ranges::find(shown, key) != shown.end();
        // isHidden reads the button's own flag. isVisible would also depend on whether the window
        // around it is on screen.
        EXPECT_EQ(b->isHidden(), !want) << key;
        EXPECT_FALSE(b->on()) << key;
        if (key == "NEW") {
            EXPECT_EQ(b->redDot(), want);
        }
    }
    // All buttons exist from the start, and those without content are hidden, not left out.
    EXPECT_EQ(l->page->column().rail().buttons().size(), 13u);
}

// Clicks the category rail's button of `key`.
void tapCat(LightsPage& p, const std::string& key) {
    const auto it = p.column().rail().buttons().find(key);
    ASSERT_NE(it, p.column().rail().buttons().end()) << key;
    testing_support::click(it->second);
}

TEST_F(CatPage, ATapOpensATapOnTheSameKeyClosesAndTheClosingClickDoesNotReopen) {
    auto l = openFolded();
    auto& p = *l->page;
    tapCat(p, "全部");
    ASSERT_NE(p.column().rail().list(), nullptr);
    EXPECT_EQ(p.column().rail().list()->model().tab, "全部");
    EXPECT_TRUE(p.column().rail().buttons().at("全部")->on());
    tapCat(p, "全部");
    EXPECT_EQ(p.column().rail().list(), nullptr);
    EXPECT_FALSE(p.column().rail().buttons().at("全部")->on());
    // The press that closes a pop-up can land on the rail button as well. Without the pause this
    // one press would close the list and open it again.
    clock.advance(0.1);
    tapCat(p, "全部");
    EXPECT_EQ(p.column().rail().list(), nullptr) << "within 0.3 s of its closing";
    // 0.1 + 0.25 = 0.35 s after the closing, just past the limit of 0.3 s.
    clock.advance(0.25);
    tapCat(p, "全部");
    ASSERT_NE(p.column().rail().list(), nullptr);
    // Another key while open switches at once.
    tapCat(p, "最近");
    ASSERT_NE(p.column().rail().list(), nullptr);
    EXPECT_EQ(p.column().rail().list()->model().key, "最近");
    EXPECT_FALSE(p.column().rail().buttons().at("全部")->on());
    EXPECT_TRUE(p.column().rail().buttons().at("最近")->on());
    // Unfolding the sidebar closes it.
    platform::settings().set("lights.sidebarCollapsed", false);
    l->page->column().rail().tapped("最近");
    EXPECT_EQ(p.column().rail().list(), nullptr);
}

TEST_F(CatPage, PlayingFromTheListKeepsItOpenAndBadIndexesDoNothing) {
    auto l = openFolded();
    auto& p = *l->page;
    tapCat(p, "搜索");
    page::CatList* list = p.column().rail().list();
    ASSERT_NE(list, nullptr);
    const auto& rows = list->model().rows();
    ASSERT_GT(rows.size(), 3u);
    ASSERT_EQ(rows[0].kind, Row::Kind::header);
    // Below the list, on its first header, one past its end and far beyond. Neither playing nor
    // hovering may start an effect there.
    for (int i : {-1, 0, static_cast<int>(rows.size()), 1 << 20}) {
        list->play(i);
        list->snapHover(i);
        EXPECT_FALSE(l->player->state().currentName().has_value()) << i;
    }
    list->play(1);
    ASSERT_TRUE(l->player->state().currentName().has_value());
    const EffectList check(input());
    ASSERT_NE(check.effect(rows[1]), nullptr);
    EXPECT_EQ(*l->player->state().currentName(), check.effect(rows[1])->name);
    // The same object is still there, so playing did not rebuild the pop-up, and the reference to
    // its rows taken above remains usable.
    ASSERT_EQ(p.column().rail().list(), list) << "the list stays open";
    EXPECT_EQ(list->model().cursor(), 1);
    EXPECT_TRUE(list->cells()[1]->selected);
    EXPECT_TRUE(list->cells()[1]->playing);
    EXPECT_EQ(list->countLabel()->text(),
              QString::number(list->model().count()) + QStringLiteral(" 个"));
}

TEST_F(CatPage, TheStarOfAListRowTogglesTheFavouriteAndTheListFollows) {
    auto l = openFolded();
    auto& p = *l->page;
    tapCat(p, "搜索");
    page::CatList* list = p.column().rail().list();
    ASSERT_NE(list, nullptr);
    // The star sits at the row's right end.
    page::CatRow* row = list->cells()[1];
    // The row gets its preferred size first, so that the star's place, counted from the right
    // edge, does not depend on a layout having run.
    row->resize(row->sizeHint());
    testing_support::click(row, QPoint(row->width() - 24, row->height() / 2));
    EXPECT_EQ(page::readStrings("lights.favorites").size(), 1u);
    EXPECT_FALSE(l->player->state().currentName().has_value()) << "the star plays nothing";
    // The open list was reloaded: the favourites now lead it.
    ASSERT_EQ(p.column().rail().list(), list);
    EXPECT_EQ(list->model().rows().front(), Row::header("★ 收藏"));
}

// Clicks the list's "展开侧栏" button.
void clickExpand(page::CatList& list) {
    for (QPushButton* b : list.findChildren<QPushButton*>()) {
        // Returns right after the click, because the click closes the list and its children must
        // not be walked any further.
        if (b->text() == QStringLiteral("展开侧栏")) return testing_support::click(b);
    }
    ADD_FAILURE() << "no 展开侧栏 button";
}

TEST_F(CatPage, ExpandingCarriesTheQueryIntoTheSidebar) {
    auto l = openFolded();
    auto& p = *l->page;
    tapCat(p, "音乐");
    ASSERT_NE(p.column().rail().list(), nullptr);
    // The query outweighs the category: expanding moves the text to the sidebar's search field,
    // closes the pop-up and unfolds the sidebar.
    p.column().rail().list()->field()->setText(QStringLiteral("频谱"));
    clickExpand(*p.column().rail().list());
    EXPECT_EQ(p.column().rail().list(), nullptr);
    EXPECT_FALSE(LightsPage::sidebarCollapsed());
    EXPECT_EQ(p.column().search()->text(), QStringLiteral("频谱"));
    // Without a query it picks the category instead.
    platform::settings().set("lights.sidebarCollapsed", true);
    // The carried query is cleared so that it cannot count in the second round, and the clock
    // moves well past the 0.3 s pause that began when expanding closed the list.
    p.column().search()->clear();
    clock.advance(1);
    tapCat(p, "音乐");
    ASSERT_NE(p.column().rail().list(), nullptr);
    clickExpand(*p.column().rail().list());
    EXPECT_EQ(l->browse.cat, "音乐");
    EXPECT_FALSE(l->browse.newOnly);
}

TEST_F(CatPage, TableSelectionPlaysEffectsAndIgnoresHeadersAndBadIndexes) {
    auto l = make("kb");
    l->opener.showPreview();
    auto& p = *l->page;
    // A copy, since the column's rows change when the group is closed below and the last check
    // compares against the state before.
    const auto rows = p.column().rows();
    ASSERT_EQ(rows.front().kind, Row::Kind::header);
    for (int i : {-1, 0, static_cast<int>(rows.size()), 1 << 20}) {
        p.column().tableSelected(i);
        EXPECT_FALSE(l->player->state().currentName().has_value()) << i;
    }
    p.column().tableSelected(1);
    ASSERT_TRUE(l->player->state().currentName().has_value());
    const auto recents = page::readStrings("lights.recent");
    // Playing from the table also enters the effect among the recent ones. The bad indexes before
    // it have added nothing.
    ASSERT_EQ(recents.size(), 1u);
    // A header click closes its group, and again opens it.
    const std::string title = rows.front().text;
    p.column().toggleGroup(title);
    EXPECT_TRUE(p.column().collapsedGroups().count(title));
    ASSERT_GT(p.column().rows().size(), 1u);
    EXPECT_LT(p.column().rows().size(), rows.size());
    // With the first group closed its header is followed directly by the next header. The size was
    // asserted above so that this index exists.
    EXPECT_EQ(p.column().rows()[1].kind, Row::Kind::header) << "the group's items are gone";
    const auto stored = page::readStrings("lights.collapsed");
    // Closed groups are stored by title, so they are still closed when the page is opened again.
    EXPECT_NE(std::ranges::find(stored, title), stored.end());
    p.column().toggleGroup(title);
    EXPECT_FALSE(p.column().collapsedGroups().count(title));
    EXPECT_EQ(p.column().rows(), rows);
}

TEST_F(CatPage, ResetClearsEveryFilterAndTheButtonShowsForBlanks) {
    auto l = make("kb");
    l->opener.showPreview();
    auto& p = *l->page;
    QPushButton* reset = p.column().filters().resetFiltersButton();
    ASSERT_NE(reset, nullptr);
    EXPECT_TRUE(reset->isHidden());
    // Two blanks filter no rows, yet the field is not empty, and the button has to offer a way to
    // clear it.
    p.column().search()->setText(QStringLiteral("  "));
    EXPECT_FALSE(reset->isHidden());
    p.column().filters().newOnlyButton()->click();
    p.column().setTab("最近");
    EXPECT_FALSE(l->browse.newOnly) << "a view pick clears new-only";
    // Switched on again after the view pick cleared it, so that the reset finds a view, a search
    // text and the new-only flag all set at once.
    p.column().filters().newOnlyButton()->click();
    EXPECT_TRUE(l->browse.newOnly);
    reset->click();
    EXPECT_TRUE(reset->isHidden());
    EXPECT_EQ(l->browse.view, "全部");
    EXPECT_FALSE(l->browse.cat);
    EXPECT_FALSE(l->browse.newOnly);
    EXPECT_TRUE(p.column().search()->text().isEmpty());
    // The fallback given is true, so a false answer can only come from the stored value. The
    // category is removed from the settings, not stored as empty.
    EXPECT_FALSE(platform::settings().boolean("lights.newOnly", true));
    EXPECT_FALSE(platform::settings().contains("lights.cat"));
}

TEST_F(CatPage, SelectingThePlayingEffectWithExpandLeavesAViewThatHidesIt) {
    auto l = make("kb");
    l->opener.showPreview();
    auto& p = *l->page;
    p.column().tableSelected(1);
    ASSERT_TRUE(l->player->state().currentName().has_value());
    // Nothing is a favourite, so the playing effect has no row in this view. The selection goes,
    // but the effect plays on.
    p.column().setTab("收藏");
    EXPECT_TRUE(p.column().table()->selectedItems().isEmpty());
    p.column().selectCurrent(false);
    EXPECT_EQ(l->browse.view, "收藏") << "without expand the filter stays";
    // Expanding may change the filters to make the playing effect visible. It returns to the full
    // view, where the effect is in row 1 again, just below the first header.
    p.column().selectCurrent(true);
    EXPECT_EQ(l->browse.view, "全部");
    ASSERT_EQ(p.column().table()->selectedItems().size(), 1);
    EXPECT_EQ(p.column().table()->row(p.column().table()->selectedItems().front()), 1);
}

TEST_F(CatPage, TheInfoCardNamesTheBoardsOwnLightingWhenNothingPlays) {
    auto l = make("kb");
    l->opener.showPreview();
    auto& p = *l->page;
    // A tick brings the info card up to date with the player, here with nothing playing.
    p.tick();
    // Rendering into an image makes the whole window lay itself out and paint, without relying on
    // it being on screen.
    const QImage img = [&] {
        QImage i(p.window()->size(), QImage::Format_ARGB32_Premultiplied);
        i.fill(Qt::transparent);
        QPainter painter(&i);
        p.window()->render(&painter);
        return i;
    }();
    EXPECT_FALSE(img.isNull());
    QLabel* name = nullptr;
    for (QLabel* lbl : p.window()->findChildren<QLabel*>()) {
        if (lbl->text() == QStringLiteral("键盘自带灯效")) name = lbl;
    }
    EXPECT_NE(name, nullptr);
    bool hint = false;
    for (QLabel* lbl : p.window()->findChildren<QLabel*>()) {
        hint = hint || lbl->text() == QStringLiteral("在左侧选择一个灯效开始播放。");
    }
    EXPECT_TRUE(hint);
}

TEST_F(CatPage, TheInfoCardShowsTheRowsNameGroupAndPlace) {
    auto l = make("kb");
    l->opener.showPreview();
    auto& p = *l->page;
    // A key-press effect: its group's chip spells the key-press marker out.
    // The page counts its clips and bars among the listed effects.
    ListInput in = input();
    // The place shown on the card is counted over all listed effects, so the list used for
    // checking needs the page's own clips and bars. They are passed as pointers and belong to the
    // controller, which outlives this list.
    in.clips = &l->clips.effects;
    in.builtinCount = l->clips.builtinCount;
    in.bars = &l->bars();
    const EffectList check(in);
    const auto items = check.allItems();
    auto it = std::ranges::find_if(
        items, [&](const Row& r) { return check.groupOf(r).value_or("").starts_with("按键 · "); });
    ASSERT_NE(it, items.end());
    const auto rows = p.column().rows();
    // The table's index counts headers and the catalogue's does not, so the row is looked up by
    // value in the table before it is selected.
    const auto at = std::ranges::find(rows, *it);
    ASSERT_NE(at, rows.end());
    p.column().tableSelected(static_cast<int>(at - rows.begin()));
    p.tick();
    const std::string group = *check.groupOf(*it);
    ChipView* chip = nullptr;
    for (ChipView* c : p.window()->findChildren<ChipView*>()) {
        if (c->text().startsWith(QStringLiteral("按键反应 · "))) chip = c;
    }
    ASSERT_NE(chip, nullptr);
    // The card replaces the short marker with a longer one. The cut is by the marker's length in
    // bytes, which is right for UTF-8 because the group was found to begin with exactly this
    // marker.
    EXPECT_EQ(chip->text(), QStringLiteral("按键反应 · ") + QString::fromStdString(group.substr(
                                                                std::string("按键 · ").size())));
    // Places count from 1 and leave out headers: the item at index 4 of 50 reads "5 / 50".
    const QString place = QString::number(it - items.begin() + 1) + QStringLiteral(" / ") +
                          QString::number(items.size());
    bool placed = false, named = false;
    for (QLabel* lbl : p.window()->findChildren<QLabel*>()) {
        placed = placed || lbl->text() == place;
        named = named || lbl->text() == QString::fromStdString(check.describe(*it).name);
    }
    EXPECT_TRUE(placed) << place.toStdString();
    EXPECT_TRUE(named);
}

TEST_F(CatPage, TheListsKeysMoveTheCursorPlayAndToggleTheFavourite) {
    auto l = openFolded();
    auto& p = *l->page;
    tapCat(p, "搜索");
    page::CatList* list = p.column().rail().list();
    ASSERT_NE(list, nullptr);
    // Events go straight to the search field, which keeps the focus while the list is steered. The
    // pointer to the list is captured by reference, so after it is set anew below, the same helper
    // types into the second list.
    auto press = [&](int key, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& t = {}) {
        QKeyEvent e(QEvent::KeyPress, key, m, t);
        QCoreApplication::sendEvent(list->field(), &e);
    };
    press(Qt::Key_Return);
    EXPECT_FALSE(l->player->state().currentName().has_value()) << "Return without a cursor";
    press(Qt::Key_Down);
    EXPECT_EQ(list->model().cursor(), 1) << "down skips the first header";
    press(Qt::Key_Down);
    EXPECT_EQ(list->model().cursor(), 2);
    press(Qt::Key_Up);
    // The second press finds only the header above row 1, so the cursor stays there.
    press(Qt::Key_Up);
    EXPECT_EQ(list->model().cursor(), 1) << "up stops at the first effect";
    press(Qt::Key_Return);
    ASSERT_TRUE(l->player->state().currentName().has_value());
    const Row played = list->model().rows()[1];
    EXPECT_EQ(*l->player->state().currentName(), EffectList(input()).effect(played)->name);
    ASSERT_EQ(p.column().rail().list(), list);
    // F on an empty field marks the row under the cursor; Ctrl+D unmarks it.
    press(Qt::Key_F, Qt::NoModifier, QStringLiteral("f"));
    EXPECT_EQ(page::readStrings("lights.favorites").size(), 1u);
    press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(page::readStrings("lights.favorites").empty());
    // Escape closes the list.
    press(Qt::Key_Escape);
    EXPECT_EQ(p.column().rail().list(), nullptr);
    // Without a cursor (nothing played on this board) F is typed into the
    // field.
    auto fresh = make("kb2");
    fresh->opener.showPreview();
    tapCat(*fresh->page, "搜索");
    list = fresh->page->column().rail().list();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model().cursor(), -1);
    press(Qt::Key_F, Qt::NoModifier, QStringLiteral("f"));
    EXPECT_TRUE(page::readStrings("lights.favorites").empty());
    // With no cursor there is no row to mark, so the key keeps its normal meaning and the letter
    // reaches the field.
    EXPECT_EQ(list->field()->text(), QStringLiteral("f"));
}

TEST_F(CatPage, TheOpenListFollowsFavouriteChangesAndItsPopUpGrows) {
    auto l = openFolded();
    auto& p = *l->page;
    tapCat(p, "收藏");
    page::CatList* list = p.column().rail().list();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->model().rows().empty());
    const int before = list->window()->height();
    const auto items = EffectList(input()).allItems();
    // Takes items 0, 3, 6 and 9. Each toggle changes the favourites while the list is open, so the
    // list follows four times.
    for (int i = 0; i < 4; ++i) p.column().toggleFavorite(items[static_cast<size_t>(i) * 3]);
    ASSERT_EQ(p.column().rail().list(), list);
    EXPECT_EQ(list->model().rows().size(), 4u);
    EXPECT_EQ(list->model().rows().front(), items[0]) << "no header in the favourites list";
    // By the model's rule an empty list is 60 high and four effects without a header need 6 + 4 ×
    // 34 = 142.
    EXPECT_GT(list->window()->height(), before);
    EXPECT_EQ(list->window()->height(), list->height());
}

TEST_F(CatPage, TheCategoryListDrawsAt1xAnd2x) {
    auto l = openFolded();
    auto& p = *l->page;
    tapCat(p, "全部");
    ASSERT_NE(p.column().rail().list(), nullptr);
    p.column().rail().list()->snapHover(2);
    for (qreal dpr : {1.0, 2.0}) {
        QWidget* w = p.column().rail().list();
        // The image is sized in device pixels and told its ratio, so the widget still draws in its
        // own units and covers the image at both scales.
        QImage img((QSizeF(w->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        QPainter painter(&img);
        w->render(&painter);
        painter.end();
        std::set<QRgb> colours;
        for (int y = 0; y < img.height(); y += 3) {
            for (int x = 0; x < img.width(); x += 3) colours.insert(img.pixel(x, y));
        }
        // An empty image would hold a single colour. More than 20, even when only every third
        // pixel is sampled, means that text and rows were drawn.
        EXPECT_GT(colours.size(), 20u) << dpr;
    }
}

TEST_F(CatPage, BannerAndKeyHintFadeInAndTheGuideFadesOut) {
    auto l = make("kb");
    l->opener.showPreview();
    page::PreviewNotices& n = *l->page->regions().notices;
    struct Fade {
        QWidget* view;
        double from, to, seconds;
    };
    std::vector<Fade> fades;
    std::vector<std::function<void()>> ends;
    // In place of an animation each fade is only recorded, and its end is kept to be called by
    // hand. This lets the test look at the time between start and end.
    n.fade = [&](QWidget* v, double from, double to, double s, std::function<void()> done) {
        fades.push_back({v, from, to, s});
        ends.push_back(std::move(done));
    };
    // The page may already show a banner, so it is taken away and the record cleared. The next
    // call then starts from a known state, as it does for the key hint below.
    n.setBanner(std::nullopt);
    fades.clear();
    n.setBanner(std::make_pair(std::string("标题"), std::string("说明")));
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0].view, n.banner());
    EXPECT_EQ(fades[0].from, 0);
    EXPECT_EQ(fades[0].to, 1);
    EXPECT_EQ(fades[0].seconds, 0.25);
    n.setBanner(std::make_pair(std::string("标题"), std::string("说明")));
    EXPECT_EQ(fades.size(), 1u) << "an unchanged banner does not fade again";
    n.setKeyHint("");
    fades.clear();
    n.setKeyHint("提示");
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0].view, n.keyHint());
    EXPECT_EQ(fades[0].seconds, 0.25);

    fades.clear();
    ends.clear();
    std::vector<std::function<void()>> later;
    // Stands in for the timer that ends the guide's time on show: the delay is ignored and the
    // work waits until the test calls it.
    auto after = [&](double, std::function<void()> fn) { later.push_back(std::move(fn)); };
    n.showGuide("one", after);
    ASSERT_EQ(later.size(), 1u);
    later[0]();
    // Showing the guide records no fade. The only one comes when its time is up, and it leads from
    // full to clear.
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0].view, n.guide());
    EXPECT_EQ(fades[0].from, 1);
    EXPECT_EQ(fades[0].to, 0);
    EXPECT_EQ(fades[0].seconds, 0.5);
    EXPECT_FALSE(n.guide()->isHidden()) << "hidden only once the fade ends";
    // A newer guide during the fade keeps the guide shown.
    n.showGuide("two", after);
    // This end belongs to the first guide, whose fade was overtaken by the second. It must not
    // hide the newer text; only the end of the second guide's own fade does that.
    ends[0]();
    EXPECT_FALSE(n.guide()->isHidden());
    later[1]();
    ends[1]();
    EXPECT_TRUE(n.guide()->isHidden());
}

}  // namespace
}  // namespace ovik::lightstest
