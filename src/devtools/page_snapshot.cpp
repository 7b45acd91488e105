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
    PlayerLook::setSaturation(std::isfinite(sat) ? std::clamp(sat, 0.0, 1.0) : 1.0);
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
    return devtools::pageSnapshot(lights, *lights.page, path);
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
    h.asPreset = [](const std::string&, const CustomFxEditor::PresetTold& told) {
        told(std::nullopt);
    };
    return CustomFxEditor::snapshot(std::move(h), path, state);
}

namespace devtools {

std::vector<std::pair<std::string, double>> dockProbe(const LightsPage& page) {
    QWidget* const win = page.window();
    const page::Header& header = *page.regions().header;
    KeyboardView* const keyboard = page.regions().preview->keyboard();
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
        {"设置条", page.regions().cardRow->scrollArea()},
        {"配色区", palette},
        {"速度", page.regions().base->speedSlider()},
        {"速度说明", win->findChild<QWidget*>(QStringLiteral("速度说明"))},
        {"亮度", page.regions().base->brightSlider()},
        {"饱和度", page.regions().base->satSlider()},
        {"叠加下拉", page.regions().overlay->overlayPopup()},
        {"叠加速度", page.regions().overlay->speedSlider()},
        {"缓动", page.regions().music->easeSlider()},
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

namespace {

// One snapshot run: the page, the variables it was asked with and the
// settings it changed, put back once the picture is written.
struct Run {
    Lights& owner;
    LightsPage& page;
    const Env& env;
    page::Regions& r;
    // The effects the list shows, as they stood when the effect was chosen.
    decltype(ShowBinding::sharedList()) shown;
    std::optional<SettingsCopy> favCopy, optCopy, bgCopy, showCopy;
};

// What the picture needs drawn before it is taken, and the pictures and
// lines of the other windows the variables ask for.
bool prepare(Run& run) {
    Lights& owner = run.owner;
    const Env& env = run.env;
    // The picture is taken before the background renderer could draw the
    // clip thumbnails: draw them here, once, so the clip lines show them.
    if (!owner.clips.effects.empty() && owner.clips.thumbs.empty()) {
        owner.clips.thumbs = GifScan::thumbnails(*owner.board, owner.clips.effects, owner.transform,
                                                 page::thumbSize());
    }
    // Likewise the effect lines' thumbnails, which the list otherwise has
    // drawn on a worker: draw the missing ones here and every later one at once.
    run.page.column().drawThumbsNow();
    // So does the white-level scoring of a single-colour board, so that its
    // list leaves out what the board cannot show.
    scoreMonoNow(owner);
    if (isOne(env, "SNAP_DARK")) page::applyAppearance("dark");
    if (isOne(env, "SNAP_LIGHT")) page::applyAppearance("light");
    // The presets pop-over writes a picture of its own.
    if (auto presets = get(env, "SNAP_PRESETS")) {
        snapshotPresets(owner.presets.presetUI(), *presets, isOne(env, "SNAP_PRESETS_EMPTY"));
    }
    // So does the zoned-effect editor, with a canned definition.
    bool editorWritten = true;
    if (auto cfx = get(env, "SNAP_CFX")) {
        editorWritten = snapshotCustomEditor(owner, *cfx, get(env, "SNAP_CFX_STATE"));
    }
    if (auto value = get(env, "SNAP_SHOWIMPORT")) {
        run.showCopy = keepDefaults();
        const auto out = snapImport(*value);
        ShowBinding::lsChanged();
        owner.shows.showPanel().msg(out.text, out.warning);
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
        host.boardId = owner.board->id;
        host.preview = [](const ReactiveEffect&) {};
        host.saved = [](const std::string&) {};
        host.deleted = [](const std::string&) {};
        host.cancelled = [] {};
        host.current = [] { return std::optional<ReactiveEffect>(); };
        host.keys = owner.board->keys;
        host.mono = owner.board->mono;
        QPointer<LightsPage> self(&run.page);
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
    return editorWritten;
}

// The settings area, the pop-over, the search and the list's filters, then
// the window at its size, shown off the screen.
void setUpView(Run& run) {
    const Env& env = run.env;
    LightsPage& page = run.page;
    page::EffectColumn& column = page.column();
    if (auto t = integer(env, "SNAP_TAB")) {
        // The settings area: the start of the card row, the overlay card,
        // the music card, or the "more" page.
        if (*t <= 0) {
            run.r.cardRow->scrollArea()->horizontalScrollBar()->setValue(0);
        } else {
            page.openPop(*t == 1 ? 1 : *t == 2 ? 2 : 4);
        }
    }
    if (auto i = integer(env, "SNAP_POP")) page.openPop(static_cast<int>(*i));
    if (auto q = get(env, "SNAP_SEARCH")) column.search()->setText(QString::fromStdString(*q));
    // The style editor belongs to the custom style: its picture shows the
    // row that opens it.
    if (isOne(env, "SNAP_STYLEPOP") && run.r.music->styleAdjustRow() != nullptr) {
        run.r.music->styleAdjustRow()->show();
    }
    std::string view = column.view();
    std::optional<std::string> cat = column.cat();
    bool newOnly = column.newOnly();
    if (auto v = get(env, "SNAP_VIEW")) {
        if (*v == "全部" || *v == "收藏" || *v == "最近") view = *v;
    }
    if (auto c = get(env, "SNAP_CATEGORY")) {
        cat = *c == "all" ? std::nullopt : std::optional<std::string>(*c);
    }
    if (auto n = get(env, "SNAP_NEW_ONLY")) newOnly = *n == "1";
    column.setFilters(view, cat, newOnly);
    // The window is laid out at its size without being shown on a screen.
    QWidget* win = page.window();
    auto w = number(env, "SNAP_W"), h = number(env, "SNAP_H");
    if (w && h && *w > 0 && *h > 0) {
        win->resize(static_cast<int>(*w), static_cast<int>(*h));
    }
    win->setAttribute(Qt::WA_DontShowOnScreen, true);
    win->show();
    column.rebuildRows(false);
    page.tick();
}

// The backgrounds and the options the variables set, as a user sets them.
void setLooks(Run& run) {
    const Env& env = run.env;
    Lights& owner = run.owner;
    if (get(env, "SNAP_MUSBG") || get(env, "SNAP_AUTOBG")) {
        run.bgCopy = keepDefaults();
        const double level = number(env, "SNAP_BGLEVEL").value_or(0.3);
        page::BaseCard& base = *run.r.base;
        page::MusicCard& music = *run.r.music;
        if (auto c = get(env, "SNAP_MUSBG"))
            base.setBackground(QColor(QString::fromStdString(*c)), level);
        if (auto c = get(env, "SNAP_AUTOBG")) {
            music.setBackground(QColor(QString::fromStdString(*c)), level);
        }
        say("音乐底色:底层 " + base.backgroundText() + " → " +
            colourText(owner.player->look().baseBg()) + ";音乐律动层 " + music.backgroundText() +
            " → " + colourText(owner.player->look().autoBg()));
    }
    if (auto opts = get(env, "SNAP_OPT")) {
        run.optCopy = keepDefaults();
        std::stringstream items(*opts);
        std::string item;
        while (std::getline(items, item, ',')) {
            const auto eq = item.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 >= item.size()) continue;
            setOpt(item.substr(0, eq), item.substr(eq + 1), owner.board->prefix);
        }
    }
}

// A still of an effect at the moment SNAP_T (1.2 s by default): key-press
// effects with three presses on D, J and Num 5, the base background where
// the effect has dark keys.
Frame still(const Run& run, const ReactiveEffect& e) {
    Lights& owner = run.owner;
    const double T = 5000 + number(run.env, "SNAP_T").value_or(1.2);
    Presses presses;
    if (!e.ambient) {
        const char* names[] = {"D", "J", "Num 5"};
        for (int k = 0; k < 3; ++k) {
            for (const KeySlot& key : owner.board->keys) {
                if (key.name != names[k]) continue;
                presses.push_back(Press{key.slot, key.rect.midX(), key.rect.midY(),
                                        T - 0.15 - 0.3 * k, 0.33 * k, T - 0.3 * k});
                break;
            }
        }
    }
    Frame frame = e.render ? e.render(T, presses, {}, 1, owner.board->keys) : Frame{};
    if (auto bg = owner.player->look().baseBg(); bg && (e.music || ReactiveEffect::dimBase(e))) {
        shaping::applyMusicBg(frame, *bg, &owner.board->keys.list());
    }
    return frame;
}

// The effect the header shows (a demo row) or plays, with its still on the
// preview.
void showEffect(Run& run) {
    const Env& env = run.env;
    LightsPage& page = run.page;
    run.shown = ShowBinding::sharedList();
    const auto& shown = run.shown;
    if (auto name = get(env, "SNAP_DEMO")) {
        const auto& all = *shown;
        for (size_t i = 0; i < all.size(); ++i) {
            const ReactiveEffect& e = all[i];
            if (e.name != *name) continue;
            run.r.preview->keyboard()->setColors(still(run, e));
            page.showDemoRow(page::Row::reactive(static_cast<int64_t>(i)));
            break;
        }
    }
    if (auto name = get(env, "SNAP_PLAY")) {
        const auto& all = *shown;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].name != *name) continue;
            if (!run.optCopy) run.optCopy = keepDefaults();
            page.column().playRow(page::Row::reactive(static_cast<int64_t>(i)));
            page.tick();
            // The picture shows the effect that the header says plays.
            run.r.preview->keyboard()->setColors(still(run, all[i]));
            break;
        }
    }
}

