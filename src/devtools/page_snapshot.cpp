// The lights page written as a PNG without a user at the screen: the page
// is put into the state the SNAP_* variables ask for, drawn, written, and
// the settings the run changed are put back.
#include <unistd.h>

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "zonesui/custom_fx_editor.h"
#include "devtools/lights_dev.h"
#include "devtools/page_dev.h"
#include "effects/option_store.h"
#include "light_show/light_show_store.h"
#include "light_show/show_share.h"
#include "lights/gif_scan.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_cardrow.h"
#include "lights/page_catlist.h"
#include "lights/page_controls.h"
#include "lights/page_header.h"
#include "lights/page_kbcards.h"
#include "lights/page_layers.h"
#include "lights/page_look.h"
#include "lights/page_musiccard.h"
#include "lights/page_palette.h"
#include "lights/page_pops.h"
#include "lights/page_preview.h"
#include "lights/page_rows.h"
#include "lights/preset_ui.h"
#include "media/game_link.h"
#include "platform/files/bounded_file.h"
#include "platform/files/settings.h"
#include "player/frame_shaping.h"
#include "player/mono_filter.h"
#include "showui/show_editor.h"
#include "showui/show_panel.h"
#include "ui/keyboard_view.h"
#include "ui/rail_button.h"
#include "ui/theme.h"

namespace ovik {

namespace {

using Env = std::map<std::string, std::string>;

Env readEnvironment() {
    Env env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq == nullptr) continue;
        const std::string key(*e, static_cast<size_t>(eq - *e));
        if (key.starts_with("SNAP_")) env[key] = eq + 1;
    }
    return env;
}

std::optional<std::string> get(const Env& env, const char* key) {
    auto it = env.find(key);
    if (it == env.end()) return std::nullopt;
    return it->second;
}

bool isOne(const Env& env, const char* key) {
    return get(env, key) == std::string("1");
}

// Decimal digits with an optional sign and nothing else.
std::optional<long> integer(const Env& env, const char* key) {
    auto v = get(env, key);
    if (!v || v->empty()) return std::nullopt;
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    if (end == v->c_str() || *end != '\0' || !(std::isdigit(v->back()))) return std::nullopt;
    return n;
}

std::optional<double> number(const Env& env, const char* key) {
    auto v = get(env, key);
    if (!v || v->empty()) return std::nullopt;
    char* end = nullptr;
    const double n = std::strtod(v->c_str(), &end);
    if (end == v->c_str() || *end != '\0' || !std::isfinite(n)) return std::nullopt;
    return n;
}

std::string colourText(const std::optional<Rgb>& c) {
    if (!c) return "nil";
    // The shortest text that reads back as the same number.
    auto num = [](double v) {
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        std::string t = ec == std::errc() ? std::string(buf, end) : std::to_string(v);
        if (t.find_first_of(".eE") == std::string::npos &&
            t.find_first_of("ni") == std::string::npos) {
            t += ".0";
        }
        return t;
    };
    return "(r: " + num(c->r) + ", g: " + num(c->g) + ", b: " + num(c->b) + ")";
}

void say(const std::string& line) {
    const std::string l = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, l.data(), l.size());
}

}  // namespace

SettingsCopy keepDefaults() {
    SettingsCopy copy;
    auto& s = platform::settings();
    for (const auto& k : s.keys()) copy[k] = s.value(k);
    return copy;
}

void restoreDefaults(const SettingsCopy& copy) {
    auto& s = platform::settings();
    double sat = 1.0;
    if (auto it = copy.find("lights.saturation"); it != copy.end()) {
        bool ok = false;
        const double v = it->second.toDouble(&ok);
        if (ok) sat = v;
    }
    LightPlayer::setSaturation(std::isfinite(sat) ? std::clamp(sat, 0.0, 1.0) : 1.0);
    const SettingsCopy now = keepDefaults();
    for (const auto& [k, v] : now) {
        if (!copy.count(k)) s.remove(k);
    }
    for (const auto& [k, v] : copy) {
        auto it = now.find(k);
        if (it == now.end() || it->second != v) s.setValue(k, v);
    }
}

