// The layer hint under the Fn-layer row: its switch, and the colour legend
// of the action kinds with a well per colour.
#include <QCheckBox>
#include <QColorDialog>
#include <QHBoxLayout>

#include "boards/keymap_layer_hint.h"
#include "log/lights_log.h"
#include "keymapui/keymap_ui.h"
#include "keymapui/km_widgets.h"
#include "ui/cards.h"
#include "ui/color_panel.h"
#include "ui/scroll_views.h"

namespace ovik {

namespace {

QColor toQColor(const KeymapLayerHint::Color& c) {
    return QColor::fromRgbF(float(c.r / 255.0), float(c.g / 255.0), float(c.b / 255.0));
}

}  // namespace

void KeymapUI::hintBoxChanged() {
    const bool on = hintBox_->isChecked();
    KeymapLayerHint::setEnabled(on);
    LightsLog::write(std::string("[改键·层键提示] 设置:按住层键显示快捷键 ") + (on ? "开" : "关"));
}

void KeymapUI::rebuildHintLegend() {
    while (QLayoutItem* item = hintLegendL_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            if (auto* well = w->findChild<KMDotWell*>()) well->deactivate();
            delete w;
        }
        delete item;
    }
    struct Item {
        std::string name;
        int tag;
        QColor color;
    };
    std::vector<Item> items{{"层键（呼吸）", -1, toQColor(KeymapLayerHint::layerColor())}};
    const auto palette = KeymapLayerHint::palette();
    for (size_t i = 0; i < palette.size(); ++i) {
        items.push_back({palette[i].name, int(i), toQColor(palette[i].color)});
    }
    for (size_t i = 0; i < items.size(); ++i) {
        auto* well = new KMDotWell;
        well->setColor(items[i].color);
        well->tag = items[i].tag;
        well->setToolTip(QStringLiteral("点一下改「") + QString::fromStdString(items[i].name) +
                         QStringLiteral("」的颜色"));
        connect(well, &ColorWell::changed, this, [this, well] { hintColorPicked(well); });
        hintLegendL_->addWidget(well->boxed());
        hintLegendL_->addWidget(
            kmLabel(QString::fromStdString(items[i].name), Theme::secondaryLabel(), 11));
        if (i + 1 < items.size()) hintLegendL_->addSpacing(6);  // 10 with the stack's spacing
    }
    if (KeymapLayerHint::colorsCustomized()) addHintReset();
}

void KeymapUI::addHintReset() {
    auto* reset = new KMTextButton(QStringLiteral("恢复默认"), [this] { hintColorsReset(); });
    reset->setObjectName(QStringLiteral("kmHintReset"));
    reset->setFont(Theme::systemFont(11));
    hintLegendL_->addSpacing(8);  // 12 with the stack's spacing
    hintLegendL_->addWidget(reset);
}

void KeymapUI::hintColorPicked(KMDotWell* well) {
    const QColor c = well->color().toRgb();
    if (!c.isValid()) return;
    const std::optional<int64_t> index =
        well->tag < 0 ? std::nullopt : std::optional<int64_t>(well->tag);
    KeymapLayerHint::setColor(index, KeymapLayerHint::hex(KeymapLayerHint::Color{
                                         c.redF() * 255.0, c.greenF() * 255.0, c.blueF() * 255.0}));
    if (!hintLegend_->findChild<KMTextButton*>(QStringLiteral("kmHintReset"))) addHintReset();
}

void KeymapUI::hintColorsReset() {
    if (QColorDialog* d = ColorPanel::shared().dialog()) d->hide();
    KeymapLayerHint::resetColors();
    rebuildHintLegend();
    LightsLog::write("[改键·层键提示] 提示色恢复默认");
}

}  // namespace ovik
