#pragma once

#include <QObject>
#include <QPointer>
#include <deque>

class QWidget;

namespace ovik {

// Documents taken out of a list, deleted a batch of children a turn of the
// event loop, oldest first: a thousand rows deleted at once would hold the
// GUI thread, and the row whose signal took its list out may be among them.
// Main thread; its turns end with it.
class DocGraveyard {
  public:
    // Children deleted a turn.
    static constexpr int kBatch = 100;

    // Takes `doc` (already out of its list, with no parent) out of sight and
    // deletes it over later turns.
    void take(QWidget* doc);

  private:
    void bury();

    QObject turns_;  // the context of the turns still to come
    std::deque<QPointer<QWidget>> docs_;
};

}  // namespace ovik
