// Imports through the presets pop-over's "导入…" button against the stores'
// caps: what fits is kept, what does not is refused and said so, and after a
// restart (fresh stores read from disk) everything kept is there and no file
// was set aside as damaged.
#include <QAbstractButton>
#include <QScreen>
#include <QScrollArea>
#include <QCoreApplication>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>
#include <regex>

#include "lights/lights_fixture.h"
#include "lights/page.h"
#include "lights/page_controls.h"
#include "lights/preset_ui.h"
#include "presets/preset_codec.h"
#include "presets/preset_store.h"
#include "support/click.h"
#include "support/gui_app.h"
#include "support/queue_settle.h"
#include "zones/custom_fx_store.h"

namespace ovik::lightstest {
namespace {

namespace fs = std::filesystem;

using testing_support::click;

// A preset of about `pad` bytes more than a bare one, playable on the test
// board.
OvikPreset padded(const std::string& name, size_t pad) {
    OvikPreset p;
    p.name = name;
    p.created = "2026-01-01T00:00:00Z";
    p.base.kind = "reactive";
    p.base.effect = "极光";
    p.base.opts["pad"] = std::string(pad, 'x');
    return p;
}

// A zoned effect of about `pad` bytes: one zone whose key names are long.
CustomDef bulky(const std::string& name, size_t pad) {
    CustomDef d;
    d.name = name;
    CustomDef::Zone z{"z", {}, "纯色", 1, std::string("#FF0000")};
    for (size_t i = 0; i * 100 < pad; ++i) {
        z.keys.push_back(CustomDef::KeyId::named("k" + std::to_string(i) + std::string(90, 'k')));
    }
    d.zones.push_back(z);
    return d;
}

class PresetImportLimit : public LightsFixture {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        LightsFixture::SetUp();
        presets = std::make_unique<PresetStore>(tmp / "presets.json");
        custom = std::make_unique<CustomFxStore>(tmp / "customfx.json");
    }

    std::unique_ptr<PresetUI> popover(const std::shared_ptr<Lights>& host) {
        PresetUI::Env env;
        env.presets = presets.get();
        env.custom = custom.get();
        env.chooseImport = [this]() { return importFrom; };
        env.queue = &transfers;
        return std::make_unique<PresetUI>(host, env);
    }

    // "导入…" clicked with `files` chosen, run to its outcome.
    QString importByButton(PresetUI& ui, std::vector<fs::path> files) {
        importFrom = std::move(files);
        QAbstractButton* button = nullptr;
        for (QAbstractButton* b : ui.content()->findChildren<QAbstractButton*>()) {
            if (b->text() == QStringLiteral("导入…")) button = b;
        }
        EXPECT_NE(button, nullptr);
        if (button == nullptr) return {};
        click(button);
        EXPECT_TRUE(ui.busy()) << "the import runs off the main thread";
        // From the transfer queue to the main thread, to the zoned effects'
        // and the preset store's queues (one write each) and back.
        for (int turn = 0; turn < 32 && ui.busy(); ++turn) {
            testing_support::settle(
                transfers, [&] { return !ui.busy(); }, 1);
            (void)custom->flush();
            (void)presets->flush();
            platform::drainMainQueue();
        }
        EXPECT_FALSE(ui.busy());
        return ui.message()->text();
    }

    fs::path presetFile(const std::string& name, const std::vector<OvikPreset>& ps) {
        const fs::path f = tmp / name;
        std::ofstream(f, std::ios::binary) << PresetCodec::encode(ps, "1", false).toStdString();
        return f;
    }

    fs::path customFile(const std::string& name, const std::vector<CustomDef>& ds) {
        const fs::path f = tmp / name;
        std::ofstream(f, std::ios::binary) << CustomFxStore::encode(ds).toStdString();
        return f;
    }

    std::vector<fs::path> damaged() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(tmp)) {
            if (e.path().filename().string().find(".damaged") != std::string::npos) {
                out.push_back(e.path());
            }
        }
        return out;
    }

    // A fresh store read from disk, as at the next start.
    size_t presetsAfterRestart() const {
        PresetStore again(tmp / "presets.json");
        again.load();
        EXPECT_FALSE(again.damage()) << again.damage()->why;
        return again.items().size();
    }
    size_t customAfterRestart() const {
        CustomFxStore again(tmp / "customfx.json");
        again.load();
        EXPECT_FALSE(again.damage()) << again.damage()->why;
        return again.defs().size();
    }

    platform::SerialQueue transfers{"test.presets.limit"};
    std::unique_ptr<PresetStore> presets;
    std::unique_ptr<CustomFxStore> custom;
    std::optional<std::vector<fs::path>> importFrom;
};

