/*
 * Hides discarded documents at once and deletes their widgets in batches from zero-delay timers
 * until the queue is empty.
 */
#include "lights/doc_graveyard.h"

#include <QLayout>
#include <QTimer>
#include <QWidget>

namespace ovik {

void DocGraveyard::take(QWidget* doc) {
    doc->hide();
    delete doc->layout();
    docs_.emplace_back(doc);
    // A longer queue already has a turn pending, so only the first document schedules one.
    if (docs_.size() == 1) QTimer::singleShot(0, &turns_, [this] { bury(); });
}

void DocGraveyard::bury() {
    int budget = kBatch;
    while (!docs_.empty() && budget > 0) {
        QWidget* old = docs_.front();
        if (old == nullptr) {
            docs_.pop_front();
            continue;
        }
        const auto children = old->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        qsizetype i = 0;
        for (; i < children.size() && budget > 0; ++i, --budget) delete children[i];
        // Children remain, so the document stays in front for the next turn.
        if (i < children.size()) break;
        delete old;
        docs_.pop_front();
    }
    if (!docs_.empty()) QTimer::singleShot(0, &turns_, [this] { bury(); });
}

}  // namespace ovik