// The background box's line, the options, the card row's place, a moment
// of the demo match and a status line, as the variables ask.
void setDetails(Run& run) {
    const Env& env = run.env;
    LightsPage& page = run.page;
    Lights& owner = run.owner;
    if (isOne(env, "SNAP_BGSHOW")) {
        page.updateInfo();
        const auto fx = owner.player->state().currentReactive();
        say(std::string("底色框: ") + (run.r.base->backgroundShown() ? "显示" : "隐藏") +
            " · 有暗键: " + (fx && ReactiveEffect::dimBase(*fx) ? "true" : "false"));
    }
    if (isOne(env, "SNAP_OPTS")) {
        page.tick();
        page.openOpts();
    }
    if (auto x = number(env, "SNAP_DOCKX")) {
        page.layoutPage();
        run.r.cardRow->scrollArea()->horizontalScrollBar()->setValue(static_cast<int>(*x));
    }
    if (auto t = number(env, "SNAP_GAME")) {
        // A moment of the demo match over what the preview shows (or dark).
        KeyboardView* kb = run.r.preview->keyboard();
        Frame base = kb->colors();
        if (base.size() < kFrameBytes) base.assign(kFrameBytes, 0);
        const auto kind = get(env, "SNAP_GAME_KIND").value_or("") == "cs2" ? GameState::Kind::cs2
                                                                           : GameState::Kind::lol;
        kb->setColors(GameLink::shared().simFrame(kind, *t, base, owner.board->keys));
        if (run.r.preview->banner() != nullptr) run.r.preview->banner()->hide();
    }
    if (auto text = get(env, "SNAP_STATUS")) {
        page::Label* status = run.r.header->statusLine();
        status->setText(QString::fromStdString(*text));
        status->show();
        if (auto ov = get(env, "SNAP_OVERLAY")) {
            QComboBox* popup = run.r.overlay->overlayPopup();
            const int i = popup->findData(QString::fromStdString(*ov));
            if (i >= 0) popup->setCurrentIndex(i);
        }
    }
}

