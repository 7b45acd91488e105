// The layer card of the keymap window: the layer switch and the Fn-layer
// key row, and the layer hint under it: its switch, and the colour legend
// of the action kinds with a well per colour.
#include <QCheckBox>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "boards/keymap_layer_hint.h"
#include "keymapui/keymap_ui.h"
#include "keymapui/km_layer_card.h"
#include "keymapui/km_widgets.h"
#include "log/lights_log.h"
#include "ui/cards.h"
#include "ui/color_panel.h"
#include "ui/scroll_views.h"

namespace ovik {

namespace {

// Channels run from 0 to 255 here while fromRgbF() takes 0 to 1, so 51 becomes 0.2.
// hintColorPicked() goes the other way.
QColor toQColor(const KeymapLayerHint::Color& c) {
    return QColor::fromRgbF(float(c.r / 255.0), float(c.g / 255.0), float(c.b / 255.0));
}

}  // namespace

// Builds the card from top to bottom. The legend's row is left empty here: rebuildHintLegend()
// fills it through hintLegendL_, so it can only run after this.
QWidget* KMLayerCard::buildLayerCard() {
    layerCard_ = new KMCard;
    auto* layerCol = new QVBoxLayout(layerCard_);
    layerCol->setContentsMargins(12, 10, 12, 10);
    layerCol->setSpacing(8);
    auto* softBar = kmRow(16);
    layerSeg_ = new KMPillSeg({QStringLiteral("默认层"), QStringLiteral("Ovik Fn 层")});
    layerSeg_->onChange = [this](int i) {
        // Segment 1 is the Fn layer. KeymapUI::clicked() picks the layer to edit by the same flag,
        // so it has to change before the refresh.
        ui_.fnLayer_ = i == 1;
        ui_.refresh();
    };
    kmRowLayout(softBar)->addWidget(layerSeg_);
    fnRow_ = kmRow(8);
    layerKeyTitle_ =
        kmLabel(QStringLiteral("Fn 层键"), Theme::secondaryLabel(), 12.5, QFont::Medium);
    kmRowLayout(fnRow_)->addWidget(layerKeyTitle_);
    // The row spaces its widgets by 8; taking 4 off brings the keycap to 4 from its title.
    kmRowLayout(fnRow_)->addSpacing(-4);
    layerKeyL_ = new KMKeycap;
    layerKeyL_->onClick = [this] { ui_.changeLayerKey(); };
    kmRowLayout(fnRow_)->addWidget(layerKeyL_);
    layerKeyB_ = new KMTextButton(QStringLiteral("更换"), [this] { ui_.changeLayerKey(); });
    kmRowLayout(fnRow_)->addWidget(layerKeyB_);
    recB_ = new KMTextButton(QStringLiteral("推荐设置"), [this] { ui_.recommendTapped(); });
    recB_->setToolTip(QStringLiteral(
        "Fn+← / → 上 / 下一个收藏灯效,Fn+↑ / ↓ 亮度,Fn+[ / ] 饱和度,Fn+P 停止 / 继续,Fn+空格 "
        "暂停(画面定格)(只填空着的键)"));
    kmRowLayout(fnRow_)->addWidget(recB_);
    cheatB_ = new KMTextButton(QStringLiteral("Fn 层速查"), [this] { ui_.cheatTapped(); });
    kmRowLayout(fnRow_)->addWidget(cheatB_);
    offB_ = new KMTextButton(QStringLiteral("关闭 Fn 层"), [this] { ui_.layerOff(); });
    offB_->destructive = true;
    kmRowLayout(fnRow_)->addWidget(offB_);
    kmRowLayout(softBar)->addWidget(fnRow_);
    kmRowLayout(softBar)->addStretch(1);
    layerCol->addWidget(softBar);
    fnHint_ = kmLabel({}, Theme::secondaryLabel(), 12, QFont::Normal, true);
    layerCol->addWidget(fnHint_);
    auto* hintCol = new QWidget;
    auto* hc = new QVBoxLayout(hintCol);
    hc->setContentsMargins(0, 0, 0, 0);
    hc->setSpacing(3);
    hintBox_ = new QCheckBox(QStringLiteral("按住层键显示快捷键"));
    hintBox_->setFont(Theme::systemFont(12));
    hintBox_->setFocusPolicy(Qt::NoFocus);
    hintBox_->setToolTip(QStringLiteral(
        "按住层键约半秒，键盘上这一层设置过的键按动作类型亮起，其他键压暗；松开或按了快捷键"
        "就淡出回原灯效。需要这块键盘正在播放 Ovik 灯效"));
    // clicked comes from the user and not from setChecked(), so filling the box in from code does
    // not write the setting back.
    QObject::connect(hintBox_, &QCheckBox::clicked, &ui_, [this] { hintBoxChanged(); });
    hc->addWidget(hintBox_);
    hintLegend_ = kmRow(4);
    hintLegendL_ = kmRowLayout(hintLegend_);
    hc->addWidget(hintLegend_, 0, Qt::AlignLeft);
    layerCol->addWidget(hintCol);
    return layerCard_;
}

void KMLayerCard::hintBoxChanged() {
    const bool on = hintBox_->isChecked();
    KeymapLayerHint::setEnabled(on);
    LightsLog::write(std::string("[改键·层键提示] 设置:按住层键显示快捷键 ") + (on ? "开" : "关"));
}

// Clears the row and makes it again from the current colours: the layer key first, then the
// palette in its own order, then the reset button if any colour was customised.
void KMLayerCard::rebuildHintLegend() {
    // takeAt() hands the item over, and deleting a layout item leaves its widget alive, so both
    // are deleted. Spacers have no widget and lose only the item.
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
    // Tag -1 stands for the layer key, which is not part of the palette. Tags from 0 up are
    // palette indices, and hintColorPicked() relies on that to find the colour to store.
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
        // Connected after setColor(), so the starting colour cannot come back as a pick.
        QObject::connect(well, &ColorWell::changed, &ui_, [this, well] { hintColorPicked(well); });
        hintLegendL_->addWidget(well->boxed());
        hintLegendL_->addWidget(
            kmLabel(QString::fromStdString(items[i].name), Theme::secondaryLabel(), 11));
        if (i + 1 < items.size()) hintLegendL_->addSpacing(6);  // 10 with the stack's spacing
    }
    if (KeymapLayerHint::colorsCustomized()) addHintReset();
}

