// Light shows and zoned effects managed from the effect list: its context
// menu, deleting them while boards play them, and the show panel's cards.
#include <QAction>
#include <QMenu>

#include "customfx/custom_fx_store.h"
#include "customfxui/custom_fx_editor.h"
#include "light_show/light_show_store.h"
#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "support/gui_app.h"

namespace ovik::lightstest {
namespace {

class Shows : public LightsFixture {
  protected:
    void SetUp() override {
        LightsFixture::SetUp();
        LightShowStore::resetForTesting();
    }
    void TearDown() override {
        LightShowStore::resetForTesting();
        LightsFixture::TearDown();
    }

    static std::string zone(const std::string& name) {
        CustomDef d;
        d.name = name;
        d.zones.push_back({"z", {CustomDef::KeyId::hid(4)}, "纯色", 1, std::string("#00FF00")});
        return CustomFxStore::shared().put(d, std::nullopt);
    }

    static std::vector<std::string> titles(const std::vector<Lights::MenuItem>& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i.action.empty() ? "—" : i.title);
        return out;
    }
};

TEST_F(Shows, TheContextMenuFollowsTheRowUnderTheMouse) {
    const std::string builtin = *LightShowStore::builtinNames().begin();
    ShowDef user;
    user.name = "menu-user-show";
    user.music = true;
    user.segs = {{"频谱柱·光谱", 5}};
    const std::string stored = LightShowStore::put(user, std::nullopt);
    const std::string z = zone("menu-zone");

    const std::vector<std::string> news = {"新建灯光秀…", "新建音乐灯光秀…", "新建分区灯效…"};
    const auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), news.begin(), news.end());
        return head;
    };
    struct Case {
        std::optional<std::string> effect;
        std::vector<std::string> want;
    };
    const std::string builtinEdit =
        "编辑" + LightShowStore::kindName(LightShowStore::isMusic(builtin)) + "…";
    const Case cases[] = {
        {std::nullopt, news},
        {plainAmbient().name, news},
        {CustomFxStore::prefix + z, with({"编辑分区灯效…", "复制一份", "删除", "—"})},
        {LightShowStore::effectName(stored), with({"编辑音乐灯光秀…", "复制一份", "删除", "—"})},
        {LightShowStore::effectName(builtin), with({builtinEdit, "复制一份", "—"})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(titles(Lights::effectMenu(c.effect)), c.want) << c.effect.value_or("(none)");
    }
    // A built-in show the user changed offers its restore.
    auto changed = LightShowStore::def(builtin)->clone();
    changed->segs.push_back({"流星破晓", 3});
    LightShowStore::put(*changed, builtin);
    EXPECT_EQ(titles(Lights::effectMenu(LightShowStore::effectName(builtin))),
              with({builtinEdit, "复制一份", "还原默认", "—"}));
    const auto items = Lights::effectMenu(CustomFxStore::prefix + z);
    EXPECT_EQ(items[2].action, "cfxDelete");
    EXPECT_EQ(items[2].target, z);
    CustomFxStore::shared().remove(z);
}

TEST_F(Shows, DeletingAZonedEffectMovesEveryBoardThatPlaysItToTheFallback) {
    auto a = make("da");
    auto b = make("db");
    auto c = make("dc");
    const std::string z = zone("doomed-zone");
    Lights::cfxChanged();
    const std::string effect = CustomFxStore::prefix + z;
    for (const auto& l : {a, b}) {
        const auto e = l->reactiveNamed(effect);
        ASSERT_TRUE(e);
        l->play(*e);
    }
    const ReactiveEffect other = plainAmbient();
    c->play(other);

    a->cfxDelete(z);
    EXPECT_FALSE(CustomFxStore::shared().def(z));
    for (const auto& l : {a, b}) {
        EXPECT_EQ(l->player->currentName(), Lights::kFallbackEffect) << l->board->id;
        EXPECT_EQ(S().text(l->board->prefix + "last"),
                  std::string("反应式:") + Lights::kFallbackEffect);
    }
    EXPECT_EQ(c->player->currentName(), other.name) << "a board on another effect stays";
}

