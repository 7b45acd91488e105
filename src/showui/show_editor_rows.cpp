// The show editor's segment rows: lengths typed and stepped, moving,
// deleting and adding segments, and each row's effect and palette choice.
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "boards/key_map.h"
#include "drivers/logitech/g610_proto.h"
#include "effects/ambient_groups.h"
#include "effects/effect_families.h"
#include "effects/effect_variants.h"
#include "light_show/light_show_store.h"
#include "showui/show_editor.h"
#include "showui/show_editor_parts.h"
#include "showui/show_fx_picker.h"
#include "showui/show_views.h"
#include "ui/cards.h"
#include "ui/scroll_views.h"
#include "ui/theme.h"

namespace ovik {

using namespace showeditor;

namespace {

// The moment of a look its thumbnail shows, as in the page's lists.
constexpr double kThumbMoment = 5001.2;

std::string boundsText() {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f~%.0f", ShowCore::minSec, ShowCore::maxSec);
    return buf;
}

}  // namespace

// The uniform interval hides the segments' own lengths without overwriting them. The index is not
// checked here, so callers pass one that exists in segs.
double LightShowEditor::shownSec(int i) const {
    if (def_->every) return *def_->every;
    return def_->segs[size_t(i)].sec;
}

// -------------------------------------------------------------------- rows

void LightShowEditor::clearRows() {
    // The fields going away would report the end of their editing.
    for (QLineEdit* f : secFields_) f->blockSignals(true);
    // takeAt hands over the layout item but not its widget, so both are disposed of. The widget
    // goes through deleteLater because the call may come from a click on a button in that very
    // row, which must outlive its own signal; hiding it takes it off the screen until then.
    while (QLayoutItem* item = rowsBox_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // These lists run parallel to segs by index and are refilled by segmentRow and rebuildRows.
    // Emptied here, they cannot lead to a widget that is waiting for deletion.
    fxBtns_.clear();
    palBtns_.clear();
    secFields_.clear();
    secSteppers_.clear();
    soloBtns_.clear();
    upBtns_.clear();
    downBtns_.clear();
    delBtns_.clear();
    numberLs_.clear();
    transLines_.clear();
}

// One segment's row: its number, effect and palette buttons, its length and
// its solo, move and delete buttons.
QWidget* LightShowEditor::segmentRow(size_t i, size_t n, const std::string& tip) {
    const std::string& e = def_->segs[i].effect;
    // The handlers below capture this position by value, so a row is only right for the order it
    // was built in. Code that moves, adds or removes segments has to call rebuildRows afterwards.
    const int tag = int(i);
    const bool isSolo = solo_ == tag;
    auto* row = new QWidget(rowsDoc_);
    row->setFixedWidth(588);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 2, 8, 2);
    h->setSpacing(8);

    char num[16];
    // Counted from 1 for the user: index 0 reads "01".
    std::snprintf(num, sizeof num, "%02d", tag + 1);
    auto* numL = label(QString::fromUtf8(num), isSolo ? Theme::accent() : Theme::tertiaryLabel(),
                       12, QFont::DemiBold);
    numL->setFixedWidth(24);
    h->addWidget(numL);
    numberLs_.push_back(numL);

    auto* fx = new ShowFxButton;
    fx->setFixedSize(220, 28);
    setFxButton(*fx, e);
    connect(fx, &QAbstractButton::clicked, this, [this, tag] { fxTapped(tag); });
    h->addWidget(fx);
    fxBtns_.push_back(fx);

    if (!palettes(e).empty()) {
        auto* pal = new ShowFxButton;
        pal->setFixedSize(92, 28);
        setPalButton(*pal, e);
        connect(pal, &QAbstractButton::clicked, this, [this, tag] { palTapped(tag); });
        h->addWidget(pal);
        palBtns_.push_back(pal);
    } else {
        // An empty box of the same width keeps the columns in line when the effect has no palette
        // choice.
        auto* none = new QWidget;
        none->setFixedWidth(92);
        h->addWidget(none);
        // The null entry keeps palBtns_ in step with the row numbers; palTapped and pickFx test
        // for it.
        palBtns_.push_back(nullptr);
    }
    h->addWidget(spacer(), 1);

    const double L = shownSec(tag);
    auto* field = new QLineEdit(qs(secText(L) + " 秒"));
    field->setFont(Theme::systemFont(12));
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setFixedWidth(58);
    field->setToolTip(qs(tip));
    // editingFinished also comes when a field merely loses focus, which can happen while rows are
    // being replaced. The flag keeps that from being taken as input.
    connect(field, &QLineEdit::editingFinished, this, [this, tag] {
        if (!rebuilding_) secTyped(tag);
    });
    h->addWidget(field);
    secFields_.push_back(field);

    auto* stepper = new ShowStepper;
    stepper->setRange(ShowCore::minSec, ShowCore::maxSec);
    stepper->setIncrement(0.5);
    stepper->setValue(L);
    stepper->setToolTip(qs(tip));
    // The stepper's own 0.5 step is only a proposal: secChanged works out the real length and the
    // row is then set to it.
    stepper->onChange = [this, tag](double v) { secChanged(tag, v); };
    h->addWidget(stepper);
    secSteppers_.push_back(stepper);

    auto* soloB =
        new ShowIconButton(isSolo ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"));
    const QString soloTip = isSolo ? QStringLiteral("停止单段预览，回到整场")
                                   : QStringLiteral("单段预览：只放这一段（循环）");
    soloB->setToolTip(soloTip);
    soloB->setAccessibleDescription(soloTip);
    if (isSolo) soloB->setTint([] { return Theme::accent().now(); });
    connect(soloB, &QAbstractButton::clicked, this, [this, tag] { soloTapped(tag); });
    h->addWidget(soloB);
    soloBtns_.push_back(soloB);

    addRowActions(h, i, n);
    return row;
}

// The row's move up, move down and delete buttons.
void LightShowEditor::addRowActions(QHBoxLayout* h, size_t i, size_t n) {
    // As in segmentRow, the position is fixed at the time of building.
    const int tag = int(i);
    struct Act {
        const char* symbol;
        const char* tip;
        bool enabled;
        void (LightShowEditor::*act)(int);
        std::vector<ShowIconButton*>* into;
    };
    // Each entry pairs a button with its handler and the list that keeps it. With a single segment
    // all three are disabled; with three, the first row cannot move up and the last cannot move
    // down. Writing i + 1 < n avoids subtracting from an unsigned count.
    const Act acts[] = {
        {"chevron.up", "上移", i > 0, &LightShowEditor::upTapped, &upBtns_},
        {"chevron.down", "下移", i + 1 < n, &LightShowEditor::downTapped, &downBtns_},
        {"xmark", "删除这一段", n > 1, &LightShowEditor::delTapped, &delBtns_},
    };
    for (const Act& a : acts) {
        auto* b = new ShowIconButton(QString::fromUtf8(a.symbol));
        b->setToolTip(QString::fromUtf8(a.tip));
        b->setAccessibleDescription(QString::fromUtf8(a.tip));
        b->setEnabled(a.enabled);
        // The member pointer is copied because the table is local and gone by the time of a click.
        const auto act = a.act;
        connect(b, &QAbstractButton::clicked, this, [this, act, tag] { (this->*act)(tag); });
        h->addWidget(b);
        a.into->push_back(b);
    }
}

// Throws all rows away and builds them anew from def_. It is needed whenever the order, the
// number, the uniform interval or the wording of the transition lines changes; a single new length
// only takes refreshRowLength.
void LightShowEditor::rebuildRows() {
    rebuilding_ = true;
    clearRows();
    const size_t n = def_->segs.size();
    const std::string tip = def_->every
                                ? "开着「统一切换间隔」，现在每段都放 " + secText(*def_->every) +
                                      " 秒；在这里改会换成每段单独计时"
                                : "这一段放多久（" + boundsText() + " 秒，可以直接输入）";
    std::string word = "随机过渡";
    if (def_->fixed) {
        // An unknown id falls back to the first transition, as in refreshOpts.
        const int k = ShowCore::transIndex(def_->trFixed);
        word = ShowCore::transInfo[size_t(k < 0 ? 0 : k)].name;
    }
    for (size_t i = 0; i < n; ++i) {
        rowsBox_->addWidget(segmentRow(i, n, tip));

        // Three segments give two lines downwards, plus a third back to segment 1 when the show
        // loops. A single looping segment gets just the line back.
        if (i + 1 < n || def_->loop) {
            auto* lineBox = new QWidget(rowsDoc_);
            auto* ll = new QHBoxLayout(lineBox);
            ll->setContentsMargins(36, 0, 0, 0);
            ll->setSpacing(0);
            auto* line = label(qs((i + 1 < n ? "↓ " : "↺ ") + word +
                                  (i + 1 < n ? std::string() : "，回到第 1 段")),
                               Theme::tertiaryLabel(), 10.5);
            ll->addWidget(line);
            ll->addStretch(1);
            rowsBox_->addWidget(lineBox);
            transLines_.push_back(line);
        }
    }
    rebuilding_ = false;
}

// Updates the row in place, so the field and the stepper being used stay alive. The caller has
// checked the index.
void LightShowEditor::refreshRowLength(int i) {
    const double L = shownSec(i);
    secFields_[size_t(i)]->setText(qs(secText(L) + " 秒"));
    secSteppers_[size_t(i)]->setValue(L);
}

// Typed and stepped lengths both end here. Three outcomes are possible: nothing changes and the
// row is just rewritten, one segment gets a new length, or the uniform interval is given up for
// separate lengths.
void LightShowEditor::setSec(int i, double x) {
    if (i < 0 || size_t(i) >= def_->segs.size()) return;
    const double v = ShowCore::clampSec(x);
    if (!def_->every) {
        // Compared after clamping, so an entry beyond the limits may equal the stored length. The
        // row is still rewritten, which replaces what the user typed, but the show does not count
        // as edited.
        if (v == def_->segs[size_t(i)].sec) {
            refreshRowLength(i);
            return;
        }
        def_->segs[size_t(i)].sec = v;
        refreshRowLength(i);
        edited();
        refreshOpts();
        preview();
        return;
    }
    // With an interval of 10 and 15 entered for the second of three segments, the lengths become
    // 10, 15 and 10 and the interval is cleared, provided the limits admit both values.
    const double u = *def_->every;
    if (v == u) {
        refreshRowLength(i);
        return;
    }
    // A length of its own for one segment ends the uniform interval: every
    // segment keeps the length it had, this one takes the new one.
    for (auto& s : def_->segs) s.sec = ShowCore::clampSec(u);
    def_->every.reset();
    // Has to follow the loop, which would otherwise overwrite the new length with the old
    // interval.
    def_->segs[size_t(i)].sec = v;
    edited();
    rebuildRows();
    refreshOpts();
    preview();
    flash("已改成每段单独计时");
}

void LightShowEditor::secChanged(int i, double s) {
    if (i < 0 || size_t(i) >= def_->segs.size()) return;
    // Measured against the length shown, which is the uniform interval when one is set. A step
    // taken then goes through setSec and ends the interval.
    const double c = shownSec(i);
    if (s == c) return;
    // The stepper only tells the direction; long lengths move in big steps.
    setSec(i, ShowCore::nudge(c, s > c, 0.5, ShowCore::minSec, ShowCore::maxSec));
}

// Takes the text with or without its unit: "12.5 秒" loses the unit and the blank and is read as
// 12.5. A refused entry changes nothing in the show and is replaced by the length in force.
void LightShowEditor::secTyped(int i) {
    if (i < 0 || size_t(i) >= def_->segs.size()) return;
    QString t = secFields_[size_t(i)]->text();
    t.remove(QStringLiteral("秒")).remove(QLatin1Char('s'));
    qsizetype a = 0, b = t.size();
    while (a < b && (t[a] == ' ' || t[a] == '\t')) ++a;
    while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t')) --b;
    const std::string text = t.mid(a, b - a).toStdString();
    char* end = nullptr;
    const double x = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    // The number must use up the whole text, so "12abc" is refused. strtod also reads words such
    // as "inf" and "nan", which isfinite turns away.
    const bool ok = !text.empty() && end != nullptr && *end == '\0' && std::isfinite(x);
    if (ok) setSec(i, x);
    // setSec may have rebuilt all rows, so the field is looked up again by its index instead of
    // being kept from above.
    if (size_t(i) < secFields_.size()) {
        secFields_[size_t(i)]->setText(qs(secText(shownSec(i)) + " 秒"));
    }
    if (!ok) flash("时长要填 " + boundsText() + " 秒的数字");
}

// Swaps the segment with the one above. The solo preview follows its segment, not its position: if
// segment 2 plays alone and moves up, solo_ becomes 1; if segment 3 moves up past it, solo_
// becomes 3.
void LightShowEditor::upTapped(int i) {
    const int n = int(def_->segs.size());
    if (i <= 0 || i >= n) return;
    std::swap(def_->segs[size_t(i)], def_->segs[size_t(i - 1)]);
    if (solo_ == i) {
        solo_ = i - 1;
    } else if (solo_ == i - 1) {
        solo_ = i;
    }
    edited();
    rebuildRows();
    refreshOpts();
    preview();
}

// The mirror of upTapped. The count is a signed int, so n - 1 is also right for an empty list and
// the check then refuses the move.
void LightShowEditor::downTapped(int i) {
    const int n = int(def_->segs.size());
    if (i < 0 || i >= n - 1) return;
    std::swap(def_->segs[size_t(i)], def_->segs[size_t(i + 1)]);
    if (solo_ == i) {
        solo_ = i + 1;
    } else if (solo_ == i + 1) {
        solo_ = i;
    }
    edited();
    rebuildRows();
    refreshOpts();
    preview();
}

void LightShowEditor::delTapped(int i) {
    if (def_->segs.size() <= 1) {
        flash("至少留一段");
        return;
    }
    if (i < 0 || size_t(i) >= def_->segs.size()) return;
    def_->segs.erase(def_->segs.begin() + i);
    // Deleting the segment that plays alone ends the solo preview and its run. A solo segment
    // further down moves up by one: with solo_ at 3, deleting segment 1 leaves it at 2. One
    // further up keeps its index.
    if (solo_ == i) {
        solo_.reset();
        dropRun();
    } else if (solo_ && *solo_ > i) {
        solo_ = *solo_ - 1;
    }
    edited();
    rebuildRows();
    refreshOpts();
    preview();
}

// Chooses an effect for the new segment, appends it and scrolls to it. The limit is checked here
// as well as in refreshOpts, which only disables the button.
void LightShowEditor::addTapped() {
    if (def_->segs.size() >= size_t(ShowCore::maxSegs)) {
        flash("最多 " + std::to_string(ShowCore::maxSegs) + " 段");
        return;
    }
    const bool music = def_->music;
    // A music show draws on all groups of its catalogue in their order. Other shows use one named
    // group and turn to everything pickable if the catalogue does not have it.
    std::vector<std::string> candidates;
    if (music) {
        for (const auto& g : LightShowStore::catalog(true)) {
            candidates.insert(candidates.end(), g.names.begin(), g.names.end());
        }
    } else {
        bool found = false;
        for (const auto& g : LightShowStore::catalog(false)) {
            if (g.group == "炫酷转场") {
                candidates = g.names;
                found = true;
            }
        }
        if (!found) {
            for (const auto& [name, fx] : LightShowStore::pickable(false))
                candidates.push_back(name);
        }
    }
    // A music show first looks for an effect that none of its segments uses yet.
    std::string pick;
    if (music) {
        for (const auto& c : candidates) {
            const bool used = std::ranges::any_of(
                def_->segs, [&](const ShowDef::Seg& s) { return s.effect == c; });
            if (!used) {
                pick = c;
                break;
            }
        }
    }
    // Reached by other shows, and by a music show that already uses every candidate. The first
    // candidate unlike the last segment wins: with A and B to choose from, a show ending in A gets
    // B and one ending in B gets A. A sole candidate may repeat.
    if (pick.empty() && !candidates.empty()) {
        pick = candidates.front();
        if (!def_->segs.empty()) {
            for (const auto& c : candidates) {
                if (c != def_->segs.back().effect) {
                    pick = c;
                    break;
                }
            }
        }
    }
    // Only when there were no candidates at all.
    if (pick.empty()) pick = music ? "频谱柱·光谱" : "流星破晓";
    const double sec = def_->every ? *def_->every : music ? 20 : 10;
    def_->segs.push_back({pick, sec});
    edited();
    rebuildRows();
    refreshOpts();
    preview();
    // The new row into view, once the list has its new height.
    QPointer<LightShowEditor> self(this);
    // A timer of 0 runs once control is back in the event loop. Activating the layout there brings
    // the height up to date before the scroll bar's maximum is read.
    QTimer::singleShot(0, this, [self] {
        if (!self || self->rowsScroll_ == nullptr) return;
        if (QLayout* l = self->rowsDoc_->layout()) l->activate();
        self->rowsScroll_->verticalScrollBar()->setValue(
            self->rowsScroll_->verticalScrollBar()->maximum());
    });
}

// ------------------------------------------------------ effects and palettes

void LightShowEditor::setFxButton(ShowFxButton& b, const std::string& name) {
    const bool music = def_->music;
    // Three cases: an effect of this kind of show gets its plain title, one found only among the
    // other kind gets a note saying so, and one in neither list is shown as missing. The last two
    // are dimmed but stay in the show.
    const bool inList = LightShowStore::pickable(music).count(name) > 0;
    const bool inOther = LightShowStore::pickable(!music).count(name) > 0;
    // The family's title leaves the palette to the button beside it; an effect without a family
    // goes by its own name.
    const auto f = family(name);
    const std::string base = f ? f->title : name;
    std::string text;
    if (inList) {
        text = base;
    } else if (inOther) {
        text = base + (music ? "（不是音乐律动）" : "（是音乐律动）");
    } else {
        text = "缺少：" + name;
    }
    b.setLabel(qs(text));
    b.setDim(!inList);
    b.setThumb(thumb(name));
    b.setToolTip(qs(LightShowStore::title(name) + "（点开换灯效，有预览）"));
}

// Asks the host first, then the cache, and only then renders a frame. The cache is keyed by the
// name alone, so it holds only as long as the keys, the mono setting and the kind of show stay the
// same.
QImage LightShowEditor::thumb(const std::string& name) {
    if (host_.thumb) {
        const QImage own = host_.thumb(name);
        if (!own.isNull()) return own;
    }
    if (const auto it = thumbCache_.find(name); it != thumbCache_.end()) return it->second;
    const auto& list = LightShowStore::pickable(def_->music);
    const auto e = list.find(name);
    // The empty image is not cached, so a later call tries again.
    if (e == list.end() || host_.keys.empty()) return {};
    Frame frame = demoFrame(e->second, host_.keys, kThumbMoment);
    if (host_.mono) frame = G610::mono(frame);
    const QImage img = KeyMap::thumbnail(frame, host_.keys);
    thumbCache_[name] = img;
    return img;
}

// Lists the variants of the effect's family that this kind of show can use. An empty result means
// there is no choice to offer, and segmentRow then leaves the palette button out.
std::vector<std::string> LightShowEditor::palettes(const std::string& name) const {
    const auto f = family(name);
    if (!f) return {};
    const auto& list = LightShowStore::pickable(def_->music);
    std::vector<std::string> out;
    for (const auto& v : variants(f->prefix)) {
        if (list.count(v.name)) out.push_back(v.name);
    }
    // A family with a single usable palette offers no choice.
    if (out.size() < 2) return {};
    return out;
}

QImage LightShowEditor::swatch(const std::string& name) {
    if (const auto it = swatchCache_.find(name); it != swatchCache_.end()) return it->second;
    const auto& list = LightShowStore::pickable(def_->music);
    const auto e = list.find(name);
    if (e == list.end()) return {};
    // A mono keyboard has no hues to show, so the list stays empty and the result is a null image,
    // which paletteMenu checks for.
    const std::vector<Rgb> colors =
        host_.mono ? std::vector<Rgb>{} : sampleHues(e->second, host_.keys);
    if (colors.empty()) return {};
    // Measured in points: at a ratio of 2 the image has 128 by 24 pixels.
    constexpr double w = 64, h = 12;
    constexpr qreal dpr = 2;
    QImage img(QSize(int(w * dpr), int(h * dpr)), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
        // The block ends the painter before the image is shared with the cache.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, w, h), 3, 3);
        p.setClipPath(clip);
        const double n = double(colors.size());
        // Equal bands from left to right: four colours start at 0, 16, 32 and 48, each 16 points
        // wide plus the overlap.
        for (size_t k = 0; k < colors.size(); ++k) {
            // The half point closes the seams between bands.
            p.fillRect(QRectF(w * double(k) / n, 0, w / n + 0.5, h),
                       QColor::fromRgbF(float(std::clamp(colors[k].r, 0.0, 1.0)),
                                        float(std::clamp(colors[k].g, 0.0, 1.0)),
                                        float(std::clamp(colors[k].b, 0.0, 1.0))));
        }
    }
    swatchCache_[name] = img;
    return img;
}

void LightShowEditor::setPalButton(ShowFxButton& b, const std::string& name) {
    const auto f = family(name);
    const std::string text = f ? f->palette : name;
    b.setLabel(qs(text));
    b.setThumb(swatch(name));
    b.setThumbSize(QSizeF(26, 10));
    b.setToolTip(qs("配色：" + text + "（点开换配色）"));
}

// The picker keeps the index it was made for, and the caller must have checked it. Its callbacks
// hold a guarded pointer, so they do nothing once the editor is gone.
ShowFxPicker* LightShowEditor::makePicker(int i) {
    QPointer<LightShowEditor> self(this);
    auto* p = new ShowFxPicker(
        def_->music, def_->segs[size_t(i)].effect, host_.keys, host_.mono, shownSec(i),
        [self](const std::string& name) { return self ? self->thumb(name) : QImage(); });
    p->setParent(this);
    p->onPick = [self, i](const std::string& name) {
        if (self) self->pickFx(i, name);
    };
    return p;
}

void LightShowEditor::fxTapped(int i) {
    if (i < 0 || size_t(i) >= def_->segs.size()) return;
    if (picker_) {
        // The handler set below would drop the picker and empty picker_. It is cleared first
        // because both are taken care of here, where a new picker follows at once.
        picker_->onClose = nullptr;
        picker_->close();
        picker_->deleteLater();
    }
    picker_ = makePicker(i);
    // Guarded because picking another effect can rebuild the rows and delete this button while the
    // picker is still open.
    QPointer<ShowFxButton> button = fxBtns_[size_t(i)];
    button->setOpen(true);
    QPointer<LightShowEditor> self(this);
    QPointer<ShowFxPicker> mine = picker_;
    picker_->onClose = [self, button, mine] {
        if (button) button->setOpen(false);
        // A picker that closes late must not clear the pointer to its successor.
        if (!self || self->picker_ != mine) return;
        // Dropped once its pop-over has finished closing.
        if (mine) mine->deleteLater();
        self->picker_ = nullptr;
    };
    picker_->show(button);
}

QMenu* LightShowEditor::paletteMenu(int i) {
    auto* menu = new QMenu(panel_.data());
    // The menu deletes itself on closing, so each tap builds a new one with the current palettes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::string cur = def_->segs[size_t(i)].effect;
    QPointer<LightShowEditor> self(this);
    for (const std::string& name : palettes(cur)) {
        const auto f = family(name);
        QAction* a = menu->addAction(qs(f ? f->palette : name));
        const QImage sw = swatch(name);
        if (!sw.isNull()) a->setIcon(QIcon(QPixmap::fromImage(sw)));
        a->setData(qs(name));
        a->setCheckable(true);
        // palTapped finds the current palette again by this mark.
        a->setChecked(name == cur);
        connect(a, &QAction::triggered, this, [self, i, name] {
            if (self) self->pickFx(i, name);
        });
    }
    return menu;
}

void LightShowEditor::palTapped(int i) {
    if (i < 0 || size_t(i) >= def_->segs.size() || !palBtns_[size_t(i)]) return;
    QPointer<ShowFxButton> button = palBtns_[size_t(i)];
    QMenu* menu = paletteMenu(i);
    button->setOpen(true);
    // popup returns at once, so the button's open look is ended by the menu's own signal.
    connect(menu, &QMenu::aboutToHide, this, [button] {
        if (button) button->setOpen(false);
    });
    // Just below the button, the checked palette at that point.
    QAction* checked = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->isChecked()) checked = a;
    }
    menu->popup(button->mapToGlobal(QPoint(0, button->height() + 4)), checked);
}

void LightShowEditor::pickFx(int i, const std::string& name) {
    if (i < 0 || size_t(i) >= def_->segs.size()) return;
    // A copy, since the string it comes from is overwritten below while the old name still decides
    // how to refresh.
    const std::string old = def_->segs[size_t(i)].effect;
    if (old == name) return;
    const auto fo = family(old), fn = family(name);
    // Effects without a family never count as related, even to each other. The palette test makes
    // sure that the new effect still needs a palette button.
    const bool sameFamily = fo && fn && fo->prefix == fn->prefix && !palettes(name).empty();
    def_->segs[size_t(i)].effect = name;
    // Another look starts from its beginning; another palette keeps its time.
    if (!sameFamily && solo_ == i) dropRun();
    edited();
    // Only the palette changed, so the two buttons are updated in place. Any other pick rebuilds
    // the rows, because the palette button may have to appear or go.
    if (sameFamily && palBtns_[size_t(i)] != nullptr) {
        setFxButton(*fxBtns_[size_t(i)], name);
        setPalButton(*palBtns_[size_t(i)], name);
        refreshOpts();
        preview();
        return;
    }
    rebuildRows();
    refreshOpts();
    preview();
}

}  // namespace ovik
