// The base card's palette section: the swatch of the playing variant or the
// note box of an effect whose colours are fixed, the palette menu of a
// family, and the colour menu of an effect with one colour of its own.
#include <QAction>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "colorslots/color_slots.h"
#include "effects/ambient_groups.h"
#include "effects/custom_colors.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_impl.h"
#include "ui/color_panel.h"
#include "ui/swatches.h"

namespace ovik {

using namespace page;

void LightsPage::showPalette(const PaletteBinding::PaletteView& v) {
    auto* sw = static_cast<SwatchView*>(swatch_);
    sw->setHexes(v.colors);
    sw->setLabel(v.label.empty() ? std::nullopt : std::optional<QString>(qs(v.label)));
    sw->setToolTip(v.swatchTip ? qs(*v.swatchTip) : QString());
    sw->setVisible(v.swatchShown);
    // A palette the effect's own options switched off shows dimmed.
    if (v.swatchAlpha < 1) {
        auto* dim = qobject_cast<QGraphicsOpacityEffect*>(sw->graphicsEffect());
        if (dim == nullptr) {
            dim = new QGraphicsOpacityEffect(sw);
            sw->setGraphicsEffect(dim);
        }
        dim->setOpacity(v.swatchAlpha);
    } else if (sw->graphicsEffect() != nullptr) {
        sw->setGraphicsEffect(nullptr);
    }
    // Without a swatch the note box says why the colours cannot be chosen,
    // and, where the effect's options hold its colours, opens them.
    palFixedL_->setVisible(!v.swatchShown && v.box.has_value());
    if (v.box) {
        palFixedL_->setSymbol(qs(v.box->symbol));
        palFixedL_->setTitle(qs(v.box->title));
        palFixedL_->setNote(qs(v.box->note));
        if (v.box->opensOptions) {
            palFixedL_->onClick = [this] { openOpts(); };
        } else {
            palFixedL_->onClick = nullptr;
        }
    }
    paletteNote_->setText(qs(v.note));
    paletteNote_->setToolTip(v.noteTip ? qs(*v.noteTip) : QString());
    paletteNote_->color = v.noteTip ? secondaryLabel : tertiaryLabel;
    paletteTitles_ = v.titles;
    paletteNames_ = v.names;
    paletteCustom_ = v.customColor;
    // The background shows through dark keys only; effects without any
    // have no use for it.
    bgBoxShown_ = v.bgBoxVisible;
    if (bgBoxV_ != nullptr) bgBoxV_->setVisible(v.bgBoxVisible);
    paletteSelected_ = v.selected;
    // A music effect follows the music's tempo, not the speed slider.
    if (speed_->isEnabled() != v.speedEnabled) {
        speed_->setEnabled(v.speedEnabled);
        syncSliderLabels();
    }
}

QImage LightsPage::paletteSwatch(const std::string& name) {
    if (const auto it = swatchCache_.find(name); it != swatchCache_.end()) return it->second;
    std::vector<Rgb> colors;
    for (const ReactiveEffect& e : EffectList::allReactives()) {
        if (e.ambient && e.name == name) {
            colors = sampleHues(e, owner_.board->keys);
            break;
        }
    }
    // 64 x 12 points, drawn at twice the density so menus stay sharp.
    const qreal dpr = 2;
    QImage img(QSize(64, 12) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    if (!colors.empty()) {
        QPainter p(&img);
        const double w = 64.0 / static_cast<double>(colors.size());
        for (size_t i = 0; i < colors.size(); ++i) {
            // Each block a half point wider, so no seam shows between them.
            p.fillRect(QRectF(w * static_cast<double>(i), 0, w + 0.5, 12),
                       QColor::fromRgbF(static_cast<float>(std::clamp(colors[i].r, 0.0, 1.0)),
                                        static_cast<float>(std::clamp(colors[i].g, 0.0, 1.0)),
                                        static_cast<float>(std::clamp(colors[i].b, 0.0, 1.0))));
        }
    }
    swatchCache_.emplace(name, img);
    return img;
}

void LightsPage::swatchClicked() {
    auto* sw = static_cast<SwatchView*>(swatch_);
    const auto playing = owner_.player->currentReactive();
    if (paletteCustom_ && playing) return showColorMenu(playing->name);
    if (paletteTitles_.empty()) return;
    auto* menu = new QMenu(sw);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (size_t i = 0; i < paletteTitles_.size(); ++i) {
        QAction* a = menu->addAction(qs(paletteTitles_[i]));
        if (i < paletteNames_.size())
            a->setIcon(QIcon(QPixmap::fromImage(paletteSwatch(paletteNames_[i]))));
        a->setCheckable(true);
        a->setChecked(static_cast<int>(i) == paletteSelected_);
        const int index = static_cast<int>(i);
        QPointer<QWidget> alive(win_);
        connect(a, &QAction::triggered, this, [this, alive, index] {
            if (alive) (void)owner_.palette.paletteChanged(index);
        });
    }
    menu->popup(sw->mapToGlobal(QPoint(0, sw->height() + 4)));
}

void LightsPage::showColorMenu(const std::string& name) {
    auto* sw = static_cast<SwatchView*>(swatch_);
    std::vector<std::string> slotHexes;
    for (const auto& s : ColorSlots::all()) slotHexes.push_back(s.value_or(""));
    auto* menu = new QMenu(sw);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> alive(win_);
    for (const PaletteBinding::ColorItem& item : owner_.palette.colorMenu(name, slotHexes)) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(qs(item.title));
        a->setEnabled(item.enabled);
        if (!item.enabled) continue;
        if (item.custom) {
            connect(a, &QAction::triggered, this, [this, alive] {
                if (alive) openColorPanel();
            });
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%06X", static_cast<unsigned>(item.rgb & 0xFFFFFF));
        a->setIcon(QIcon(QPixmap::fromImage(ColorSlots::menuImage(hex, 2))));
        a->setCheckable(true);
        a->setChecked(item.on);
        connect(a, &QAction::triggered, this, [this, alive, rgb = item.rgb] {
            if (alive) owner_.palette.presetPicked(rgb);
        });
    }
    menu->popup(sw->mapToGlobal(QPoint(0, sw->height() + 4)));
}

void LightsPage::openColorPanel() {
    ColorSlots::install();
    ColorPanel& panel = ColorPanel::shared();
    const Rgb c = customColor(owner_.palette.colorTarget);
    panel.setColor(QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g),
                                    static_cast<float>(c.b)));
    // The panel's picks (its own and those of the saved colours under it)
    // come here until a colour well takes the panel over.
    auto take = [this](const QColor& picked) {
        if (!picked.isValid()) return;
        const QColor rgb = picked.toRgb();
        if (const auto hex =
                owner_.palette.colorPanelChanged(Rgb{rgb.redF(), rgb.greenF(), rgb.blueF()})) {
            static_cast<SwatchView*>(swatch_)->setHexes({*hex});
        }
    };
    ColorSlots::setPanelTarget(this, take);
    if (!panelWired_) {
        panelWired_ = true;
        connect(&panel, &ColorPanel::colorPicked, this, [this, take](const QColor& picked) {
            if (ColorSlots::panelTarget() == this) take(picked);
        });
    }
    panel.open();
}

}  // namespace ovik
