/*
 * Builds the settings window of the speaker and keeps it in step with the Speaker object that owns
 * the panel. Data flows in a circle: update() takes one copy of the speaker's state and writes it
 * into the widgets, and a user's action calls a setter on Speaker, which reports back through
 * onPanelUpdate. Nothing is built until the window is first shown or drawn, and update() does
 * nothing while the window is hidden, so show() must come before it. Pictures are read on a worker
 * queue and handed back to the main thread. Closures that may run late check the shared alive_
 * flag before they touch the panel.
 */
#include "k20/speaker_panel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "k20/picture_dialog.h"
#include "k20/speaker.h"
#include "lights/page_controls.h"
#include "lights/page_look.h"
#include "platform/hid/hid_service.h"
#include "platform/threads/main_queue.h"
#include "platform/threads/serial_queue.h"
#include "platform/threads/thread_check.h"
#include "ui/buttons.h"
#include "ui/color_panel.h"
#include "ui/color_well.h"
#include "ui/opts_controls.h"
#include "ui/theme.h"

namespace ovik {

namespace {

// A string_view need not end in a zero byte, so its length is passed along.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QColor srgb(const Rgb8& c) {
    return QColor(c.r, c.g, c.b);
}

// A borderless button that shows one image (a swatch), dimmed while off.
class ImageButton final : public QAbstractButton {
  public:
    // image_ must be set before the body runs, because setFixedSize() takes its value from
    // sizeHint(), which reads the image.
    ImageButton(QImage image, QWidget* parent = nullptr)
        : QAbstractButton(parent), image_(std::move(image)) {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(sizeHint());
    }
    // Gives the size in logical units: pixels divided by the image's own ratio. A swatch of 36 by
    // 36 pixels at ratio 2 gives an 18 by 18 button.
    QSize sizeHint() const override {
        return (QSizeF(image_.size()) / image_.devicePixelRatio()).toSize();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!isEnabled()) p.setOpacity(0.4);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(sizeHint())), image_);
    }

  private:
    QImage image_;
};

// One preset picture of the screen's theme: its tinted thumbnail filling the
// cell, a border in the accent colour on the chosen one.
class PresetCell final : public QAbstractButton {
  public:
    // The selection is fixed for the life of the cell. Another choice shows up because
    // rebuildPresets() replaces the cells, not because a cell changes.
    PresetCell(QImage image, bool selected, QWidget* parent = nullptr)
        : QAbstractButton(parent), image_(std::move(image)), selected_(selected) {
        // The cell has the same 8:1 shape as the 384 by 48 image from thumb(), so the picture
        // shrinks to fit without distortion.
        setFixedSize(320, 40);
        setCursor(Qt::PointingHandCursor);
    }
    bool selected() const { return selected_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(0.45);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 4, 4);
        // The clip rounds the corners of the image and is lifted again before the border is drawn.
        p.setClipPath(clip);
        p.drawImage(QRectF(rect()), image_);
        p.setClipping(false);
        if (selected_) {
            p.setPen(QPen(Theme::accent().now(), 2));
            p.setBrush(Qt::NoBrush);
            // A pen 2 wide is centred on its path, so moving the path in by 1 keeps the whole
            // border inside the cell.
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
    }

  private:
    QImage image_;
    bool selected_;
};

// The label has no parent yet; the grid it is added to gives it one and so takes over its
// lifetime.
page::Label* rowLabel(const QString& text) {
    auto* l = new page::Label(text, page::secondaryLabel, Theme::systemFont(13));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// Adding the views to the layout makes them children of the returned widget, so they live and die
// with it. The stretch at the end takes up spare width and keeps them packed to the left.
QWidget* hstack(std::initializer_list<QWidget*> views, int spacing) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* v : views) l->addWidget(v, 0, Qt::AlignVCenter);
    l->addStretch(1);
    return w;
}

QFont digitsFont() {
    return Theme::systemFont(12);
}

// Brightness and speed by light mode (0 lights off): which slider applies.
bool brightnessApplies(int mode) {
    // Together with speedApplies() this gives four cases: mode 3 uses both sliders, mode 2 the
    // speed alone, modes 0 and 5 neither, and other values the brightness alone.
    return !(mode == 0 || mode == 2 || mode == 5);
}
bool speedApplies(int mode) {
    return mode == 2 || mode == 3;
}

}  // namespace

// --- The controller's window.

SpeakerPanel& Speaker::page() {
    // Made on first use and then kept, so later calls get the same panel. The panel holds a plain
    // reference back to this Speaker and must not outlive it.
    if (!panel_) panel_ = std::make_shared<SpeakerPanel>(*this);
    return *panel_;
}

// Widgets may be touched on the main thread alone, hence the check before the panel is made.
void Speaker::showWindow() {
    platform::assertMainThread();
    page().show();
}

// Both callbacks capture a bare pointer to the panel, which is why the destructor has to clear
// them. They may fire before a window exists: update() returns at once in that case.
SpeakerPanel::SpeakerPanel(Speaker& sp)
    : sp_(sp), pictures_(std::make_unique<platform::SerialQueue>("k20.picture")) {
    sp_.onPanelUpdate = [this] { update(); };
    sp_.onUploadFailed = [this](const std::string& note) { uploadFailed(note); };
}

// The alive flag is lowered first, so a closure still waiting for the main thread finds it false
// and returns. Then the ways in from outside are closed: the speaker's callbacks and the device
// watch.
SpeakerPanel::~SpeakerPanel() {
    *alive_ = false;
    sp_.onPanelUpdate = nullptr;
    sp_.onUploadFailed = nullptr;
    if (watch_) watch_->cancel();
    // The window has no parent, so nothing else would delete it. It goes here in the body, while
    // the members its signal handlers use still exist; a window that was never built is a null
    // pointer, and deleting that does nothing.
    delete win_.data();
}

