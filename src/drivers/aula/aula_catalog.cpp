/*
 * Builds the catalogue's Board objects for the wired keyboards and the two 2.4 GHz receivers, each
 * on the first call of its function; later calls return a reference to the same object. Most wired
 * entries fill a Wired row, which build() turns into a Board, with link parameters that usually
 * come from full(). The Mini 60 and the receiver entries construct their Board directly. No link
 * is made here: each Board gets a factory lambda that creates one when called. The function-local
 * statics make the first call thread-safe, and the entries need no order among themselves.
 */
#include "drivers/aula/aula_catalog.h"

#include <cstdio>

#include "drivers/aula/al98_rx_link.h"
#include "drivers/aula/aula_wired_link.h"
#include "drivers/aula/f87v2_link.h"
#include "drivers/aula/nova98_link.h"
#include "drivers/aula/nova98_rx_link.h"

namespace ovik::catalog {

namespace {

// One wired entry: the board's row and its link's parameters.
struct Wired {
    // The rows below fill these fields with designated initialisers, which C++ accepts only in
    // declaration order and only for an aggregate. Moving a field, or giving the struct a
    // constructor, stops those rows from compiling.
    std::string id;
    std::string title;
    int vid = 0;
    int pid = 0;
    // Has to be set in each row: build() dereferences it unconditionally, and the key table must
    // outlive the call.
    const KeySlots* keys = nullptr;
    // Independent of the id: the entries of one list share a prefix, and so do the wired and the
    // receiver entry of the AL98 PRO.
    std::string prefix;
    // Goes together with the packet count given to full(): 14 LEDs a packet, so 8 packets go with
    // 112, the default, and 9 packets with 126.
    int64_t leds = 112;
    // Selects which of the board's two product-name calls receives the product text; with none,
    // the text is ignored.
    enum class Filter { none, named, like } filter = Filter::none;
    std::string product{};
    // Copied into the board's link factory, so each link starts from the same values.
    F87V2Link::Params link;
    Board::Presence isPresent;
    const char* hint = nullptr;
    std::function<bool()> stripCard{};
};

// Turns a row into a finished board. The board is changed only in here and leaves as a pointer to
// const, so the optional parts must all be applied before the return.
std::shared_ptr<const Board> build(Wired w) {
    // Only isPresent is moved out of the row in this call; the fields read further down are still
    // intact. The factory lambda holds its own copy of the link parameters, because it outlives
    // the row.
    auto board = std::make_shared<Board>(
        w.id, w.title, *w.keys, w.vid, w.pid, -1, w.prefix,
        [p = w.link] { return std::make_shared<F87V2Link>(p); }, std::move(w.isPresent));
    board->withLeds(w.leds);
    if (w.filter == Wired::Filter::named) board->named(w.product);
    if (w.filter == Wired::Filter::like) board->like(w.product);
    // A null hint and an empty stripCard function mean that the board does without them.
    if (w.hint) board->hinted(w.hint);
    if (w.stripCard) board->withStripCard(std::move(w.stripCard));
    return board;
}

// Link parameters of the usual kind: whole frames, 60 ms reply wait.
F87V2Link::Params full(std::string tag, uint32_t vid, uint32_t pid, int packets,
                       std::function<platform::HidDeviceRef()> find, uint8_t amp = 0) {
    // The casts are needed because braces refuse the narrowing from uint32_t to int for values not
    // known at compile time. The finder is stored as a function, so the device is looked up when
    // the link asks and not while the catalogue is built.
    return F87V2Link::Params{.tag = std::move(tag),
                             .vid = int(vid),
                             .pid = int(pid),
                             .packets = packets,
                             .alwaysFull = true,
                             .replyWait = 0.06,
                             .amp = amp,
                             .find = std::move(find)};
}

// Gives the further product ids of a keyboard their own board id, in lower-case hex padded to four
// digits: "neo108" with 0x8007 becomes "neo108-8007". The callers keep the bare base for the first
// product id.
std::string idWithPid(const char* base, uint32_t pid) {
    // A USB product id has 16 bits, so four digits and the terminator fit.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", unsigned(pid));
    return std::string(base) + "-" + hex;
}

}  // namespace

// Sets no product filter and leaves the LED count at the default 112, which matches its 8 packets.
const std::shared_ptr<const Board>& aulaF87S() {
    static const auto b =
        build({.id = "aula-f87s",
               .title = "F87S 8K · 测试",
               .vid = int(AulaF87S::vid),
               .pid = int(AulaF87S::pid),
               .keys = &AulaF87S::keys(),
               .prefix = "lights.aula-f87s.",
               .link = full("aula-f87s", AulaF87S::vid, AulaF87S::pid, 8, &AulaF87S::iface),
               .isPresent = &AulaF87S::isPresent});
    return b;
}

// Also without a product filter. The strip check is handed over as a function, not called here, so
// building the entry does not settle its answer.
const std::shared_ptr<const Board>& nova98() {
    static const auto b =
        build({.id = "aula-nova98",
               .title = "NOVA98 · 测试",
               .vid = int(Nova98::vid),
               .pid = int(Nova98::pid),
               .keys = &Nova98::keys(),
               .prefix = "lights.aula-nova98.",
               .link = full("aula-nova98", Nova98::vid, Nova98::pid, 8, &Nova98::iface),
               .isPresent = &Nova98::isPresent,
               // Its strip lights only with the strip firmware.
               .stripCard = &Nova98::stripFwSeen});
    return b;
}

// All entries share title, keys and prefix; only the id, the product id and what depends on it
// differ. The link parameters come from F87V2Link's own preset instead of full().
const std::vector<std::shared_ptr<const Board>>& f87v2() {
    static const auto list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        for (uint32_t pid : F87V2::pids) {
            // The first product id keeps the plain id "f87v2"; reordering the pids would therefore
            // change which keyboard carries it. The presence lambda captures pid by value since it
            // outlives the loop.
            out.push_back(build({.id = pid == F87V2::pids[0] ? "f87v2" : idWithPid("f87v2", pid),
                                 .title = "F87 Pro V2",
                                 .vid = int(F87V2::vid),
                                 .pid = int(pid),
                                 .keys = &F87V2::keys(),
                                 .prefix = "lights.f87v2.",
                                 .link = F87V2Link::f87v2(int(pid)),
                                 .isPresent = [pid] { return F87V2::isPresent(pid); }}));
        }
        return out;
    }();
    return list;
}

