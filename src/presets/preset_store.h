#pragma once

#include <QByteArray>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files/bounded_file.h"
#include "platform/files/store_file.h"
#include "presets/ovik_preset.h"
#include "presets/store_writer.h"

namespace ovik {

namespace platform {
class SerialQueue;
}

// The saved presets every keyboard shares, kept in "presets.json" in the data
// folder, newest first. Main thread, but for what says otherwise.
//
// The list in memory is what the program works with; the file follows it.
// Every change lands in memory at once and reaches the file on the store's
// queue ("ovik.presets" for the one store): one atomic write of the whole
// list, the latest only (changes made while a write runs fold into the next),
// so the GUI thread neither encodes nor writes the file. How each write went
// comes back to the main thread (writeProblem(), watchWrites()).
//
// A file that exists but cannot be used (unreadable, not JSON, not a preset
// document) is moved aside under a dated name and logged before the list
// starts empty, so the next save never overwrites it; when it cannot be
// moved, changes are refused. Entries that do not read are skipped and named;
// the file as it was is copied aside before the first write. Every damage is
// noted for the user (StoreFile::noteDamage, store "presets").
//
// The file never grows past what its reader reads (maxBytes): the store
// keeps the bytes each preset takes in the file, so a change that would pass
// the cap is refused before anything changes, and the writer itself refuses
// such bytes too.
class PresetStore {
  public:
    // `queue`: where the file is written; none: a queue of the store's own,
    // drained when the store goes (every change made by then is written).
    explicit PresetStore(std::filesystem::path file, platform::SerialQueue* queue = nullptr);
    ~PresetStore();
    PresetStore(const PresetStore&) = delete;
    PresetStore& operator=(const PresetStore&) = delete;

    // The largest file written and read.
    static constexpr size_t maxBytes = platform::fileCap::presetStore;
    // The store's key and word in the damage notes.
    static constexpr const char* damageKey = "presets";
    static constexpr const char* damageWhat = "灯效组合";
    // Why a change was refused: the file would pass maxBytes.
    static std::string fullText();

    // The one store, on the data folder's "presets.json"; read by
    // loadShared() when the program called it, else on first use.
    static PresetStore& shared();
    // Reads the one store's file on the store's queue ("ovik.presets"), so
    // that the GUI thread never reads it: the program calls this once at the
    // start, before the GUI is built. Later calls do nothing.
    static void loadShared();
    // The version text written into every file: the program's version.
    static std::string appVersion();

    // Reads the file into the list, after every write asked for so far.
    // For the start (on the store's queue) and tests.
    void load();
    // The file this store found it could not use in this run, none while
    // every file read was good.
    const std::optional<StoreFile::Damage>& damage() const { return damage_; }
    // Hands the whole list to the writer; refused (failed) only when the
    // file cannot be written at all (a damaged file left in place).
    StoreFile::WriteResult save();
    // Why the last write of the list failed, none once a later one went
    // through (it writes the whole list, the changes that failed with it).
    // A damaged file left in place is told by damage() instead. Any thread.
    std::optional<std::string> writeProblem() const;
    // Waits until every change made so far is in the file or its write
    // failed; why it failed, none when it went well. Writes in place when
    // the queue takes no more work (the quit). Tests, tools and the quit;
    // what the writes tell the main thread follows on its next turn.
    std::optional<std::string> flush();
    // How many times the file was written. Any thread.
    int writes() const;
    // Called on the main thread after each write with its outcome, until
    // the returned number is handed to unwatchWrites().
    int watchWrites(std::function<void(const StoreFile::WriteResult&)> fn);
    void unwatchWrites(int id);
    using Written = std::function<void(const StoreFile::WriteResult&)>;
    // Tells `done`, on the main thread, how the write holding every change
    // made so far went: once the file holds them, or once that write failed
    // with no later one on its way (a later write holds the same changes,
    // and it is waited for). At once, with how the last write went, when no
    // change waits for a write.
    void whenWritten(Written done);