// Settings that were read once are not enough: the speaker must also be attached now. update()
// works out the same condition for itself.
bool SpeakerPanel::ready() const {
    return sp_.loaded() && sp_.isPresent();
}

// --- Static pictures.

QImage SpeakerPanel::swatch(uint8_t r, uint8_t g, uint8_t b) {
    const qreal dpr = 2;
    QImage img(QSize(18, 18) * dpr, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so that the drawing below counts in 18 logical units while
    // the image holds 36 pixels a side.
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(r, g, b));
    p.setPen(QPen(Theme::line2().now(), 1));
    // The inset of 1.5 leaves a 15 by 15 box, with room for the outline and its smoothed edge
    // inside the image.
    p.drawRoundedRect(QRectF(0, 0, 18, 18).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    return img;
}

// White text on a transparent ground, meant to go through thumb(): there the ground turns black
// and the bright text pixels take the tint. Its 8:1 shape matches the thumbnail, so it is scaled
// evenly by 1.5.
QImage SpeakerPanel::label(const QString& text) {
    QImage img(256, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::white);
    p.setFont(Theme::systemFont(18));
    p.drawText(QRect(0, 0, 256, 32), Qt::AlignCenter, text);
    return img;
}

// Draws the picture over opaque black and then recolours its bright pixels. With no image, or a
// null one, the result is plain black.
QImage SpeakerPanel::thumb(const std::optional<QImage>& image, const QColor& tint) {
    QImage bmp(384, 48, QImage::Format_ARGB32);
    bmp.fill(Qt::black);
    if (image && !image->isNull()) {
        QPainter p(&bmp);
        // Without smoothing a scaled dot keeps its hard edge, so there are no blended pixels for
        // the threshold below to judge.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRect(0, 0, 384, 48), *image);
    }
    const QColor t = tint.toRgb();
    const QRgb lit = qRgb(int(t.redF() * 255), int(t.greenF() * 255), int(t.blueF() * 255));
    for (int y = 0; y < bmp.height(); ++y) {
        // A row can be read as QRgb values because the image was created in a 32-bit format, one
        // value for each pixel.
        auto* row = reinterpret_cast<QRgb*>(bmp.scanLine(y));
        for (int x = 0; x < bmp.width(); ++x) {
            const QRgb c = row[x];
            // The three channels are added and compared with 90: (30, 30, 30) sums to 90 and stays
            // as it is, (31, 30, 30) sums to 91 and becomes the tint. Lit pixels all get the same
            // colour, whatever shade they had.
            if (qRed(c) + qGreen(c) + qBlue(c) > 90) {
                row[x] = qRgba(qRed(lit), qGreen(lit), qBlue(lit), qAlpha(c));
            }
        }
    }
    return bmp;
}

// Returns nothing for an invalid colour or one that cannot be converted, and the callers then send
// nothing.
std::optional<std::array<uint8_t, 3>> SpeakerPanel::rgb(const QColor& c) {
    if (!c.isValid()) return std::nullopt;
    const QColor s = c.convertTo(QColor::Rgb);
    if (!s.isValid()) return std::nullopt;
    // Clamped before the cast, since a colour picked in a wide range can have channels outside 0
    // to 1 and a float outside the byte's range has no defined conversion. 1.2 gives 306 and is
    // cut to 255; 0.5 gives 127.5 and is truncated to 127.
    const auto byte = [](float v) { return uint8_t(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
    return std::array<uint8_t, 3>{byte(s.redF()), byte(s.greenF()), byte(s.blueF())};
}

// --- The window.

void SpeakerPanel::show() {
    // The window is built once; closing it merely hides it, so later calls reuse the same widgets.
    if (!win_) build();
    win_->show();
    win_->raise();
    win_->activateWindow();
    watchPresence(true);
    // Must follow win_->show(), because update() skips a hidden window. It shows the state already
    // held, and the reload after it asks the speaker for a new one.
    update();
    sp_.reload();
}

// Can be called repeatedly with the same value: a second true finds watch_ set and returns, a
// second false finds nothing to cancel. That matters because show() and the event filter both call
// it when the window opens.
void SpeakerPanel::watchPresence(bool on) {
    if (!on) {
        if (watch_) watch_->cancel();
        watch_.reset();
        return;
    }
    if (watch_) return;
    auto service = platform::hidService();
    // With no device service there is no watch and the window works without it. watch_ stays
    // empty, so the next call tries again.
    if (!service) return;
    platform::HidMatch m;
    m.vendorId = K20::vid;
    m.productId = K20::pid;
    // The handlers are queued to the main thread and may run after the panel is gone. They hold a
    // weak reference to the flag, which can be tested without touching the panel itself.
    std::weak_ptr<bool> alive = alive_;
    const auto look = [this, alive](bool arrived) {
        const auto live = alive.lock();
        if (!live || !*live) return;
        // The status line follows the speaker at once; an arrival reads it.
        update();
        if (arrived) sp_.reload();
    };
    // The function passed as the queue sends both handlers to the main thread, where they may work
    // on widgets.
    watch_ = service->watch(
        {m},
        {.attached = [look](const platform::HidDeviceRef&) { look(true); },
         .removed = [look](const platform::HidDeviceRef&) { look(false); }},
        [](std::function<void()> fn) { platform::dispatchMain(std::move(fn)); }, false);
}

// Makes the row of fixed colours for the lights or for the screen. A click writes its colour
// straight to the speaker, without the throttle the colour wells use.
QWidget* SpeakerPanel::swatches(bool light) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    for (size_t i = 0; i < K20::colors.size(); ++i) {
        const auto& c = K20::colors[i];
        auto* b = new ImageButton(swatch(c.r, c.g, c.b));
        b->setObjectName(QStringLiteral("%1Swatch%2").arg(light ? "light" : "screen").arg(i));
        b->setToolTip(qs(c.name));
        // The colour is captured by value, so the button does not depend on the loop's variable.
        connect(b, &QAbstractButton::clicked, this, [this, light, c] {
            if (light) {
                (void)sp_.setLightColor(c.r, c.g, c.b);
            } else {
                (void)sp_.setScreenColor(c.r, c.g, c.b);
            }
        });
        l->addWidget(b, 0, Qt::AlignVCenter);
        // The buttons of both rows are gathered in one list so that enableControls() can switch
        // them together.
        swatchButtons_.push_back(b);
    }
    return w;
}

// The window's grid filled row by row: headings and full-width lines span
// both columns, a control stands right of its title.
struct SpeakerPanel::Rows {
    QGridLayout* grid;
    // The next free row. The build methods share one Rows by reference, so the order in which
    // build() calls them is the order on screen.
    int row = 0;

    void merged(QWidget* w) {
        if (row > 0) grid->setRowMinimumHeight(row, 0);
        // The space above a line belongs to this holder, not to the grid. update() hides the
        // status line through its parent, which is this holder, and the space goes too.
        auto* holder = new QWidget;
        auto* l = new QVBoxLayout(holder);
        // Later rows get 8 units above them; the first one has none, as the window's margin
        // already stands there.
        l->setContentsMargins(0, row == 0 ? 0 : 8, 0, 0);
        l->addWidget(w);
        grid->addWidget(holder, row++, 0, 1, 2, Qt::AlignLeft);
    }
    void heading(const QString& text) {
        merged(new page::Label(text, page::label, Theme::systemFont(13, QFont::Bold)));
    }
    // An empty title leaves the left column blank, and the control still lines up with those above
    // it.
    void add(const QString& title, QWidget* control) {
        if (!title.isEmpty()) grid->addWidget(rowLabel(title), row, 0, Qt::AlignRight);
        grid->addWidget(control, row++, 1, Qt::AlignLeft | Qt::AlignVCenter);
    }
};

void SpeakerPanel::build() {
    win_ = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                    Qt::WindowMinimizeButtonHint);
    win_->setObjectName(QStringLiteral("speakerWindow"));
    win_->setWindowTitle(QString::fromUtf8(kTitle));
    // Closing must not delete the window, since the panel keeps plain pointers to its widgets and
    // shows the same window again.
    win_->setAttribute(Qt::WA_DeleteOnClose, false);
    Theme::apply(win_);
    // The filter sees the window being shown and hidden, which starts and stops the device watch.
    win_->installEventFilter(this);

    auto* outer = new QVBoxLayout(win_);
    outer->setContentsMargins(24, 20, 24, 20);
    // Ties the window's size to its content, so the user cannot resize it. fitWindow() relies on
    // this when rows appear or vanish.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* gridHost = new QWidget;
    grid_ = new QGridLayout(gridHost);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(14);
    grid_->setVerticalSpacing(10);
    outer->addWidget(gridHost);

    Rows rows{grid_};
    // The status line.
    offline_ = new page::Label(
        QStringLiteral("音箱未连接"),
        [this] { return offlineLoaded_ ? page::systemOrange() : Theme::systemRed().now(); },
        Theme::systemFont(13));
    offline_->setObjectName(QStringLiteral("offline"));
    offline_->setWordWrap(true);
    offline_->setMaximumWidth(640);
    rows.merged(offline_);

    buildSound(rows);
    buildLights(rows);
    buildScreen(rows);
    buildScreenText(rows);
    buildOther(rows);

    grid_->setColumnStretch(1, 1);
    // The size has to be settled first, since the centring below uses the width and height.
    win_->adjustSize();
    // Centred once, when built.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // On a free area of 1920 by 1040 at the origin the centre is (959, 519), so a window of
        // 700 by 900 goes to (609, 69).
        win_->move(area.center() - QPoint(win_->width() / 2, win_->height() / 2));
    }
}

