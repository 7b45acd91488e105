// Every store, one rule for a file the user made a symbolic link: a link to a
// sound store of its kind is written through (the link stays, the target
// gets the change); a link to a file that is no such store is never written
// through: after a start, a change and a quit the target has its bytes, the
// store's place holds a file of its own, and a copy of what the link led to
// lies beside it, named where the user is told. One adaptor per store.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "calibrate/calib_file.h"
#include "keymap/keymap_engine.h"
#include "light_show/light_show_store.h"
#include "log/lights_log.h"
#include "platform/files/data_dir.h"
#include "platform/files/settings.h"
#include "platform/files/store_damage.h"
#include "platform/input/key_mapping_store.h"
#include "platform/threads/main_queue.h"
#include "presets/preset_store.h"
#include "support/file_size_limit.h"
#include "zones/custom_fx_store.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// The note of a store's damage, where the page and the store's window read it.
std::optional<fs::path> notedCopy(const char* key) {
    const auto u = StoreFile::unseenDamage(key);
    if (!u || !u->damage.copy) return std::nullopt;
    return *u->damage.copy;
}

// A store document of `target` with one more entry in `list` that no
// reader takes: the store reads the rest and skips it.
void addUnreadableEntry(const fs::path& target, const char* list) {
    QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(readBytes(target))).object();
    QJsonArray entries = root.value(list).toArray();
    ASSERT_FALSE(entries.isEmpty()) << readBytes(target);
    entries.append(42);
    root.insert(list, entries);
    writeBytes(target, QJsonDocument(root).toJson().toStdString());
}

OvikPreset preset(const std::string& name) {
    OvikPreset p;
    p.name = name;
    p.base.effect = "极光";
    return p;
}

struct PresetsAdaptor {
    static constexpr const char* file = "presets.json";
    static void seed(const fs::path& target) {
        PresetStore s(target);
        s.load();
        ASSERT_TRUE(s.add(preset("原有")).ok());
    }
    std::optional<PresetStore> store;
    void start(const fs::path& path) {
        store.emplace(path);
        store->load();
    }
    void change() { EXPECT_TRUE(store->add(preset("新")).ok()); }
    void quit() { store.reset(); }
    static std::optional<fs::path> named() { return notedCopy(PresetStore::damageKey); }
    static std::vector<std::string> held(const fs::path& path) {
        PresetStore s(path);
        s.load();
        std::vector<std::string> out;
        for (const auto& p : s.items()) out.push_back(p.name);
        return out;
    }
    static void seedPartlyRead(const fs::path& target) {
        seed(target);
        addUnreadableEntry(target, "presets");
    }
    static void cleanUp() { StoreFile::damageSeen(PresetStore::damageKey); }
};

CustomDef zoned(const std::string& name) {
    CustomDef d;
    d.name = name;
    d.zones.push_back({"z", {CustomDef::KeyId::hid(4)}, "纯色", 1, std::nullopt});
    return d;
}

struct ZonedEffectsAdaptor {
    static constexpr const char* file = "customfx.json";
    static void seed(const fs::path& target) {
        CustomFxStore s(target);
        s.load();
        ASSERT_TRUE(s.store(zoned("原有"), std::nullopt).ok());
    }
    std::optional<CustomFxStore> store;
    void start(const fs::path& path) {
        store.emplace(path);
        store->load();
    }
    void change() { EXPECT_TRUE(store->store(zoned("新"), std::nullopt).ok()); }
    void quit() { store.reset(); }
    static std::optional<fs::path> named() { return notedCopy(CustomFxStore::damageKey); }
    static std::vector<std::string> held(const fs::path& path) {
        CustomFxStore s(path);
        s.load();
        std::vector<std::string> out;
        for (const auto& d : s.defs()) out.push_back(d.name);
        return out;
    }
    static void seedPartlyRead(const fs::path& target) {
        seed(target);
        addUnreadableEntry(target, "presets");
    }
    static void cleanUp() { StoreFile::damageSeen(CustomFxStore::damageKey); }
};

std::unique_ptr<KeymapEngine> engineOn(const fs::path& path) {
    KeymapEngine::Hooks h;
    h.trusted = [] { return false; };
    h.monotonic = [] { return 0.0; };
    return std::make_unique<KeymapEngine>(std::move(h),
                                          std::make_shared<platform::FakeKeyMappingStore>(), path);
}