    const std::vector<OvikPreset>& items() const { return items_; }
    // Moves on with every change of the list in memory (loads included).
    int generation() const { return generation_; }
    // The file's bytes for a list (empty when encoding fails); any thread.
    static QByteArray encode(const std::vector<OvikPreset>& items);
    // The size of the file for the list in memory, from what each preset
    // was measured to take.
    size_t fileBytes() const;
    std::set<std::string> names() const;
    const std::filesystem::path& file() const { return file_; }

    // Each change answers at once: refused (failed, with why: the file
    // would pass maxBytes, or it cannot be written at all) and then nothing
    // changed, or taken (written) and handed to the writer, whose outcome
    // follows (writeProblem(), watchWrites()).
    // Puts the preset on top.
    StoreFile::WriteResult add(const OvikPreset& p);
    // Puts the presets on top in their order, in one write (an import).
    StoreFile::WriteResult add(const std::vector<OvikPreset>& ps);
    // The same with what each takes in the file (entryBytes), measured
    // beforehand off the main thread.
    StoreFile::WriteResult add(const std::vector<OvikPreset>& ps, std::vector<size_t> bytes);
    // An import: the presets go on top only once the file holds them. The
    // list with them in front is written on the store's queue (in order
    // with the other writes); `done` then gets the outcome on the main
    // thread, the presets in the list when it went well. When the list
    // changed meanwhile, they go on top of it as it is then and that list
    // is written, `done` told once it is. Refused at once (done told
    // before this returns) when they would pass the cap.
    void addWhenWritten(std::vector<OvikPreset> ps, std::vector<size_t> bytes,
                        std::function<void(const StoreFile::WriteResult&)> done);
    // Nothing to do answers taken, and nothing is written.
    StoreFile::WriteResult rename(int index, const std::string& name);
    StoreFile::WriteResult remove(int index);
    // Follows a zoned effect that was stored in place of `oldName`.
    void syncCustom(const std::string& oldName, const CustomDef& def);
    void relinkCustom(int index, const std::string& name);

    // What one preset adds to the file's size (it and its separator); any
    // thread.
    static size_t entryBytes(const OvikPreset& p);

    struct Writes;

  private:
    static size_t bytesFor(size_t count, size_t entrySum);
    // Refused when the list would pass the cap or cannot be written at all.
    std::optional<StoreFile::WriteResult> refusal(size_t count, size_t entrySum) const;
    // Hands the list as it is now to the writer.
    void schedule();
    // The outcome of an import's write, on the main thread.
    // `r`: none when the list was not written, a newer one having been
    // handed over since the import took it.
    // `holds`: the number of a list waiting to be written that this write
    // took the place of, or 0.
    void importWritten(std::vector<OvikPreset> ps, std::vector<size_t> bytes,
                       std::vector<OvikPreset> list, int startedAt,
                       const std::optional<StoreFile::WriteResult>& r,
                       const std::optional<std::filesystem::path>& copied, uint64_t holds,
                       std::function<void(const StoreFile::WriteResult&)> done);
    // A write's outcome, on the main thread: `seq` is the newest change it
    // holds (0: an import's write that held no change still waiting).
    void written(const StoreFile::WriteResult& r,
                 const std::optional<std::filesystem::path>& copied, uint64_t seq);
    void noteDamage();

    std::filesystem::path file_;
    std::vector<OvikPreset> items_;
    std::vector<size_t> sizes_;  // entryBytes of each item, in items_ order
    size_t sizeSum_ = 0;
    int generation_ = 0;
    bool blocked_ = false;  // the writer refuses everything (damaged file left in place)
    // The last file this store found damaged in this run; kept after the
    // file went aside, so the user can be told where it is.
    std::optional<StoreFile::Damage> damage_;
    std::map<int, std::function<void(const StoreFile::WriteResult&)>> watchers_;
    int nextWatch_ = 0;
    // Callers of whenWritten() waiting for the write that holds change `seq`.
    struct Waiting {
        uint64_t seq;
        Written done;
    };
    std::vector<Waiting> waiting_;
    uint64_t toldSeq_ = 0;  // the newest change whose write was settled
    StoreFile::WriteResult told_{StoreFile::WriteOutcome::written, {}};  // how it went
    std::shared_ptr<Writes> w_;
    std::unique_ptr<platform::SerialQueue> ownQueue_;
    platform::SerialQueue* queue_ = nullptr;
};

}  // namespace ovik