// Two preset files of about 2.6 MB each (each under the import cap), chosen
// together: the store takes what fits under its cap, says how many, and
// reads all of it back at the next start.
TEST_F(PresetImportLimit, TwoLargePresetFilesKeepWhatFitsAndSurviveARestart) {
    auto l = make("pl");
    auto ui = popover(l);
    ui->toggle(nullptr);
    std::vector<OvikPreset> a, b;
    for (int i = 0; i < 1000; ++i) a.push_back(padded("甲" + std::to_string(i), 2400));
    for (int i = 0; i < 1000; ++i) b.push_back(padded("乙" + std::to_string(i), 2400));
    const auto fa = presetFile("a.ovikfx", a), fb = presetFile("b.ovikfx", b);
    ASSERT_GT(fs::file_size(fa), 2'500'000u);
    ASSERT_LT(fs::file_size(fa), platform::fileCap::preset);

    const int writes = presets->writes();
    const QString text = importByButton(*ui, {fa, fb});
    const size_t kept = presets->items().size();
    EXPECT_EQ(presets->writes(), writes + 1) << "one write for the whole import";
    EXPECT_GT(kept, 1000u);
    EXPECT_LT(kept, 2000u);
    const QString first = QStringLiteral("导入了 %1 个组合\n").arg(kept);
    EXPECT_TRUE(text.startsWith(first)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("只导入了 %1 个组合（共 2000 个）").arg(kept)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("灯效组合已经存满了"))) << text.toStdString();
    // The files held no zoned effects: the note counts none.
    EXPECT_EQ(text, first + QStringLiteral("只导入了 %1 个组合（共 2000 个）：").arg(kept) +
                        QString::fromStdString(PresetStore::fullText()));
    EXPECT_TRUE(ui->messageWarns());
    EXPECT_EQ(presets->items().front().name, "甲0") << "in the order of the files";

    const auto size = fs::file_size(tmp / "presets.json");
    EXPECT_LE(size, PresetStore::maxBytes);
    EXPECT_GT(size, PresetStore::maxBytes - 2600) << "full up to less than one preset";
    EXPECT_EQ(presetsAfterRestart(), kept);
    EXPECT_TRUE(damaged().empty());
}

// Just under the cap: the import fits whole. Just over: one more preset is
// refused before anything changes, and the message says none came in.
TEST_F(PresetImportLimit, PresetStoreJustUnderAndJustOverItsCap) {
    auto l = make("pu");
    auto ui = popover(l);
    ui->toggle(nullptr);
    const size_t bare = size_t(PresetStore::encode({}).size());
    const size_t one = size_t(PresetStore::encode({padded("0000", 20000)}).size()) - bare;
    // As many as leave room for less than one more.
    const size_t n = (PresetStore::maxBytes - bare) / (one + 40);
    std::vector<OvikPreset> fill;
    for (size_t i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%04zu", i);
        fill.push_back(padded(name, 20000));
    }
    // Split over two files, each under the import cap.
    const std::vector<OvikPreset> half1(fill.begin(), fill.begin() + long(n / 2));
    const std::vector<OvikPreset> half2(fill.begin() + long(n / 2), fill.end());
    const QString under =
        importByButton(*ui, {presetFile("u1.ovikfx", half1), presetFile("u2.ovikfx", half2)});
    EXPECT_EQ(under, QStringLiteral("导入了 %1 个组合").arg(n));
    EXPECT_FALSE(ui->messageWarns());
    ASSERT_EQ(presets->items().size(), n);
    const auto before = fs::file_size(tmp / "presets.json");
    EXPECT_LE(before, PresetStore::maxBytes);

    const QString over = importByButton(*ui, {presetFile("o.ovikfx", {padded("多", 20000)})});
    EXPECT_EQ(over, QStringLiteral("导入了 0 个组合\n一个也没导入：") +
                        QString::fromStdString(PresetStore::fullText()));
    EXPECT_TRUE(ui->messageWarns());
    EXPECT_EQ(presets->items().size(), n) << "nothing the user had is lost";
    EXPECT_EQ(fs::file_size(tmp / "presets.json"), before) << "the file was not written";

    EXPECT_EQ(presetsAfterRestart(), n);
    EXPECT_TRUE(damaged().empty());
}