void SpeakerPanel::buildSound(Rows& rows) {
    // Sound.
    rows.heading(QStringLiteral("音效"));
    QStringList eqNames;
    for (const auto& n : K20::eqModes) eqNames << qs(n);
    // The segments stand in the order of the table, and a segment's position is used directly as
    // the mode number, here and in update().
    eq_ = new SegmentedRow(eqNames);
    eq_->setObjectName(QStringLiteral("eq"));
    connect(eq_, &SegmentedRow::picked, this, [this](int i) { (void)sp_.setEq(i); });
    rows.add(QStringLiteral("模式"), eq_);
}

void SpeakerPanel::buildLights(Rows& rows) {
    // Lights.
    rows.heading(QStringLiteral("灯光"));
    lightMode_ = new QComboBox;
    lightMode_->setObjectName(QStringLiteral("lightMode"));
    // Added first so that the position in the list equals the mode number: 0 is off, and the first
    // entry of the table becomes 1.
    lightMode_->addItem(QStringLiteral("关闭灯光"));
    for (const auto& n : K20::lightModes) lightMode_->addItem(qs(n));
    // activated comes from a choice by the user and not from setCurrentIndex(), so a refresh by
    // update() is not written back to the speaker.
    connect(lightMode_, &QComboBox::activated, this, [this](int i) { (void)sp_.setLightMode(i); });
    rows.add(QStringLiteral("效果"), lightMode_);

    bright_ = new QSlider(Qt::Horizontal);
    bright_->setObjectName(QStringLiteral("bright"));
    bright_->setRange(0, 100);
    bright_->setValue(100);
    bright_->setFixedWidth(220);
    brightVal_ = new QLabel;
    brightVal_->setObjectName(QStringLiteral("brightVal"));
    brightVal_->setFixedWidth(28);
    brightVal_->setFont(digitsFont());
    // Connected after the starting value is set, so building the window sends nothing.
    // valueChanged also fires for values set in code, which is why update() blocks it.
    connect(bright_, &QSlider::valueChanged, this, &SpeakerPanel::brightChanged);
    rows.add(QStringLiteral("亮度"), hstack({bright_, brightVal_}, 8));

    speed_ = new QSlider(Qt::Horizontal);
    speed_->setObjectName(QStringLiteral("speed"));
    speed_->setRange(1, 10);
    speed_->setValue(5);
    // The slider's usual page step is 10, which would cross the whole range of 1 to 10 with one
    // click beside the handle.
    speed_->setPageStep(1);
    speed_->setTickInterval(1);
    speed_->setTickPosition(QSlider::TicksBelow);
    speed_->setFixedWidth(220);
    speedVal_ = new QLabel;
    speedVal_->setObjectName(QStringLiteral("speedVal"));
    speedVal_->setFixedWidth(28);
    speedVal_->setFont(digitsFont());
    connect(speed_, &QSlider::valueChanged, this, &SpeakerPanel::speedChanged);
    rows.add(QStringLiteral("速度"), hstack({speed_, speedVal_}, 8));

    lightColor_ = new ColorWell;
    lightColor_->setObjectName(QStringLiteral("lightColor"));
    lightColor_->setFixedWidth(44);
    connect(lightColor_, &ColorWell::changed, this, &SpeakerPanel::lightColorChanged);
    rows.add(QStringLiteral("颜色"), hstack({lightColor_, swatches(true)}, 12));

    smart_ = new QCheckBox(QStringLiteral("智能灯光(没有声音时自动熄灭)"));
    smart_->setObjectName(QStringLiteral("smart"));
    // clicked reports the user's clicks and not setChecked(), so a refresh of the box is not sent
    // to the speaker as a change.
    connect(smart_, &QCheckBox::clicked, this, [this](bool on) { (void)sp_.setSmartLight(on); });
    rows.add(QString(), smart_);
}

