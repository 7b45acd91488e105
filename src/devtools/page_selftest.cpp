// The effect-look self-test ("--fxlook-selftest"): drives the page's
// one-look switch, its look sliders and its effect list like a user and
// checks, after every step, the player, the sliders and what was stored.
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>
#include <charconv>
#include <cmath>

#include "devtools/lights_dev.h"
#include "effects/custom_colors.h"
#include "effects/option_store.h"
#include "effects/option_table.h"
#include "devtools/page_dev.h"
#include "effects/render_context.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_cardrow.h"
#include "lights/page_controls.h"
#include "lights/page_layers.h"
#include "lights/page_musiccard.h"
#include "lights/page_palette.h"
#include "lights/page_pops.h"
#include "lights/page_rows.h"
#include "platform/files/settings.h"
#include "player/light_player.h"
#include "ui/color_list_editor.h"
#include "ui/color_well.h"
#include "ui/opts_controls.h"
#include "ui/opts_view.h"
#include "ui/swatches.h"

namespace ovik {

namespace {

// The shortest decimal that reads back as the value, always with a
// fractional part (1.0, 0.3, 1.25).
std::string num(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // A whole number such as 1 comes out of to_chars as "1" and gets ".0". Text with an exponent,
    // "inf" and "nan" contains an "e" or an "n" and stays as it is.
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

// The difference has to be strictly under 0.001. A NaN on either side compares false, so it counts
// as not near and fails a check.
bool near(double a, double b) {
    return std::abs(a - b) < 0.001;
}

}  // namespace

namespace devtools {

// Gives a name and a bottom edge, in window pixels counted downwards, for the controls that are in
// the page's window now. The self-test takes one such list per effect and compares them entry by
// entry, so the order of the add calls has to stay the same between calls.
std::vector<std::pair<std::string, double>> dockLayout(const LightsPage& page) {
    QWidget* const win = page.window();
    std::vector<std::pair<std::string, double>> out;
    const auto add = [&](const char* name, const QWidget* w) {
        // mapTo needs the window to be an ancestor of the widget. A control that is missing or
        // sits in another window is left out, which makes the list shorter.
        if (w == nullptr || w->window() != win) return;
        const QPoint top = w->mapTo(win, QPoint(0, 0));
        out.emplace_back(name, static_cast<double>(top.y() + w->height()));
    };
    add("设置条", page.regions().cardRow->scrollArea());
    QWidget* swatch = page.regions().palette->swatchView();
    add("配色区", swatch);
    add("速度", page.regions().base->speedSlider());
    add("亮度", page.regions().base->brightSlider());
    add("饱和度", page.regions().base->satSlider());
    add("叠加下拉", page.regions().overlay->overlayPopup());
    add("叠加速度", page.regions().overlay->speedSlider());
    add("缓动", page.regions().music->easeSlider());
    // The palette's height is reported beside its bottom edge, since it could grow upwards with
    // the bottom edge unmoved. Without a swatch view the entry is still there, as 0.
    out.emplace_back("配色区高", swatch != nullptr ? swatch->height() : 0.0);
    return out;
}

// Plays four kinds of effect in turn, moves the sliders through the card's own handlers and
// compares player, sliders and settings with the values that earlier steps left behind. The steps
// build on each other, so moving or dropping one changes what later ones must expect. Returns true
// when no check failed.
bool fxLookSelfTest(Lights& owner, LightsPage& page,
                    const std::function<void(const std::string&)>& out) {
    auto& S = platform::settings();
    LightPlayer& p = *owner.player;
    int failures = 0;
    // A failed check is counted and the run goes on, so one run prints the result of all the steps
    // it reaches.
    const auto check = [&](bool ok, const std::string& msg) {
        out((ok ? "  ok   " : "  FAIL ") + msg);
        if (!ok) ++failures;
    };
    // The copy has to be taken before the loop below removes keys. From here on, each way out of
    // the function must pass through restoreDefaults, or the user's stored looks are lost.
    const SettingsCopy saved = keepDefaults();
    page.setSnapping(true);

    // Forget every stored per-effect look, on every board, and start with
    // one look for all effects.
    for (const auto& l : Lights::all()) {
        for (const std::string& k : S.keys()) {
            if (k.starts_with(l->board->prefix + "fx.")) S.remove(k);
        }
    }
    S.set("lights.fxUnified", true);

    // A and B: ambient, not music, with different look keys; M: a music
    // look; G: the first clip.
    std::vector<ReactiveEffect> ab;
    std::optional<ReactiveEffect> m;
    for (const Lights::Item& item : owner.allItems()) {
        const auto* e = std::get_if<ReactiveEffect>(&item);
        if (e == nullptr) continue;
        // Looks are stored under fxKey, so two effects with the same key would share their values
        // and B could not be told from A. The first candidate passes because none_of is true for
        // an empty list.
        if (e->ambient && !e->music && ab.size() < 2 &&
            std::ranges::none_of(ab, [&](const ReactiveEffect& t) {
                return owner.looks.fxKey(t.name) == owner.looks.fxKey(e->name);
            })) {
            ab.push_back(*e);
        }
        if (!m && e->ambient && e->music) m = *e;
    }
    const std::shared_ptr<const Effect> g =
        owner.clips.effects.empty() ? nullptr : owner.clips.effects.front();
    if (ab.size() < 2 || !m || !g) {
        out("找不到够用的灯效");
        restoreDefaults(saved);
        return false;
    }
    const ReactiveEffect a = ab[0], b = ab[1];
    out("键盘 " + owner.board->title + "(" + owner.board->prefix + ")  A=" + a.name +
        "  B=" + b.name + "  音乐=" + m->name + "  GIF=" + g->name);

    const auto settle = [] { QCoreApplication::processEvents(); };
    // The order matters: the effect starts, queued events are delivered, then the page ticks, and
    // after that the sliders may be read.
    const auto play = [&](const Lights::Item& item) {
        owner.activate(item);
        settle();
        page.tick();
    };
    page::BaseCard& base = *page.regions().base;
    // Sets the value and then calls the card's handler directly through the member pointer, so the
    // step does not depend on setValue reporting a change.
    const auto setSlider = [&](page::rows::ValueSlider* s, double v, void (page::BaseCard::*h)()) {
        s->setValue(v);
        (base.*h)();
        settle();
    };
    const auto speed = [&](double v) { setSlider(base.speedSlider(), v, &page::BaseCard::speedSlid); };
    const auto bright = [&](double v) { setSlider(base.brightSlider(), v, &page::BaseCard::brightSlid); };
    const auto sat = [&](double v) { setSlider(base.satSlider(), v, &page::BaseCard::satSlid); };
    const auto unified = [&](bool on) {
        base.unifiedSwitch()->setOn(on);
        base.fxUnifiedChanged();
        settle();
    };
    // An effect's own saturation wins; without one the value shared by all effects applies.
    const auto satNow = [&] { return p.look().satOverride().value_or(PlayerLook::saturation()); };
    // Both sides have to match the wanted value: a right player with a stale slider fails, and so
    // does the reverse.
    const auto one = [&](const std::string& label, const char* what, double want, double got,
                         double slider) {
        check(near(got, want) && near(slider, want),
              label + what + num(want) + "(实际 " + num(got) + " / 滑块 " + num(slider) + ")");
    };
    const auto spd = [&](const std::string& l, double e) {
        one(l, " 速度 ", e, p.state().speed(), base.speedSlider()->value());
    };
    const auto brt = [&](const std::string& l, double e) {
        one(l, " 亮度 ", e, p.look().brightness(), base.brightSlider()->value());
    };
    const auto sa = [&](const std::string& l, double e) {
        one(l, " 饱和度 ", e, satNow(), base.satSlider()->value());
    };
    const auto look = [&](const std::string& l, double s, double br, double st) {
        spd(l, s);
        brt(l, br);
        sa(l, st);
    };

    // Puts the shared look at a known 1.0 for speed, brightness and saturation. The later steps
    // that expect an untouched effect to use the shared values rest on these numbers.
    unified(true);
    play(a);
    speed(1.0);
    bright(1.0);
    sat(1.0);

    out("── 关掉开关:每个灯效各存");
    unified(false);
    {
        const QVariant v = S.value("lights.fxUnified");
        // The type is checked as well, because a missing value or the text "false" would also read
        // as false through toBool.
        check(v.isValid() && v.typeId() == QMetaType::Bool && !v.toBool(), "开关状态存下来了");
    }
    speed(2.0);
    bright(0.5);
    sat(0.6);
    look("A 调过", 2.0, 0.5, 0.6);
    play(b);
    look("换到没调过的 B = 统一值", 1.0, 1.0, 1.0);
    // B gets a speed of its own and nothing else. That is why the return to B expects 0.5 for
    // speed but still the shared 1.0 for brightness and saturation.
    speed(0.5);
    play(a);
    look("回到 A", 2.0, 0.5, 0.6);
    play(b);
    look("回到 B", 0.5, 1.0, 1.0);
    play(g);
    spd("GIF 没调过 = 统一值", 1.0);
    brt("GIF 没调过 = 统一值", 1.0);
    speed(1.5);
    play(a);
    play(g);
    spd("GIF 记住自己的", 1.5);
    play(*m);
    // A music effect has no speed to set, so from here on it is checked by brightness alone and
    // not through look().
    check(!base.speedSlider()->isEnabled() && base.speedLabel()->text() == QStringLiteral("随音乐"),
          "音乐律动速度写「随音乐」");
    brt("音乐律动没调过", 1.0);
    bright(0.3);
    play(a);
    brt("A 不受音乐律动影响", 0.5);
    play(*m);
    brt("音乐律动记住自己的", 0.3);
    {
        const std::string P = owner.board->prefix;
        // A key that is absent reads as 1.0, so both an unwritten shared value and a stored 1.0
        // count as unchanged.
        const auto off = [&](const std::string& k) {
            const double v = S.number(k, 1.0);
            return !near(v, 1.0);
        };
        check(!off(P + "speed") && !off(P + "bright") && near(PlayerLook::saturation(), 1.0),
              "关着时统一值没被改");
        check(S.contains(owner.looks.fxKey(a.name) + "speed"), "按这块键盘的前缀存(" + P + "fx.…)");
    }

    out("── 打开开关:共用一套");
    // The music effect is playing with its own brightness of 0.3 when the switch goes on. That
    // value becomes the shared one, while speed and saturation stay 1.0, so B next shows 1.0, 0.3
    // and 1.0 instead of its own 0.5, 1.0 and 1.0.
    unified(true);
    brt("打开后沿用当前灯效的值", 0.3);
    play(b);
    look("换到 B 用同一套", 1.0, 0.3, 1.0);
    speed(1.25);
    sat(0.8);
    play(a);
    look("换到 A 也一样", 1.25, 0.3, 0.8);
    play(g);
    spd("GIF 也一样", 1.25);
    brt("GIF 也一样", 0.3);

    out("── 再关掉:各自存的还在");
    // A must be playing before the switch goes off: the current effect carries on with the shared
    // 1.25, 0.3 and 0.8 and not with its earlier 2.0, 0.5 and 0.6. B is not playing at that moment
    // and keeps what it stored.
    play(a);
    unified(false);
    look("当前灯效 A 接着用统一值", 1.25, 0.3, 0.8);
    play(b);
    look("B 还是自己存的", 0.5, 1.0, 1.0);
    play(*m);
    brt("音乐律动还是自己存的", 0.3);

    out("── 换灯效时版面不跳");
    // Pending layout work is run before measuring, otherwise the positions could still be those of
    // the effect played before.
    const auto layout = [&] {
        if (QLayout* lay = page.window()->layout()) lay->activate();
        page.layoutPage();
        settle();
        return dockLayout(page);
    };
    const std::vector<std::pair<std::string, Lights::Item>> pairs = {
        {"A", a}, {"音乐律动", *m}, {"GIF", g}, {"B", b}};
    std::vector<std::pair<std::string, double>> ref;
    for (size_t i = 0; i < pairs.size(); ++i) {
        play(pairs[i].second);
        const auto now = layout();
        if (i == 0) {
            ref = now;
            continue;
        }
        std::string diffs;
        // The shorter length bounds the loop, as a control may be absent for one effect; the size
        // comparison below then fails the step. Positions are whole pixels, so the 0.5 tolerance
        // reports a shift of a single pixel.
        for (size_t k = 0; k < std::min(ref.size(), now.size()); ++k) {
            if (std::abs(ref[k].second - now[k].second) > 0.5) {
                diffs += (diffs.empty() ? "" : "、") + ref[k].first + " " + num(ref[k].second) +
                         "→" + num(now[k].second);
            }
        }
        check(diffs.empty() && ref.size() == now.size(),
              "换到 " + pairs[i].first + ":" + (diffs.empty() ? "各行位置不变" : diffs));
    }

    out(failures == 0 ? "全部通过" : std::to_string(failures) + " 项没过");
    restoreDefaults(saved);
    return failures == 0;
}

namespace {

// Empty pieces are dropped: "a,,b" gives two entries and an empty text gives none. The last piece
// has no comma after it, so its end is cut to the text's length.
std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= s.size()) {
        const size_t end = std::min(s.find(',', at), s.size());
        if (end > at) out.push_back(s.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string joinList(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : ",") + s;
    return out;
}

// The hue of "#RRGGBB" in turns.
double hueOf(const std::string& hex) {
    const auto c = parseHex(hex);
    if (!c) return 0;
    const double r = c->r, g = c->g, b = c->b;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
    if (d == 0) return 0;
    // The channel that is largest picks the sixth of the circle. For #00FF88 green leads: 0.533 +
    // 2 = 2.533, and divided by 6 that is 0.422. With red leading and more blue than green the
    // result is negative, as for #FF0088 with -0.089, and the return wraps it to 0.911.
    double h = mx == r ? std::fmod((g - b) / d, 6.0) : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
    h /= 6;
    return h < 0 ? h + 1 : h;
}

}  // namespace

// Edits the aurora effect's colour list through the editor's own widgets. After the edits,
// expect() compares the places that hold or show the list: the settings, the editor's model, its
// widgets and the stops the effect draws with.
bool colorListSelfTest(Lights& owner, LightsPage& page,
                       const std::function<void(const std::string&)>& out) {
    const EffectOpt& opt = oAuroraColors();
    const std::string P = owner.board->prefix;
    const std::string storeKey = P + std::string(opt.keyTail());
    const std::vector<std::string> d = splitList(opt.def);
    auto& S = platform::settings();
    int failures = 0;
    const auto check = [&](bool ok, const std::string& msg) {
        out((ok ? "  ok   " : "  FAIL ") + msg);
        if (!ok) ++failures;
    };
    const SettingsCopy saved = keepDefaults();
    page.setSnapping(true);
    setOpt(opt.key, opt.def, P);

    std::optional<ReactiveEffect> aurora;
    for (const Lights::Item& item : owner.allItems()) {
        const auto* e = std::get_if<ReactiveEffect>(&item);
        if (e != nullptr && e->name == "极光") aurora = *e;
    }
    if (!aurora) {
        out("找不到极光");
        restoreDefaults(saved);
        return false;
    }
    owner.activate(*aurora);
    page.tick();
    if (QWidget* box = page.regions().options->box()) delete box;
    page.openOpts();
    ColorListEditor* ed = page.regions().options->view() != nullptr
                              ? page.regions().options->view()->colorListEditor(opt.key)
                              : nullptr;
    // The steps below index d[2] and opt.presets[1] and use the editor without further tests, so
    // this guard has to come before them.
    if (ed == nullptr || d.size() < 3 || opt.presets.size() < 2) {
        out("参数里没有色列编辑器");
        restoreDefaults(saved);
        return false;
    }

    // Two rounds, so that work posted during the first is handled in the second. The view is shown
    // the options again each time, and ed is used afterwards, so the same editor has to survive
    // that.
    const auto settle = [&] {
        for (int i = 0; i < 2; ++i) {
            page.tick();
            page.regions().options->view()->show(opts(std::string("极光")));
            QCoreApplication::processEvents();
        }
    };
    const auto height = [&]() -> double {
        if (page.regions().options->view() == nullptr) return 200;
        // The page is not on screen, so no layout request travels up by
        // itself: every nested layout is brought up to date, deepest first.
        const auto kids = page.regions().options->view()->findChildren<QWidget*>();
        // findChildren lists a parent before its children, so walking backwards reaches the inner
        // layouts first. The view itself is not in that list and follows last, when the sizes
        // inside it are up to date.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            if (QLayout* l = (*it)->layout()) {
                l->invalidate();
                l->activate();
            }
        }
        if (QLayout* l = page.regions().options->view()->layout()) {
            l->invalidate();
            l->activate();
        }
        return std::clamp(
            std::ceil(static_cast<double>(page.regions().options->view()->sizeHint().height())),
            80.0, 560.0);
    };
    const auto shown = [&] {
        std::vector<std::string> v;
        // The colours are written as upper-case "#RRGGBB" because they are compared as text with
        // the stored list. A channel of 0.5333 becomes 136, written 88.
        for (ColorWell* w : ed->wells()) {
            const QColor c = w->color().toRgb();
            const auto ch = [](double x) { return static_cast<int>(std::round(x * 255)); };
            char buf[8];
            std::snprintf(buf, sizeof buf, "#%02X%02X%02X", ch(c.redF()), ch(c.greenF()),
                          ch(c.blueF()));
            v.emplace_back(buf);
        }
        return v;
    };
    const auto fields = [&] {
        std::vector<std::string> v;
        for (QLineEdit* f : ed->fields()) {
            if (!f->isReadOnly()) v.push_back(f->text().toStdString());
        }
        return v;
    };
    const auto btns = [&](const QString& tip) {
        std::vector<QToolButton*> v;
        for (QToolButton* b : ed->buttons()) {
            if (b->toolTip() == tip) v.push_back(b);
        }
        return v;
    };
    const auto editorList = [&] { return joinList(ed->model().hexes()); };
    // Takes the wanted list as one comma-separated text and holds the settings, model, wells,
    // fields, preset title, gradient bar and effect stops against it.
    const auto expect = [&](const std::string& n, const std::string& w) {
        settle();
        const std::vector<std::string> want = splitList(w);
        const std::string stored = S.text(storeKey, "");
        check(stored == w, n + ":存下的 " + stored);
        check(editorList() == w, n + ":编辑器 " + editorList());
        check(shown() == want, n + ":取色器 " + joinList(shown()));
        check(fields() == want, n + ":色值框 " + joinList(fields()));
        std::string title = "?";
        if (QComboBox* box = ed->presetBox(); box != nullptr && box->currentIndex() >= 0) {
            title = box->currentText().toStdString();
        }
        std::string expectTitle = "自定义";
        // The first preset whose text equals the list gives the title; any other list has to be
        // shown as 自定义.
        for (const OptPreset& pr : opt.presets) {
            if (pr.value == w) {
                expectTitle = pr.name;
                break;
            }
        }
        check(title == expectTitle, n + ":预设显示「" + title + "」");
        check(ed->bar() != nullptr && ed->bar()->hexes() == want, n + ":渐变条");
        // The stops the effect takes, under this board's option prefix.
        const auto before = RenderContext::optPrefix();
        // The option prefix is shared state that auroraStops() and the render below read under. It
        // is put back at the end, after both.
        RenderContext::setOptPrefix(P);
        const auto stops = auroraStops();
        bool ok = false;
        // For the default list the effect gets no stops at all, so null is the right answer there.
        // Otherwise there must be one stop per colour with the same hue; a stop with almost no
        // saturation passes, since the hue of a grey means nothing.
        if (w == opt.def) {
            ok = stops == nullptr;
        } else if (stops && stops->size() == want.size()) {
            ok = true;
            for (size_t i = 0; i < want.size(); ++i) {
                const Hsv& st = (*stops)[i];
                ok = ok && (std::abs(st.h - hueOf(want[i])) < 1e-9 || st.s < 0.001);
            }
        }
        check(ok, n + ":灯效用的色阶(" + std::to_string(stops ? stops->size() : 0) + " 个)");
        if (aurora->render) (void)aurora->render(5000, {}, {}, 1.0, owner.board->keys);
        RenderContext::setOptPrefix(before);
    };
    // A button that was not found is skipped, and the next expect() reports the unchanged list.
    const auto click = [](QAbstractButton* b) {
        if (b != nullptr) b->click();
    };