KMProfile profileNamed(const std::string& id, const std::string& name) {
    KMProfile p;
    p.id = id;
    p.name = name;
    KMAction a;
    a.type = "key";
    a.usage = 5;
    p.base["4"] = a;
    return p;
}

struct KeyMapAdaptor {
    static constexpr const char* file = "keymap.json";
    static void seed(const fs::path& target) {
        auto e = engineOn(target);
        e->load();
        e->setProfile(profileNamed("kb-old", "原有"));
        ASSERT_FALSE(e->flush()) << "the seed is written";
    }
    std::unique_ptr<KeymapEngine> engine;
    void start(const fs::path& path) {
        engine = engineOn(path);
        engine->load();
        // A damaged file is moved aside by the writer after the read.
        (void)engine->flush();
        platform::drainMainQueue();
    }
    void change() { engine->setProfile(profileNamed("kb-new", "新")); }
    void quit() {
        EXPECT_FALSE(engine->flush());
        engine.reset();
    }
    static std::optional<fs::path> named() { return notedCopy(KeymapEngine::damageKey); }
    static std::vector<std::string> held(const fs::path& path) {
        auto e = engineOn(path);
        e->load();
        std::vector<std::string> out;
        for (const auto& p : e->config().profiles) out.push_back(p.name);
        return out;
    }
    static void cleanUp() { StoreFile::damageSeen(KeymapEngine::damageKey); }
};

// A calibration is made whole by the calibration window: its start and its
// change are the one write.
struct CalibrationAdaptor {
    static constexpr const char* file = "kb-calibration.json";
    static void seed(const fs::path& target) {
        ASSERT_TRUE(CalibFile::write(target, {"kb", "原有", "2026-12-27 10:00", {{1, 4}}}).ok);
    }
    fs::path at;
    std::optional<fs::path> kept;
    void start(const fs::path& path) { at = path; }
    void change() {
        const auto r = CalibFile::write(at, {"kb", "新", "2026-12-28 10:00", {{1, 4}, {2, 5}}});
        EXPECT_TRUE(r.ok) << r.error;
        if (!r.keptAside.empty()) kept = r.keptAside;
    }
    void quit() {}
    // Named where the user meets the stores, as the others are; the copy
    // the write answered is the same one.
    std::optional<fs::path> named() const {
        const std::optional<fs::path> noted = notedCopy(Calibration::damageKey("kb").c_str());
        EXPECT_EQ(noted, kept) << "the note names the copy the write made";
        return noted;
    }
    // The title the file holds, with its slots ("1:4").
    static std::vector<std::string> held(const fs::path& path) {
        const QByteArray text = QByteArray::fromStdString(readBytes(path));
        const QJsonObject root = QJsonDocument::fromJson(text).object();
        std::vector<std::string> out{root.value("title").toString().toStdString()};
        const QJsonObject codes = root.value("slots").toObject();
        for (const QString& k : codes.keys()) {
            out.push_back(k.toStdString() + ":" + std::to_string(codes.value(k).toInt()));
        }
        return out;
    }
    static void cleanUp() { StoreFile::damageSeen(Calibration::damageKey("kb")); }
};

// The light shows' file has its one place in the data folder.
struct ShowsAdaptor {
    static constexpr const char* file = "shows.json";
    static fs::path place(const fs::path&) { return LightShowStore::file(); }
    static void seed(const fs::path& target) {
        writeBytes(target, R"({"v":1,"shows":[{"name":"原有","segs":[["极光",10]]}]})");
    }
    static void seedPartlyRead(const fs::path& target) {
        seed(target);
        addUnreadableEntry(target, "shows");
    }
    void start(const fs::path&) {
        LightShowStore::restartForTesting();
        (void)LightShowStore::savedShows();
    }
    void change() {
        ShowDef d;
        d.name = "新";
        d.segs = {{"极光", 10}};
        EXPECT_TRUE(LightShowStore::put(d, std::nullopt));
    }
    void quit() { EXPECT_FALSE(LightShowStore::flush()); }
    static std::optional<fs::path> named() { return notedCopy(LightShowStore::damageKey); }
    static std::vector<std::string> held(const fs::path&) {
        LightShowStore::restartForTesting();
        std::vector<std::string> out;
        for (const auto& d : LightShowStore::savedShows()) out.push_back(d->name);
        return out;
    }
    static void cleanUp() {
        StoreFile::damageSeen(LightShowStore::damageKey);
        LightShowStore::resetForTesting();
    }
};

