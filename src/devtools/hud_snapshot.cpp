// The HUD drawn into a picture without a screen: the "--hud-snapshot"
// switch and its sample contents.
#include "devtools/hud_snapshot.h"

#include <unistd.h>

#include <QPainter>
#include <QSaveFile>
#include <algorithm>

namespace ovik {

QImage hudSnapshotImage(const KMHUDInfo& info, bool dark) {
    QImage img(676, 240, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is made, so drawing is in points: the page is 338 x 120 and the
    // 24-point margin leaves 290 x 72 for the panel.
    img.setDevicePixelRatio(2);
    const float page = dark ? 0.0f : 0.85f;
    img.fill(QColor::fromRgbF(page, page, page));
    KMHUDView view;
    view.setInfo(info);
    view.drawBackdrop = true;
    view.darkOverride = dark;
    QPainter p(&img);
    p.translate(24, 24);
    view.paintOn(p);
    p.end();
    return img;
}

bool hudSnapshot(const KMHUDInfo& info, const std::string& path, bool dark) {
    const QImage img = hudSnapshotImage(info, dark).convertToFormat(QImage::Format_RGBA8888);
    // Written whole or not at all.
    QSaveFile file(QString::fromStdString(path));
    // Each step runs only if the one before succeeded, so a picture that failed to encode is never
    // committed over an existing file.
    const bool written = file.open(QIODevice::WriteOnly) && img.save(&file, "PNG") && file.commit();
    if (!written) {
        // Built before the cancelling, so that it reports the failure itself.
        const std::string line =
            "截图写入失败: " + path + ": " + file.errorString().toStdString() + "\n";
        file.cancelWriting();
        // A message that can't be written changes nothing; the caller still gets false.
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    }
    return written;
}

KMHUDInfo hudDemo(const std::string& kind) {
    if (kind == "fav")
        return KMHUDInfo::text("收藏 3 / 8 · F98Pro V3", "star.fill", "霓光频谱", "流彩");
    if (kind == "sat") {
        return KMHUDInfo::bar("饱和度 · F98Pro V3", 0.8, "drop", "drop.fill", 20, "80%");
    }
    if (kind == "pause") {
        return KMHUDInfo::text("F98Pro V3", "pause.fill", "已暂停", "画面定格,再按一次接着播");
    }
    return KMHUDInfo::bar("亮度 · F98Pro V3", 0.35, "sun.min", "sun.max", 20, "70%");
}

std::optional<int> runHudSnapshotSwitch(const std::vector<std::string>& args,
                                        const std::function<const char*(const char*)>& env) {
    const auto at = std::find(args.begin(), args.end(), "--hud-snapshot");
    if (at == args.end()) return std::nullopt;
    // Both the sample name and the path have to follow; anything after them is ignored.
    if (args.end() - at < 3) {
        // Passed over for the keymap snapshot when that one is there.
        if (std::find(args.begin(), args.end(), "--keymap-snapshot") != args.end()) {
            return std::nullopt;
        }
        const std::string line = "--hud-snapshot 需要参数: 样例名和输出图片路径\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        return 2;
    }
    // Only the presence of SNAP_LIGHT counts, so an empty value or "0" gives the light page as
    // well. With no `env` function the picture is dark.
    const bool dark = !env || env("SNAP_LIGHT") == nullptr;
    return hudSnapshot(hudDemo(*(at + 1)), *(at + 2), dark) ? 0 : 1;
}

}  // namespace ovik