TEST_F(Shows, DeletingAShowMovesThePlayingBoardsAndDuplicatingPlaysTheCopy) {
    auto a = make("sa");
    auto b = make("sb");
    ShowDef d;
    d.name = "doomed-show";
    d.segs = {{"流星破晓", 4}};
    const std::string name = LightShowStore::put(d, std::nullopt);
    Lights::lsChanged();
    const auto e = a->reactiveNamed(LightShowStore::effectName(name));
    ASSERT_TRUE(e);
    a->play(*e);
    b->play(*e);
    b->stop();  // holds it, but stopped

    a->showDup(name);
    const auto playing = a->player->currentName();
    ASSERT_TRUE(playing);
    EXPECT_NE(*playing, e->name);
    const auto copyName = LightShowStore::displayName(*playing);
    ASSERT_TRUE(copyName);
    EXPECT_FALSE(LightShowStore::builtinNames().contains(*copyName));

    a->play(*e);
    a->showRemoved(name);
    EXPECT_FALSE(LightShowStore::def(name));
    EXPECT_EQ(a->player->currentName(), Lights::kFallbackEffect);
    EXPECT_FALSE(b->player->playing()) << "a stopped board stays stopped";
}

TEST_F(Shows, PanelCardsCountSegmentsRoundTheLengthAndMarkTheOrigin) {
    auto l = make("pp");
    ShowDef d;
    d.name = "panel-show";
    d.segs = {{"流星破晓", 4}, {"流星破晓", 4}, {"流星破晓", 4.5}};
    d.every.reset();
    const std::string name = LightShowStore::put(d, std::nullopt);
    Lights::lsChanged();
    const double total = LightShowStore::def(name)->total();
    const auto items = l->showPanelItems(false);
    const auto it = std::ranges::find(items, name, &Lights::ShowPanelItem::name);
    ASSERT_NE(it, items.end());
    const long long rounded = static_cast<long long>(std::floor(total + 0.5));
    EXPECT_EQ(it->sub, "3 段 · 约 " + std::to_string(rounded) + " 秒 · 自建");
    EXPECT_FALSE(it->playing);
    for (const auto& item : items) {
        if (LightShowStore::builtinNames().contains(item.name)) {
            EXPECT_TRUE(item.sub.ends_with(" · 默认")) << item.sub;
        }
        EXPECT_FALSE(item.music);
    }
    l->showPanelPlay(it->effect);
    const auto again = l->showPanelItems(false);
    const auto now = std::ranges::find(again, name, &Lights::ShowPanelItem::name);
    ASSERT_NE(now, again.end());
    EXPECT_TRUE(now->playing);
    EXPECT_EQ(S().text("lights.pp.last"), "反应式:" + it->effect);
}

TEST_F(Shows, TheListMenuOfTheOpenPageDeletesAZonedEffect) {
    testing_support::guiApp();
    auto l = make("mn");
    l->showPreview();
    const std::string z = zone("menu-doomed");
    Lights::cfxChanged();
    const auto e = l->reactiveNamed(CustomFxStore::prefix + z);
    ASSERT_TRUE(e);
    l->play(*e);

    QMenu* menu = l->page->effectMenu(e->name);
    QAction* del = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->data().toString() == "cfxDelete") del = a;
        // The zoned-effect editor opens from its entries.
        if (a->data().toString() == "cfxEdit" || a->data().toString() == "cfxNew") {
            EXPECT_TRUE(a->isEnabled());
        }
    }
    ASSERT_NE(del, nullptr);
    del->trigger();
    EXPECT_FALSE(CustomFxStore::shared().def(z));
    EXPECT_EQ(l->player->currentName(), Lights::kFallbackEffect);
    delete menu;
}

TEST_F(Shows, TheListMenuOpensTheZonedEffectEditorOnTheRowOrANewOne) {
    testing_support::guiApp();
    auto l = make("me");
    l->showPreview();
    const std::string z = zone("menu-edited");
    Lights::cfxChanged();
    struct Case {
        const char* action;
        std::optional<std::string> original;
        std::string name;
    };
    for (const Case& c : {Case{"cfxEdit", z, z}, Case{"cfxNew", std::nullopt, "我的分区灯效"}}) {
        QMenu* menu = l->page->effectMenu(CustomFxStore::prefix + z);
        QAction* entry = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->data().toString() == c.action) entry = a;
        }
        ASSERT_NE(entry, nullptr) << c.action;
        entry->trigger();
        const auto open = CustomFxEditor::openEditors();
        ASSERT_EQ(open.size(), 1u) << c.action;
        EXPECT_EQ(open.front()->original(), c.original) << c.action;
        EXPECT_EQ(open.front()->def().name, c.name) << c.action;
        delete open.front();
        delete menu;
    }
    CustomFxStore::shared().remove(z);
}

}  // namespace
}  // namespace ovik::lightstest
