/*
 * Decides which effects and versions still count as new for the running app, and draws the NEW
 * badge. Effect names are tabled under the version that brought them; newSince turns that table
 * round, newEffects keeps the names whose version passes isNewVersion, and isNew looks a name up
 * there, also by its family or show prefix. Age is counted in releases through releaseOrdinal, not
 * by subtracting version numbers. The drawing half shares one font and one size formula, so
 * measured and painted badges match.
 */
#include "ui/new_badge.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "effects/effect_families.h"
#include "platform/session/version.h"
#include "ui/theme.h"

namespace ovik::Theme {

namespace {

// The light-show entries of the effect lists are named with these prefixes,
// and the version table knows them by one marker each.
constexpr std::string_view kShowPrefix = "灯光秀:";
// Contains the other prefix but does not begin with it, so a name can match only one of the two
// tests in isNew.
constexpr std::string_view kMusicShowPrefix = "音乐灯光秀:";
constexpr const char* kShowKey = "灯光秀";
constexpr const char* kMusicShowKey = "音乐灯光秀";

// A release stays new while it is fewer than this many releases behind.
constexpr int kNewReleases = 3;

// One version and the names of the effects that count as new from it.
struct Arrival {
    const char* version;
    std::vector<const char*> names;
};

const std::vector<Arrival>& effectArrivals() {
    static const std::vector<Arrival> t = {
        {"1.0.2", {"霓光频谱", "霓光频谱(流彩)"}},
        {"1.0.3", {"光环", "光环(随机色)"}},
        {"1.0.4",
         {"纯色", "纯色爱心", "逐行", "底部能量核心", "底部频谱圆环", "镜像频谱", "声浪",
          "律动环绕", "冲击波", "节拍星火", "能量核心", "音量呼吸", "频谱彩光", "双向频谱",
          "频谱圆环", "节拍涟漪", "节拍扫光", "节拍棋盘"}},
        {"1.0.6", {"连击", "黑洞"}},
        {"1.0.8",
         {"小蜜蜂", "俄罗斯方块", "小蜜蜂(互动)", "心电爱心", "心电扫描", "心电流光",
          "菱形扩散(四圈)", "按键心跳"}},
        {"1.0.9", {"风车循环"}},
        {"1.1.3", {"湖面", "湖面像素", "湖面涟漪", "湖面起伏", "湖面晨星"}},
        {"1.1.4",
         {"湖面光照", "湖面落雨", "湖面海浪", "湖面波光", "柔光频谱", "波形跳动", "中央律动",
          "行音柱", "音波扩散", "万键穿心", "S线律动", "等离子闪电", "心形爆发", "霓虹极光"}},
        {"1.1.5",
         {"侧向扫动", "超级赛亚人", "硫火余烬", "狂欢派对", "幻彩回廊", "繁星点点", "极光涟漪",
          "潮起潮落", "移动窗格", "正弦曲线", "斑斓镶嵌", "百花争艳", "移形换影", "Marzel同款",
          "打字唤醒", "彩虹唤醒"}},
        {"1.1.6",
         {"屏幕跟随", "屏幕色带",   "区域主色", "莫奈配色",  "马卡龙星光", "光线",       "螺旋线",
          "彩虹染色", "单色涟漪",   "奶龙",     "奶龙·张望", "正弦波",     "多色正弦波", "生命游戏",
          "沙漏",     "超空间跃迁", "融球",     "滚动文字",  "音乐水洼",   "迪斯科",     "底部升降",
          "往复回弹", "三角回弹",   "中心回旋", "激光雨",    "光点闪烁",   "星光闪烁",   "烟花绽放",
          "斜向流光", "常亮涟漪",   "按键烟花", "按键光柱"}},
        {"1.1.8",
         {"漫流",     "极光起伏",   "流光织心", "双心流转", "极光幕变",   "花火绽放", "星环涟漪",
          "星门跃迁", "四季换装",   "雷霆蓄能", "像素重组", "矩阵解码",   "流星破晓", "心动告白",
          "心电告白", "心愿汇聚",   "双心相印", "霓虹之心", "四色流纹",   "日落光带", "火焰跳动",
          "灯光秀",   "音乐灯光秀", "烈焰之眼", "放射频谱", "警灯",       "光球群",   "积雪",
          "水彩晕染", "烈焰",       "重力弹球", "时空隧道", "合成波网格", "Lofi 慢调"}},
    };
    return t;
}

// Lexicographic over the integers; a list that runs out first is smaller.
bool less(const std::vector<int>& a, const std::vector<int>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Accepts an optional sign followed by digits only, and the whole piece must be used up. On
// failure the caller must ignore `out`.
bool parsesAsInteger(std::string_view part, int& out) {
    std::string_view digits = part;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) return false;
    // Checked before the plus is stripped below; otherwise "+-5" would reach from_chars as "-5"
    // and pass.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // from_chars takes no '+'; a leading minus it reads itself.
    std::string_view text = part.front() == '+' ? part.substr(1) : part;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // A number too large for int sets ec, so it is refused rather than wrapped.
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Measuring and painting both take the font from here; the letter spacing widens the text, so a
// different font in either place would put the text off centre.
QFont badgeFont(double fontSize) {
    QFont f = systemFont(fontSize, QFont::ExtraBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return f;
}

}  // namespace

// Must stay in ascending order and must not be empty: releaseOrdinal runs a binary search over it
// and reads its last entry.
const std::vector<std::string>& released() {
    static const std::vector<std::string> r = {"1.0.0", "1.0.1", "1.0.2", "1.0.3", "1.0.4",
                                               "1.0.5", "1.0.6", "1.0.7", "1.0.8", "1.1.0",
                                               "1.1.1", "1.1.2", "1.1.3", "1.1.4"};
    return r;
}

const std::map<std::string, std::string>& newSince() {
    static const std::map<std::string, std::string> m = [] {
        std::map<std::string, std::string> out;
        for (const Arrival& a : effectArrivals()) {
            // emplace keeps the first entry, so a name listed twice would stay with the version
            // nearer the top of the table.
            for (const char* name : a.names) out.emplace(name, a.version);
        }
        return out;
    }();
    return m;
}

// Features rather than effects: newEffects() does not read this table, so an entry's version has
// to be passed to isNewVersion.
const std::map<std::string, std::string>& featureSince() {
    static const std::map<std::string, std::string> m = {
        {"按键过渡", "1.0.4"},       {"移动圆心", "1.0.4"}, {"缓动", "1.0.4"},
        {"放音乐自动切换", "1.0.6"}, {"跟随软件", "1.0.6"}, {"叠加自定义颜色", "1.0.6"},
        {"游戏联动", "1.0.9"},       {"饱和度", "1.0.9"},   {"音乐底色", "1.1.3"},
        {"鼠标 Logo 灯", "1.1.3"},   {"极光颜色", "1.1.3"}, {"彩虹唤醒参数", "1.1.6"},
        {"爱心配色", "1.1.6"},       {"旋转光线", "1.1.6"}, {"仅显示叠加层", "1.1.8"},
        {"灯效组合", "1.1.8"},       {"分区灯效", "1.1.8"},
    };
    return m;
}

// Pieces that are no integer are left out, not read as zero: "1.1.8" gives {1, 1, 8}, while
// "1.1.8-beta" gives {1, 1}, which isNewVersion then turns down for its length.
std::vector<int> verParts(std::string_view text) {
    std::vector<int> parts;
    size_t start = 0;
    // `<=` lets an empty text or a trailing dot through for one last, empty piece, which adds
    // nothing before the loop breaks.
    while (start <= text.size()) {
        const size_t dot = text.find('.', start);
        const size_t end = dot == std::string_view::npos ? text.size() : dot;
        int value = 0;
        if (end > start && parsesAsInteger(text.substr(start, end - start), value)) {
            parts.push_back(value);
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Puts a version on a single scale of releases, so that distances can be taken across a minor
// step: 1.0.8 is 8 and 1.1.0 is 9.
int releaseOrdinal(const std::vector<int>& parts) {
    static const std::vector<std::vector<int>> releases = [] {
        std::vector<std::vector<int>> out;
        for (const std::string& r : released()) out.push_back(verParts(r));
        return out;
    }();
    const auto it = std::lower_bound(releases.begin(), releases.end(), parts, less);
    // A version between two entries takes the index of the next larger one.
    if (it != releases.end()) return int(it - releases.begin());
    const int lastIndex = int(releases.size()) - 1;
    const std::vector<int>& last = releases.back();
    auto at = [](const std::vector<int>& v, size_t i) { return i < v.size() ? v[i] : 0; };
    // Past the table but in the same minor series, each patch counts as one release: with 1.1.4
    // last at index 13, 1.1.8 gives 13 + (8 - 4) = 17.
    if (at(parts, 0) == at(last, 0) && at(parts, 1) == at(last, 1)) {
        return lastIndex + (at(parts, 2) - at(last, 2));
    }
    // In a later series the step itself counts as one release: 1.2.0 gives 13 + 0 + 1 = 14.
    return lastIndex + at(parts, 2) + 1;
}

std::string appVersion() {
    return ovik::version();
}

bool isNewVersion(std::string_view version) {
    return isNewVersion(version, appVersion());
}

bool isNewVersion(std::string_view version, std::string_view app) {
    const std::vector<int> appParts = verParts(app);
    const std::vector<int> item = verParts(version);
    // A version that is not exactly three integers is never new, whichever side it is on.
    if (appParts.size() != 3 || item.size() != 3) return false;
    if (less(item, appParts)) {
        // For app 1.1.8 (17), an item of 1.1.6 (15) is 2 behind and new; 1.1.5 (14) is 3 behind
        // and no longer new.
        return releaseOrdinal(appParts) - releaseOrdinal(item) < kNewReleases;
    }
    // Items of the app's own version or a later one are new.
    return true;
}

// Worked out once per process, as the running version does not change; the overload below computes
// a fresh set for any version.
const std::set<std::string>& newEffects() {
    static const std::set<std::string> s = newEffects(appVersion());
    return s;
}

std::set<std::string> newEffects(std::string_view app) {
    std::set<std::string> out;
    for (const auto& [name, version] : newSince()) {
        if (isNewVersion(version, app)) out.insert(name);
    }
    return out;
}

bool isNew(std::string_view name) {
    return isNew(name, newEffects());
}

// The exact name is tried first, then the prefix of its family, then the show markers, so a
// variant missing from the table can still count as new through its group.
bool isNew(std::string_view name, const std::set<std::string>& newSet) {
    const std::string key(name);
    if (newSet.count(key) > 0) return true;
    if (const auto fam = family(name); fam && newSet.count(fam->prefix) > 0) return true;
    if (name.starts_with(kShowPrefix)) return newSet.count(kShowKey) > 0;
    if (name.starts_with(kMusicShowPrefix)) return newSet.count(kMusicShowKey) > 0;
    return false;
}

QSizeF newBadgeSize(double fontSize) {
    const QFontMetricsF fm(badgeFont(fontSize));
    const QString text = QStringLiteral("NEW");
    // Five units of padding on either side and one above and below; paintNewBadge repeats this
    // sum, and newBadge sizes its pixmap by it, so change both together.
    return QSizeF(std::ceil(fm.horizontalAdvance(text)) + 10, std::ceil(fm.height()) + 2);
}

void paintNewBadge(QPainter& p, const QPointF& topLeft, double fontSize) {
    const QFont font = badgeFont(fontSize);
    const QFontMetricsF fm(font);
    const QString text = QStringLiteral("NEW");
    const double w = fm.horizontalAdvance(text);
    const double h = fm.height();
    const QSizeF size(std::ceil(w) + 10, std::ceil(h) + 2);
    const QRectF box(topLeft, size);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath capsule;
    // A corner radius of half the height makes the ends full half circles.
    capsule.addRoundedRect(box, size.height() / 2, size.height() / 2);
    QLinearGradient grad(box.topLeft(), box.topRight());
    grad.setColorAt(0, hex(0x00C2FF));
    grad.setColorAt(1, hex(0x8B5CFF));
    p.fillPath(capsule, grad);
    p.setFont(font);
    p.setPen(Qt::white);
    // drawText takes the baseline, not the top edge, hence the ascent. The unrounded text size is
    // centred in the rounded-up box.
    const QPointF origin(box.left() + (size.width() - w) / 2 + 0.3,
                         box.top() + (size.height() - h) / 2 + fm.ascent());
    p.drawText(origin, text);
    p.restore();
}

QPixmap newBadge(double fontSize, qreal dpr) {
    const QSizeF size = newBadgeSize(fontSize);
    // Rounded up in device pixels, so a fractional ratio does not cut off the edge.
    QPixmap pm(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))));
    // Set before the painter opens, so paintNewBadge can work in logical units at any ratio.
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined, and the capsule leaves the corners uncovered.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintNewBadge(p, QPointF(0, 0), fontSize);
    return pm;
}

QLabel* newBadgeLabel(QWidget* parent) {
    auto* badge = new QLabel(parent);
    const qreal dpr = qApp != nullptr ? qApp->devicePixelRatio() : 1;
    // Drawn at a ratio of at least 2, even on a screen with a ratio of 1.
    badge->setPixmap(newBadge(8, std::max<qreal>(dpr, 2)));
    return badge;
}

}  // namespace ovik::Theme