// Has 9 packets, so the default LED count has to be overridden: 9 × 14 = 126.
const std::shared_ptr<const Board>& nut87() {
    static const auto b = build({.id = "nut87",
                                 .title = "NUT87",
                                 .vid = int(NUT87::vid),
                                 .pid = int(NUT87::pid),
                                 .keys = &NUT87::keys(),
                                 .prefix = "lights.nut87.",
                                 .leds = 126,
                                 .link = full("nut87", NUT87::vid, NUT87::pid, 9, &NUT87::iface),
                                 .isPresent = &NUT87::isPresent});
    return b;
}

// The hint tells the user that only the cable works and that the official driver has to be closed
// first.
const std::shared_ptr<const Board>& dk108() {
    static const auto b = build({.id = "dk108",
                                 .title = "前行者 DK108 · 测试",
                                 .vid = int(DK108::vid),
                                 .pid = int(DK108::pid),
                                 .keys = &DK108::keys(),
                                 .prefix = "lights.dk108.",
                                 .leds = 126,
                                 .link = full("dk108", DK108::vid, DK108::pid, 9, &DK108::iface),
                                 .isPresent = &DK108::isPresent,
                                 .hint = "只支持插线；用前先关掉官方驱动"});
    return b;
}

// Sets a product name through named() in addition to the vendor and product id.
const std::shared_ptr<const Board>& vega108() {
    static const auto b =
        build({.id = "vega108",
               .title = "VEGA108 · 测试",
               .vid = int(Vega108::vid),
               .pid = int(Vega108::pid),
               .keys = &Vega108::keys(),
               .prefix = "lights.vega108.",
               .leds = 126,
               .filter = Wired::Filter::named,
               .product = "VEGA108",
               .link = full("vega108", Vega108::vid, Vega108::pid, 9, &Vega108::iface),
               .isPresent = &Vega108::isPresent});
    return b;
}

// The hint asks for the wired switch position and a closed web driver tab, says that the 2.4 GHz
// receiver is not supported, and points to calibration when lights sit in the wrong place.
const std::shared_ptr<const Board>& ganssGs3108() {
    static const auto b =
        build({.id = "ganss-gs3108t-pro",
               .title = "GS3108T Pro · 测试",
               .vid = int(GanssGs3108::vid),
               .pid = int(GanssGs3108::pid),
               .keys = &GanssGs3108::keys(),
               .prefix = "lights.ganss-gs3108t-pro.",
               .leds = 126,
               .filter = Wired::Filter::named,
               .product = "GS3108T-PRO",
               .link = full("ganss-gs3108t-pro", GanssGs3108::vid, GanssGs3108::pid, 9,
                            &GanssGs3108::iface),
               .isPresent = &GanssGs3108::isPresent,
               .hint = "只支持插线（拨到有线档）；先关掉高斯网页驱动（浏览器标签页）；"
                       "2.4G 接收器不支持；灯位不对请用校准"});
    return b;
}

