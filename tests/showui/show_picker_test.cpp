// The effect picker over the real show catalogue: one entry per family,
// search and categories, the cursor and the search field's keys, the
// palettes of an entry, its meta line and the live preview's loop.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <set>

#include "boards/key_map.h"
#include "effects/effect_families.h"
#include "light_show/light_show_store.h"
#include "platform/threads/clock.h"
#include "showui/show_fx_picker.h"
#include "showui/show_ui_env.h"
#include "showui/show_views.h"
#include "support/gui_app.h"
#include "ui/keyboard_view.h"

namespace ovik {
namespace {

namespace LS = LightShowStore;

class Picker : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        ShowUI::env().clock = &clock;
        ShowUI::env().mousePos = [this] { return mouse; };
    }
    void TearDown() override { ShowUI::env() = {}; }

    std::unique_ptr<ShowFxPicker> make(bool music, const std::string& current, double loop = 10,
                                       bool mono = false) {
        return std::make_unique<ShowFxPicker>(music, current, KeyMap::k99(), mono, loop,
                                              [](const std::string&) { return QImage(); });
    }

    // The first entry of the light catalogue that stands for a family with
    // at least `n` palettes.
    static const ShowFxPicker::Item* familyItem(const ShowFxPicker& p, size_t n = 3) {
        for (const auto& it : p.items()) {
            if (it.fam && it.variants.size() >= n) return &it;
        }
        return nullptr;
    }

    static int rowOf(const ShowFxPicker& p, const std::string& title) {
        for (size_t r = 0; r < p.rows().size(); ++r) {
            const auto& row = p.rows()[r];
            if (!row.header && p.items()[size_t(row.item)].title == title) return int(r);
        }
        return -1;
    }

