#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "presets/ovik_preset.h"
#include "platform/store_file.h"

namespace ovik {

// The saved presets every keyboard shares, kept in "presets.json" in the data
// folder, newest first. Main thread.
//
// Every change writes the whole list atomically. A file that exists but
// cannot be used (unreadable, not JSON, not a preset document) is moved
// aside under a dated name and logged before the list starts empty, so the
// next save never overwrites it; when it cannot be moved, saves are refused.
class PresetStore {
  public:
    explicit PresetStore(std::filesystem::path file);

    // The one store, on the data folder's "presets.json"; loaded on first use.
    static PresetStore& shared();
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
    std::set<std::string> names() const;
    const std::filesystem::path& file() const { return file_; }

    // Puts the preset on top and writes the list; the outcome of the write.
    StoreFile::WriteResult add(const OvikPreset& p);
    void add(const std::vector<OvikPreset>& ps);
    // Each writes the list when it changed it; the outcome of that write
    // (written when there was nothing to write).
    StoreFile::WriteResult rename(int index, const std::string& name);
    StoreFile::WriteResult remove(int index);
    // Follows a zoned effect that was stored in place of `oldName`.
    void syncCustom(const std::string& oldName, const CustomDef& def);
    void relinkCustom(int index, const std::string& name);

  private:
    std::filesystem::path file_;
    std::vector<OvikPreset> items_;
    bool blocked_ = false;  // a damaged file could not be moved aside: never write over it
    // The last file this store found damaged in this run; kept after the
    // file went aside, so the user can be told where it is.
    std::optional<StoreFile::Damage> damage_;
    std::optional<std::string> writeProblem_;
};

}  // namespace ovik
