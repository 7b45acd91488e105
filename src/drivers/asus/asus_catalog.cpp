#include "drivers/asus/asus_catalog.h"

#include <algorithm>

#include "drivers/asus/asus_aura_link.h"
#include "drivers/asus/asus_tx75_link.h"
#include "drivers/common/template_map.h"
#include "drivers/common/text_format.h"

namespace ovik::catalog {

namespace {

// Every keyboard here is read key by key through its report descriptor.
constexpr Board::KeyReports kKeysByElement = Board::KeyReports::byElement;

// The model's extra slots that no key takes.
std::vector<int> moreOf(const AuraKb::Model& m, const KeySlots& keys) {
    std::vector<int> out;
    for (int s : m.more) {
        if (std::none_of(keys.begin(), keys.end(), [&](const KeySlot& k) { return k.slot == s; }))
            out.push_back(s);
    }
    return out;
}

}  // namespace

const std::vector<std::shared_ptr<const Board>>& auraKb() {
    static const std::vector<std::shared_ptr<const Board>> list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        for (const AuraKb::Model& m : AuraKb::models()) {
            const KeySlots keys = KeyTemplate::load(m.map).keys;
            const std::vector<int> more = moreOf(m, keys);
            for (size_t i = 0; i < m.pids.size(); ++i) {
                const int pid = m.pids[i];
                const std::string id = i == 0 ? m.id : m.id + format("-%04x", unsigned(pid));
                const int maxLeds = m.maxLeds, scanRows = m.scanRows;
                auto b = std::make_shared<Board>(
                    id, m.title, keys, AuraKb::vid, pid, -1, "lights." + m.id + ".",
                    [=]() -> std::shared_ptr<FrameLink> {
                        return std::make_shared<AuraKbLink>(pid, id,
                                                            AuraKb::used(id, keys, more, maxLeds),
                                                            false, maxLeds, scanRows);
                    },
                    [pid] { return AuraKb::iface(pid) != nullptr; });
                b->withLeds(maxLeds).hinted(AuraKb::hintFor(id)).sendsKeys(kKeysByElement);
                out.push_back(std::move(b));
            }
        }
        out.push_back(auraOmni());
        return out;
    }();
    return list;
}

const std::shared_ptr<const Board>& auraOmni() {
    static const std::shared_ptr<const Board> board = [] {
        const AuraKb::Model& m = AuraKb::models().front();
        const KeySlots keys = KeyTemplate::load(m.map).keys;
        const std::vector<int> more = moreOf(m, keys);
        auto b = std::make_shared<Board>(
            AuraKb::omniId, m.title + " · 2.4G", keys, AuraKb::vid, AuraKb::omniPid, -1,
            "lights." + m.id + ".",
            [keys, more]() -> std::shared_ptr<FrameLink> {
                std::vector<int> lights;
                for (int s : AuraKb::used(AuraKb::omniId, keys, more, AuraKb::maxLeds)) {
                    if (AuraKb::azSet().count(s)) lights.push_back(s);
                }
                return std::make_shared<AuraKbLink>(AuraKb::omniPid, AuraKb::omniId,
                                                    std::move(lights), true, AuraKb::maxLeds, 8);
            },
            [] {
                if (!AuraKb::omniIface(0xFF00)) return false;
                if (AuraKb::iface(AuraKb::omniAzoth)) return false;
                return AuraKb::omniKnownAzoth(LinkTime::system());
            });
        b->withLeds(AuraKb::maxLeds)
            .hinted(AuraKb::hintFor(AuraKb::omniId))
            .throughReceiver()
            .sendsKeys(kKeysByElement);
        return b;
    }();
    return board;
}

const std::shared_ptr<const Board>& tx75() {
    static const std::shared_ptr<const Board> board = [] {
        const auto map = KeyTemplate::load("asus_tx75_map");
        const KeySlots keys = map.keys;
        const ExtraLeds extra = map.extra;
        auto b = std::make_shared<Board>(
            Tx75::id, Tx75::title, keys, AuraKb::vid, Tx75::pid, -1, "lights.asus-tx75.",
            [keys, extra]() -> std::shared_ptr<FrameLink> {
                return std::make_shared<Tx75Link>(
                    Tx75::id, AuraKb::used(Tx75::id, keys, {}, Tx75::maxLeds), extra);
            },
            [] { return Tx75::iface() != nullptr; });
        b->withLeds(Tx75::maxLeds).hinted(Tx75::hint).sendsKeys(kKeysByElement);
        return b;
    }();
    return board;
}

}  // namespace ovik::catalog
