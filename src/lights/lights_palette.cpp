// The palette section's model, the colour menu's contents, the state of the
// overlay controls and the texts of the value labels.
#include "lights/lights_palette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "effects/custom_colors.h"
#include "effects/effect_families.h"
#include "effects/effect_variants.h"
#include "effects/option_store.h"
#include "effects/palettes.h"
#include "lights/lights.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

platform::Settings& S() {
    return platform::settings();
}

// The original soft-spectrum family keeps colours of its own rather than a
// shared palette.
const std::vector<std::string>& softSpectrumOriginal() {
    // Built once on first use, so the returned reference stays valid for the rest of the run.
    static const std::vector<std::string> c = {"#2A5CFF", "#00C8FF", "#3CF0A0", "#FFE6B4",
                                               "#FF6EC8", "#E020FF", "#7A3CFF"};
    return c;
}

// paletteView() uses this to tell an effect with truly fixed colours from one whose colours are
// changed among its options.
bool hasColorOption(const std::string& name) {
    for (const EffectOpt& o : opts(name)) {
        if (o.kind == OptKind::color || o.kind == OptKind::colorList) return true;
    }
    return false;
}

// A variant's pop-up title: "A·B" with A a family prefix shows as B.
std::string variantTitle(const std::string& name) {
    static const std::string dot = "·";
    // The separator is not ASCII and takes more than one byte in UTF-8, so the cut below skips
    // dot.size() bytes and not 1. If the text before it is no family prefix, the dot belongs to
    // the name itself and the name stays whole.
    const size_t at = name.find(dot);
    if (at == std::string::npos) return name;
    const std::string head = name.substr(0, at);
    for (const FamilyEntry& f : families()) {
        if (f.prefix == head) return name.substr(at + dot.size());
    }
    return name;
}

}  // namespace

// The page's hook is optional; the caller gets the same view whether or not one is set.
PaletteBinding::PaletteView PaletteBinding::updatePalette(
    const std::optional<ReactiveEffect>& demo) {
    PaletteView v = paletteView(demo);
    if (lights_.hooks.showPalette) lights_.hooks.showPalette(v);
    return v;
}

// Picks the first case that fits: a mono board, an effect with a custom colour, a member of a
// family, and last the note box for fixed colours. The first three return early, so their order
// decides when an effect fits several. It also rewrites paletteNames, the list that
// paletteChanged() indexes.
PaletteBinding::PaletteView PaletteBinding::paletteView(const std::optional<ReactiveEffect>& demo) {
    PaletteView v;
    std::optional<ReactiveEffect> effect = demo;
    // A demo effect takes precedence over what the player runs. With no demo and an idle player,
    // `effect` stays empty and `music` is false.
    if (!effect && lights_.player->state().playing())
        effect = lights_.player->state().currentReactive();
    const bool music = effect && effect->music;

    if (demo) {
        v.bgBoxVisible = demo->music || ReactiveEffect::dimBase(*demo);
    } else {
        v.bgBoxVisible = lights_.looks.baseMusicName().has_value();
    }
    // Music effects take their pace from the music.
    v.speedEnabled = !music;
    v.speedNoteAlpha = music ? 1.0 : 0.0;
    v.easeEnabled = music;
    v.swatchShown = true;

    if (lights_.board->mono) {
        v.swatchShown = false;
        // With the list empty, paletteChanged() rejects every index.
        paletteNames.clear();
        v.box =
            NoteBox{"lightbulb.fill", lights_.board->title + " 只有白光", "灯效按亮度显示", false};
        return v;
    }
    if (effect && customColorKeys().contains(effect->name)) {
        v.customColor = true;
        v.colors = {customHex(effect->name)};
        v.label = "选颜色";
        v.note = "点色条选颜色";
        paletteNames.clear();
        return v;
    }
    if (effect) {
        if (const auto fam = family(effect->name)) {
            std::vector<std::string> names;
            for (const ReactiveEffect& e : variants(fam->prefix)) names.push_back(e.name);
            paletteNames = std::move(names);
            // The view gets a copy of the stored list, and the titles follow in the same order, so
            // a position in the pop-up is also the index paletteChanged() expects.
            v.names = paletteNames;
            for (const std::string& n : paletteNames) v.titles.push_back(variantTitle(n));
            const auto it = std::ranges::find(paletteNames, effect->name);
            // A playing effect that is not among the variants selects the first entry instead of
            // an invalid index.
            v.selected = it == paletteNames.end() ? 0 : static_cast<int>(it - paletteNames.begin());
            for (const Palette& p : palettes()) {
                if (p.name == fam->palette) {
                    v.colors = p.hexes;
                    break;
                }
            }
            // Reached with no colours only when no shared palette of that name supplied them.
            if (v.colors.empty() && fam->prefix == "柔光频谱" && fam->palette == "原版") {
                v.colors = softSpectrumOriginal();
            }
            v.label = fam->palette;
            const std::string count = "共 " + std::to_string(paletteNames.size()) + " 套";
            // The effect's own options may make it single-coloured, so the
            // palette does not apply.
            if (const auto off = paletteOffNote(effect->name, lights_.board->prefix)) {
                // The colours are still filled in; the swatch is only dimmed and explained.
                v.swatchAlpha = 0.5;
                v.note = *off;
                v.noteTip = *off;
                v.swatchTip = "已选单色：配色不生效，颜色在「参数」里改";
            } else {
                v.note = count;
            }
            return v;
        }
    }
    v.swatchShown = false;
    v.swatchAlpha = 0.35;
    // A reactive or bar effect counts as fixed colours. Something playing that is neither is taken
    // for a GIF, and the last branch means nothing plays.
    if (effect || lights_.player->state().currentBar()) {
        v.box = NoteBox{"lock.fill", "固定配色", "这个灯效的颜色是固定的", false};
    } else if (lights_.player->state().playing()) {
        v.box = NoteBox{"photo", "GIF 原色", "不支持换配色", false};
    } else {
        v.box = NoteBox{"play.circle", "未播放", "选择灯效后可以切换配色", false};
    }
    // Replaces the box chosen above, since here the user can change the colours after all;
    // opensOptions is set only for this box.
    if (effect && hasColorOption(effect->name)) {
        v.box = NoteBox{"slider.horizontal.3", "在「参数」里改颜色", "点这里打开", true};
    }
    return v;
}

