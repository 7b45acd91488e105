#pragma once

#include <functional>

namespace ovik {

// What every lights controller of the process shares: the windows'
// appearance and the music meter's audio application filter. Main thread.
struct LightsProcess {
    enum class Appearance { system, light, dark };
    // Reads "lights.theme" and hands the appearance to the installed
    // applier (the theme of the windows).
    static Appearance applyTheme();
    static void setAppearanceApplier(std::function<void(Appearance)> f);

    // Hands the audio application filter to the music meter. The program
    // does so once when the first controller is made and again after every
    // change of the settings (the two keys may be written anywhere).
    static void applyAudioFilter();
    // The process's one audio filter follower (see applyAudioFilter).
    static void followAudioFilter();
};

}  // namespace ovik
