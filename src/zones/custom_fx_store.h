#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zones/zone_core.h"
#include "effects/effect_list_key.h"
#include "effects/reactive_effect.h"
#include "presets/custom_def.h"
#include "platform/files/bounded_file.h"
#include "platform/files/store_file.h"
#include "presets/store_writer.h"

namespace ovik {

// The user's custom zoned effects, kept in "customfx.json" (a custom-only
// preset document) and published as effects named "我的:" + name.
//
// Definitions change on the main thread only; `lock` guards the change
// counter and the two effect-list caches, which player threads never touch.
// Writes are atomic; a file that cannot be used is moved aside under a dated
// name and logged before the list starts empty, and when it cannot be moved
// the store never writes over it. Definitions that do not read are skipped
// and named, and the file is copied aside before the first write. Damage is
// noted for the user (StoreFile::noteDamage, store "customfx"). The file
// never passes maxBytes, the cap its reader reads up to: a change that would
// is refused and the list stays as it was.
class CustomFxStore {
  public:
    explicit CustomFxStore(std::filesystem::path file);

    static constexpr size_t maxBytes = platform::fileCap::customFxStore;
    static constexpr const char* damageKey = "customfx";
    static constexpr const char* damageWhat = "分区灯效";
    static std::string fullText();
    // The file's bytes for a list of definitions; any thread.
    static QByteArray encode(const std::vector<CustomDef>& defs);
    // install() on a list: the name the definition is found or stored
    // under in `defs`; any thread.
    static std::string installInto(std::vector<CustomDef>& defs, const CustomDef& d);
    // After an import wrote `written` (the definitions at version
    // `startedAt` with `installed` put in): the list becomes what was
    // written; when the list changed meanwhile, the installed definitions
    // are put into it again and it is written once more.
    void adoptImport(const std::vector<CustomDef>& installed, std::vector<CustomDef> written,
                     int startedAt, const StoreWriter& writer, const StoreFile::WriteResult& write);
    StoreWriter writer() const { return writer_; }

    // The one store on the data folder's "customfx.json", read by
    // loadShared() when the program called it, else on first use; it
    // follows renamed light shows and tells the preset store about replaced
    // definitions.
    static CustomFxStore& shared();
    // Reads the one store's file on the store's queue ("ovik.customfx"), so
    // that the GUI thread never reads it: the program calls this once at the
    // start, before the GUI is built. Later calls do nothing.
    static void loadShared();

    static constexpr const char* prefix = "我的:";
    static constexpr const char* group = "我的灯效";

    // What the store tells when a definition was stored in place of a name.
    std::function<void(const std::string& oldName, const CustomDef& def)> onReplaced;

    std::set<std::string> names() const;
    const std::vector<CustomDef>& defs() const { return defs_; }
    std::optional<CustomDef> def(const std::string& name) const;
    std::string put(const CustomDef& d, const std::optional<std::string>& replacing);
    // The editor's save: as put(), but when the file cannot be written the
    // store keeps the list it had (the definition is not stored, nobody is
    // told of a replacement) and the outcome says why; the caller keeps the
    // user's work.
    struct Stored {
        std::string name;
        StoreFile::WriteResult write;
        bool ok() const { return write.ok(); }
    };
    [[nodiscard]] Stored store(const CustomDef& d, const std::optional<std::string>& replacing);
    void remove(const std::string& name);
    std::optional<std::string> duplicate(const std::string& name);
    std::string install(const CustomDef& d);
    void renameZoneEffect(const std::string& from, const std::string& to);

    static std::optional<std::string> displayName(const std::string& effectName);
    static const std::vector<ReactiveEffect>& zoneEffects();
    static std::optional<ReactiveEffect> zoneEffect(const std::string& name);
    static bool zoneKnown(const std::string& name);
    static ReactiveEffect makeEffect(const CustomDef& d);
    static std::vector<ZKey> zkeys(const KeySlots& keys);

    std::vector<ReactiveEffect> effects();
    std::vector<ReactiveEffect> merged(const std::vector<ReactiveEffect>& list);
    int version() const;

    void load();
    // The file this store found it could not use in this run, none while
    // every file read was good.
    const std::optional<StoreFile::Damage>& damage() const { return damage_; }
    StoreFile::WriteResult save();
    const std::filesystem::path& file() const { return file_; }
    // Why the last write of the list failed, none once a later one went
    // through (it writes the whole list, the changes that failed with it).
    // A damaged file left in place is told by damage() instead.
    const std::optional<std::string>& writeProblem() const { return writeProblem_; }
    // How many times the file was written (tests tell a write from none).
    int writes() const { return writes_; }

  private:
    // Names the definition and puts it in place of `replacing` or first;
    // the definition as stored. Nothing is written.
    CustomDef place(const CustomDef& d, const std::optional<std::string>& replacing);

    void takeWriter(const StoreWriter& w);
    void noteDamage();

    std::filesystem::path file_;
    std::vector<CustomDef> defs_;
    StoreWriter writer_;
    // The last file this store found damaged in this run; kept after the
    // file went aside, so the user can be told where it is.
    std::optional<StoreFile::Damage> damage_;
    std::optional<std::string> writeProblem_;
    int writes_ = 0;

    mutable std::mutex lock_;  // guards version_, cache_ and mergedCache_
    int version_ = 0;
    struct Cache {
        int v;
        std::vector<ReactiveEffect> list;
    };
    std::optional<Cache> cache_;
    struct Merged {
        int v;
        EffectListKey input;
        std::vector<ReactiveEffect> list;
    };
    std::optional<Merged> mergedCache_;
};

// An effect list followed by the stored zoned effects and then the light
// shows: the lists a board offers. Cached by the stores against their versions.
std::vector<ReactiveEffect> withStoredEffects(const std::vector<ReactiveEffect>& list);

// An effect the stores keep (a light show or a zoned effect) by its effect
// name, for resuming a board; none for any other name.
std::optional<ReactiveEffect> storedEffect(const std::string& name);

}  // namespace ovik
