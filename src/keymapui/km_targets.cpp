/*
 * Builds the keyboard list of the keymap window, tracks which entry is selected and captions the
 * keys drawn for it. reloadTargets merges the preferred board, the devices the engine last found,
 * the saved profiles and the "*" entry into targets_, then hands one of them to select, which
 * stores a copy in target_ and refreshes the window. What follows reads target_ and looks its
 * profile up in the engine by id, so a caption shows what the configuration holds at that moment.
 * viewKeys and softCap belong together: the first sets the codes the second uses to find a
 * mapping.
 */
#include "keymapui/km_targets.h"

#include <QString>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <map>

#include "boards/board.h"
#include "boards/key_map.h"
#include "boards/km_keys.h"
#include "drivers/k99/mchose_keymap_link.h"
#include "keymap/keymap_engine.h"
#include "keymap/km_layout.h"
#include "keymap/km_tables.h"
#include "keymapui/keymap_ui.h"
#include "keymapui/km_widgets.h"
#include "log/lights_log.h"
#include "platform/input/remappers.h"
#include "ui/keyboard_view.h"

namespace ovik {

namespace {

// Searches from the start again after each removal, so a match formed by the joined ends goes too.
// The text to remove must not be empty: find would return 0 forever and the loop would not end.
void eraseAll(std::string& s, const std::string& what) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what)) {
        s.erase(at, what.size());
    }
}

std::string lower(const std::string& s) {
    return QString::fromStdString(s).toLower().toStdString();
}

bool has(const std::string& s, const char* what) {
    return s.find(what) != std::string::npos;
}

// A keyboard the engine has no board for is drawn with the K99's keys.
const KeySlots& keysOf(const std::shared_ptr<const Board>& b) {
    return b ? b->baseKeys.list() : KeyMap::k99();
}

}  // namespace

// Both ids must be present, so the "*" entry, which has neither, is no K99.
bool KMTarget::isK99() const {
    return vid && pid && *vid == MchoseKeymap::vid &&
           (*pid == MchoseKeymap::rxPid || *pid == MchoseKeymap::wiredPid);
}

// The mark has to go before a name is saved: reloadTargets appends it to the profile's name, and a
// stored mark would then appear twice.
std::string KMTarget::bareName() const {
    std::string n = name;
    eraseAll(n, "(没插)");
    return n;
}

KMProfile KMTarget::provisional() const {
    KMProfile p;
    p.id = id;
    p.name = id == "*" ? "所有键盘" : bareName();
    p.vendorId = vid;
    p.productId = pid;
    p.locationId = loc;
    return p;
}

// A result of 0 means the computer gets nothing from the key; softCap then shows it as off.
int64_t kmUsage(const KeySlot& key) {
    if (key.code != 0 && key.code != 255) return key.code;
    return key.name == "Space" ? 0x2C : 0;
}

// This text serves as a target's id, so it has to equal a device's vp() for the preferred board
// and the plugged-in device to become one entry. 0x1A and 0x2B give "001A:002B".
std::string kmVidPid(int64_t vid, int64_t pid) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", unsigned(vid), unsigned(pid));
    return buf;
}

// The label decides which family of words counts, and the legend may use another word of it:
// legend "Left Opt" with label "Alt" matches through "opt". Case is ignored. A label of no known
// family gives false, and softCap then keeps the printed legend in the corner.
bool kmLegendMatches(const std::string& label, const std::string& macLabel) {
    const std::string l = lower(label), m = lower(macLabel);
    // Legends printed on keyboards for the other desktop carry its marks
    // (control, option, command): they are read, never shown.
    if (has(m, "ctrl") || has(m, "control")) {
        return has(l, "ctrl") || has(l, "control") || has(l, "\u2303");
    }
    if (has(m, "alt")) return has(l, "alt") || has(l, "opt") || has(l, "\u2325");
    if (has(m, "win")) {
        return has(l, "win") || has(l, "cmd") || has(l, "command") || has(l, "super") ||
               has(l, "meta") || has(l, "⊞") || has(l, "\u2318");
    }
    return false;
}

// --- the target list ---------------------------------------------------------

