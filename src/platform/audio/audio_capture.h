#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ovik::platform {

// What the computer plays, as mono float samples: the default output's
// monitor, the mean of its first two channels. One capture runs at a time.
class AudioCapture {
  public:
    // Receives each block of mono samples and their rate in Hz on the
    // capture's own thread (one thread per run, never the caller of start()).
    using Sink = std::function<void(std::span<const float> mono, double rate)>;

    virtual ~AudioCapture() = default;

    // Connects and starts delivering to `sink`. Gives up after a few seconds
    // at most; on failure `error` says why and nothing runs.
    [[nodiscard]] virtual bool start(Sink sink, std::string& error) = 0;
    // Ends the run; `sink` is not called any more once this returns. Does
    // nothing when not started.
    virtual void stop() = 0;
    // The name of the current default output, absent when it cannot be read
    // (also while not started).
    virtual std::optional<std::string> defaultOutput() = 0;

    // One stream the sound server plays for an application.
    struct Stream {
        uint32_t id = 0;      // the server's stream number
        int32_t pid = 0;      // the playing process, 0 when unknown
        std::string app;      // the application's identifier, empty when unknown
        bool output = false;  // it is playing right now (not paused)
    };
    // The streams applications play now, in the server's order; empty when
    // the server cannot be asked. May wait up to a few seconds.
    virtual std::vector<Stream> streams() { return {}; }
    // Like start(), but hears only the given streams, mixed; false with
    // `error` when none of them can be opened.
    [[nodiscard]] virtual bool startStreams(Sink sink, const std::vector<uint32_t>& ids,
                                            std::string& error) {
        (void)sink;
        (void)ids;
        error = "不能只听指定的软件";
        return false;
    }
};

// The sound-server backend (PulseAudio, or PipeWire through its PulseAudio
// service).
std::shared_ptr<AudioCapture> makePulseCapture();

// The capture the program's music meter uses: the sound-server backend unless
// another one was installed before the first call (tests install a feeder).
std::shared_ptr<AudioCapture> systemAudioCapture();
void installAudioCapture(std::shared_ptr<AudioCapture> capture);

}  // namespace ovik::platform