// The settings file, installed as the program's store (as at the start), so
// its own note is where the page reads it.
struct SettingsAdaptor {
    static constexpr const char* file = "Ovik.ini";
    static void seed(const fs::path& target) { writeBytes(target, "[General]\n原有=1\n"); }
    void start(const fs::path& path) {
        platform::installSettings(platform::makeIniSettings(
            path.string(), [](const std::string& line) { LightsLog::write(line); }));
    }
    void change() { platform::settings().set("新", 1); }
    void quit() {
        EXPECT_TRUE(platform::flushSettings());
        named_ = notedCopy(StoreFile::kSettingsDamageKey);
        // The quit's store goes; the test's own comes back.
        platform::installSettings(platform::makeMemorySettings());
    }
    std::optional<fs::path> named() const { return named_; }
    static std::vector<std::string> held(const fs::path& path) {
        std::vector<std::string> out;
        for (const auto& k : platform::makeIniSettings(path.string())->keys()) {
            if (!k.starts_with(StoreFile::kDamageKeyPrefix)) out.push_back(k);
        }
        return out;
    }
    static void cleanUp() {}
    std::optional<fs::path> named_;
};

template <class A>
fs::path placeOf(const fs::path& dir) {
    if constexpr (requires { A::place(dir); }) {
        return A::place(dir);
    } else {
        return dir / A::file;
    }
}

template <class Store>
class LinkedStoreFile : public testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        const std::string suite =
            std::string(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name())
                .substr(0, 40);
        dir = platform::dataDir() / ("linked-" + suite);
        elsewhere = platform::dataDir() / ("linked-target-" + suite);
        for (const fs::path& d : {dir, elsewhere}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
        path = placeOf<Store>(dir);
    }
    void TearDown() override {
        Store::cleanUp();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(path.parent_path(), ec)) {
            if (e.path().filename().string().starts_with(path.filename().string())) {
                fs::remove(e.path(), ec);
            }
        }
        fs::remove_all(dir, ec);
        fs::remove_all(elsewhere, ec);
    }
    // What stands beside the store's place under its name and a dated suffix.
    std::vector<fs::path> copiesBeside() const {
        std::vector<fs::path> out;
        const std::string prefix = path.filename().string() + ".damaged-";
        for (const auto& e : fs::directory_iterator(path.parent_path())) {
            if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
        }
        return out;
    }
    // A start, a change and a quit, as the user makes them.
    std::optional<fs::path> run() {
        Store s;
        s.start(path);
        std::optional<fs::path> named = s.named();
        s.change();
        s.quit();
        if (!named) named = s.named();
        return named;
    }
    fs::path dir, elsewhere, path;
};

using Stores = testing::Types<PresetsAdaptor, ZonedEffectsAdaptor, KeyMapAdaptor,
                              CalibrationAdaptor, ShowsAdaptor, SettingsAdaptor>;
TYPED_TEST_SUITE(LinkedStoreFile, Stores);

TYPED_TEST(LinkedStoreFile, ALinkToASoundStoreIsWrittenThroughAndStaysALink) {
    const fs::path target = this->elsewhere / TypeParam::file;
    TypeParam::seed(target);
    ASSERT_TRUE(fs::is_regular_file(target));
    fs::create_symlink(target, this->path);
    (void)this->run();
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(this->path))) << "the link is kept";
    EXPECT_EQ(fs::read_symlink(this->path), target);
    const std::vector<std::string> held = TypeParam::held(target);
    EXPECT_NE(std::find(held.begin(), held.end(), "新"), held.end()) << "the change is in the target";
    EXPECT_TRUE(this->copiesBeside().empty()) << "a sound store is never set aside";
}

