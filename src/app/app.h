#pragma once

#include <QIcon>
#include <QObject>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace ovik {

// The application object of the normal start: owns what lives as long as the
// process, above all the tray item and its menu. Created once by main() before
// the event loop starts; its launch sequence runs once the loop is up.
class App final : public QObject {
    Q_OBJECT

  public:
    explicit App(QObject* parent = nullptr);
    ~App() override;

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The launch sequence. Runs once, on the main thread, from the event loop.
    void applicationDidFinishLaunching();

    // Rebuilds the menu's items from scratch.
    void rebuild();

    // The tray item; null before the launch sequence made it.
    QSystemTrayIcon* item() const { return item_; }
    // The tray menu. It exists from construction on so that it can be built
    // and inspected whether or not the desktop offers a tray.
    QMenu* menu() const { return menu_.get(); }

    // The application's own icon: a ring with a dot in its centre, drawn in
    // the text colour of the desktop's palette so it reads on the tray.
    static QIcon ovikIcon();

  private:
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* item_ = nullptr;
    bool launched_ = false;
};

}  // namespace ovik