void SpeakerPanel::buildScreen(Rows& rows) {
    // Screen.
    rows.heading(QStringLiteral("屏幕"));
    screenOn_ = new SwitchControl;
    screenOn_->setObjectName(QStringLiteral("screenOn"));
    connect(screenOn_, &SwitchControl::toggled, this,
            [this](bool on) { (void)sp_.setScreenOn(on); });
    rows.add(QStringLiteral("屏幕"), screenOn_);

    theme_ = new QComboBox;
    theme_->setObjectName(QStringLiteral("theme"));
    for (const auto& n : K20::themes) theme_->addItem(qs(n));
    // The separator takes up a position of its own. With nine themes they hold 0 to 8, the
    // separator 9 and the text entry 10, the number showScreen() selects.
    theme_->insertSeparator(int(K20::themes.size()));
    theme_->addItem(QStringLiteral("自定义文字"));
    connect(theme_, &QComboBox::activated, this, &SpeakerPanel::themeChanged);
    rows.add(QStringLiteral("显示"), theme_);

    presets_ = new QWidget;
    presets_->setObjectName(QStringLiteral("presets"));
    // Stays empty here; rebuildPresets() fills it and casts the widget's layout back to a grid, so
    // this must remain a QGridLayout.
    auto* pg = new QGridLayout(presets_);
    pg->setContentsMargins(0, 0, 0, 0);
    pg->setSpacing(6);
    rows.add(QStringLiteral("图片"), presets_);

    screenColor_ = new ColorWell;
    screenColor_->setObjectName(QStringLiteral("screenColor"));
    screenColor_->setFixedWidth(44);
    connect(screenColor_, &ColorWell::changed, this, &SpeakerPanel::screenColorChanged);
    rows.add(QStringLiteral("颜色"), hstack({screenColor_, swatches(false)}, 12));

    auto* rot = new QWidget;
    auto* rg = new QGridLayout(rot);
    rg->setContentsMargins(0, 0, 0, 0);
    rg->setHorizontalSpacing(12);
    rg->setVerticalSpacing(4);
    for (size_t i = 0; i < K20::themes.size(); ++i) {
        auto* c = new QCheckBox(qs(K20::themes[i]));
        c->setObjectName(QStringLiteral("rotation%1").arg(i));
        connect(c, &QCheckBox::clicked, this, &SpeakerPanel::rotationChanged);
        // Three boxes to a row: the box at index 7 stands in row 2, column 1.
        rg->addWidget(c, int(i / 3), int(i % 3));
        // The order matches the table of themes, because showScreen() and rotationChanged() pair
        // the boxes with their flags by position.
        rotation_.push_back(c);
    }
    rows.add(QStringLiteral("轮换分类"), rot);
}

// The screen's own text, the picture upload and the clock.
void SpeakerPanel::buildScreenText(Rows& rows) {
    text_ = new QLineEdit;
    text_->setObjectName(QStringLiteral("text"));
    text_->setFixedWidth(260);
    text_->setPlaceholderText(QStringLiteral("最多约 16 个汉字 / 48 个英文字符"));
    // Return does what the button next to the field does, when it can.
    connect(text_, &QLineEdit::returnPressed, this, [this] {
        if (textButton_->isEnabled()) applyText();
    });
    textButton_ = new PillButton(QStringLiteral("显示到屏幕"));
    textButton_->setObjectName(QStringLiteral("showText"));
    connect(textButton_, &QAbstractButton::clicked, this, &SpeakerPanel::applyText);
    rows.add(QStringLiteral("文字"), hstack({text_, textButton_}, 8));

    // These four controls send nothing when changed. applyText() reads them together with the text
    // when it is applied.
    textEffect_ = new QComboBox;
    textEffect_->setObjectName(QStringLiteral("textEffect"));
    // The positions carry meaning: applyText() and showScreen() take index 1 as the moving text.
    // The alignment and direction lists are likewise passed on by position, so their order must
    // hold.
    textEffect_->addItems({QStringLiteral("静态"), QStringLiteral("滚动")});
    textAlign_ = new QComboBox;
    textAlign_->setObjectName(QStringLiteral("textAlign"));
    textAlign_->addItems({QStringLiteral("左对齐"), QStringLiteral("居中"),
                          QStringLiteral("右对齐"), QStringLiteral("两端对齐")});
    textScroll_ = new QComboBox;
    textScroll_->setObjectName(QStringLiteral("textScroll"));
    textScroll_->addItems({QStringLiteral("从左往右"), QStringLiteral("从右往左")});
    textLarge_ = new QCheckBox(QStringLiteral("大字号"));
    textLarge_->setObjectName(QStringLiteral("textLarge"));
    rows.add(QString(), hstack({textEffect_, textAlign_, textScroll_, textLarge_}, 8));

    uploadBtn_ = new PillButton(QStringLiteral("上传自定义图片…"));
    uploadBtn_->setObjectName(QStringLiteral("upload"));
    connect(uploadBtn_, &QAbstractButton::clicked, this, &SpeakerPanel::chooseImage);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 100);
    progress_->setFixedWidth(120);
    progress_->setTextVisible(false);
    rows.add(QStringLiteral("图片"), hstack({uploadBtn_, progress_}, 8));

    syncBtn_ = new PillButton(QStringLiteral("同步电脑时间"));
    syncBtn_->setObjectName(QStringLiteral("syncTime"));
    connect(syncBtn_, &QAbstractButton::clicked, this, [this] { sp_.syncTime(); });
    rows.add(QStringLiteral("时间"), syncBtn_);
}

