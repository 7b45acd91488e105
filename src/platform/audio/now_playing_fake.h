#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "platform/audio/now_playing.h"

namespace ovik::platform {

// A media player the test plays: readings are pushed by hand; the test sees
// how often the reader was started and stopped.
class FakeNowPlayingSource final : public NowPlayingSource {
  public:
    struct Player {
        int starts = 0;
        int stops = 0;
        bool running = false;
        Update update;
        // Hands a reading to the follower, as the reader would on the main
        // thread; nothing happens while it is stopped.
        void play(std::optional<MediaReading> r) const {
            if (running && update) update(std::move(r));
        }
    };

    explicit FakeNowPlayingSource(std::shared_ptr<Player> player) : player_(std::move(player)) {}
    ~FakeNowPlayingSource() override { stop(); }

    void start(Update update) override {
        if (player_->running) return;
        ++player_->starts;
        player_->running = true;
        player_->update = std::move(update);
    }
    void stop() override {
        if (!player_->running) return;
        ++player_->stops;
        player_->running = false;
        player_->update = {};
    }

  private:
    std::shared_ptr<Player> player_;
};

}  // namespace ovik::platform
