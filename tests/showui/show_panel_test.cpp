// The light show panel against a host of its own: its sections, cards and
// placeholders, the list's height, what the cards and menu do, and its
// import and export with their message line.
#include "showui/show_panel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "light_show/light_show_store.h"
#include "light_show/show_share.h"
#include "platform/files/settings.h"
#include "platform/files/store_damage.h"
#include "platform/threads/main_queue.h"
#include "showui/show_ui_env.h"
#include "support/click.h"
#include "support/full_show_store.h"
#include "support/gui_app.h"
#include "support/ink.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/scroll_views.h"

namespace ovik {
namespace {

namespace LS = LightShowStore;
namespace fs = std::filesystem;

class Panel : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::guiApp();
        reset();
        tmp = fs::temp_directory_path() / ("ovik-panel-" + std::to_string(::getpid()));
        fs::create_directories(tmp);
        ShowPanelUI::Host h;
        h.alive = [this] { return alive; };
        h.items = [this](bool music) {
            std::vector<ShowPanelItem> out;
            for (const auto& d : LS::shows()) {
                if (d->music != music) continue;
                ShowPanelItem it;
                it.name = d->name;
                it.effect = LS::effectName(*d);
                it.music = d->music;
                it.sub = subOf ? subOf(*d) : "x";
                it.playing = it.effect == playing;
                if (!only || *only == it.name) out.push_back(it);
            }
            return out;
        };
        h.play = [this](const std::string& e) {
            played.push_back(e);
            playing = e;
        };
        h.openEditor = [this](const std::optional<std::string>& n, bool music) {
            opened.push_back(n.value_or("(new)") + (music ? " music" : ""));
        };
        h.changed = [this] { ++changes; };
        h.playing = [this] { return playing; };
        h.thumb = [this](const ShowPanelItem&) {
            ++thumbsAsked;
            QImage img(72, 26, QImage::Format_ARGB32);
            img.fill(QColor(0x30, 0x90, 0xF0));
            return img;
        };
        panel = std::make_unique<ShowPanelUI>(h);
    }
    void TearDown() override {
        panel.reset();
        ShowUI::env() = {};
        reset();
        std::error_code ec;
        fs::remove_all(tmp, ec);
    }
    static void reset() {
        for (const auto& k : platform::settings().keys()) {
            if (k.starts_with(LS::key())) platform::settings().remove(k);
        }
        LS::resetForTesting();
    }
    static void click(QWidget* w) { testing_support::click(w); }
    // Imports and exports run on the store's queue and report back to the
    // main thread: wait for the queue, then run what it posted.
    static void settle() {
        (void)LS::flush();
        platform::drainMainQueue();
    }
    std::string message() const { return panel->message()->text().toStdString(); }
    fs::path write(const std::string& name, const QByteArray& bytes) {
        std::ofstream(tmp / name, std::ios::binary).write(bytes.data(), bytes.size());
        return tmp / name;
    }

    std::unique_ptr<ShowPanelUI> panel;
    bool alive = true;
    std::optional<std::string> only;  // list only this show, when set
    // A card's summary; "x" when unset.
    std::function<std::string(const ShowDef&)> subOf;
    int thumbsAsked = 0;
    std::string playing;
    std::vector<std::string> played, opened;
    int changes = 0;
    fs::path tmp;
};

TEST_F(Panel, EmptyKindsShowTheirBareTitleAndAPlaceholder) {
    only = "no show has this name";
    panel->reload();
    const auto heads = panel->sectionHeaders();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0]->text(), QStringLiteral("灯光秀"));
    EXPECT_EQ(heads[1]->text(), QStringLiteral("音乐灯光秀"));
    const auto holders = panel->placeholders();
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0]->text(), QStringLiteral("还没有灯光秀，点下面「新建灯光秀」。"));
    EXPECT_EQ(holders[1]->text(),
              QStringLiteral("还没有音乐灯光秀，点下面「新建音乐灯光秀」挑几个音乐律动串起来。"));
    // The area takes the list's height, never less than 120.
    EXPECT_GE(panel->listArea()->height(), 120);
    EXPECT_EQ(panel->listArea()->height(),
              std::max(120, panel->listArea()->widget()->sizeHint().height()));
    alive = false;
    panel->reload();
    EXPECT_TRUE(panel->sectionHeaders().empty()) << "a gone page leaves the list empty";
    alive = true;
    // One show of a kind counts it.
    only = "星河漫游";
    panel->reload();
    EXPECT_EQ(panel->sectionHeaders()[0]->text(), QStringLiteral("灯光秀 · 1 场"));
    EXPECT_EQ(panel->placeholders().size(), 1u);
}