void SpeakerPanel::buildOther(Rows& rows) {
    // Other.
    rows.heading(QStringLiteral("其他"));
    lyrics_ = new QCheckBox(QStringLiteral("在屏幕上显示正在播放的歌词"));
    lyrics_->setObjectName(QStringLiteral("lyrics"));
    connect(lyrics_, &QCheckBox::clicked, this, [this](bool on) { sp_.setLyrics(on); });
    song_ = new page::Label(QString(), page::secondaryLabel, Theme::systemFont(11));
    song_->setObjectName(QStringLiteral("song"));
    song_->elide = true;
    // The window takes its size from its content, so without a limit a long song line would widen
    // the whole window.
    song_->setMaximumWidth(560);
    auto* lyricBox = new QWidget;
    auto* lb = new QVBoxLayout(lyricBox);
    lb->setContentsMargins(0, 0, 0, 0);
    lb->setSpacing(2);
    lb->addWidget(lyrics_, 0, Qt::AlignLeft);
    lb->addWidget(song_, 0, Qt::AlignLeft);
    rows.add(QStringLiteral("歌词"), lyricBox);

    lyricAnim_ = new QComboBox;
    lyricAnim_->setObjectName(QStringLiteral("lyricAnim"));
    for (const auto& a : K20::lyricAnims) lyricAnim_->addItem(qs(a.name));
    // The position in the list is translated to the id in the table, which need not be the same
    // number. showLyrics() does the reverse search.
    connect(lyricAnim_, &QComboBox::activated, this, [this](int i) {
        if (i >= 0 && i < int(K20::lyricAnims.size())) {
            (void)sp_.setLyricAnim(K20::lyricAnims[size_t(i)].id);
        }
    });
    lyricLarge_ = new QCheckBox(QStringLiteral("大字号"));
    lyricLarge_->setObjectName(QStringLiteral("lyricLarge"));
    connect(lyricLarge_, &QCheckBox::clicked, this, [this](bool on) { sp_.setLyricLarge(on); });
    rows.add(QStringLiteral("换行动画"), hstack({lyricAnim_, lyricLarge_}, 12));

    voice_ = new QCheckBox(QStringLiteral("提示音(语音播报)"));
    voice_->setObjectName(QStringLiteral("voice"));
    connect(voice_, &QCheckBox::clicked, this, [this](bool on) { (void)sp_.setVoice(on); });
    rows.add(QStringLiteral("提示音"), voice_);

    shutdownBtn_ = new PillButton(QStringLiteral("关闭音箱…"));
    shutdownBtn_->setObjectName(QStringLiteral("shutdown"));
    connect(shutdownBtn_, &QAbstractButton::clicked, this, &SpeakerPanel::confirmShutdown);
    rows.add(QString(), shutdownBtn_);
}

bool SpeakerPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == win_) {
        // Arrivals and removals matter only while the window is shown.
        if (event->type() == QEvent::Show) watchPresence(true);
        if (event->type() == QEvent::Hide) watchPresence(false);
    }
    // The filter merely looks on: the base version returns false, so the event still reaches the
    // window.
    return QObject::eventFilter(watched, event);
}

void SpeakerPanel::fitWindow() {
    if (!win_ || !win_->layout()) return;
    // The layout holds the window at its content's size; the window grows or
    // shrinks at the bottom, its top edge stays where it was.
    const QRect before = win_->geometry();
    // Runs the layout now and not at the next pass of the event loop, so that the geometry read
    // next is already the new one.
    win_->layout()->activate();
    const QRect after = win_->geometry();
    // geometry() leaves out the window frame while move() counts it, so the change is applied as a
    // difference. If the top went from 200 to 190 and y() is 170, the window moves to 180 and its
    // top is back at 200.
    if (after.top() != before.top()) win_->move(win_->x(), win_->y() + before.top() - after.top());
}

