#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovik {

// The lighting protocol of the HP GT06: the whitelisted output reports, the
// answers to its reads, the identity and interface checks, the LED ("bead")
// table, and the colour-group quantiser that fits a frame into one command
// of at most 255 data bytes. Pure functions; the links own the state.
namespace HpGt06Codec {

using Bytes = std::vector<uint8_t>;

inline constexpr int vid = 0x38A6;
inline constexpr int pid = 0x275B;
inline constexpr uint8_t rid = 9;
inline constexpr uint64_t uuid = 0x150000000005ull;
inline constexpr int testedFirmware = 0x1027;
inline constexpr int slotCount = 107;
inline constexpr int keyCount = 104;
inline constexpr int maxPayload = 255;
inline constexpr int beadChunk = 10;
inline constexpr std::array<std::pair<int, int>, 2> extraSlots = {{{105, 3584}, {106, 2304}}};
inline constexpr uint8_t nearBlack = 4;
inline constexpr int relocations = 6;
inline constexpr int kmeansRounds = 3;
inline constexpr int64_t stickySlack = 48;

enum class Read : uint8_t {
    space = 0x00,
    uuid = 0x01,
    firmware = 0x02,
    dedicated = 0x0E,
    capabilities = 0x0F
};
std::optional<Read> readOf(uint8_t raw);

struct Reply {
    int length = 0;
    Bytes data;  // the whole 56-byte payload area
};

struct Frame {
    uint8_t command = 0;
    uint8_t parameter = 0;
    Bytes data;
    std::vector<Bytes> packets;
};

using BeadTable = std::vector<std::vector<uint8_t>>;  // 107 entries of LED numbers

std::optional<std::vector<Bytes>> packets(uint8_t command, uint8_t parameter, const Bytes& data);
Bytes query(Read r);
std::optional<Reply> reply(const Bytes& report, Read r);
bool identity(const std::optional<Reply>& uuidReply, const std::optional<Reply>& firmware,
              const std::optional<Reply>& caps);
bool nameOK(const std::optional<std::string>& name);
bool descriptorOK(const Bytes& descriptor);
uint16_t rgb565(const uint8_t* rgb);
std::array<uint8_t, 3> expand565(uint16_t v);
bool beadTableOK(const BeadTable& t);
std::optional<Bytes> beadQuery(const std::vector<int>& ids);
std::optional<std::map<int, std::vector<uint8_t>>> beadRecords(const std::optional<Reply>& r,
                                                               const std::vector<int>& ids);

using Rgb = std::array<uint8_t, 3>;
struct Item {
    uint8_t id = 0;
    Rgb rgb{};
};

// The quantiser's memory, owned by a link and emptied when it closes.
struct Memory {
    static constexpr int16_t none = -1;
    std::vector<std::array<int, 3>> centers;
    // The group each key (or LED) went to in the last frame; `none`: none.
    std::array<int16_t, 256> assign = [] {
        std::array<int16_t, 256> a{};
        a.fill(none);
        return a;
    }();

    // Working space of the quantiser, kept between frames so that a frame
    // allocates nothing once the sizes have settled. Its contents mean
    // nothing from one call to the next.
    struct Span {
        int key = 0;
        Rgb rgb{};
        uint16_t first = 0, count = 0;  // where its ids lie
    };
    struct Work {
        std::vector<Item> items;
        std::vector<uint32_t> keyed;  // colour << 8 | id, sorted
        std::vector<uint8_t> ids;     // the groups' ids, group after group
        std::vector<Span> groups;     // colour groups, by colour
        size_t k = 0;                     // centres in use
        std::vector<int16_t> cr, cg, cb;  // the centres, one array per channel
        std::vector<int> d;           // distances to every centre
        std::vector<int64_t> weight, own, alt;
        std::vector<std::array<int64_t, 3>> sum;
        std::vector<int> near;     // per group: its nearest centre
        std::vector<int> minD;     // per group: the distance to it
        std::vector<uint16_t> to;  // centre << 8 | id, sorted
        std::array<int16_t, 256> assign{};
        std::vector<uint8_t> outIds;
        std::vector<Span> out;  // the result, ids in outIds
    } work;
};
struct Group {
    Rgb rgb{};
    Bytes ids;
    bool operator==(const Group&) const = default;
};
std::vector<Group> colorGroups(const std::vector<Item>& items, int limit, Memory& memory);
std::optional<Bytes> frameData(const Bytes& frame, Memory& memory);
std::optional<Bytes> beadFrameData(const Bytes& frame, const BeadTable& beads, Memory& memory);
std::optional<Frame> makeFrame(const Bytes& frame, bool fullBoardSupported,
                               const std::optional<BeadTable>& beads, Memory& memory);

}  // namespace HpGt06Codec

}  // namespace ovik
