/*
 * Builds the F98 settings window on first use and keeps its widgets in step with model_, which
 * holds the state. A user's action goes from the widget to the model, and refresh() then writes
 * the model's view back into the widgets. Preview frames take their own path, from the model's
 * onPreview to showPreview(). The model can call back before the window exists, so refresh() and
 * showPreview() do nothing until build() has run. Closing the window tells the model to hide.
 */
#include "app/f98_panel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>

#include "boards/key_map.h"
#include "lights/page_controls.h"
#include "lights/page_look.h"
#include "ui/buttons.h"
#include "ui/color_well.h"
#include "ui/theme.h"

namespace ovik {

namespace {

using Model = F98PanelModel;

// The length is passed along because a string_view need not end in a null.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A small square of one preset colour; a click picks it.
class SwatchButton final : public QAbstractButton {
  public:
    SwatchButton(const QColor& c, QWidget* parent = nullptr) : QAbstractButton(parent), c_(c) {
        setFixedSize(Model::swatchSize, Model::swatchSize);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override { return QSize(Model::swatchSize, Model::swatchSize); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside
        // the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(page::line2(), 1));
        // While pressed, the colour's brightness is divided by 1.15, so 230 becomes 200.
        p.setBrush(isDown() ? c_.darker(115) : c_);
        p.drawRoundedRect(r, 4, 4);
    }

  private:
    QColor c_;
};

page::Label* label(const QString& text, std::function<QColor()> colour, double pt,
                   int weight = QFont::Normal) {
    return new page::Label(text, std::move(colour), page::uiFont(pt, weight));
}

// The controls of one grid row side by side, centred on each other.
QWidget* row(std::initializer_list<QWidget*> views, int spacing) {
    // Made without a parent: the layout it is later added to gives it one, just as this layout
    // takes in the views. The closing stretch keeps them packed to the left.
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    for (QWidget* v : views) h->addWidget(v, 0, Qt::AlignVCenter);
    h->addStretch(1);
    return w;
}

QSlider* levelSlider() {
    auto* s = new QSlider(Qt::Horizontal);
    // Set before the caller connects valueChanged. A minimum above zero moves the value, and that
    // would run changed() while controls it reads are not made yet.
    s->setRange(Model::levelMin, Model::levelMax);
    s->setSingleStep(1);
    s->setPageStep(1);
    s->setTickInterval(1);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTracking(true);
    s->setFixedWidth(200);
    return s;
}

QCheckBox* checkBox(std::string_view text) {
    auto* c = new QCheckBox(qs(text));
    c->setFont(page::uiFont(13));
    return c;
}

}  // namespace

F98Panel::F98Panel(F98PanelModel::Env env, QObject* parent)
    : QObject(parent), model_(std::move(env)) {
    // Looks up the panel's own onChange at each call, so the owner may set or replace it after
    // construction.
    model_.onChange = [this] {
        if (onChange) onChange();
    };
    // A clock sync ended: its note changed.
    model_.onView = [this] { refresh(); };
    model_.onPreview = [this](const Frame& f) { showPreview(f); };
}

// The callbacks are cleared first, so nothing hide() sets off can reach the widgets during
// teardown.
F98Panel::~F98Panel() {
    model_.onPreview = nullptr;
    model_.onView = nullptr;
    model_.hide();
}

QLabel* F98Panel::offlineLabel() const {
    return offline_;
}

QLabel* F98Panel::timeNoteLabel() const {
    return timeNote_;
}

// The settings grid: a bold title over each section, then a right-aligned
// label beside each line's controls.
struct F98Panel::Rows {
    QGridLayout* grid;
    // The next free grid row. The light section takes rows 0 to 5, so the clock's title lands in
    // row 6 and its controls in row 7.
    int r = 0;

    void section(std::string_view title, int topInset) {
        auto* head = label(
            qs(title), [] { return page::label(); }, 13, QFont::Bold);
        head->setContentsMargins(0, topInset, 0, 0);
        grid->addWidget(head, r++, 0, 1, 2, Qt::AlignLeft | Qt::AlignBottom);
    }
    void line(std::string_view title, QWidget* controls) {
        grid->addWidget(label(
                            qs(title), [] { return page::secondaryLabel(); }, 13),
                        r, 0, Qt::AlignRight | Qt::AlignVCenter);
        // Only this call moves r on, since the label before it shares the row.
        grid->addWidget(controls, r++, 1, Qt::AlignLeft | Qt::AlignVCenter);
    }
};

// Later calls return at once, so the widgets are made and connected a single time. Both show() and
// pictured() start here.
void F98Panel::build() {
    if (win_) return;
    win_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint |
                                                  Qt::WindowCloseButtonHint |
                                                  Qt::WindowMinimizeButtonHint);
    win_->setWindowTitle(qs(Model::Text::title));
    Theme::apply(win_.get());
    win_->installEventFilter(this);