bool PaletteBinding::paletteChanged(int index) {
    // The negative test has to come first: cast to size_t, -1 would become a huge number.
    if (index < 0 || static_cast<size_t>(index) >= paletteNames.size()) return false;
    const std::string wanted = paletteNames[static_cast<size_t>(index)];
    for (const ReactiveEffect& e : lights_.fullList()) {
        // Only ambient effects count, so another entry with the same name is passed over.
        if (e.ambient && e.name == wanted) {
            lights_.play(e);
            if (lights_.hooks.rebuildRows) lights_.hooks.rebuildRows(false);
            return true;
        }
    }
    return false;
}

std::vector<PaletteBinding::ColorItem> PaletteBinding::colorMenu(
    const std::string& name, const std::vector<std::string>& slotHexes) {
    // Remembers which effect the menu is for. presetPicked() and colorPanelChanged() write to this
    // target and do nothing while it is empty.
    colorTarget = name;
    const std::string current = customHex(name);
    const auto hexText = [](int64_t rgb) {
        // Eight bytes hold '#', six digits and the closing zero. The mask below limits the value
        // to 24 bits, so it cannot need more digits.
        char buf[8];
        std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
        return std::string(buf);
    };
    std::vector<ColorItem> menu;
    const auto item = [](std::string title, int64_t rgb, bool on) {
        ColorItem i;
        i.title = std::move(title);
        i.rgb = rgb;
        i.on = on;
        return i;
    };
    ColorItem separator;
    separator.separator = true;
    for (const NamedColor& c : colorPresets()) {
        // The tick compares texts, so both sides must use the same "#RRGGBB" form with upper-case
        // digits.
        menu.push_back(item(c.name, c.rgb, hexText(c.rgb) == current));
    }
    std::vector<std::string> saved;
    for (const std::string& s : slotHexes) {
        if (!s.empty()) saved.push_back(s);
    }
    // The heading and its separator appear only when at least one slot is filled; the heading is
    // disabled so that it cannot be picked.
    if (!saved.empty()) {
        menu.push_back(separator);
        ColorItem head = item("我的颜色", 0, false);
        head.enabled = false;
        menu.push_back(head);
        for (const std::string& s : saved) {
            // Parses the digits after the '#'. The whole rest must be hexadecimal: "#FF0000" gives
            // 16711680, while "#FF00ZZ" stops early and leaves 0. The entry is listed under its
            // text either way.
            int64_t rgb = 0;
            if (s.size() > 1) {
                char* end = nullptr;
                const long long v = std::strtoll(s.c_str() + 1, &end, 16);
                if (end != nullptr && *end == '\0') rgb = v;
            }
            menu.push_back(item(s, rgb, s == current));
        }
    }
    menu.push_back(separator);
    ColorItem custom = item("自定义颜色…", 0, false);
    custom.custom = true;
    menu.push_back(custom);
    return menu;
}

void PaletteBinding::presetPicked(int64_t rgb) {
    if (colorTarget.empty()) return;
    // Unpacks red, green and blue from the high to the low byte: 0xFF8000 becomes 1.0, 128/255
    // (about 0.502) and 0.
    setCustomColor(colorTarget, Rgb{static_cast<double>((rgb >> 16) & 0xFF) / 255.0,
                                    static_cast<double>((rgb >> 8) & 0xFF) / 255.0,
                                    static_cast<double>(rgb & 0xFF) / 255.0});
    (void)updatePalette(std::nullopt);
    lights_.sync.autoSyncParams();
}

std::optional<std::string> PaletteBinding::colorPanelChanged(const Rgb& c) {
    if (colorTarget.empty()) return std::nullopt;
    // Unlike presetPicked(), this neither refreshes the palette view nor starts a copy to other
    // boards; the caller gets the hex text to show.
    setCustomColor(colorTarget, c);
    return customHex(colorTarget);
}

std::string PaletteBinding::hexOf(const Rgb& c) {
    const auto byte = [](double v) {
        // NaN passes through std::clamp unchanged, and converting it to unsigned is undefined, so
        // it is replaced first. Infinities of either sign also become 1.0. A normal 0.5 gives
        // 127.5, which rounds to 128, or "80".
        if (!std::isfinite(v)) v = 1.0;  // as the white a failed conversion gives
        return static_cast<unsigned>(std::round(std::clamp(v, 0.0, 1.0) * 255.0));
    };
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
    return buf;
}

void PaletteBinding::paletteMemory(const std::string& name) {
    // There is one key per family and board, so a later variant replaces the earlier one. A name
    // outside the families stores nothing.
    if (const auto fam = family(name)) S().set(lights_.key("palette." + fam->prefix), name);
}

}  // namespace ovik