void KeymapUI::reloadTargets(std::shared_ptr<const Board> prefer, bool keepPick) {
    KeymapEngine& engine = KeymapEngine::shared();
    std::vector<KMTarget> list;
    // The first entry with an id wins, so the order of the calls below matters: a plugged-in
    // keyboard with a saved profile is listed as connected, and its later "(没插)" entry is dropped.
    const auto add = [&list](KMTarget t) {
        if (std::none_of(list.begin(), list.end(),
                         [&](const KMTarget& o) { return o.id == t.id; })) {
            list.push_back(std::move(t));
        }
    };
    // Listing the keyboards scans the input devices: the list is the one
    // the engine last found away from the GUI thread, and follows the next
    // (keyboardsListed).
    const std::vector<KMDevice> devices = engine.lastKeyboards();
    // Both are kept for keyboardsListed, which compares the next scan with listed_ and rebuilds
    // the list around the same preferred board.
    listPrefer_ = prefer;
    listed_ = devices;
    // A keyboard named after a remapping service is that service's own
    // virtual keyboard: the service runs and takes keyboards over.
    remapperKeyboards_.clear();
    for (const platform::RemapperName& r : platform::knownRemappers()) {
        const bool found = std::any_of(devices.begin(), devices.end(), [&](const KMDevice& d) {
            const std::string name = lower(d.name);
            return name.find(lower(r.process)) != std::string::npos ||
                   name.find(lower(r.shown)) != std::string::npos;
        });
        if (found) remapperKeyboards_.push_back(r.shown);
    }
    // The preferred board comes first and is listed even when it is not plugged in; connected
    // tells the difference.
    if (prefer) {
        KMTarget t;
        t.id = kmVidPid(prefer->vid, prefer->pid);
        t.name = prefer->title;
        t.vid = prefer->vid;
        t.pid = prefer->pid;
        t.keys = prefer->baseKeys;
        t.connected = std::any_of(devices.begin(), devices.end(), [&](const KMDevice& d) {
            return d.vid == prefer->vid && d.pid == prefer->pid;
        });
        add(std::move(t));
    }
    std::map<std::string, int> perModel;
    // The counts must be complete before the next loop, or the first of two equal keyboards would
    // get no entry of its own.
    for (const KMDevice& d : devices) ++perModel[d.vp()];
    for (const KMDevice& d : devices) {
        const auto b = engine.board(d.vid, d.pid);
        const std::string name = b ? b->title : d.name;
        KMTarget t;
        t.id = d.vp();
        t.name = name;
        t.vid = d.vid;
        t.pid = d.pid;
        t.keys = keysOf(b);
        t.connected = true;
        add(t);
        // Two keyboards of one model give three entries: the model once, then each by its USB
        // location. The id holds the location in decimal, the name in hex: 336592896 in the id
        // reads 14100000 in the name.
        if (perModel[d.vp()] >= 2) {
            char hex[24];
            std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(d.loc));
            KMTarget one = t;
            one.id = d.vp() + "@" + std::to_string(d.loc);
            one.name = name + "(只这一块,USB 位置 " + hex + ")";
            one.loc = d.loc;
            add(std::move(one));
        }
    }
    for (const KMProfile& p : engine.config().profiles) {
        if (p.id == "*") continue;
        KMTarget t;
        t.id = p.id;
        t.name = p.name + "(没插)";
        t.vid = p.vendorId;
        t.pid = p.productId;
        t.loc = p.locationId;
        t.keys = p.vendorId && p.productId ? keysOf(engine.board(*p.vendorId, *p.productId))
                                           : KeyMap::k99();
        t.connected = false;
        add(std::move(t));
    }
    // This entry is added whatever was found, so targets_ is never empty and index 0 below is
    // valid.
    KMTarget all;
    all.id = "*";
    all.name = "所有键盘(没单独设置的)";
    all.keys = KeyMap::k99();
    all.connected = true;
    add(std::move(all));
    targets_ = std::move(list);

    QStringList items;
    for (const KMTarget& t : targets_) {
        QString entry = QString::fromStdString(t.name);
        // Counts both layers: three default keys and two Fn keys show as 5. The items keep the
        // order of targets_, so an index is good for both.
        if (const auto p = engine.profile(t.id); p && !p->isEmpty()) {
            entry += QStringLiteral("  ·  已改 ") + QString::number(p->base.size() + p->fn.size()) +
                     QStringLiteral(" 个键");
        }
        items << entry;
    }
    header_.devPop()->setItems(items);

    // The current pick wins when keepPick is set, then the preferred board, then the current pick
    // again. An id no longer in the list falls back to the first entry.
    std::optional<std::string> wanted;
    if (keepPick && target_) {
        wanted = target_->id;
    } else if (prefer) {
        wanted = kmVidPid(prefer->vid, prefer->pid);
    } else if (target_) {
        wanted = target_->id;
    }
    int index = 0;
    if (wanted) {
        for (size_t i = 0; i < targets_.size(); ++i) {
            if (targets_[i].id == *wanted) {
                index = int(i);
                break;
            }
        }
    }
    header_.devPop()->setSelected(index);
    select(targets_[size_t(index)]);
}