    expect("起点", opt.def);
    click(btns(QStringLiteral("下移")).empty() ? nullptr : btns(QStringLiteral("下移")).front());
    expect("第 1 个下移", d[1] + "," + d[0] + "," + d[2]);
    // The last such button belongs to the third row, so d[1], d[0], d[2] becomes d[1], d[2], d[0].
    click(btns(QStringLiteral("上移")).empty() ? nullptr : btns(QStringLiteral("上移")).back());
    expect("第 3 个上移", d[1] + "," + d[2] + "," + d[0]);
    if (!ed->wells().empty()) {
        ed->wells().front()->setColor(QColor::fromRgbF(1, 0, 0, 1));
        ed->wellChanged(0);
    }
    expect("第 1 个换成红色", "#FF0000," + d[2] + "," + d[0]);
    {
        QLineEdit* last = nullptr;
        for (QLineEdit* f : ed->fields()) {
            if (!f->isReadOnly()) last = f;
        }
        if (last != nullptr) {
            // Typed in lower case and without "#", to see that the editor stores it as #00FF88.
            last->setText(QStringLiteral("00ff88"));
            emit last->returnPressed();
        }
    }
    expect("第 3 个输入 00ff88", "#FF0000," + d[2] + ",#00FF88");

    const double h0 = height();
    click(ed->addButton());
    settle();
    const double h1 = height();
    check(h1 > h0 + 10, "添加颜色:浮窗变高(" + num(h0) + " → " + num(h1) + ")");
    check(ed->wells().size() == 4, "添加颜色:多出一行");
    check(ed->model().hexes().size() == 4 && splitList(S.text(storeKey, "")).size() == 4,
          "添加颜色:变成 4 个(" + editorList() + ")");
    // The test does not fix which colour gets added. It takes the editor's list as the wanted one
    // and checks that the other places agree with it.
    expect("添加之后", editorList());

    {
        const auto removes = btns(QStringLiteral("删掉这个颜色"));
        // The second row holds d[2] at this point, after the red one, so d[2] is the colour that
        // must be gone below.
        click(removes.size() >= 2 ? removes[1] : nullptr);
    }
    settle();
    expect("删第 2 个", editorList());
    const double h2 = height();
    check(h2 < h1 - 10 && ed->wells().size() == 3,
          "删第 2 个:少一行、浮窗变矮(" + num(h1) + " → " + num(h2) + ")");
    check(ed->model().hexes().size() == 3 && editorList().find(d[2]) == std::string::npos,
          "删第 2 个:剩 3 个且删对了(" + editorList() + ")");

    if (QComboBox* box = ed->presetBox(); box != nullptr && box->count() > 1) {
        box->setCurrentIndex(1);
        ed->presetPicked(1);
    }
    expect("预设选冰霓虹", opt.presets[1].value);
    click(ed->resetButton());
    expect("还原默认", opt.def);

    out(failures == 0 ? "全部通过" : "⚠ " + std::to_string(failures) + " 项不对");
    restoreDefaults(saved);
    return failures == 0;
}

}  // namespace devtools

}  // namespace ovik
