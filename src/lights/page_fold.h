#pragma once

// The effect table's motion: a group folding open or shut with its chevron
// turning, and the list fading in after a filter change. It owns the fold
// under way, the fade and the timer that steps them, which runs only while
// something moves. The list moves only on a real screen; off screen every
// change takes effect at once. Main thread only.

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lights/page_list.h"

class QListWidget;
class QTimer;
class QWidget;

namespace ovik::page {

// What the motion asks of its column.
struct MotionHost {
    // The rows of the table's lines, one per line.
    std::function<const std::vector<Row>&()> rows;
    // Rebuilds the table's lines, keeping the scroll and the selection.
    std::function<void()> rebuild;
    // The page clock's time, in seconds.
    std::function<double()> now;
    // The page's flag that its controls are being set by the page itself:
    // a fold holds it while it runs, and nothing moves while it is set.
    bool* snapping = nullptr;
};

class ListMotion final : public QObject {
  public:
    explicit ListMotion(MotionHost host);
    ~ListMotion() override;

    // The window whose screen decides whether the list moves, and the table.
    void attach(QWidget* win, QListWidget* table);

    // Tests force the motion on or off; none: as the screen decides.
    void force(std::optional<bool> on) { override_ = on; }
    bool enabled() const;
    // One step of the running motion at the page clock's time.
    void step();

    // Shows a group's new collapsed state in the table: with motion the
    // rows of a closing group fade out before the rebuild drops them, those
    // of an opening one come in at once and fade in; without, the table is
    // rebuilt at once. A fold still running ends first.
    void fold(const std::string& title, bool closing);
    // Before a filter change rebuilds the table: with motion the new list
    // starts transparent (true); without, a fade still running ends.
    [[nodiscard]] bool beginFade();
    // After that rebuild: the list fades in.
    void runFade();

    struct FoldState {
        std::string title;
        bool closing = false;
        double alpha = 1;  // of the group's rows
        double turn = 0;   // chevron, degrees counter-clockwise from pointing down
    };
    std::optional<FoldState> foldState() const;
    // The list's opacity while it fades in; 1 at rest.
    double listFade() const { return listFade_; }

  private:
    bool snapping() const { return *host_.snapping; }
    void finishFold();
    void start();

    MotionHost host_;
    QWidget* win_ = nullptr;
    QListWidget* table_ = nullptr;

    // The fold under way: header title, direction, start time, the rows.
    struct Fold {
        std::string title;
        bool closing = false;
        double start = 0;
        int first = 0, count = 0;
    };
    std::optional<Fold> fold_;
    std::optional<double> fadeStart_;
    double listFade_ = 1;
    QTimer* timer_ = nullptr;
    std::optional<bool> override_;
};

}  // namespace ovik::page
