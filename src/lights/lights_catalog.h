#pragma once

#include <string>
#include <vector>

#include "effects/reactive_effect.h"
#include "player/mono_filter.h"

namespace ovik {

// The effect lists every lights controller shares. Main thread.
struct LightsCatalog {
    // The kind prefixes of a remembered effect ("last"); a clip has none.
    static constexpr const char* kReactivePrefix = "反应式:";
    static constexpr const char* kBarPrefix = "柱状:";
    // The browser's list views and category keys.
    static const std::vector<std::string>& views();
    static const std::vector<std::string>& cats();
    // Effects usable as the key-press overlay: the key-press catalogue less
    // the effects that make no sense on top of another.
    static const std::vector<ReactiveEffect>& allOverlays();
    // The key-press catalogue followed by the ambient one.
    static const std::vector<ReactiveEffect>& allReactives();
    // Gives the shared single-colour filter the program's ambient catalogue
    // and version; once, before a single-colour board's first scoring.
    static void installMonoHooks();
    // What the single-colour filter scores and under which version its
    // scores are cached: the ambient catalogue of this program.
    static MonoFilter::Hooks monoHooks();
};

}  // namespace ovik