void SpeakerPanel::update() {
    // Nothing is lost by skipping a hidden window, since show() calls this again once it is
    // visible.
    if (!win_ || !win_->isVisible()) return;
    const K20State s = sp_.state();
    const bool loaded = sp_.loaded();
    const bool stale = sp_.stale();
    const bool present = sp_.isPresent();
    const bool isReady = loaded && present;
    // A pressed button may mean that a slider is being dragged or a colour picked. Writing the
    // stored value then would pull the control out of the user's hand, so those controls wait for
    // a later update.
    const bool held = QGuiApplication::mouseButtons() != Qt::NoButton;

    // 1. The status line.
    // The line's row goes with it, so no gap stands above the first heading.
    // A change the speaker did not take is said before all else it may say:
    // "修改照常生效" would not be true then.
    const bool refused = present && sp_.writeNote.has_value();
    offline_->parentWidget()->setVisible(!(isReady && !stale) || refused);
    // The first case that holds wins: absent, then refused, then loaded, then still reading. The
    // loaded text is seen just when the settings are stale, as a loaded, present and fresh speaker
    // hides the line.
    offline_->setText(!present  ? QStringLiteral("音箱未连接")
                      : refused ? QString::fromStdString(*sp_.writeNote)
                      : loaded  ? QStringLiteral("音箱暂时没有回应读取，下面显示的是上次保存的设置；"
                                                 "修改照常生效")
                                : QStringLiteral("正在读取音箱设置…"));
    // The label's colour function reads this flag, so a repaint is asked for below even if the
    // text stayed the same.
    offlineLoaded_ = loaded;
    offline_->update();

    // 2. Sound and light mode.
    eq_->setSelected(s.eqMode);
    // A mode outside 0 to 7 leaves the box with no choice instead of showing a wrong name.
    lightMode_->setCurrentIndex(s.lightMode >= 0 && s.lightMode <= 7 ? s.lightMode : -1);

    // 3. The sliders.
    const bool brightOn = brightnessApplies(s.lightMode);
    const bool speedOn = speedApplies(s.lightMode);
    if (!held) {
        // Without the blockers setValue() would run brightChanged() and speedChanged(), and the
        // value just received would be sent back to the speaker.
        const QSignalBlocker b1(bright_), b2(speed_);
        bright_->setValue(std::clamp(s.brightness, 0, 100));
        speed_->setValue(s.speedLevel());
    }
    bright_->setEnabled(isReady && brightOn);
    speed_->setEnabled(isReady && speedOn);
    // Reads the slider and not the state, so during a drag the number matches the handle. A dash
    // stands for a value the light mode does not use.
    brightVal_->setText(brightOn ? QString::number(bright_->value()) : QStringLiteral("—"));
    speedVal_->setText(speedOn ? QString::number(speed_->value()) : QStringLiteral("—"));

    // 4. The colour wells, unless the user is picking.
    if (!held && !ColorPanel::shared().isOpen()) {
        lightColor_->setColor(srgb(s.color));
        screenColor_->setColor(srgb(s.screenColor));
    }

    showScreen(s, isReady);
    showLyrics(s, isReady);
    enableControls(isReady, present);
}

// The switches, what the screen shows, its pictures, rotation and text, and
// the upload.
void SpeakerPanel::showScreen(const K20State& s, bool isReady) {
    // 5. Switches and what the screen shows.
    smart_->setChecked(s.smartLight);
    screenOn_->setOn(s.screenOn);
    // Screen mode 1 is the text entry. Its literal 10 fits a table of nine themes plus the
    // separator and has to move if the table's length changes.
    theme_->setCurrentIndex(s.screenMode == 1                                   ? 10
                            : s.theme >= 0 && s.theme < int(K20::themes.size()) ? s.theme
                                                                                : -1);

    // 6. The preset grid, rebuilt only when what it shows changed.
    const int picked =
        s.theme >= 0 && s.theme < int(s.themeIndex.size()) ? s.themeIndex[size_t(s.theme)] : 0;
    // The key joins all the state the cells depend on, for example "0 3 1 255 0 0 true true" for
    // mode 0, theme 3, picture 1, red, no upload, ready. The spaces keep "1 12" apart from "11 2".
    // As it includes the upload flag, the previews are read again when an update sees an upload
    // start or end.
    const std::string key = std::to_string(s.screenMode) + " " + std::to_string(s.theme) + " " +
                            std::to_string(picked) + " " + std::to_string(s.screenColor.r) + " " +
                            std::to_string(s.screenColor.g) + " " +
                            std::to_string(s.screenColor.b) + " " +
                            (sp_.uploading ? "false" : "true") + " " + (isReady ? "true" : "false");
    // update() may run often, while a rebuild deletes the cells and loads the preview files again,
    // so equal keys skip it.
    if (key != presetKey_) {
        presetKey_ = key;
        rebuildPresets(s, isReady && !sp_.uploading);
        // The number of rows may have changed, and the window has to follow without moving its top
        // edge.
        fitWindow();
    }

    // 7. Theme rotation.
    for (size_t i = 0; i < rotation_.size(); ++i) {
        // A theme beyond the end of the stored flags counts as off.
        rotation_[i]->setChecked(i < s.themeOn.size() && s.themeOn[i]);
    }

    // 8. The text, unless it is being edited.
    if (win_->focusWidget() != text_) {
        text_->setText(QString::fromStdString(s.text));
        textEffect_->setCurrentIndex(s.textDynamic ? 1 : 0);
        textAlign_->setCurrentIndex(std::clamp(s.textAlign, 0, 3));
        textScroll_->setCurrentIndex(std::clamp(s.textScroll, 0, 1));
        textLarge_->setChecked(s.textLarge);
    }

    // 9. The upload.
    if (!sp_.uploading) {
        progress_->hide();
        uploadBtn_->setEnabled(isReady);
        uploadBtn_->setText(QStringLiteral("上传自定义图片…"));
    } else {
        progress_->show();
        progress_->setValue(*sp_.uploading);
        uploadBtn_->setEnabled(false);
        uploadBtn_->setText(QStringLiteral("上传中 ") + QString::number(*sp_.uploading) +
                            QStringLiteral("%"));
    }
}

