#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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

namespace platform {
class SerialQueue;
}

// The user's custom zoned effects, kept in "customfx.json" (a custom-only
// preset document) and published as effects named "我的:" + name.
//
// Definitions change on the main thread only (the start's load aside);
// `lock_` guards the change counter and the two effect-list caches, which
// player threads never touch.
//
// Every change lands in memory at once and reaches the file on the store's
// queue ("ovik.customfx" for the one store): one atomic write of the whole
// list, the latest only (changes made while a write runs fold into the
// next), so the GUI thread neither encodes nor writes the file. How each
// write went comes back to the main thread (writeProblem(), and the
// editor's save is told through its callback).
//
// A file that cannot be used is moved aside under a dated name and logged
// before the list starts empty, and when it cannot be moved the store never
// writes over it. Definitions that do not read are skipped and named, and
// the file is copied aside before the first write. Damage is noted for the
// user (StoreFile::noteDamage, store "customfx"). The file never passes
// maxBytes, the cap its reader reads up to: the store keeps the bytes each
// definition takes in the file, so a change that would pass it is refused
// before anything changes, and the writer refuses such bytes too.
class CustomFxStore {
  public:
    // `queue`: where the file is written; none: a queue of the store's own,
    // drained when the store goes (every change made by then is written).
    explicit CustomFxStore(std::filesystem::path file, platform::SerialQueue* queue = nullptr);
    ~CustomFxStore();
    CustomFxStore(const CustomFxStore&) = delete;
    CustomFxStore& operator=(const CustomFxStore&) = delete;

    static constexpr size_t maxBytes = platform::fileCap::customFxStore;
    static constexpr const char* damageKey = "customfx";
    static constexpr const char* damageWhat = "分区灯效";
    static std::string fullText();
    // The file's bytes for a list of definitions; any thread.
    static QByteArray encode(const std::vector<CustomDef>& defs);
    // What one definition adds to the file's size (it and its separator);
    // any thread.
    static size_t entryBytes(const CustomDef& d);
    // The size of the file for the list in memory, from what each
    // definition was measured to take.
    size_t fileBytes() const;
    // install() on a list: the name the definition is found or stored
    // under in `defs`; any thread.
    static std::string installInto(std::vector<CustomDef>& defs, const CustomDef& d);

    // Told the outcome of a write, on the main thread.
    using Written = std::function<void(const StoreFile::WriteResult&)>;
    // An import's zoned effects: `written` (the definitions at version
    // `startedAt` with `installed` put in) is written on the store's queue,
    // in order with the other writes; on the main thread the list then
    // becomes what was written, or, when it changed meanwhile, the installed
    // definitions are put into it and that list is written. Nothing is
    // kept when the write failed. `done` gets the outcome of the write
    // that holds them.
    void importWhenWritten(std::vector<CustomDef> installed, std::vector<CustomDef> written,
                           int startedAt, Written done);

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
    // Stores the definition in place of `replacing` or first, under a free
    // name (the one returned); a change that would pass the cap is refused
    // and nothing changes. The write follows on the queue.
    std::string put(const CustomDef& d, const std::optional<std::string>& replacing);
    // The editor's save: as put(), but only what reaches the file is kept.
    // Refused at once (failed, with why; nothing changed, `done` not called)
    // when the file would pass the cap or cannot be written at all.
    // Otherwise the definition is in the list at once and `done` later gets
    // the outcome of the write that holds it, on the main thread: once it is
    // in the file, anyone following the replaced name is told (onReplaced);
    // when it could not be written, the store takes the definition back out
    // (the entry it replaced returns) and the caller keeps the user's work.
    struct Stored {
        std::string name;
        StoreFile::WriteResult write;  // refused, or taken (written) with the outcome to follow
        bool ok() const { return write.ok(); }
    };
    [[nodiscard]] Stored store(const CustomDef& d, const std::optional<std::string>& replacing,
                               Written done = {});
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

    // Reads the file into the list, after every write asked for so far.
    // For the start (on the store's queue) and tests.
    void load();
    // The file this store found it could not use in this run, none while
    // every file read was good.
    const std::optional<StoreFile::Damage>& damage() const { return damage_; }
    // Hands the whole list to the writer; refused (failed) only when the
    // file cannot be written at all (a damaged file left in place).
    StoreFile::WriteResult save();
    const std::filesystem::path& file() const { return file_; }
    // Why the last write of the list failed, none once a later one went
    // through (it writes the whole list, the changes that failed with it).
    // A damaged file left in place is told by damage() instead. Any thread.
    std::optional<std::string> writeProblem() const;
    // Waits until every change made so far is in the file or its write
    // failed; why it failed, none when it went well. Writes in place when
    // the queue takes no more work (the quit). Tests, tools and the quit;
    // what the writes tell the main thread follows on its next turn.
    std::optional<std::string> flush();
    // How many times the file was written (tests tell a write from none).
    // Any thread.
    int writes() const;

    struct Writes;

  private:
    // Names the definition and puts it in place of `replacing` or first;
    // the definition as stored. Nothing is written.
    CustomDef place(const CustomDef& d, const std::optional<std::string>& replacing);
    // Refused when the list with `entrySum` would pass the cap or cannot be
    // written at all.
    std::optional<StoreFile::WriteResult> refusal(size_t count, size_t entrySum) const;
    static size_t bytesFor(size_t count, size_t entrySum);
    // The sizes of the entries, measured again for the list as it is.
    void measure();
    // Hands the list as it is now to the writer; the number of that write.
    uint64_t schedule();
    void changed();
    // A write's outcome, on the main thread: `seq` is the newest change it
    // holds.
    void written(const StoreFile::WriteResult& r,
                 const std::optional<std::filesystem::path>& copied, uint64_t seq);
    // `r`: none when the list was not written, a newer one having been
    // handed over since the import took it. `holds`: the number of a list
    // waiting to be written that this write took the place of, or 0.
    void importWritten(const std::vector<CustomDef>& installed, std::vector<CustomDef> list,
                       int startedAt, const std::optional<StoreFile::WriteResult>& r,
                       const std::optional<std::filesystem::path>& copied, uint64_t holds,
                       Written done);
    // The import once more, into the list as it is now.
    void importAgain(const std::vector<CustomDef>& installed, Written done);
    void noteDamage();

    std::filesystem::path file_;
    std::vector<CustomDef> defs_;
    std::vector<size_t> sizes_;  // entryBytes of each definition, in defs_ order
    size_t sizeSum_ = 0;
    bool blocked_ = false;  // the writer refuses everything (damaged file left in place)
    // The last file this store found damaged in this run; kept after the
    // file went aside, so the user can be told where it is.
    std::optional<StoreFile::Damage> damage_;
    // Editor saves waiting for the write that holds them.
    struct Waiting {
        uint64_t seq;
        CustomDef stored;
        std::optional<CustomDef> before;  // the entry it replaced
        std::optional<std::string> replacing;
        Written done;
    };
    std::vector<Waiting> waiting_;
    std::shared_ptr<Writes> w_;
    std::unique_ptr<platform::SerialQueue> ownQueue_;
    platform::SerialQueue* queue_ = nullptr;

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