    platform::FakeClock clock{1'700'000'000.0};
    QPoint mouse{5, 5};
};

TEST_F(Picker, EveryPickableEffectIsOfferedOnceAndEachFamilyOnce) {
    const auto p = make(false, "流星破晓");
    std::set<std::string> fams, names;
    for (const auto& it : p->items()) {
        ASSERT_FALSE(it.variants.empty()) << it.title;
        if (it.fam) {
            EXPECT_TRUE(fams.insert(*it.fam).second) << *it.fam << " listed twice";
        }
        for (const auto& v : it.variants) {
            EXPECT_TRUE(names.insert(v).second) << v << " offered twice";
            EXPECT_TRUE(LS::pickable(false).count(v) || v == it.rep) << v;
        }
    }
    // Every name a catalogue group lists is somewhere in the picker.
    for (const auto& g : LS::catalog(false)) {
        for (const auto& n : g.names) EXPECT_TRUE(names.count(n)) << n;
    }
    // The groups are the catalogue's that hold an entry, in its order.
    std::vector<std::string> want;
    for (const auto& g : LS::catalog(false)) want.push_back(g.group);
    EXPECT_EQ(p->groups(), want);
}

TEST_F(Picker, OpensOnTheSegmentsEffectAndNamesItInTheMetaLine) {
    const auto probe = make(false, "流星破晓");
    const auto* fam = familyItem(*probe);
    ASSERT_NE(fam, nullptr);
    const std::string second = fam->variants[1];
    const auto p = make(false, second);
    ASSERT_GE(p->cursor(), 0);
    const auto& row = p->rows()[size_t(p->cursor())];
    EXPECT_EQ(p->items()[size_t(row.item)].title, fam->title);
    EXPECT_EQ(p->famPick().at(*fam->fam), second);
    EXPECT_EQ(p->active(), second);
    const auto pal = family(second)->palette;
    EXPECT_EQ(p->metaLabel()->text().toStdString(), fam->group + " · 配色「" + pal + "」 · 共 " +
                                                        std::to_string(fam->variants.size()) +
                                                        " 套 · 这一段现在用的");
    EXPECT_EQ(p->nameLabel()->text().toStdString(), fam->title);
    // Stepping to the next palette previews it; the meta line then names the
    // segment's own palette.
    EXPECT_TRUE(p->command(Qt::Key_Right));
    const std::string third = fam->variants[2];
    EXPECT_EQ(p->active(), third);
    EXPECT_TRUE(p->metaLabel()->text().toStdString().ends_with("· 这一段现在用「" + pal + "」"))
        << p->metaLabel()->text().toStdString();
}

TEST_F(Picker, PalettesWrapAroundAndOnlyFamiliesHaveThem) {
    const auto probe = make(false, "流星破晓");
    const auto* fam = familyItem(*probe);
    ASSERT_NE(fam, nullptr);
    const auto p = make(false, fam->variants.front());
    EXPECT_TRUE(p->command(Qt::Key_Left));
    EXPECT_EQ(p->active(), fam->variants.back()) << "left from the first goes to the last";
    EXPECT_TRUE(p->command(Qt::Key_Right));
    EXPECT_EQ(p->active(), fam->variants.front()) << "right from the last goes to the first";
    // The chips follow: the shown palette's chip is on, the others off.
    int on = 0;
    for (ShowChip* chip : p->palFlow()->chips()) {
        if (chip->on()) {
            ++on;
            EXPECT_EQ(chip->toolTip().toStdString(), fam->variants.front());
        }
    }
    EXPECT_EQ(on, 1);
    EXPECT_EQ(p->palFlow()->chips().size(), fam->variants.size());
    // An entry without a family keeps left and right for the field.
    const auto plain = make(false, "流星破晓");
    EXPECT_FALSE(plain->items()[size_t(plain->rows()[size_t(plain->cursor())].item)].fam);
    EXPECT_FALSE(plain->command(Qt::Key_Left));
    EXPECT_FALSE(plain->command(Qt::Key_Right));
    EXPECT_TRUE(plain->paletteHead()->isHidden());
}

TEST_F(Picker, ArrowsMoveOverEntriesSkippingHeadersAndStopAtTheEnds) {
    const auto p = make(false, "流星破晓");
    ASSERT_TRUE(p->rows().front().header) << "several groups: headers";
    int first = -1, last = -1;
    for (size_t r = 0; r < p->rows().size(); ++r) {
        if (p->rows()[r].header) continue;
        if (first < 0) first = int(r);
        last = int(r);
    }
    // To the first entry, then one more up stays there.
    while (p->cursor() > first) ASSERT_TRUE(p->command(Qt::Key_Up));
    EXPECT_EQ(p->cursor(), first);
    EXPECT_TRUE(p->command(Qt::Key_Up));
    EXPECT_EQ(p->cursor(), first);
    // Down from the last entry of a group skips the next group's header.
    int lastOfGroup = -1;
    for (size_t r = 1; r < p->rows().size(); ++r) {
        if (p->rows()[r].header && !p->rows()[r - 1].header) {
            lastOfGroup = int(r) - 1;
            break;
        }
    }
    ASSERT_GT(lastOfGroup, 0);
    while (p->cursor() < lastOfGroup) ASSERT_TRUE(p->command(Qt::Key_Down));
    ASSERT_TRUE(p->command(Qt::Key_Down));
    EXPECT_EQ(p->cursor(), lastOfGroup + 2);
    while (p->cursor() < last) ASSERT_TRUE(p->command(Qt::Key_Down));
    EXPECT_TRUE(p->command(Qt::Key_Down));
    EXPECT_EQ(p->cursor(), last);
    // Escape is handled whether or not a pop-over shows.
    EXPECT_TRUE(p->command(Qt::Key_Escape));
}

TEST_F(Picker, SearchNarrowsCountsAndSaysWhatWasNotFound) {
    const auto p = make(false, "流星破晓");
    const size_t all = p->items().size();
    EXPECT_EQ(p->countLabel()->text().toStdString(), std::to_string(all) + " 个");
    QTest::keyClicks(p->field(), "   ");
    EXPECT_EQ(p->countLabel()->text().toStdString(), std::to_string(all) + " 个")
        << "blanks alone list everything";
    p->field()->setText(QStringLiteral("  没有这种灯效 "));
    EXPECT_TRUE(p->rows().empty());
    EXPECT_EQ(p->countLabel()->text(), QStringLiteral("0 个"));
    ASSERT_NE(p->emptyLabel(), nullptr);
    EXPECT_EQ(p->emptyLabel()->text(), QStringLiteral("没有找到「  没有这种灯效 」"));
    EXPECT_EQ(p->cursor(), -1);
    // A match by name lists without headers when it falls into one group.
    p->field()->setText(QStringLiteral("流星破晓"));
    ASSERT_FALSE(p->rows().empty());
    for (const auto& r : p->rows()) EXPECT_FALSE(r.header);
    EXPECT_EQ(p->items()[size_t(p->rows()[size_t(p->cursor())].item)].title, "流星破晓");
    // With text in the field, left and right move its caret.
    EXPECT_FALSE(p->command(Qt::Key_Left));
}

TEST_F(Picker, TypingAPalettesNameSwitchesTheFamilyToIt) {
    const auto probe = make(false, "流星破晓");
    const auto* fam = familyItem(*probe);
    ASSERT_NE(fam, nullptr);
    const std::string target = fam->variants.back();
    const auto p = make(false, "流星破晓");
    // The variant's whole name matches only that variant of the family.
    p->field()->setText(QString::fromStdString(target));
    ASSERT_GE(p->cursor(), 0);
    EXPECT_EQ(p->famPick().at(*fam->fam), target);
    // Clearing the query keeps the palette.
    p->field()->clear();
    EXPECT_EQ(p->famPick().at(*fam->fam), target);
    const int row = rowOf(*p, fam->title);
    ASSERT_GE(row, 0);
    EXPECT_EQ(p->activeName(p->rows()[size_t(row)].item), target);
}

TEST_F(Picker, ACategoryListsOnlyItsGroupWithoutHeaders) {
    const auto p = make(false, "流星破晓");
    ASSERT_GT(p->groups().size(), 1u);
    ASSERT_EQ(p->catFlow()->chips().size(), p->groups().size() + 1);
    EXPECT_TRUE(p->catFlow()->chips().front()->on()) << "「全部」 is on at first";
    const std::string g = p->groups()[1];
    ShowChip* chip = p->catFlow()->chips()[2];
    chip->resize(chip->naturalSize());
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(p->cat(), g);
    EXPECT_TRUE(chip->on());
    EXPECT_FALSE(p->catFlow()->chips().front()->on());
    size_t n = 0;
    for (const auto& r : p->rows()) {
        ASSERT_FALSE(r.header);
        EXPECT_EQ(p->items()[size_t(r.item)].group, g);
        ++n;
    }
    EXPECT_EQ(p->countLabel()->text().toStdString(), std::to_string(n) + " 个");
    // A music picker has one group: no chips at all.
    const auto music = make(true, "频谱柱·光谱");
    if (music->groups().size() == 1) {
        EXPECT_TRUE(music->catFlow()->chips().empty());
    }
}

TEST_F(Picker, CentringClampsAtTheTopAndTheEndOfTheList) {
    const auto top = make(false, "流星破晓");
    // Put the first entry under the cursor and centre it: offset 0.
    top->field()->setText(QStringLiteral("x"));
    top->field()->clear();
    int heights = 6;
    for (const auto& r : top->rows()) {
        heights += r.header ? ShowPickRow::headerH : ShowPickRow::rowH;
    }
    ASSERT_GT(heights, ShowFxPicker::listH);
    // The last entry's effect: centring it lands the list at its end.
    const auto& lastRow = top->rows().back();
    const std::string last = top->activeName(lastRow.item);
    const auto bottom = make(false, last);
    bottom->show(nullptr);
    EXPECT_EQ(bottom->scroll()->verticalScrollBar()->value(), heights - ShowFxPicker::listH);
    bottom->close();
    const auto first = make(false, top->activeName(top->rows()[1].item));
    first->show(nullptr);
    EXPECT_EQ(first->scroll()->verticalScrollBar()->value(), 0);
    first->close();
}

TEST_F(Picker, ThePreviewLoopsOverTheSegmentsLength) {
    clock.set(1000);
    const std::string name = "流星破晓";
    auto frameAt = [&](const std::string& effect, double t) {
        const auto& fx = LS::pickable(false).at(effect);
        return fx.renderT ? fx.renderT(t, 1, KeyMap::k99(), Transform{})
                          : fx.render(t, {}, {}, 1, KeyMap::k99());
    };
    // A segment shorter than a second loops every second.
    const auto p = make(false, name, 0.4);
    EXPECT_EQ(p->active(), name);
    EXPECT_EQ(p->preview()->colors(), frameAt(name, 0));
    p->show(nullptr);
    auto* timer = p->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive()) << "the preview runs while shown";
    EXPECT_EQ(timer->interval(), 50);
    clock.advance(1.25);
    QMetaObject::invokeMethod(timer, "timeout");
    EXPECT_EQ(p->preview()->colors(), frameAt(name, 0.25));
    // Another entry starts its own preview from 0.
    QTest::keyClick(p->field(), Qt::Key_Down);
    const std::string next = *p->active();
    ASSERT_NE(next, name);
    if (LS::pickable(false).count(next)) {
        EXPECT_EQ(p->preview()->colors(), frameAt(next, 0));
    }
    p->close();
    EXPECT_FALSE(timer->isActive()) << "and stops with the pop-over";
}

