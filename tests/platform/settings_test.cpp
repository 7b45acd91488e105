#include "platform/files/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QFile>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/files/bounded_file.h"
#include "platform/files/store_damage.h"
#include "platform/threads/clock.h"
#include "platform/threads/serial_queue.h"

#include "support/temp_dir.h"

namespace ovik::platform {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Both backends must behave the same to their callers; the INI backend is
// always read back through a second instance, so every value has been to the
// file and back.
struct Backend {
    std::string name;
    std::function<std::unique_ptr<Settings>(const fs::path& dir)> make;
    std::function<std::unique_ptr<Settings>(const fs::path& dir, Settings& written)> reopen;
};

// A readable label in test listings instead of the raw bytes of the case.
void PrintTo(const Backend& c, std::ostream* os) {
    *os << c.name;
}

class SettingsBackendTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override { writer_ = GetParam().make(dir_.path()); }
    Settings& reader() {
        reader_ = GetParam().reopen(dir_.path(), *writer_);
        return reader_ ? *reader_ : *writer_;
    }

    TempDir dir_;
    std::unique_ptr<Settings> writer_;
    std::unique_ptr<Settings> reader_;
};

TEST_P(SettingsBackendTest, TypedValuesRoundTrip) {
    Settings& w = *writer_;
    w.set("lights.k99.flipH", true);
    w.set("lights.k99.flipV", false);
    w.set("lights.saturation", 0.1);
    w.set("third", 1.0 / 3.0);
    w.set("tiny", -2.5e-7);
    w.set("big", int64_t{9'007'199'254'740'993});
    w.set("neg", int64_t{-42});
    w.set("count", 7);
    w.set("name", "键盘 K99 = \"x\"; #not a comment");
    w.set("padded", "  lead and trail  ");
    w.set("empty", "");
    w.set("variantish", "@Variant(abc)");
    w.set("looksBool", "true");

    Settings& r = reader();
    EXPECT_TRUE(r.boolean("lights.k99.flipH", false));
    EXPECT_FALSE(r.boolean("lights.k99.flipV", true));
    EXPECT_DOUBLE_EQ(r.number("lights.saturation", -1), 0.1);
    EXPECT_EQ(r.number("third", -1), 1.0 / 3.0);
    EXPECT_EQ(r.number("tiny", -1), -2.5e-7);
    EXPECT_EQ(r.integer("big", -1), int64_t{9'007'199'254'740'993});
    EXPECT_EQ(r.integer("neg", 0), -42);
    EXPECT_EQ(r.integer("count", 0), 7);
    EXPECT_EQ(r.text("name", ""), "键盘 K99 = \"x\"; #not a comment");
    EXPECT_EQ(r.text("padded", ""), "  lead and trail  ");
    EXPECT_EQ(r.text("empty", "def"), "");
    EXPECT_EQ(r.text("variantish", ""), "@Variant(abc)");
    EXPECT_EQ(r.text("looksBool", ""), "true");
    EXPECT_TRUE(r.boolean("looksBool", false));
    // A stored bool reads as a number and as text too.
    EXPECT_EQ(r.integer("lights.k99.flipH", -1), 1);
    EXPECT_EQ(r.text("lights.k99.flipV", ""), "false");
}

TEST_P(SettingsBackendTest, AbsentAndUnconvertibleValuesGiveTheDefault) {
    Settings& w = *writer_;
    w.set("garbage", "abc");
    w.set("halfNumber", "12abc");
    w.set("huge", "1e300");
    w.set("empty", "");
    w.setValue("list", QVariant(QStringList{"a", "b"}));

    Settings& r = reader();
    EXPECT_TRUE(r.boolean("missing", true));
    EXPECT_EQ(r.number("missing", 2.5), 2.5);
    EXPECT_EQ(r.integer("missing", 9), 9);
    EXPECT_EQ(r.text("missing", "d"), "d");
    EXPECT_FALSE(r.text("missing").has_value());
    EXPECT_FALSE(r.value("missing").isValid());

    for (const char* key : {"garbage", "halfNumber", "empty"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(r.boolean(key, true));
        EXPECT_FALSE(r.boolean(key, false));
        EXPECT_EQ(r.number(key, 4.5), 4.5);
        EXPECT_EQ(r.integer(key, 11), 11);
    }
    // Out of the integer range: no wrap-around.
    EXPECT_EQ(r.integer("huge", 5), 5);
    EXPECT_EQ(r.number("huge", 5), 1e300);
    EXPECT_EQ(r.text("list", "d"), "d");
    EXPECT_EQ(r.integer("list", 3), 3);
}

TEST_P(SettingsBackendTest, KeysWithSeparatorsStayFlatAndDistinct) {
    Settings& w = *writer_;
    const std::vector<std::string> keys = {
        "a/b", "a//b", "/lead", "back\\slash", "pct%2F", "sp ace", "General", "x.y.z", "a",
    };
    for (size_t i = 0; i < keys.size(); ++i) w.set(keys[i], static_cast<int>(i));

    Settings& r = reader();
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_TRUE(r.contains(keys[i]));
        EXPECT_EQ(r.integer(keys[i], -1), static_cast<int64_t>(i));
    }
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(r.keys(), sorted);
}

TEST_P(SettingsBackendTest, RemoveForgetsTheKey) {
    writer_->set("lights.smooth", 3);
    writer_->set("lights.smoothX", 4);
    writer_->remove("lights.smooth");
    Settings& r = reader();
    EXPECT_FALSE(r.contains("lights.smooth"));
    EXPECT_EQ(r.integer("lights.smooth", -1), -1);
    EXPECT_EQ(r.keys(), std::vector<std::string>{"lights.smoothX"});
}

// A removal that holds only while the value is what the caller read: a
// value written since stays, whatever kind it is.
TEST_P(SettingsBackendTest, RemoveIfTakesTheKeyOnlyWhileItHoldsWhatWasRead) {
    Settings& w = *writer_;
    const QVariant older(QStringList{"设置", "/cfg/Ovik.ini", "有读不懂的行", "", "partial"});
    const QVariant newer(
        QStringList{"设置", "/cfg/Ovik.ini", "有读不懂的行", "/cfg/Ovik.ini.damaged-1", "partial"});
    w.setValue("note/a", newer);
    w.set("count", 7);
    w.set("name", "七");
    w.set("gone", 1);
    w.remove("gone");
    const struct {
        const char* key;
        QVariant expected;
    } kept[] = {
        {"note/a", older},                    // rewritten since it was read
        {"note/a", QVariant(QStringList{})},  // another list
        {"count", QVariant(8)},               // another number
        {"count", QVariant(QString("7"))},    // the same digits, as text
        {"name", QVariant(QString("八"))},    // other text
        {"gone", QVariant(1)},                // no longer there
        {"missing", QVariant()},              // never there
    };
    for (const auto& c : kept) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(w.removeIf(c.key, c.expected));
    }
    EXPECT_EQ(w.value("note/a"), newer);
    EXPECT_EQ(w.integer("count", -1), 7);
    EXPECT_EQ(w.text("name", ""), "七");
    EXPECT_FALSE(w.contains("gone"));

    EXPECT_TRUE(w.removeIf("note/a", newer));
    EXPECT_FALSE(w.contains("note/a"));
    EXPECT_FALSE(w.removeIf("note/a", newer)) << "removed once";
    Settings& r = reader();
    EXPECT_EQ(r.keys(), (std::vector<std::string>{"count", "name"}));
    // What the store gives back, as it gives it, is taken.
    EXPECT_TRUE(r.removeIf("name", r.value("name")));
    EXPECT_EQ(r.keys(), std::vector<std::string>{"count"});
}

INSTANTIATE_TEST_SUITE_P(
    Backends, SettingsBackendTest,
    ::testing::Values(
        Backend{"ini",
                [](const fs::path& dir) { return makeIniSettings((dir / "Ovik.ini").string()); },
                [](const fs::path& dir, Settings& written) {
                    EXPECT_TRUE(written.flush(10));
                    return makeIniSettings((dir / "Ovik.ini").string());
                }},
        Backend{"memory", [](const fs::path&) { return makeMemorySettings(); },
                [](const fs::path&, Settings&) { return std::unique_ptr<Settings>(); }}),
    [](const auto& info) { return info.param.name; });

// What a person (or an older build) may have left in the INI file by hand:
// everything comes back as text and is read by type.
TEST(IniSettingsTest, ReadsHandWrittenText) {
    TempDir dir;
    const fs::path file = dir.path() / "hand.ini";
    {
        std::ofstream out(file);
        out << "[General]\n"
               "flag=true\nflagNo=false\nflagUpper=TRUE\none=1\nzero=0\n"
               "n=42\nx=0.5\nneg=-3.75\nbad=abc\nspaced= 17 \n";
    }
    auto s = makeIniSettings(file.string());
    EXPECT_TRUE(s->boolean("flag", false));
    EXPECT_FALSE(s->boolean("flagNo", true));
    EXPECT_TRUE(s->boolean("flagUpper", false));
    EXPECT_TRUE(s->boolean("one", false));
    EXPECT_FALSE(s->boolean("zero", true));
    EXPECT_EQ(s->integer("n", 0), 42);
    EXPECT_EQ(s->number("x", 0), 0.5);
    EXPECT_EQ(s->number("neg", 0), -3.75);
    EXPECT_EQ(s->integer("neg", 0), -3);
    EXPECT_EQ(s->integer("bad", 8), 8);
    EXPECT_EQ(s->integer("spaced", 0), 17);
    EXPECT_EQ(s->integer("flag", 5), 1);
}

// A change is read back at once; the file takes it from the writing queue,
// and a flush writes it there and then.
TEST(IniSettingsTest, AChangeIsReadAtOnceAndReachesTheFileWhenFlushed) {
    TempDir dir;
    const fs::path file = dir.path() / "sub" / "Ovik.ini";
    FakeClock clock;
    SerialQueue queue("settings-test", clock);
    IniSettingsOptions options;
    options.queue = &queue;
    auto s = makeIniSettings(file.string(), {}, options);
    s->set("lights.osdOn", true);
    EXPECT_TRUE(s->boolean("lights.osdOn", false));
    ASSERT_TRUE(queue.sync([] {}));
    EXPECT_FALSE(fs::exists(file)) << "written before the changes paused";
    ASSERT_TRUE(s->flush(10));
    EXPECT_NE(readFile(file).find("lights.osdOn=true"), std::string::npos) << readFile(file);
    s->remove("lights.osdOn");
    EXPECT_FALSE(s->contains("lights.osdOn"));
    ASSERT_TRUE(s->flush(10));
    EXPECT_EQ(readFile(file).find("lights.osdOn"), std::string::npos) << readFile(file);
}

// A write whose file cannot be written keeps the value for this run and
// says why; the next write that reaches the file takes every value along.
TEST(IniSettingsTest, AWriteThatMissesTheFileSaysSoUntilOneReachesIt) {
    TempDir dir;
    const fs::path folder = dir.path() / "config";
    fs::create_directories(folder);
    const fs::path file = folder / "Ovik.ini";
    std::vector<std::string> log;
    auto s = makeIniSettings(file.string(), [&log](const std::string& l) { log.push_back(l); });
    EXPECT_EQ(s->file(), file.string());
    s->set("first", 1);
    EXPECT_TRUE(s->flush(10));
    EXPECT_FALSE(s->writeProblem());

    // The folder goes aside and a plain file takes its place: nothing can
    // be written there.
    const fs::path away = dir.path() / "config.away";
    fs::rename(folder, away);
    std::ofstream(folder) << "x";
    s->set("second", 2);
    EXPECT_FALSE(s->flush(10));
    ASSERT_TRUE(s->writeProblem());
    EXPECT_FALSE(s->writeProblem()->empty());
    EXPECT_EQ(s->integer("second", 0), 2) << "kept for this run";
    s->set("third", 3);
    EXPECT_FALSE(s->flush(10));
    EXPECT_TRUE(s->writeProblem());

    fs::remove(folder);
    fs::rename(away, folder);
    s->set("fourth", 4);
    EXPECT_TRUE(s->flush(10));
    EXPECT_FALSE(s->writeProblem());
    auto again = makeIniSettings(file.string());
    EXPECT_EQ(again->integer("first", 0), 1);
    EXPECT_EQ(again->integer("second", 0), 2);
    EXPECT_EQ(again->integer("third", 0), 3);
    EXPECT_EQ(again->integer("fourth", 0), 4);
    // One line when the writes started failing, one when they came back.
    int missed = 0, back = 0;
    for (const std::string& l : log) {
        missed += l.find("写不进去") != std::string::npos;
        back += l.find("又能写了") != std::string::npos;
    }
    EXPECT_EQ(missed, 1);
    EXPECT_EQ(back, 1);
}

TEST(IniSettingsTest, ConcurrentWritersLoseNothing) {
    TempDir dir;
    const fs::path file = dir.path() / "Ovik.ini";
    auto s = makeIniSettings(file.string());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&s, t] {
            for (int i = 0; i < 25; ++i) {
                s->set("t" + std::to_string(t) + ".k" + std::to_string(i), i);
                (void)s->integer("t0.k0", 0);
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(s->flush(10));
    auto again = makeIniSettings(file.string());
    EXPECT_EQ(again->keys().size(), 100u);
    EXPECT_EQ(again->integer("t3.k24", -1), 24);
}

// Files beside the settings file whose names say they were kept aside.
std::vector<fs::path> keptAside(const fs::path& file) {
    std::vector<fs::path> out;
    const std::string prefix = file.filename().string() + ".damaged-";
    for (const auto& e : fs::directory_iterator(file.parent_path())) {
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    }
    return out;
}

// What may stand at the settings file's place. None of it is opened by the
// settings store (a pipe would block the start for ever, a huge file would be
// read whole); reads give the defaults, and right after the start it is moved
// aside untouched and a new file written, a change or none: a later start
// finds the new file and moves nothing again.
struct UnusableSettings {
    const char* what;
    std::function<void(const fs::path& file)> make;
    std::function<void(const fs::path& aside)> check;  // what was moved aside is intact
};

class IniSettingsUnusable : public ::testing::TestWithParam<UnusableSettings> {};

TEST_P(IniSettingsUnusable, NeverOpenedThenMovedAsideAtTheStartOnce) {
    TempDir dir;
    const fs::path file = dir.path() / "Ovik.ini";
    GetParam().make(file);
    std::vector<std::string> log;
    auto s = makeIniSettings(file.string(), [&log](const std::string& l) { log.push_back(l); });
    EXPECT_TRUE(s->boolean("lights.osdOn", true));
    EXPECT_FALSE(s->contains("lights.osdOn"));
    // Moved aside with no change asked for: a run that only starts keeps it.
    EXPECT_TRUE(s->flush(10));
    const auto aside = keptAside(file);
    ASSERT_EQ(aside.size(), 1u);
    GetParam().check(aside.front());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "a new file in its place";
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log.back().find(aside.front().string()), std::string::npos) << log.back();
    EXPECT_TRUE(s->value(StoreFile::damageNoteKey(StoreFile::kSettingsDamageKey))
                    .toStringList()
                    .contains(QString::fromStdString(aside.front().string())))
        << "the note names the copy";

    s->set("lights.osdOn", false);
    EXPECT_TRUE(s->flush(10));
    EXPECT_EQ(keptAside(file).size(), 1u);
    EXPECT_EQ(log.size(), 2u);
    // Each line names the file once and says why in its own words.
    for (const std::string& line : log) {
        EXPECT_EQ(line.rfind("[设置] 设置文件读不出来（", 0), 0u) << line;
        EXPECT_EQ(line.find("文件文件"), std::string::npos) << line;
    }
    EXPECT_FALSE(s->boolean("lights.osdOn", true));
    s.reset();
    auto again = makeIniSettings(file.string());
    EXPECT_FALSE(again->boolean("lights.osdOn", true));
    EXPECT_TRUE(again->flush(10));
    EXPECT_EQ(keptAside(file).size(), 1u) << "a second start sets nothing aside";
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniSettingsUnusable,
    ::testing::Values(
        UnusableSettings{"pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
                         [](const fs::path& a) { EXPECT_TRUE(fs::is_fifo(a)); }},
        UnusableSettings{"folder",
                         [](const fs::path& f) {
                             fs::create_directories(f);
                             std::ofstream(f / "inside") << "kept";
                         },
                         [](const fs::path& a) { EXPECT_EQ(readFile(a / "inside"), "kept"); }},
        UnusableSettings{
            "oversized",
            [](const fs::path& f) {
                std::ofstream out(f);
                out << "[General]\nlights.osdOn=false\n";
                const std::string pad(1 << 20, ';');
                for (size_t n = 0; n <= fileCap::settings / pad.size(); ++n) {
                    out << pad << '\n';
                }
            },
            [](const fs::path& a) { EXPECT_GT(fs::file_size(a), fileCap::settings); }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(IniSettingsTest, LinesThatDidNotParseAreCopiedAsideAtTheStartOnce) {
    TempDir dir;
    const fs::path file = dir.path() / "Ovik.ini";
    const std::string original =
        "[General]\nlights.gameEco=false\nthis line is no setting\nspeed=2\n";
    std::ofstream(file) << original;
    std::vector<std::string> log;
    auto s = makeIniSettings(file.string(), [&log](const std::string& l) { log.push_back(l); });
    // What did parse is still read.
    EXPECT_FALSE(s->boolean("lights.gameEco", true));
    EXPECT_EQ(s->integer("speed", 0), 2);
    // Copied with no change asked for, and the file written anew.
    EXPECT_TRUE(s->flush(10));
    ASSERT_EQ(keptAside(file).size(), 1u);
    EXPECT_EQ(readFile(keptAside(file).front()), original);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(readFile(file).find("this line is no setting"), std::string::npos);
    {
        auto second = makeIniSettings(file.string());
        EXPECT_TRUE(second->flush(10));
        EXPECT_EQ(keptAside(file).size(), 1u) << "a second start copies nothing";
        EXPECT_EQ(second->integer("speed", 0), 2);
    }

    s->set("speed", 3);
    EXPECT_TRUE(s->flush(10));
    auto aside = keptAside(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside.front()), original);
    EXPECT_EQ(fs::status(aside.front()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    auto again = makeIniSettings(file.string());
    EXPECT_EQ(again->integer("speed", 0), 3);
    EXPECT_FALSE(again->boolean("lights.gameEco", true));

    // One copy only: later writes find a file the store wrote itself.
    s->set("speed", 4);
    EXPECT_TRUE(s->flush(10));
    EXPECT_EQ(keptAside(file).size(), 1u);
}

// A file saved by an editor that starts it with a byte-order mark, or ends
// its lines with CR LF or a lone CR, is a sound settings file: its values
// are read, nothing is set aside, and the next write keeps them.
TEST(IniSettingsTest, AByteOrderMarkAndEveryLineEndAreReadAsASettingsReaderReadsThem) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a byte-order mark", "\xEF\xBB\xBF[General]\nlights.effect=极光\nspeed=2\n"},
        {"CR LF", "[General]\r\nlights.effect=极光\r\nspeed=2\r\n"},
        {"CR alone", "[General]\rlights.effect=极光\rspeed=2\r"},
        {"a byte-order mark and CR alone", "\xEF\xBB\xBF[General]\rlights.effect=极光\rspeed=2"},
        {"a byte-order mark before a key", "\xEF\xBB\xBFlights.effect=极光\r\nspeed=2\r\n"},
        {"a comment and blank lines, CR alone",
         "\xEF\xBB\xBF; 我的设置\r\r[General]\r\rlights.effect=极光\r; 速度\rspeed=2\r\r"},
        {"CR alone, a quoted value", "[General]\rlights.effect=\"极光\"\rspeed=2\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path file = dir.path() / "Ovik.ini";
        std::ofstream(file, std::ios::binary) << c.text;
        std::vector<std::string> log;
        {
            auto s = makeIniSettings(file.string(),
                                     [&log](const std::string& l) { log.push_back(l); });
            EXPECT_EQ(s->text("lights.effect", ""), "极光");
            EXPECT_EQ(s->integer("speed", 0), 2);
            EXPECT_EQ(s->keys(), (std::vector<std::string>{"lights.effect", "speed"}));
            s->set("lights.osdOn", true);
            ASSERT_TRUE(s->flush(10));
        }
        EXPECT_TRUE(keptAside(file).empty()) << "a sound file is never set aside";
        EXPECT_TRUE(log.empty()) << log.front();
        auto again = makeIniSettings(file.string());
        EXPECT_EQ(again->text("lights.effect", ""), "极光");
        EXPECT_EQ(again->integer("speed", 0), 2);
        EXPECT_TRUE(again->boolean("lights.osdOn", false));
    }
}

TEST(IniSettingsTest, ASoundFileIsNeverCopiedAside) {
    TempDir dir;
    const fs::path file = dir.path() / "Ovik.ini";
    std::ofstream(file) << "; notes\n[General]\n\nspeed=2\n";
    std::vector<std::string> log;
    auto s = makeIniSettings(file.string(), [&log](const std::string& l) { log.push_back(l); });
    s->set("speed", 3);
    EXPECT_TRUE(s->flush(10));
    EXPECT_TRUE(keptAside(file).empty());
    EXPECT_TRUE(log.empty());
}

TEST(IniSettingsTest, APipeSwappedInWhileRunningIsMovedAsideNotWrittenThrough) {
    TempDir dir;
    const fs::path file = dir.path() / "Ovik.ini";
    auto s = makeIniSettings(file.string());
    s->set("speed", 1);
    ASSERT_TRUE(s->flush(10));
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    s->set("speed", 2);
    EXPECT_TRUE(s->flush(10));  // must not block on the pipe
    const auto aside = keptAside(file);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::is_fifo(aside.front()));
    EXPECT_EQ(makeIniSettings(file.string())->integer("speed", 0), 2);
}

// A link put in the file's place while the store runs: written through only
// when it leads to a settings file; else the file it leads to keeps its
// bytes, a copy goes aside and the link gives way to the store's file.
TEST(IniSettingsTest, ALinkSwappedInWhileRunningIsWrittenThroughOnlyToASettingsFile) {
    struct Case {
        const char* what;
        std::string target;
        bool through;
    };
    const std::vector<Case> cases = {
        {"settings", "[General]\nspeed=1\n", true},
        {"notes", "买牛奶\n周五交报告\n", false},
        {"another program's INI file", "[Desktop Entry]\nType=Application\nName=Tool\n", false},
        {"a file of no settings at all", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path file = dir.path() / "Ovik.ini";
        const fs::path target = dir.path() / "elsewhere.txt";
        auto s = makeIniSettings(file.string());
        s->set("speed", 1);
        ASSERT_TRUE(s->flush(10));
        std::ofstream(target) << c.target;
        fs::remove(file);
        fs::create_symlink(target, file);
        s->set("speed", 2);
        ASSERT_TRUE(s->flush(10));
        if (c.through) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
            EXPECT_EQ(makeIniSettings(target.string())->integer("speed", 0), 2);
            EXPECT_TRUE(keptAside(file).empty());
        } else {
            EXPECT_EQ(readFile(target), c.target);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            EXPECT_EQ(makeIniSettings(file.string())->integer("speed", 0), 2);
            const auto aside = keptAside(file);
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(readFile(aside.front()), c.target);
        }
    }
}

TEST(SettingsTest, DefaultPathIsOvikIniInTheConfigFolder) {
    const std::string p = defaultSettingsPath();
    EXPECT_EQ(fs::path(p).filename(), "Ovik.ini");
    EXPECT_EQ(fs::path(p).parent_path().filename(), "Ovik");
}

TEST(SettingsTest, InstalledStoreIsTheProcessStore) {
    auto mem = makeMemorySettings();
    Settings* raw = mem.get();
    installSettings(std::move(mem));
    EXPECT_EQ(&settings(), raw);
    settings().set("lights.gameEco", false);
    EXPECT_FALSE(raw->boolean("lights.gameEco", true));
}

}  // namespace
}  // namespace ovik::platform
