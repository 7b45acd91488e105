// The zoned-effect editor's window: the top bar, the keyboard picture with
// the quick zones, the zone list and the rest colour on the left, and the
// box of the current zone (effect grid, palettes, tint and speed) on the
// right.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "zones/custom_fx_store.h"
#include "zones/zone_core.h"
#include "zonesui/cfx_label.h"
#include "zonesui/custom_fx_editor.h"
#include "zonesui/zone_views.h"
#include "ui/buttons.h"
#include "ui/cat_tabs_view.h"
#include "ui/color_well.h"
#include "ui/new_badge.h"
#include "ui/opts_controls.h"
#include "ui/theme.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

CfxLabel* section(const QString& title, QWidget* parent = nullptr) {
    return CfxLabel::cut(title, Theme::secondaryLabel(), Theme::systemFont(12, QFont::DemiBold),
                         parent);
}

// Takes up the spare width in a row: its policy expands while row() gives no widget a stretch
// factor, so what follows it ends up against the right edge.
QWidget* spacer(QWidget* parent = nullptr) {
    auto* w = new QWidget(parent);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return w;
}

// Lays the widgets out left to right, centred vertically. Adding them to the layout makes them
// children of the new widget, which itself has no parent until a caller puts it in a layout. A
// width of zero or less, such as the default -1, leaves the row at its natural width.
QWidget* row(std::initializer_list<QWidget*> views, int spacing, int width = -1) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* v : views) l->addWidget(v, 0, Qt::AlignVCenter);
    if (width > 0) w->setFixedWidth(width);
    return w;
}

// A symbol of nullopt gives a button with text alone, as the cancel and save buttons use it.
PillButton* pill(const QString& title, std::optional<QString> symbol) {
    auto* b = new PillButton(title);
    b->setSymbol(std::move(symbol));
    return b;
}

// A vertical hairline between the two halves of the window.
class Separator : public QWidget {
  public:
    // Only the width is fixed. build() adds the line without an alignment, so the layout stretches
    // it over the full height of the row, unlike the two columns beside it, which are aligned to
    // the top.
    Separator() { setFixedWidth(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::line().now());
    }
};

// A legend swatch of the keyboard picture (16 x 12): the current zone (white
// outline), another zone (a coloured dot) or a key in no zone.
class LegendSwatch : public QWidget {
  public:
    enum class Kind { current, other, rest };
    explicit LegendSwatch(Kind kind) : kind_(kind) { setFixedSize(16, 12); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The inset turns 16 x 12 into a 13 x 9 shape. The 2 pixel outline of the current zone
        // reaches 1 pixel beyond that shape, so it still fits inside the widget and is not cut off
        // at the edge.
        path.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
        switch (kind_) {
            case Kind::current:
                p.fillPath(path, Theme::hex(0x3A7BFF));
                p.strokePath(path, QPen(Qt::white, 2));
                break;
            case Kind::other:
                p.fillPath(path, Theme::hex(0x3A7BFF));
                p.setPen(Qt::NoPen);
                p.setBrush(Theme::hex(0xFFC93C));
                // Qt counts y from the top: the dot covers 2 to 6 of the 12 pixels, which leaves
                // the 6 below it.
                p.drawEllipse(QRectF(3, 2, 4, 4));  // (3, 6) from the bottom
                break;
            case Kind::rest:
                p.fillPath(path, ZoneKeyboardView::restCap());
                p.strokePath(path, QPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.6f), 1));
                break;
        }
    }

  private:
    Kind kind_;
};

}  // namespace

