// The show store and its file: built-ins and overrides, saving under names,
// the load-time merge, the move from the settings, the file's limit, failed
// writes and damaged files kept aside and named.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "light_show/light_show_store.h"
#include "light_show/show_share.h"
#include "platform/files/settings.h"
#include "platform/files/store_damage.h"
#include "support/log_capture.h"

namespace ovik {
namespace {

namespace LS = LightShowStore;
namespace fs = std::filesystem;
using platform::settings;

class ShowStoreTest : public testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        LS::setRenameHook({});
        reset();
    }
    static void reset() {
        LS::resetForTesting();
        for (const auto& k : settings().keys()) {
            if (k.starts_with(LS::key())) settings().remove(k);
        }
        StoreFile::damageSeen(LS::damageKey);
        for (const auto& p : asides()) fs::remove(p);
    }
    // A document kept in the settings as before the shows had a file.
    static void store(const std::string& doc) {
        LS::resetForTesting();
        settings().set(LS::key(), doc);
    }
    // The store file holds `bytes` at the next start.
    static void storeFile(const std::string& bytes) {
        LS::resetForTesting();
        std::ofstream(LS::file(), std::ios::binary) << bytes;
    }
    static std::string fileText() {
        std::ifstream in(LS::file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::vector<fs::path> asides() {
        std::vector<fs::path> out;
        const std::string head = LS::file().filename().string() + ".damaged-";
        for (const auto& e : fs::directory_iterator(LS::file().parent_path())) {
            if (e.path().filename().string().starts_with(head)) out.push_back(e.path());
        }
        return out;
    }
    static std::vector<ShowPtr> saved() {
        std::vector<ShowPtr> out;
        for (auto& d : LS::savedShows()) out.push_back(d);
        return out;
    }
    static ShowDef show(const std::string& name, size_t effectLen = 8) {
        ShowDef d;
        d.name = name;
        d.segs = {{std::string(effectLen, 'e'), 10}};
        return d;
    }
    static std::vector<std::string> names(const std::vector<ShowPtr>& list) {
        std::vector<std::string> out;
        for (const auto& d : list) out.push_back(d->name);
        return out;
    }
    testing_support::LogCapture log;
};

TEST_F(ShowStoreTest, EmptyStoreListsTheNineBuiltins) {
    EXPECT_EQ(names(LS::shows()),
              (std::vector<std::string>{"星河漫游", "浪漫告白", "律动派对", "深海潜行", "熔火之心",
                                        "赛博夜城", "静谧时光", "节日焰火", "电音风暴"}));
    EXPECT_TRUE(LS::savedShows().empty());
    EXPECT_EQ(LS::key(), "lights.shows");
}

TEST_F(ShowStoreTest, LoadMergesAndCleans) {
    store(R"({"v": 1, "shows": [
        {"name": "星河漫游", "builtin": true, "segs": [["极光", 10]]},
        {"name": "律动派对", "builtin": true, "kind": "light", "segs": [["极光", 10]]},
        {"name": "浪漫告白", "segs": [["极光", 10]]},
        {"name": "没有这个", "builtin": true, "segs": [["极光", 10]]},
        {"name": "我的灯光秀", "segs": [["极光", 10]]},
        {"name": "我的灯光秀", "segs": [["海浪", 10]]}]})");
    const auto all = LS::shows();
    EXPECT_EQ(all[0]->segs.front().effect, "极光");
    EXPECT_TRUE(all[2]->music);
    EXPECT_EQ(names(std::vector<ShowPtr>(all.begin() + 9, all.end())),
              (std::vector<std::string>{"我的灯光秀", "我的灯光秀 (2)"}));
    EXPECT_TRUE(LS::modified("星河漫游"));
    LS::restore("星河漫游");
    EXPECT_FALSE(LS::modified("星河漫游"));
    EXPECT_EQ(LS::shows()[0]->segs.front().effect, "流星破晓");
    EXPECT_FALSE(LS::flush());
    EXPECT_EQ(fileText().find("星河漫游"), std::string::npos);
}