TEST_F(Panel, ManyShowsScrollInsideAListOf420) {
    for (int i = 0; i < 12; ++i) {
        ShowDef d;
        d.name = "多" + std::to_string(i);
        d.segs = {{"流星破晓", 10}};
        LS::put(d, std::nullopt);
    }
    panel->reload();
    EXPECT_EQ(panel->listArea()->height(), ShowPanelUI::maxListH);
    EXPECT_EQ(panel->cards().size(), LS::shows().size());
}

TEST_F(Panel, ACardPlaysItsShowTheEditButtonEditsItInstead) {
    only = "星河漫游";
    panel->reload();
    ASSERT_EQ(panel->cards().size(), 1u);
    ShowCard* card = panel->cards().front();
    card->resize(card->sizeHint().expandedTo(QSize(328, 44)));
    EXPECT_FALSE(card->playing());
    click(card->editButton());
    EXPECT_TRUE(played.empty()) << "the edit button plays nothing";
    EXPECT_EQ(opened, std::vector<std::string>{"星河漫游"});
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(played, std::vector<std::string>{"灯光秀:星河漫游"});
    // The reload marks the playing card.
    ASSERT_EQ(panel->cards().size(), 1u);
    EXPECT_TRUE(panel->cards().front()->playing());
    EXPECT_NE(panel->cards().front()->playingMark(), nullptr);
    // A press dragged off the card plays nothing.
    played.clear();
    ShowCard* again = panel->cards().front();
    again->resize(328, 44);
    QTest::mousePress(again, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(again, Qt::LeftButton, {}, QPoint(500, 5));
    EXPECT_TRUE(played.empty());
}

TEST_F(Panel, ALongNameEndsInAnEllipsisInsideTheCardAndKeepsItsText) {
    ShowDef d;
    d.name = std::string(40, 'W');  // the longest name a show keeps
    d.segs = {{"流星破晓", 10}};
    ASSERT_EQ(LS::put(d, std::nullopt), d.name);
    only = d.name;
    panel->reload();
    ASSERT_EQ(panel->cards().size(), 1u) << LS::shows().size();
    ShowCard* card = panel->cards().front();
    card->resize(328, 44);
    card->layout()->activate();
    ThemedLabel* title = card->titleLabel();
    EXPECT_EQ(title->text().toStdString(), d.name) << "the whole name stays the label's";
    ASSERT_LT(title->width(), title->fontMetrics().horizontalAdvance(title->text()));
    EXPECT_LE(title->geometry().right(), card->editButton()->geometry().left());
    // A cut "W" would reach the label's last columns; the ellipsis stops
    // short of them, and the row's start still shows the name.
    const QImage img = title->grab().toImage();
    const QColor bg = img.pixelColor(img.width() - 1, img.height() - 1);
    auto inked = [&](int x0, int x1) {
        int n = 0;
        for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x) {
            for (int y = 0; y < img.height(); ++y) n += img.pixelColor(x, y) != bg;
        }
        return n;
    };
    EXPECT_EQ(inked(img.width() - 3, img.width()), 0);
    EXPECT_GT(inked(0, img.width() / 2), 0);
}

