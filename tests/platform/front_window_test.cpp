#include "platform/front_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace ovik::platform {
namespace {

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(FrontWindows, WithoutADisplayThereIsNoWindowAndNoScreen) {
    for (const char* display : {static_cast<const char*>(nullptr), "", ":4711"}) {
        ScopedEnv env("DISPLAY", display);
        auto x11 = makeX11FrontWindows();
        EXPECT_FALSE(x11->front()) << (display ? display : "(unset)");
        EXPECT_TRUE(x11->screens().empty()) << (display ? display : "(unset)");
    }
}

TEST(FrontWindows, TheInstalledServiceCanBeReplacedAndPutBack) {
    auto fake = std::make_shared<FakeFrontWindowService>();
    fake->setFront(FrontWindow{.pid = 9, .app = "Game", .width = 10, .height = 20});
    installFrontWindows(fake);
    EXPECT_EQ(frontWindows(), fake);
    EXPECT_EQ(frontWindows()->front()->app, "Game");
    installFrontWindows(nullptr);
    EXPECT_NE(frontWindows(), fake);
}

}  // namespace
}  // namespace ovik::platform