// The favourites the variables name, the probe's lines and the collapsed
// sidebar's pop-up list.
void setList(Run& run) {
    const Env& env = run.env;
    LightsPage& page = run.page;
    page::EffectColumn& column = page.column();
    if (auto favs = get(env, "SNAP_FAVS")) {
        run.favCopy = keepDefaults();
        std::vector<std::string> keys;
        std::stringstream items(*favs);
        std::string item;
        const page::EffectList l = column.list();
        const auto& all = *run.shown;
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
        column.rebuildRows(false);
        page.updateInfo();
    }
    if (isOne(env, "SNAP_DUMP")) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        page.layoutPage();
        for (const auto& [name, value] : devtools::dockProbe(page)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " %.1f", value);
            say(name + buf);
        }
    }
    if (auto key = get(env, "SNAP_CATPOP"); key && LightsPage::sidebarCollapsed()) {
        column.rail().setSnapKey(*key);
        column.rail().update();
    }
}

// The floating panels the variables ask for, drawn over the page picture.
void drawPanels(Run& run, QPainter& p) {
    const Env& env = run.env;
    LightsPage& page = run.page;
    page::EffectColumn& column = page.column();
    QWidget* win = page.window();
    const QSizeF pageSize(win->size());
    if (const auto& key = column.rail().snapKey(); key && column.rail().buttons().count(*key)) {
        RailButton* b = column.rail().buttons().at(*key);
        page::CatList list(*key, column.catListHost());
        if (auto q = get(env, "SNAP_CATQ")) {
            list.field()->setText(QString::fromStdString(*q));
            list.reload(false, false);
        }
        if (auto i = integer(env, "SNAP_CATHOVER")) list.snapHover(static_cast<int>(*i));
        const QRectF anchor(b->mapTo(win, QPoint(0, 0)), QSizeF(b->size()));
        drawPanel(p, &list, QSize(288, 300), anchor, pageSize, PanelKind::catList);
    }
    RailButton* showsB = run.r.rail->showsButton();
    if (isOne(env, "SNAP_SHOWPOP") && showsB != nullptr) {
        if (QWidget* view = run.owner.shows.showPanel().snapView()) {
            const QRectF anchor(showsB->mapTo(win, QPoint(0, 0)), QSizeF(showsB->size()));
            drawPanel(p, view, QSize(ShowPanelUI::w, 500), anchor, pageSize, PanelKind::shows);
        }
    }
    if (isOne(env, "SNAP_RESET")) {
        // The reset's question, as a click on the 全部还原 button asks it.
        page.resetTapped();
        if (QWidget* ask = page.resetQuestion()) {
            drawPanel(p, ask, ask->sizeHint(), QRectF(), pageSize, PanelKind::dialog);
            ask->close();
        }
    }
    page::MusicCard& music = *run.r.music;
    QWidget* adjB = music.styleAdjustButton();
    if (isOne(env, "SNAP_STYLEPOP") && adjB != nullptr && adjB->isVisibleTo(win)) {
        QWidget* view = music.styleSnapView();
        music.styleAdjustRow()->show();
        const QRectF anchor(adjB->mapTo(win, QPoint(0, 0)), QSizeF(adjB->size()));
        drawPanel(p, view, QSize(340, 400), anchor, pageSize, PanelKind::style);
    }
}

