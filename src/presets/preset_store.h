#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QByteArray>

#include "platform/files/bounded_file.h"
#include "platform/files/store_file.h"
#include "presets/ovik_preset.h"
#include "presets/store_writer.h"

namespace ovik {

// The saved presets every keyboard shares, kept in "presets.json" in the data
// folder, newest first. Main thread.
//
// Every change writes the whole list atomically. A file that exists but
// cannot be used (unreadable, not JSON, not a preset document) is moved
// aside under a dated name and logged before the list starts empty, so the
// next save never overwrites it; when it cannot be moved, saves are refused.
// Entries that do not read are skipped and named; the file as it was is
// copied aside before the first write. Every damage is noted for the user
// (StoreFile::noteDamage, store "presets").
//
// The file never grows past what its reader reads (maxBytes): a change that
// would pass it is refused and the list stays as it was.
class PresetStore {
  public:
    explicit PresetStore(std::filesystem::path file);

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

    void load();
    // The file this store found it could not use in this run, none while
    // every file read was good.
    const std::optional<StoreFile::Damage>& damage() const { return damage_; }
    // Writes the list; the outcome of the write.
    StoreFile::WriteResult save();
    // Why the last write of the list failed, none once a later one went
    // through (it writes the whole list, the changes that failed with it).
    // A damaged file left in place is told by damage() instead.
    const std::optional<std::string>& writeProblem() const { return writeProblem_; }

    const std::vector<OvikPreset>& items() const { return items_; }
    // Moves on with every change of the list in memory (loads included).
    int generation() const { return generation_; }
    // The file's bytes for a list (empty when encoding fails); any thread.
    static QByteArray encode(const std::vector<OvikPreset>& items);
    // After an import wrote `written` (the list it started from, `startedAt`,
    // with `imported` in front) to the file: the list becomes what was
    // written. When the list changed meanwhile, the imported presets go in
    // front of it and it is written again. `write` is the import's write.
    void adoptImport(const std::vector<OvikPreset>& imported, std::vector<OvikPreset> written,
                     int startedAt, const StoreWriter& writer, const StoreFile::WriteResult& write);
    // What writes the file, for a write made on another thread (hand it
    // back to adoptImport).
    StoreWriter writer() const { return writer_; }
    std::set<std::string> names() const;
    const std::filesystem::path& file() const { return file_; }

    // Puts the preset on top and writes the list; the outcome of the write.
    StoreFile::WriteResult add(const OvikPreset& p);
    StoreFile::WriteResult add(const std::vector<OvikPreset>& ps);
    // Each writes the list when it changed it; the outcome of that write
    // (written when there was nothing to write).
    StoreFile::WriteResult rename(int index, const std::string& name);
    StoreFile::WriteResult remove(int index);
    // Follows a zoned effect that was stored in place of `oldName`.
    void syncCustom(const std::string& oldName, const CustomDef& def);
    void relinkCustom(int index, const std::string& name);

  private:
    // Writes the bytes through writer_ and takes in what that changed.
    StoreFile::WriteResult write(const QByteArray& bytes);
    void takeWriter(const StoreWriter& w);
    void noteDamage();

    std::filesystem::path file_;
    std::vector<OvikPreset> items_;
    int generation_ = 0;
    StoreWriter writer_;
    // The last file this store found damaged in this run; kept after the
    // file went aside, so the user can be told where it is.
    std::optional<StoreFile::Damage> damage_;
    std::optional<std::string> writeProblem_;
};

}  // namespace ovik