TEST_F(Panel, TheCardMenuPlaysEditsAndSharesByName) {
    QMenu* menu = panel->cardMenu("律动派对");
    std::vector<QString> titles;
    for (QAction* a : menu->actions()) titles.push_back(a->text());
    EXPECT_EQ(titles,
              (std::vector<QString>{QStringLiteral("播放"), QStringLiteral("编辑…"),
                                    QStringLiteral("导出…"), QStringLiteral("复制分享码")}));
    menu->actions()[0]->trigger();
    EXPECT_EQ(played, std::vector<std::string>{"音乐灯光秀:律动派对"});
    menu->actions()[3]->trigger();
    delete menu;
    EXPECT_EQ(message(),
              "「律动派对」的分享码已复制，发给别人在这里点「粘贴分享码」就能导入（各系统通用）");
    const auto data = ShowShare::dataFromCode(QGuiApplication::clipboard()->text().toStdString());
    ASSERT_TRUE(data);
    // A name no show has: nothing at all.
    played.clear();
    panel->menuPlay("没有这场");
    EXPECT_TRUE(played.empty());
    panel->menuEdit("律动派对");
    EXPECT_EQ(opened.back(), "律动派对") << "an existing show is edited whatever its kind";
}

TEST_F(Panel, NewButtonsOpenTheEditorForTheirKind) {
    click(panel->newButton());
    click(panel->newMusicButton());
    EXPECT_EQ(opened, (std::vector<std::string>{"(new)", "(new) music"}));
    alive = false;
    click(panel->newButton());
    EXPECT_EQ(opened.size(), 2u) << "a gone page does nothing";
    panel->reload();
    EXPECT_TRUE(panel->cards().empty());
}

TEST_F(Panel, ExportAllNeedsAShowOfTheUsersOwn) {
    bool asked = false;
    ShowUI::env().chooseExport = [&](const std::string&, QWidget*) {
        asked = true;
        return std::optional<fs::path>(tmp / "all.ovikshow");
    };
    click(panel->exportAllButton());
    EXPECT_FALSE(asked) << "only unchanged built-in shows: no save panel";
    EXPECT_EQ(message(), "还没有自建或改过的灯光秀可导出；单场可以在卡片的「⋯」里导出");
    EXPECT_TRUE(panel->messageWarns());
    ShowDef d;
    d.name = "我的一场";
    d.segs = {{"流星破晓", 10}};
    LS::put(d, std::nullopt);
    click(panel->exportAllButton());
    settle();
    EXPECT_TRUE(asked);
    EXPECT_EQ(message(), "已导出 1 场灯光秀");
    EXPECT_FALSE(panel->messageWarns());
    // A file to hand on: readable as the user's umask allows, not 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "all.ovikshow").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    // One built-in show exported from the menu reads from all shows.
    ShowUI::env().chooseExport = [&](const std::string& proposed, QWidget*) {
        EXPECT_EQ(proposed, "星河漫游.ovikshow");
        return std::optional<fs::path>(tmp / "one.ovikshow");
    };
    panel->menuExport("星河漫游");
    settle();
    EXPECT_EQ(message(), "已导出「星河漫游」");
    EXPECT_TRUE(fs::exists(tmp / "one.ovikshow"));
}

TEST_F(Panel, ImportsReadFilesUpToAShowFilesSizeAndSayWhatCameIn) {
    ShowDef d;
    d.name = "来的秀";
    d.segs = {{"流星破晓", 10}};
    const QByteArray doc = ShowShare::encode({d.clone()});
    // Exactly the largest show file, padded with blanks after the document.
    QByteArray big = doc;
    big.append(QByteArray(ShowShare::maxBytes - big.size(), ' '));
    const fs::path exact = write("exact.ovikshow", big);
    const fs::path over = write("over.ovikshow", big + " ");
    std::vector<fs::path> chosen{over, exact};
    ShowUI::env().chooseImport = [&](QWidget*) {
        return std::optional<std::vector<fs::path>>(chosen);
    };
    click(panel->importButton());
    EXPECT_EQ(message(), "正在导入…");
    settle();
    EXPECT_EQ(message(), "导入了 1 场：「来的秀」\n「over.ovikshow」太大");
    EXPECT_TRUE(panel->messageWarns());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(LS::def(std::string("来的秀")));
    // Nothing readable: the first note alone, and the pages are not told.
    chosen = {over, tmp / "missing.ovikshow"};
    click(panel->importButton());
    settle();
    EXPECT_EQ(message(), "「over.ovikshow」太大");
    EXPECT_EQ(changes, 1);
    // A cancelled open panel leaves the line as it was.
    ShowUI::env().chooseImport = [](QWidget*) { return std::optional<std::vector<fs::path>>(); };
    click(panel->importButton());
    EXPECT_EQ(message(), "「over.ovikshow」太大");
}

