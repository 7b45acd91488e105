#include "k20/dot_image.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ovik {

std::optional<DotImage::Loaded> DotImage::load(const std::filesystem::path& file, Fit fit,
                                               bool alpha) {
    const QString path = QString::fromStdString(file.string());
    const QFileInfo info(path);
    // Only a regular file of a sane size; a pipe or a huge file would hang
    // or swamp the reader.
    if (!info.isFile() || info.size() > maxFileBytes) {
        return std::nullopt;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return std::nullopt;
    const bool gif = reader.format() == "gif";
    Loaded out;
    bool first = true;
    for (int i = 0; i < maxFrames; ++i) {
        QImage image;
        const bool read = reader.read(&image);
        if (first) {
            // The first frame's delay counts for every frame.
            first = false;
            if (read && gif) {
                const int ms = reader.nextImageDelay();
                out.delay = ms < 21 ? 20 : ms;
            }
        }
        if (!read || image.isNull()) {
            if (!reader.canRead()) break;
            continue;
        }
        out.frames.push_back(render(image, fit, alpha));
        if (!reader.canRead() || reader.imageCount() == i + 1) break;
    }
    if (out.frames.empty()) return std::nullopt;
    return out;
}

DotImage::Gray DotImage::render(const QImage& image, Fit fit, bool alpha) {
    QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        QRectF target(0, 0, w, h);
        if (fit != Fit::stretch && image.width() > 0 && image.height() > 0) {
            const double sx = double(w) / image.width();
            const double sy = double(h) / image.height();
            const double s = fit == Fit::fit ? std::min(sx, sy) : std::max(sx, sy);
            const double dw = s * image.width(), dh = s * image.height();
            target = QRectF((w - dw) / 2, (h - dh) / 2, dw, dh);
        }
        p.drawImage(target, image);
    }
    Gray g(dots, 0.0f);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = row[x];
            g[size_t(y) * w + x] =
                alpha ? float(qAlpha(c)) / 255.0f
                      : float(0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c)) / 255.0f;
        }
    }
    return g;
}

DotImage DotImage::make(const std::vector<Gray>& frames, int delay, bool dither, bool invert,
                        float threshold) {
    DotImage out;
    out.delay = delay;
    for (const Gray& src : frames) {
        Gray v = src;
        v.resize(dots, 0.0f);
        if (invert) {
            for (float& f : v) f = 1.0f - f;
        }
        Dots d(dots, false);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                const bool lit = v[i] >= threshold;
                d[i] = lit;
                if (!dither) continue;
                const float e = lit ? v[i] - 1.0f : v[i];
                const auto spread = [&](int dx, int dy, float part) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || nx >= w || ny >= h) return;
                    v[size_t(ny) * w + nx] += e * part;
                };
                spread(1, 0, 7.0f / 16);
                spread(-1, 1, 3.0f / 16);
                spread(0, 1, 5.0f / 16);
                spread(1, 1, 1.0f / 16);
            }
        }
        out.frames.push_back(std::move(d));
    }
    return out;
}

DotImage::Paged DotImage::paged(const Dots& frame) {
    Paged out{};
    for (int p = 0; p < 4; ++p) {
        for (int x = 0; x < w; ++x) {
            uint8_t b = 0;
            for (int k = 0; k < 8; ++k) {
                const size_t i = size_t(8 * p + k) * w + x;
                if (i < frame.size() && frame[i]) b |= uint8_t(1u << k);
            }
            out[size_t(p) * w + x] = b;
        }
    }
    return out;
}

QImage DotImage::preview(size_t frame, QColor color) const {
    QImage img(768, 96, QImage::Format_RGB32);
    img.fill(Qt::black);
    if (frames.empty()) return img;
    const Dots& d = frames[std::min(frame, frames.size() - 1)];
    QPainter p(&img);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (d[size_t(y) * w + x]) p.fillRect(3 * x, 3 * y + 1, 2, 2, color);
        }
    }
    return img;
}

bool DotImage::looksLight(const Gray& frame) {
    if (frame.empty()) return false;
    double sum = 0;
    for (float f : frame) sum += f;
    return sum / double(frame.size()) > 0.5;
}

}  // namespace ovik