TEST_F(ShowStoreTest, ShowsLiveInAFileOfTheirOwnAndComeBackAfterARestart) {
    EXPECT_EQ(LS::file().filename(), "shows.json");
    ASSERT_EQ(LS::put(show("A"), std::nullopt), "A");
    ASSERT_EQ(LS::put(show("B"), std::nullopt), "B");
    EXPECT_FALSE(LS::flush());
    // Compact, keys sorted, the shows in stored order; the user's file alone.
    const std::string text = fileText();
    EXPECT_TRUE(text.starts_with(R"({"shows":[{"builtin":false,"every":null,"kind":"light","loop":true,"name":"A",)"))
        << text;
    EXPECT_TRUE(text.ends_with(R"(],"v":1})")) << text;
    EXPECT_EQ(text, ShowCore::toJSON(saved()));
    struct stat st {};
    ASSERT_EQ(::stat(LS::file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(settings().contains(LS::key())) << "nothing of the shows in the settings";
    LS::restartForTesting();
    EXPECT_EQ(names(saved()),
              (std::vector<std::string>{"A", "B"}));
}

TEST_F(ShowStoreTest, ShowsOfTheSettingsMoveToTheFileOnce) {
    store(R"({"v": 1, "shows": [{"name": "旧的", "segs": [["极光", 10]]}]})");
    ASSERT_FALSE(fs::exists(LS::file()));
    EXPECT_EQ(LS::shows().size(), 10u);
    EXPECT_FALSE(LS::flush());
    EXPECT_EQ(ShowCore::fromJSON(fileText()).size(), 1u);
    EXPECT_FALSE(settings().contains(LS::key())) << "the settings stay small";
    // The next starts read the file; nothing is doubled.
    for (int start = 0; start < 2; ++start) {
        LS::restartForTesting();
        EXPECT_EQ(LS::shows().size(), 10u) << start;
        EXPECT_EQ(LS::shows().back()->name, "旧的");
    }
}

TEST_F(ShowStoreTest, ACrashBetweenWritingTheFileAndRemovingTheKeyLosesAndDoublesNothing) {
    // Both hold the shows: the file was written, the key not yet removed.
    // The key may even say something else (older): the file wins.
    const std::string inFile =
        R"({"v":1,"shows":[{"name":"一","segs":[["极光",10]]},{"name":"二","segs":[["海浪",10]]}]})";
    storeFile(inFile);
    settings().set(LS::key(), std::string(R"({"v":1,"shows":[{"name":"一","segs":[["极光",10]]}]})"));
    EXPECT_EQ(names(saved()),
              (std::vector<std::string>{"一", "二"}));
    EXPECT_FALSE(settings().contains(LS::key()));
    EXPECT_FALSE(LS::flush());
    EXPECT_EQ(fileText(), inFile) << "the start alone writes nothing";
    // A crash before the file was written: the key is still there and moves
    // at the next start.
    store(R"({"v":1,"shows":[{"name":"三","segs":[["极光",10]]}]})");
    EXPECT_EQ(LS::savedShows().size(), 1u);
    LS::restartForTesting();  // flushes: now the file holds it and the key is gone
    EXPECT_FALSE(settings().contains(LS::key()));
    EXPECT_EQ(LS::savedShows().front()->name, "三");
}

// An older build ran after the move (a downgrade) and saved its shows in the
// settings again: what the file lacks joins it, nothing is dropped unread.
TEST_F(ShowStoreTest, ShowsAnOlderBuildKeptInTheSettingsJoinTheFileAndAreLogged) {
    testing_support::LogCapture log;
    storeFile(R"({"v":1,"shows":[{"name":"一","segs":[["极光",10]]},)"
              R"({"name":"二","segs":[["海浪",10]]}]})");
    // 一 changed under the older build, 三 is new there, 二 is as the file has it.
    settings().set(LS::key(), std::string(R"({"v":1,"shows":[{"name":"一","segs":[["星空",20]]},)"
                                          R"({"name":"三","segs":[["极光",12]]},)"
                                          R"({"name":"二","segs":[["海浪",10]]}]})"));
    const std::vector<std::string> all{"一", "二", "一 (2)", "三"};
    ASSERT_EQ(names(saved()), all);
    EXPECT_EQ(saved()[2]->segs, (std::vector<ShowDef::Seg>{{"星空", 20}})) << "the older build's 一";
    EXPECT_EQ(saved()[0]->segs, (std::vector<ShowDef::Seg>{{"极光", 10}})) << "the file's 一";
    EXPECT_FALSE(LS::flush());
    EXPECT_FALSE(settings().contains(LS::key())) << "the key goes once the file holds its shows";
    EXPECT_EQ(names(ShowCore::fromJSON(fileText())), all);
    const std::string text = log.text();
    EXPECT_NE(text.find("并进了"), std::string::npos) << text;
    EXPECT_NE(text.find("「三」"), std::string::npos) << text;
    EXPECT_NE(text.find("「一」→「一 (2)」"), std::string::npos) << text;
    EXPECT_EQ(text.find("「二」"), std::string::npos) << "二 was in the file already\n" << text;
    // The next start reads the file alone; nothing is doubled.
    LS::restartForTesting();
    EXPECT_EQ(names(saved()), all);
}

// An older build that keeps running beside this one saves its shows in the
// settings again and again: each start merges what the file lacks, and a
// show merged before (as it is, or as its "(2)" copy) joins no second time.
// A built-in show changed in both builds keeps both changes: the file's as
// the built-in, the older build's as a show of the user's, named in the log.
TEST_F(ShowStoreTest, ShowsAnOlderBuildSavesAgainAtEveryStartJoinTheFileOnce) {
    storeFile(R"({"v":1,"shows":[{"name":"甲","segs":[["极光",10]]},)"
              R"({"name":"星河漫游","builtin":true,"segs":[["极光",10]]}]})");
    const std::string legacy =
        R"({"v":1,"shows":[{"name":"甲","segs":[["星空",20]]},)"
        R"({"name":"乙","segs":[["海浪",12]]},)"
        R"({"name":"星河漫游","builtin":true,"segs":[["海浪",30]]}]})";
    const std::vector<std::string> all{"甲", "星河漫游", "甲 (2)", "乙", "星河漫游 (2)"};
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        testing_support::LogCapture log;
        settings().set(LS::key(), legacy);
        LS::restartForTesting();
        ASSERT_EQ(names(saved()), all);
        EXPECT_EQ(saved()[0]->segs, (std::vector<ShowDef::Seg>{{"极光", 10}})) << "the file's 甲";
        EXPECT_EQ(saved()[2]->segs, (std::vector<ShowDef::Seg>{{"星空", 20}}));
        EXPECT_TRUE(saved()[1]->builtin);
        EXPECT_EQ(saved()[1]->segs, (std::vector<ShowDef::Seg>{{"极光", 10}}))
            << "the file's change of the built-in stays the built-in";
        EXPECT_FALSE(saved()[4]->builtin) << "the older build's change, a show of the user's";
        EXPECT_EQ(saved()[4]->segs, (std::vector<ShowDef::Seg>{{"海浪", 30}}));
        EXPECT_FALSE(LS::flush());
        EXPECT_FALSE(settings().contains(LS::key()));
        EXPECT_EQ(names(ShowCore::fromJSON(fileText())), all);
        const std::string text = log.text();
        if (start == 0) {
            EXPECT_NE(text.find("「甲」→「甲 (2)」"), std::string::npos) << text;
            EXPECT_NE(text.find("「星河漫游」→「星河漫游 (2)」"), std::string::npos) << text;
            EXPECT_NE(text.find("「乙」"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("并进了"), std::string::npos) << "nothing joins again\n" << text;
            EXPECT_NE(text.find("都有"), std::string::npos) << text;
        }
    }
}

// The key is dropped only once the file holds its shows: a write that stops
// part-way keeps it, and a later start with room merges and writes again.
TEST_F(ShowStoreTest, TheSettingsShowsStayInTheKeyWhenTheMergedFileCannotBeWritten) {
    const std::string inFile = R"({"v":1,"shows":[{"name":"一","segs":[["极光",10]]}]})";
    storeFile(inFile);
    ShowDef big = show("大", 200'000);
    const std::string legacy = ShowCore::toJSON({std::make_shared<const ShowDef>(big)});
    settings().set(LS::key(), legacy);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSig = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_EQ(names(saved()), (std::vector<std::string>{"一", "大"}));
    const auto problem = LS::flush();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, oldSig);
    ASSERT_TRUE(problem) << "the write was to fail";
    EXPECT_EQ(fileText(), inFile);
    EXPECT_EQ(settings().text(LS::key()), legacy) << "kept while the file lacks its shows";
    // The next start, with room to write.
    LS::restartForTesting();
    EXPECT_EQ(names(saved()), (std::vector<std::string>{"一", "大"}));
    EXPECT_FALSE(LS::flush());
    EXPECT_FALSE(settings().contains(LS::key()));
    EXPECT_EQ(names(ShowCore::fromJSON(fileText())), (std::vector<std::string>{"一", "大"}));
}

TEST_F(ShowStoreTest, ADamagedFileIsSetAsideOnceAndNamedUntilASaveReplacesIt) {
    storeFile("{this is not json");
    EXPECT_EQ(LS::shows().size(), 9u);
    ASSERT_EQ(asides().size(), 1u);
    EXPECT_EQ(read(asides().front()), "{this is not json");
    EXPECT_FALSE(fs::exists(LS::file()));
    const auto note = LS::damage();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->what, "灯光秀");
    EXPECT_EQ(note->damage.file, LS::file());
    EXPECT_EQ(note->damage.why, "不是灯光秀文档");
    EXPECT_EQ(note->damage.copy, asides().front());
    // Starts that save nothing neither copy again nor forget the note.
    for (int start = 0; start < 3; ++start) {
        LS::restartForTesting();
        EXPECT_EQ(LS::shows().size(), 9u) << start;
        EXPECT_TRUE(LS::damage()) << start;
    }
    EXPECT_EQ(asides().size(), 1u);
    EXPECT_EQ(log.count("读不了(不是灯光秀文档)"), 1u);
    // What the user makes next replaces it: the note goes.
    ASSERT_TRUE(LS::put(show("新"), std::nullopt));
    EXPECT_FALSE(LS::flush());
    EXPECT_EQ(ShowCore::fromJSON(fileText()).size(), 1u);
    EXPECT_FALSE(LS::damage());
    EXPECT_EQ(read(asides().front()), "{this is not json");
}

// The program reads the file at its start on the store's queue: the damage
// is noted and the file set aside there, with nothing on this thread asking
// the store for a show.
TEST_F(ShowStoreTest, TheStartsReadRunsOnTheStoresQueue) {
    storeFile("[1, 2");
    ASSERT_FALSE(StoreFile::unseenDamage(LS::damageKey));
    LS::load();
    EXPECT_EQ(LS::flush(), std::nullopt) << "the queue ran the read";
    const auto note = StoreFile::unseenDamage(LS::damageKey);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->damage.why, "不是灯光秀文档");
    ASSERT_TRUE(note->damage.copy);
    EXPECT_EQ(read(*note->damage.copy), "[1, 2");
    EXPECT_FALSE(fs::exists(LS::file()));
    EXPECT_EQ(asides().size(), 1u);
    // Read once: the next use keeps what the queue read.
    EXPECT_EQ(saved().size(), 0u);
    EXPECT_EQ(asides().size(), 1u);

    // A good file is read the same way and its shows are there.
    ASSERT_TRUE(LS::put(show("夜"), std::nullopt));
    ASSERT_EQ(LS::flush(), std::nullopt);
    LS::restartForTesting();
    LS::load();
    (void)LS::flush();
    EXPECT_EQ(names(saved()), std::vector<std::string>{"夜"});
}