void SpeakerPanel::showLyrics(const K20State& s, bool isReady) {
    // 10, 11. Lyrics.
    const bool lyricsOn = sp_.lyricsEnabled();
    lyrics_->setChecked(lyricsOn);
    const auto line = sp_.nowPlayingLine();
    // A playing line is shown as it is. Without one, the text says that nothing plays while lyrics
    // are on, and it is empty and hidden while they are off.
    song_->setText(line       ? QString::fromStdString(*line)
                   : lyricsOn ? QStringLiteral("没有在播放")
                              : QString());
    song_->setVisible(lyricsOn);
    // Position 6 is the fallback when the stored id matches no entry in the table.
    int anim = 6;
    for (size_t i = 0; i < K20::lyricAnims.size(); ++i) {
        if (K20::lyricAnims[i].id == s.lyricAnim) {
            anim = int(i);
            break;
        }
    }
    lyricAnim_->setCurrentIndex(anim);
    lyricAnim_->setEnabled(isReady && lyricsOn);
    lyricLarge_->setChecked(s.lyricSize != 0);
    lyricLarge_->setEnabled(lyricAnim_->isEnabled());

    // 12. Voice prompts.
    voice_->setChecked(s.voice);
}

void SpeakerPanel::enableControls(bool isReady, bool present) {
    // 13. What needs a ready speaker.
    for (QWidget* w :
         std::initializer_list<QWidget*>{eq_, lightMode_, lightColor_, smart_, screenOn_, theme_,
                                         screenColor_, lyrics_, voice_}) {
        w->setEnabled(isReady);
    }
    for (QCheckBox* c : rotation_) c->setEnabled(isReady);
    // What writes to the speaker at once needs it attached: with no speaker
    // there, these would do nothing at all.
    for (QWidget* w : swatchButtons_) w->setEnabled(present);
    for (QWidget* w : std::initializer_list<QWidget*>{textButton_, syncBtn_, shutdownBtn_}) {
        w->setEnabled(present);
    }
    // An empty text takes the note away again once the speaker is back.
    const QString absent = present ? QString() : QStringLiteral("音箱未连接");
    for (QWidget* w : std::initializer_list<QWidget*>{textButton_, syncBtn_, shutdownBtn_}) {
        w->setToolTip(absent);
    }
}

void SpeakerPanel::rebuildPresets(const K20State& s, bool enabled) {
    auto* grid = static_cast<QGridLayout*>(presets_->layout());
    // takeAt() gives up the layout item but does not delete its widget, so both are deleted here.
    // It returns null when the grid is empty, which ends the loop.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Pictures belong to screen mode 0. In other modes the emptied grid is hidden, so it takes up
    // no height.
    if (s.screenMode != 0) {
        presets_->hide();
        return;
    }
    presets_->show();
    // The theme comes from the speaker's state and is used as an index, so it is checked first. An
    // unknown theme gives no cells.
    const bool known = s.theme >= 0 && s.theme < int(K20::presetCounts.size());
    const int count = known ? K20::presetCounts[size_t(s.theme)] : 0;
    const int selected = known ? s.themeIndex[size_t(s.theme)] : 0;
    const Rgb8 c = s.screenColor;
    // Thumbnails have a black ground, so a nearly black tint would hide the picture. (13, 13, 13)
    // sums to 39 and is replaced by white; (14, 13, 13) sums to 40 and is kept.
    const QColor tint = int(c.r) + c.g + c.b <= 39 ? QColor(Qt::white) : srgb(c);
    for (int i = 0; i < count; ++i) {
        std::optional<QImage> image;
        if (const auto file = K20::presetFile(s.theme, i, "preview", sp_.presetRoot())) {
            QImage img(QString::fromStdString(file->string()));
            // A file that cannot be read counts as no image: the cell turns black, or shows the
            // label below if it is the place of the uploaded picture.
            if (!img.isNull()) image = img;
        }
        if (!image && s.theme == K20::customTheme && i == K20::customIndex) {
            image = label(QStringLiteral("我上传的图片"));
        }
        auto* cell = new PresetCell(thumb(image, tint), i == selected);
        cell->setObjectName(QStringLiteral("preset%1").arg(i));
        cell->setEnabled(enabled);
        if (s.theme == K20::customTheme) {
            cell->setToolTip(i == 0 ? QStringLiteral("出厂图标")
                                    : QStringLiteral("上次上传的自定义图片"));
        } else {
            cell->setToolTip(QStringLiteral("第 ") + QString::number(i + 1) +
                             QStringLiteral(" 张"));
        }
        // Only the position is captured; the theme is read from the state at the moment of the
        // click.
        connect(cell, &QAbstractButton::clicked, this,
                [this, i] { (void)sp_.selectPreset(sp_.state().theme, i); });
        // Two cells to a row: the cell at index 5 stands in row 2, column 1.
        grid->addWidget(cell, i / 2, i % 2);
        // A child added to a window already on screen shows only when told.
        cell->show();
    }
}

// --- Actions.

void SpeakerPanel::brightChanged(int v) {
    brightVal_->setText(QString::number(v));
    Speaker& sp = sp_;
    sp_.throttle(Speaker::Control::brightness).run([&sp, v] {
        (void)sp.setLightDetail(v, std::nullopt);
    });
}

void SpeakerPanel::speedChanged(int v) {
    speedVal_->setText(QString::number(v));
    Speaker& sp = sp_;
    sp_.throttle(Speaker::Control::speed).run([&sp, v] {
        (void)sp.setLightDetail(std::nullopt, v);
    });
}

void SpeakerPanel::lightColorChanged() {
    // The colour is converted before the throttle, so the closure carries finished bytes and does
    // not read the widget later.
    const auto c = rgb(lightColor_->color());
    if (!c) return;
    Speaker& sp = sp_;
    sp_.throttle(Speaker::Control::lightColor).run([&sp, c] {
        (void)sp.setLightColor((*c)[0], (*c)[1], (*c)[2]);
    });
}

void SpeakerPanel::screenColorChanged() {
    const auto c = rgb(screenColor_->color());
    // An invalid colour ends here, so the closure can read the value without another check.
    if (!c) return;
    Speaker& sp = sp_;
    sp_.throttle(Speaker::Control::screenColor).run([&sp, c] {
        (void)sp.setScreenColor((*c)[0], (*c)[1], (*c)[2]);
    });
}

