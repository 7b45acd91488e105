#include "devtools/zoneshow_selftest.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "zones/zone_shows.h"
#include "devtools/self_test.h"
#include "effects/reactive_effect.h"
#include "light_show/light_show_store.h"
#include "platform/files/settings.h"
#include "presets/preset_codec.h"

namespace ovik {

namespace {

constexpr const char* kStoreKey = "lights.shows.selftest";

// The preset file of one zoned effect, as an export writes it.
QByteArray file(const CustomDef& def) {
    OvikPreset p;
    p.name = def.name;
    p.created = "2026-11-09T00:00:00Z";
    p.base.kind = "custom";
    p.base.effect = def.name;
    p.custom = def;
    return PresetCodec::encode({p}, "selftest", true);
}

struct Loaded {
    std::optional<CustomDef> def;
    std::vector<std::string> notes;
};

// A preset file read as an import reads it, with the shows it carries
// installed.
Loaded load(const QByteArray& data, std::ostream& out) {
    auto r = PresetCodec::decode(
        data, {}, {}, [](const std::string&) { return true; }, ZoneShows::zoneKnownForImport);
    const auto* res = std::get_if<PresetCodec::ImportResult>(&r);
    if (res == nullptr) return {};
    std::vector<CustomDef> defs;
    for (const auto& p : res->presets) {
        if (p.custom) defs.push_back(*p.custom);
    }
    Loaded l;
    const int installed = ZoneShows::install(data, defs, l.notes);
    std::string joined;
    for (size_t i = 0; i < l.notes.size(); ++i) joined += (i ? " / " : "") + l.notes[i];
    out << "  新装 " << installed << " 场; " << joined << std::endl;
    if (!defs.empty()) l.def = defs.front();
    return l;
}

std::string zoneEffect(const Loaded& l, size_t zone) {
    if (!l.def || zone >= l.def->zones.size()) return {};
    return l.def->zones[zone].effect;
}

CustomDef::Zone zone(const std::string& name, int64_t key, const std::string& effect) {
    CustomDef::Zone z;
    z.name = name;
    z.keys = {CustomDef::KeyId::hid(key)};
    z.effect = effect;
    z.speed = 1.0;
    return z;
}

// Starts this program again on the isolated store key and answers its status.
int runIsolated() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "OVIK_SHOWS_KEY=", 15) != 0) env.emplace_back(*e);
    }
    env.push_back(std::string("OVIK_SHOWS_KEY=") + kStoreKey);
    std::vector<char*> envp;
    for (auto& kv : env) envp.push_back(kv.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char name[] = "ovik";
    char flag[] = "--zoneshow-selftest";
    char* argv[] = {name, flag, nullptr};
    std::cout.flush();
    pid_t pid = -1;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) {
        std::cerr << "分区选灯光秀自测没能在隔离的存储上启动" << std::endl;
        return 1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int runZoneShowSelftest(std::ostream& out) {
    SelfTest t(out, "分区选灯光秀导入导出自测全部通过", "失败 ", " 项", SelfTest::Form::word);
    auto& settings = platform::settings();
    settings.remove(kStoreKey);
    // An empty store of its own, left as empty as it was found.
    std::error_code ec;
    std::filesystem::remove(LightShowStore::file(), ec);

    ShowDef test;
    test.name = "测试秀X";
    test.segs = {{"流星破晓", 10}, {"星门跃迁", 8}};
    const std::string X = LightShowStore::put(test, std::nullopt).value_or("");
    const std::string showFx = LightShowStore::prefix + X;
    CustomDef def;
    def.name = "自测分区";
    def.rest = "dim";
    def.restColor = "#000000";
    def.zones = {zone("a", 4, showFx),
                 zone("b", 5, std::string(LightShowStore::prefix) + "星河漫游"),
                 zone("c", 6, std::string(LightShowStore::prefix) + "根本没有的秀"),
                 zone("d", 7, "波浪·彩虹")};

    CustomDef plain = def;
    plain.zones = {def.zones[3]};
    t.check(ZoneShows::embed(file(plain), {plain}) == file(plain), "没用到秀的文件一字不差");

    const QByteArray E = ZoneShows::embed(file(def), {def});
    const QJsonObject carried = QJsonDocument::fromJson(E).object().value("shows").toObject();
    t.check(carried.value("shows").toArray().size() == 2 &&
                carried.value("ovik").toString() == "lightshow",
            "导出带上 2 场秀(测试秀X + 星河漫游)");

    const size_t before = LightShowStore::shows().size();
    const Loaded same = load(E, out);
    t.check(LightShowStore::shows().size() == before && zoneEffect(same, 0) == showFx,
            "本机已有同内容的秀:直接用,不新装");
    t.check(same.def && same.def->zones.size() == 4 &&
                zoneEffect(same, 2) == std::string(LightShowStore::prefix) + "根本没有的秀",
            "缺少的秀:块保留");

    LightShowStore::remove(X);
    ShowDef other;
    other.name = X;
    other.segs = {{"矩阵解码", 12}};
    (void)LightShowStore::put(other, std::nullopt);
    const Loaded clash = load(E, out);
    const auto copy = LightShowStore::def(X + " (2)");
    t.check(zoneEffect(clash, 0) == showFx + " (2)" && copy && copy->segs.size() == 2,
            "撞名:装成「" + X + " (2)」,块改指向它");
    t.check(zoneEffect(clash, 1) == std::string(LightShowStore::prefix) + "星河漫游",
            "内置秀照旧用本机的");
    t.check(std::ranges::any_of(
                clash.notes,
                [](const std::string& n) { return n.find("根本没有的秀") != std::string::npos; }),
            "缺少的秀记一句");
    settings.remove(kStoreKey);
    (void)LightShowStore::flush();
    std::filesystem::remove(LightShowStore::file(), ec);

    for (const auto& show : ShowCore::builtins()) {
        std::vector<std::string> missing;
        for (const auto& seg : show->segs) {
            bool found = false;
            for (const auto* list : {&ReactiveEffect::all(), &ReactiveEffect::ambientAll()}) {
                for (const auto& e : *list) {
                    if (e.name != seg.effect) continue;
                    found = found || (show->music ? e.music : e.ambient && !e.music);
                }
            }
            if (!found) missing.push_back(seg.effect);
        }
        std::string label =
            "默认节目「" + show->name + "」" + std::to_string(show->segs.size()) + " 段都找得到";
        if (!missing.empty()) {
            label += ",缺 [";
            for (size_t i = 0; i < missing.size(); ++i) {
                label += (i ? ", \"" : "\"") + missing[i] + "\"";
            }
            label += "]";
        }
        t.check(missing.empty(), label);
        if (show->fixed) {
            t.check(ShowCore::transIndex(show->trFixed) >= 0 && show->trSec >= ShowCore::minTr &&
                        show->trSec <= ShowCore::maxTr,
                    "默认节目「" + show->name + "」固定过渡 " + show->trFixed + " " +
                        ShowCore::withDecimal(show->trSec) + " 秒");
        }
    }
    return t.finish();
}

int zoneshowSelftestSwitchBody(const std::vector<std::string>&) {
    const char* key = std::getenv("OVIK_SHOWS_KEY");
    if (key == nullptr || std::string(key) != kStoreKey) return runIsolated();
    return runZoneShowSelftest(std::cout);
}

}  // namespace ovik