TEST_F(ShowStoreTest, ADamagedSettingsValueIsKeptUnderADatedKeyAndNamed) {
    store("{this is not json");
    EXPECT_EQ(LS::shows().size(), 9u);
    std::vector<std::string> kept;
    for (const auto& k : settings().keys()) {
        if (k.starts_with(LS::key() + ".damaged-")) kept.push_back(k);
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(settings().text(kept.front()), "{this is not json");
    EXPECT_FALSE(settings().contains(LS::key()));
    ASSERT_TRUE(LS::damage());
    EXPECT_NE(LS::damage()->damage.copy->string().find(kept.front()), std::string::npos);
    LS::restartForTesting();
    EXPECT_EQ(LS::shows().size(), 9u);
    EXPECT_EQ(log.count("读不出来"), 1u) << "moved once, not at every start";
    for (const auto& k : kept) settings().remove(k);
}

TEST_F(ShowStoreTest, AShowThatDoesNotDecodeIsSkippedNamedAndTheFileCopiedWholeFirst) {
    const std::string doc = R"({"v":1,"shows":[{"name":"好一","segs":[["极光",10]]},)"
                            R"({"name":"坏的","segs":[]},7,{"name":"好二","segs":[["海浪",10]]}]})";
    storeFile(doc);
    EXPECT_EQ(LS::savedShows().size(), 2u);
    ASSERT_EQ(asides().size(), 1u);
    EXPECT_EQ(read(asides().front()), doc);
    EXPECT_EQ(fileText(), doc) << "the readable shows stay in their file";
    ASSERT_TRUE(LS::damage());
    EXPECT_EQ(LS::damage()->damage.why, "2 场读不出来，已跳过");
    EXPECT_EQ(LS::damage()->damage.copy, asides().front());
    // A start that finds the same file copies nothing again.
    StoreFile::damageSeen(LS::damageKey);
    LS::restartForTesting();
    EXPECT_EQ(LS::savedShows().size(), 2u);
    EXPECT_EQ(asides().size(), 1u);
    EXPECT_FALSE(LS::damage()) << "seen, and not noted again";
    ASSERT_TRUE(LS::put(show("三"), std::nullopt));
    EXPECT_FALSE(LS::flush());
    EXPECT_EQ(ShowCore::fromJSON(fileText()).size(), 3u);
    EXPECT_EQ(read(asides().front()), doc);
}

TEST_F(ShowStoreTest, TheFileIsFilledToItsLimitAndNotAByteFurther) {
    // Shows of about 1 MB each, then one made to reach the limit exactly.
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(LS::put(show("大" + std::to_string(i), 1'000'000), std::nullopt));
    EXPECT_FALSE(LS::flush());
    const size_t now = fs::file_size(LS::file());
    const size_t base = ShowCore::objBytes(show("满", 1));
    const size_t room = LS::maxFileBytes - now - 1;  // a comma before it
    ASSERT_GT(room, base);
    const ShowDef last = show("满", 1 + room - base);
    const int v = LS::version();
    // One byte more than fits: refused, nothing changed.
    EXPECT_FALSE(LS::put(show("满", 2 + room - base), std::nullopt));
    EXPECT_EQ(LS::version(), v);
    EXPECT_FALSE(LS::addShows({show("满", 2 + room - base).clone()}).names.size());
    ASSERT_EQ(LS::put(last, std::nullopt), "满");
    EXPECT_FALSE(LS::flush());
    EXPECT_EQ(fs::file_size(LS::file()), LS::maxFileBytes);
    // Full: the smallest show does not fit; an import takes none and says so.
    const auto more = LS::addShows({show("小").clone(), show("小二").clone()});
    EXPECT_TRUE(more.names.empty());
    EXPECT_EQ(more.refused, 2u);
    EXPECT_EQ(LS::fullText(0, 2), "一场也没导入：灯光秀已经存满了，2 场没放下");
    EXPECT_EQ(LS::fullText(3, 197), "只导入了 3 场：灯光秀已经存满了，另外 197 场没放下");
    // The reader takes the file that is exactly at the limit.
    LS::restartForTesting();
    EXPECT_EQ(LS::savedShows().size(), 8u);
    EXPECT_TRUE(asides().empty());
    // Removing one makes room again.
    LS::remove("大0");
    EXPECT_EQ(LS::addShows({show("小").clone()}).names, std::vector<std::string>{"小"});
}

TEST_F(ShowStoreTest, AFileOverTheLimitIsSetAsideNotRead) {
    std::string doc = R"({"v":1,"shows":[{"name":"大","segs":[["极光",10]]}]})";
    doc += std::string(LS::maxFileBytes + 1 - doc.size(), ' ');
    storeFile(doc);
    EXPECT_TRUE(LS::savedShows().empty());
    ASSERT_EQ(asides().size(), 1u);
    EXPECT_EQ(LS::damage()->damage.why, "文件过大");
    // One byte less is read.
    doc.pop_back();
    storeFile(doc);
    EXPECT_EQ(LS::savedShows().size(), 1u);
}

TEST_F(ShowStoreTest, AWriteThatFailsPartWayLeavesTheOldFileWhole) {
    ASSERT_TRUE(LS::put(show("留着"), std::nullopt));
    EXPECT_FALSE(LS::flush());
    const std::string before = fileText();
    // Files of this process may not grow past 64 KiB: the big write stops
    // part-way.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSig = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_TRUE(LS::put(show("太大", 200'000), std::nullopt));
    const auto problem = LS::flush();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, oldSig);
    ASSERT_TRUE(problem);
    EXPECT_EQ(LS::writeProblem(), problem);
    EXPECT_EQ(fileText(), before);
    for (const auto& e : fs::directory_iterator(LS::file().parent_path())) {
        EXPECT_EQ(e.path().filename().string().find("shows.json.tmp"), std::string::npos)
            << e.path();
    }
    // The next start has what the file held.
    LS::restartForTesting();
    EXPECT_EQ(LS::savedShows().size(), 1u);
    EXPECT_FALSE(LS::writeProblem());
}