void KeymapUI::reloadTargetsKeep() {
    if (!target_) return reloadTargets(nullptr);
    // Copied first, because reloadTargets replaces target_. If the entry is gone, the one
    // reloadTargets chose stays selected.
    const std::string id = target_->id;
    reloadTargets(nullptr);
    for (size_t i = 0; i < targets_.size(); ++i) {
        if (targets_[i].id == id) {
            header_.devPop()->setSelected(int(i));
            select(targets_[i]);
            return;
        }
    }
}

void KeymapUI::keyboardsListed() {
    // A hidden window lists anew when it opens.
    if (!win_ || !win_->isVisible()) return;
    const std::vector<KMDevice> now = KeymapEngine::shared().lastKeyboards();
    // Compares in order, so keyboards listed in another order count as a change. An unchanged scan
    // leaves the list alone.
    const bool same = std::equal(now.begin(), now.end(), listed_.begin(), listed_.end(),
                                 [](const KMDevice& a, const KMDevice& b) {
                                     return a.key() == b.key() && a.name == b.name;
                                 });
    if (!same) reloadTargets(listPrefer_, true);
}

void KeymapUI::select(const KMTarget& t) {
    // The same id only takes over fresh data, such as connected or the name, and keeps the mode.
    // Another keyboard drops what hard_ holds and stays in hard mode only if it is a K99 and that
    // mode is offered.
    if (target_ && target_->id == t.id) {
        target_ = t;
    } else {
        target_ = t;
        hard_.forget();
        hardMode_ = t.isK99() && showHardMode && hardMode_;
    }
    header_.modeSeg()->setVisible(t.isK99() && showHardMode);
    header_.modeSeg()->setSelectedSegment(hardMode_ ? 1 : 0);
    refresh();
}

void KeymapUI::setLayout(const std::string& mode) {
    if (!target_) return;
    KMProfile p = profileToEdit();
    // A mode already set is not saved again; the window is only redrawn.
    if (p.layoutMode == mode) return refresh();
    p.layoutMode = mode;
    const std::string id = target_->id;
    // A switch the file could not hold is named in the window's warning.
    if (KeymapEngine::shared().setProfile(p)) {
        LightsLog::write("[改键] " + id + " 键盘模式 → " + (mode == "win" ? "Windows" : "Mac") +
                         " 模式");
    }
    reloadTargetsKeep();
}

// Returns a copy, so a change to it counts only once it is given back to the engine, as setLayout
// does.
KMProfile KeymapUI::profileToEdit() const {
    if (!target_) return KMProfile{};
    if (auto p = KeymapEngine::shared().profile(target_->id)) return *p;
    return target_->provisional();
}

// True when the board's alias table has a modifier among its keys. viewKeys then leaves the codes
// alone, and softCap asks the engine for the real usage instead.
bool KeymapUI::aliased(const KMTarget& t) {
    if (!t.vid || !t.pid) return false;
    const auto b = KeymapEngine::shared().board(*t.vid, *t.pid);
    if (!b) return false;
    return std::any_of(b->keyAlias.begin(), b->keyAlias.end(),
                       [](const auto& kv) { return KMKeys::isModifier(kv.first); });
}

KeySlots KeymapUI::viewKeys(const KMTarget& t) const {
    const auto p = target_ ? KeymapEngine::shared().profile(target_->id) : std::nullopt;
    const std::string m = KMLayout::mode(p ? &*p : nullptr);
    if (m != "mac" || aliased(t)) return t.keys;
    KeySlots out = t.keys;
    // Only the code changes, not the name: the cap still shows its printed legend, while mappings
    // are looked up by the code the system receives.
    for (KeySlot& k : out) k.code = KMLayout::received(k.code, "mac");
    return out;
}

