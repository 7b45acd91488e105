/*
 * Shows the colours of the current effect and turns clicks on them into palette or colour changes.
 * The views are made once and parked, then laid out for the card, so build() has to run before
 * anything else here. Each show() fills them from a palette view and keeps its titles, names and
 * selection, from which the next click builds its menu. Choices go to the owner's palette binding;
 * apart from a colour picked in the panel, nothing here repaints the swatch after a choice, that
 * is left to the next show().
 */
#include "lights/page_palette.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "colorslots/color_slots.h"
#include "effects/ambient_groups.h"
#include "effects/custom_colors.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_cardrow.h"
#include "lights/page_impl.h"
#include "lights/page_layers.h"
#include "ui/color_panel.h"
#include "ui/swatches.h"

namespace ovik::page {

PaletteSection::PaletteSection(PageContext& page, Lights& owner) : page_(page), owner_(owner) {}

void PaletteSection::build() {
    note_ = rows::lbl({}, tertiaryLabel, 12);
    note_->elide = true;
    swatch_ = new SwatchView;
    swatch_->setFixedHeight(34);
    swatch_->onClick = [this] { clicked(); };
    fixed_ = new FixedPaletteView;
    fixed_->setFixedHeight(34);
    fixed_->hide();
    page_.regions.cardRow->park({note_, swatch_, fixed_});
}

QWidget* PaletteSection::swatchView() const {
    return swatch_;
}

QWidget* PaletteSection::section() {
    // The swatch and the note box share one 34-point strip.
    auto* strip = new QWidget;
    strip->setFixedHeight(34);
    auto* stripL = new QGridLayout(strip);
    stripL->setContentsMargins(0, 0, 0, 0);
    stripL->addWidget(swatch_, 0, 0);
    // Both views lie in the same grid cell. show() makes the note box visible only while the
    // swatch is hidden, so they never cover each other.
    stripL->addWidget(fixed_, 0, 0);
    auto* paletteSection = rows::vs(
        {rows::hs({rows::lbl(QStringLiteral("配色"), label, 13), rows::flex(), note_}, 8), strip},
        {}, 4);
    // Names the layout probe finds these views by.
    paletteSection->setObjectName(QStringLiteral("配色区"));
    return paletteSection;
}

void PaletteSection::show(const PaletteBinding::PaletteView& v) {
    SwatchView* sw = swatch_;
    sw->setHexes(v.colors);
    sw->setLabel(v.label.empty() ? std::nullopt : std::optional<QString>(qs(v.label)));
    sw->setToolTip(v.swatchTip ? qs(*v.swatchTip) : QString());
    sw->setVisible(v.swatchShown);
    // A palette the effect's own options switched off shows dimmed.
    if (v.swatchAlpha < 1) {
        // The cast gives null when there is no effect yet, and an existing dimmer is reused with a
        // new opacity. The widget owns its effect, so setting null below also deletes it, and a
        // swatch at full strength is drawn directly again.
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
    fixed_->setVisible(!v.swatchShown && v.box.has_value());
    if (v.box) {
        fixed_->setSymbol(qs(v.box->symbol));
        fixed_->setTitle(qs(v.box->title));
        fixed_->setNote(qs(v.box->note));
        if (v.box->opensOptions) {
            fixed_->onClick = [this] { page_.openOpts(); };
        } else {
            // The box is reused from one effect to the next, so the handler is cleared, or a click
            // would still open the options for an effect without any to open.
            fixed_->onClick = nullptr;
        }
    }
    note_->setText(qs(v.note));
    note_->setToolTip(v.noteTip ? qs(*v.noteTip) : QString());
    note_->color = v.noteTip ? secondaryLabel : tertiaryLabel;
    // Kept for clicked(), so that the menu matches what was shown last. `names_` gives the
    // pictures and `titles_` the texts, paired by position.
    titles_ = v.titles;
    names_ = v.names;
    custom_ = v.customColor;
    selected_ = v.selected;
}

// Drawn at the first request and then kept by name for the section's life. A name that no ambient
// effect carries gives a transparent image, which is kept too.
QImage PaletteSection::variantSwatch(const std::string& name) {
    if (const auto it = cache_.find(name); it != cache_.end()) return it->second;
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
    // Set before the painter starts, so the blocks are laid out in 64 x 12 points although the
    // image has 128 x 24 pixels.
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    if (!colors.empty()) {
        QPainter p(&img);
        // Equal blocks fill the width: four colours give 16 points each, starting at 0, 16, 32 and
        // 48.
        const double w = 64.0 / static_cast<double>(colors.size());
        for (size_t i = 0; i < colors.size(); ++i) {
            // Each block a half point wider, so no seam shows between them.
            p.fillRect(QRectF(w * static_cast<double>(i), 0, w + 0.5, 12),
                       QColor::fromRgbF(static_cast<float>(std::clamp(colors[i].r, 0.0, 1.0)),
                                        static_cast<float>(std::clamp(colors[i].g, 0.0, 1.0)),
                                        static_cast<float>(std::clamp(colors[i].b, 0.0, 1.0))));
        }
    }
    cache_.emplace(name, img);
    return img;
}

void PaletteSection::clicked() {
    SwatchView* sw = swatch_;
    const auto playing = owner_.player->state().currentReactive();
    // The colour menu needs an effect that is really playing, since it is built for that effect's
    // name. With none playing the click falls through to the palette titles, and without titles it
    // does nothing.
    if (custom_ && playing) return showColorMenu(playing->name);
    if (titles_.empty()) return;
    auto* menu = new QMenu(sw);
    // popup() returns at once, so the menu must outlive this call. It deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (size_t i = 0; i < titles_.size(); ++i) {
        QAction* a = menu->addAction(qs(titles_[i]));
        if (i < names_.size()) a->setIcon(QIcon(QPixmap::fromImage(variantSwatch(names_[i]))));
        a->setCheckable(true);
        a->setChecked(static_cast<int>(i) == selected_);
        // Copied into the handler, which runs after this loop has ended. The guard object drops
        // the connection when it goes, and the window is checked again before the palette is
        // touched.
        const int index = static_cast<int>(i);
        QPointer<QWidget> alive(page_.window);
        QObject::connect(a, &QAction::triggered, page_.guard, [this, alive, index] {
            if (alive) (void)owner_.palette.paletteChanged(index);
        });
    }
    menu->popup(sw->mapToGlobal(QPoint(0, sw->height() + 4)));
}

void PaletteSection::showColorMenu(const std::string& name) {
    SwatchView* sw = swatch_;
    std::vector<std::string> slotHexes;
    // An empty slot goes in as an empty string, so the later slots keep their positions.
    for (const auto& s : ColorSlots::all()) slotHexes.push_back(s.value_or(""));
    auto* menu = new QMenu(sw);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> alive(page_.window);
    for (const PaletteBinding::ColorItem& item : owner_.palette.colorMenu(name, slotHexes)) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(qs(item.title));
        a->setEnabled(item.enabled);
        // A disabled item is a line of text only: no picture, no tick, no handler.
        if (!item.enabled) continue;
        if (item.custom) {
            QObject::connect(a, &QAction::triggered, page_.guard, [this, alive] {
                if (alive) openColorPanel();
            });
            continue;
        }
        // Room for "#", six digits and the closing zero. The mask keeps the number to six digits,
        // so 0x00FF7F becomes "#00FF7F".
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%06X", static_cast<unsigned>(item.rgb & 0xFFFFFF));
        a->setIcon(QIcon(QPixmap::fromImage(ColorSlots::menuImage(hex, 2))));
        a->setCheckable(true);
        a->setChecked(item.on);
        // `rgb` is captured by value because the list of items lives no longer than the loop.
        QObject::connect(a, &QAction::triggered, page_.guard, [this, alive, rgb = item.rgb] {
            if (alive) owner_.palette.presetPicked(rgb);
        });
    }
    menu->popup(sw->mapToGlobal(QPoint(0, sw->height() + 4)));
}

void PaletteSection::openColorPanel() {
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
        // An answer without a value leaves the swatch as it is; otherwise the swatch shows the one
        // colour returned.
        if (const auto hex = owner_.palette.colorPanelChanged(Rgb{rgb.redF(), rgb.greenF(), rgb.blueF()})) {
            swatch_->setHexes({*hex});
        }
    };
    // Set at each opening, because a colour well may have become the panel's target since the last
    // one.
    ColorSlots::setPanelTarget(page_.guard, take);
    // The panel is shared and outlasts this call, so it is connected once; a connection per
    // opening would deliver each pick several times.
    if (!panelWired_) {
        panelWired_ = true;
        QObject::connect(&panel, &ColorPanel::colorPicked, page_.guard,
                         [this, take](const QColor& picked) {
                             // The connection stays after a colour well has taken the panel over,
                             // so picks meant for another target are dropped here.
                             if (ColorSlots::panelTarget() == page_.guard) take(picked);
                         });
    }
    panel.open();
}

}  // namespace ovik::page
