// The effect table's motion: a group folding open or shut with its chevron
// turning, and the list fading in after a filter change.
#include "lights/page_fold.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QListWidget>
#include <QTimer>
#include <algorithm>

#include "lights/page.h"
#include "lights/page_impl.h"
#include "platform/threads/clock.h"

namespace ovik {

using namespace page;

// ------------------------------------------------------------------ list motion

namespace {

constexpr double kFoldTurnSecs = 0.25;  // the chevron's quarter turn
constexpr double kFoldRowSecs = 0.22;   // the group's rows fading in or out
constexpr double kListFadeSecs = 0.18;  // the list after a filter change

// The chevron's ease: quick start, long soft landing.
double turnEase(double p) {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.2, 0.8), QPointF(0.2, 1.0), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp(p, 0.0, 1.0));
}

}  // namespace

double LightsPage::clockNow() const {
    return (clock_ != nullptr ? *clock_ : platform::Clock::system()).now();
}

ListMotion::ListMotion(MotionHost host) : host_(std::move(host)) {
    timer_ = new QTimer(this);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, &ListMotion::step);
}

ListMotion::~ListMotion() = default;

void ListMotion::attach(QWidget* win, QListWidget* table) {
    win_ = win;
    table_ = table;
}

bool ListMotion::enabled() const {
    if (override_) return *override_;
    if (snapping() || win_ == nullptr || !win_->isVisible()) return false;
    if (win_->testAttribute(Qt::WA_DontShowOnScreen)) return false;
    return QGuiApplication::platformName() != QStringLiteral("offscreen");
}

void ListMotion::start() {
    if (!timer_->isActive()) timer_->start();
}

std::optional<ListMotion::FoldState> ListMotion::foldState() const {
    if (!fold_) return std::nullopt;
    const double t = host_.now() - fold_->start;
    FoldState f;
    f.title = fold_->title;
    f.closing = fold_->closing;
    const double rows = std::clamp(t / kFoldRowSecs, 0.0, 1.0);
    f.alpha = fold_->closing ? 1 - rows : rows;
    const double turn = turnEase(t / kFoldTurnSecs) * 90;
    f.turn = fold_->closing ? turn : 90 - turn;
    return f;
}

void ListMotion::fold(const std::string& title, bool closing) {
    if (fold_) finishFold();
    if (!enabled()) {
        host_.rebuild();
        return;
    }
    const std::vector<Row>& rows = host_.rows();
    const auto hit = std::ranges::find(rows, Row::header(title));
    if (hit == rows.end()) return;
    const int h = static_cast<int>(hit - rows.begin());
    *host_.snapping = true;
    Fold f{title, closing, host_.now(), h + 1, 0};
    // The rows of the group: those after its header up to the next one.
    const auto countRows = [&] {
        const std::vector<Row>& now = host_.rows();
        while (h + 1 + f.count < static_cast<int>(now.size()) &&
               now[static_cast<size_t>(h + 1 + f.count)].kind != Row::Kind::header) {
            ++f.count;
        }
    };
    if (closing) {
        // The rows stay while they fade out; the rebuild at the end drops
        // them. A selection among them goes at once (playback goes on).
        countRows();
        const auto sel = table_->selectedItems();
        const int line = sel.isEmpty() ? -1 : table_->row(sel.front());
        if (line > h && line <= h + f.count) table_->clearSelection();
    } else {
        // The rows come in at once, transparent, and fade in; the playing
        // one is selected right away.
        host_.rebuild();
        countRows();
    }
    fold_ = f;
    step();
    start();
}

void ListMotion::finishFold() {
    if (!fold_) return;
    fold_.reset();
    // The rebuild redraws the header with its new chevron, drops the rows of
    // a closed group and selects the playing row when it shows.
    host_.rebuild();
    *host_.snapping = false;
}

bool ListMotion::beginFade() {
    const bool fade = enabled();
    if (fade) {
        listFade_ = 0;
        table_->setProperty(kListFadeProperty, 0.0);
    } else if (fadeStart_) {
        // A fade still running from an earlier change ends here.
        fadeStart_.reset();
        listFade_ = 1;
        table_->setProperty(kListFadeProperty, QVariant());
    }
    return fade;
}

void ListMotion::runFade() {
    fadeStart_ = host_.now();
    start();
}

void ListMotion::step() {
    const double now = host_.now();
    if (fold_) {
        const auto f = foldState();
        const int h = fold_->first - 1;
        const std::vector<Row>& rows = host_.rows();
        if (QListWidgetItem* head = table_->item(h);
            head != nullptr && rows[static_cast<size_t>(h)] == Row::header(fold_->title)) {
            head->setData(kTurn, f->turn);
        }
        for (int i = fold_->first; i < fold_->first + fold_->count; ++i) {
            if (QListWidgetItem* item = table_->item(i)) item->setData(kAlpha, f->alpha);
        }
        if (now - fold_->start >= std::max(kFoldTurnSecs, kFoldRowSecs)) finishFold();
    }
    if (fadeStart_) {
        listFade_ = std::clamp((now - *fadeStart_) / kListFadeSecs, 0.0, 1.0);
        if (listFade_ >= 1) {
            fadeStart_.reset();
            table_->setProperty(kListFadeProperty, QVariant());
        } else {
            table_->setProperty(kListFadeProperty, listFade_);
        }
        table_->viewport()->update();
    }
    if (!fold_ && !fadeStart_) timer_->stop();
}

}  // namespace ovik