int64_t KeymapUI::currentLayerKey() const {
    if (!target_) return 0x35;
    return KeymapEngine::shared().layerKey(profileToEdit(), &target_->keys);
}

// --- the captions of soft mode -----------------------------------------------

KMBoardView::Cap KeymapUI::softCap(const KeySlot& k) const {
    KMBoardView::Cap c;
    if (!target_) return c;
    const KeymapEngine& engine = KeymapEngine::shared();
    const KMTarget& t = *target_;
    const auto p = engine.profile(t.id);
    const bool mac = KMLayout::mode(p ? &*p : nullptr) == "mac";
    const int64_t lk = currentLayerKey();
    const int64_t u = kmUsage(k);
    std::string printed = KeyboardView::label(k.name);
    if (printed.empty()) printed = k.name.rfind("Light", 0) == 0 ? "灯区" : k.name;
    // u finds the mapping, r only chooses the label and the tip. They differ only on boards with
    // modifier aliases.
    int64_t r = u;
    if (aliased(t)) r = engine.real(profileToEdit(), u);

    c.main = printed;
    if (const auto L = KMLayout::macLabel(r); mac && r != 0xE1 && r != 0xE5 && L) {
        c.main = *L;
        if (!kmLegendMatches(printed, *L)) c.corner = printed;
    }
    // The corner may have been set just above, so it is cleared again for a key that cannot be
    // mapped.
    if (u == 0) {
        c.state = KMBoardView::State::off;
        c.corner.reset();
        c.tip = "这个键是键盘自己处理的(Fn / 灯区),电脑收不到,改不了";
        return c;
    }
    const std::string key = kmKeyText(u);
    std::optional<KMAction> a;
    if (fnLayer_) {
        // Tested before the modifiers, since the layer key may be one itself and must still show
        // as the layer key.
        if (u == lk) {
            c.state = KMBoardView::State::mapped;
            c.tag = "层键";
            c.tip = "这是 Fn 层键,点一下可以更换或关掉 Fn 层";
            return c;
        }
        if (KMKeys::isModifier(u)) {
            c.state = KMBoardView::State::muted;
            c.tip = KMKeys::layerKeyAllowed(u) ? "点一下可以把它设为 Fn 层键"
                                               : "在 Fn 层里照常当修饰键用,不能改";
            return c;
        }
        if (p) {
            if (const auto it = p->fn.find(key); it != p->fn.end()) a = it->second;
        }
    } else if (p) {
        if (const auto it = p->base.find(key); it != p->base.end()) a = it->second;
    }
    if (a) {
        const KeymapEngine::Issue* issue = nullptr;
        const std::string layer = fnLayer_ ? "Fn 层键" : "默认层";
        for (const auto& i : engine.issues()) {
            if (i.profile == t.id && i.usage == u && i.layer == layer) {
                issue = &i;
                break;
            }
        }
        // Without an issue for this very key, one anywhere in this profile's Fn layer marks each
        // mapped Fn key with a warning.
        if (!issue && fnLayer_) {
            for (const auto& i : engine.issues()) {
                if (i.profile == t.id && i.layer == "Fn 层键") {
                    issue = &i;
                    break;
                }
            }
        }
        c.tag = a->type == "ovik" ? a->shortTitle() : "→ " + a->shortTitle();
        std::string tip = "→ " + a->title();
        if (a->type == "macro" && a->repeat) tip += "(" + a->repeat->title() + ")";
        if (issue) tip += "(没生效:" + issue->why + ")";
        c.tip = tip;
        c.state = issue ? KMBoardView::State::warn : KMBoardView::State::mapped;
        return c;
    }
    c.state = KMBoardView::State::normal;
    // The default layer marks the layer key only once the Fn layer holds something. If the key is
    // itself remapped, the branch above has already returned with that tag.
    if (!fnLayer_ && u == lk && p && !p->fn.empty()) c.tag = "Fn";
    if (c.corner) c.tip = "键帽上印的是 " + *c.corner + ",系统收到的是 " + KMKeys::name(r);
    return c;
}

void KeymapUI::refreshSoftCaps(int64_t) {
    // Needs a selected target. The caption function reads the state when it is called, so it
    // follows fnLayer_ and the configuration without being set anew.
    board_->setKeys(viewKeys(*target_));
    board_->cap = [this](const KeySlot& k) { return softCap(k); };
}

}  // namespace ovik