// Creates the window and its widgets once and fills them, without showing anything. The order
// matters: the build functions store the controls in ui_, the grid callbacks and the refresh calls
// then work on those controls, and the size is measured last, when the texts and lists are in
// place.
void CustomFxEditor::build() {
    // A second call does nothing, so changes to the definition after the first one have to reach
    // the controls through the refresh functions.
    if (built_) return;
    built_ = true;
    QWidget* parent = host_.window.data();
    auto* panel = new CfxPanel(parent, Qt::Window | Qt::Dialog);
    ui_.panel = panel;
    // Modality needs a window to block. snapshot() passes a null window, and the panel is then a
    // free top-level window.
    if (parent != nullptr) panel->setWindowModality(Qt::WindowModal);
    panel->setWindowTitle(QStringLiteral("分区灯效"));
    panel->setObjectName(QStringLiteral("分区灯效"));
    Theme::apply(panel);
    // The panel's callbacks are plain function objects, not Qt connections, so nothing removes
    // them when the editor is destroyed. The QPointer turns null at that moment and the call is
    // dropped.
    QPointer<CustomFxEditor> weak(this);
    panel->onUndo = [weak] {
        if (weak) weak->undoTapped();
    };
    panel->onClose = [weak] {
        if (weak) weak->cancelTapped();
    };
    // The window can go with the page it belongs to: the editor goes too.
    connect(panel, &QObject::destroyed, this, [this] {
        // The controls belong to the panel and go with it. Resetting the struct first keeps later
        // code from reaching them through old pointers; writePicture(), for one, tests ui_.panel
        // for null.
        ui_ = Controls{};
        if (timer_ != nullptr) timer_->stop();
        open_ = false;
        // Deletion waits for the event loop, because the editor is still the receiver of the
        // signal being handled here.
        deleteLater();
    });

    auto* content = new QWidget(panel);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(18);
    outer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QWidget* top = buildTopRow();
    auto* main = new QWidget;
    auto* mainL = new QHBoxLayout(main);
    mainL->setContentsMargins(0, 0, 0, 0);
    mainL->setSpacing(22);
    mainL->addWidget(buildLeft(), 0, Qt::AlignTop);
    mainL->addWidget(new Separator);
    QWidget* right = buildRight();
    mainL->addWidget(right, 0, Qt::AlignTop);
    outer->addWidget(top);
    outer->addWidget(main);
    auto* frame = new QVBoxLayout(panel);
    frame->setContentsMargins(24, 20, 24, 20);
    frame->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);
    frame->addStretch(1);

    // Must follow buildRight(), which creates the two grids that the callbacks are set on.
    installGridCallbacks();

    rebuildEffect();
    refreshZones();
    refreshZoneBox();
    refreshRest();
    refreshTop();

    // The right column keeps the height of a shown zone box, so the window
    // does not jump when the box is hidden later.
    content->layout()->activate();
    right->setMinimumHeight(ui_.zoneBox->sizeHint().height());
    content->layout()->activate();
    const QSize fit = content->sizeHint();
    // Gives the top row the width of the two columns below it, so its spacer can push the buttons
    // to their right edge.
    top->setFixedWidth(main->sizeHint().width());
    // The 48 covers the side margins of 24 + 24. Vertically the margins take 40, and the other 8
    // go to the stretch under the content. Content 620 high opens at 748 because of the lower
    // limit of 700; content 800 high opens at 848.
    panel->resize(fit.width() + 48, std::max(700, fit.height()) + 48);
}

