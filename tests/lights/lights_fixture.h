#pragma once

#include <QApplication>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boards/key_activity.h"
#include "lights/lights.h"
#include "platform/files/settings.h"
#include "platform/session/sleep_watch.h"
#include "platform/threads/clock.h"
#include "platform/threads/main_queue.h"
#include "player/player_fixture.h"
#include "support/deadline.h"

namespace ovik::lightstest {

using playertest::RecordingLink;

// A controller on a test board whose player runs no thread of its own and
// sends to a recording link, with fresh settings, a sleep watch the test
// drives and the delayed main-thread jobs kept for the test to run.
class LightsFixture : public testing::Test {
  protected:
    void SetUp() override {
        platform::installSettings(platform::makeMemorySettings());
        tmp = std::filesystem::temp_directory_path() /
              ("ovik-lights-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(tmp);
        std::filesystem::create_directories(tmp);
        // The presence scans run where the test is, when asked; their
        // answers come through the main queue.
        LookSync::setPresenceScanner([](std::function<void()> scan) { scan(); });
    }

    void TearDown() override {
        // A pop-up a test left open keeps the input grab and takes the focus
        // back when it goes, in whatever test runs next: close every one.
        for (int i = 0; i < 16 && QApplication::activePopupWidget() != nullptr; ++i)
            QApplication::activePopupWidget()->close();
        // Jobs still queued for the main thread refer to these controllers.
        platform::drainMainQueue();
        made.clear();
        LookSync::setPresenceScanner({});
        LookSync::resetPresenceForTesting();
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
    }

    // A board named `id` (prefix "lights." + id + ".") with its own link;
    // its clip folder is a folder of this test unless set before. `shape`
    // sets what the board's family declares. With `presentFn`, the board is
    // present while it answers true.
    std::shared_ptr<Lights> make(const std::string& id = "kb", bool present = true,
                                 bool mono = false, const std::function<void(Board&)>& shape = {},
                                 std::function<bool()> presentFn = {}) {
        auto link = std::make_shared<RecordingLink>();
        links.push_back(link);
        auto board = playertest::makeBoard(id, [link] { return link; });
        if (!present || presentFn) {
            if (!presentFn) presentFn = [] { return false; };
            board = std::make_shared<Board>(board->id, board->title, board->keys, 0x1234, 0x5678,
                                            -1, board->prefix, [link] { return link; },
                                            std::move(presentFn));
        }
        board->mono = mono;
        if (shape) shape(*board);
        auto& s = platform::settings();
        if (!s.contains(board->prefix + "folder")) {
            s.set(board->prefix + "folder", (tmp / (id + "-gifs")).string());
        }
        Lights::Env env;
        env.player = LightPlayer::Env{&clock, &activity, false};
        // Clips are read at once, inside the step that asks for them.
        env.player.decode = [](std::function<void()> job) { job(); };
        env.sleep = &sleep;
        env.files = files;
        env.later = [this](double seconds, std::function<void()> fn) {
            later.emplace_back(seconds, std::move(fn));
        };
        auto l = Lights::make(board, env);
        made.push_back(l);
        // The first scan of the (empty) folder is in before the test acts,
        // and so is the presence of every board made so far.
        EXPECT_TRUE(testing_support::ready(l->clips.scan(), "the clip scan"));
        settlePresence();
        return l;
    }

    // A presence scan now, its answers in.
    static void settlePresence() {
        LookSync::presentBoards(0);
        platform::drainMainQueue();
    }

    // Runs the delayed jobs queued so far.
    void runLater() {
        auto jobs = std::move(later);
        later.clear();
        for (auto& [_, fn] : jobs) fn();
    }

    static platform::Settings& S() { return platform::settings(); }

    platform::FakeClock clock;
    KeyActivity activity{clock};
    platform::FakeSleepWatch sleep;
    std::vector<std::pair<double, std::function<void()>>> later;
    // Where the controllers made next read their files: in place unless
    // the test routes the reads elsewhere; the answers come through the
    // main queue all the same.
    std::function<void(std::function<void()>)> files = [](std::function<void()> read) { read(); };
    std::vector<std::shared_ptr<RecordingLink>> links;
    std::vector<std::shared_ptr<Lights>> made;
    std::filesystem::path tmp;
};

// An ambient effect of the catalogue by name.
inline ReactiveEffect effectNamed(const std::string& name) {
    for (const ReactiveEffect& e : LightsCatalog::allReactives()) {
        if (e.name == name) return e;
    }
    ADD_FAILURE() << "no effect " << name;
    return {};
}

// The first ambient effect that is neither music nor key-press driven.
inline ReactiveEffect plainAmbient() {
    for (const ReactiveEffect& e : ReactiveEffect::ambientAll()) {
        if (e.ambient && !e.music) return e;
    }
    ADD_FAILURE() << "no plain ambient effect";
    return {};
}

// A clip whose every frame is one colour, without a file.
inline std::shared_ptr<const Effect> solidClip(const std::string& name, uint8_t level) {
    return std::make_shared<const Effect>(
        name, "/nonexistent/" + name + ".gif", 2, std::vector<double>{0.1, 0.1},
        [level](const Transform&, const KeySlots&, bool onlyFirst) {
            return std::vector<Frame>(onlyFirst ? 1 : 2, Frame(kFrameBytes, level));
        });
}

}  // namespace ovik::lightstest
