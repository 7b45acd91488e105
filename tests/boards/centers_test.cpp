/*
 * Exercises the store of effect centres from two sides: through the Centers calls, and through the
 * raw value under "lights.<board>.centers" in the settings. Looking at both tells apart what a
 * caller is given (a stored point, or else a default) from what is kept on disk (no value, an
 * empty map, or a map of points). Because the store remembers a board after its first read, the
 * setup has to clear the settings and that memory before a test writes or reads anything.
 */
#include "boards/centers.h"

#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>
#include <thread>

#include "boards/key_map.h"
#include "boards/mus_geo.h"
#include "boards/render_board.h"
#include "platform/files/data_dir.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

// Every test uses board ids of its own; each starts with no stored centres
// and nothing remembered, so the tests also pass repeated in one process.
class CentersTest : public testing::Test {
protected:
    // Only ids that begin with "c-" are swept, so a new test has to use that prefix or its centres
    // stay in the settings for the next run.
    void SetUp() override {
        for (const std::string& k : platform::settings().keys()) {
            if (k.starts_with("lights.c-") && k.ends_with(".centers")) platform::settings().remove(k);
        }
        // Removing the settings alone is not enough: a board read earlier would still be answered
        // from memory with its old centres.
        Centers::forgetForTesting();
    }
};

// An invalid result means nothing was written for the board, which the tests keep apart from a
// written but empty map.
QVariant stored(const std::string& board) {
    return platform::settings().value("lights." + board + ".centers");
}

// The type is checked first because toMap() turns a value of an unrelated type into an empty map,
// which would pass for a store that was cleared.
QVariantMap storedMap(const std::string& board) {
    const QVariant v = stored(board);
    EXPECT_EQ(v.typeId(), QMetaType::QVariantMap) << board;
    return v.toMap();
}

TEST_F(CentersTest, Defaults) {
    const auto& d = Centers::defaults();
    // The three groups below name 6 + 3 + 2 = 11 effects, so together with this count they cover
    // the whole table.
    EXPECT_EQ(d.size(), 11u);
    for (const char* n : {"同心", "花开", "旋转", "螺旋", "光线", "螺旋线"}) {
        EXPECT_EQ(d.at(n), (Point{0.5, 0.5})) << n;
    }
    for (const char* n : {"冲击波", "能量核心", "频谱圆环"})
        EXPECT_EQ(d.at(n), (Point{0.45, 0.5})) << n;
    for (const char* n : {"底部能量核心", "底部频谱圆环"})
        EXPECT_EQ(d.at(n), (Point{0.35, 0.97})) << n;
}

// The first non-empty part between "·" marks must be a known effect as a whole. "·旋转·x" skips the
// empty part and gives 旋转; "彩虹·旋转" gives nothing because 彩虹 comes first, and "旋转彩虹" because a mere
// prefix does not count.
TEST_F(CentersTest, KeyForName) {
    struct Case {
        const char* name;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"旋转·彩虹", "旋转"}, {"螺旋线", "螺旋线"},        {"·旋转·x", "旋转"},
        {"同心··", "同心"},    {"彩虹·旋转", std::nullopt}, {"旋转彩虹", std::nullopt},
        {"", std::nullopt},    {"··", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Centers::key(c.name), c.key) << c.name;
}

TEST_F(CentersTest, DefaultsWithoutBoard) {
    EXPECT_EQ(Centers::get("无此图形"), (Point{0.5, 0.5}));
    EXPECT_EQ(Centers::get("冲击波"), (Point{0.45, 0.5}));
    EXPECT_EQ(Centers::get("冲击波", std::string("c-none")), (Point{0.45, 0.5}));
}