// Returns the row without a parent; build() puts it in the outer layout. Each click goes to a
// method of the editor through the weak pointer, so this function holds no editing logic.
QWidget* CustomFxEditor::buildTopRow() {
    QPointer<CustomFxEditor> weak(this);
    auto* title = CfxLabel::cut(QStringLiteral("分区灯效"), Theme::label(),
                                Theme::systemFont(15, QFont::Bold));
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    title->setMinimumWidth(title->sizeHint().width());
    QWidget* badge = nullptr;
    const auto& since = Theme::featureSince();
    const auto v = since.find("分区灯效");
    // A feature missing from the table is passed on as an empty version, so the lookup result is
    // not dereferenced at the end iterator.
    if (Theme::isNewVersion(v == since.end() ? std::string_view() : std::string_view(v->second))) {
        auto* l = new QLabel;
        l->setPixmap(Theme::newBadge());
        badge = l;
    } else {
        // An empty widget takes the badge's place so that row() gets a real widget in both cases.
        // The spacing still applies on both sides of it: title and name field stay 20 apart.
        badge = new QWidget;
        badge->setFixedSize(0, 0);
    }
    ui_.nameF = new QLineEdit(qs(def_.name));
    ui_.nameF->setPlaceholderText(QStringLiteral("名字"));
    ui_.nameF->setFont(Theme::systemFont(13));
    ui_.nameF->setFixedWidth(220);
    ui_.nameF->setObjectName(QStringLiteral("名字"));
    // textEdited reports typing only. Setting the name from code with setText() does not come back
    // as a user edit.
    connect(ui_.nameF, &QLineEdit::textEdited, this, [weak] {
        if (weak) weak->nameEdited();
    });
    ui_.listPop = new QPushButton;
    ui_.listPop->setToolTip(QStringLiteral("已保存的分区灯效：点一个切换过去编辑，当前这个打勾"));
    // setMenu() does not take ownership, so the button is made the parent of the menu and deletes
    // it.
    ui_.listMenu = new QMenu(ui_.listPop);
    ui_.listPop->setMenu(ui_.listMenu);
    ui_.msgL = CfxLabel::cut(QString(), Theme::secondaryLabel(), Theme::systemFont(12));
    ui_.msgL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The fixed width keeps the buttons in place while messages of different lengths come and go.
    ui_.msgL->setFixedWidth(200);
    ui_.asPresetB = pill(QStringLiteral("存为组合"), QStringLiteral("square.stack.3d.up"));
    ui_.asPresetB->setToolTip(
        QStringLiteral("存下这个分区灯效，再把它和当前的叠加层一起存成一个灯效组合"));
    ui_.exportB = pill(QStringLiteral("导出分享…"), QStringLiteral("square.and.arrow.up"));
    ui_.undoB = pill(QStringLiteral("撤销"), QStringLiteral("arrow.uturn.backward"));
    ui_.undoB->setToolTip(QStringLiteral("回退上一步操作（Ctrl+Z）"));
    ui_.cancelB = pill(QStringLiteral("取消"), std::nullopt);
    ui_.saveB = pill(QStringLiteral("保存"), std::nullopt);
    ui_.saveB->setFilled(true);
    connect(ui_.asPresetB, &QAbstractButton::clicked, this, [weak] {
        if (weak) weak->saveAsPresetTapped();
    });
    connect(ui_.exportB, &QAbstractButton::clicked, this, [weak] {
        if (weak) weak->exportTapped();
    });
    connect(ui_.undoB, &QAbstractButton::clicked, this, [weak] {
        if (weak) weak->undoTapped();
    });
    connect(ui_.cancelB, &QAbstractButton::clicked, this, [weak] {
        if (weak) weak->cancelTapped();
    });
    connect(ui_.saveB, &QAbstractButton::clicked, this, [weak] {
        if (weak) weak->saveTapped();
    });
    return row({title, badge, ui_.nameF, ui_.listPop, spacer(), ui_.msgL, ui_.asPresetB,
                ui_.exportB, ui_.undoB, ui_.cancelB, ui_.saveB},
               10);
}