    auto* stack = new QVBoxLayout(win_.get());
    stack->setContentsMargins(24, 20, 24, 20);
    stack->setSpacing(14);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The window follows its content's size and can't be resized by hand; it shrinks when the
    // offline line is hidden.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    offline_ = label(
        qs(Model::Text::offlineText), [] { return Theme::systemRed().now(); }, 13);
    stack->addWidget(offline_);

    preview_ = new QLabel;
    preview_->setFixedSize(Model::previewWidth, Model::previewHeight);
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setToolTip(qs(Model::Text::previewTip));
    stack->addWidget(preview_);

    auto* gridBox = new QWidget;
    auto* grid = new QGridLayout(gridBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(10);
    grid->setHorizontalSpacing(14);
    // Passed by reference to both builders, so the second goes on at the row where the first
    // stopped.
    Rows rows{grid};
    buildLight(rows);
    buildClock(rows);
    stack->addWidget(gridBox, 0, Qt::AlignLeft);

    auto* note = label(
        qs(Model::Text::noteText), [] { return page::secondaryLabel(); }, 11);
    note->setWordWrap(true);
    note->setFixedWidth(420);
    stack->addWidget(note);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The size must be settled before centring. A 500 by 400 window on an area centred at
        // (960, 540) then goes to (710, 340).
        win_->adjustSize();
        const QRect area = screen->availableGeometry();
        win_->move(area.center() - QPoint(win_->width() / 2, win_->height() / 2));
    }
    // Gives the label a picture right away, without waiting for the model's next preview frame.
    showPreview(model_.previewFrame());
}

void F98Panel::buildLight(Rows& rows) {
    rows.section(Model::Text::lightSection, 0);

    mode_ = new QComboBox;
    mode_->setFont(page::uiFont(13));
    for (const std::string& m : Model::modeChoices()) mode_->addItem(QString::fromStdString(m));
    mode_->setFixedWidth(160);
    // `activated` fires for the user's choice only, so setCurrentIndex() in refresh() does not
    // come back here. The check boxes use `clicked` for the same reason.
    connect(mode_, &QComboBox::activated, this, [this] { changed(); });
    rows.line(Model::Text::modeLabel, mode_);

    colorful_ = checkBox(Model::Text::colorfulText);
    connect(colorful_, &QCheckBox::clicked, this, [this] { changed(); });
    color_ = new ColorWell;
    color_->setFixedWidth(44);
    connect(color_, &ColorWell::changed, this, [this] {
        const QColor c = color_->color().toRgb();
        // Channels go to the model as fractions, pure red as {1, 0, 0}; an invalid colour goes as
        // nullopt.
        model_.colorPicked(
            c.isValid() ? std::optional<std::array<double, 3>>({c.redF(), c.greenF(), c.blueF()})
                        : std::nullopt);
        refresh();
    });
    auto* swatchRow = new QWidget;
    auto* sw = new QHBoxLayout(swatchRow);
    sw->setContentsMargins(0, 0, 0, 0);
    sw->setSpacing(4);
    for (const Model::Swatch& s : Model::swatches()) {
        auto* b = new SwatchButton(QColor(s.r, s.g, s.b));
        b->setToolTip(QString::fromStdString(s.tip));
        // The tag is copied into the handler, because `s` is gone by the time of a click.
        connect(b, &QAbstractButton::clicked, this, [this, tag = s.tag] {
            model_.presetColor(tag);
            refresh();
        });
        swatches_.push_back(b);
        sw->addWidget(b);
    }
    rows.line(Model::Text::colorLabel, row({colorful_, color_, swatchRow}, 12));

    const auto valueLabel = [] {
        auto* v = label(
            QString(), [] { return page::secondaryLabel(); }, 12);
        v->setFont(page::uiFont(12, QFont::Normal, true));
        // A fixed width keeps the row from shifting as the number changes; refresh() fills in the
        // text.
        v->setFixedWidth(20);
        return v;
    };
    bright_ = levelSlider();
    brightVal_ = valueLabel();
    // With tracking on, this fires at each step of a drag. It also fires when refresh() sets the
    // value, which changed() filters out by refreshing_.
    connect(bright_, &QSlider::valueChanged, this, [this] { changed(); });
    rows.line(Model::Text::brightLabel, row({bright_, brightVal_}, 8));
    speed_ = levelSlider();
    speedVal_ = valueLabel();
    connect(speed_, &QSlider::valueChanged, this, [this] { changed(); });
    rows.line(Model::Text::speedLabel, row({speed_, speedVal_}, 8));

    dir_ = checkBox(Model::Text::dirText);
    connect(dir_, &QCheckBox::clicked, this, [this] { changed(); });
    rows.line(Model::Text::dirLabel, dir_);
}

