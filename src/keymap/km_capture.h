#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keymap/km_config.h"

namespace ovik {

namespace platform {
class Settings;
}

// Decides one key, or one key with modifiers, from the raw key events that
// arrive while an editor waits for a key. Lives for one capture.
class KMCapture {
  public:
    enum class Mode { single, combo };
    enum class Kind { down, up, flags };

    struct Result {
        enum class Type { done, cancel };
        Type type = Type::done;
        int64_t usage = 0;
        std::vector<std::string> mods;  // in the order of KMMods::all()
        static Result doneWith(int64_t usage, std::vector<std::string> mods = {}) {
            return Result{Type::done, usage, std::move(mods)};
        }
        static Result cancelled() { return Result{Type::cancel, 0, {}}; }
        bool operator==(const Result&) const = default;
    };

    explicit KMCapture(Mode mode) : mode(mode) {}

    // One event; none while undecided.
    std::optional<Result> feed(Kind kind, int64_t usage, uint64_t rawFlags, bool rep);

    const Mode mode;
    std::vector<int64_t> held;          // modifiers down, in press order
    std::optional<int64_t> pendingMod;  // single mode: a modifier that may be tapped alone
};

// Turns the raw key events of a macro recording into macro steps. Keys that
// were already down when the recording started give nothing until they have
// been released.
class KMRecorder {
  public:
    using Kind = KMCapture::Kind;

    explicit KMRecorder(std::vector<int64_t> heldAtStart);

    // One event; a step (without delay) or none.
    std::optional<KMStep> feed(Kind kind, int64_t usage, uint64_t rawFlags, bool rep);

    // A modifier pressed and released just before a key, instead of held
    // with it: (modifier, key) of the first such run of three steps.
    static std::optional<std::pair<int64_t, int64_t>> looseCombo(const std::vector<KMStep>& steps);

    std::vector<int64_t> held;
};

// The modifier name of a modifier usage ("ctrl", "shift", "alt", "cmd"); none
// for any other usage.
std::optional<std::string> kmModName(int64_t usage);

// Switches the desktop's global shortcuts off while keys are recorded, so
// they reach the recorder, and back on afterwards (also at the next start
// after a crash, from the mode kept in the settings).
class KMHotkeyGuard {
  public:
    using Get = std::function<std::optional<uint32_t>()>;
    using Set = std::function<bool(uint32_t)>;

    static constexpr const char* flagKey = "keymap.hotkeysSavedMode";

    // `store` null: the process's settings.
    KMHotkeyGuard(Get get, Set set, platform::Settings* store = nullptr);

    bool active() const { return count > 0; }
    void begin();
    void end();
    void forceRestore();
    void recoverAfterCrash();

    std::function<void(const std::string&)> log = [](const std::string&) {};
    int count = 0;
    std::optional<uint32_t> saved;

  private:
    void restore();
    platform::Settings& store() const;

    Get get_;
    Set set_;
    platform::Settings* store_;
};

// The desktop's global-shortcut switch. This desktop offers no such switch
// to programs: `available` is false and the shared guard reads no mode, so
// it switches nothing off and has nothing to restore; its bookkeeping (and
// the crash recovery of a mode a run may have kept) works all the same.
namespace KMHotkeys {
bool available();
KMHotkeyGuard& shared();
}  // namespace KMHotkeys

// Where key captures and macro recordings get their key events: it pauses the
// remapping, switches the shortcuts off and takes the event tap's events
// through its record sink (always delivered on the main thread), turning each
// virtual key code into a usage and dropping keys without one.
class KMKeyFeed {
  public:
    using Kind = KMCapture::Kind;
    // The tap's record sink: kind (0 down, 1 up, 2 flags), vk, flags, repeat.
    using Sink = std::function<void(Kind, int64_t vk, uint64_t flags, bool rep)>;
    using Feed = std::function<void(Kind, int64_t usage, uint64_t flags, bool rep)>;

    struct Hooks {
        std::function<void(Sink)> setSink;  // installs (or, empty, removes) the sink
        std::function<void()> tapStart;
        std::function<void(bool)> pause;  // remapping paused while on
        KMHotkeyGuard* guard = nullptr;
    };

    explicit KMKeyFeed(Hooks hooks) : hooks_(std::move(hooks)) {}
    static KMKeyFeed& shared();

    // Starts handing events to `feed` (a running capture is ended first).
    void begin(Feed feed);
    void end();
    bool active() const { return on_; }

    // A key or combination: `done` gets the result once decided, after the
    // capture has ended.
    void captureKey(KMCapture::Mode mode, std::function<void(const KMCapture::Result&)> done);
    // A macro recording: every step goes to `step` until end().
    void recordMacro(std::vector<int64_t> heldAtStart, std::function<void(const KMStep&)> step);

  private:
    Hooks hooks_;
    bool on_ = false;
    uint64_t session_ = 0;
};

}  // namespace ovik
