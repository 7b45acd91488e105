#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovik {

// A thin bar that previews a colour list as a smooth gradient (hue the short
// way round, saturation and value straight). Blank with fewer than two
// readable colours.
class GradBar : public QWidget {
    Q_OBJECT
  public:
    explicit GradBar(QWidget* parent = nullptr);

    const std::vector<std::string>& hexes() const { return hexes_; }
    // Repaints only when the list changes.
    void setHexes(std::vector<std::string> hexes);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<std::string> hexes_;
};

// The palette strip of the lights page: the palette's colours side by side
// (a rainbow when there are none) with an optional dark label pill; with a
// label it is clickable and reports a release inside through `onClick`.
class SwatchView : public QWidget {
    Q_OBJECT
  public:
    explicit SwatchView(QWidget* parent = nullptr);

    const std::vector<std::string>& hexes() const { return hexes_; }
    void setHexes(std::vector<std::string> hexes);
    const std::optional<QString>& label() const { return label_; }
    void setLabel(std::optional<QString> label);

    std::function<void()> onClick;

    QSize sizeHint() const override { return QSize(0, 34); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::vector<std::string> hexes_;
    std::optional<QString> label_;
};

// The note box in place of the swatch when an effect's colours are fixed: a
// symbol, a title and a dimmer note on one line. With `onClick` set it is
// clickable: a release inside reports.
class FixedPaletteView : public QWidget {
    Q_OBJECT
  public:
    explicit FixedPaletteView(QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& name);
    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    const QString& note() const { return note_; }
    void setNote(const QString& note);

    std::function<void()> onClick;

    QSize sizeHint() const override { return QSize(0, 34); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

  private:
    void syncCursor();

    QString symbol_ = QStringLiteral("lock.fill");
    QString title_;
    QString note_;
};

// The colours of a palette strip: each text loses its first character and
// the rest reads as hexadecimal; texts that do not read are skipped.
std::vector<QColor> swatchColors(const std::vector<std::string>& hexes);

}  // namespace ovik
