#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "boards/frame_link.h"
#include "boards/key_slot.h"
#include "boards/press.h"
#include "boards/transform.h"
#include "effects/effect_opt.h"
#include "effects/rgb.h"

namespace ovik {

// One effect the player can show: a display name that is also its identifier
// (presets, zones and shows find effects by it), three flags and its render
// functions. Values are immutable once in a catalogue and are shared freely;
// the render functions may run on several threads at once.
struct ReactiveEffect {
    // (effect time, presses, held slots, speed, the board's keys) -> 384-byte frame.
    using RenderFn = std::function<Frame(double t, const Presses& presses, const HeldSlots& held,
                                         double speed, const KeySlots& keys)>;
    // (effect time, speed, the board's keys, the board's transform) -> frame; for
    // effects that mirror and reverse themselves.
    using RenderTFn = std::function<Frame(double t, double speed, const KeySlots& keys,
                                          const Transform& transform)>;
    // One key's colour, each channel 0 to 1.
    using ColorFn = std::function<Rgb(const KeySlot& key)>;

    std::string name;
    bool ambient = false;  // does not react to key presses
    bool music = false;    // draws from the audio meter
    bool screen = false;   // draws from the screen meter
    RenderTFn renderT;     // empty when the effect has none; used instead of render
    RenderFn render;

    // Names of the overlays whose frames are already premultiplied: they let
    // the base show through in proportion to their own darkness.
    static const std::set<std::string>& premulNames();
    bool premul() const { return premulNames().count(name) > 0; }

    // A frame with each key in the colour the function gives it. The keys are
    // published as the thread's key geometry first. Channels are scaled to
    // 0..255 and truncated (not-a-number counts as full); a later key on the
    // same slot wins; keys whose slot lies outside the frame are skipped.
    static Frame pack(const KeySlots& keys, const ColorFn& color);
    // A channel (0..1) as pack() writes it: scaled to 0..255, limited,
    // fraction dropped; not-a-number is full.
    static uint8_t channelByte(double c) {
        const double v = c * 255.0;
        if (std::isnan(v) || v >= 255.0) return 255;
        if (v <= 0.0) return 0;
        return static_cast<uint8_t>(v);
    }

    // Colours by frame slot, for effects in which every key takes the colour
    // of its slot and most slots stay dark. Only the small index is cleared
    // on construction; a slot's colour is set up black when first asked for.
    class SlotColours {
      public:
        SlotColours() { at_.fill(0); }
        // The colour of a slot of the frame (0 <= slot < kFrameSlots).
        Rgb& operator[](size_t slot) {
            uint8_t& at = at_[slot];
            if (at == 0) {
                std::construct_at(&store_.colours[used_]);
                at = static_cast<uint8_t>(++used_);
            }
            return store_.colours[at - 1u];
        }
        // The colour of a slot, null while it is dark or outside the frame.
        const Rgb* find(int64_t slot) const {
            if (slot < 0 || slot >= static_cast<int64_t>(kFrameSlots)) return nullptr;
            const uint8_t at = at_[static_cast<size_t>(slot)];
            return at == 0 ? nullptr : &store_.colours[at - 1u];
        }

      private:
        static_assert(kFrameSlots < 256, "a colour's number must fit a byte");
        std::array<uint8_t, kFrameSlots> at_;  // 0: dark, else 1 + the colour's place
        union Store {
            Store() {}  // nothing set up: colours come into being as slots are asked for
            Rgb colours[kFrameSlots];
        } store_;
        size_t used_ = 0;
    };
    // The frame pack() gives when every key's colour is its slot's in
    // `colours` (black for a dark slot), without asking for every key.
    static Frame pack(const KeySlots& keys, const SlotColours& colours);

    // The share of the base look that an overlay pixel of brightness m (0..1)
    // hides.
    static double cover(bool premul, double m);

    // Combines two contributions on one key without washing them out: the
    // brightness of the brighter, the saturation of the more saturated, the
    // hue leaning towards the brighter.
    static Rgb mixKeep(const Rgb& a, const Rgb& b);

    // Hue in turns (wrapped), saturation and value (each limited to 0..1) to
    // RGB by the six-sector rule; hue 0 at full saturation and value is red.
    static Rgb hsv(double h, double s, double v);

    // The user-tunable options of effects, and the switch test renderers use:
    // true when the option's value is above 0.5.
    using EffectOpt = ovik::EffectOpt;
    using OptKind = ovik::OptKind;
    static bool optOn(const EffectOpt& o);

    // Where option values are read: the given prefix, else the prefix of the
    // board this thread renders for, else "lights.".
    static std::string optPrefix(const std::optional<std::string>& given = std::nullopt);
    // Whether the effect picks its own colour (it has a colour option).
    static bool ownsColor(std::optional<std::string_view> name);

    // The box of the K99 key centres (KeyMap::keyBox()): the frame in which
    // K99 positions run from 0 to 1.
    static const Rect& keyBox();