// The zoned-effect store: two files of 800 zoned effects, then one more
// when full. Each keeps what fits, says so, and reads back after a restart.
TEST_F(PresetImportLimit, ZonedEffectsFillTheirStoreAndSurviveARestart) {
    auto l = make("pz");
    auto ui = popover(l);
    ui->toggle(nullptr);
    std::vector<CustomDef> a, b;
    for (int i = 0; i < 800; ++i) a.push_back(bulky("甲" + std::to_string(i), 2400));
    for (int i = 0; i < 800; ++i) b.push_back(bulky("乙" + std::to_string(i), 2400));
    const auto fa = customFile("a.ovikfx", a), fb = customFile("b.ovikfx", b);
    ASSERT_LT(fs::file_size(fa), platform::fileCap::preset);
    ASSERT_GT(fs::file_size(fa) + fs::file_size(fb), CustomFxStore::maxBytes);
    const int writes = custom->writes();

    const QString text = importByButton(*ui, {fa, fb});
    const size_t kept = custom->defs().size();
    EXPECT_GT(kept, 800u);
    EXPECT_LT(kept, 1600u);
    EXPECT_EQ(custom->writes(), writes + 1) << "one write for the whole import";
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("导入了 0 个组合，%1 个分区灯效（在灯效列表「我的灯效」里）\n").arg(kept)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(CustomFxStore::fullText())));
    // The files held no presets: the note counts the zoned effects alone.
    EXPECT_EQ(text,
              QStringLiteral("导入了 0 个组合，%1 个分区灯效（在灯效列表「我的灯效」里）\n"
                             "只导入了 %1 个分区灯效（共 1600 个）：")
                      .arg(kept) +
                  QString::fromStdString(CustomFxStore::fullText()));
    EXPECT_LE(fs::file_size(tmp / "customfx.json"), CustomFxStore::maxBytes);
    EXPECT_EQ(customAfterRestart(), kept);

    // Full: one more is refused whole and the file is not written.
    const auto before = fs::file_size(tmp / "customfx.json");
    const QString over = importByButton(*ui, {customFile("c.ovikfx", {bulky("丙", 2900)})});
    EXPECT_TRUE(over.startsWith(QStringLiteral("导入了 0 个组合\n一个也没导入："))) << over.toStdString();
    EXPECT_EQ(custom->defs().size(), kept);
    EXPECT_EQ(custom->writes(), writes + 1);
    EXPECT_EQ(fs::file_size(tmp / "customfx.json"), before);
    EXPECT_EQ(customAfterRestart(), kept);
    EXPECT_TRUE(damaged().empty());
}


// 6,500 presets this computer cannot play and one it can: the
// message counts the skipped ones after naming the first three, the pop-over
// grows by the message and stays on the screen, and its list keeps its
// height above the buttons.
TEST_F(PresetImportLimit, ManySkippedPresetsAreCountedAndThePopOverKeepsItsList) {
    auto l = make("ps");
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(presets->add(padded("有" + std::to_string(i), 10)).ok());
    }
    auto ui = popover(l);
    // The pop-over opens once the program is idle, as a user's click finds
    // it: what earlier steps left queued (a window shown or raised) would
    // close a pop-up opened before it.
    QCoreApplication::processEvents();
    platform::drainMainQueue();
    ui->toggle(nullptr);
    QCoreApplication::processEvents();
    auto* area = ui->content()->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    const int listH = area->height();
    std::vector<OvikPreset> many;
    many.push_back(padded("能放", 10));
    for (int i = 0; i < 6500; ++i) {
        OvikPreset p = padded("跳" + std::to_string(i), 10);
        p.base.effect = "没有这个灯效";
        many.push_back(p);
    }
    // Two files, each under the largest one read.
    const std::vector<OvikPreset> first(many.begin(), many.begin() + 3251);
    const std::vector<OvikPreset> second(many.begin() + 3251, many.end());
    const fs::path f1 = presetFile("many1.ovikfx", first), f2 = presetFile("many2.ovikfx", second);
    ASSERT_LT(fs::file_size(f1), platform::fileCap::preset) << fs::file_size(f1);
    ASSERT_LT(fs::file_size(f2), platform::fileCap::preset) << fs::file_size(f2);
    const QString text = importByButton(*ui, {f1, f2});
    const QString no = QStringLiteral("：这台电脑的 Ovik 没有灯效「没有这个灯效」");
    QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("导入了 1 个组合"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(lines[1 + i].startsWith(QStringLiteral("跳过「跳%1」").arg(i)))
            << lines[1 + i].toStdString();
        EXPECT_TRUE(lines[1 + i].contains(no)) << lines[1 + i].toStdString();
    }
    EXPECT_EQ(lines[4], QStringLiteral("另有 6497 个组合跳过"));
    QCoreApplication::processEvents();
    QWidget* pop = ui->content()->window();
    ASSERT_TRUE(pop->isVisible());
    EXPECT_TRUE(pop->screen()->availableGeometry().contains(pop->frameGeometry()))
        << pop->y() << "+" << pop->height();
    EXPECT_EQ(area->height(), listH) << "the list keeps its height";
    auto* msgL = ui->message();
    EXPECT_GE(msgL->height(), msgL->heightForWidth(msgL->width())) << "the message is not cut";
    QAbstractButton* importB = nullptr;
    for (QAbstractButton* b : ui->content()->findChildren<QAbstractButton*>()) {
        if (b->text() == QStringLiteral("导入…")) importB = b;
    }
    ASSERT_NE(importB, nullptr);
    const int listBottom = area->mapTo(pop, QPoint(0, area->height())).y();
    const int buttonsTop = importB->mapTo(pop, QPoint(0, 0)).y();
    EXPECT_LE(listBottom, buttonsTop) << "the list ends above the buttons";
    EXPECT_LE(importB->mapTo(pop, QPoint(0, importB->height())).y(), ui->content()->height());
}

}  // namespace
}  // namespace ovik::lightstest
