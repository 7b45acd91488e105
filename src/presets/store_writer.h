#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/files/store_file.h"

class QJsonValue;

namespace ovik {

// What stands between a store of documents (presets, zoned effects) and its
// file: the cap its reader reads up to, a damaged file that could not be
// moved aside (never written over) and a file whose unreadable entries were
// skipped (copied aside, as it was, before the first write replaces it).
// A value: a store hands a copy to the thread that writes and takes back
// what the write changed (`copyFirst`, `copied`).
struct StoreWriter {
    std::filesystem::path file;
    size_t cap = 0;
    std::string fullText;  // why bytes past the cap are refused
    bool blocked = false;
    bool copyFirst = false;
    std::string partialWhy;                      // what was skipped, for the log
    std::optional<std::filesystem::path> copied;  // where the copy went, once made

    // Writes the bytes atomically unless one of the above says no.
    [[nodiscard]] StoreFile::WriteResult write(const std::string& bytes);
    bool fits(size_t bytes) const { return bytes <= cap; }
    // Takes back what a copy of this writer did on the writing thread; true
    // when that write has just copied a partly unreadable file aside.
    bool takeBack(const StoreWriter& w) {
        const bool newCopy = w.copied && w.copied != copied;
        copyFirst = w.copyFirst;
        copied = w.copied;
        return newCopy;
    }
};

// What loading a store's file found.
struct DocumentsLoad {
    bool read = false;           // its list was read, whole or with entries skipped
    bool damageChanged = false;  // `damage` is new and is to be noted for the user
};

// Loads a store's file (a JSON object with a "presets" list, read up to
// `writer.cap`) into whatever `take` keeps: it is handed each entry and
// answers false for one it could not read. Sets the writer up for what was
// found. A missing file is nothing. A damaged one is kept aside; the writer
// is blocked when that fails. Skipped entries are named in `damage` (once
// per file) with `entries` as their name, and the file is copied aside
// before the first write replaces it.
DocumentsLoad loadDocuments(StoreWriter& writer, std::optional<StoreFile::Damage>& damage,
                            const std::string& entries,
                            const std::function<bool(const QJsonValue&)>& take);

}  // namespace ovik
