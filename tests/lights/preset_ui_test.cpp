// The presets pop-over against a test board: listing, saving, applying,
// renaming, deleting, moving presets as files and drawing.
#include "lights/preset_ui.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <filesystem>
#include <fstream>
#include <memory>

#include "devtools/lights_dev.h"
#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_controls.h"
#include "lights/page_look.h"
#include "lights/page_pops.h"
#include "lights/preset_texts.h"
#include "platform/files/store_damage.h"
#include "platform/threads/main_queue.h"
#include "presets/preset_store.h"
#include "support/click.h"
#include "support/gate.h"
#include "support/gui_app.h"
#include "support/queue_settle.h"
#include "support/unwritable_file.h"
#include "support/write_after_read.h"
#include "ui/buttons.h"
#include "ui/rail_button.h"
#include "ui/theme.h"
#include "zones/custom_fx_store.h"

namespace ovik::lightstest {
namespace {

namespace fs = std::filesystem;

OvikPreset preset(const std::string& name, const std::string& effect,
                  const std::string& kind = "reactive") {
    OvikPreset p;
    p.name = name;
    p.created = "2026-01-01T00:00:00Z";
    p.base.kind = kind;
    p.base.effect = effect;
    return p;
}

CustomDef zoneDef(const std::string& name, const std::string& colour) {
    CustomDef d;
    d.name = name;
    d.zones.push_back({"z", {CustomDef::KeyId::hid(4)}, "纯色", 1, colour});
    return d;
}

void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

using testing_support::click;

// The pop-over's "保存当前" button, clicked.
// Clicks the pop-over's button titled `title`.
void clickButton(PresetUI& ui, const QString& title) {
    for (QAbstractButton* b : ui.content()->findChildren<QAbstractButton*>()) {
        if (b->text() == title) {
            click(b);
            return;
        }
    }
    ADD_FAILURE() << "no " << title.toStdString() << " button";
}

void clickSave(PresetUI& ui) {
    clickButton(ui, QStringLiteral("保存当前"));
}

void key(QWidget* w, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

void trigger(QMenu* menu, const QString& title) {
    bool found = false;
    for (QAction* a : menu->actions()) {
        if (a->text() == title) {
            a->trigger();
            found = true;
        }
    }
    EXPECT_TRUE(found) << title.toStdString();
    delete menu;
}

std::vector<std::string> names(const PresetStore& s) {
    std::vector<std::string> out;
    for (const auto& p : s.items()) out.push_back(p.name);
    return out;
}

std::vector<std::string> rowNames(const PresetUI& ui) {
    std::vector<std::string> out;
    for (PresetRow* r : ui.rows()) {
        out.push_back(r->editing() ? r->field()->text().toStdString()
                                   : r->nameLabel()->text().toStdString());
    }
    return out;
}

using testing_support::draw;

class PresetPopover : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
        Theme::applyAppearance(Theme::Choice::Light);
        store = std::make_unique<PresetStore>(tmp / "presets.json");
    }
    void TearDown() override {
        for (const auto& n : madeDefs) CustomFxStore::shared().remove(n);
        settle();
        LightsFixture::TearDown();
    }

    std::unique_ptr<PresetUI> popover(const std::shared_ptr<Lights>& host) {
        PresetUI::Env env;
        env.presets = store.get();
        env.custom = &CustomFxStore::shared();
        env.chooseExport = [this](const std::string& proposed) -> std::optional<fs::path> {
            proposals.push_back(proposed);
            if (!exportTo) return std::nullopt;
            return *exportTo;
        };
        env.chooseImport = [this]() {
            ++importAsks;
            return importFrom;
        };
        env.queue = &transfers;
        return std::make_unique<PresetUI>(host, env);
    }

    // Lets an import or export run to its outcome.
    // An import goes from the transfer queue to the main thread, to the
    // zoned effects' and the store's queues (their writes) and back.
    void finish(PresetUI& ui) {
        for (int turn = 0; turn < 32 && ui.busy(); ++turn) {
            testing_support::settle(
                transfers, [&] { return !ui.busy(); }, 1);
            (void)CustomFxStore::shared().flush();
            (void)store->flush();
            platform::drainMainQueue();
        }
        EXPECT_FALSE(ui.busy());
    }

    // Stores the presets (first on top) in the file the pop-over's store
    // reads, and has it read them.
    void storeFile(const std::vector<OvikPreset>& ps) {
        {
            PresetStore writer(tmp / "presets.json");
            writer.add(ps);
        }  // its queue drains: the file holds them
        store->load();
    }

    // The store's writes so far have ended and the main thread was told.
    void waitWrites(PresetStore& s) {
        (void)s.flush();
        platform::drainMainQueue();
        settle();
    }

    // The file goes; whatever writes it next brings it back.
    void dropFile() {
        (void)store->flush();  // the writes asked for so far come first
        fs::remove(tmp / "presets.json");
        ASSERT_FALSE(fs::exists(tmp / "presets.json"));
    }
    // Once the store's writes so far have ended.
    bool written() {
        (void)store->flush();
        return fs::exists(tmp / "presets.json");
    }

    // The store on the test's own writer queue, its writer held until the
    // returned gate opens (then `then` runs on that queue before the first
    // write); the file holds `ps`.
    std::shared_ptr<testing_support::Gate> heldStore(const std::vector<OvikPreset>& ps,
                                                     std::function<void()> then = {}) {
        store = std::make_unique<PresetStore>(tmp / "presets.json", &writes);
        storeFile(ps);
        auto gate = std::make_shared<testing_support::Gate>();
        writes.async([gate, then = std::move(then)] {
            (void)gate->wait("the test to let the writer go");
            if (then) then();
        });
        return gate;
    }