// Builds the left column from top to bottom: the keyboard with its quick zones, then the zone list
// beside the display settings. The zone list stays an empty container here, and build() calls
// refreshZones() once all the controls exist.
QWidget* CustomFxEditor::buildLeft() {
    QPointer<CustomFxEditor> weak(this);
    auto* left = new QWidget;
    auto* leftL = new QVBoxLayout(left);
    leftL->setContentsMargins(0, 0, 0, 0);
    leftL->setSpacing(18);

    // The keyboard, the quick zones and the hint.
    auto* kbCol = new QWidget;
    auto* kbL = new QVBoxLayout(kbCol);
    kbL->setContentsMargins(0, 0, 0, 0);
    kbL->setSpacing(10);
    ui_.kb = new ZoneKeyboardView;
    ui_.kb->setKeys(host_.keys);
    ui_.kb->setFixedSize(680, 270);
    ui_.kb->onPick = [weak](const std::vector<int64_t>& keySlots, std::optional<int64_t> anchor) {
        if (weak) weak->picked(keySlots, anchor);
    };
    kbL->addWidget(ui_.kb);
    auto* quick = new QWidget;
    auto* quickL = new QHBoxLayout(quick);
    quickL->setContentsMargins(0, 0, 0, 0);
    quickL->setSpacing(6);
    CfxLabel* quickHead = section(QStringLiteral("快捷分区"));
    quickHead->setMinimumWidth(quickHead->sizeHint().width());
    quickL->addWidget(quickHead, 0, Qt::AlignVCenter);
    // Running total of the chip row: the heading, then 6 of spacing plus the widest form of each
    // chip. A heading of 60 with eight chips of 70 gives 60 + 8 x 76 = 668, so the row stays at
    // 680; a ninth chip makes it 744 and the row grows.
    int quickW = quickHead->sizeHint().width();
    ui_.quickChips.clear();
    const std::vector<ZKey> zk = CustomFxStore::zkeys(host_.keys);
    for (const auto& kind : ZoneCore::quickKinds) {
        auto* chip = new QuickChip(QString::fromUtf8(kind.title));
        // The click handler receives the chip alone, so the id of its kind travels with it as a
        // property.
        chip->setProperty("kind", QString::fromUtf8(kind.id));
        chip->setObjectName(QStringLiteral("quick.") + QString::fromUtf8(kind.id));
        // Counts the keys of the host's keyboard that belong to this kind. With none, the chip
        // shows 0 and cannot be clicked.
        const int n = int(ZoneCore::quick(kind.id, zk).size());
        chip->setCount(n);
        chip->setEnabled(n > 0);
        chip->setToolTip("点一下把「" + QString::fromUtf8(kind.title) +
                         "」加进当前块（已在其他块的键会移过来）；已经全在当前块里时再点 = 移出");
        // The raw chip pointer is valid whenever this runs, because the chip itself sends the
        // signal.
        connect(chip, &QAbstractButton::clicked, this, [weak, chip] {
            if (weak) weak->quickTapped(chip);
        });
        ui_.quickChips.push_back(chip);
        quickL->addWidget(chip, 0, Qt::AlignVCenter);
        quickW += 6 + chip->widestWidth();
    }
    quickL->addStretch(1);
    // Room for every chip at its widest, so the window does not shift as
    // the chips fill.
    quick->setFixedWidth(std::max(680, quickW));
    kbL->addWidget(quick);
    kbL->addWidget(CfxLabel::cut(
        QStringLiteral("点键加入当前块（已在其他块的键会移过来），再点移出；按住拖动框选。"
                       "键盘上同时在放正在编辑的效果。"),
        Theme::tertiaryLabel(), Theme::systemFont(11.5)));
    leftL->addWidget(kbCol);

    // The zones and the display settings.
    auto* lower = new QWidget;
    auto* lowerL = new QHBoxLayout(lower);
    lowerL->setContentsMargins(0, 0, 0, 0);
    // Two columns of 328 and this gap of 24 add up to 680, the width of the keyboard above. Change
    // one of these numbers and the others have to follow.
    lowerL->setSpacing(24);
    auto* zonesCol = new QWidget;
    auto* zonesL = new QVBoxLayout(zonesCol);
    zonesL->setContentsMargins(0, 0, 0, 0);
    zonesL->setSpacing(10);
    ui_.addZoneB = pill(QStringLiteral("新建一块"), QStringLiteral("plus"));
    connect(ui_.addZoneB, &QAbstractButton::clicked, this, [weak] {
        if (weak) weak->addZone();
    });
    QWidget* head = row({section(QStringLiteral("分块")), spacer(), ui_.addZoneB}, 8, 328);
    head->setFixedHeight(36);
    zonesL->addWidget(head);
    ui_.zoneListBox = new QWidget;
    ui_.zoneListBox->setFixedWidth(328);
    ui_.zoneList = new QVBoxLayout(ui_.zoneListBox);
    ui_.zoneList->setContentsMargins(0, 0, 0, 0);
    ui_.zoneList->setSpacing(6);
    zonesL->addWidget(ui_.zoneListBox);
    zonesL->addStretch(1);
    lowerL->addWidget(zonesCol, 0, Qt::AlignTop);

    auto* display = new QWidget;
    auto* displayL = new QVBoxLayout(display);
    displayL->setContentsMargins(0, 0, 0, 0);
    displayL->setSpacing(8);
    displayL->addWidget(section(QStringLiteral("显示")));
    ui_.restWell = new ColorWell;
    ui_.restWell->setFixedSize(44, 22);
    ui_.restWell->setObjectName(QStringLiteral("rest.well"));
    ui_.restPop = new QComboBox;
    ui_.restPop->addItems({QStringLiteral("全黑"), QStringLiteral("暗灰"), QStringLiteral("浅灰"),
                           QStringLiteral("自选纯色")});
    // activated fires for a choice made by the user, not for setCurrentIndex() in code. The list
    // and the colour well share one handler without arguments, so it is not told which of the two
    // changed.
    connect(ui_.restPop, &QComboBox::activated, this, [weak] {
        if (weak) weak->restChanged();
    });
    connect(ui_.restWell, &ColorWell::changed, this, [weak] {
        if (weak) weak->restChanged();
    });
    auto* restLbl =
        CfxLabel::cut(QStringLiteral("没分到的键"), Theme::label(), Theme::systemFont(13));
    restLbl->setMinimumWidth(restLbl->sizeHint().width());
    displayL->addWidget(row({restLbl, spacer(), ui_.restWell, ui_.restPop}, 8, 328));
    displayL->addWidget(CfxLabel::wrap(
        QStringLiteral("实际发到键盘的颜色。编辑时键盘图上没分到的键会画亮一点、写上键名，"
                       "方便看清键位。"),
        Theme::tertiaryLabel(), Theme::systemFont(11.5), 328));
    // The minimum width holds each legend text at its full length when the row gets tight.
    auto legendLabel = [](const QString& t) {
        auto* l = CfxLabel::cut(t, Theme::secondaryLabel(), Theme::systemFont(11.5));
        l->setMinimumWidth(l->sizeHint().width());
        return l;
    };
    auto* legend =
        row({new LegendSwatch(LegendSwatch::Kind::current), legendLabel(QStringLiteral("当前块")),
             new LegendSwatch(LegendSwatch::Kind::other), legendLabel(QStringLiteral("其他块")),
             new LegendSwatch(LegendSwatch::Kind::rest), legendLabel(QStringLiteral("没分到"))},
            6);
    displayL->addWidget(legend, 0, Qt::AlignLeft);
    displayL->addStretch(1);
    lowerL->addWidget(display, 0, Qt::AlignTop);
    leftL->addWidget(lower);
    leftL->addStretch(1);
    return left;
}

