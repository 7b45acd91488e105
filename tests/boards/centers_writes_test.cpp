// How often the centre store writes the user defaults: once per name for a
// reset or a copy, never when there is nothing to change.
#include <gtest/gtest.h>

#include <QVariantMap>

#include "boards/centers.h"
#include "platform/files/settings.h"

namespace ovik {
namespace {

class CentersWritesTest : public testing::Test {
  protected:
    void SetUp() override {
        for (const std::string& k : platform::settings().keys()) {
            if (k.starts_with("lights.cw-")) platform::settings().remove(k);
        }
        Centers::forgetForTesting();
    }

    // Settings writes made while `f` runs.
    template <typename F>
    static uint64_t writesDuring(F&& f) {
        const uint64_t before = platform::settings().generation();
        f();
        return platform::settings().generation() - before;
    }

    static QVariantMap stored(const std::string& board) {
        return platform::settings().value("lights." + board + ".centers").toMap();
    }
};

TEST_F(CentersWritesTest, ResetAllWritesOncePerMovedCentre) {
    Centers::set("同心", Point{0.1, 0.2}, "cw-two");
    Centers::set("花开", Point{0.3, 0.4}, "cw-two");
    EXPECT_EQ(writesDuring([] { Centers::resetAll("cw-two"); }), 2u);
    EXPECT_TRUE(platform::settings().contains("lights.cw-two.centers"));
    EXPECT_TRUE(stored("cw-two").isEmpty());
    EXPECT_EQ(Centers::get("同心", std::string("cw-two")), (Point{0.5, 0.5}));

    EXPECT_EQ(writesDuring([] { Centers::resetAll("cw-none"); }), 0u);
    EXPECT_FALSE(platform::settings().contains("lights.cw-none.centers"));
}

TEST_F(CentersWritesTest, CopyWritesOncePerNameOfEitherBoard) {
    Centers::set("同心", Point{0.1, 0.1}, "cw-b");
    Centers::set("花开", Point{0.2, 0.2}, "cw-b");
    Centers::set("旋转", Point{0.3, 0.3}, "cw-b");
    EXPECT_EQ(writesDuring([] { Centers::copy("cw-empty", "cw-b"); }), 3u);
    EXPECT_TRUE(stored("cw-b").isEmpty());
    EXPECT_FALSE(platform::settings().contains("lights.cw-empty.centers"))
        << "the source is only read";

    EXPECT_EQ(writesDuring([] { Centers::copy("cw-empty", "cw-empty2"); }), 0u);

    // Two names on the source, one other on the target: three names, three
    // writes; the target ends with exactly the source's entries.
    Centers::set("光线", Point{0.6, 0.7}, "cw-a");
    Centers::set("螺旋", Point{1.1, -0.1}, "cw-a");
    Centers::set("同心", Point{0.4, 0.4}, "cw-c");
    EXPECT_EQ(writesDuring([] { Centers::copy("cw-a", "cw-c"); }), 3u);
    EXPECT_EQ(stored("cw-c"), stored("cw-a"));
    EXPECT_EQ(Centers::get("螺旋", std::string("cw-c")), (Point{1.1, -0.1}));
}

TEST_F(CentersWritesTest, EverySetWritesTheWholeMapEvenUnchanged) {
    Centers::set("同心", Point{0.25, 0.25}, "cw-same");
    EXPECT_EQ(writesDuring([] { Centers::set("同心", Point{0.25, 0.25}, "cw-same"); }), 1u);
    EXPECT_EQ(writesDuring([] { Centers::set("花开", std::nullopt, "cw-same"); }), 1u);
    EXPECT_EQ(stored("cw-same").keys(), (QStringList{"同心"}));
}

}  // namespace
}  // namespace ovik