TEST_F(CentersTest, SetClampsAndWritesTheWholeMap) {
    Centers::set("同心", Point{2.0, -5.0}, "c-clamp");
    Centers::set("花开", Point{0.25, 0.75}, "c-clamp");
    // Both axes are limited to -0.1 through 1.1, so 2.0 becomes 1.1 and -5.0 becomes -0.1; a
    // centre may lie slightly outside the unit square.
    EXPECT_EQ(Centers::get("同心", std::string("c-clamp")), (Point{1.1, -0.1}));
    const QVariantMap m = storedMap("c-clamp");
    ASSERT_EQ(m.size(), 2);
    EXPECT_EQ(m.value("同心").toList(), (QVariantList{1.1, -0.1}));
    EXPECT_EQ(m.value("花开").toList(), (QVariantList{0.25, 0.75}));
    // A stored centre belongs to that board only.
    EXPECT_EQ(Centers::get("同心", std::string("c-clamp-other")), (Point{0.5, 0.5}));

    // Passing no point erases that one entry; the other name stays stored, and the erased one
    // falls back to its default.
    Centers::set("同心", std::nullopt, "c-clamp");
    EXPECT_EQ(storedMap("c-clamp").keys(), (QStringList{"花开"}));
    EXPECT_EQ(Centers::get("同心", std::string("c-clamp")), (Point{0.5, 0.5}));
}

TEST_F(CentersTest, RemovingAnUnstoredNameStillWrites) {
    EXPECT_FALSE(stored("c-rm").isValid());
    Centers::set("同心", std::nullopt, "c-rm");
    // The write leaves an empty map where there was no value before, so the key now exists.
    EXPECT_TRUE(storedMap("c-rm").isEmpty());
}

// An entry counts only as a list of exactly two numbers. One element, three elements, a string or
// a list holding text are each passed over on their own, without spoiling the valid entries beside
// them.
TEST_F(CentersTest, StoredFormReader) {
    QVariantMap m;
    m.insert("同心", QVariantList{0.2});
    m.insert("花开", QVariantList{0.2, 0.3, 0.4});
    m.insert("旋转", QVariantList{0.1, 0.9});
    m.insert("光线", QString("0.1,0.9"));
    m.insert("螺旋", QVariantList{0.1, QString("a")});
    // Whole numbers must be accepted as well as doubles.
    m.insert("螺旋线", QVariantList{1, qlonglong(0)});
    platform::settings().setValue("lights.c-read.centers", m);

    EXPECT_EQ(Centers::get("同心", std::string("c-read")), (Point{0.5, 0.5}));
    EXPECT_EQ(Centers::get("花开", std::string("c-read")), (Point{0.5, 0.5}));
    EXPECT_EQ(Centers::get("光线", std::string("c-read")), (Point{0.5, 0.5}));
    EXPECT_EQ(Centers::get("螺旋", std::string("c-read")), (Point{0.5, 0.5}));
    EXPECT_EQ(Centers::get("旋转", std::string("c-read")), (Point{0.1, 0.9}));
    EXPECT_EQ(Centers::get("螺旋线", std::string("c-read")), (Point{1, 0}));

    // Something that is not a dictionary means no moved centres.
    platform::settings().setValue("lights.c-read2.centers", QVariantList{0.1, 0.9});
    EXPECT_EQ(Centers::get("旋转", std::string("c-read2")), (Point{0.5, 0.5}));

    // Read once, then served from memory: later outside changes are not seen,
    // and the next write keeps only the valid entries.
    platform::settings().setValue("lights.c-read.centers", QVariantMap{});
    EXPECT_EQ(Centers::get("旋转", std::string("c-read")), (Point{0.1, 0.9}));
    Centers::set("同心", Point{0.3, 0.3}, "c-read");
    // The list is in QVariantMap's sorted key order, not insertion order. 花开, 光线 and 螺旋 were
    // unreadable and are gone, while 同心 is back through the new value.
    EXPECT_EQ(storedMap("c-read").keys(), (QStringList{"同心", "旋转", "螺旋线"}));
}

TEST_F(CentersTest, GeometryMovesDefaultsOnly) {
    const KeySlots keys = {KeySlot{0, "G", 10, {300, 0, 20, 20}},
                           KeySlot{1, "H", 11, {340, 0, 20, 20}},
                           KeySlot{2, "Space", 44, {100, 80, 100, 20}}};
    const MusGeo geo(keys);
    const Point moved = geo.defaultCenter("冲击波", 0.45, 0.5);
    EXPECT_EQ(Centers::get("冲击波", std::string("c-geo"), &geo), moved);
    // Without this the check above would also pass if the geometry were ignored.
    EXPECT_NE(moved, (Point{0.45, 0.5}));

    Centers::set("冲击波", Point{0.1, 0.9}, "c-geo");
    EXPECT_EQ(Centers::get("冲击波", std::string("c-geo"), &geo), (Point{0.1, 0.9}));
}