// Builds the right column, 320 wide. The box of the current zone and the hint for an empty
// definition are both created here, one under the other, and build() takes the height of the box
// as the minimum for the whole column.
QWidget* CustomFxEditor::buildRight() {
    QPointer<CustomFxEditor> weak(this);
    auto* right = new QWidget;
    right->setFixedWidth(320);
    auto* rightL = new QVBoxLayout(right);
    rightL->setContentsMargins(0, 0, 0, 0);
    rightL->setSpacing(0);

    ui_.zoneBox = new QWidget;
    auto* box = new QVBoxLayout(ui_.zoneBox);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);
    // Makes a widget keep its place in the layout while hidden, so the rows below do not move up.
    // sizePolicy() returns a copy, hence the write back; returning the widget lets the call be
    // nested inside row().
    auto keep = [](QWidget* w) {
        QSizePolicy p = w->sizePolicy();
        p.setRetainSizeWhenHidden(true);
        w->setSizePolicy(p);
        return w;
    };

    ui_.zoneTitleL = new QLabel;
    // Text set on this label is parsed as HTML, so a zone name has to be escaped before it goes
    // in, or characters such as < would be taken as markup.
    ui_.zoneTitleL->setTextFormat(Qt::RichText);
    ui_.zoneTitleL->setFixedWidth(320);
    box->addWidget(ui_.zoneTitleL);
    box->addWidget(row({section(QStringLiteral("效果")), spacer()}, 8, 320));
    box->addSpacing(4);
    ui_.fxSearch = new QLineEdit;
    ui_.fxSearch->setPlaceholderText(QStringLiteral("搜索全部效果"));
    ui_.fxSearch->setClearButtonEnabled(true);
    ui_.fxSearch->setFont(Theme::systemFont(12));
    ui_.fxSearch->setFixedWidth(320);
    ui_.fxSearch->setObjectName(QStringLiteral("搜索"));
    connect(ui_.fxSearch, &QLineEdit::textEdited, this, [weak] {
        if (weak) weak->searchEdited();
    });
    box->addWidget(ui_.fxSearch);
    ui_.catTabs = new CatTabsView;
    ui_.catTabs->setFixedSize(320, 26);
    // Choosing a category ends a search. clear() does not emit textEdited, so searchEdited() does
    // not run from it and the grid is filled once, by the call below, after catSel_ has its new
    // value.
    ui_.catTabs->onSelect = [weak](const std::optional<std::string>& key) {
        if (!weak) return;
        weak->catSel_ = key;
        if (!weak->ui_.fxSearch->text().isEmpty()) weak->ui_.fxSearch->clear();
        weak->fillFx(true);
    };
    box->addWidget(ui_.catTabs);
    ui_.fxScroll = new QScrollArea;
    ui_.fxScroll->setFrameShape(QFrame::NoFrame);
    ui_.fxScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui_.fxScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ui_.fxScroll->setFixedSize(320, 250);
    // The grid sets its own size in relayout(), and the scroll area must leave that size alone to
    // have something to scroll.
    ui_.fxScroll->setWidgetResizable(false);
    ui_.fxScroll->viewport()->setAutoFillBackground(false);
    ui_.fxGrid = new FxGridView;
    // 12 less than the scroll area, which leaves a strip at the right for the vertical bar. The
    // horizontal bar is off, so a wider grid would be cut.
    ui_.fxGrid->setGridWidth(308);
    ui_.fxScroll->setWidget(ui_.fxGrid);
    // Has to come after setWidget(), which turns the background filling of its widget on. The same
    // holds for the palette grid below.
    ui_.fxGrid->setAutoFillBackground(false);
    box->addWidget(ui_.fxScroll);
    box->addSpacing(16);
    ui_.palHead = CfxLabel::cut(QStringLiteral("配色"), Theme::secondaryLabel(),
                                Theme::systemFont(12, QFont::DemiBold));
    box->addWidget(ui_.palHead);
    box->addSpacing(6);
    // A fixed area without a layout: the palette list and the note for effects without palettes
    // lie on the same spot. Whichever is visible, the area keeps its 126 of height and the rows
    // below stay put.
    auto* palArea = new QWidget;
    palArea->setFixedSize(320, 126);
    ui_.palScroll = new QScrollArea(palArea);
    ui_.palScroll->setFrameShape(QFrame::NoFrame);
    ui_.palScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui_.palScroll->setGeometry(0, 0, 320, 126);
    ui_.palScroll->setWidgetResizable(false);
    ui_.palScroll->viewport()->setAutoFillBackground(false);
    ui_.palGrid = new PaletteGridView;
    ui_.palGrid->setGridWidth(308);
    ui_.palScroll->setWidget(ui_.palGrid);
    ui_.palGrid->setAutoFillBackground(false);
    ui_.palNone = CfxLabel::wrap(QStringLiteral("这个效果没有配色可选，可以用下面的自选颜色"),
                                 Theme::tertiaryLabel(), Theme::systemFont(12), 320, palArea);
    ui_.palNone->move(0, 2);
    box->addWidget(palArea);

    ui_.tintLbl = CfxLabel::cut(QStringLiteral("自选颜色"), Theme::label(), Theme::systemFont(13));
    ui_.tintLbl->setMinimumWidth(160);
    ui_.tintWell = new ColorWell;
    ui_.tintWell->setFixedSize(44, 22);
    ui_.tintWell->setObjectName(QStringLiteral("tint.well"));
    ui_.tintSw = new SwitchControl;
    connect(ui_.tintWell, &ColorWell::changed, this, [weak] {
        if (weak) weak->tintPicked();
    });
    connect(ui_.tintSw, &SwitchControl::toggled, this, [weak] {
        if (weak) weak->tintChanged();
    });
    // The switch is kept as well as the row: hiding the switch alone leaves the colour well where
    // it is, and hiding the row leaves its gap.
    ui_.tintRow = keep(row({ui_.tintLbl, spacer(), ui_.tintWell, keep(ui_.tintSw)}, 8, 320));
    box->addWidget(ui_.tintRow);

    ui_.speedS = new QSlider(Qt::Horizontal);
    // QSlider works in whole numbers, so sliderValue() translates a speed into a position on this
    // scale; the start is the position for speed 1.0.
    ui_.speedS->setRange(0, 10000);
    ui_.speedS->setValue(sliderValue(1.0));
    ui_.speedS->setFixedWidth(180);
    // Connected after the start value is set, so that value does not count as a change. Unlike
    // textEdited, valueChanged also fires for setValue() in code, so every later change of
    // position reaches speedChanged().
    connect(ui_.speedS, &QSlider::valueChanged, this, [weak] {
        if (weak) weak->speedChanged();
    });
    ui_.speedL = CfxLabel::cut(QString(), Theme::secondaryLabel(), Theme::systemFont(12));
    ui_.speedL->setMinimumWidth(44);
    auto* speedLbl = CfxLabel::cut(QStringLiteral("速度"), Theme::label(), Theme::systemFont(13));
    speedLbl->setMinimumWidth(speedLbl->sizeHint().width());
    ui_.speedRow = keep(row({speedLbl, spacer(), ui_.speedS, ui_.speedL}, 8, 320));
    box->addWidget(ui_.speedRow);

    ui_.clearB = pill(QStringLiteral("清空这块的键"), QStringLiteral("eraser"));
    ui_.deleteB = pill(QStringLiteral("删除这一块"), QStringLiteral("trash"));
    connect(ui_.clearB, &QAbstractButton::clicked, this, [weak] {
        if (weak) weak->clearZone();
    });
    connect(ui_.deleteB, &QAbstractButton::clicked, this, [weak] {
        if (weak) weak->deleteZone();
    });
    box->addWidget(row({ui_.clearB, ui_.deleteB, spacer()}, 8, 320));

    ui_.zoneEmpty = CfxLabel::wrap(
        QStringLiteral("还没有分块。点「新建一块」，或直接点键盘上的键 / 下面的快捷分区，"
                       "会自动建一块。"),
        Theme::secondaryLabel(), Theme::systemFont(13), 320);
    rightL->addWidget(ui_.zoneBox);
    rightL->addWidget(ui_.zoneEmpty);
    rightL->addStretch(1);
    return right;
}

// Lets the grids ask the editor for what they do not store. Once the editor is gone the answers
// are "not selected" and a null image, which the grid leaves undrawn.
void CustomFxEditor::installGridCallbacks() {
    QPointer<CustomFxEditor> weak(this);
    ui_.fxGrid->isSelected = [weak](const FxGridView::Item& it) {
        return weak && weak->gridSelected(it);
    };
    // The grid passes live as true for a selected or hovered cell and false for the others.
    ui_.fxGrid->thumb = [weak](const FxGridView::Item& it, bool live) {
        return weak ? weak->thumbOf(it, live) : QImage();
    };
    ui_.fxGrid->onPick = [weak](const FxGridView::Item& it) {
        if (weak) weak->effectPicked(it.name, false);
    };
    // Both grids end in effectPicked(); the flag is true for a pick from the palettes and false
    // for one from the effects.
    ui_.palGrid->onPick = [weak](const PaletteGridView::Item& it) {
        if (weak) weak->effectPicked(it.name, true);
    };
}

}  // namespace ovik