void scoreMonoNow(Lights& lights) {
    if (!lights.board->mono) return;
    LightsCatalog::installMonoHooks();
    // A job the scan started finishes first; its scores are then in.
    while (MonoFilter::shared().busy()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    MonoFilter::Hooks inline_ = LightsCatalog::monoHooks();
    inline_.background = [](std::function<void()> job) { job(); };
    inline_.main = [](std::function<void()> fn) { fn(); };
    MonoFilter::shared().setHooks(std::move(inline_));
    MonoFilter::shared().prepare(*lights.board, lights.clips.effects, [] {});
    MonoFilter::shared().setHooks(LightsCatalog::monoHooks());
}

bool snapshotLightsPage(Lights& lights, const std::string& path) {
    if (!lights.page) lights.page = std::make_shared<LightsPage>(lights);
    return lights.page->snapshot(path);
}

void snapshotPresets(PresetUI& ui, const std::string& path, bool empty) {
    QWidget* content = ui.content();
    if (content == nullptr) return;
    ui.showSample(empty);
    // Drawn in a window of its own that never reaches the screen, then put
    // back into the pop-over.
    QWidget* parent = content->parentWidget();
    QWidget holder(nullptr, Qt::FramelessWindowHint);
    holder.setAttribute(Qt::WA_DontShowOnScreen);
    auto* hl = new QVBoxLayout(&holder);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSizeConstraint(QLayout::SetFixedSize);
    content->setParent(&holder);
    hl->addWidget(content);
    content->show();
    holder.resize(PresetUI::w, 500);
    holder.show();
    hl->activate();
    holder.resize(holder.sizeHint());
    hl->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QPixmap pic = content->grab();
    if (!pic.isNull()) (void)pic.toImage().save(QString::fromStdString(path), "PNG");
    holder.hide();
    hl->removeWidget(content);
    content->setParent(parent);
    if (parent != nullptr && parent->layout() != nullptr) parent->layout()->addWidget(content);
    content->show();
}

bool snapshotCustomEditor(Lights& lights, const std::string& path,
                          const std::optional<std::string>& state) {
    CustomFxEditor::Host h;
    h.keys = lights.board->keys;
    h.optPrefix = lights.board->prefix;
    h.window = nullptr;
    h.preview = [](const ReactiveEffect&) {};
    h.saved = [](const std::string&) {};
    h.cancelled = [] {};
    h.asPreset = [](const std::string&) { return std::optional<std::string>(); };
    return CustomFxEditor::snapshot(std::move(h), path, state);
}

namespace devtools {

std::vector<std::pair<std::string, double>> dockProbe(const LightsPage& page) {
    QWidget* const win = page.window();
    const page::Header& header = page.header();
    KeyboardView* const keyboard = page.previewArea().keyboard();
    auto shortest = [](double v) {
        char buf[32];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        std::string t = ec == std::errc() ? std::string(buf, end) : std::to_string(v);
        if (t.find_first_of(".eEni") == std::string::npos) t += ".0";
        return t;
    };
    if (const char* d = std::getenv("SNAP_DUMP"); d != nullptr && std::string(d) == "1") {
        const std::pair<const char*, QLabel*> labels[] = {{"简介", header.descLabel()},
                                                          {"小字", header.algoLabel()},
                                                          {"圆心", header.centerLabel()},
                                                          {"状态", header.statusLine()}};
        for (const auto& [name, l] : labels) {
            say(std::string("  ") + name + " hidden=" + (l->isHidden() ? "true" : "false") +
                " h=" + shortest(l->height()) + " " + l->text().toStdString());
        }
    }
    QWidget* palette = win->findChild<QWidget*>(QStringLiteral("配色区"));
    const std::pair<const char*, QWidget*> views[] = {
        {"键盘", keyboard},
        {"设置条", page.cardRow().scrollArea()},
        {"配色区", palette},
        {"速度", page.baseCard().speedSlider()},
        {"速度说明", win->findChild<QWidget*>(QStringLiteral("速度说明"))},
        {"亮度", page.baseCard().brightSlider()},
        {"饱和度", page.baseCard().satSlider()},
        {"叠加下拉", page.overlayCard().overlayPopup()},
        {"叠加速度", page.overlayCard().speedSlider()},
        {"缓动", page.musicCard().easeSlider()},
        {"缓动说明", win->findChild<QWidget*>(QStringLiteral("缓动说明"))},
    };
    std::vector<std::pair<std::string, double>> out;
    for (const auto& [name, v] : views) {
        if (v == nullptr || v->window() != win) continue;
        const QPoint top = v->mapTo(win, QPoint(0, 0));
        out.emplace_back(name, win->height() - top.y());
    }
    out.emplace_back("配色区高", palette != nullptr ? palette->height() : 0);
    out.emplace_back("键盘高", keyboard->height());
    return out;
}

}  // namespace devtools

namespace {

// Draws a floating panel over the page picture next to its anchor (given
// in window coordinates): shadow, rounded fill, an optional arrow, the
// view, then the outline.
enum class PanelKind { style, catList, shows, dialog };

void drawPanel(QPainter& p, QWidget* view, QSize initial, const QRectF& anchor, QSizeF page,
               PanelKind kind) {
    // A pop-over's content is drawn in a window of its own that never
    // reaches the screen, then put back where it was.
    QPointer<QWidget> home = view->parentWidget();
    QPointer<QLayout> homeLayout = home != nullptr ? home->layout() : nullptr;
    const int homeIndex = homeLayout != nullptr ? homeLayout->indexOf(view) : -1;
    const bool wasHidden = view->isHidden();
    if (home != nullptr) view->setParent(nullptr);
    view->setAttribute(Qt::WA_DontShowOnScreen, true);
    view->resize(initial);
    view->show();
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    QSize size = view->sizeHint().expandedTo(view->minimumSize());
    if (kind == PanelKind::catList) size.setWidth(page::CatList::kWidth);
    if (view->hasHeightForWidth()) size.setHeight(view->heightForWidth(size.width()));
    view->resize(size);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const double pw = size.width(), ph = size.height();
    const double W = page.width(), H = page.height();
    double x = 0, y = 0;
    if (kind == PanelKind::style) {
        x = std::min(std::max(12.0, anchor.center().x() - pw / 2), W - pw - 12);
        y = std::min(anchor.bottom() + 12, H - ph - 12);
    } else if (kind == PanelKind::shows) {
        x = anchor.left() - 14 - pw;
        y = std::min(std::max(12.0, anchor.center().y() - ph / 2), H - ph - 12);
    } else if (kind == PanelKind::dialog) {
        // A dialog of the window, centred over it.
        x = (W - pw) / 2;
        y = (H - ph) / 2;
    } else {
        x = anchor.right() + 14;
        y = std::min(std::max(12.0, anchor.center().y() - ph / 2), H - ph - 12);
    }
    const QRectF R(x, y, pw, ph);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow: a few widening, fading rings under the panel.
    for (int i = 6; i >= 1; --i) {
        QColor c(0, 0, 0, static_cast<int>(0.22 * 255 / 6));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(R.translated(0, 6).adjusted(-i * 2, -i * 2, i * 2, i * 2), 12 + i * 2,
                          12 + i * 2);
    }
    p.setBrush(page::panel2());
    p.drawRoundedRect(R, 12, 12);
    if (kind == PanelKind::catList) {
        const double m = anchor.center().y();
        const QPointF arrow[] = {{R.left() + 1, m - 8}, {R.left() - 8, m}, {R.left() + 1, m + 8}};
        p.drawPolygon(arrow, 3);
    } else if (kind == PanelKind::shows) {
        // Pointing right, at the rail button.
        const double m = anchor.center().y();
        p.setBrush(Theme::windowBackground().now());
        const QPointF arrow[] = {
            {R.right() - 1, m - 8}, {R.right() + 8, m}, {R.right() - 1, m + 8}};
        p.drawPolygon(arrow, 3);
    }
    view->render(&p, R.topLeft().toPoint(), QRegion(), QWidget::DrawChildren);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(page::line2(), 0.5));
    p.drawRoundedRect(R, 12, 12);
    p.restore();
    if (home != nullptr) {
        view->hide();
        view->setAttribute(Qt::WA_DontShowOnScreen, false);
        view->setParent(home);
        if (auto* box = qobject_cast<QBoxLayout*>(homeLayout.data()); box && homeIndex >= 0) {
            box->insertWidget(homeIndex, view);
        } else if (homeLayout != nullptr) {
            homeLayout->addWidget(view);
        }
        view->setVisible(!wasHidden);
    }
}

// A light-show import from the value of SNAP_SHOWIMPORT: "roundtrip" (the
// shows' own share code), a share code, or a file. Outside input like any:
// a bounded file, only parsed.
ShowShare::ImportOutcome snapImport(const std::string& value) {
    std::optional<QByteArray> data;
    if (value == "roundtrip") {
        data = ShowShare::dataFromCode(ShowShare::code(LightShowStore::shows()));
    } else if (value.starts_with(ShowShare::codePrefix)) {
        data = ShowShare::dataFromCode(value);
    } else {
        const auto read = platform::readBoundedFile(value, size_t(ShowShare::maxBytes));
        if (read) {
            data = QByteArray::fromStdString(read.bytes);
        } else if (read.problem == platform::FileProblem::tooLarge) {
            return {"文件太大，不是灯光秀配置", true};
        }
    }
    if (!data) return {"读不出来", true};
    return ShowShare::importData({{std::filesystem::path(value).filename().string(), *data}});
}

}  // namespace

