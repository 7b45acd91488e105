#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>

namespace ovik {

// A pop-over: a small window of its own beside a rectangle of another view,
// holding one content view. While transient a click anywhere outside it
// closes it; while sticky (a panel of its content runs) it stays. It never
// takes a key event away from a running key capture. Main thread only.
class KMPopover : public QWidget {
    Q_OBJECT
  public:
    explicit KMPopover(QWidget* parent = nullptr);
    ~KMPopover() override;

    // Replaces the content (the old one is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    bool transient() const { return transient_; }
    void setTransient(bool on) { transient_ = on; }

    // Shows it under `rect` of `anchor` (view coordinates), or above when
    // there is no room below on the screen.
    void showRelativeTo(const QRectF& rect, QWidget* anchor);
    // Closes it, as a click outside does.
    void performClose();
    bool shown() const { return isVisible(); }

    // Told when it closes (not when it is replaced).
    std::function<void()> onClose;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    QPointer<QWidget> content_;
    bool transient_ = true;
    bool watching_ = false;
};

}  // namespace ovik
