#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "keymap/km_macro_chips.h"
#include "ui/color_well.h"
#include "ui/theme.h"

class QHBoxLayout;

namespace ovik {

class ThemedLabel;

// The hand-drawn controls of the keymap windows. Each draws itself in the
// theme's colours, reports what the user did through a callback, and
// repaints when a value it shows changes; setting a value from code never
// calls the callback. None of them takes the keyboard focus.

// The text without the blanks and tabs at both ends; line breaks are kept.
QString kmTrimmedKeepBreaks(const QString& s);

// A label in a theme colour: `wrap` makes it break lines.
ThemedLabel* kmLabel(const QString& text, Theme::Color color, double points,
                     QFont::Weight weight = QFont::Normal, bool wrap = false);

// A plain widget laid out as a row without margins, and that row.
QWidget* kmRow(int spacing, QWidget* parent = nullptr);
QHBoxLayout* kmRowLayout(QWidget* row);

// A capsule of segments, one of them selected.
class KMPillSeg : public QWidget {
    Q_OBJECT
  public:
    explicit KMPillSeg(QStringList titles, QWidget* parent = nullptr);

    const QStringList& titles() const { return titles_; }
    void setTitles(QStringList titles);
    int selectedSegment() const { return selected_; }
    void setSelectedSegment(int index);
    // The new index after a click changed it.
    std::function<void(int)> onChange;

    // Segment i's rectangle at the current height.
    QRectF segmentRect(int i) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    double segmentWidth(int i) const;
    QStringList titles_;
    int selected_ = 0;
};

// A borderless text button with a hover fill; it acts when the mouse comes
// up inside it.
class KMTextButton : public QWidget {
    Q_OBJECT
  public:
    KMTextButton(const QString& title, std::function<void()> onClick, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    std::function<void()> onClick;
    // The title in the secondary colour instead of the accent.
    bool destructive = false;
    bool hovered() const { return hover_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    QString title_;
    bool hover_ = false;
};

// One key cap showing a key's name; while recording it asks for a key and
// blinks.
class KMKeycap : public QWidget {
    Q_OBJECT
  public:
    explicit KMKeycap(QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    bool recording() const { return recording_; }
    // A change restarts the blink; the same value again does nothing.
    void setRecording(bool on);
    std::function<void()> onClick;
    // The blink's timer runs (only while recording).
    bool blinking() const { return timer_ != nullptr; }
    bool dim() const { return dim_; }

    // The text shown: the title, or the prompt while recording.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    void pulse();
    QString title_;
    bool recording_ = false;
    QPointer<QTimer> timer_;
    bool dim_ = false;
};

// An on/off switch; a click flips it.
class KMToggle : public QWidget {
    Q_OBJECT
  public:
    explicit KMToggle(QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on);
    std::function<void(bool)> onChange;

    QSize sizeHint() const override { return {38, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    bool on_ = true;
};

// A pop-up menu button: shows the selected entry and offers them all.
class KMMenuButton : public QWidget {
    Q_OBJECT
  public:
    explicit KMMenuButton(QWidget* parent = nullptr);

    const QStringList& items() const { return items_; }
    void setItems(QStringList items);
    int selected() const { return selected_; }
    void setSelected(int index);
    // The picked index, when it differs from the shown one.
    std::function<void(int)> onChange;
    // When set, a click calls it instead of opening the menu.
    std::function<void()> onOpen;

    // The menu of the last click while it is open; none otherwise.
    QMenu* openMenu() const { return menu_; }
    // The action of a menu entry: its index is the entry's.
    void pick(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    QString shownTitle() const;
    QStringList items_;
    int selected_ = 0;
    QPointer<QMenu> menu_;
};

// A colour well drawn as a small dot; a click opens the shared colour panel
// as any well does.
class KMDotWell : public ColorWell {
    Q_OBJECT
  public:
    explicit KMDotWell(QWidget* parent = nullptr);
    int tag = 0;

    // Whether the dot gets an outline: near white, which the plain dot would
    // lose against a light background.
    static bool nearWhite(const QColor& c);
    // A 12 x 12 box holding the well, centred, for lining the dot up with
    // text in stacks.
    QWidget* boxed();

    QSize sizeHint() const override { return {16, 16}; }

  protected:
    void paintEvent(QPaintEvent* e) override;
};

// A rounded panel, optionally tinted.
class KMCard : public QWidget {
    Q_OBJECT
  public:
    explicit KMCard(QWidget* parent = nullptr);
    std::optional<Theme::Color> tint() const { return tint_; }
    void setTint(std::optional<Theme::Color> tint);

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    std::optional<Theme::Color> tint_;
};

// A status label with a coloured dot.
class KMDotLabel : public QWidget {
    Q_OBJECT
  public:
    explicit KMDotLabel(QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    Theme::Color dot = Theme::systemGreen();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    QString text_;
};

// The steps of a macro as a wrapping row of chips, one per key or key
// combination. The chip under the pointer shows a small badge on its
// top-right corner; a click on the badge asks the owner to delete the chip's
// steps (the view itself changes nothing). The owner sizes the view from
// layoutHeight().
class KMChipsView : public QWidget {
    Q_OBJECT
  public:
    explicit KMChipsView(QWidget* parent = nullptr);

    const std::vector<KMMacro::Chip>& chips() const { return chips_; }
    // Replaces the chips; the hover goes back to forceHover.
    void setChips(std::vector<KMMacro::Chip> chips);
    // The steps [lower, upper) of the chip whose badge was clicked.
    std::function<void(size_t lower, size_t upper)> onDelete;
    // A chip drawn hovered while the pointer is elsewhere (snapshots).
    std::optional<int> forceHover() const { return forceHover_; }
    void setForceHover(std::optional<int> index);
    // The chip drawn hovered now.
    std::optional<int> hover() const { return hover_; }

    // The chips' rectangles at a width, and the height they need there.
    std::vector<QRectF> chipRects(double width) const;
    double layoutHeight(double width) const;
    // The badge of a chip, and where a click counts as on it.
    static QRectF badgeRect(const QRectF& chip);
    static QRectF badgeHitRect(const QRectF& chip);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    bool named(std::optional<int> index) const;
    std::vector<KMMacro::Chip> chips_;
    std::optional<int> forceHover_;
    std::optional<int> hover_;
};

// The plain window background of the keymap windows.
class KMBackground : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace ovik