// A message under the buttons takes room of its own: the list keeps its
// height and the buttons their place above the message, on the screen.
TEST_F(Panel, AMessageGoesUnderTheButtonsAndTheListKeepsItsHeight) {
    for (int i = 0; i < 12; ++i) {
        ShowDef d;
        d.name = "高" + std::to_string(i);
        d.segs = {{"流星破晓", 10}};
        LS::put(d, std::nullopt);
    }
    QWidget anchor;
    anchor.resize(40, 40);
    anchor.move(700, 300);
    anchor.show();
    panel->toggle(&anchor);
    ASSERT_TRUE(panel->isShown());
    QCoreApplication::processEvents();
    const int listH = panel->listArea()->height();
    ASSERT_EQ(listH, ShowPanelUI::maxListH);
    ShowDef d;
    d.name = "来的秀";
    d.segs = {{"流星破晓", 10}};
    const fs::path file = write("one.ovikshow", ShowShare::encode({d.clone()}));
    // A long message: the names of many files that could not be read.
    std::vector<fs::path> chosen{file};
    for (int i = 0; i < 30; ++i) chosen.push_back(tmp / ("没有这个文件-" + std::to_string(i) + ".ovikshow"));
    ShowUI::env().chooseImport = [&](QWidget*) {
        return std::optional<std::vector<fs::path>>(chosen);
    };
    click(panel->importButton());
    settle();
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel->message()->isVisible());
    // The first three files named, the others counted.
    EXPECT_EQ(message(),
              "导入了 1 场：「来的秀」\n「没有这个文件-0.ovikshow」读不出来\n"
              "「没有这个文件-1.ovikshow」读不出来\n「没有这个文件-2.ovikshow」读不出来\n"
              "另有 27 个文件没能导入");
    QWidget* pop = panel->message()->window();
    const QRect screen = pop->screen()->availableGeometry();
    EXPECT_EQ(panel->listArea()->height(), listH) << "the list keeps its height";
    const QWidget* msgL = panel->message();
    const int msgTop = msgL->mapTo(pop, QPoint(0, 0)).y();
    const QWidget* imp = panel->importButton();
    EXPECT_LE(imp->mapTo(pop, QPoint(0, imp->height())).y(), msgTop) << "the message is under the buttons";
    EXPECT_GE(msgL->height(), msgL->heightForWidth(msgL->width())) << "the message is not cut";
    EXPECT_TRUE(screen.contains(pop->frameGeometry()))
        << pop->geometry().y() << "+" << pop->height() << " on " << screen.height();
    panel->close();
}

TEST_F(Panel, PastingTellsAnEmptyClipboardFromTextThatIsNoCode) {
    QClipboard* board = QGuiApplication::clipboard();
    struct Case {
        QString text;
        std::string said;
    };
    const Case cases[] = {
        {QString(), "剪贴板里没有分享码"},
        {QStringLiteral("   "), "剪贴板里的不是灯光秀分享码（应以 ROZIZEDO1. 开头）"},
        {QStringLiteral("rozizedo1.AAAA"), "剪贴板里的不是灯光秀分享码（应以 ROZIZEDO1. 开头）"},
        {QStringLiteral("ROZIZEDO1.e30"), "里面没有灯光秀"},
    };
    for (const Case& c : cases) {
        board->setText(c.text);
        click(panel->pasteButton());
        settle();
        EXPECT_EQ(message(), c.said) << c.text.toStdString();
        EXPECT_TRUE(panel->messageWarns());
    }
    // Only a code that decodes reaches the importer (which then tells the
    // pages, whatever it found).
    EXPECT_EQ(changes, 1);
    ShowDef d;
    d.name = "粘来的";
    d.segs = {{"流星破晓", 10}, {"不在这台电脑上的灯效", 10}};
    board->setText(QString::fromStdString(ShowShare::code({d.clone()})));
    click(panel->pasteButton());
    settle();
    EXPECT_EQ(message(), "导入了 1 场：「粘来的」；1 段灯效这台电脑上没有，播放时跳过");
    EXPECT_TRUE(panel->messageWarns());
    EXPECT_EQ(changes, 2);
}

