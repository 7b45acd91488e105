#include "effects/meters.h"

#include <algorithm>

#include "boards/render_board.h"
#include "effects/demo_music.h"

namespace ovik {

AudioMeter& AudioMeter::shared() {
    static AudioMeter meter;
    return meter;
}

void AudioMeter::touch() {}

bool AudioMeter::hearing() const {
    return false;
}

Music AudioMeter::read(double t) const {
    if (!RenderContext::board()) return demo(t);
    // Nothing is captured yet, so a player sees silence. The music style
    // that will hand its tune here does not exist yet either: the frame
    // keeps the soft tune it starts with.
    return Music{};
}

Music AudioMeter::demo(double t) {
    return demoMusic(t);
}

double AudioMeter::peek(std::span<double> bands) const {
    std::fill(bands.begin(), bands.end(), 0.0);
    return 0.0;
}

ScreenMeter& ScreenMeter::shared() {
    static ScreenMeter meter;
    return meter;
}

void ScreenMeter::touch() {
    // A touch is where capture would start; with no capture in this build
    // the start fails at once and says so until the process ends.
    std::lock_guard guard(lock_);
    if (!problem_) problem_ = "打不开屏幕录制";
}

bool ScreenMeter::moving() const {
    return false;
}

ScreenFrame ScreenMeter::read(double t) const {
    return demo(t);
}

void ScreenMeter::readCells(double t, ScreenFrame& out) const {
    screenDemoCells(t, out);
}

std::optional<std::string> ScreenMeter::problem() const {
    std::lock_guard guard(lock_);
    return problem_;
}

ScreenFrame ScreenMeter::demo(double t) {
    return screenDemo(t);
}

Rgb ScreenMeter::mainColor(std::span<const float> px) {
    return screenMainColor(px);
}

GameLink& GameLink::shared() {
    static GameLink link;
    return link;
}

void GameLink::start() {}

bool GameLink::active() const {
    return false;
}

void GameLink::apply(Frame& /*frame*/, const KeySlots& /*keys*/) const {}

}  // namespace ovik