TEST_F(ShowStoreTest, SavingBuiltinsAndOverrides) {
    const int v0 = LS::version();
    auto same = LS::builtinDefault("深海潜行");
    same->name = "被忽略的名字";
    EXPECT_EQ(LS::put(*same, std::string("深海潜行")), "深海潜行");
    EXPECT_FALSE(LS::modified("深海潜行"));
    EXPECT_EQ(LS::version(), v0 + 1);

    auto changed = LS::builtinDefault("深海潜行");
    changed->trSec = 3;
    LS::put(*changed, std::string("深海潜行"));
    EXPECT_TRUE(LS::modified("深海潜行"));
    EXPECT_EQ(LS::shows()[3]->trSec, 3);
    EXPECT_EQ(LS::savedShows().front()->name, "深海潜行");
}

TEST_F(ShowStoreTest, UserShowsNamesAndRenames) {
    std::vector<std::pair<std::string, std::string>> renames;
    LS::setRenameHook(
        [&](const std::string& a, const std::string& b) { renames.emplace_back(a, b); });
    ShowDef blank;
    blank.name = "  \t ";
    EXPECT_EQ(LS::put(blank, std::nullopt), "我的灯光秀");
    EXPECT_EQ(LS::def(std::string("我的灯光秀"))->segs,
              (std::vector<ShowDef::Seg>{{"流星破晓", 10}}));
    blank.music = true;
    EXPECT_EQ(LS::put(blank, std::nullopt), "我的音乐灯光秀");
    EXPECT_EQ(LS::def(std::string("我的音乐灯光秀"))->segs.front().effect, "频谱柱·光谱");
    EXPECT_EQ(LS::newDef(false)->name, "我的灯光秀 (2)");

    ShowDef a;
    a.name = "A";
    a.segs = {{"极光", 5}};
    LS::put(a, std::nullopt);
    ShowDef b = a;
    b.name = "B";
    EXPECT_EQ(LS::put(b, std::string("A")), "B");
    EXPECT_EQ(renames,
              (std::vector<std::pair<std::string, std::string>>{{"灯光秀:A", "灯光秀:B"}}));
    const auto saved = LS::savedShows();
    EXPECT_EQ(saved[2]->name, "B");  // kept its place
    // A taken name gets a number; a name like a built-in's too.
    b.name = "星河漫游";
    EXPECT_EQ(LS::put(b, std::nullopt), "星河漫游 (2)");
    // Replacing a name that is not stored appends.
    b.name = "C";
    EXPECT_EQ(LS::put(b, std::string("不存在")), "C");
    EXPECT_EQ(LS::savedShows().back()->name, "C");

    LS::remove("星河漫游");  // a built-in cannot be removed
    EXPECT_EQ(LS::shows().size(), 9u + 5u);
    const int v = LS::version();
    LS::remove("没有");
    EXPECT_EQ(LS::version(), v);
    LS::remove("C");
    EXPECT_EQ(LS::version(), v + 1);
}