    platform::SerialQueue transfers{"test.presets.transfer"};
    platform::SerialQueue writes{"test.presets.writes"};
    std::unique_ptr<PresetStore> store;
    std::vector<std::string> madeDefs;
    std::vector<std::string> proposals;
    std::optional<fs::path> exportTo;
    std::optional<std::vector<fs::path>> importFrom;
    int importAsks = 0;
};

// The presets' writer names the copy of a partly read file while the
// pop-over reads the note that did not name it yet: that opening does not
// take the newer note away, and the next one names the copy.
TEST_F(PresetPopover, ACopyNamedWhileThePopoverReadsTheNoteIsNamedAtTheNextOpening) {
    const std::string key = StoreFile::damageNoteKey(PresetStore::damageKey);
    const StoreFile::Damage named{"/d/presets.json", "2 个组合读不出来，已跳过",
                                  fs::path("/d/presets.json.damaged-1"), true};
    auto made = std::make_unique<testing_support::WriteAfterRead>(
        key, StoreFile::damageNoteValue("灯效组合", named));
    testing_support::WriteAfterRead& settings = *made;  // stores are never destroyed
    platform::installSettings(std::move(made));
    StoreFile::noteDamage(PresetStore::damageKey, "灯效组合",
                          StoreFile::Damage{"/d/presets.json", "2 个组合读不出来，已跳过",
                                            std::nullopt, true});
    auto l = make("ph");
    auto ui = popover(l);
    const auto notices = [&ui] {
        std::vector<std::string> out;
        for (QLabel* n : ui->content()->findChildren<QLabel*>(QStringLiteral("damageNotice"))) {
            out.push_back(n->text().toStdString());
        }
        return out;
    };
    settings.arm();
    ui->toggle(nullptr);
    ASSERT_TRUE(settings.landed()) << "the pop-over never read the note";
    EXPECT_EQ(notices(), (std::vector<std::string>{
                             "⚠︎ 灯效组合文件 /d/presets.json 里有读不出来的内容：2 个组合读不出来，"
                             "已跳过；第一次改动前会把原文件另存一份"}));
    ui->toggle(nullptr);
    settle();
    ui->toggle(nullptr);
    EXPECT_EQ(notices(), (std::vector<std::string>{
                             "⚠︎ 灯效组合文件 /d/presets.json 里有读不出来的内容：2 个组合读不出来，"
                             "已跳过；改动前的原文件另存为 /d/presets.json.damaged-1"}))
        << "the copy is never named";
    EXPECT_FALSE(StoreFile::unseenDamage(PresetStore::damageKey).has_value())
        << "the note the pop-over named is seen";
}

TEST_F(PresetPopover, HeadingAndEmptyStateFollowTheStoreAndASecondToggleCloses) {
    auto l = make("ph");
    auto ui = popover(l);
    ui->toggle(nullptr);
    EXPECT_TRUE(ui->shown());
    EXPECT_EQ(ui->listHeading()->text(), QStringLiteral("我的组合"));
    EXPECT_NE(ui->emptyView(), nullptr);
    EXPECT_TRUE(ui->rows().empty());
    EXPECT_FALSE(ui->message()->isVisible()) << "a fresh opening shows no message";

    ui->toggle(nullptr);
    EXPECT_FALSE(ui->shown()) << "toggling while open closes";

    // Saved meanwhile by another page, through the one store: the next
    // opening shows them.
    store->add(
        std::vector<OvikPreset>{preset("一", "极光"), preset("二", "极光"), preset("三", "极光")});
    ui->toggle(nullptr);
    EXPECT_TRUE(ui->shown());
    EXPECT_EQ(ui->listHeading()->text(), QStringLiteral("我的组合 · 3 个"));
    EXPECT_EQ(ui->emptyView(), nullptr);
    EXPECT_EQ(rowNames(*ui), (std::vector<std::string>{"一", "二", "三"}));
    ui->toggle(nullptr);
    EXPECT_FALSE(ui->shown());
}

TEST_F(PresetPopover, TheSummaryNamesTheBaseAndTheOverlay) {
    struct Case {
        std::string kind, effect;
        std::optional<std::string> overlay;
        bool exclusive;
        std::string want;
    };
    const Case cases[] = {
        {"custom", "角落", std::nullopt, false, "分区 · 角落"},
        {"reactive", "波浪·彩虹", std::nullopt, false, "横向波浪 · 彩虹"},
        {"reactive", "极光", std::nullopt, false, "极光"},
        {"gif", "无家族·x", std::string("涟漪"), false, "无家族·x ＋ 叠加 涟漪"},
        {"reactive", "极光", std::string("涟漪"), true, "极光 ＋ 叠加 涟漪（仅叠加）"},
        // Exclusive without an overlay says nothing of it.
        {"reactive", "极光", std::nullopt, true, "极光"},
    };
    for (const Case& c : cases) {
        OvikPreset p = preset("n", c.effect, c.kind);
        p.overlay.effect = c.overlay;
        p.overlay.exclusive = c.exclusive;
        EXPECT_EQ(PresetTexts::layerText(p), c.want) << c.effect;
    }
}

TEST_F(PresetPopover, SavingWithoutANameNamesThePresetAfterItsSummary) {
    auto l = make("ps");
    auto ui = popover(l);
    ui->toggle(nullptr);
    // Nothing chosen yet: nothing to save, and the typed name stays.
    ui->nameField()->setText("留着");
    clickSave(*ui);
    EXPECT_TRUE(store->items().empty());
    EXPECT_EQ(ui->message()->text(), QStringLiteral("先在左边选一个灯效再保存"));
    EXPECT_TRUE(ui->messageWarns());
    EXPECT_EQ(ui->nameField()->text(), QStringLiteral("留着"));

    const CustomDef d = zoneDef("popover-zone-save", "#00FF00");
    madeDefs.push_back(CustomFxStore::shared().put(d, std::nullopt));
    ShowBinding::cfxChanged();
    const auto e = l->reactiveNamed(std::string(CustomFxStore::prefix) + d.name);
    ASSERT_TRUE(e);
    l->activate(*e);
    ui->nameField()->setText("   ");
    clickSave(*ui);
    ASSERT_EQ(names(*store), std::vector<std::string>{"分区 · popover-zone-save"});
    EXPECT_EQ(store->items().front().base.kind, "custom");
    EXPECT_EQ(ui->message()->text(), QStringLiteral("正在保存…"));
    EXPECT_FALSE(ui->messageWarns());
    EXPECT_TRUE(ui->nameField()->text().isEmpty());
    EXPECT_EQ(rowNames(*ui), names(*store));
    // Saving marks nothing as in use.
    EXPECT_FALSE(ui->appliedName());
    // And it reached the file, not just the list in memory.
    waitWrites(*store);
    EXPECT_EQ(ui->message()->text(), QStringLiteral("已保存「分区 · popover-zone-save」"));
    PresetStore reread(tmp / "presets.json");
    reread.load();
    EXPECT_EQ(names(reread), names(*store));
}

TEST_F(PresetPopover, SavingTwiceUnderOneNameKeepsBothWithTheNewerNumberedOnTop) {
    auto l = make("pt");
    l->activate(effectNamed("极光"));
    auto ui = popover(l);
    ui->toggle(nullptr);
    for (int i = 0; i < 2; ++i) {
        ui->nameField()->setText("夜");
        key(ui->nameField(), Qt::Key_Return);  // Return saves as the button does
    }
    EXPECT_EQ(names(*store), (std::vector<std::string>{"夜 (2)", "夜"}));
    EXPECT_EQ(rowNames(*ui), names(*store));
    EXPECT_EQ(ui->message()->text(), QStringLiteral("正在保存…"));
    EXPECT_EQ(ui->listHeading()->text(), QStringLiteral("我的组合 · 2 个"));
    waitWrites(*store);
    EXPECT_EQ(ui->message()->text(), QStringLiteral("已保存「夜 (2)」"));
}

TEST_F(PresetPopover, ASaveThatNeverReachesTheFileIsNoSuccess) {
    auto l = make("pf");
    l->activate(effectNamed("极光"));
    // The store's folder is a plain file: nothing can be written there.
    std::ofstream(tmp / "blocker") << "x";
    store = std::make_unique<PresetStore>(tmp / "blocker" / "presets.json");
    auto ui = popover(l);
    ui->toggle(nullptr);
    ui->nameField()->setText("留不住");
    clickSave(*ui);
    waitWrites(*store);
    EXPECT_TRUE(ui->message()->text().startsWith(QStringLiteral("保存失败：")))
        << ui->message()->text().toStdString();
    EXPECT_TRUE(ui->messageWarns());
}

// The "⋯" button of the row at `index` clicked, then the entry `title` of
// the menu it opened; each taken after the events before it.
void clickRowMenu(PresetUI& ui, size_t index, const QString& title) {
    settle();
    ASSERT_GT(ui.rows().size(), index);
    click(ui.rows()[index]->moreButton());
    settle();
    ASSERT_TRUE(testing_support::clickMenuEntry(title));
    settle();
}

// Whether any line of the pop-over says `word`.
bool says(const PresetUI& ui, const QString& word) {
    for (const QLabel* l : ui.content()->findChildren<QLabel*>()) {
        if (l->isVisible() && l->text().contains(word)) return true;
    }
    return false;
}

// What a restart reads from the pop-over's file.
std::vector<std::string> namesOnDisk(const fs::path& file) {
    PresetStore again(file);
    again.load();
    return names(again);
}

// A save or a delete says it is under way while the writer is held, and
// says it is done only once the file holds it; when the write fails, the
// failure and never the success. A restart reads what the last words claim.
TEST_F(PresetPopover, ASaveOrDeleteIsToldDoneOnlyOnceItsWriteWentThrough) {
    struct Case {
        const char* what;
        bool save;   // else the delete of "乙"
        bool fails;  // the file is made unwritable just before the write
        std::string interim;
        std::string done;   // the words once written, or before why it failed
        std::string after;  // what follows why it failed
        std::vector<std::string> held;
    };
    const Case cases[] = {
        {"save", true, false, "正在保存…", "已保存「丙」", "", {"丙", "甲", "乙"}},
        {"save fails", true, true, "正在保存…", "保存失败：", "", {"甲", "乙"}},
        {"delete", false, false, "正在删除…", "已删除「乙」", "", {"甲"}},
        {"delete fails",
         false,
         true,
         "正在删除…",
         "「乙」删掉了，但没能写进文件：",
         "；重启后它还会在",
         {"甲", "乙"}},
    };
    auto l = make("pw");
    l->activate(effectNamed("极光"));
    for (const Case& c : cases) {
        const auto unwritable =
            std::make_shared<testing_support::UnwritableFile>(tmp / "presets.json");
        const auto gate =
            heldStore({preset("甲", "极光"), preset("乙", "极光")}, [unwritable, fails = c.fails] {
                if (fails) unwritable->block();
            });
        auto ui = popover(l);
        ui->toggle(nullptr);
        if (c.save) {
            ui->nameField()->setText("丙");
            clickSave(*ui);
        } else {
            clickRowMenu(*ui, 1, QStringLiteral("删除"));
        }
        settle();
        EXPECT_EQ(ui->message()->text().toStdString(), c.interim) << c.what;
        EXPECT_FALSE(ui->messageWarns()) << c.what;
        EXPECT_FALSE(says(*ui, QStringLiteral("已保存"))) << c.what;
        EXPECT_FALSE(says(*ui, QStringLiteral("已删除"))) << c.what;
        EXPECT_EQ(store->writes(), 0) << c.what;
        EXPECT_EQ(namesOnDisk(tmp / "presets.json"), (std::vector<std::string>{"甲", "乙"}))
            << c.what << ": nothing was written while the writer was held";

        gate->open();
        waitWrites(*store);
        if (c.fails) {
            ASSERT_TRUE(store->writeProblem()) << c.what;
            EXPECT_EQ(ui->message()->text().toStdString(),
                      c.done + *store->writeProblem() + c.after)
                << c.what;
            EXPECT_TRUE(ui->messageWarns()) << c.what;
            EXPECT_FALSE(says(*ui, QStringLiteral("已保存"))) << c.what;
            EXPECT_FALSE(says(*ui, QStringLiteral("已删除"))) << c.what;
        } else {
            EXPECT_EQ(ui->message()->text().toStdString(), c.done) << c.what;
            EXPECT_FALSE(ui->messageWarns()) << c.what;
            EXPECT_EQ(store->writes(), 1) << c.what;
        }
        unwritable->restore();
        EXPECT_EQ(namesOnDisk(tmp / "presets.json"), c.held) << c.what;
    }
}

// Several changes made while the writer is held: one write holds them all,
// and the line ends with the words of the last, once that write landed. A
// rename says nothing of its own, so a save before it keeps its words.
TEST_F(PresetPopover, ABurstOfChangesEndsWithTheLastOnesWordsOnceItsWriteLanded) {
    auto l = make("pb");
    l->activate(effectNamed("极光"));
    const auto save = [](const char* name) {
        return [name](PresetUI& ui) {
            ui.nameField()->setText(QString::fromUtf8(name));
            clickSave(ui);
        };
    };
    const auto remove = [](size_t row) {
        return [row](PresetUI& ui) { clickRowMenu(ui, row, QStringLiteral("删除")); };
    };
    const auto rename = [](size_t row, const char* to) {
        return [row, to](PresetUI& ui) {
            clickRowMenu(ui, row, QStringLiteral("重命名"));
            ASSERT_GT(ui.rows().size(), row);
            ASSERT_TRUE(ui.rows()[row]->editing());
            ui.rows()[row]->field()->setText(QString::fromUtf8(to));
            key(ui.rows()[row]->field(), Qt::Key_Return);
        };
    };
    struct Case {
        const char* what;
        std::vector<std::function<void(PresetUI&)>> steps;
        std::string interim, done;
        std::vector<std::string> held;
    };
    const Case cases[] = {
        {"two saves and a delete",
         {save("一"), save("二"), remove(2)},
         "正在删除…",
         "已删除「甲」",
         {"二", "一", "乙"}},
        {"a save and a rename",
         {save("一"), rename(2, "丙")},
         "正在保存…",
         "已保存「一」",
         {"一", "甲", "丙"}},
    };
    for (const Case& c : cases) {
        const auto gate = heldStore({preset("甲", "极光"), preset("乙", "极光")});
        auto ui = popover(l);
        ui->toggle(nullptr);
        for (const auto& step : c.steps) {
            step(*ui);
            settle();
            EXPECT_FALSE(says(*ui, QStringLiteral("已保存"))) << c.what;
            EXPECT_FALSE(says(*ui, QStringLiteral("已删除"))) << c.what;
        }
        EXPECT_EQ(ui->message()->text().toStdString(), c.interim) << c.what;
        EXPECT_EQ(names(*store), c.held) << c.what;
        EXPECT_EQ(store->writes(), 0) << c.what;

        gate->open();
        waitWrites(*store);
        EXPECT_EQ(store->writes(), 1) << c.what << ": the changes folded into one write";
        EXPECT_EQ(ui->message()->text().toStdString(), c.done) << c.what;
        EXPECT_FALSE(ui->messageWarns()) << c.what;
        EXPECT_EQ(namesOnDisk(tmp / "presets.json"), c.held) << c.what;
    }
}

TEST_F(PresetPopover, APresetThisBoardCannotPlayIsGreyedIgnoresClicksAndItsApplyIsRefused) {
    auto l = make("pm");
    l->activate(effectNamed("极光"));
    const std::string bar = BarEffect::all().front().name;  // bars exist only on the F98
    storeFile({preset("柱子", bar, "bar"), preset("光", "极光")});
    auto ui = popover(l);
    ui->toggle(nullptr);
    settle();
    const auto rows = ui->rows();
    ASSERT_EQ(rows.size(), 2u);
    PresetRow* lacking = rows[0];
    PresetRow* fine = rows[1];
    EXPECT_FALSE(lacking->ok());
    EXPECT_TRUE(fine->ok());
    EXPECT_EQ(lacking->nameLabel()->color(), page::tertiaryLabel());
    EXPECT_EQ(fine->nameLabel()->color(), page::label());
    EXPECT_EQ(lacking->subLabel()->text().toStdString(), "这块键盘没有「" + bar + "」");
    EXPECT_EQ(lacking->subLabel()->toolTip(), lacking->subLabel()->text());
    EXPECT_EQ(lacking->subLabel()->color(), page::systemOrange());
    EXPECT_EQ(fine->subLabel()->color(), page::secondaryLabel());
    EXPECT_NE(lacking->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(fine->cursor().shape(), Qt::PointingHandCursor);

    const double speed = l->player->state().speed();
    click(lacking);
    EXPECT_FALSE(ui->message()->isVisible()) << "a click on it does nothing";
    EXPECT_FALSE(ui->appliedName());

    trigger(ui->rowMenu(0), QStringLiteral("应用"));
    EXPECT_EQ(ui->message()->text().toStdString(), "这块键盘没有灯效「" + bar + "」");
    EXPECT_TRUE(ui->messageWarns());
    EXPECT_FALSE(ui->appliedName());
    EXPECT_EQ(l->player->state().currentName(), std::string("极光"));
    EXPECT_DOUBLE_EQ(l->player->state().speed(), speed);
    EXPECT_EQ(ui->rows()[0], lacking) << "a refusal leaves the list as it is";

    // The playable one applies on a click and is marked.
    click(fine);
    EXPECT_EQ(ui->appliedName(), std::string("光"));
    EXPECT_EQ(ui->message()->text(), QStringLiteral("已应用「光」"));
    EXPECT_FALSE(ui->messageWarns());
    ASSERT_EQ(ui->rows().size(), 2u);
    EXPECT_TRUE(ui->rows()[1]->applied());
    ASSERT_NE(ui->rows()[1]->badge(), nullptr);
    EXPECT_EQ(ui->rows()[1]->badge()->text(), QStringLiteral("使用中"));
    EXPECT_FALSE(ui->rows()[0]->applied());
}

// A preset whose zoned effect this machine lacks, clicked while the zoned
// effects' store has no room for it: nothing plays, and the line gives the
// store's reason, not that the effect does not exist.
TEST_F(PresetPopover, AZonedEffectTheFullStoreCannotTakeIsSaidWhenItsPresetIsClicked) {
    auto l = make("pzfull");
    // More than half the store's 4 MiB here, as much in the preset.
    CustomDef big = zoneDef("popover-zone-big", "#00FF00");
    big.zones[0].effect = std::string(2'200'000, 'x');
    madeDefs.push_back(CustomFxStore::shared().put(big, std::nullopt));
    ASSERT_TRUE(CustomFxStore::shared().def(madeDefs.back()));
    OvikPreset p = preset("装不下", "popover-zone-more", "custom");
    p.custom = zoneDef("popover-zone-more", "#FF0000");
    p.custom->zones[0].effect = std::string(2'200'000, 'y');
    storeFile({p});
    const auto names = CustomFxStore::shared().names();
    const auto playing = l->player->state().currentName();
    auto ui = popover(l);
    ui->toggle(nullptr);
    ASSERT_EQ(ui->rows().size(), 1u);
    click(ui->rows()[0]);
    settle();
    EXPECT_EQ(ui->message()->text().toStdString(), CustomFxStore::fullText());
    EXPECT_TRUE(ui->message()->isVisible());
    EXPECT_TRUE(ui->messageWarns());
    EXPECT_FALSE(ui->appliedName());
    EXPECT_EQ(CustomFxStore::shared().names(), names);
    EXPECT_EQ(l->player->state().currentName(), playing);
}

TEST_F(PresetPopover, ACarriedZonedEffectIsInstalledRelinkedAndMarkedInUse) {
    auto l = make("pz");
    // A different effect already stands under the carried one's name.
    const CustomDef other = zoneDef("popover-zone-carry", "#0000FF");
    madeDefs.push_back(CustomFxStore::shared().put(other, std::nullopt));
    OvikPreset p = preset("带着走", "popover-zone-carry", "custom");
    p.custom = zoneDef("popover-zone-carry", "#FF0000");
    storeFile({p});
    auto ui = popover(l);
    ui->toggle(nullptr);
    ASSERT_EQ(ui->rows().size(), 1u);
    EXPECT_TRUE(ui->rows()[0]->ok()) << "it carries what it needs";

    ui->apply(0);
    const std::string installed = "popover-zone-carry (2)";
    madeDefs.push_back(installed);
    const auto stored = CustomFxStore::shared().def(installed);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->sameContent(*p.custom));
    EXPECT_FALSE(CustomFxStore::shared().def("popover-zone-carry")->sameContent(*p.custom))
        << "the other effect stays as it was";
    // The stored preset now points at what it plays, in memory and on file.
    ASSERT_EQ(store->items().size(), 1u);
    EXPECT_EQ(store->items()[0].base.effect, installed);
    ASSERT_TRUE(store->items()[0].custom);
    EXPECT_EQ(store->items()[0].custom->name, installed);
    waitWrites(*store);
    PresetStore reread(tmp / "presets.json");
    reread.load();
    EXPECT_EQ(reread.items().at(0).base.effect, installed);
    EXPECT_EQ(l->player->state().currentName(), std::string(CustomFxStore::prefix) + installed);
    EXPECT_EQ(ui->appliedName(), std::string("带着走"));
    ASSERT_EQ(ui->rows().size(), 1u);
    EXPECT_TRUE(ui->rows()[0]->applied());

    // Applied again, it finds its installed copy instead of adding another.
    const size_t defs = CustomFxStore::shared().defs().size();
    dropFile();
    ui->apply(0);
    EXPECT_EQ(CustomFxStore::shared().defs().size(), defs);
    waitWrites(*store);
    EXPECT_FALSE(written()) << "an unchanged link is not written again";
}

// A delete and a rename the file cannot take are no success: the message
// warns that a restart brings the old list back, the list names the file,
// and the first change written afterwards takes them along.
TEST_F(PresetPopover, ADeleteOrRenameTheFileCannotTakeSaysSoUntilAWriteGoesThrough) {
    auto l = make("pu");
    const fs::path folder = tmp / "folder";
    fs::create_directories(folder);
    {
        PresetStore writer(folder / "presets.json");
        writer.add(std::vector<OvikPreset>{preset("甲", "极光"), preset("乙", "极光")});
    }
    store = std::make_unique<PresetStore>(folder / "presets.json");
    store->load();
    auto ui = popover(l);
    ui->toggle(nullptr);
    const auto notices = [&] {
        settle();  // the rows a reload replaced go first
        int n = 0;
        for (QLabel* label : ui->content()->findChildren<QLabel*>()) {
            if (label->objectName() == QStringLiteral("unwrittenNotice") &&
                label->text().contains(QString::fromStdString((folder / "presets.json").string())))
                ++n;
        }
        return n;
    };
    EXPECT_EQ(notices(), 0);

    // The folder becomes a plain file: nothing can be written in it.
    fs::remove_all(folder);
    std::ofstream(folder) << "x";
    trigger(ui->rowMenu(1), QStringLiteral("删除"));
    waitWrites(*store);
    EXPECT_EQ(names(*store), std::vector<std::string>{"甲"});
    EXPECT_TRUE(ui->messageWarns());
    EXPECT_TRUE(ui->message()->text().startsWith(QStringLiteral("「乙」删掉了，但没能写进文件：")))
        << ui->message()->text().toStdString();
    EXPECT_EQ(notices(), 1);

    trigger(ui->rowMenu(0), QStringLiteral("重命名"));
    settle();
    ASSERT_EQ(ui->rows().size(), 1u);
    ui->rows()[0]->field()->setText(QStringLiteral("丙"));
    key(ui->rows()[0]->field(), Qt::Key_Return);
    waitWrites(*store);
    EXPECT_EQ(names(*store), std::vector<std::string>{"丙"});
    EXPECT_TRUE(ui->messageWarns());
    EXPECT_TRUE(ui->message()->text().startsWith(QStringLiteral("改了名，但没能写进文件：")))
        << ui->message()->text().toStdString();
    EXPECT_EQ(notices(), 1);

    // An import into the same store says the file took none of it, and
    // keeps none of it: what is not in the file is not claimed.
    exportTo = tmp / "one.ovikfx";
    ui->menuExport(0);
    finish(*ui);
    ASSERT_TRUE(fs::exists(*exportTo));
    importFrom = std::vector<fs::path>{*exportTo};
    clickButton(*ui, QStringLiteral("导入…"));
    finish(*ui);
    EXPECT_EQ(names(*store), (std::vector<std::string>{"丙"}));
    EXPECT_TRUE(ui->messageWarns());
    EXPECT_TRUE(ui->message()->text().startsWith(QStringLiteral("导入了 0 个组合\n")))
        << ui->message()->text().toStdString();
    EXPECT_TRUE(ui->message()->text().contains(
        QStringLiteral("灯效组合没能写进文件（找不到这个文件夹），这次的组合都没有导入")))
        << ui->message()->text().toStdString();

    // Writable again: the next change writes the whole list.
    fs::remove(folder);
    fs::create_directories(folder);
    l->activate(effectNamed("极光"));
    ui->nameField()->setText("丁");
    clickSave(*ui);
    waitWrites(*store);
    EXPECT_FALSE(ui->messageWarns());
    EXPECT_EQ(notices(), 0);
    PresetStore back(folder / "presets.json");
    back.load();
    EXPECT_EQ(names(back), (std::vector<std::string>{"丁", "丙"}));
}

// A store a few bytes short of its cap: a rename to a longer name is
// refused before anything changes (the list and the file keep the old name,
// and the line says why), one to a name of the same length goes through,
// and a restart reads what was written.
TEST_F(PresetPopover, ARenameAFullStoreCannotTakeIsRefusedAndSaysWhy) {
    auto l = make("pf");
    // About 20 kB each, the last one padded so that the file is exactly
    // five bytes short of the cap.
    std::vector<OvikPreset> fill;
    const auto padded = [](const std::string& name, size_t pad) {
        OvikPreset p = preset(name, "极光");
        p.base.opts["pad"] = std::string(pad, 'x');
        return p;
    };
    fill.push_back(padded("甲", 20000));
    while (size_t(PresetStore::encode(fill).size()) < PresetStore::maxBytes - 40000) {
        fill.push_back(padded("填充 " + std::to_string(fill.size()), 20000));
    }
    const size_t short5 = PresetStore::maxBytes - 5;
    const size_t now = size_t(PresetStore::encode(fill).size());
    fill.back().base.opts["pad"] = std::string(20000 + (short5 - now), 'x');
    ASSERT_EQ(size_t(PresetStore::encode(fill).size()), short5);
    storeFile(fill);
    ASSERT_EQ(store->items().size(), fill.size());
    ASSERT_EQ(fs::file_size(tmp / "presets.json"), short5);
    auto ui = popover(l);
    ui->toggle(nullptr);
    const auto renameFirst = [&](const QString& to) {
        trigger(ui->rowMenu(0), QStringLiteral("重命名"));
        settle();
        ASSERT_FALSE(ui->rows().empty());
        ASSERT_TRUE(ui->rows()[0]->editing());
        ui->rows()[0]->field()->setText(to);
        key(ui->rows()[0]->field(), Qt::Key_Return);
        waitWrites(*store);
    };

    // Six bytes more than "甲": one past what is left.
    renameFirst(QStringLiteral("甲乙丙"));
    EXPECT_EQ(store->items().front().name, "甲");
    EXPECT_EQ(rowNames(*ui).front(), "甲") << "the list shows the old name";
    EXPECT_TRUE(ui->messageWarns());
    EXPECT_EQ(ui->message()->text().toStdString(),
              "没能改名：灯效组合已经存满了（文件最多 4 MB），新名字更长，放不下；名字还是「甲」");
    EXPECT_EQ(fs::file_size(tmp / "presets.json"), short5) << "nothing was written";

    // The same length: taken and written.
    renameFirst(QStringLiteral("乙"));
    EXPECT_EQ(store->items().front().name, "乙");
    EXPECT_EQ(rowNames(*ui).front(), "乙");
    EXPECT_FALSE(ui->message()->isVisible()) << "a rename that went through shows no message";
    EXPECT_EQ(fs::file_size(tmp / "presets.json"), short5);
    PresetStore back(tmp / "presets.json");
    back.load();
    ASSERT_EQ(back.items().size(), fill.size());
    EXPECT_EQ(back.items().front().name, "乙");
}

TEST_F(PresetPopover, DeletingTheAppliedPresetRemovesTheMarkForGood) {
    auto l = make("pd");
    storeFile({preset("甲", "极光"), preset("乙", "极光")});
    auto ui = popover(l);
    ui->toggle(nullptr);
    ui->apply(1);
    ASSERT_EQ(ui->appliedName(), std::string("乙"));
    ui->menuDelete(1);
    EXPECT_EQ(names(*store), std::vector<std::string>{"甲"});
    EXPECT_FALSE(ui->appliedName());
    EXPECT_EQ(ui->message()->text(), QStringLiteral("正在删除…"));
    EXPECT_FALSE(ui->messageWarns());
    for (PresetRow* r : ui->rows()) EXPECT_FALSE(r->applied());
    waitWrites(*store);
    EXPECT_EQ(ui->message()->text(), QStringLiteral("已删除「乙」"));
    EXPECT_FALSE(ui->messageWarns());

    l->activate(effectNamed("极光"));
    ui->nameField()->setText("乙");
    clickSave(*ui);
    EXPECT_EQ(names(*store), (std::vector<std::string>{"乙", "甲"}));
    for (PresetRow* r : ui->rows()) EXPECT_FALSE(r->applied()) << "saving does not mark";

    // Indexes outside the store do nothing.
    dropFile();
    ui->menuDelete(5);
    ui->menuDelete(-1);
    ui->apply(7);
    EXPECT_FALSE(written());
    EXPECT_EQ(names(*store), (std::vector<std::string>{"乙", "甲"}));
}

TEST_F(PresetPopover, RenamingInPlaceEndsOnceAndWritesOnlyARealChange) {
    struct Case {
        const char* what;
        std::optional<QString> typed;  // none: Escape
        std::vector<std::string> want;
        bool writes;
    };
    const Case cases[] = {
        {"escape", std::nullopt, {"左", "右"}, false},
        {"unchanged", QStringLiteral("左"), {"左", "右"}, false},
        {"blank", QStringLiteral("   "), {"左", "右"}, false},
        {"new", QStringLiteral("  新名 "), {"新名", "右"}, true},
        {"clash", QStringLiteral("右"), {"右 (2)", "右"}, true},
    };
    auto l = make("pr");
    for (const Case& c : cases) {
        storeFile({preset("左", "极光"), preset("右", "极光")});
        auto ui = popover(l);
        ui->toggle(nullptr);
        ui->menuRename(0);
        settle();
        EXPECT_EQ(ui->renaming(), 0) << c.what;
        ASSERT_EQ(ui->rows().size(), 2u) << c.what;
        PresetRow* row = ui->rows()[0];
        ASSERT_TRUE(row->editing()) << c.what;
        EXPECT_EQ(row->field()->text(), QStringLiteral("左"));
        EXPECT_FALSE(ui->rows()[1]->editing());
        dropFile();
        if (c.typed) {
            row->field()->setText(*c.typed);
            key(row->field(), Qt::Key_Return);
        } else {
            key(row->field(), Qt::Key_Escape);
            EXPECT_TRUE(ui->shown()) << "Escape ends the rename, not the pop-over";
        }
        EXPECT_FALSE(ui->renaming()) << c.what;
        EXPECT_EQ(names(*store), c.want) << c.what;
        EXPECT_EQ(written(), c.writes) << c.what;
        EXPECT_EQ(rowNames(*ui), c.want) << c.what;
        for (PresetRow* r : ui->rows()) EXPECT_FALSE(r->editing()) << c.what;
        EXPECT_FALSE(ui->message()->isVisible()) << "a rename shows no message";
        ui->toggle(nullptr);
        settle();
        EXPECT_EQ(names(*store), c.want) << c.what << ": closing reports nothing more";
    }
}

TEST_F(PresetPopover, ARenameCutShortByAnotherActionRenamesNothing) {
    auto l = make("pc");
    storeFile({preset("一", "极光"), preset("二", "极光"), preset("三", "极光")});
    auto ui = popover(l);
    ui->toggle(nullptr);
    ui->menuRename(1);
    QPointer<PresetRow> editing = ui->rows()[1];
    ASSERT_TRUE(editing->editing());
    editing->field()->setText("改了");
    // A delete rebuilds the list: index 1 now names "三", not "二".
    ui->menuDelete(0);
    EXPECT_FALSE(ui->renaming());
    ASSERT_TRUE(editing);  // still queued for deletion
    key(editing->field(), Qt::Key_Return);
    EXPECT_EQ(names(*store), (std::vector<std::string>{"二", "三"}));
    settle();
    EXPECT_FALSE(editing);
}

TEST_F(PresetPopover, ExportAndImportGoThroughTheChosenFiles) {
    auto l = make("pe");
    auto ui = popover(l);
    ui->toggle(nullptr);
    // Nothing stored: no place is asked for.
    clickButton(*ui, QStringLiteral("全部导出…"));
    finish(*ui);
    EXPECT_TRUE(proposals.empty());
    EXPECT_EQ(ui->message()->text(), QStringLiteral("还没有可导出的组合"));
    EXPECT_TRUE(ui->messageWarns());

    storeFile({preset("日/夜", "极光"), preset("晨", "极光")});
    // Cancelled: nothing written, the message stays as it was.
    ui->menuExport(0);
    finish(*ui);
    ASSERT_EQ(proposals, std::vector<std::string>{"日-夜.ovikfx"});
    EXPECT_EQ(ui->message()->text(), QStringLiteral("还没有可导出的组合"));

    exportTo = tmp / "one.ovikfx";
    ui->menuExport(0);
    finish(*ui);
    ASSERT_TRUE(fs::exists(*exportTo));
    EXPECT_EQ(ui->message()->text(), QStringLiteral("已导出 1 个组合到「one.ovikfx」"));
    EXPECT_FALSE(ui->messageWarns());
    exportTo = tmp / "all.ovikfx";
    clickButton(*ui, QStringLiteral("全部导出…"));
    finish(*ui);
    EXPECT_EQ(proposals.back(), "Ovik 灯效组合.ovikfx");
    EXPECT_EQ(ui->message()->text(), QStringLiteral("已导出 2 个组合到「all.ovikfx」"));

    // Import into a store that already holds "晨": the copy gets a number
    // and both land on top; a foreign file adds a note and turns it orange.
    std::ofstream(tmp / "junk.ovikfx") << "not a preset";
    importFrom = std::vector<fs::path>{tmp / "all.ovikfx", tmp / "junk.ovikfx"};
    ui->menuRename(1);
    clickButton(*ui, QStringLiteral("导入…"));
    finish(*ui);
    EXPECT_EQ(importAsks, 1);
    EXPECT_EQ(names(*store), (std::vector<std::string>{"日/夜 (2)", "晨 (2)", "日/夜", "晨"}));
    EXPECT_EQ(rowNames(*ui), names(*store));
    EXPECT_FALSE(ui->renaming()) << "an import ends a rename";
    EXPECT_EQ(ui->message()->text(),
              QStringLiteral("导入了 2 个组合\n「junk.ovikfx」不是 Ovik 灯效组合文件"));
    EXPECT_TRUE(ui->messageWarns());

    // Cancelled: nothing changes.
    importFrom.reset();
    dropFile();
    clickButton(*ui, QStringLiteral("导入…"));
    finish(*ui);
    EXPECT_FALSE(written());
    EXPECT_EQ(store->items().size(), 4u);
}

TEST_F(PresetPopover, WithTheHostGoneSaveApplyAndImportDoNothing) {
    auto l = make("pg");
    l->activate(effectNamed("极光"));
    storeFile({preset("甲", "极光")});
    const std::weak_ptr<Lights> gone;
    PresetUI::Env env;
    env.presets = store.get();
    env.chooseImport = [this]() {
        ++importAsks;
        return importFrom;
    };
    PresetUI ui(gone, env);
    ui.toggle(nullptr);
    dropFile();
    ui.nameField()->setText("x");
    clickSave(ui);
    ui.apply(0);
    clickButton(ui, QStringLiteral("导入…"));
    EXPECT_EQ(importAsks, 0);
    EXPECT_FALSE(written());
    EXPECT_FALSE(ui.message()->isVisible());
    // Without a host it cannot tell what plays here: the row is greyed.
    ASSERT_EQ(ui.rows().size(), 1u);
    EXPECT_FALSE(ui.rows()[0]->ok());
}

// The share of points along a horizontal line whose colour differs from the
// background under them.
double inkAlong(const QImage& img, int y, QRgb background) {
    int n = 0, all = 0;
    for (int x = 24; x < img.width() - 24; ++x, ++all) n += img.pixel(x, y) != background;
    return all == 0 ? 0 : double(n) / all;
}

TEST_F(PresetPopover, RowsAndTheEmptyStateDrawAt1xAnd2x) {
    for (const auto choice : {Theme::Choice::Light, Theme::Choice::Dark}) {
        Theme::applyAppearance(choice);
        for (qreal dpr : {1.0, 2.0}) {
            PresetRow plain(QStringLiteral("名字"), QStringLiteral("极光"), true, false, false);
            PresetRow applied(QStringLiteral("名字"), QStringLiteral("极光"), true, false, true);
            PresetRow lacking(QStringLiteral("一个很长很长很长很长很长很长很长很长很长的名字"),
                              QStringLiteral("这块键盘没有「x」"), false, false, false);
            PresetRow editing(QStringLiteral("名字"), QStringLiteral("极光"), true, true, false);
            for (PresetRow* r : {&plain, &applied, &lacking, &editing}) {
                r->resize(308, r->sizeHint().height());
                const QImage img = draw(*r, dpr);
                ASSERT_FALSE(img.isNull());
                EXPECT_EQ(img.width(), static_cast<int>(308 * dpr));
            }
            // The applied row is framed in the accent, the others are not.
            const QImage a = draw(applied, dpr), b = draw(plain, dpr);
            const int midY = a.height() / 2;
            EXPECT_NE(a.pixel(static_cast<int>(dpr), midY), b.pixel(static_cast<int>(dpr), midY));
            // Hovering lightens or darkens a playable row.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(&plain, &enter);
            EXPECT_TRUE(plain.hover());
            const QImage h = draw(plain, dpr);
            EXPECT_NE(h.pixel(a.width() / 2, static_cast<int>(4 * dpr)),
                      b.pixel(a.width() / 2, static_cast<int>(4 * dpr)));
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&plain, &leave);
            EXPECT_FALSE(plain.hover());

            // The empty state's frame is dashed: ink and gaps along its top.
            PresetEmptyView empty;
            empty.resize(308, empty.sizeHint().height());
            QImage e(QSize(308, empty.height()) * dpr, QImage::Format_ARGB32_Premultiplied);
            e.setDevicePixelRatio(dpr);
            const QColor under = page::panel();
            e.fill(under);
            {
                QPainter p(&e);
                empty.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
            }
            const double ink = inkAlong(e, static_cast<int>(dpr), under.rgb());
            EXPECT_GT(ink, 0.3);
            EXPECT_LT(ink, 0.85);
        }
    }
    Theme::applyAppearance(Theme::Choice::Light);
}