void SpeakerPanel::themeChanged(int index) {
    // Positions past the last theme stand for the text entry, which has no theme number: with nine
    // themes the limit is 8 and the entry is 10. Choosing it sends the text now in the field. The
    // size is cast to int so that the comparison is signed.
    if (index > int(K20::themes.size()) - 1) {
        applyText();
        return;
    }
    (void)sp_.setTheme(index);
}

void SpeakerPanel::rotationChanged() {
    // Starts with all flags off, so a position without a box is sent as off. One click sends the
    // full set, not just the flag that changed.
    std::array<bool, 9> on{};
    for (size_t i = 0; i < on.size() && i < rotation_.size(); ++i)
        on[i] = rotation_[i]->isChecked();
    (void)sp_.setThemeRotation(on);
}

// Sends the text and its four options in one call. A list with no choice reports -1, which max()
// turns into 0.
void SpeakerPanel::applyText() {
    (void)sp_.setText(text_->text().toStdString(), textEffect_->currentIndex() == 1,
                      std::max(textAlign_->currentIndex(), 0),
                      std::max(textScroll_->currentIndex(), 0), textLarge_->isChecked());
}

void SpeakerPanel::chooseImage() {
    auto* d = new QFileDialog(win_, QStringLiteral("选一张图片或 GIF(GIF 取前 30 帧)"));
    d->setObjectName(QStringLiteral("choosePicture"));
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setFileMode(QFileDialog::ExistingFile);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setNameFilter(
        QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.bmp *.tif *.tiff *.heic *.heif)"));
    connect(d, &QFileDialog::fileSelected, this, &SpeakerPanel::pictureChosen);
    // open() returns at once and the event loop goes on; the choice arrives through the signal
    // connected above. A cancelled dialog emits no fileSelected, so nothing follows.
    d->open();
}

// Works in two steps: the worker reads and decodes the file, then the main thread shows either a
// warning or the picture dialog.
void SpeakerPanel::pictureChosen(const QString& path) {
    std::weak_ptr<bool> alive = alive_;
    const std::filesystem::path file = path.toStdString();
    // A picture may be large or sit on a slow disk: read it on the worker.
    pictures_->async([this, alive, file, path] {
        auto got = DotImage::load(file, DotImage::Fit::fit, false);
        // mutable lets the closure move the decoded picture on into the dialog instead of copying
        // it.
        platform::dispatchMain([this, alive, path, got = std::move(got)]() mutable {
            const auto live = alive.lock();
            if (!live || !*live) return;
            if (!got) {
                auto* m = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(kTitle),
                                          QStringLiteral("读不了这张图片"), QMessageBox::Ok, win_);
                m->setObjectName(QStringLiteral("unreadable"));
                m->setAttribute(Qt::WA_DeleteOnClose);
                m->open();
                return;
            }
            // A dialog left from an earlier picture is closed first, so that the new one takes its
            // place.
            if (dialog_) dialog_->close();
            dialog_ = new PictureDialog(sp_, path, std::move(*got), *pictures_, win_);
            dialog_->open();
        });
    });
}

void SpeakerPanel::confirmShutdown() {
    auto* m = new QMessageBox(win_);
    m->setObjectName(QStringLiteral("confirmShutdown"));
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->setWindowTitle(QString::fromUtf8(kTitle));
    m->setText(QStringLiteral("关闭 K20 GT 音箱?"));
    m->setInformativeText(QStringLiteral("关机后要按音箱上的电源键才能重新开。"));
    QPushButton* off = m->addButton(QStringLiteral("关闭"), QMessageBox::AcceptRole);
    off->setObjectName(QStringLiteral("confirm"));
    QPushButton* cancel = m->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Cancel is the default, so a stray press of Return does not switch the speaker off.
    m->setDefaultButton(cancel);
    // Bound to this one button, so cancelling or closing the box sends nothing.
    connect(off, &QPushButton::clicked, this, [this] { sp_.shutdown(); });
    m->open();
}

// Reached through the speaker's onUploadFailed. The box opens without blocking the caller and
// deletes itself when closed.
void SpeakerPanel::uploadFailed(const std::string& note) {
    auto* m = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(kTitle),
                              QStringLiteral("图片上传失败"), QMessageBox::Ok, win_);
    m->setObjectName(QStringLiteral("uploadFailed"));
    m->setInformativeText(QString::fromStdString(note));
    m->setAttribute(Qt::WA_DeleteOnClose);
    m->open();
}

bool SpeakerPanel::snapshot(const std::string& path) {
    if (!win_) build();
    // Drawn offscreen: the window never appears on the desktop.
    win_->setAttribute(Qt::WA_DontShowOnScreen, true);
    // render() needs the window to count as visible, because update() returns early for a hidden
    // one.
    win_->show();
    const QImage img = render(qApp ? qApp->devicePixelRatio() : 1.0);
    // The result is false when the file could not be written.
    return img.save(QString::fromStdString(path), "PNG");
}

// Refreshes the widgets, lays them out and then draws them, in that order. On a hidden window the
// refresh does nothing, so the picture shows the widgets as they were.
QImage SpeakerPanel::render(double dpr) {
    if (!win_) build();
    update();
    // What the refresh changed is laid out before it is drawn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (win_->layout()) win_->layout()->activate();
    // Rounded up so that a fractional ratio cuts nothing off: a width of 701 at 1.25 is 876.25 and
    // gives 877 pixels.
    QImage img(QSize(int(std::ceil(win_->width() * dpr)), int(std::ceil(win_->height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    // DrawChildren alone leaves out the window's own background, so the panel colour is laid down
    // first.
    img.fill(Theme::panel().now());
    win_->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

}  // namespace ovik