TEST_F(ShowStoreTest, NamesOfEffects) {
    EXPECT_EQ(LS::displayName(std::string("灯光秀:夜")), "夜");
    EXPECT_EQ(LS::displayName(std::string("音乐灯光秀:夜")), "夜");
    EXPECT_EQ(LS::displayName(std::string("夜")), std::nullopt);
    EXPECT_EQ(LS::effectName(std::string("X")), "灯光秀:X");
    EXPECT_EQ(LS::effectName(std::string("律动派对")), "音乐灯光秀:律动派对");
    EXPECT_TRUE(LS::isMusic("电音风暴"));
    EXPECT_EQ(LS::kindName(true), "音乐灯光秀");
}

TEST_F(ShowStoreTest, PickableAndCatalogue) {
    for (const auto& [name, e] : LS::pickable(false)) {
        EXPECT_FALSE(e.music) << name;
        EXPECT_FALSE(e.screen) << name;
        EXPECT_TRUE(e.ambient) << name;
    }
    for (const auto& [name, e] : LS::pickable(true)) {
        EXPECT_TRUE(e.music) << name;
        EXPECT_FALSE(e.screen) << name;
    }
    std::set<std::string> placed;
    for (const auto& g : LS::catalog(false)) {
        EXPECT_FALSE(g.names.empty());
        for (const auto& n : g.names) {
            EXPECT_TRUE(LS::pickable(false).count(n)) << n;
            EXPECT_TRUE(placed.insert(n).second) << n << " placed twice";
        }
    }
}

TEST_F(ShowStoreTest, MergedAndZoneEffectsFollowTheVersion) {
    const std::vector<ReactiveEffect> base(2);
    const auto m1 = LS::merged(base, 7);
    ASSERT_EQ(m1.size(), 2u + 9u);
    EXPECT_EQ(m1[2].name, "灯光秀:星河漫游");
    EXPECT_TRUE(m1[4].music);
    // Same key and length but other effects: not the cached list.
    std::vector<ReactiveEffect> other(2);
    other[0].name = "x";
    EXPECT_EQ(LS::merged(other, 7)[0].name, "x");
    EXPECT_EQ(LS::merged(base, 7)[0].name, "");
    ShowDef s;
    s.name = "新";
    s.segs = {{"极光", 5}};
    LS::put(s, std::nullopt);
    EXPECT_EQ(LS::merged(other, 7).size(), 2u + 10u);
    EXPECT_EQ(LS::merged(other, 7)[0].name, "x");

    EXPECT_FALSE(LS::zoneEffect("我的:分区"));
    ASSERT_TRUE(LS::zoneEffect("灯光秀:新"));
    LS::remove("新");
    EXPECT_FALSE(LS::zoneEffect("灯光秀:新"));
}

}  // namespace
}  // namespace ovik
