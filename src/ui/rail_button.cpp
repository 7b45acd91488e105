/*
 * Paints a rail button by hand from a handful of state flags and shows a fading text bubble beside
 * it while the pointer is over it. The setters store a value and ask for a repaint only when it
 * differs, and painting reads that state afresh each time, so setters may be called in any order
 * and repeatedly. Mouse handlers track the pressed look and report a click through a callback. The
 * bubble is a child of the window rather than of the button, so leaving, hiding, destroying the
 * button or clearing the hint has to take it down explicitly.
 */
#include "ui/rail_button.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <cmath>

#include "ui/symbols.h"
#include "ui/system_style.h"
#include "ui/theme.h"

namespace ovik {

namespace {

// Halves go away from zero.
double roundPoint(double v) {
    return std::round(v);
}

// The dark bubble beside a rail button with its hint text.
class HintBubble : public QWidget {
  public:
    // The size is fixed here from the text rounded up to whole pixels, plus 10 either side and 6
    // above and below, matching the point the text is painted at. Text measuring 50.3 by 14.2
    // gives a bubble of 71 by 27.
    HintBubble(const QString& text, QWidget* parent)
        : QWidget(parent), text_(text), font_(sys::font(12, QFont::Medium)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const QSizeF t = sys::textSize(font_, text_, this);
        textSize_ = QSizeF(std::ceil(t.width()), std::ceil(t.height()));
        resize(int(textSize_.width() + 20), int(textSize_.height() + 12));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0.12f, 0.12f, 0.12f, 0.92f));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        p.setFont(font_);
        p.setPen(Qt::white);
        sys::drawText(p, QPointF(10, 6), text_);
    }

  private:
    QString text_;
    QFont font_;
    QSizeF textSize_;
};

}  // namespace

RailButton::RailButton(std::string symbol, std::string title, QWidget* parent)
    : QWidget(parent), symbol(std::move(symbol)), title(std::move(title)) {
    // The member is named explicitly because the parameter of the same name has already been moved
    // from.
    setToolTip(QString::fromStdString(this->title));
    setCursor(Qt::PointingHandCursor);
}

RailButton::~RailButton() {
    dropHint();
}

void RailButton::setOn(bool v) {
    if (v == on_) return;
    on_ = v;
    requestRedraw();
}

void RailButton::setDim(bool v) {
    if (v == dim_) return;
    dim_ = v;
    requestRedraw();
}

// A press in progress is not cleared here; the release handler checks the enabled state again
// before it clicks.
void RailButton::setEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    if (enabled_) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    requestRedraw();
}

void RailButton::setDot(bool v) {
    if (v == dot_) return;
    dot_ = v;
    requestRedraw();
}

void RailButton::setBadge(int v) {
    if (v == badge_) return;
    badge_ = v;
    requestRedraw();
}

void RailButton::setValue(const std::string& v) {
    if (v == value_) return;
    value_ = v;
    requestRedraw();
}

void RailButton::setLive(bool v) {
    if (v == live_) return;
    live_ = v;
    requestRedraw();
}

void RailButton::setRedDot(bool v) {
    if (v == redDot_) return;
    redDot_ = v;
    requestRedraw();
}

// A bubble already showing keeps its old text; new text is used the next time one is built.
void RailButton::setHoverHint(const std::optional<std::string>& hint) {
    hoverHint_ = hint;
    if (!hoverHint_) dropHint();
}

void RailButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const bool compact = h < 56;
    // The layout below counts y upwards from the bottom edge; flipY turns a
    // box given that way into the widget's top-down coordinates.
    const auto flipY = [h](double x, double y, double bw, double bh) {
        // With h at 60, a box 13 high whose bottom is 10 above the edge gets its top at 60 - 10 -
        // 13 = 37.
        return QRectF(x, h - y - bh, bw, bh);
    };

    // 1. Background.
    if (on_) {
        p.setPen(Qt::NoPen);
        p.setBrush(sys::withAlpha(QColor(Theme::accent()), 0.14));
        p.drawRoundedRect(QRectF(rect()), 11, 11);
    } else if (pressed_ && enabled_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(Theme::hover()));
        p.drawRoundedRect(QRectF(rect()), 11, 11);
    }

    // 2. Foreground.
    const QColor fg = !enabled_ ? sys::withAlpha(QColor(Theme::label()), 0.18)
                      : dim_    ? QColor(Theme::tertiaryLabel())
                      : on_     ? QColor(Theme::accent())
                                : QColor(Theme::secondaryLabel());

    // 3. Icon. Symbols are drawn in the foreground before the tint, so a
    // translucent foreground does not come out darker than the title.
    const qreal dpr = p.device()->devicePixelRatioF();
    QImage icon = image.isNull() ? Symbols::image(QString::fromStdString(symbol), 16, dpr,
                                                  Symbols::Weight::Regular, fg)
                                 : image;
    if (!icon.isNull()) {
        // The qualified name is needed because the bool member hides the function.
        if (image.isNull() || tintImage) icon = ovik::tintImage(icon, fg);
        const QSizeF is = icon.deviceIndependentSize();
        const double band = compact ? 7 : 8;
        const double x = roundPoint((w - is.width()) / 2);
        // Centres the icon on an 18-high slot below the top band, whatever its own height: at h
        // 60, icons 16 and 20 high start at 9 and 7 from the top, both centred on 17.
        const double y = roundPoint(h - band - is.height() + (is.height() - 18) / 2);
        p.drawImage(flipY(x, y, is.width(), is.height()).topLeft(), icon);
    }

    // 4. Title.
    const QString titleText = QString::fromStdString(title);
    const QFont titleFont = sys::font(10.5, on_ ? QFont::DemiBold : QFont::Medium);
    const QSizeF ts = sys::textSize(titleFont, titleText, this);
    // The value line fills 4 to 17 above the bottom edge, so a title with a value under it starts
    // at 17.
    const double ty = !value_.empty() ? 17 : compact ? 6 : 10;
    p.setFont(titleFont);
    p.setPen(fg);
    sys::drawText(p, flipY((w - ts.width()) / 2, ty, ts.width(), ts.height()).topLeft(), titleText);

    // 5. Value line.
    if (!value_.empty()) {
        const QFont vf = sys::font(9.5, QFont::Normal);
        p.setFont(vf);
        p.setPen(enabled_ ? QColor(Theme::tertiaryLabel()) : QColor(Theme::quaternaryLabel()));
        const QRectF box = flipY(3, 4, w - 6, 13);
        const QString v = QFontMetricsF(vf, this).elidedText(QString::fromStdString(value_),
                                                             Qt::ElideRight, box.width());
        p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, v);
    }

    // Text leaves its pen set, which would outline the marks below.
    p.setPen(Qt::NoPen);
    // 6. Live dot.
    if (live_ && !dot_) {
        p.setBrush(QColor(Theme::systemGreen()));
        p.drawEllipse(flipY(w - 13, h - 12, 6, 6));
    }
    // 7. Badge.
    if (badge_ > 0 && enabled_) {
        const QString n = QString::number(badge_);
        const QFont bf = sys::font(9.5, QFont::Bold);
        const QSizeF bs = sys::textSize(bf, n, this);
        // Never narrower than its height of 15, so one digit sits in a circle; text 12.4 wide
        // gives 13 + 8 = 21.
        const double bw = std::max(std::ceil(bs.width()) + 8, 15.0);
        const QRectF cap = flipY(w - bw - 5, h - 18, bw, 15);
        p.setBrush(QColor(Theme::systemBlue()));
        p.drawRoundedRect(cap, 7.5, 7.5);
        p.setFont(bf);
        p.setPen(Qt::white);
        sys::drawText(
            p, QPointF(cap.center().x() - bs.width() / 2, cap.center().y() - bs.height() / 2), n);
        p.setPen(Qt::NoPen);
    }
    // 8. NEW dot.
    if (dot_) {
        const QRectF r = flipY(w - 15, h - 13, 7, 7);
        QLinearGradient g(r.left(), 0, r.right(), 0);
        g.setColorAt(0, QColor(0, 194, 255));
        g.setColorAt(1, QColor(139, 92, 255));
        p.setBrush(g);
        p.drawEllipse(r);
    }
    // 9. Red dot.
    if (redDot_) {
        p.setBrush(QColor(Theme::systemRed()));
        p.drawEllipse(flipY(w - 12, h - 11, 6, 6));
    }
}

// Accepted even when disabled or for another button, so the press does not travel on to the
// parent.
void RailButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !enabled_) return;
    pressed_ = true;
    requestRedraw();
}

void RailButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    pressed_ = false;
    requestRedraw();
    // Releasing outside the button cancels the click. The callback comes last, after the pressed
    // state is settled, and no member is touched once it returns.
    if (enabled_ && rect().contains(event->position().toPoint()) && onClick) onClick();
}

void RailButton::enterEvent(QEnterEvent*) {
    showHint();
}

void RailButton::leaveEvent(QEvent*) {
    dropHint();
}

void RailButton::hideEvent(QHideEvent*) {
    dropHint();
}

void RailButton::showHint() {
    if (!hoverHint_ || hintView_) return;
    QWidget* content = window();
    if (content == nullptr || content == this) return;
    auto* bubble = new HintBubble(QString::fromStdString(*hoverHint_), content);
    const QPoint origin = mapTo(content, QPoint(0, 0));
    const QRectF r(origin, QSizeF(size()));
    // Left of the button with a gap of 8, centred on its height: a 60 by 60 button at (300, 100)
    // puts a 71 by 27 bubble at (221, 117).
    bubble->move(int(std::round(r.left() - bubble->width() - 8)),
                 int(std::round(r.center().y() - bubble->height() / 2.0)));
    auto* fade = new QGraphicsOpacityEffect(bubble);
    // Transparent before it is shown, so it does not flash at full strength ahead of the fade.
    fade->setOpacity(0);
    bubble->setGraphicsEffect(fade);
    bubble->raise();
    bubble->show();
    // Parented to the bubble, so dropping the hint in mid-fade takes the animation with it.
    auto* anim = new QPropertyAnimation(fade, "opacity", bubble);
    anim->setDuration(120);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    hintView_ = bubble;
}

// Can be called with no bubble up, and the guarded pointer is already null if the window deleted
// the bubble first. Hiding takes effect at once while deletion waits for the event loop; clearing
// the pointer lets the next hover build a new bubble meanwhile.
void RailButton::dropHint() {
    if (hintView_) {
        hintView_->hide();
        hintView_->deleteLater();
    }
    hintView_ = nullptr;
}

}  // namespace ovik