void F98Panel::buildClock(Rows& rows) {
    rows.section(Model::Text::screenSection, 8);

    sync_ = new PillButton(qs(Model::Text::syncButtonText));
    connect(sync_, &QAbstractButton::clicked, this, [this] {
        model_.syncTime();
        // Shows the state syncTime() leaves behind; the end of the sync arrives later through
        // onView.
        refresh();
    });
    autoTime_ = checkBox(Model::Text::autoTimeText);
    // Goes straight to the model, as changed() does not carry this setting.
    connect(autoTime_, &QCheckBox::clicked, this, [this](bool on) { model_.autoTimeChanged(on); });
    timeNote_ = label(
        QString(), [] { return page::secondaryLabel(); }, 11);
    rows.line(Model::Text::timeLabel, row({sync_, autoTime_, timeNote_}, 12));
}

void F98Panel::refresh() {
    if (!win_) return;
    // Setting a slider emits valueChanged. Without this flag changed() would run halfway through,
    // send the model a mix of new and old control values, and call refresh() again.
    refreshing_ = true;
    const Model::View& v = model_.view();
    offline_->setVisible(v.offlineShown);
    mode_->setCurrentIndex(v.modeIndex);
    colorful_->setChecked(v.colorful);
    color_->setColor(QColor(v.r, v.g, v.b));
    bright_->setValue(v.bright);
    speed_->setValue(v.speed);
    brightVal_->setText(QString::fromStdString(v.brightText));
    speedVal_->setText(QString::fromStdString(v.speedText));
    dir_->setChecked(v.dirOn);
    autoTime_->setChecked(v.autoTime);
    timeNote_->setText(QString::fromStdString(v.timeNote));
    refreshing_ = false;
}

// Sends all five light settings together, whichever one moved, then shows what the model made of
// them. That second pass also updates the numbers beside the sliders.
void F98Panel::changed() {
    if (refreshing_ || !win_) return;
    model_.changed(mode_->currentIndex(), colorful_->isChecked(), bright_->value(), speed_->value(),
                   dir_->isChecked());
    refresh();
}

void F98Panel::showPreview(const Frame& frame) {
    // The label exists only after build(), while onPreview is connected from construction.
    if (preview_ == nullptr) return;
    const QImage pic =
        KeyMap::thumbnail(frame, KeyMap::f98(), QSize(Model::previewWidth, Model::previewHeight));
    preview_->setPixmap(QPixmap::fromImage(pic));
}

void F98Panel::show() {
    build();
    // The model goes first, so refresh() fills the controls from its current state before the
    // window appears. Raising and activating bring forward a window that is already open.
    model_.show();
    refresh();
    win_->show();
    win_->raise();
    win_->activateWindow();
}

void F98Panel::receiverChanged() {
    // A closed window is left alone, since show() refreshes it on the next opening.
    if (!win_ || !win_->isVisible()) return;
    model_.update();
    refresh();
}

// Prepares the window without showing it or calling the model's show(). The panel keeps ownership,
// so the caller must not delete the result.
QWidget* F98Panel::pictured() {
    build();
    model_.update();
    refresh();
    showPreview(model_.previewFrame());
    return win_.get();
}

bool F98Panel::eventFilter(QObject* watched, QEvent* event) {
    // The preview runs only while the window is open.
    if (watched == win_.get() && event->type() == QEvent::Close) model_.hide();
    // The close event is passed on, not swallowed, so the window still closes.
    return QObject::eventFilter(watched, event);
}

}  // namespace ovik