void KMLayerCard::addHintReset() {
    auto* reset = new KMTextButton(QStringLiteral("恢复默认"), [this] { hintColorsReset(); });
    reset->setObjectName(QStringLiteral("kmHintReset"));
    reset->setFont(Theme::systemFont(11));
    hintLegendL_->addSpacing(8);  // 12 with the stack's spacing
    hintLegendL_->addWidget(reset);
}

// Stores the colour and leaves the legend standing. A rebuild here would delete the well while its
// own signal is still being handled.
void KMLayerCard::hintColorPicked(KMDotWell* well) {
    const QColor c = well->color().toRgb();
    if (!c.isValid()) return;
    const std::optional<int64_t> index =
        well->tag < 0 ? std::nullopt : std::optional<int64_t>(well->tag);
    // The fractions go back to the 0 to 255 scale, so a channel of 0.2 is stored as 51.
    KeymapLayerHint::setColor(index, KeymapLayerHint::hex(KeymapLayerHint::Color{
                                         c.redF() * 255.0, c.greenF() * 255.0, c.blueF() * 255.0}));
    // The first pick gives the user something to reset. The object name shows whether the button
    // is already there, so later picks do not add another.
    if (!hintLegend_->findChild<KMTextButton*>(QStringLiteral("kmHintReset"))) addHintReset();
}

void KMLayerCard::hintColorsReset() {
    // The shared dialog is hidden before the colours change, so it is not left open on a colour
    // that no longer holds.
    if (QColorDialog* d = ColorPanel::shared().dialog()) d->hide();
    KeymapLayerHint::resetColors();
    rebuildHintLegend();
    LightsLog::write("[改键·层键提示] 提示色恢复默认");
}

}  // namespace ovik