// Run as the user (a note of theirs) and as root (a file of the system):
// the same rule, whatever the target is: a note, and the INI files of other
// programs, which read as settings with groups of their own.
TYPED_TEST(LinkedStoreFile, ALinkToAFileThatIsNoStoreIsNeverWrittenThrough) {
    const struct {
        const char* name;
        std::string bytes;
    } targets[] = {
        {"notes.txt", "买牛奶\nremember: key=value lines and [brackets]\n{\"not\": \"a store\"}\n"},
        {"tool.desktop",
         "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool %U\nTerminal=false\n"},
        {".gitconfig",
         "[user]\n\tname = Li Lei\n\temail = lilei@example.com\n[core]\n\teditor = vim\n"},
    };
    for (const auto& t : targets) {
        SCOPED_TRACE(t.name);
        TypeParam::cleanUp();
        for (const fs::path& p : this->copiesBeside()) fs::remove(p);
        fs::remove(this->path);
        const fs::path target = this->elsewhere / t.name;
        writeBytes(target, t.bytes);
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read);
        fs::create_symlink(target, this->path);
        const std::optional<fs::path> named = this->run();
        EXPECT_EQ(readBytes(target), t.bytes) << "the target keeps its bytes";
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read)
            << "and its mode";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(this->path)))
            << "the store's place holds a file of its own";
        const std::vector<std::string> held = TypeParam::held(this->path);
        EXPECT_NE(std::find(held.begin(), held.end(), "新"), held.end()) << "the change is kept";
        const auto copies = this->copiesBeside();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(copies.front())))
            << "a copy of the bytes, not the link moved";
        EXPECT_EQ(readBytes(copies.front()), t.bytes) << "the copy holds what the link led to";
        ASSERT_TRUE(named) << "the copy is named for the user";
        EXPECT_EQ(*named, copies.front());
    }
}

// A link to a file not made yet, in a folder that is not there (a folder of
// notes not yet copied to this machine): no folder is made for it, the link
// gives way to the store's own file, and the change is kept there.
TYPED_TEST(LinkedStoreFile, ALinkIntoAMissingFolderMakesNoFolder) {
    const fs::path gone = this->elsewhere / "gone";
    const fs::path target = gone / "deeper" / TypeParam::file;
    fs::create_symlink(target, this->path);
    (void)this->run();
    EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << "no folder is made for the link";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(this->path)))
        << "the store's place holds a file of its own";
    const std::vector<std::string> held = TypeParam::held(this->path);
    EXPECT_NE(std::find(held.begin(), held.end(), "新"), held.end()) << "the change is kept";
    EXPECT_TRUE(this->copiesBeside().empty()) << "there was nothing to keep";
}

// A link to a file not made yet in a folder of the user's own: the link is
// made for the file to come, and the store writes it there.
TYPED_TEST(LinkedStoreFile, ALinkIntoAFolderOfTheUsersOwnIsWrittenThroughAndStaysALink) {
    const fs::path target = this->elsewhere / TypeParam::file;
    fs::create_symlink(target, this->path);
    (void)this->run();
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(this->path))) << "the link is kept";
    EXPECT_EQ(fs::read_symlink(this->path), target);
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    const std::vector<std::string> held = TypeParam::held(target);
    EXPECT_NE(std::find(held.begin(), held.end(), "新"), held.end()) << "the change is in the target";
    EXPECT_TRUE(this->copiesBeside().empty());
}

// A store of its kind with an entry its reader skips: the entry is lost to
// the next write, so the store is judged damaged and the same rule holds.
template <class Store>
class PartlyReadLinkedStore : public LinkedStoreFile<Store> {};

using PartlyReadStores = testing::Types<PresetsAdaptor, ZonedEffectsAdaptor, ShowsAdaptor>;
TYPED_TEST_SUITE(PartlyReadLinkedStore, PartlyReadStores);

TYPED_TEST(PartlyReadLinkedStore, IsCopiedAsideAndReplacedInTheLinksPlaceNeverWrittenThrough) {
    const fs::path target = this->elsewhere / TypeParam::file;
    TypeParam::seedPartlyRead(target);
    const std::string before = readBytes(target);
    fs::create_symlink(target, this->path);
    (void)this->run();
    EXPECT_EQ(readBytes(target), before) << "the target keeps its bytes, the skipped entry too";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(this->path)));
    const std::vector<std::string> held = TypeParam::held(this->path);
    EXPECT_NE(std::find(held.begin(), held.end(), "原有"), held.end()) << "what was read is kept";
    EXPECT_NE(std::find(held.begin(), held.end(), "新"), held.end()) << "the change is kept";
    const auto copies = this->copiesBeside();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(copies.front()))) << "a copy, not the link";
    EXPECT_EQ(readBytes(copies.front()), before);
}