TEST_F(PresetPopover, TheSnapshotDrawsTheEmptyStateOrTheListWithTheFirstInUse) {
    auto l = make("pn");
    storeFile({preset("第一", "极光"), preset("第二", "波浪·彩虹")});
    auto ui = popover(l);
    const fs::path emptyPng = tmp / "empty.png", fullPng = tmp / "full.png";
    snapshotPresets(*ui, emptyPng.string(), true);
    EXPECT_EQ(ui->listHeading()->text(), QStringLiteral("我的组合"));
    EXPECT_NE(ui->emptyView(), nullptr);
    snapshotPresets(*ui, fullPng.string(), false);
    EXPECT_EQ(ui->appliedName(), std::string("第一"));
    EXPECT_EQ(ui->message()->text(), QStringLiteral("已应用「第一」"));
    ASSERT_EQ(ui->rows().size(), 2u);
    EXPECT_TRUE(ui->rows()[0]->applied());
    const QImage a(QString::fromStdString(emptyPng.string()));
    const QImage b(QString::fromStdString(fullPng.string()));
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(a.width(), PresetUI::w * static_cast<int>(a.devicePixelRatio()));
    EXPECT_GT(b.height(), 400) << "the list area alone is 260 high";
    EXPECT_NE(a, b);
    // The content is back in its pop-over and opens as usual.
    EXPECT_EQ(ui->content()->parentWidget(), ui->popover());
    ui->toggle(nullptr);
    EXPECT_TRUE(ui->shown());
    EXPECT_FALSE(ui->message()->isVisible());
}

