#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drivers/ev/ev_table.h"

namespace ovik {

// The EV keyboards' 64-byte report-4 protocol: packets, reply matching,
// record reads and writes, the strict whitelist, the backup texts and the
// two takeover decisions. Pure functions; any thread.
namespace Lio87Proto {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t begin = 0x01;
inline constexpr uint8_t end = 0x02;
inline constexpr uint8_t read = 0x05;
inline constexpr uint8_t write = 0x06;
inline constexpr uint8_t stream = 0x12;
inline constexpr uint8_t softMode = 0xFE;
inline constexpr int recLen = 64;
inline constexpr int stride = 64;
inline constexpr int chunk = 56;
inline constexpr int frameBytes = 384;
inline constexpr int packetSize = 64;

enum class Plan { adopt, apply, skip };
enum class Mig { none, current, migrated, discarded };

// Packet building. Every builder refuses (nothing) rather than build a
// packet outside the command whitelist.
std::optional<Bytes> pkt(uint8_t cmd, int len, int off, const std::optional<Bytes>& data = {});
Bytes beginPkt();
Bytes endPkt();
Bytes readPkt(int len, int off);
int recOff(int profile, const EvLayout& L = EvLayout::lio87());
std::vector<Bytes> readRecPkts(int profile, const EvLayout& L = EvLayout::lio87());
Bytes probePkt(int profile, const EvLayout& L);
std::optional<std::vector<Bytes>> writeRecPkts(int profile, const Bytes& rec, const EvLayout& L);
// Stream packet n of a frame of `bytes` bytes; the caller keeps n in range.
Bytes streamPkt(const Bytes& frame, int n, int bytes = frameBytes);
int streamPkts(int bytes);
Bytes withMode(Bytes rec, uint8_t mode);

// Reply handling.
bool isReply(const Bytes& r, const Bytes& req);
std::optional<Bytes> readData(const std::optional<Bytes>& r, const Bytes& req);
std::optional<uint8_t> probeMode(const std::optional<Bytes>& r, const std::optional<Bytes>& req);
bool ok(const Bytes& r);
bool isStreamReply(const Bytes& r, const Bytes& req, bool strictOff);

// Validation: nothing when acceptable, else the fault in Chinese.
std::optional<std::string> check(int profile, const std::optional<Bytes>& rec, const EvLayout& L);
std::optional<std::string> crush80Block(const Bytes& pkt, const std::optional<Bytes>& orig);

// Texts.
std::string hex(const std::optional<Bytes>& b, int n = -1);
std::optional<Bytes> unhex(const std::optional<std::string>& s);
std::string pending(int profile, int mode, const EvLayout& L);
struct Pending {
    int profile = 0;
    int mode = 0;
    bool operator==(const Pending&) const = default;
};
std::optional<Pending> parsePending(const std::optional<std::string>& s, const EvLayout& L);
struct Migration {
    Mig mig = Mig::none;
    std::optional<std::string> now;
    std::optional<std::string> note;
};
Migration migratePending(const std::optional<std::string>& s, const EvLayout& L);

// Decisions.
Plan decide(int profile, uint8_t mode, const std::optional<Pending>& stored);
bool restoreOnEnd(bool keepForRestart, bool held, bool hasPending);
double p95(std::vector<double> xs);

// The makers' own lighting programs, and the matching of running program
// names against them.
const std::vector<std::string>& officialProcs();
std::vector<std::string> officialHits(const std::vector<std::string>& candidates);

}  // namespace Lio87Proto

}  // namespace ovik