// The board set on one thread must not reach another: the second thread names no board and gets
// the plain default. Each join comes before its point is read, so the captured variables need no
// lock.
TEST_F(CentersTest, BoardFromTheRenderThread) {
    Centers::set("螺旋", Point{0.2, 0.4}, "c-thread");
    Point onPlayer, onOther;
    std::thread([&] {
        RenderContext::setBoard("c-thread");
        onPlayer = Centers::get("螺旋");
    }).join();
    std::thread([&] { onOther = Centers::get("螺旋"); }).join();
    EXPECT_EQ(onPlayer, (Point{0.2, 0.4}));
    EXPECT_EQ(onOther, (Point{0.5, 0.5}));
}

TEST_F(CentersTest, ResetAll) {
    Centers::set("同心", Point{0.1, 0.1}, "c-reset");
    Centers::set("花开", Point{0.2, 0.2}, "c-reset");
    Centers::resetAll("c-reset");
    EXPECT_TRUE(storedMap("c-reset").isEmpty());
    EXPECT_FALSE(Centers::isMoved("同心", "c-reset"));

    Centers::resetAll("c-reset-none");
    // Unlike erasing a single unstored name, which writes an empty map, a reset with nothing
    // stored leaves the key absent.
    EXPECT_FALSE(stored("c-reset-none").isValid()) << "nothing to reset: nothing written";
}

// A copy replaces the target's centres and does not merge them, so an empty source clears the
// target, and 同心 disappears from the board that receives only 光线.
TEST_F(CentersTest, CopyAndMovedQueries) {
    Centers::set("同心", Point{0.1, 0.1}, "c-copy-b");
    Centers::set("花开", Point{0.2, 0.2}, "c-copy-b");
    Centers::set("旋转", Point{0.3, 0.3}, "c-copy-b");
    Centers::copy("c-copy-empty", "c-copy-b");
    EXPECT_TRUE(storedMap("c-copy-b").isEmpty());

    Centers::set("光线", Point{0.6, 0.7}, "c-copy-a");
    Centers::set("同心", Point{0.4, 0.4}, "c-copy-c");
    Centers::copy("c-copy-a", "c-copy-c");
    EXPECT_EQ(storedMap("c-copy-c").keys(), (QStringList{"光线"}));
    EXPECT_EQ(Centers::get("光线", std::string("c-copy-c")), (Point{0.6, 0.7}));

    EXPECT_TRUE(Centers::isMoved("光线", "c-copy-c"));
    EXPECT_FALSE(Centers::isMoved("同心", "c-copy-c"));
    EXPECT_TRUE(Centers::anyMoved(std::string("光线"), "c-copy-c"));
    // Without an effect name the answer is no, even though this board does have a moved centre.
    EXPECT_FALSE(Centers::anyMoved(std::nullopt, "c-copy-c"));
}

TEST_F(CentersTest, StoredFormSurvivesTheIniFile) {
    // What the program writes must read back after a restart from the real
    // settings file, types and all.
    const std::string path = (platform::dataDir() / "centers.ini").string();
    {
        auto ini = platform::makeIniSettings(path);
        QVariantMap m;
        m.insert("同心", QVariantList{0.25, 1.1});
        ini->setValue("lights.c-ini.centers", m);
    }
    // The first handle ends with its block, so this one is opened on what was written out.
    auto reopened = platform::makeIniSettings(path);
    platform::settings().setValue("lights.c-ini.centers", reopened->value("lights.c-ini.centers"));
    EXPECT_EQ(Centers::get("同心", std::string("c-ini")), (Point{0.25, 1.1}));
}

}  // namespace
}  // namespace ovik
