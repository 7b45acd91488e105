#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;

namespace ovik {

// The About window: the program's icon, name and version, a line of
// credits and a row of links, the first of which starts the update check.
class AboutWindow final : public QWidget {
    Q_OBJECT

  public:
    // Shows the window in front, its texts built afresh. A click on a link
    // hands the link's URL to `openLink`. Main thread.
    static AboutWindow& show(std::function<void(const QString& url)> openLink);
    // The window while it is open.
    static AboutWindow* current();

    // The label of the link row.
    QLabel* links() const { return links_; }

  private:
    AboutWindow();
    void build();
    void recolour();

    std::function<void(const QString&)> openLink_;
    QLabel* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* motto_ = nullptr;
    QLabel* blurb_ = nullptr;
    QLabel* links_ = nullptr;
};

}  // namespace ovik