// Leaves out the LED count: 8 packets go with the default 112.
const std::shared_ptr<const Board>& nut75() {
    static const auto b = build({.id = "nut75",
                                 .title = "NUT75",
                                 .vid = int(NUT75::vid),
                                 .pid = int(NUT75::pid),
                                 .keys = &NUT75::keys(),
                                 .prefix = "lights.nut75.",
                                 .filter = Wired::Filter::named,
                                 .product = "NUT75",
                                 .link = full("nut75", NUT75::vid, NUT75::pid, 8, &NUT75::iface),
                                 .isPresent = &NUT75::isPresent});
    return b;
}

// Uses like() where nut75() uses named(). The link's tag is "sunny75" while the board id is
// "imk-sunny75"; the two strings are separate, and changing one does not change the other.
const std::shared_ptr<const Board>& sunny75() {
    static const auto b =
        build({.id = "imk-sunny75",
               .title = "Sunny75",
               .vid = int(Sunny75::vid),
               .pid = int(Sunny75::pid),
               .keys = &Sunny75::keys(),
               .prefix = "lights.imk-sunny75.",
               .filter = Wired::Filter::like,
               .product = "SUNNY75",
               .link = full("sunny75", Sunny75::vid, Sunny75::pid, 8, &Sunny75::iface),
               .isPresent = &Sunny75::isPresent});
    return b;
}

// The one entry that passes an amp to full(), here 4; the other calls leave it at 0.
const std::shared_ptr<const Board>& x87() {
    static const auto b = build({.id = "x87",
                                 .title = "X87",
                                 .vid = int(X87::vid),
                                 .pid = int(X87::pid),
                                 .keys = &X87::keys(),
                                 .prefix = "lights.x87.",
                                 .filter = Wired::Filter::named,
                                 .product = "X87",
                                 .link = full("x87", X87::vid, X87::pid, 8, &X87::iface, 4),
                                 .isPresent = &X87::isPresent});
    return b;
}

// Runs with 9 packets and 126 LEDs, unlike nut75() and sunny75(), which use 8 and 112.
const std::shared_ptr<const Board>& x75pro() {
    static const auto b =
        build({.id = "x75pro",
               .title = "X75 Pro",
               .vid = int(X75Pro::vid),
               .pid = int(X75Pro::pid),
               .keys = &X75Pro::keys(),
               .prefix = "lights.x75pro.",
               .leds = 126,
               .filter = Wired::Filter::named,
               .product = "X75 Pro",
               .link = full("x75pro", X75Pro::vid, X75Pro::pid, 9, &X75Pro::iface),
               .isPresent = &X75Pro::isPresent});
    return b;
}

// The first product id gets the standard key table and the plain id; the others get the ISO table
// and an id with the product id appended. All of them share the prefix and the link tag.
const std::vector<std::shared_ptr<const Board>>& neo108() {
    static const auto list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        for (uint32_t pid : Neo108::pids) {
            const bool first = pid == Neo108::pids[0];
            // The finder and the presence check both capture this entry's pid by value, so each
            // board looks only for its own product id even though the vendor id and product text
            // are the same.
            out.push_back(build(
                {.id = first ? "neo108" : idWithPid("neo108", pid),
                 .title = "NEO108 · 测试",
                 .vid = int(Neo108::vid),
                 .pid = int(pid),
                 .keys = first ? &Neo108::keys() : &Neo108::isoKeys(),
                 .prefix = "lights.neo108.",
                 .leds = 126,
                 .filter = Wired::Filter::like,
                 .product = Neo108::product,
                 .link = full("neo108", Neo108::vid, pid, 9, [pid] { return Neo108::iface(pid); }),
                 .isPresent = [pid] { return Neo108::isPresent(pid); }}));
        }
        return out;
    }();
    return list;
}

// Separate from neo108() because it has its own product id, product text, prefix and hint, though
// it uses the same standard key table.
const std::shared_ptr<const Board>& neo108v2() {
    // Being constexpr, it can be used in the lambdas below without a capture.
    constexpr uint32_t pid = Neo108::v2Pid;
    static const auto b =
        build({.id = "neo108v2",
               .title = "NEO108 V2 · 测试",
               .vid = int(Neo108::vid),
               .pid = int(pid),
               .keys = &Neo108::keys(),
               .prefix = "lights.neo108v2.",
               .leds = 126,
               .filter = Wired::Filter::like,
               .product = Neo108::v2Product,
               .link = full("neo108v2", Neo108::vid, pid, 9, [] { return Neo108::iface(pid); }),
               .isPresent = [] { return Neo108::isPresent(pid); },
               .hint = "只支持插线（拨到有线档）；先关掉首席玩家驱动；2.4G 和 V2-PRO "
                       "不支持；灯位不对请用校准"});
    return b;
}

