#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "boards/key_slot.h"
#include "platform/hid/hid_service.h"

// The keyboards built on the AULA lighting chip, by cable: ids, product
// names, key maps and the finders of their lighting interface (0xFF68/0x61).
// Several models share one vendor and product id and are told apart by the
// interface's product name, each by its own rule. Key maps are read once,
// on first use; a key's slot is its LED number.
namespace ovik {

namespace AulaChip {

using Accept = std::function<bool(const platform::HidDeviceInfo&)>;

// The lighting interfaces of vid:pid, in the order the lookup gives them.
platform::HidMatch lightingMatch(uint32_t vid, uint32_t pid);
// The first lighting interface of vid:pid that `accept` takes.
platform::HidDeviceRef first(uint32_t vid, uint32_t pid, const Accept& accept);

// The finder rules. "Product" reads as "" when missing; a missing report
// size fails the size tests.
bool contains(const platform::HidDeviceInfo& info, const std::string& text);
bool exactName(const platform::HidDeviceInfo& info, const std::string& name);  // trimmed, any case
bool reports64(const platform::HidDeviceInfo& info);  // input and output reports of 64 bytes
bool exactName64(const platform::HidDeviceInfo& info, const std::string& name);
bool caseSensitiveName(const platform::HidDeviceInfo& info, const std::string& name);

// One model's finder rule as data: which test, against what text.
enum class NameRule {
    contains,            // contains(info, text)
    exactName64,         // exactName64(info, text)
    caseSensitiveName,   // caseSensitiveName(info, text)
    upperBlanksTrimmed,  // blanks trimmed, upper-cased, equals `text`
    upperNoSpaces,       // upper-cased without spaces, holds `text`
};
struct NameTest {
    NameRule rule;
    const char* text;

