#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <map>
#include <vector>

namespace ovik::testing_support {

// What a view drew, read from its picture: the lines of ink (rows of
// pixels that differ from the picture's commonest colour), each with its
// left and right ends, in device-independent pixels.
struct InkLine {
    int top = 0, bottom = 0;  // rows, inclusive
    int left = 0, right = 0;  // columns, inclusive
    int width() const { return right - left + 1; }
};

inline QImage picture(QWidget* w) {
    return w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

inline std::vector<InkLine> inkLines(const QImage& img) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) ++counts[img.pixel(x, y)];
    }
    QRgb bg = 0;
    int most = -1;
    for (const auto& [c, n] : counts) {
        if (n > most) most = n, bg = c;
    }
    const QColor b = QColor::fromRgba(bg);
    auto inked = [&](int x, int y) {
        const QColor c = QColor::fromRgba(img.pixel(x, y));
        return std::abs(c.red() - b.red()) + std::abs(c.green() - b.green()) +
                   std::abs(c.blue() - b.blue()) + std::abs(c.alpha() - b.alpha()) >
               60;
    };
    std::vector<InkLine> out;
    bool in = false;
    for (int y = 0; y < img.height(); ++y) {
        int l = -1, r = -1;
        for (int x = 0; x < img.width(); ++x) {
            if (!inked(x, y)) continue;
            if (l < 0) l = x;
            r = x;
        }
        if (l < 0) {
            in = false;
            continue;
        }
        if (!in) out.push_back({y, y, l, r});
        in = true;
        InkLine& line = out.back();
        line.bottom = y;
        line.left = std::min(line.left, l);
        line.right = std::max(line.right, r);
    }
    // Picture ratio: report in the view's own pixels.
    const double ratio = img.devicePixelRatio();
    if (ratio != 1.0) {
        for (InkLine& l : out) {
            l.top = static_cast<int>(l.top / ratio);
            l.bottom = static_cast<int>(l.bottom / ratio);
            l.left = static_cast<int>(l.left / ratio);
            l.right = static_cast<int>(l.right / ratio);
        }
    }
    return out;
}

// The width of ink a one-line text leaves: from its first inked column to
// its last, over every line.
inline int inkWidth(QWidget* w) {
    int left = -1, right = -1;
    for (const InkLine& l : inkLines(picture(w))) {
        left = left < 0 ? l.left : std::min(left, l.left);
        right = std::max(right, l.right);
    }
    return left < 0 ? 0 : right - left + 1;
}

}  // namespace ovik::testing_support
