// A store of 1,500 presets (a 3 MB import) behind the page's "组合" button:
// opening the pop-over shows the list the store holds in memory (the file is
// not read again), "保存当前" answers while the store's writer is held, the
// write that follows is one write of the whole list, and a restart reads
// every preset back.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_controls.h"
#include "lights/page_pops.h"
#include "lights/preset_ui.h"
#include "platform/files/data_dir.h"
#include "platform/threads/serial_queue.h"
#include "presets/preset_store.h"
#include "support/big_presets.h"
#include "support/click.h"
#include "support/gui_app.h"
#include "support/pump_until.h"
#include "ui/rail_button.h"

namespace ovik::lightstest {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BigPresetStore : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
        file = platform::dataDir() / "presets.json";
        {
            PresetStore writer(file);
            ASSERT_TRUE(writer.add(testing_support::bigPresets()).ok());
        }  // its queue drains: the file holds them
        const auto size = fs::file_size(file);
        ASSERT_GT(size, 2'800'000u);
        ASSERT_LT(size, 3'300'000u);
        PresetStore::shared().load();
        ASSERT_EQ(PresetStore::shared().items().size(), 1500u);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w != nullptr) w->close();
        }
        for (auto& l : made) l->page.reset();
        (void)PresetStore::shared().flush();
        fs::remove(file);
        PresetStore::shared().load();
        LightsFixture::TearDown();
    }

    static LightsPage& open(Lights& l) {
        l.opener.showPreview();
        l.page->window()->resize(1315, 760);
        QCoreApplication::processEvents();
        return *l.page;
    }

    // Turns the event loop until `done` holds, within a bound for the big
    // store's slower turns.
    static bool pumpUntil(const std::function<bool()>& done) {
        return testing_support::pumpUntil(done, std::chrono::seconds(60));
    }

    // A call queued to the GUI thread runs when its loop turns.
    static bool aQueuedCallRuns() {
        bool ran = false;
        QMetaObject::invokeMethod(
            qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
        QCoreApplication::processEvents();
        return ran;
    }

    PresetUI& popover(Lights& l) { return l.presets.presetUI(); }

    // The copies of damaged store files beside the store.
    size_t copiesAside() const {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(file.parent_path())) {
            if (e.path().filename().string().starts_with("presets.json.damaged-")) ++n;
        }
        return n;
    }

    fs::path file;
};

TEST_F(BigPresetStore, OpeningShowsTheListInMemoryWithoutReadingTheFileAgain) {
    auto l = make("bp");
    LightsPage& page = open(*l);
    // Whatever lies in the file now, the list is the store's: an opening
    // that read the file again would find it damaged and show nothing.
    const std::string garbage = "{ not json";
    std::ofstream(file, std::ios::binary) << garbage;
    const size_t aside = copiesAside();

    testing_support::click(page.regions().rail->presetsButton());
    PresetUI& ui = popover(*l);
    ASSERT_TRUE(ui.shown());
    EXPECT_TRUE(aQueuedCallRuns());
    EXPECT_EQ(ui.listHeading()->text(), QStringLiteral("我的组合 · 1500 个"));
    ASSERT_FALSE(ui.rows().empty());
    EXPECT_EQ(ui.rows().front()->nameLabel()->text(), QStringLiteral("导入的组合 0000"));
    // Only what is in sight is made, one row under the other; scrolled to
    // the end, the last shows.
    EXPECT_LT(ui.rows().size(), 100u);
    const auto made = ui.rows();
    for (size_t i = 1; i < made.size(); ++i) {
        EXPECT_GE(made[i]->y(), made[i - 1]->y() + made[i - 1]->height()) << i;
        EXPECT_EQ(made[i]->width(), made[0]->width()) << i;
    }
    EXPECT_GT(made[0]->width(), 200);
    auto* area = ui.content()->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    ASSERT_FALSE(ui.rows().empty());
    EXPECT_EQ(ui.rows().back()->nameLabel()->text(), QStringLiteral("导入的组合 1499"));
    EXPECT_LT(ui.rows().size(), 100u);
    EXPECT_TRUE(ui.rows().back()->isVisible());
    EXPECT_EQ(readFile(file), garbage) << "nobody read the file and set it aside";
    EXPECT_EQ(copiesAside(), aside) << "no copy of a damaged file was made";
    // The second click closes it.
    testing_support::click(page.regions().rail->presetsButton());
    EXPECT_FALSE(ui.shown());
}

TEST_F(BigPresetStore, SavingAnswersWhileTheWriterIsHeldAndARestartReadsEveryPreset) {
    auto l = make("bs");
    l->activate(effectNamed("极光"));
    LightsPage& page = open(*l);
    testing_support::click(page.regions().rail->presetsButton());
    PresetUI& ui = popover(*l);
    ASSERT_TRUE(ui.shown());
    const std::string before = readFile(file);
    const int writes = PresetStore::shared().writes();

    // The store's writer is held: a save that waited for its write would
    // hang here, and the file would change before the writer is let go.
    std::promise<void> letGo;
    std::shared_future<void> gate = letGo.get_future().share();
    std::promise<void> holding;
    platform::sharedQueue("ovik.presets").async([gate, &holding] {
        holding.set_value();
        (void)gate.wait_for(std::chrono::seconds(60));
    });
    ASSERT_EQ(holding.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the writer's queue never came to the hold";

    ui.nameField()->setText(QStringLiteral("新的"));
    testing_support::click(
        testing_support::visibleButton(QStringLiteral("保存当前"), ui.content()));
    EXPECT_EQ(ui.message()->text(), QStringLiteral("正在保存…"));
    EXPECT_FALSE(ui.messageWarns());
    EXPECT_EQ(ui.listHeading()->text(), QStringLiteral("我的组合 · 1501 个"));
    EXPECT_TRUE(aQueuedCallRuns());
    // A second save while the first still waits folds into its write.
    ui.nameField()->setText(QStringLiteral("又一个"));
    testing_support::click(
        testing_support::visibleButton(QStringLiteral("保存当前"), ui.content()));
    EXPECT_EQ(ui.message()->text(), QStringLiteral("正在保存…"));
    // Compared whole, not printed: the file is 3 MB.
    EXPECT_TRUE(readFile(file) == before) << "nothing was written while the writer was held";
    EXPECT_EQ(PresetStore::shared().writes(), writes);

    letGo.set_value();
    EXPECT_EQ(PresetStore::shared().flush(), std::nullopt);
    EXPECT_EQ(PresetStore::shared().writes(), writes + 1) << "the two saves made one write";
    ASSERT_TRUE(pumpUntil([&] { return !ui.rows().empty(); }));
    EXPECT_EQ(ui.rows().front()->nameLabel()->text(), QStringLiteral("又一个"));
    EXPECT_EQ(ui.listHeading()->text(), QStringLiteral("我的组合 · 1502 个"));
    EXPECT_FALSE(ui.messageWarns()) << ui.message()->text().toStdString();
    ASSERT_TRUE(pumpUntil([&] {
        return ui.message()->text() == QStringLiteral("已保存「又一个」");
    })) << ui.message()->text().toStdString();

    // The next start reads every preset back, the newest on top.
    PresetStore again(file);
    again.load();
    EXPECT_FALSE(again.damage());
    ASSERT_EQ(again.items().size(), 1502u);
    EXPECT_EQ(again.items()[0].name, "又一个");
    EXPECT_EQ(again.items()[1].name, "新的");
    EXPECT_EQ(again.items()[1501].name, "导入的组合 1499");
}

}  // namespace
}  // namespace ovik::lightstest
