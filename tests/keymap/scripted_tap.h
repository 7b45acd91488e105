#pragma once

// What the key tap's tests share: a tap over a scripted key source and a
// recording sink, on a test clock and without its watchdog thread.
#include <functional>
#include <memory>

#include "platform/threads/clock.h"
#include "platform/input/keytap.h"
#include "platform/input/keytap_fake.h"

namespace ovik::testing_support {

// Puts the recording sink behind another virtual keyboard (one that is slow,
// say); none: the recording sink itself.
using SinkWrap =
    std::function<std::unique_ptr<platform::KeySink>(std::unique_ptr<platform::RecordingKeySink>)>;
// The same for the scripted keyboards (ones slow to close, say).
using SourceWrap = std::function<std::unique_ptr<platform::KeySource>(
    std::unique_ptr<platform::ScriptedKeySource>)>;

// The tap maker for `Tap::Env::makeTap`; each tap it makes hands the states
// of its source and sink to `src` and `out`, which must outlive it.
inline auto scriptedTapMaker(platform::Clock& clock,
                             std::shared_ptr<platform::ScriptedKeySource::State>& src,
                             std::shared_ptr<platform::RecordingKeySink::State>& out,
                             SinkWrap wrap = {}, SourceWrap wrapSource = {}) {
    return [&clock, &src, &out, wrap = std::move(wrap),
            wrapSource = std::move(wrapSource)](platform::KeyTapHandler& h) {
        auto source = std::make_unique<platform::ScriptedKeySource>();
        auto sink = std::make_unique<platform::RecordingKeySink>();
        src = source->state();
        out = sink->state();
        platform::KeyTap::Options o;
        o.clock = &clock;
        o.watchdogThread = false;
        std::unique_ptr<platform::KeySink> used;
        if (wrap) {
            used = wrap(std::move(sink));
        } else {
            used = std::move(sink);
        }
        std::unique_ptr<platform::KeySource> from;
        if (wrapSource) {
            from = wrapSource(std::move(source));
        } else {
            from = std::move(source);
        }
        return std::make_unique<platform::KeyTap>(std::move(from), std::move(used), h, o);
    };
}

}  // namespace ovik::testing_support
