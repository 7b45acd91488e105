#include "devtools/f98_sheet.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <iostream>
#include <memory>

#include "app/f98_preview.h"
#include "boards/key_map.h"
#include "devtools/sheet_writer.h"

namespace ovik {

QImage f98ModeSheet(const F98Onboard& saved) {
    using namespace f98sheet;
    const int n = F98Onboard::modeCount;
    const int height = rowHeight * n + margin;
    QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(Qt::white);
    for (int i = 1; i <= n; ++i) {
        // Rows are laid out from the bottom edge up: row i's pictures span
        // H − 83·i to H − 83·i + 75, measured upwards.
        const int bottomY = height - rowHeight * i;
        const int top = height - bottomY - pictureH;
        const auto& name = F98Onboard::modes()[size_t(i - 1)].zh;
        // The label's first line sits 29.5 points above the row's bottom.
        p.drawText(QPointF(12, height - (bottomY + 29.5)),
                   QString::fromUtf8(name.data(), qsizetype(name.size())));
        F98Onboard rec = saved;
        rec.mode = i;
        rec.bright = F98Onboard::levelMax;
        for (int c = 0; c < moments; ++c) {
            const Frame frame = F98Sim::frame(rec, momentTime(c));
            const QImage pic = KeyMap::thumbnail(frame, KeyMap::f98(), QSize(pictureW, pictureH));
            p.drawImage(QRect(pictureX + pictureStep * c, top, pictureW, pictureH), pic);
        }
    }
    p.end();
    return sheet;
}

int f98SimsSwitchBody(const std::vector<std::string>& args) {
    const auto at = std::find(args.begin(), args.end(), "--f98-sims");
    if (at == args.end() || at + 1 == args.end()) return 0;
    const std::string path = *(at + 1);
    // Text needs a GUI application; the sheet is drawn off screen, so none
    // that needs a display.
    const auto gui = offscreenGui();
    if (!writePng(f98ModeSheet(F98Onboard::saved()), path)) {
        // A picture that is not there is not a finished run.
        std::cerr << "F98 灯效示意图写不进 " << path << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace ovik
