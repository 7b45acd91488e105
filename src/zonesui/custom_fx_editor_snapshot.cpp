// The zoned-effect editor drawn into a PNG without being shown: a canned
// definition, the current zone, category and search from the environment.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSaveFile>
#include <cstdlib>
#include <cstring>

#include "zones/custom_fx_store.h"
#include "zones/zone_core.h"
#include "zonesui/custom_fx_editor.h"
#include "light_show/light_show_store.h"
#include "ui/theme.h"
#include "platform/threads/clock.h"

namespace ovik {

namespace {

// Keeps an unset variable apart from an empty one: unset gives nullopt, while a variable set to
// nothing gives an empty string.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

// A decimal integer with an optional sign and nothing else.
std::optional<long> decimal(const std::string& s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An empty text or a lone sign has no digits and is refused.
    if (i == s.size()) return std::nullopt;
    for (size_t j = i; j < s.size(); ++j) {
        if (s[j] < '0' || s[j] > '9') return std::nullopt;
    }
    // Nine digits at most, so the value fits even a 32-bit long: 999999999 is below 2147483647.
    // Leading zeros count as digits too.
    if (s.size() - i > 9) return std::nullopt;
    return std::strtol(s.c_str(), nullptr, 10);
}

void say(const std::string& line) {
    const std::string l = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, l.data(), l.size());
}

}  // namespace

// Changes def_ and cur_ directly, so it has to run before build(). Apart from "empty", the states
// need a first zone to start from; without one, or with an unknown state, the definition stays as
// it is.
void CustomFxEditor::applySnapState(const std::string& state) {
    const std::vector<ZKey> zk = CustomFxStore::zkeys(host_.keys);
    auto addZone = [this, &zk](const std::string& name, const std::string& effect,
                               const std::string& quick) {
        // The new zone goes in first, so the index size - 1 in the next line points at it.
        def_.zones.push_back(CustomDef::Zone{name, {}, effect, 1.0, std::nullopt});
        ZoneCore::assign(def_, int(def_.zones.size()) - 1, ZoneCore::quick(quick, zk), true);
    };
    if (state == "empty") {
        def_.zones.clear();
    } else if (state == "multi" && !def_.zones.empty()) {
        def_.zones[0].keys.clear();
        ZoneCore::assign(def_, 0, ZoneCore::quick("main", zk), true);
        // A copy, not a reference: addZone() appends to def_.zones, which may move the zones in
        // memory.
        const std::string first = def_.zones[0].effect;
        addZone("第 2 块", CustomFxStore::zoneKnown("呼吸·彩虹") ? "呼吸·彩虹" : first, "fn");
        addZone("第 3 块", first, "arrows");
        cur_ = 1;
    } else if ((state == "show" || state == "missing") && !def_.zones.empty()) {
        def_.zones[0].effect =
            std::string(LightShowStore::prefix) + (state == "show" ? "星河漫游" : "已经删掉的秀");
        addZone("第 2 块", std::string(LightShowStore::musicPrefix) + "律动派对", "fn");
        addZone("第 3 块", "波浪·彩虹", "arrows");
    }
}

bool CustomFxEditor::snapshot(Host host, const std::string& path,
                              const std::optional<std::string>& state) {
    // One moment for every picture, so two runs draw the same keyboard
    // (a breathing zone is bright or dark depending on when it is asked).
    static platform::FakeClock still;
    Env environment;
    // The environment takes the address only; the clock is static and so outlives the editor made
    // from it.
    environment.clock = &still;
    return snapshot(std::move(host), path, state, std::move(environment));
}

// State, zone and category are set before build(), which fills the controls from them. The search
// text has to wait until build() has made the field.
bool CustomFxEditor::snapshot(Host host, const std::string& path,
                              const std::optional<std::string>& state, Env environment) {
    host.window = nullptr;
    CustomFxEditor ed(std::move(host), std::nullopt, std::move(environment));
    if (state) ed.applySnapState(*state);
    if (const auto c = env("SNAP_CFX_CUR")) {
        // With three zones 0 to 2 are accepted; -1, 3 or a text that is no number leave cur_
        // unchanged.
        if (const auto i = decimal(*c); i && *i >= 0 && *i < long(ed.def_.zones.size())) {
            ed.cur_ = int(*i);
        }
    }
    ed.catSel_ = env("SNAP_CFX_CAT");
    ed.build();
    if (const auto q = env("SNAP_CFX_QUERY")) {
        ed.ui_.fxSearch->setText(QString::fromStdString(*q));
        // setText() does not emit textEdited, so the grid is refilled by hand.
        ed.fillFx(true);
    }
    ed.tick();
    return ed.writePicture(path);
}

bool CustomFxEditor::writePicture(const std::string& path) {
    CfxPanel* panel = ui_.panel;
    if (panel == nullptr) return false;
    // Laid out at its size, never on a screen.
    panel->setAttribute(Qt::WA_DontShowOnScreen, true);
    panel->show();
    // Handling one layout request can post further ones, so several rounds run before positions
    // are used for scrolling.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    scrollFxToSelected();
    QCoreApplication::processEvents();
    const qreal dpr = panel->devicePixelRatioF();
    // The image is sized in device pixels: a panel of 1000 x 748 at a ratio of 2 needs 2000 x
    // 1496. With the ratio set on the image, painting goes on in the panel's own units.
    QImage img((QSizeF(panel->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) {
        panel->hide();
        return false;
    }
    img.setDevicePixelRatio(dpr);
    // render() is told to draw the children without the window background, so the background is
    // filled in here.
    img.fill(Theme::panel().now());
    {
        QPainter p(&img);
        panel->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    panel->hide();
    const QImage out = img.convertToFormat(QImage::Format_RGBA8888);
    QSaveFile file(QString::fromStdString(path));
    // QSaveFile writes to a temporary file and replaces the target in commit(), which is reached
    // only if the encoding worked. A failure leaves an earlier picture in place.
    const bool written = file.open(QIODevice::WriteOnly) && out.save(&file, "PNG") && file.commit();
    if (!written) {
        say("分区灯效截图写入失败: " + path + ": " + file.errorString().toStdString());
        file.cancelWriting();
    }
    return written;
}

}  // namespace ovik
