#include "effects/meters.h"

namespace ovik {

AudioMeter& AudioMeter::shared() {
    static AudioMeter meter;
    return meter;
}

void AudioMeter::touch() {}

bool AudioMeter::hearing() const {
    return false;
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
