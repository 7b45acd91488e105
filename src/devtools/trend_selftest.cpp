#include "devtools/trend_selftest.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

#include "effects/showcase/trend_frame.h"
#include "effects/showcase/trend_scenes.h"
#include "platform/files/bounded_file.h"

namespace ovik {

namespace {

// A reference file holds a few dozen cases of about a hundred keys each.
constexpr size_t kReferenceCap = 16 * platform::fileCap::kMiB;

struct RefBoard {
    TransFx::G g;
    std::vector<std::pair<double, double>> keys;
};

std::optional<std::vector<double>> numbers(const QJsonValue& v) {
    if (!v.isArray()) return std::nullopt;
    std::vector<double> out;
    for (const QJsonValue& n : v.toArray()) {
        if (!n.isDouble()) return std::nullopt;
        out.push_back(n.toDouble());
    }
    return out;
}

std::optional<RefBoard> boardOf(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const auto g = numbers(o.value(QStringLiteral("g")));
    if (!g || g->size() < 7 || !o.value(QStringLiteral("keys")).isArray()) return std::nullopt;
    RefBoard b;
    b.g = TransFx::G{(*g)[0], (*g)[1], (*g)[2], (*g)[3], (*g)[4], (*g)[5], (*g)[6]};
    for (const QJsonValue& k : o.value(QStringLiteral("keys")).toArray()) {
        const auto xy = numbers(k);
        if (!xy || xy->size() < 2) return std::nullopt;
        b.keys.emplace_back((*xy)[0], (*xy)[1]);
    }
    return b;
}

using PointFn = std::function<Rgb(double x, double y)>;

// The renderer of a case's effect at its time and on its board's box; none
// for an id this program does not know. `aud` is present for the music
// scenes.
std::optional<PointFn> rendererOf(const std::string& id, double t, const TransFx::G& g,
                                  const std::optional<TrendFx::Aud>& aud, bool& needsAud) {
    using namespace TrendFx;
    needsAud = id == "eye" || id == "rays";
    if (needsAud && !aud) return std::nullopt;
    if (id == "eye") return [t, g, a = *aud](double x, double y) { return eye(t, x, y, g, a); };
    if (id == "rays") return [t, g, a = *aud](double x, double y) { return rays(t, x, y, g, a); };
    if (id == "police") return [t, g](double x, double y) { return police(t, x, y, g); };
    if (id == "tunnel") return [t, g](double x, double y) { return tunnel(t, x, y, g); };
    if (id == "synthwave") return [t, g](double x, double y) { return synthwave(t, x, y, g); };
    if (id == "orbs") return [f = orbsFrame(t, g)](double x, double y) { return f(x, y); };
    if (id == "snow") return [f = snowFrame(t, g)](double x, double y) { return f(x, y); };
    if (id == "watercolor") {
        return [f = watercolorFrame(t, g)](double x, double y) { return f(x, y); };
    }
    if (id == "balls") return [f = ballsFrame(t, g)](double x, double y) { return f(x, y); };
    if (id == "lofi") return [f = lofiFrame(t, g)](double x, double y) { return f(x, y); };
    for (size_t n = 0; n < firePals().size(); ++n) {
        if (id != "flame" + std::to_string(n)) continue;
        return [t, g, stops = firePals()[n].stops](double x, double y) {
            return flame(t, x, y, g, stops);
        };
    }
    return std::nullopt;
}

}  // namespace

int runTrendSelftest(const std::string& path, std::ostream& out) {
    const auto unusable = [&] {
        out << "读不到 " << path << std::endl;
        return 2;
    };
    const platform::FileRead read = platform::readBoundedFile(path, kReferenceCap);
    if (!read) return unusable();
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(read.bytes), nullptr);
    if (!doc.isObject()) return unusable();
    const QJsonObject root = doc.object();
    if (!root.value(QStringLiteral("boards")).isObject() ||
        !root.value(QStringLiteral("cases")).isArray()) {
        return unusable();
    }
    const QJsonObject boards = root.value(QStringLiteral("boards")).toObject();
    const QJsonArray cases = root.value(QStringLiteral("cases")).toArray();

    int channels = 0, over = 0, broken = 0;
    double maxErr = 0;
    int index = 0;
    for (const QJsonValue& cv : cases) {
        ++index;
        const QJsonObject c = cv.toObject();
        const std::string id = c.value(QStringLiteral("id")).toString().toStdString();
        // A case that cannot be checked as it stands is said and counts as a
        // failure: a reference that checks nothing must not pass.
        const auto malformed = [&](const std::string& why) {
            out << "  ✗ 第 " << index << " 个用例(" << id << ")不完整:" << why << std::endl;
            ++broken;
        };
        const auto board = boardOf(boards.value(c.value(QStringLiteral("board")).toString()));
        if (!board) {
            malformed("没有这块键盘");
            continue;
        }
        if (!c.value(QStringLiteral("t")).isDouble()) {
            malformed("没有时间");
            continue;
        }
        const double t = c.value(QStringLiteral("t")).toDouble();
        std::optional<TrendFx::Aud> aud;
        if (c.contains(QStringLiteral("aud"))) {
            const auto raw = numbers(c.value(QStringLiteral("aud")));
            if (!raw || raw->size() < 20) {
                malformed("音频少于 20 个数");
                continue;
            }
            aud.emplace(std::span<const double>(*raw));
        }
        bool needsAud = false;
        const auto render = rendererOf(id, t, board->g, aud, needsAud);
        if (!render) {
            if (needsAud) {
                malformed("缺少音频");
            } else {
                out << "  ✗ 不认识的效果 " << id << std::endl;
            }
            continue;
        }
        const auto rgb = numbers(c.value(QStringLiteral("rgb")));
        if (!rgb || rgb->size() < 3 * board->keys.size()) {
            malformed("参考颜色不够");
            continue;
        }
        for (size_t i = 0; i < board->keys.size(); ++i) {
            const Rgb got = (*render)(board->keys[i].first, board->keys[i].second);
            const double mine[3] = {TrendFx::clamp(got.r), TrendFx::clamp(got.g),
                                    TrendFx::clamp(got.b)};
            for (size_t ch = 0; ch < 3; ++ch) {
                double err = std::fabs(mine[ch] - (*rgb)[3 * i + ch]) * 255;
                if (std::isnan(err)) err = 999;
                ++channels;
                maxErr = std::max(maxErr, err);
                if (err > 0.5) ++over;
            }
        }
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "潮流灯效对数:%d 个用例 %d 个通道,最大误差 %.4f/255,超 0.5/255 的 %d 个",
                  int(cases.size()), channels, maxErr, over);
    out << line << std::endl;
    const bool ok = over == 0 && broken == 0;
    out << (ok ? "全部通过" : "有失败") << std::endl;
    return ok ? 0 : 1;
}

int trendSelftestSwitchBody(const std::vector<std::string>& args) {
    std::string path = "fx.expected.json";
    const auto at = std::find(args.begin(), args.end(), "--trend-selftest");
    if (at != args.end() && at + 1 != args.end()) path = *(at + 1);
    return runTrendSelftest(path, std::cout);
}

}  // namespace ovik
