#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>

class QMenu;

namespace ovik {

// A read-only capsule with a short text (the tag beside the effect's name).
// Draws nothing while its text is empty.
class ChipView : public QWidget {
    Q_OBJECT
  public:
    explicit ChipView(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    const QFont& chipFont() const { return font_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QFont font_;
};

// The keyboard tag of a page header: a capsule with a connection dot and the
// keyboard's name. With a menu provider it shows a chevron and pops the
// keyboard-switch menu up below itself on a press.
class DeviceTagView : public QWidget {
    Q_OBJECT
  public:
    // Builds the menu to show; the tag owns it until it closes.
    using MenuProvider = std::function<QMenu*()>;

    explicit DeviceTagView(QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    bool online() const { return online_; }
    void setOnline(bool on);
    bool hasMenu() const { return bool(menuProvider_); }
    void setMenuProvider(MenuProvider provider);

    // The menu shown by the last press, while it is open.
    QMenu* openMenu() const { return menu_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QString text_;
    bool online_ = false;
    MenuProvider menuProvider_;
    QMenu* menu_ = nullptr;
};

}  // namespace ovik