// A show file of just under the import limit: 200 shows of ten segments
// whose effects this computer does not have, each name as long as fits.
QByteArray bigShowFile(const std::string& tag) {
    for (size_t len = 900;; len -= 10) {
        std::vector<ShowPtr> shows;
        for (int i = 0; i < ShowShare::maxShows; ++i) {
            auto d = std::make_shared<ShowDef>();
            d->name = tag + "-" + std::to_string(i);
            for (int k = 0; k < 10; ++k) d->segs.push_back({std::to_string(k) + std::string(len, 'x'), 10});
            shows.push_back(d);
        }
        QByteArray doc = ShowShare::encode(shows);
        if (doc.size() <= ShowShare::maxBytes) {
            EXPECT_GT(doc.size(), ShowShare::maxBytes - 20'000);
            return doc;
        }
    }
}

std::vector<fs::path> damagedFiles() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(LS::file().parent_path())) {
        if (e.path().filename().string().find(".damaged-") != std::string::npos) out.push_back(e.path());
    }
    return out;
}

TEST_F(Panel, ThreeShowFilesOfTwoMegabytesComeInTogetherAndStayAfterARestart) {
    ShowDef mine;
    mine.name = "我原来的";
    mine.segs = {{"流星破晓", 10}};
    ASSERT_TRUE(LS::put(mine, std::nullopt));
    std::vector<fs::path> chosen;
    for (const char* tag : {"甲", "乙", "丙"}) {
        chosen.push_back(write(std::string(tag) + ".ovikshow", bigShowFile(tag)));
    }
    ShowUI::env().chooseImport = [&](QWidget*) {
        return std::optional<std::vector<fs::path>>(chosen);
    };
    const int v = LS::version();
    click(panel->importButton());
    settle();
    EXPECT_TRUE(message().starts_with("导入了 600 场：「甲-0」、「甲-1」、「甲-2」、「甲-3」 等；"))
        << message();
    EXPECT_EQ(LS::version(), v + 1) << "one save for the whole import";
    EXPECT_EQ(changes, 1);
    // A new start reads every show back from the file; the settings hold
    // none of them and nothing was set aside.
    LS::restartForTesting();
    const auto saved = LS::savedShows();
    ASSERT_EQ(saved.size(), 601u);
    EXPECT_EQ(saved.front()->name, "我原来的");
    EXPECT_EQ(saved.back()->name, "丙-199");
    EXPECT_LE(fs::file_size(LS::file()), LS::maxFileBytes);
    for (const auto& k : platform::settings().keys()) {
        EXPECT_FALSE(k.starts_with(LS::key())) << k;
    }
    EXPECT_TRUE(damagedFiles().empty());
}