    bool operator()(const platform::HidDeviceInfo& info) const;
};

// A key map from the resource folder, by name.
KeySlots mapKeys(const char* name);

// keys() of the model whose row `M` names its key map (mapName): read once,
// on first use.
template <typename M>
struct Keys {
    static const KeySlots& keys() {
        static const KeySlots k = mapKeys(M::mapName);
        return k;
    }
};

// What a model sold under one vid:pid gets from its row `M` (vid, pid,
// mapName and nameTest): keys(); iface(), the first lighting interface that
// passes the name test; isPresent().
template <typename M>
struct OneId : Keys<M> {
    static platform::HidDeviceRef iface() { return first(M::vid, M::pid, M::nameTest); }
    static bool isPresent() { return iface() != nullptr; }
};

}  // namespace AulaChip

// The models sold under one vid:pid, one row each.

struct AulaF87S : AulaChip::OneId<AulaF87S> {
    static constexpr uint32_t vid = 0x38A6, pid = 0x2908;
    static constexpr const char* product = "AULA F87S 8K";
    static constexpr const char* mapName = "f87v2_map";
    static constexpr AulaChip::NameTest nameTest{AulaChip::NameRule::contains, "F87S"};
};

struct NUT87 : AulaChip::OneId<NUT87> {
    static constexpr uint32_t vid = 0x0C45, pid = 0x880C;
    static constexpr const char* mapName = "nut87_map";
    static constexpr AulaChip::NameTest nameTest{AulaChip::NameRule::contains, "NUT87"};
};

struct DK108 : AulaChip::OneId<DK108> {
    static constexpr uint32_t vid = 0x0C45, pid = 0x8801;
    static constexpr const char* product = "DK108";
    static constexpr const char* mapName = "eweadn_dk108_map";
    static constexpr AulaChip::NameTest nameTest{AulaChip::NameRule::exactName64, product};
};

struct Vega108 : AulaChip::OneId<Vega108> {
    static constexpr uint32_t vid = 0x0C45, pid = 0x8802;
    static constexpr const char* product = "VEGA108";
    static constexpr const char* mapName = "vega108_map";
    static constexpr AulaChip::NameTest nameTest{AulaChip::NameRule::exactName64, product};
};

struct GanssGs3108 : AulaChip::OneId<GanssGs3108> {
    static constexpr uint32_t vid = 0x05AC, pid = 0x024F;
    static constexpr const char* product = "GS3108T-PRO";
    static constexpr const char* mapName = "ganss_gs3108t_pro_map";
    static constexpr AulaChip::NameTest nameTest{AulaChip::NameRule::exactName64, product};
    // The Sonix finder of the same ids passes this keyboard over.
    static bool isName(const platform::HidDeviceInfo& info);  // product holds "GS3108T"
};

struct NUT75 : AulaChip::OneId<NUT75> {
    static constexpr uint32_t vid = 0x0C45, pid = 0x880C;
    static constexpr const char* product = "NUT75";
    static constexpr const char* mapName = "nut75_map";
    static constexpr AulaChip::NameTest nameTest{AulaChip::NameRule::upperBlanksTrimmed, product};
};

struct Sunny75 : AulaChip::OneId<Sunny75> {
    static constexpr uint32_t vid = 0x0C45, pid = 0x8063;
    static constexpr const char* product = "SUNNY75";
    static constexpr const char* mapName = "sunny75_map";
    static constexpr AulaChip::NameTest nameTest{AulaChip::NameRule::upperNoSpaces, product};
};

struct X87 : AulaChip::OneId<X87> {
    static constexpr uint32_t vid = 0x0C45, pid = 0x8006;
    static constexpr const char* product = "X87";
    static constexpr const char* mapName = "x87_map";
    static constexpr AulaChip::NameTest nameTest{AulaChip::NameRule::caseSensitiveName, product};
};

struct X75Pro : AulaChip::OneId<X75Pro> {
    static constexpr uint32_t vid = 0x0C45, pid = 0x8006;
    static constexpr const char* product = "X75 Pro";
    static constexpr const char* mapName = "x75pro_map";
    static constexpr AulaChip::NameTest nameTest{AulaChip::NameRule::caseSensitiveName, product};
};

struct AL98Pro : AulaChip::OneId<AL98Pro> {
    static constexpr uint32_t vid = 0x38A6, pid = 0x273D;
    static constexpr const char* product = "YUNZII AL98 PRO";
    static constexpr const char* mapName = "yunzii_al98pro_map";
    static constexpr AulaChip::NameTest nameTest{AulaChip::NameRule::contains, "AL98"};
};

// The models on several product ids, each with its own finder.

struct LangtuT87 : AulaChip::Keys<LangtuT87> {
    static constexpr uint32_t vid = 0x0C45;
    static constexpr std::array<uint32_t, 3> pids = {0x8006, 0x8008, 0x80A1};
    static constexpr const char* pattern = R"(^(Langtu\s*T87|T87\s*U[lI]tra|Newmine\s*T87)-USB$)";
    static constexpr const char* mapName = "f87v2_map";
    // Trimmed, matches `pattern` in any case.
    static bool isName(const std::string& product);
    static platform::HidDeviceRef iface(uint32_t pid);  // isName and 64-byte reports
    static bool isPresent(uint32_t pid);
};

struct Neo108 : AulaChip::Keys<Neo108> {
    static constexpr uint32_t vid = 0x0C45;
    static constexpr std::array<uint32_t, 2> pids = {0x8006, 0x8007};
    static constexpr uint32_t v2Pid = 0x80C2;
    // Spelt with the digit 0 after "NE", as the keyboard reports it.
    static constexpr const char* product = "NE0108 Gaming Keyboard";
    static constexpr const char* v2Product = "NEO108-V2";
    static constexpr const char* mapName = "neo108_map";
    static constexpr const char* isoMapName = "neo108iso_map";
    static const KeySlots& isoKeys();
    // The PID's name, exact, with 64-byte reports.
    static platform::HidDeviceRef iface(uint32_t pid);
    static bool isPresent(uint32_t pid);
};

struct AulaMini60 : AulaChip::Keys<AulaMini60> {
    static constexpr uint32_t vid = 0x0C45;
    static constexpr std::array<uint32_t, 4> pids = {0x80B2, 0x80A2, 0x80A1, 0x80B1};
    static constexpr uint32_t defaultPid = 0x80A2;
    static constexpr const char* mapName = "aula_mini60_map";
    static platform::HidDeviceRef iface();  // each PID in turn: product contains "MINI"
    static bool isPresent();
    // The product id of the interface found now; 0x80A2 when none.
    static uint32_t foundPid();
};

struct F87V2 : AulaChip::Keys<F87V2> {
    static constexpr uint32_t vid = 0x38A6;
    static constexpr std::array<uint32_t, 9> pids = {0x2710, 0x2748, 0x2736, 0x2711, 0x2746,
                                                     0x2737, 0x2712, 0x2738, 0x2747};
    static constexpr const char* mapName = "f87v2_map";
    static platform::HidDeviceRef iface(uint32_t pid);  // the first lighting interface
    static bool isPresent(uint32_t pid);
};

}  // namespace ovik
