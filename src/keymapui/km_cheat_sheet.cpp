/*
 * Turns one Fn-layer map into a fixed-size list of key caps and action titles. The static
 * sections() does the data work: it parses the keys, groups the rows, drops empty groups and sorts
 * the rest. The constructor keeps that result in shown_ and builds its widgets from it, so shown()
 * and the screen agree. Nothing reads the map again afterwards; a changed layer needs a new sheet.
 */
#include "keymapui/km_cheat_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "boards/km_keys.h"
#include "keymap/km_ovik.h"
#include "keymapui/km_pickers.h"
#include "keymapui/km_widgets.h"
#include "ui/cards.h"
#include "ui/scroll_views.h"

namespace ovik {

namespace {

constexpr int kMaxHeight = 520;
constexpr int kMinWidth = 300;

// Rank of a key in the recommended set, the first match counting. 999 means "not in the set" and
// sorts last, which holds as long as the set is shorter than that.
int place(int64_t usage) {
    const auto& rec = KMOvik::recommended();
    for (size_t i = 0; i < rec.size(); ++i) {
        if (rec[i].usage == usage) return int(i);
    }
    return 999;
}

}  // namespace

std::vector<KMCheatSheet::Section> KMCheatSheet::sections(const KMActionMap& fn) {
    std::vector<Row> rows;
    // A key text that kmParseKey() can't read gets no row.
    for (const auto& [key, action] : fn) {
        if (const auto u = kmParseKey(key)) rows.push_back(Row{*u, action});
    }
    std::vector<Section> all;
    for (const std::string& g : KMOvik::groups()) {
        Section s{g, {}};
        for (const Row& r : rows) {
            // A lighting command is listed under the group whose name matches exactly; one whose
            // group is not in groups() gets no row, since the last section takes other action
            // types only.
            if (r.action.type == "ovik" && KMOvik::group(r.action.action.value_or("")) == g) {
                s.rows.push_back(r);
            }
        }
        all.push_back(std::move(s));
    }
    Section other{"其他设置", {}};
    for (const Row& r : rows) {
        if (r.action.type != "ovik") other.rows.push_back(r);
    }
    all.push_back(std::move(other));
    std::vector<Section> out;
    for (Section& s : all) {
        if (s.rows.empty()) continue;
        // Places 4, 999 and 1 come out as 1, 4, 999. Two unlisted keys tie at 999 and go by usage,
        // 0x04 before 0x05. A tie below 999 means the same usage twice, and the stable sort keeps
        // those in map order.
        std::stable_sort(s.rows.begin(), s.rows.end(), [](const Row& a, const Row& b) {
            const int pa = place(a.usage), pb = place(b.usage);
            if (pa != pb) return pa < pb;
            if (pa == 999) return a.usage < b.usage;
            return false;
        });
        out.push_back(std::move(s));
    }
    return out;
}

KMCheatSheet::KMCheatSheet(const KMActionMap& fn, int64_t layerKey, QWidget* parent)
    : QWidget(parent), shown_(sections(fn)) {
    doc_ = new FlippedView;
    auto* stack = new QVBoxLayout(doc_);
    stack->setContentsMargins(16, 14, 16, 14);
    stack->setSpacing(4);
    stack->addWidget(kmLabel(QStringLiteral("Fn 层速查(Fn = ") +
                                 QString::fromStdString(KMKeys::name(layerKey)) +
                                 QStringLiteral(")"),
                             Theme::label(), 13.5, QFont::Bold));
    for (const Section& s : shown_) {
        stack->addWidget(kmLabel(QString::fromStdString(s.title), Theme::secondaryLabel(), 11.5,
                                 QFont::DemiBold));
        for (const Row& r : s.rows) {
            auto* row = new QWidget;
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(10);
            auto* cap = new KMPickCap(r.usage);
            cap->setFixedSize(int(std::max(KMPickCap::width(r.usage), 64.0)), 24);
            h->addWidget(cap);
            auto* title = kmLabel(QString::fromStdString(r.action.title()), Theme::label(), 12.5);
            h->addWidget(title);
            h->addStretch(1);
            stack->addWidget(row);
        }
        // 10 points between a section's last row and what follows.
        stack->addSpacing(2);
    }
    if (shown_.empty()) {
        stack->addWidget(kmLabel(QStringLiteral("Fn 层还没有设置。"), Theme::label(), 13));
    }
    stack->activate();
    const QSize fit = stack->sizeHint();
    const int w = std::max(fit.width(), kMinWidth);
    const int h = fit.height();
    doc_->setFixedSize(w, h);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is forced on or off rather than left to Qt, so that the width added below matches
    // what is shown: 600 high gives a 520 view widened by the bar, 520 or less gives an exact fit
    // without one.
    scroll_->setVerticalScrollBarPolicy(h > kMaxHeight ? Qt::ScrollBarAlwaysOn
                                                       : Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    doc_->setAutoFillBackground(false);
    scroll_->setWidget(doc_);
    const int viewW = w + (h > kMaxHeight ? scroll_->verticalScrollBar()->sizeHint().width() : 0);
    scroll_->setGeometry(0, 0, viewW, std::min(h, kMaxHeight));
    setFixedSize(scroll_->size());
}

}  // namespace ovik