// A link to a file read in part, with a copy of the same bytes already
// beside it (kept at an earlier start, before the user moved the file and
// linked it): the link still gives way to a file of the store's own, and
// its target is never written.
TYPED_TEST(PartlyReadLinkedStore, ACopyKeptBeforeNeverLetsTheWriteThroughTheLink) {
    const fs::path target = this->elsewhere / TypeParam::file;
    TypeParam::seedPartlyRead(target);
    const std::string before = readBytes(target);
    fs::path earlier = this->path;
    earlier += ".damaged-20261201-090000";
    writeBytes(earlier, before);
    fs::create_symlink(target, this->path);
    const std::optional<fs::path> named = this->run();
    EXPECT_EQ(readBytes(target), before) << "the target keeps its bytes";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(this->path)));
    const std::vector<std::string> held = TypeParam::held(this->path);
    EXPECT_NE(std::find(held.begin(), held.end(), "原有"), held.end()) << "what was read is kept";
    EXPECT_NE(std::find(held.begin(), held.end(), "新"), held.end()) << "the change is kept";
    EXPECT_EQ(readBytes(earlier), before);
    ASSERT_TRUE(named) << "a copy is named for the user";
    EXPECT_EQ(readBytes(*named), before);
}

// Read in part, no link: the first write copies the file aside, and the
// note names that copy although the store went (the quit) before the main
// thread heard how the write went. (The light shows copy theirs at the read.)
template <class Store>
class PartlyReadStore : public LinkedStoreFile<Store> {};

using CopiedAtWriteStores = testing::Types<PresetsAdaptor, ZonedEffectsAdaptor>;
TYPED_TEST_SUITE(PartlyReadStore, CopiedAtWriteStores);

TYPED_TEST(PartlyReadStore, TheCopyIsNamedAlthoughTheStoreWentBeforeTheWriteWasHeard) {
    TypeParam::seedPartlyRead(this->path);
    const std::string before = readBytes(this->path);
    (void)this->run();
    const auto copies = this->copiesBeside();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readBytes(copies.front()), before);
    const std::optional<fs::path> named = TypeParam::named();
    ASSERT_TRUE(named) << "the next start names the copy";
    EXPECT_EQ(*named, copies.front());
}

// Read in part, and the write after the copy fails (a full disk; here the
// process may make no file bigger than the one read): the copy stays the
// only one. The next start names it, and its write goes through without a
// second copy. With a link at the store's place too: the link gives way at
// the copy, and its target is never written.
TYPED_TEST(PartlyReadStore, IsCopiedOnceAlthoughTheWriteAfterTheCopyFailed) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link at the store's place" : "a file at the store's place");
        TypeParam::cleanUp();
        for (const fs::path& p : this->copiesBeside()) fs::remove(p);
        fs::remove(this->path);
        const fs::path target = linked ? this->elsewhere / TypeParam::file : this->path;
        TypeParam::seedPartlyRead(target);
        const std::string before = readBytes(target);
        if (linked) fs::create_symlink(target, this->path);
        {
            TypeParam s;
            s.start(this->path);
            testing_support::FileSizeLimit full(before.size());
            ASSERT_TRUE(full.ok());
            s.change();
            s.quit();
        }
        const auto copies = this->copiesBeside();
        ASSERT_EQ(copies.size(), 1u);
        const fs::path copy = copies.front();
        EXPECT_EQ(readBytes(copy), before);
        EXPECT_EQ(readBytes(this->path), before) << "the failed write left the file whole";
        EXPECT_EQ(TypeParam::named(), copy);

        const std::optional<fs::path> named = this->run();
        EXPECT_EQ(named, copy) << "the next start names the copy made before";
        EXPECT_EQ(this->copiesBeside(), std::vector<fs::path>{copy}) << "and makes no other";
        EXPECT_EQ(readBytes(copy), before);
        if (linked) {
            EXPECT_EQ(readBytes(target), before) << "the link's target keeps its bytes";
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(this->path)));
        const std::vector<std::string> held = TypeParam::held(this->path);
        EXPECT_EQ(held.size(), 2u);
        EXPECT_NE(std::find(held.begin(), held.end(), "原有"), held.end()) << "what was read is kept";
        EXPECT_NE(std::find(held.begin(), held.end(), "新"), held.end()) << "the change is kept";
    }
}

}  // namespace
}  // namespace ovik
