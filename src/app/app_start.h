#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "app/app.h"
#include "app/app_env.h"
#include "app/instance_channel.h"
#include "boards/board_shelf.h"

namespace ovik {

// The tray application's start once the event loop runs. The board
// catalogue reads each board's calibration file, which is file input and a
// slow disk or a home on a network share can hold up: it is read on a queue,
// and the App is built and launched on the main thread when it is in, the
// main thread meanwhile free for its events (a termination signal among
// them). What the single-instance channel hands over before the App is up
// waits, and is served in the order it came as soon as the App has launched.
class AppStart final : public QObject {
    Q_OBJECT

  public:
    struct Steps {
        // Reads the catalogue; where `offMain` runs it.
        std::function<BoardShelf::Layout()> read;
        // Runs the read away from the main thread; null: the catalogue's
        // queue.
        std::function<void(std::function<void()>)> offMain;
        // The App's environment for the catalogue read. Main thread.
        std::function<AppEnv(BoardShelf::Layout)> env;
        // True once the run is ending: a catalogue that comes then builds
        // nothing. Null: never.
        std::function<bool()> ending;
        // Runs once the App is built, right before its launch sequence.
        std::function<void(App&)> built;
    };

    AppStart(InstanceChannel& channel, Steps steps, QObject* parent = nullptr);
    ~AppStart() override;

    AppStart(const AppStart&) = delete;
    AppStart& operator=(const AppStart&) = delete;

    // Hands the read to its queue and returns. Main thread, once.
    void begin();
    // The App once it is built; null before.
    App* app() const { return app_.get(); }

  private:
    struct Alive;
    // The catalogue is in. Main thread.
    void boardsIn(BoardShelf::Layout layout);
    // Hands `m` to the App once it has launched; keeps it until then.
    void serve(const InstanceChannel::Message& m);
    void act(const InstanceChannel::Message& m);

    Steps steps_;
    std::unique_ptr<App> app_;
    // What came over the channel before the App had launched, oldest first.
    std::vector<InstanceChannel::Message> waiting_;
    bool serving_ = false;
    // Tells the read's answer whether this object still takes it.
    std::shared_ptr<Alive> alive_;
};

}  // namespace ovik