// One board per product id with the same keys, prefix and hint. The hint limits use to the cable,
// asks for the vendor's drivers to be closed and says that the light box on the back is not
// controlled.
const std::vector<std::shared_ptr<const Board>>& langtuT87() {
    static const auto list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        for (uint32_t pid : LangtuT87::pids) {
            // Only the title depends on the literal 0x80A1; the id follows the position in pids.
            // If 0x80A1 is not the first entry, its id is "langtu-t87-80a1".
            out.push_back(build(
                {.id = pid == LangtuT87::pids[0] ? "langtu-t87" : idWithPid("langtu-t87", pid),
                 .title = pid == 0x80A1 ? "T87 Ultra · 测试" : "T87 · 测试",
                 .vid = int(LangtuT87::vid),
                 .pid = int(pid),
                 .keys = &LangtuT87::keys(),
                 .prefix = "lights.langtu-t87.",
                 .filter = Wired::Filter::like,
                 .product = "T87",
                 .link = full("langtu-t87", LangtuT87::vid, pid, 8,
                              [pid] { return LangtuT87::iface(pid); }),
                 .isPresent = [pid] { return LangtuT87::isPresent(pid); },
                 .hint = "只支持插线（拨到有线档）；先关掉狼途驱动（网页驱动 / 桌面版 LANGTU 和 "
                         "Music）；2.4G / 蓝牙不支持；背后灯箱不归 Ovik 控制；灯位不对请用校准"}));
        }
        return out;
    }();
    return list;
}

// Does not go through build(), which would copy one set of link parameters for good; here the
// factory works them out again for each link.
const std::shared_ptr<const Board>& aulaMini60() {
    static const auto b = [] {
        // Read once, when the board is first built. A keyboard with another product id attached
        // later does not change the board's pid, while the link factory asks again each time.
        const uint32_t pid = AulaMini60::foundPid();
        auto board = std::make_shared<Board>(
            "aula-mini60", "MINI 60 HE", AulaMini60::keys(), int(AulaMini60::vid), int(pid), -1,
            "lights.aula-mini60.",
            [] {
                // The pid is only for the log line: the finder tries every PID.
                return std::make_shared<F87V2Link>(full(
                    "aula-mini60", AulaMini60::vid, AulaMini60::foundPid(), 9, &AulaMini60::iface));
            },
            &AulaMini60::isPresent);
        board->withLeds(126);
        return std::shared_ptr<const Board>(std::move(board));
    }();
    return b;
}

// The wired entry; al98pro24g() covers the same keyboard through its receiver, with the same key
// table and prefix but another board id.
const std::shared_ptr<const Board>& al98pro() {
    static const auto b =
        build({.id = "yunzii-al98pro",
               .title = "AL98 PRO",
               .vid = int(AL98Pro::vid),
               .pid = int(AL98Pro::pid),
               .keys = &AL98Pro::keys(),
               .prefix = "lights.yunzii-al98pro.",
               .filter = Wired::Filter::like,
               .product = "AL98",
               .link = full("al98pro", AL98Pro::vid, AL98Pro::pid, 8, &AL98Pro::iface),
               .isPresent = &AL98Pro::isPresent});
    return b;
}

// Constructed directly because its link is an AL98RxLink, which takes no F87V2Link parameters.
// Vendor id, product id and presence check are the receiver's, while the keys are the keyboard's.
const std::shared_ptr<const Board>& al98pro24g() {
    static const auto b = [] {
        auto board = std::make_shared<Board>(
            "yunzii-al98pro-24g", "AL98 PRO · 2.4G", AL98Pro::keys(), int(AL98Rx::vid),
            int(AL98Rx::pid), 2, "lights.yunzii-al98pro.",
            [] { return std::make_shared<AL98RxLink>(); }, &AL98Rx::isPresent);
        // These setters need the non-const board, so they run before the conversion to a pointer
        // to const below.
        board->like("AL98").withLeds(112).sleepsWhenIdle().throughReceiver();
        return std::shared_ptr<const Board>(std::move(board));
    }();
    return b;
}

// Built like al98pro24g(), but with a prefix of its own, "lights.aula-nova98-24g.", instead of the
// one nova98() uses.
const std::shared_ptr<const Board>& nova98Rx() {
    static const auto b = [] {
        auto board = std::make_shared<Board>(
            "aula-nova98-24g", "NOVA98 · 2.4G 测试", Nova98::keys(), int(Nova98Rx::vid),
            int(Nova98Rx::pid), 2, "lights.aula-nova98-24g.",
            [] { return std::make_shared<Nova98RxLink>(); }, &Nova98Rx::isPresent);
        board->like("NOVA98").withLeds(112).sleepsWhenIdle().throughReceiver();
        return std::shared_ptr<const Board>(std::move(board));
    }();
    return b;
}

}  // namespace ovik::catalog
