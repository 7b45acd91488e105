#pragma once

#include <QDateTime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/k99/mchose_keymap_link.h"

namespace ovik {

class LinkTime;

// One saved profile of the K99 V3's user keymap: its 4 layers of 128 entries.
struct MKBackup {
    std::string device;  // the link's name when it was made
    int profile = 0;     // counted from 0
    QDateTime created;   // UTC
    std::vector<std::vector<MKKey>> layers;

    // Where backups are kept: "keymap-backups" in the data folder, created
    // (with its parents) whenever asked for; an error doing so is ignored.
    static std::filesystem::path dir();
    // The file "k99v3-p" + (profile + 1) + "-" + local "yyyyMMdd-HHmmss" +
    // ".json" in `folder`, written atomically and never over another file:
    // when the name is taken, "_2", "_3" … go before ".json". Throws
    // std::runtime_error with the system's words.
    std::filesystem::path save(const std::filesystem::path& folder = dir()) const;
    // Throws std::runtime_error when the file cannot be read or is no backup.
    static MKBackup load(const std::filesystem::path& file);
    // The ".json" file of `folder` whose name sorts last; none without one.
    static std::optional<std::filesystem::path> latest(const std::filesystem::path& folder = dir());

    // Pretty-printed JSON with sorted keys: "created" (ISO 8601, UTC, "Z"),
    // "device", "layers" (entries with "code1", "code2", "type"), "profile".
    std::string encode() const;
    // None with `error` set when the text is no backup.
    static std::optional<MKBackup> decode(const std::string& text, std::string* error);
};

// The three jobs on the K99 V3's stored keymap. Each opens its own link,
// closes it on every way out and throws MchoseKeymapError (or, for the backup
// file, std::runtime_error); per-key problems are collected in the result.
// One job at a time, on a job thread.
namespace MchoseKeymapFlow {

using Log = std::function<void(const std::string&)>;
using Layers = std::vector<std::vector<MKKey>>;
// Layer index -> key index -> the new entry.
using Changes = std::map<int, std::map<int, MKKey>>;

struct Result {
    int written = 0;
    int verified = 0;
    int rolledBack = 0;
    std::optional<std::filesystem::path> backup;
    std::vector<std::string> failures;
};

struct ReadAll {
    std::string name;
    Layers user;
    Layers defaults;
};

// What the jobs use around the link; the defaults are the program's.
struct Env {
    std::shared_ptr<LinkTime> time;                  // the system's when null
    std::optional<std::filesystem::path> backupDir;  // MKBackup::dir() when none
    std::function<QDateTime()> now;                  // the current time when empty
};

ReadAll readAll(int profile, const Log& log, const Env& env = {});
// Backs the profile up, refuses when a key to change is no longer what the
// caller read, writes only the keys that change, reads the changed layers
// back and puts a key whose check fails back to what it was.
Result save(int profile, const Changes& changes, const Layers& expected, const Log& log,
            const Env& env = {});
// Writes the backup's differing plain and media keys into its own profile.
Result restore(const MKBackup& backup, const Log& log, const Env& env = {});

}  // namespace MchoseKeymapFlow

}  // namespace ovik