TEST_F(Picker, ReturnChoosesThenTheCloseIsTold) {
    const auto p = make(false, "流星破晓");
    std::vector<std::string> told;
    p->onPick = [&](const std::string& n) { told.push_back("pick:" + n); };
    p->onClose = [&] { told.push_back("close"); };
    p->show(nullptr);
    ASSERT_TRUE(p->shown());
    QTest::keyClick(p->field(), Qt::Key_Down);
    const std::string chosen = p->activeName(p->rows()[size_t(p->cursor())].item);
    QTest::keyClick(p->field(), Qt::Key_Return);
    EXPECT_EQ(told, (std::vector<std::string>{"pick:" + chosen, "close"}));
    EXPECT_FALSE(p->shown());
    // Dismissed without a choice: only the close.
    told.clear();
    p->show(nullptr);
    QTest::keyClick(p->field(), Qt::Key_Escape);
    EXPECT_EQ(told, std::vector<std::string>{"close"});
}

TEST_F(Picker, AStillPointerDoesNotPullTheCursorBack) {
    const auto p = make(false, "流星破晓");
    p->show(nullptr);
    const int start = p->cursor();
    QTest::keyClick(p->field(), Qt::Key_Down);
    const int moved = p->cursor();
    ASSERT_NE(moved, start);
    // The row under the resting pointer reports a move: nothing changes.
    ShowPickRow* under = p->cells()[size_t(start)];
    ASSERT_NE(under, nullptr);
    QTest::mouseMove(under, QPoint(10, 10));
    EXPECT_EQ(p->cursor(), moved);
    // The pointer itself moves: the cursor follows it.
    mouse += QPoint(0, 12);
    QTest::mouseMove(under, QPoint(10, 12));
    EXPECT_EQ(p->cursor(), start);
    p->close();
}

TEST_F(Picker, ASingleColourBoardShowsNoPaletteCountsOrSwatches) {
    const auto probe = make(false, "流星破晓");
    const auto* fam = familyItem(*probe);
    ASSERT_NE(fam, nullptr);
    const auto mono = make(false, fam->variants.front(), 10, true);
    for (ShowPickRow* c : mono->cells()) EXPECT_TRUE(c->tagText.isEmpty()) << c->name.toStdString();
    for (ShowChip* chip : mono->palFlow()->chips()) EXPECT_TRUE(chip->colors().empty());
    const auto colour = make(false, fam->variants.front(), 10, false);
    const int row = colour->cursor();
    EXPECT_EQ(colour->cells()[size_t(row)]->tagText.toStdString(),
              std::to_string(fam->variants.size()) + " 色");
}

}  // namespace
}  // namespace ovik
