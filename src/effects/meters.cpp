#include "effects/meters.h"

#include <algorithm>

namespace ovik {

AudioMeter& AudioMeter::shared() {
    static AudioMeter meter;
    return meter;
}

void AudioMeter::touch() {}

bool AudioMeter::hearing() const {
    return false;
}

double AudioMeter::peek(std::span<double> bands) const {
    std::fill(bands.begin(), bands.end(), 0.0);
    return 0.0;
}

ScreenMeter& ScreenMeter::shared() {
    static ScreenMeter meter;
    return meter;
}

void ScreenMeter::touch() {}

bool ScreenMeter::moving() const {
    return false;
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