TEST_F(PresetPopover, TheRailButtonTogglesThePagesPopover) {
    auto l = make("pw");
    l->opener.showPreview();
    ASSERT_NE(l->page, nullptr);
    RailButton* b = l->page->regions().rail->presetsButton();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isEnabled());
    click(b);
    PresetUI& ui = l->presets.presetUI();
    EXPECT_TRUE(ui.shown());
    EXPECT_EQ(&l->presets.presetUI(), &ui) << "made once";
    click(b);
    EXPECT_FALSE(ui.shown());

    // A press on the button while the pop-over is open closes it and is not
    // handed on to the button, which would open it again.
    const auto pressAt = [&ui](const QPoint& global) {
        QWidget* pop = ui.popover();
        const QPointF local = pop->mapFromGlobal(QPointF(global));
        QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(global), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pop, &press);
    };
    click(b);
    ASSERT_TRUE(ui.shown());
    const QPoint onButton = b->mapToGlobal(QPoint(b->width() / 2, b->height() / 2));
    ASSERT_FALSE(ui.popover()->geometry().contains(onButton));
    pressAt(onButton);
    EXPECT_FALSE(ui.shown());
    EXPECT_TRUE(ui.popover()->testAttribute(Qt::WA_NoMouseReplay));
    // Anywhere else outside it closes it too, and that press goes on.
    click(b);
    ASSERT_TRUE(ui.shown());
    EXPECT_FALSE(ui.popover()->testAttribute(Qt::WA_NoMouseReplay));
    const QPoint away = ui.popover()->geometry().bottomRight() + QPoint(40, 40);
    ASSERT_FALSE(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()).contains(away));
    pressAt(away);
    EXPECT_FALSE(ui.shown());
    EXPECT_FALSE(ui.popover()->testAttribute(Qt::WA_NoMouseReplay));
    l->page.reset();
}

}  // namespace
}  // namespace ovik::lightstest
