#pragma once

#include <mutex>

#include "platform/audio/audio_capture.h"

namespace ovik::platform {

// The capture of tests: samples arrive only when a test feeds them, on the
// test's own thread. It can be told to fail its start the way a missing
// sound server does.
class FeederCapture final : public AudioCapture {
  public:
    [[nodiscard]] bool start(Sink sink, std::string& error) override;
    void stop() override;
    std::optional<std::string> defaultOutput() override;
    std::vector<Stream> streams() override;
    [[nodiscard]] bool startStreams(Sink sink, const std::vector<uint32_t>& ids,
                                    std::string& error) override;

    // The streams the fake server plays.
    void setStreams(std::vector<Stream> s);
    // The streams of the last startStreams(), empty after a plain start().
    std::vector<uint32_t> heard() const;

    // Hands samples to the running sink; false when not started.
    bool feed(std::span<const float> mono, double rate = 48000);

    // The text start() fails with; absent lets it succeed.
    void failWith(std::optional<std::string> error);
    void setDefaultOutput(std::optional<std::string> name);
    bool running() const;
    int starts() const;
    int stops() const;

  private:
    mutable std::mutex mu_;  // guards every field below
    Sink sink_;
    bool running_ = false;
    int starts_ = 0;
    int stops_ = 0;
    std::optional<std::string> fail_;
    std::optional<std::string> output_ = std::string("sim-output");
    std::vector<Stream> streams_;
    std::vector<uint32_t> heard_;
};

}  // namespace ovik::platform
