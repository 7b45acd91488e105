// The K99's lights controller with its page, for the page benches: a board
// of the catalogue's K99 whose link takes every frame and shows it nowhere,
// on a fake clock, with nothing scheduled for later.
#pragma once

#include <QCoreApplication>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/board_list.h"
#include "boards/board.h"
#include "boards/frame_link.h"
#include "boards/key_activity.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "platform/session/sleep_watch.h"
#include "platform/threads/clock.h"

namespace ovik::bench {

// Takes every frame and shows it nowhere, as a keyboard link would.
class SinkLink final : public FrameLink {
  public:
    bool connected() const override { return true; }
    bool send(const Frame&) override { return true; }
    void release() override {}
};

struct K99Page {
    platform::FakeClock clock;
    KeyActivity activity{clock};
    platform::FakeSleepWatch sleep;
    std::shared_ptr<Lights> lights;

    // False when the catalogue has no K99.
    bool make() {
        std::shared_ptr<const Board> k99;
        for (const auto& b : lightBoards()) {
            if (b->id == "k99") k99 = b;
        }
        if (!k99) return false;
        auto link = std::make_shared<SinkLink>();
        auto board = std::make_shared<Board>(
            k99->id, k99->title, k99->keys, 0x1234, 0x5678, -1, k99->prefix,
            [link] { return link; }, [] { return true; });
        Lights::Env env;
        env.player = LightPlayer::Env{&clock, &activity, false};
        env.sleep = &sleep;
        env.later = [](double, std::function<void()>) {};
        lights = Lights::make(board, env);
        return true;
    }

    // The page open as the user meets it: playing "极光", its window at the
    // size of a laptop's screen and drawn once. False as make().
    bool makeShown() {
        if (!make()) return false;
        for (const auto& e : ReactiveEffect::ambientAll()) {
            if (e.name == "极光") lights->activate(e);
        }
        lights->opener.showPreview();
        lights->page->window()->resize(1315, 760);
        QCoreApplication::processEvents();
        return true;
    }
};

}  // namespace ovik::bench