    // Whether the effect leaves enough keys dark to lie over a music
    // background: true at once for a music effect, else judged once per name
    // from 24 test renders on the K99 map. Those renders run on the calling
    // thread the first time it meets a name, so they leave the K99's key fit
    // published there until that thread's next frame.
    static bool dimBase(const ReactiveEffect& effect);

    // The key-press catalogue in catalogue order, built once.
    static const std::vector<ReactiveEffect>& all();
    // Every effect that does not answer key presses, in catalogue order,
    // built once.
    static const std::vector<ReactiveEffect>& ambientAll();

    // Per-key afterglow effects: a pressed key glows while held and fades
    // after release.
    static const ReactiveEffect& e0();   // "余辉(彩虹)"
    static const ReactiveEffect& e1();   // "余辉(白色 + 彩虹底)"
    static const ReactiveEffect& e7();   // "星光 + 余辉"
    static const ReactiveEffect& e10();  // "轨迹"
    static const ReactiveEffect& e11();  // "反向余辉"
    static const ReactiveEffect& e14();  // "打字速度"

    // Ripples and rings around each pressed key.
    static const ReactiveEffect& e2();      // "涟漪"
    static const ReactiveEffect& e2m();     // "单色涟漪"
    static const ReactiveEffect& e8();      // "彩虹涟漪 + 流动底"
    static const ReactiveEffect& e12();     // "彩虹冲击波"
    static const ReactiveEffect& e17();     // "双环"
    static const ReactiveEffect& eHalo();   // "光环"
    static const ReactiveEffect& eHaloR();  // "光环(随机色)"

    // Glows, bursts and particles around each pressed key.
    static const ReactiveEffect& e3();   // "扩散"
    static const ReactiveEffect& e9();   // "扩散(小)"
    static const ReactiveEffect& e18();  // "聚光灯"
    static const ReactiveEffect& e19();  // "像素爆裂"
    static const ReactiveEffect& e6();   // "火焰"
    static const ReactiveEffect& e22();  // "飘雪"

    // Sweeps along the pressed key's row or column.
    static const ReactiveEffect& e4();   // "十字"
    static const ReactiveEffect& e5();   // "射线"
    static const ReactiveEffect& e13();  // "下落"
    static const ReactiveEffect& e16();  // "光柱"
    static const ReactiveEffect& e20();  // "彗星横扫"
    static const ReactiveEffect& e21();  // "闪电"

    // Dark ripples, diamonds, fronts, bubbles, petals and hearts.
    static const ReactiveEffect& e26();   // "暗涟漪"
    static const ReactiveEffect& e28();   // "菱形扩散"
    static const ReactiveEffect& e28b();  // "菱形扩散(四圈)"
    static const ReactiveEffect& e29();   // "双向冲击"
    static const ReactiveEffect& e30();   // "气泡上浮"
    static const ReactiveEffect& e31();   // "花瓣"
    static const ReactiveEffect& e32();   // "爱心"

    // Effects that remember: heat, paint, dye, links, the fireworks'
    // afterglow and the combo count. Their memory belongs to the rendering
    // context (EffectMemory), so boards and previews never share it.
    static const ReactiveEffect& e15();     // "烟花"
    static const ReactiveEffect& e23();     // "打字热力图"
    static const ReactiveEffect& e24();     // "涂鸦"
    static const ReactiveEffect& e25();     // "染色"
    static const ReactiveEffect& e25b();    // "彩虹染色"
    static const ReactiveEffect& e27();     // "连线"
    static const ReactiveEffect& eCombo();  // "连击"

    // A black hole, a beating heart and a playable shooter.
    static const ReactiveEffect& eHole();        // "黑洞"
    static const ReactiveEffect& eGalagaPlay();  // "小蜜蜂(互动)"
    static const ReactiveEffect& eHeartBeat();   // "按键心跳"

    // Typing wake: the board lights up from every press while the user types
    // and goes dark again when typing stops (key_glow.h).
    static const ReactiveEffect& eKeyGlow();         // "打字唤醒"
    static const ReactiveEffect& eKeyGlowRainbow();  // "彩虹唤醒"

    // One section of the effect browser: its title and its effects' names in
    // display order.
    struct Group {
        std::string title;
        std::vector<std::string> names;
    };
    // The browser's sections of the key-press catalogue, in order; every
    // effect of all() stands in exactly one. Built once.
    static const std::vector<Group>& reactiveGroups();
    // Effect name -> its one-line description on the info card (key-press
    // effects and a few looks). Built once.
    static const std::map<std::string, std::string, std::less<>>& blurbs();
};

// Unclamped colour and number helpers shared by the showcase effect code.
namespace ExtraCore {

// Channel-wise maximum; b wins ties, a not-a-number channel of b never wins.
Rgb cmax(const Rgb& a, const Rgb& b);
// The colour scaled by k, unclamped.
Rgb sc(const Rgb& c, double k);
// x modulo m, not negative for a positive m (the remainder of fmod, plus m
// when it is below 0).
double fmodP(double x, double m);

}  // namespace ExtraCore

}  // namespace ovik