// The window's content at the screen's scale, once every pending layout
// has run, with the panels over it; written whole or not at all, so that
// a picture from an earlier run is never left half replaced.
bool capture(Run& run, const std::string& path) {
    LightsPage& page = run.page;
    QWidget* win = page.window();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        page.layoutPage();
    }
    const qreal dpr = win->devicePixelRatioF();
    QImage img((QSizeF(win->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(page::panel());
    {
        QPainter p(&img);
        win->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        drawPanels(run, p);
    }
    const QImage out = img.convertToFormat(QImage::Format_RGBA8888);
    QSaveFile file(QString::fromStdString(path));
    const bool written = file.open(QIODevice::WriteOnly) && out.save(&file, "PNG") && file.commit();
    if (!written) {
        const std::string line =
            "截图写入失败: " + path + ": " + file.errorString().toStdString() + "\n";
        file.cancelWriting();
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    }
    return written;
}

}  // namespace

namespace devtools {

bool pageSnapshot(Lights& owner, LightsPage& page, const std::string& path) {
    page.holdStill();
    // Notices show at once, not fading in after the picture is taken.
    page.regions().notices->fade = nullptr;
    const Env env = readEnvironment();
    Run run{owner, page, env, page.regions(), {}, {}, {}, {}, {}};
    const bool editorWritten = prepare(run);
    setUpView(run);
    setLooks(run);
    showEffect(run);
    setDetails(run);
    setList(run);
    // The cards are drawn whole, without the faded edges.
    run.r.cardRow->hideFade();
    const bool written = capture(run, path);
    // The oldest copy last, so the settings end as they were before the run.
    for (auto* copy : {&run.favCopy, &run.optCopy, &run.bgCopy, &run.showCopy}) {
        if (*copy) restoreDefaults(**copy);
    }
    return written && editorWritten;
}

}  // namespace devtools

}  // namespace ovik
