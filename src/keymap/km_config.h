#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovik {

namespace platform {
class Clock;
}

// The keymap configuration: plain values, copied freely between threads; no
// operation here locks, reads a file or touches a device. The engine owns the
// one live configuration; the tap and macro threads get immutable copies.

// One step of a macro.
struct KMStep {
    int64_t usage = 0;                             // HID keyboard-page usage
    std::optional<std::vector<std::string>> mods;  // modifier names held with the key
    std::optional<int64_t> delay;                  // milliseconds
    std::optional<std::string> edge;               // "down": press only, "up": release only

    bool operator==(const KMStep& o) const;
    // The caption of the step ("Ctrl+A", "左 Shift 按下", "A 松开").
    std::string text() const;
};

// How a macro key repeats.
struct KMRepeat {
    std::string mode = "count";  // "count", "toggle" or "hold"
    std::optional<int64_t> count;

    bool operator==(const KMRepeat& o) const;
    // How many passes a "count" macro makes (1 to 999); none for the looping
    // modes.
    std::optional<int64_t> passes() const;
    // The caption ("重复 3 次", "按住循环", "循环,再按停止").
    std::string title() const;
};

// What one key does.
struct KMAction {
    std::string type;  // "key", "combo", "media", "app", "macro", "ovik", "disable", or any text
    std::optional<int64_t> usage;                  // "key", "combo"
    std::optional<std::vector<std::string>> mods;  // "combo"
    std::optional<std::string> media;              // "media": id of a media key
    std::optional<std::vector<KMStep>> steps;      // "macro" of older files: inline steps
    std::optional<int64_t> interval;               // "macro" of older files: ms between steps
    // "app": the application to open. Kept as data: it is opened as a path
    // and never handed to a shell.
    std::optional<std::string> path;
    std::optional<std::string> action;   // "ovik": lighting command id
    std::optional<std::string> macroId;  // "macro": id of a library macro
    std::optional<KMRepeat> repeat;      // "macro": absent runs once

    bool operator==(const KMAction& o) const;
    // Every type but "key" needs the event tap.
    bool needsTap() const { return type != "key"; }
    // The library name of `macroId` through KMMacroNames; none when either
    // is missing.
    std::optional<std::string> macroName() const;
    // The long caption (keymap window, cheat sheet, log lines).
    std::string title() const;
    // The key-cap caption.
    std::string shortTitle() const;
};

// One macro of the library.
struct KMMacroDef {
    std::string id;
    std::string name;
    std::vector<KMStep> steps;
    std::optional<int64_t> interval;  // ms between steps; absent: the default

    bool operator==(const KMMacroDef& o) const;

    // A fresh id: "m", the time in ms since 1970 in base 36, a random number
    // 0..1295 in base 36.
    static std::string newID();
    static std::string newID(const platform::Clock& clock);
    static std::string newID(int64_t epochMs, int random);
};

// Milliseconds between macro steps when a macro gives none.
inline constexpr int64_t kmDefaultInterval = 10;
// The step interval to play: the default when absent, zero or negative (a
// hand-edited file must not make a macro spin without pause).
int64_t kmEffectiveInterval(std::optional<int64_t> interval);

// Actions keyed by the decimal text of the source key's HID usage.
using KMActionMap = std::map<std::string, KMAction>;

// The remapping of one keyboard, one model, or ("*") every keyboard.
struct KMProfile {
    std::string id;
    std::string name;
    std::optional<int64_t> vendorId;
    std::optional<int64_t> productId;
    std::optional<int64_t> locationId;
    std::optional<int64_t> layerKey;  // usage of the Fn-layer key
    KMActionMap base;
    KMActionMap fn;
    std::optional<std::string> layoutMode;  // "mac" or "win"

    bool operator==(const KMProfile& o) const;
    // No key remapped (layer key and layout mode not looked at).
    bool isEmpty() const { return base.empty() && fn.empty(); }
    // No setting at all.
    bool isBlank() const { return isEmpty() && !layerKey && !layoutMode; }
};

// A key of `base` or `fn` as a usage: optional sign, digits only, no
// overflow; none otherwise.
std::optional<int64_t> kmParseKey(const std::string& key);
// The key text of a usage.
std::string kmKeyText(int64_t usage);

// The whole configuration, as stored in "keymap.json".
struct KMConfig {
    std::string format = "ovik-keymap";
    int64_t version = 1;
    bool enabled = false;
    bool clearOnQuit = true;
    std::vector<KMProfile> profiles;
    std::optional<std::string> model;    // export files only
    std::optional<std::string> modelId;  // export files only
    std::optional<std::vector<KMMacroDef>> macros;

    bool operator==(const KMConfig& o) const;

    // The first library macro with that id.
    std::optional<KMMacroDef> macro(const std::optional<std::string>& id) const;
    // What the performer runs: a library reference carries the macro's steps
    // and interval; none when it names no library macro. A macro interval of
    // zero or less comes out absent (the default interval).
    std::optional<KMAction> resolve(const KMAction& action) const;
    // Moves every inline macro into the library; how many moved.
    int64_t migrateInlineMacros();
    int64_t migrateInlineMacros(const std::function<std::string()>& newID);
    // (profile name, key label) of every key that refers to macro `id`.
    std::vector<std::pair<std::string, std::string>> uses(const std::string& id) const;
    // Removes the macro and every key that refers to it.
    void deleteMacro(const std::string& id);
    // Puts `p` in place of the profile with its id, or adds it at the end.
    void putProfile(const KMProfile& p);
    // The paths of every "app" action (base and Fn layer of every profile),
    // so an import can show what it would open before it is kept.
    std::vector<std::string> appPaths() const;
};

// The one process-wide macro-name slot. Read from the main, tap and macro
// threads; replaced as a whole. Whoever fills it must answer from data that
// cannot change under the reader (the engine answers from an immutable copy
// of its configuration).
namespace KMMacroNames {
using Lookup = std::function<std::optional<std::string>(const std::string& id)>;
void set(Lookup lookup);
// A copy of the current function (empty when none is set).
Lookup get();
// The name the slot answers for `id`; none when the slot is empty.
std::optional<std::string> name(const std::string& id);
}  // namespace KMMacroNames

}  // namespace ovik
