#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/key_map.h"
#include "drivers/common/key_tables.h"

namespace ovik {

// One keyboard model of the MAD 60 HE family: its product ids, LED matrix,
// key map and the texts shown about it. Frame slot s is the LED at row
// s / cols, column s % cols.
struct Mad60Model {
    std::string id;
    std::string title;
    std::string prefix;
    std::vector<int> pids;
    int rows = 0;
    int cols = 0;
    std::optional<std::string> nameKey;  // the product name must contain it
    bool perPid = false;                 // one board per product id
    std::string hub;                     // the maker's web driver
    std::string hint;
    HidHelpers::KeyMapWithLeds map;
    ExtraLeds extra;  // (led, owner): LEDs without a key of their own

    Mad60Model(std::string id, std::string title, std::string prefix, std::vector<int> pids,
               int rows, int cols, const std::string& mapName, std::optional<std::string> nameKey,
               bool perPid, std::string hub, std::string hint);

    // The board id (and log tag) for a product id: "mad60he-1054" per
    // product id, else the id alone.
    std::string tag(int pid) const;
};

// The MAD 60 HE and the ATK RS7 (first version): 32-byte output reports on
// the vendor interface FF60 / 0x61, five command forms, each answered by an
// echo. A link reads the keyboard's own effect and per-key table before it
// takes over (a Session), and writes it back with restorePackets().
namespace Mad60He {

using Bytes = std::vector<uint8_t>;

inline constexpr int vid = 0x373B;
inline constexpr size_t reportLen = 32;

const Mad60Model& mad60();
const Mad60Model& rs7v1();
const std::vector<const Mad60Model*>& models();
const std::string& hint();

struct BackupEntry {
    int row = 0;
    int col = 0;
    Bytes rgb;  // 24 bytes: 8 LEDs
    bool operator==(const BackupEntry&) const = default;
};

// What a take-over read and set: the keyboard's own effect (7 bytes), the
// custom effect switched to, and the per-key table as read.
struct Session {
    Bytes orig;
    Bytes start;
    std::vector<BackupEntry> backup;
    bool operator==(const Session&) const = default;
};

// The custom effect for an effect: 01, bytes 1-5 of it, and its last byte
// or 0x7D when that is 0.
Bytes startOf(const Bytes& orig);

// Bytes padded (or cut) to 32.
Bytes pkt(Bytes bytes);
// The family's five command forms; anything else is refused.
bool allowed(const Bytes& p, const std::optional<Session>& s, int rows);
// A valid answer to the effect query.
bool fxOk(const Bytes& reply);
// The per-key writes of the table as read, then the keyboard's own effect.
std::vector<Bytes> restorePackets(const Session& s);

}  // namespace Mad60He

}  // namespace ovik