bool LightsPage::snapshot(const std::string& path) {
    snapping_ = true;
    timer_->stop();
    // Notices show at once, not fading in after the picture is taken.
    notices_->fade = nullptr;
    const Env env = readEnvironment();
    // The picture is taken before the background renderer could draw the
    // clip thumbnails: draw them here, once, so the clip lines show them.
    if (!owner_.clips.effects.empty() && owner_.clips.thumbs.empty()) {
        owner_.clips.thumbs =
            GifScan::thumbnails(*owner_.board, owner_.clips.effects, owner_.transform, page::thumbSize());
    }
    // Likewise the effect lines' thumbnails, which the list otherwise has
    // drawn on a worker: draw the missing ones here and every later one at once.
    column_->drawThumbsNow();
    // So does the white-level scoring of a single-colour board, so that its
    // list leaves out what the board cannot show.
    scoreMonoNow(owner_);
    if (isOne(env, "SNAP_DARK")) page::applyAppearance("dark");
    if (isOne(env, "SNAP_LIGHT")) page::applyAppearance("light");
    // The presets pop-over writes a picture of its own.
    if (auto presets = get(env, "SNAP_PRESETS")) {
        snapshotPresets(owner_.presets.presetUI(), *presets, isOne(env, "SNAP_PRESETS_EMPTY"));
    }
    // So does the zoned-effect editor, with a canned definition.
    bool editorWritten = true;
    if (auto cfx = get(env, "SNAP_CFX")) {
        editorWritten = snapshotCustomEditor(owner_, *cfx, get(env, "SNAP_CFX_STATE"));
    }

    std::optional<SettingsCopy> favCopy, optCopy, bgCopy, showCopy;
    if (auto value = get(env, "SNAP_SHOWIMPORT")) {
        showCopy = keepDefaults();
        const auto out = snapImport(*value);
        ShowBinding::lsChanged();
        owner_.shows.showPanel().msg(out.text, out.warning);
        say("导入: " + out.text);
        if (get(env, "SNAP_SHOWEXPORT")) {
            std::vector<ShowPtr> saved;
            for (auto& d : LightShowStore::savedShows()) saved.push_back(d);
            const QByteArray text = ShowShare::encode(saved);
            const QString utf8 = QString::fromUtf8(text);
            say(utf8.toUtf8() == text ? text.toStdString() : std::string());
        }
    }
    // The show editor writes a picture of its own.
    if (auto path = get(env, "SNAP_SHOW")) {
        ShowBinding::useShowTaglines();
        LightShowEditor::Host host;
        host.boardId = owner_.board->id;
        host.preview = [](const ReactiveEffect&) {};
        host.saved = [](const std::string&) {};
        host.deleted = [](const std::string&) {};
        host.cancelled = [] {};
        host.current = [] { return std::optional<ReactiveEffect>(); };
        host.keys = owner_.board->keys;
        host.mono = owner_.board->mono;
        QPointer<LightsPage> self(this);
        host.thumb = [self](const std::string& effect) -> QImage {
            if (!self) return {};
            const auto list = ShowBinding::sharedList();
            const auto at = std::ranges::find(*list, effect, &ReactiveEffect::name);
            if (at == list->end()) return {};
            return self->column().thumbs().of(page::Row::reactive(at - list->begin()));
        };
        (void)LightShowEditor::snapshot(std::move(host), get(env, "SNAP_SHOW_NAME"),
                                        isOne(env, "SNAP_SHOW_MUSIC"), *path);
    }
    if (auto t = integer(env, "SNAP_TAB")) {
        // The settings area: the start of the card row, the overlay card,
        // the music card, or the "more" page.
        if (*t <= 0) {
            cardRow_->scrollArea()->horizontalScrollBar()->setValue(0);
        } else {
            openPop(*t == 1 ? 1 : *t == 2 ? 2 : 4);
        }
    }
    if (auto i = integer(env, "SNAP_POP")) openPop(static_cast<int>(*i));
    if (auto q = get(env, "SNAP_SEARCH")) column_->search()->setText(QString::fromStdString(*q));
    // The style editor belongs to the custom style: its picture shows the
    // row that opens it.
    if (isOne(env, "SNAP_STYLEPOP") && music_->styleAdjRow_ != nullptr) {
        music_->styleAdjRow_->show();
    }
    std::string view = column_->view();
    std::optional<std::string> cat = column_->cat();
    bool newOnly = column_->newOnly();
    if (auto v = get(env, "SNAP_VIEW")) {
        if (*v == "全部" || *v == "收藏" || *v == "最近") view = *v;
    }
    if (auto c = get(env, "SNAP_CATEGORY")) {
        cat = *c == "all" ? std::nullopt : std::optional<std::string>(*c);
    }
    if (auto n = get(env, "SNAP_NEW_ONLY")) newOnly = *n == "1";
    column_->setFilters(view, cat, newOnly);
    // The window is laid out at its size without being shown on a screen.
    auto w = number(env, "SNAP_W"), h = number(env, "SNAP_H");
    if (w && h && *w > 0 && *h > 0) {
        win_->resize(static_cast<int>(*w), static_cast<int>(*h));
    }
    win_->setAttribute(Qt::WA_DontShowOnScreen, true);
    win_->show();
    column_->rebuildRows(false);
    tick();

    if (get(env, "SNAP_MUSBG") || get(env, "SNAP_AUTOBG")) {
        bgCopy = keepDefaults();
        const double level = number(env, "SNAP_BGLEVEL").value_or(0.3);
        page::BaseCard& base = *base_;
        page::MusicCard& music = *music_;
        if (auto c = get(env, "SNAP_MUSBG")) {
            base.bgWell_->setColor(QColor(QString::fromStdString(*c)));
            base.bgSw_->setOn(true);
            base.bgLevelS_->setValue(level);
            base.bgChanged();
        }
        if (auto c = get(env, "SNAP_AUTOBG")) {
            music.abgWell_->setColor(QColor(QString::fromStdString(*c)));
            music.abgSw_->setOn(true);
            music.abgLevelS_->setValue(level);
            music.abgChanged();
        }
        say("音乐底色:底层 " + std::string(base.bgSw_->isOn() ? "开" : "关") + " " +
            base.bgWell_->color().name().toUpper().toStdString() + " " +
            base.bgLevelVal_->text().toStdString() + " → " + colourText(owner_.player->baseBg()) +
            ";音乐律动层 " + (music.abgSw_->isOn() ? "开" : "关") + " " +
            music.abgWell_->color().name().toUpper().toStdString() + " → " +
            colourText(owner_.player->autoBg()));
    }
    if (auto opts = get(env, "SNAP_OPT")) {
        optCopy = keepDefaults();
        std::stringstream items(*opts);
        std::string item;
        while (std::getline(items, item, ',')) {
            const auto eq = item.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 >= item.size()) continue;
            setOpt(item.substr(0, eq), item.substr(eq + 1), owner_.board->prefix);
        }
    }
    const auto shown = ShowBinding::sharedList();
    // A still of an effect at the moment SNAP_T (1.2 s by default): key-press
    // effects with three presses on D, J and Num 5, the base background
    // where the effect has dark keys.
    const auto still = [&](const ReactiveEffect& e) {
        const double T = 5000 + number(env, "SNAP_T").value_or(1.2);
        Presses presses;
        if (!e.ambient) {
            const char* names[] = {"D", "J", "Num 5"};
            for (int k = 0; k < 3; ++k) {
                for (const KeySlot& key : owner_.board->keys) {
                    if (key.name != names[k]) continue;
                    presses.push_back(Press{key.slot, key.rect.midX(), key.rect.midY(),
                                            T - 0.15 - 0.3 * k, 0.33 * k, T - 0.3 * k});
                    break;
                }
            }
        }
        Frame frame = e.render ? e.render(T, presses, {}, 1, owner_.board->keys) : Frame{};
        if (auto bg = owner_.player->baseBg(); bg && (e.music || ReactiveEffect::dimBase(e))) {
            shaping::applyMusicBg(frame, *bg, &owner_.board->keys.list());
        }
        return frame;
    };
    if (auto name = get(env, "SNAP_DEMO")) {
        const auto& all = *shown;
        for (size_t i = 0; i < all.size(); ++i) {
            const ReactiveEffect& e = all[i];
            if (e.name != *name) continue;
            preview_->keyboard()->setColors(still(e));
            demoRow_ = page::Row::reactive(static_cast<int64_t>(i));
            column_->rebuildRows(false);
            const auto& rows = column_->rows();
            for (size_t r = 0; r < rows.size(); ++r) {
                if (rows[r] == *demoRow_) column_->table()->setCurrentRow(static_cast<int>(r));
            }
            updateInfo();
            break;
        }
    }
    if (auto name = get(env, "SNAP_PLAY")) {
        const auto& all = *shown;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].name != *name) continue;
            if (!optCopy) optCopy = keepDefaults();
            column_->playRow(page::Row::reactive(static_cast<int64_t>(i)));
            tick();
            // The picture shows the effect that the header says plays.
            preview_->keyboard()->setColors(still(all[i]));
            break;
        }
    }
    if (isOne(env, "SNAP_BGSHOW")) {
        updateInfo();
        const auto fx = owner_.player->currentReactive();
        say(std::string("底色框: ") +
            (base_->bgBoxV_ != nullptr && !base_->bgBoxV_->isHidden() ? "显示" : "隐藏") +
            " · 有暗键: " + (fx && ReactiveEffect::dimBase(*fx) ? "true" : "false"));
    }
    if (isOne(env, "SNAP_OPTS")) {
        tick();
        openOpts();
    }
    if (auto x = number(env, "SNAP_DOCKX")) {
        layoutPage();
        cardRow_->scrollArea()->horizontalScrollBar()->setValue(static_cast<int>(*x));
    }
    if (auto t = number(env, "SNAP_GAME")) {
        // A moment of the demo match over what the preview shows (or dark).
        Frame base = preview_->keyboard()->colors();
        if (base.size() < kFrameBytes) base.assign(kFrameBytes, 0);
        const auto kind = get(env, "SNAP_GAME_KIND").value_or("") == "cs2" ? GameState::Kind::cs2
                                                                           : GameState::Kind::lol;
        preview_->keyboard()->setColors(
            GameLink::shared().simFrame(kind, *t, base, owner_.board->keys));
        if (preview_->banner() != nullptr) preview_->banner()->hide();
    }
    if (auto text = get(env, "SNAP_STATUS")) {
        header_->status_->setText(QString::fromStdString(*text));
        header_->status_->show();
        if (auto ov = get(env, "SNAP_OVERLAY")) {
            QComboBox* popup = overlay_->overlayPopup_;
            const int i = popup->findData(QString::fromStdString(*ov));
            if (i >= 0) popup->setCurrentIndex(i);
        }
    }
    if (auto favs = get(env, "SNAP_FAVS")) {
        favCopy = keepDefaults();
        std::vector<std::string> keys;
        std::stringstream items(*favs);
        std::string item;
        const page::EffectList l = column_->list();
        const auto& all = *shown;
        while (std::getline(items, item, ',')) {
            for (size_t i = 0; i < all.size(); ++i) {
                if (all[i].name != item) continue;
                if (auto k = l.favoriteKey(page::Row::reactive(static_cast<int64_t>(i)))) {
                    keys.push_back(*k);
                }
                break;
            }
        }
        page::writeStrings("lights.favorites", keys);
        column_->rebuildRows(false);
        updateInfo();
    }
    if (isOne(env, "SNAP_DUMP")) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        layoutPage();
        for (const auto& [name, value] : devtools::dockProbe(*this)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " %.1f", value);
            say(name + buf);
        }
    }
    if (auto key = get(env, "SNAP_CATPOP"); key && sidebarCollapsed()) {
        column_->rail().setSnapKey(*key);
        column_->rail().update();
    }
    // The cards are drawn whole, without the faded edges.
    cardRow_->hideFade();

    // Capture: the window's content at the screen's scale, once every
    // pending layout has run.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        layoutPage();
    }
    const qreal dpr = win_->devicePixelRatioF();
    QImage img((QSizeF(win_->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(page::panel());
    {
        QPainter p(&img);
        win_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        const QSizeF pageSize(win_->size());
        if (const auto& key = column_->rail().snapKey();
            key && column_->rail().buttons().count(*key)) {
            RailButton* b = column_->rail().buttons().at(*key);
            page::CatList list(*key, column_->catListHost());
            if (auto q = get(env, "SNAP_CATQ")) {
                list.field()->setText(QString::fromStdString(*q));
                list.reload(false, false);
            }
            if (auto i = integer(env, "SNAP_CATHOVER")) list.snapHover(static_cast<int>(*i));
            const QRectF anchor(b->mapTo(win_, QPoint(0, 0)), QSizeF(b->size()));
            drawPanel(p, &list, QSize(288, 300), anchor, pageSize, PanelKind::catList);
        }
        if (isOne(env, "SNAP_SHOWPOP") && rail_->showsButton() != nullptr) {
            if (QWidget* view = owner_.shows.showPanel().snapView()) {
                const QRectF anchor(rail_->showsButton()->mapTo(win_, QPoint(0, 0)),
                                    QSizeF(rail_->showsButton()->size()));
                drawPanel(p, view, QSize(ShowPanelUI::w, 500), anchor, pageSize, PanelKind::shows);
            }
        }
        if (isOne(env, "SNAP_RESET")) {
            // The reset's question, as a click on the 全部还原 button asks it.
            resetTapped();
            if (resetAsk_ != nullptr) {
                drawPanel(p, resetAsk_, resetAsk_->sizeHint(), QRectF(), pageSize,
                          PanelKind::dialog);
                resetAsk_->close();
            }
        }
        QWidget* adjB = music_->styleAdjB_;
        if (isOne(env, "SNAP_STYLEPOP") && adjB != nullptr && adjB->isVisibleTo(win_)) {
            QWidget* view = music_->style_.snapView();
            music_->styleAdjRow_->show();
            const QRectF anchor(adjB->mapTo(win_, QPoint(0, 0)), QSizeF(adjB->size()));
            drawPanel(p, view, QSize(340, 400), anchor, pageSize, PanelKind::style);
        }
    }
    const QImage out = img.convertToFormat(QImage::Format_RGBA8888);
    // Written whole or not at all: a picture from an earlier run is never
    // left half replaced.
    QSaveFile file(QString::fromStdString(path));
    const bool written = file.open(QIODevice::WriteOnly) && out.save(&file, "PNG") && file.commit();
    if (!written) {
        const std::string line =
            "截图写入失败: " + path + ": " + file.errorString().toStdString() + "\n";
        file.cancelWriting();
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    }

    // The oldest copy last, so the settings end as they were before the run.
    for (auto* copy : {&favCopy, &optCopy, &bgCopy, &showCopy}) {
        if (*copy) restoreDefaults(**copy);
    }
    return written && editorWritten;
}

}  // namespace ovik
