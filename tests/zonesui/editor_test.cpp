// The zoned-effect editor driven through its controls: opening, the effect
// grid and palettes, keys and quick zones on the keyboard picture, the zone
// list, tint, speed and rest colour, undo, and what each shows.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <set>

#include "platform/files/store_damage.h"
#include "support/write_after_read.h"
#include "zonesui/cfx_label.h"
#include "zonesui/editor_fixture.h"
#include "ui/color_well.h"
#include "ui/opts_controls.h"

namespace ovik::cfxtest {
namespace {

TEST_F(EditorTest, ANewDefinitionPlaysTheMainBlockInAWave) {
    open();
    const CustomDef& d = ed->def();
    EXPECT_EQ(d.name, "我的分区灯效");
    EXPECT_FALSE(ed->original());
    ASSERT_EQ(d.zones.size(), 1u);
    EXPECT_EQ(d.zones[0].name, "第 1 块");
    EXPECT_EQ(d.zones[0].effect, "波浪·彩虹");
    EXPECT_DOUBLE_EQ(d.zones[0].speed, 1.0);
    EXPECT_FALSE(d.zones[0].tint);
    EXPECT_EQ(d.rest, "dim");
    EXPECT_EQ(d.restColor, "#000000");
    // The K99's main block: 26 letters, 10 digits, Enter, Backspace, Tab,
    // Space, 11 punctuation keys, Caps Lock and 7 modifiers.
    EXPECT_EQ(d.zones[0].keys.size(), 59u);
    EXPECT_TRUE(zoneHas(0, "A"));
    EXPECT_TRUE(zoneHas(0, "Space"));
    EXPECT_TRUE(zoneHas(0, "RCtrl"));
    EXPECT_FALSE(zoneHas(0, "Esc"));
    EXPECT_FALSE(zoneHas(0, "F1"));
    EXPECT_FALSE(zoneHas(0, "↑"));
    EXPECT_EQ(previews, std::vector<std::string>{"我的:我的分区灯效"}) << "it plays at once";
    EXPECT_FALSE(ed->dirty());
    EXPECT_EQ(ui().nameF->text(), QStringLiteral("我的分区灯效"));
    EXPECT_EQ(ui().cancelB->text(), QStringLiteral("取消"));
    EXPECT_FALSE(ui().undoB->isEnabled());
}

// The zoned effects' writer names the copy of a partly read file while the
// editor reads the note that did not name it yet: that opening does not take
// the newer note away, and the next opening names the copy.
TEST_F(EditorTest, ACopyNamedWhileTheEditorReadsTheNoteIsNamedAtTheNextOpening) {
    const StoreFile::Damage named{"/d/customfx.json", "1 个分区灯效读不出来，已跳过",
                                  fs::path("/d/customfx.json.damaged-1"), true};
    auto made = std::make_unique<testing_support::WriteAfterRead>(
        StoreFile::damageNoteKey(CustomFxStore::damageKey),
        StoreFile::damageNoteValue("分区灯效", named));
    testing_support::WriteAfterRead& settings = *made;  // stores are never destroyed
    platform::installSettings(std::move(made));
    StoreFile::noteDamage(CustomFxStore::damageKey, "分区灯效",
                          StoreFile::Damage{"/d/customfx.json", "1 个分区灯效读不出来，已跳过",
                                            std::nullopt, true});
    settings.arm();
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(settings.landed()) << "the editor never read the note";
    EXPECT_EQ(ed->message().toStdString(),
              "⚠︎ 分区灯效文件 /d/customfx.json 里有读不出来的内容：1 个分区灯效读不出来，已跳过");
    delete ed.data();
    flush();
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(ed->message().toStdString(),
              "⚠︎ 分区灯效文件 /d/customfx.json 里有读不出来的内容：1 个分区灯效读不出来，"
              "已跳过，原文件另存为 /d/customfx.json.damaged-1")
        << "the copy is never named";
    EXPECT_FALSE(StoreFile::unseenDamage(CustomFxStore::damageKey).has_value())
        << "the note the editor named is seen";
}

TEST_F(EditorTest, OpensAStoredDefinitionByNameAndANumberedNewOne) {
    (void)store->put(stored("我的分区灯效"), std::nullopt);
    (void)store->put(stored("甲"), std::nullopt);
    open();
    EXPECT_EQ(ed->def().name, "我的分区灯效 (2)");
    delete ed.data();
    open("甲");
    EXPECT_EQ(ed->original(), std::optional<std::string>("甲"));
    EXPECT_EQ(ed->def(), stored("甲"));
    EXPECT_EQ(ui().nameF->text(), QStringLiteral("甲"));
    EXPECT_EQ(listTexts(), (std::vector<std::string>{"甲", "我的分区灯效", "—", "新建分区灯效"}));
    EXPECT_TRUE(listItem(QStringLiteral("甲"))->isChecked());
    EXPECT_FALSE(listItem(QStringLiteral("我的分区灯效"))->isChecked());
    EXPECT_EQ(ui().listPop->text(), QStringLiteral("已保存 (2)"));
    delete ed.data();
    open("没有这个");
    EXPECT_FALSE(ed->original());
    EXPECT_EQ(ed->def().zones.size(), 1u);
}

TEST_F(EditorTest, TheWindowIsModalToThePageOrStandsAlone) {
    open();
    EXPECT_TRUE(ui().panel->isVisible());
    EXPECT_EQ(ui().panel->parentWidget(), nullptr);
    EXPECT_EQ(ui().panel->windowTitle(), QStringLiteral("分区灯效"));
    EXPECT_GE(ui().panel->height(), 748);
    delete ed.data();
    QWidget page;
    page.resize(800, 600);
    page.show();
    host.window = &page;
    open();
    EXPECT_EQ(ui().panel->parentWidget(), &page);
    EXPECT_EQ(ui().panel->windowModality(), Qt::WindowModal);
    delete ed.data();
    EXPECT_TRUE(CustomFxEditor::openEditors().empty());
}

TEST_F(EditorTest, ClosingTheWindowWithThePageTakesTheEditorAlong) {
    auto page = std::make_unique<QWidget>();
    page->show();
    host.window = page.get();
    open();
    ASSERT_EQ(CustomFxEditor::openEditors().size(), 1u);
    page.reset();
    flush();
    EXPECT_TRUE(CustomFxEditor::openEditors().empty());
    EXPECT_TRUE(ed.isNull());
}

TEST_F(EditorTest, ThePreviewDrawsTheComposedFrameOnThePicture) {
    open();
    // Zone 1 a flat red; keys outside it in the rest grey of "dim".
    pickCard("纯色");
    ui().tintWell->take(QColor(255, 0, 0));
    ed->tick();
    const Frame& f = ui().kb->colors();
    const KeySlot& a = key("A");
    const KeySlot& esc = key("Esc");
    ASSERT_GE(f.size(), size_t(3 * 128));
    EXPECT_EQ((std::array<int, 3>{f[3 * a.slot], f[3 * a.slot + 1], f[3 * a.slot + 2]}),
              (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ((std::array<int, 3>{f[3 * esc.slot], f[3 * esc.slot + 1], f[3 * esc.slot + 2]}),
              (std::array<int, 3>{22, 22, 26}));
    EXPECT_EQ(ui().kb->zoneOfSlot().count(a.slot), 1u);
    EXPECT_EQ(ui().kb->zoneOfSlot().count(esc.slot), 0u);
}

// --- the effect grid and palettes

TEST_F(EditorTest, PickingACardSetsTheZonesEffectWithTheTintRule) {
    open();
    ASSERT_TRUE(hasCard("纯色"));
    pickCard("纯色");
    EXPECT_EQ(ed->def().zones[0].effect, "纯色");
    EXPECT_EQ(ed->def().zones[0].tint, std::optional<std::string>("#FFFFFF"))
        << "a flat colour starts white";
    EXPECT_EQ(ed->undoDepth(), 1u);
    EXPECT_TRUE(ed->dirty());
    EXPECT_EQ(ui().cancelB->text(), QStringLiteral("取消"));
    // The card it already plays: nothing happens.
    pickCard("纯色");
    EXPECT_EQ(ed->undoDepth(), 1u);
    // A flat colour keeps its own colour when picked again after a change.
    ui().tintWell->take(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(ed->def().zones[0].tint, std::optional<std::string>("#123456"));

    // An effect with many hues takes no tint: it goes.
    ASSERT_FALSE(ed->tintable("波浪·彩虹"));
    pickCard("波浪·彩虹");
    EXPECT_EQ(ed->def().zones[0].effect, "波浪·彩虹");
    EXPECT_FALSE(ed->def().zones[0].tint);
    EXPECT_EQ(previews.back(), "我的:我的分区灯效");
}

TEST_F(EditorTest, AFamilyShowsOneCardMarkedWithItsVariantsInThePalette) {
    open();
    // The zone plays 波浪·彩虹: the wave family's one card carries it and is
    // marked; its variants are the palette, the one playing ringed.
    int waveCards = 0;
    for (const auto& [r, it] : ui().fxGrid->cells()) {
        if (it.name.starts_with("波浪·")) {
            ++waveCards;
            EXPECT_EQ(it.name, "波浪·彩虹");
            EXPECT_TRUE(ui().fxGrid->isSelected(it));
        }
    }
    EXPECT_EQ(waveCards, 1);
    const auto& pal = ui().palGrid->items();
    ASSERT_GT(pal.size(), 1u);
    EXPECT_TRUE(std::any_of(pal.begin(), pal.end(), [](const auto& i) {
        return i.name == "波浪·彩虹" && i.title == "彩虹";
    }));
    EXPECT_EQ(ui().palGrid->selected(), std::optional<std::string>("波浪·彩虹"));
    EXPECT_FALSE(ui().palScroll->isHidden());
    EXPECT_TRUE(ui().palNone->isHidden());
    // Another variant from the palette: the zone's effect, and the card follows.
    std::string other;
    for (const auto& i : pal) {
        if (i.name != "波浪·彩虹") {
            other = i.name;
            break;
        }
    }
    pickPalette(other);
    EXPECT_EQ(ed->def().zones[0].effect, other);
    EXPECT_TRUE(hasCard(other));
    EXPECT_FALSE(hasCard("波浪·彩虹"));
    EXPECT_EQ(ui().palGrid->selected(), std::optional<std::string>(other));
    EXPECT_EQ(ed->undoDepth(), 1u);
}

TEST_F(EditorTest, TheZoneBoxSaysWhatAZoneCanChange) {
    // A stored definition with a flat colour, a music show and a deleted show.
    CustomDef d;
    d.name = "三块";
    d.zones = {{"平", {K::hid(4)}, "纯色", 1.0, std::string("#00FF00")},
               {"乐", {K::hid(5)}, "音乐灯光秀:律动派对", 1.0, std::nullopt},
               {"丢", {K::hid(6)}, "灯光秀:已经删掉的秀", 1.0, std::nullopt}};
    (void)store->put(d, std::nullopt);
    open("三块");
    struct Case {
        int zone;
        bool tintSw, tintRow, speedRow, palette, palNone;
        QString palHead, tintLbl, note, sub;
    };
    const std::vector<Case> cases{
        {0,
         false,
         true,
         false,
         false,
         false,
         QStringLiteral("颜色"),
         QStringLiteral("选一个颜色，整块常亮"),
         {},
         QStringLiteral("单色 · #00FF00 · 1 键")},
        {1, true, false, false, false, true, QStringLiteral("配色"), QStringLiteral("自选颜色"),
         QStringLiteral("灯光秀的配色在灯光秀编辑器里改。音乐灯光秀跟着声音走，没有速度可调"),
         QStringLiteral("音乐灯光秀 · 律动派对 · 1 键")},
        {2, true, false, false, false, true, QStringLiteral("配色"), QStringLiteral("自选颜色"),
         QStringLiteral("缺少「已经删掉的秀」（可能删掉或改名了），这一块现在是黑的，换一个效果吧"),
         QStringLiteral("缺少：已经删掉的秀 · 1 键")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        click(ed->zoneRows()[size_t(c.zone)]);
        flush();
        EXPECT_EQ(ed->cur(), c.zone);
        EXPECT_EQ(!ui().tintSw->isHidden(), c.tintSw);
        EXPECT_EQ(!ui().tintRow->isHidden(), c.tintRow);
        EXPECT_EQ(!ui().speedRow->isHidden(), c.speedRow);
        EXPECT_EQ(!ui().palScroll->isHidden(), c.palette);
        EXPECT_EQ(!ui().palNone->isHidden(), c.palNone);
        EXPECT_EQ(ui().palHead->text(), c.palHead);
        EXPECT_EQ(ui().tintLbl->text(), c.tintLbl);
        if (c.palNone) {
            EXPECT_EQ(ui().palNone->text(), c.note);
            // The whole note shows: every line of it fits the label.
            const QRect need = ui().palNone->fontMetrics().boundingRect(
                QRect(0, 0, ui().palNone->width(), 1000), Qt::TextWordWrap, c.note);
            EXPECT_GE(ui().palNone->height(), need.height());
        }
        EXPECT_EQ(ed->zoneRows()[size_t(c.zone)]->sub(), c.sub);
        EXPECT_TRUE(ed->zoneRows()[size_t(c.zone)]->on());
    }
    EXPECT_EQ(ed->undoDepth(), 0u) << "selecting a zone is no edit";
    EXPECT_FALSE(ed->dirty());
    // A light show's thumbnail exists only for shows the store has.
    for (const auto& [r, it] : ui().fxGrid->cells()) {
        if (it.name == "灯光秀:星河漫游") {
            EXPECT_FALSE(ui().fxGrid->thumb(it, false).isNull());
        }
    }
    EXPECT_TRUE(ui().fxGrid->thumb({"丢", "灯光秀:已经删掉的秀"}, false).isNull());
}

TEST_F(EditorTest, OnAFlatColourEveryColourChosenApplies) {
    open();
    pickCard("纯色");
    // The switch is hidden and off-looking states do not matter.
    ui().tintSw->setOn(false);
    ui().tintWell->take(QColor(0, 0, 255));
    EXPECT_EQ(ed->def().zones[0].tint, std::optional<std::string>("#0000FF"));
    EXPECT_TRUE(ui().tintSw->isHidden());
}

// --- searching and categories

std::vector<std::string> titles(const std::vector<FxGridView::Section>& s) {
    std::vector<std::string> out;
    for (const auto& [t, _] : s) out.push_back(t);
    return out;
}

TEST_F(EditorTest, SearchKeepsTheSectionsThatMatch) {
    open();
    auto sections = [this](const QString& q) {
        type(ui().fxSearch, q);
        return ed->fxSections();
    };
    auto all = ed->fxSections();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0], (FxGridView::Section{"单色", {{"单色", "纯色"}}}));
    EXPECT_EQ(all[1].first, "灯光秀");
    EXPECT_EQ(all[2].first, "音乐灯光秀");
    // No key-press, screen or zoned effects, and every name offered once.
    std::set<std::string> names;
    for (const auto& [t, items] : all) {
        for (const auto& it : items) {
            EXPECT_TRUE(CustomFxStore::zoneKnown(it.name)) << it.name;
            EXPECT_TRUE(names.insert(it.name).second) << it.name << " twice";
            EXPECT_FALSE(it.name.starts_with("我的:"));
        }
    }
    size_t shows = 0, musicShows = 0;
    for (const auto& s : LightShowStore::shows()) (s->music ? musicShows : shows)++;
    const auto bySolidWord = sections(QStringLiteral("单"));
    ASSERT_FALSE(bySolidWord.empty());
    EXPECT_EQ(bySolidWord[0].first, "单色");
    const auto aurora = titles(sections(QStringLiteral("极光")));
    ASSERT_FALSE(aurora.empty());
    EXPECT_NE(aurora.front(), "单色") << "no word of the flat colour holds 极光";
    // Names are matched lower-cased, the query too.
    const auto upper = sections(QStringLiteral("LOFI"));
    ASSERT_EQ(upper.size(), 1u);
    EXPECT_EQ(upper[0].second, (std::vector<FxGridView::Item>{{"Lofi 慢调", "Lofi 慢调"}}));
    // A group's title offers every known effect of the group.
    const auto game = sections(QStringLiteral("FC 游戏"));
    ASSERT_EQ(game.size(), 1u);
    EXPECT_EQ(game[0].second.size(), 2u);
    const auto showsOnly = sections(QStringLiteral("  灯光秀 "));
    ASSERT_GE(showsOnly.size(), 2u);
    EXPECT_EQ(showsOnly[0].first, "灯光秀");
    EXPECT_EQ(showsOnly[0].second.size(), shows);
    EXPECT_EQ(showsOnly[1].first, "音乐灯光秀");
    EXPECT_EQ(showsOnly[1].second.size(), musicShows);
    // Nothing matches: one empty section, tabs with only "所有分类".
    type(ui().fxSearch, QStringLiteral("没有这种效果zz"));
    EXPECT_TRUE(ed->fxSections().empty());
    ASSERT_EQ(ui().fxGrid->sections().size(), 1u);
    EXPECT_EQ(ui().fxGrid->sections()[0].first, "没有找到");
    EXPECT_TRUE(ui().fxGrid->cells().empty());
    ASSERT_EQ(ui().catTabs->items().size(), 1u);
    EXPECT_EQ(ui().catTabs->items()[0], (CatTabsView::Item{"所有分类", std::nullopt, 0}));
}

TEST_F(EditorTest, ACategoryTabFiltersAndTheSearchOverridesIt) {
    open();
    clickTab("灯光秀");
    EXPECT_EQ(ed->catSel(), std::optional<std::string>("灯光秀"));
    EXPECT_EQ(titles(ui().fxGrid->sections()), std::vector<std::string>{"灯光秀"});
    EXPECT_EQ(ui().catTabs->selected(), std::optional<std::string>("灯光秀"));
    // Typing shows every matching section and no tab as chosen.
    type(ui().fxSearch, QStringLiteral("单"));
    EXPECT_EQ(ui().catTabs->selected(), std::nullopt);
    EXPECT_EQ(ui().fxGrid->sections().front().first, "单色");
    // Clearing the search brings the tab back.
    type(ui().fxSearch, QString());
    EXPECT_EQ(ui().catTabs->selected(), std::optional<std::string>("灯光秀"));
    EXPECT_EQ(titles(ui().fxGrid->sections()), std::vector<std::string>{"灯光秀"});
    // Choosing a tab while the search holds text empties the search.
    type(ui().fxSearch, QStringLiteral("彩虹"));
    clickTab("所有分类");
    EXPECT_EQ(ui().fxSearch->text(), QString());
    EXPECT_EQ(ed->catSel(), std::nullopt);
    EXPECT_EQ(ui().fxGrid->sections().size(), ed->fxSections().size());
}

// --- keys and quick zones

TEST_F(EditorTest, ClickingKeysMovesThemBetweenZones) {
    open();
    click(ui().addZoneB);
    ASSERT_EQ(ed->def().zones.size(), 2u);
    EXPECT_EQ(ed->cur(), 1);
    EXPECT_EQ(msg(), "点键盘上的键加进第 2 块");
    // A key of zone 1 clicked while zone 2 is current moves over.
    clickKey("A");
    EXPECT_TRUE(zoneHas(1, "A"));
    EXPECT_FALSE(zoneHas(0, "A"));
    EXPECT_EQ(msg(), "从第 1 块移来 1 个键");
    // A key in no zone comes in without a message.
    ed->ui().msgL->clear();
    clickKey("Esc");
    EXPECT_TRUE(zoneHas(1, "Esc"));
    EXPECT_EQ(msg(), "");
    // A key of the current zone goes out.
    clickKey("Esc");
    EXPECT_FALSE(zoneHas(1, "Esc"));
    EXPECT_EQ(ed->undoDepth(), 4u);
    // The picture marks the zones.
    EXPECT_EQ(ui().kb->zoneOfSlot().at(key("A").slot), 1);
    EXPECT_EQ(ui().kb->zoneOfSlot().at(key("S").slot), 0);
    EXPECT_EQ(ui().kb->current(), 1);
}

TEST_F(EditorTest, ADragDecidesByTheKeyItBeganOn) {
    open();
    // Zone 2 holds Q W, zone 3 holds E R.
    click(ui().addZoneB);
    dragKeys("Q", "W");
    click(ui().addZoneB);
    dragKeys("E", "R");
    ASSERT_EQ(ed->def().zones.size(), 3u);
    EXPECT_TRUE(zoneHas(1, "Q") && zoneHas(1, "W") && zoneHas(2, "E") && zoneHas(2, "R"));
    // Zone 1 current, a drag from zone 2's Q over to zone 3's R: every key in
    // the box comes into zone 1.
    click(ed->zoneRows()[0]);
    dragKeys("Q", "R");
    EXPECT_TRUE(zoneHas(0, "Q") && zoneHas(0, "W") && zoneHas(0, "E") && zoneHas(0, "R"));
    EXPECT_EQ(msg(), "从其他块移来 4 个键");
    // Zone 3 current, a drag from its own key: the box leaves zone 3 only.
    click(ed->zoneRows()[2]);
    dragKeys("E", "R");  // E and R back into zone 3
    EXPECT_TRUE(zoneHas(2, "E") && zoneHas(2, "R"));
    dragKeys("E", "T");  // begins on zone 3's E: E, R go; T stays in zone 1
    EXPECT_FALSE(zoneHas(2, "E"));
    EXPECT_FALSE(zoneHas(2, "R"));
    EXPECT_TRUE(zoneHas(0, "T"));
    EXPECT_FALSE(zoneHas(0, "E")) << "removed keys join no other zone";
}

TEST_F(EditorTest, KeysOnADefinitionWithoutZonesMakeTheFirstZone) {
    open();
    click(ui().deleteB);
    ASSERT_TRUE(ed->def().zones.empty());
    EXPECT_TRUE(ui().zoneBox->isHidden());
    EXPECT_FALSE(ui().zoneEmpty->isHidden());
    // Nothing to mark or pick in the grid without a zone.
    for (const auto& [r, it] : ui().fxGrid->cells()) EXPECT_FALSE(ui().fxGrid->isSelected(it));
    const size_t depth = ed->undoDepth();
    pickCard("纯色");
    EXPECT_EQ(ed->undoDepth(), depth);
    clickKey("J");
    ASSERT_EQ(ed->def().zones.size(), 1u);
    EXPECT_EQ(ed->def().zones[0].name, "第 1 块");
    // The first try-first effect this catalogue has.
    ASSERT_FALSE(CustomFxStore::zoneKnown("光谱循环"));
    EXPECT_EQ(ed->def().zones[0].effect, "呼吸·彩虹");
    EXPECT_TRUE(zoneHas(0, "J"));
    EXPECT_FALSE(ui().zoneBox->isHidden());
    EXPECT_TRUE(ui().zoneEmpty->isHidden());
    ASSERT_EQ(ed->zoneRows().size(), 1u);
}

TEST_F(EditorTest, QuickChipsShowAndToggleTheirPartOfTheCurrentZone) {
    open();
    EXPECT_EQ(chip("main")->fill(), QuickFill::full());
    EXPECT_EQ(chip("wasd")->fill(), QuickFill::full()) << "WASD lie in the main block";
    EXPECT_EQ(chip("arrows")->fill(), QuickFill::none());
    EXPECT_EQ(chip("arrows")->count(), 4);
    EXPECT_EQ(chip("fn")->count(), 13);
    EXPECT_EQ(chip("num")->fill(), QuickFill::full());
    // Tapping a full chip takes its keys out; tapping it again puts them back.
    click(chip("wasd"));
    EXPECT_EQ(msg(), "已移出WASD");
    EXPECT_FALSE(zoneHas(0, "W"));
    EXPECT_EQ(chip("main")->fill(), QuickFill::part(55));
    EXPECT_EQ(chip("wasd")->fill(), QuickFill::none());
    // Zone 2 takes W and A; zone 1 asks for WASD again: two come over.
    click(ui().addZoneB);
    clickKey("W");
    clickKey("A");
    click(ed->zoneRows()[0]);
    EXPECT_EQ(chip("wasd")->fill(), QuickFill::none());
    click(chip("wasd"));
    EXPECT_EQ(msg(), "已加入WASD，移来 2 个键");
    EXPECT_TRUE(zoneHas(0, "W") && zoneHas(0, "A") && zoneHas(0, "S") && zoneHas(0, "D"));
    EXPECT_EQ(chip("wasd")->fill(), QuickFill::full());
    click(chip("arrows"));
    EXPECT_EQ(msg(), "已加入方向键");
    EXPECT_EQ(chip("arrows")->fill(), QuickFill::full());
}

TEST_F(EditorTest, AQuickZoneTheBoardLacksHasADisabledChip) {
    host.keys = {{1, "A", 4, {10, 20, 40, 40}}, {2, "↑", 0x52, {60, 20, 40, 40}}};
    open();
    EXPECT_EQ(chip("fn")->count(), 0);
    EXPECT_FALSE(chip("fn")->isEnabled());
    EXPECT_EQ(chip("fn")->fill(), QuickFill::none());
    EXPECT_EQ(chip("arrows")->count(), 1);
    EXPECT_TRUE(chip("arrows")->isEnabled());
    EXPECT_EQ(chip("all")->count(), 2);
    click(chip("fn"));
    EXPECT_EQ(ed->undoDepth(), 0u) << "a disabled chip does nothing";
}

// --- zones

TEST_F(EditorTest, ZonesAreAddedUpToEightWithFreshNamesAndEffects) {
    open();
    for (int i = 0; i < 7; ++i) click(ui().addZoneB);
    const CustomDef& d = ed->def();
    ASSERT_EQ(d.zones.size(), 8u);
    std::vector<std::string> effects, names;
    for (const auto& z : d.zones) {
        effects.push_back(z.effect);
        names.push_back(z.name);
    }
    // The try-first effects in order, then the last zone's again.
    // (光谱循环, first of them, is not in this catalogue.)
    ASSERT_FALSE(CustomFxStore::zoneKnown("光谱循环"));
    EXPECT_EQ(effects,
              (std::vector<std::string>{"波浪·彩虹", "呼吸·彩虹", "斜向·彩虹", "纯色", "湖面·极光",
                                        "湖面·极光", "湖面·极光", "湖面·极光"}));
    EXPECT_EQ(names, (std::vector<std::string>{"第 1 块", "第 2 块", "第 3 块", "第 4 块",
                                               "第 5 块", "第 6 块", "第 7 块", "第 8 块"}));
    click(ui().addZoneB);
    EXPECT_EQ(d.zones.size(), 8u);
    EXPECT_EQ(msg(), "最多 8 块");
    EXPECT_TRUE(ed->messageWarns());
    // Deleting the third and the second: the next zone takes the first free
    // number after the count.
    click(ed->zoneRows()[2]);
    click(ui().deleteB);
    click(ed->zoneRows()[1]);
    click(ui().deleteB);
    EXPECT_EQ(ed->cur(), 1);
    EXPECT_EQ(ed->def().zones[1].name, "第 4 块");
    click(ui().addZoneB);
    EXPECT_EQ(ed->def().zones.back().name, "第 9 块") << "6 zones: 7 and 8 are taken";
}

TEST_F(EditorTest, AZoneNameThatIsTakenIsSkipped) {
    CustomDef d;
    d.name = "二三";
    d.zones = {{"第 2 块", {}, "极光", 1.0, std::nullopt},
               {"第 3 块", {}, "极光", 1.0, std::nullopt}};
    (void)store->put(d, std::nullopt);
    open("二三");
    click(ui().addZoneB);
    EXPECT_EQ(ed->def().zones.back().name, "第 4 块");
}

TEST_F(EditorTest, ClearingAndDeletingZones) {
    open();
    click(ui().addZoneB);
    clickKey("Esc");
    click(ui().clearB);
    EXPECT_TRUE(ed->def().zones[1].keys.empty());
    const size_t depth = ed->undoDepth();
    click(ui().clearB);
    EXPECT_EQ(ed->undoDepth(), depth) << "an empty zone has nothing to clear";
    click(ui().deleteB);
    EXPECT_EQ(ed->def().zones.size(), 1u);
    EXPECT_EQ(ed->cur(), 0);
    // Undo brings the zone back.
    click(ui().undoB);
    EXPECT_EQ(ed->def().zones.size(), 2u);
    EXPECT_EQ(ed->cur(), 1);
    EXPECT_EQ(msg(), "已撤销上一步");
}

TEST_F(EditorTest, RowsSelectOnAClickAndRenameOnADoubleClick) {
    open();
    click(ui().addZoneB);
    click(ed->zoneRows()[0]);
    flush();
    EXPECT_EQ(ed->cur(), 0);
    EXPECT_TRUE(ed->zoneRows()[0]->on());
    EXPECT_FALSE(ed->zoneRows()[1]->on());
    EXPECT_EQ(ui().kb->current(), 0);
    const size_t depth = ed->undoDepth();
    // The selected row: its double click starts the rename in place.
    ZoneRow* row = ed->zoneRows()[0];
    QTest::mouseDClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
    ASSERT_TRUE(row->renaming());
    EXPECT_EQ(ed->zoneRows()[0], row) << "selecting the selected zone keeps its row";
    QTest::sendKeyEvent(QTest::Click, row->nameField(), Qt::Key_unknown, QStringLiteral("左手"),
                        Qt::NoModifier);
    QTest::keyClick(row->nameField(), Qt::Key_Return);
    flush();
    EXPECT_EQ(ed->def().zones[0].name, "左手");
    EXPECT_EQ(ed->undoDepth(), depth + 1);
    // Blanks only: the old name stays, no undo step.
    row = ed->zoneRows()[0];
    row->beginRename();
    row->nameField()->selectAll();
    QTest::sendKeyEvent(QTest::Click, row->nameField(), Qt::Key_unknown, QStringLiteral("   "),
                        Qt::NoModifier);
    QTest::keyClick(row->nameField(), Qt::Key_Return);
    flush();
    EXPECT_EQ(ed->def().zones[0].name, "左手");
    EXPECT_EQ(ed->zoneRows()[0]->nameField()->text(), QStringLiteral("左手"));
    EXPECT_EQ(ed->undoDepth(), depth + 1);
}

// --- tint, speed, rest and undo

TEST_F(EditorTest, UndoStepsCoalesceByWhatChanged) {
    open();
    click(ui().addZoneB);
    const size_t base = ed->undoDepth();
    // Fifty slider steps on one zone: one step.
    for (int i = 0; i < 50; ++i) QTest::keyClick(ui().speedS, Qt::Key_Left);
    EXPECT_EQ(ed->undoDepth(), base + 1);
    // The slider of another zone: another.
    click(ed->zoneRows()[0]);
    QTest::keyClick(ui().speedS, Qt::Key_Right);
    EXPECT_EQ(ed->undoDepth(), base + 2);
    // The rest pop-up and then the rest colour: one step.
    const size_t beforeRest = ed->undoDepth();
    ui().restPop->setFocus();
    QTest::keyClick(ui().restPop, Qt::Key_Down);  // 暗灰 -> 浅灰
    EXPECT_EQ(ed->def().rest, "light");
    QTest::keyClick(ui().restPop, Qt::Key_Down);  // 自选纯色
    EXPECT_EQ(ed->def().rest, "color");
    EXPECT_FALSE(ui().restWell->isHidden());
    ui().restWell->take(QColor(0, 0, 0x80));
    EXPECT_EQ(ed->def().restColor, "#000080");
    EXPECT_EQ(ed->undoDepth(), beforeRest + 1);
    // Undo takes the whole rest change back at once.
    QTest::keyClick(ui().panel, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ed->def().rest, "dim");
    EXPECT_TRUE(ui().restWell->isHidden());
    EXPECT_EQ(ui().restPop->currentIndex(), 1);
}

TEST_F(EditorTest, TintDragsSpeedAndTintAgainAreThreeSteps) {
    open();
    // An effect of one hue, so the zone keeps a tint and a speed.
    std::string oneHue;
    for (const auto& e : CustomFxStore::zoneEffects()) {
        if (!e.music && e.name != "纯色" && hasCard(e.name) && ed->tintable(e.name)) {
            oneHue = e.name;
            break;
        }
    }
    ASSERT_FALSE(oneHue.empty());
    pickCard(oneHue);
    ASSERT_FALSE(ui().tintRow->isHidden());
    ASSERT_FALSE(ui().speedRow->isHidden());
    const size_t base = ed->undoDepth();
    for (int v = 0; v < 5; ++v) ui().tintWell->take(QColor(200 + v, 0, 0));
    EXPECT_TRUE(ui().tintSw->isOn()) << "a colour picked switches the tint on";
    EXPECT_EQ(ed->def().zones[0].tint, std::optional<std::string>("#CC0000"));
    QTest::keyClick(ui().speedS, Qt::Key_Right);
    for (int v = 0; v < 5; ++v) ui().tintWell->take(QColor(0, 200 + v, 0));
    EXPECT_EQ(ed->undoDepth(), base + 3);
    // The switch turns the tint off in a step of its own.
    click(ui().tintSw);
    EXPECT_FALSE(ed->def().zones[0].tint);
    EXPECT_EQ(ed->undoDepth(), base + 4);
    click(ui().tintSw);
    EXPECT_EQ(ed->def().zones[0].tint, std::optional<std::string>("#00CC00"));
}

TEST_F(EditorTest, SpeedsSnapToTwentiethsAndReadAsTwoDigits) {
    open();
    ui().speedS->setValue(CustomFxEditor::sliderValue(1.234));
    EXPECT_DOUBLE_EQ(ed->def().zones[0].speed, 1.25);
    ui().speedS->setValue(0);
    EXPECT_DOUBLE_EQ(ed->def().zones[0].speed, 0.25);
    EXPECT_EQ(ui().speedL->text(), QStringLiteral("0.25×"));
    ui().speedS->setValue(10000);
    EXPECT_DOUBLE_EQ(ed->def().zones[0].speed, 3.0);
    EXPECT_EQ(ui().speedL->text(), QStringLiteral("3×"));
    EXPECT_EQ(CustomFxEditor::speedText(1), QStringLiteral("1×"));
    EXPECT_EQ(CustomFxEditor::speedText(1.5), QStringLiteral("1.5×"));
    EXPECT_EQ(ed->undoDepth(), 1u);
}

TEST_F(EditorTest, UndoKeepsAHundredStepsAndBeepsWhenEmpty) {
    open();
    // 101 single-step changes: key clicks in and out.
    for (int i = 0; i < 101; ++i) clickKey("Esc");
    EXPECT_EQ(ed->undoDepth(), 100u);
    EXPECT_TRUE(zoneHas(0, "Esc"));  // odd number of clicks
    for (int i = 0; i < 100; ++i) click(ui().undoB);
    EXPECT_EQ(ed->undoDepth(), 0u);
    EXPECT_FALSE(ui().undoB->isEnabled());
    // Back to after the first click, which cannot be undone any more.
    EXPECT_TRUE(zoneHas(0, "Esc"));
    EXPECT_TRUE(ed->dirty()) << "undoing to the bottom is still a change";
    const CustomDef before = ed->def();
    QTest::keyClick(ui().panel, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ed->def(), before);
}

}  // namespace
}  // namespace ovik::cfxtest
