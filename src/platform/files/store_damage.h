#pragma once

#include <QVariant>
#include <string>
#include <vector>

#include "platform/files/store_file.h"

namespace ovik::StoreFile {

// Damaged store files the user has not met yet. A store that set a file
// aside notes it here; the note is kept in the settings, so the page's notice
// line names it at every start until the user opens the store's window
// (damageSeen) or a later save of that store replaces what was lost.
//
// Any thread. noteDamage and damageSeen write a setting: never call them
// while holding the settings store's own lock (the settings store notes its
// own damage once that lock is released).

struct UnseenDamage {
    std::string store;  // the store's key, e.g. "presets"
    std::string what;   // the user's word for what it holds, e.g. "灯效组合"
    Damage damage;
    QVariant note;  // the note as the settings hold it: what damageSeen takes away
};

// Remembers that `store`'s file was found damaged, replacing an earlier note
// of the same store.
void noteDamage(const std::string& store, const std::string& what, const Damage& d);

// Every note not yet seen, in the order of their keys.
std::vector<UnseenDamage> unseenDamage();

// The note of `store`, if any.
std::optional<UnseenDamage> unseenDamage(const std::string& store);

// The user met the store (its window opened) or a save replaced the damaged
// file's place: the note goes. Nothing happens when there is none.
void damageSeen(const std::string& store);
// The user met this note: it goes, unless a newer note of the same store
// replaced it since it was read (that one waits for the next look).
void damageSeen(const UnseenDamage& seen);

// The setting a note of `store` is kept under, and the value it holds: the
// settings store notes its own damage among its own values with these.
std::string damageNoteKey(const std::string& store);
QVariant damageNoteValue(const std::string& what, const Damage& d);

// The settings store's own key among the notes.
inline constexpr const char* kSettingsDamageKey = "settings";

// The settings key prefix the notes live under.
inline constexpr const char* kDamageKeyPrefix = "stores.damaged.";

}  // namespace ovik::StoreFile