TEST_F(Panel, ImportsFillTheStoreToItsLimitAndTheOneThatDoesNotFitSaysSo) {
    std::vector<fs::path> chosen;
    for (const char* tag : {"一", "二", "三", "四"}) {
        chosen.push_back(write(std::string(tag) + ".ovikshow", bigShowFile(tag)));
    }
    ShowUI::env().chooseImport = [&](QWidget*) {
        return std::optional<std::vector<fs::path>>(chosen);
    };
    click(panel->importButton());
    settle();
    ASSERT_TRUE(message().starts_with("导入了 800 场：")) << message();
    // A fifth file: the shows that fit come in, the rest are refused, and
    // the line says how many of each.
    chosen = {write("五.ovikshow", bigShowFile("五"))};
    click(panel->importButton());
    settle();
    const std::string said = message();
    ASSERT_TRUE(said.starts_with("只导入了 ")) << said;
    const size_t took = std::stoul(said.substr(std::string("只导入了 ").size()));
    ASSERT_GT(took, 0u);
    ASSERT_LT(took, 200u);
    EXPECT_TRUE(said.starts_with("只导入了 " + std::to_string(took) + " 场：灯光秀已经存满了，另外 " +
                                 std::to_string(200 - took) + " 场没放下\n「五-0」"))
        << said;
    EXPECT_TRUE(panel->messageWarns());
    // Just under the limit now; one more show is refused whole.
    LS::restartForTesting();
    EXPECT_EQ(LS::savedShows().size(), 800u + took);
    EXPECT_LE(fs::file_size(LS::file()), LS::maxFileBytes);
    EXPECT_GT(fs::file_size(LS::file()), LS::maxFileBytes - 10'000);
    const int v = LS::version();
    const std::string before = [] {
        std::ifstream in(LS::file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    chosen = {write("五.ovikshow", bigShowFile("五"))};
    click(panel->importButton());
    settle();
    EXPECT_EQ(message(), "一场也没导入：灯光秀已经存满了，200 场没放下");
    EXPECT_EQ(LS::version(), v);
    LS::restartForTesting();
    EXPECT_EQ(LS::savedShows().size(), 800u + took) << "nothing the user had is lost";
    std::ifstream in(LS::file(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    EXPECT_TRUE(damagedFiles().empty());
}

TEST_F(Panel, ADamagedStoreFileIsNamedWheneverThePanelOpensUntilSeen) {
    std::ofstream(LS::file(), std::ios::binary) << "[1, 2";
    LS::restartForTesting();
    // Not yet opened: the note stays for the page's line at every start.
    LS::restartForTesting();
    ASSERT_TRUE(LS::damage());
    const auto copy = LS::damage()->damage.copy;
    ASSERT_TRUE(copy);
    panel->toggle(nullptr);
    const std::string named = "⚠︎ 灯光秀文件 " + LS::file().string() +
                              " 读不出来（不是灯光秀文档），原文件已另存为 " + copy->string();
    EXPECT_EQ(message(), named);
    EXPECT_TRUE(panel->messageWarns());
    EXPECT_FALSE(StoreFile::unseenDamage(LS::damageKey)) << "the user has met it now";
    // Opened again in this run: named again.
    panel->toggle(nullptr);
    panel->toggle(nullptr);
    EXPECT_EQ(message(), named);
    panel->toggle(nullptr);
    // The next start: seen, not named again.
    LS::restartForTesting();
    panel = std::make_unique<ShowPanelUI>(ShowPanelUI::Host{});
    panel->toggle(nullptr);
    EXPECT_TRUE(panel->message()->isHidden());
    panel->toggle(nullptr);
    for (const auto& p : damagedFiles()) fs::remove(p);
}

TEST_F(Panel, OpeningClearsTheLastMessage) {
    panel->msg("旧消息", true);
    EXPECT_FALSE(panel->message()->isHidden());
    panel->toggle(nullptr);
    EXPECT_TRUE(panel->isShown());
    EXPECT_TRUE(panel->message()->isHidden());
    EXPECT_TRUE(message().empty());
    panel->toggle(nullptr);
    EXPECT_FALSE(panel->isShown());
}

// ----------------------------------------------------------- a full store

// What the lights page writes under a show's name.
std::string pageSummary(const ShowDef& d) {
    const std::string origin = !d.builtin             ? "自建"
                               : LS::modified(d.name) ? "默认 · 已修改"
                                                      : "默认";
    return std::to_string(d.segs.size()) + " 段 · 约 " + std::to_string(std::llround(d.total())) +
           " 秒 · " + origin;
}

// The store filled to its file's limit; the shows after are refused. How
// many it took.
size_t fillStoreToItsLimit() {
    const auto added = LS::addShows(testing_support::fullStoreShows(1900));
    EXPECT_GT(added.refused, 0u) << "the store is full";
    EXPECT_GE(added.names.size(), 1760u) << "shows of the size of a full store's";
    EXPECT_LE(added.names.size(), 1780u) << "shows of the size of a full store's";
    return added.names.size();
}

// The cards the list shows now, top to bottom, found in its view.
std::vector<ShowCard*> cardsInSight(QScrollArea* area) {
    QWidget* port = area->viewport();
    std::vector<std::pair<int, ShowCard*>> found;
    for (ShowCard* c : port->findChildren<ShowCard*>()) {
        if (!c->isVisible()) continue;
        const QRect r(c->mapTo(port, QPoint(0, 0)), c->size());
        if (port->rect().contains(r)) found.emplace_back(r.top(), c);
    }
    std::sort(found.begin(), found.end());
    std::vector<ShowCard*> out;
    for (const auto& [y, c] : found) out.push_back(c);
    return out;
}

// At the store's limit every card in sight, down to the last show, draws
// both lines of its summary, the kind of show (where it came from) on the
// second; only the cards in sight are made, and only theirs ask for a
// thumbnail.
TEST_F(Panel, AFullStoreDrawsBothSummaryLinesOnEveryCardDownToTheLast) {
    subOf = pageSummary;
    const size_t stored = fillStoreToItsLimit();
    ASSERT_GE(stored, 1760u);
    panel->toggle(nullptr);
    QCoreApplication::processEvents();
    ASSERT_TRUE(panel->isShown());
    EXPECT_EQ(panel->listArea()->height(), ShowPanelUI::maxListH);
    EXPECT_LT(panel->cards().size(), 100u) << "only the cards around the view are made";
    EXPECT_LT(thumbsAsked, 100) << "only the cards made asked for their thumbnails";
    QWidget* port = panel->listArea()->viewport();
    // What the view shows where each card's summary stands, as drawn.
    const auto checkDrawn = [&] {
        const QImage seen = port->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const auto inSight = cardsInSight(panel->listArea());
        ASSERT_GE(inSight.size(), 3u);
        for (ShowCard* card : inSight) {
            ThemedLabel* sub = card->summaryLabel();
            SCOPED_TRACE(card->titleLabel()->text().toStdString() + ": " +
                         sub->text().toStdString());
            const QRect at(sub->mapTo(port, QPoint(0, 0)), sub->size());
            const QImage drawn = seen.copy(
                QRect(at.topLeft() * seen.devicePixelRatio(), at.size() * seen.devicePixelRatio()));
            const auto lines = testing_support::inkLines(drawn);
            ASSERT_EQ(lines.size(), 2u)
                << "drawn " << at.height() << " high in a card " << card->height() << " high";
            const QFontMetrics fm = sub->fontMetrics();
            const int sep = fm.horizontalAdvance(QStringLiteral(" · "));
            const int whole = fm.horizontalAdvance(sub->text()) - sep;
            const int got = lines[0].width() + lines[1].width();
            EXPECT_GE(got, whole - 8) << "drew " << got << " of " << whole;
            EXPECT_LE(at.bottom(), card->mapTo(port, QPoint(0, card->height())).y());
        }
    };
    QScrollBar* bar = panel->listArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    checkDrawn();
    // From the end up a screen at a time until the last light show shows.
    const QString lastName = QString::fromStdString("满-" + std::to_string(stored - 1));
    bool sawLast = false;
    for (int step = 0; step < 20 && !sawLast; ++step) {
        for (ShowCard* c : cardsInSight(panel->listArea()))
            sawLast |= c->titleLabel()->text() == lastName;
        if (sawLast) break;
        bar->setValue(bar->value() - bar->pageStep());
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(sawLast) << "the last show is in the list";
    checkDrawn();
    const auto inSight = cardsInSight(panel->listArea());
    ASSERT_FALSE(inSight.empty());
    EXPECT_TRUE(inSight.back()->summaryLabel()->text().endsWith(QStringLiteral(" · 默认")) ||
                inSight.back()->summaryLabel()->text().endsWith(QStringLiteral(" · 自建")));
    EXPECT_LT(panel->cards().size(), 100u);
    EXPECT_LT(thumbsAsked, 300) << "thumbnails of the cards that were in sight only";
}

// A click plays the card's show and moves the "播放中" mark onto it: the
// cards in sight stay the ones they were (marked before the click), the
// clicked one draws the mark and the accent frame, the one before loses
// them.
TEST_F(Panel, AClickMovesThePlayingMarkWithoutMakingAnyCardAnew) {
    subOf = pageSummary;
    ASSERT_GE(fillStoreToItsLimit(), 1760u);
    panel->toggle(nullptr);
    QCoreApplication::processEvents();
    QScrollBar* bar = panel->listArea()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    const char* tag = "ovik.test.before";
    size_t count = 0;
    QString first, second;
    {
        const auto seen = cardsInSight(panel->listArea());
        ASSERT_GE(seen.size(), 4u);
        count = seen.size();
        for (size_t i = 0; i < seen.size(); ++i) seen[i]->setProperty(tag, int(i));
        first = seen[1]->titleLabel()->text();
        second = seen[2]->titleLabel()->text();
    }
    const auto clickCard = [&](const QString& title) {
        for (ShowCard* c : cardsInSight(panel->listArea())) {
            if (c->titleLabel()->text() == title) {
                QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(5, 5));
                return true;
            }
        }
        return false;
    };
    const auto frameColor = [](ShowCard* c) {
        return testing_support::picture(c).pixelColor(1, c->height() / 2);
    };
    for (const QString& title : {first, second}) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(clickCard(title));
        QCoreApplication::processEvents();
        EXPECT_EQ(played.back(), "灯光秀:" + title.toStdString());
        const auto now = cardsInSight(panel->listArea());
        ASSERT_EQ(now.size(), count);
        QColor plain, marked;
        for (size_t i = 0; i < now.size(); ++i) {
            EXPECT_EQ(now[i]->property(tag), QVariant(int(i))) << "card " << i << " made anew";
            const bool mine = now[i]->titleLabel()->text() == title;
            EXPECT_EQ(now[i]->playing(), mine) << i;
            EXPECT_EQ(now[i]->playingMark() != nullptr, mine) << i;
            if (mine) {
                ASSERT_NE(now[i]->playingMark(), nullptr);
                EXPECT_TRUE(now[i]->playingMark()->isVisible());
                EXPECT_FALSE(
                    testing_support::inkLines(testing_support::picture(now[i]->playingMark()))
                        .empty())
                    << "the mark is drawn";
                marked = frameColor(now[i]);
            } else {
                plain = frameColor(now[i]);
            }
        }
        EXPECT_NE(marked, plain) << "the playing card's frame is its own";
    }
}

// A show file of more than 200 shows brings in the first 200 and says that
// the rest stayed out for the limit; a file of exactly 200 says nothing of it.
TEST_F(Panel, AShowFileOverTheLimitSaysTheLimitKeptTheRestOut) {
    const auto fileOf = [&](const std::string& tag, int n) {
        std::vector<ShowPtr> shows;
        for (int i = 0; i < n; ++i) {
            auto d = std::make_shared<ShowDef>();
            d->name = tag + std::to_string(i);
            d->segs = {{"流星破晓", 10}};
            shows.push_back(d);
        }
        return write(tag + ".ovikshow", ShowShare::encode(shows));
    };
    struct Case {
        std::string tag;
        int n;
        std::string said;
        bool warns;
    };
    const Case cases[] = {
        {"整", 200, "导入了 200 场：「整0」、「整1」、「整2」、「整3」 等", false},
        {"多", 201,
         "导入了 200 场：「多0」、「多1」、「多2」、「多3」 等；一个文件最多读 200 场，另外 1 "
         "场没有导入",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const fs::path f = fileOf(c.tag, c.n);
        ShowUI::env().chooseImport = [f](QWidget*) {
            return std::optional<std::vector<fs::path>>({f});
        };
        click(panel->importButton());
        settle();
        EXPECT_EQ(message(), c.said);
        EXPECT_EQ(panel->messageWarns(), c.warns);
        EXPECT_TRUE(LS::def(c.tag + "199"));
        EXPECT_FALSE(LS::def(c.tag + "200"));
    }
}

}  // namespace
}  // namespace ovik
