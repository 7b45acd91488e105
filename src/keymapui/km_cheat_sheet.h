#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "keymap/km_config.h"

class QScrollArea;

namespace ovik {

// What a keyboard's Fn layer does, read-only: one row per key (its cap and
// its action's title) in sections by kind of lighting command, then every
// other action; keys of the recommended set first, in that set's order.
// Built once from the layer it was given.
class KMCheatSheet : public QWidget {
    Q_OBJECT
  public:
    KMCheatSheet(const KMActionMap& fn, int64_t layerKey, QWidget* parent = nullptr);

    struct Row {
        int64_t usage = 0;
        KMAction action;
    };
    struct Section {
        std::string title;
        std::vector<Row> rows;
    };
    // The sections that hold rows, in order, each sorted.
    static std::vector<Section> sections(const KMActionMap& fn);
    const std::vector<Section>& shown() const { return shown_; }
    QScrollArea* scroll() const { return scroll_; }
    QWidget* document() const { return doc_; }

  private:
    std::vector<Section> shown_;
    QScrollArea* scroll_ = nullptr;
    QWidget* doc_ = nullptr;
};

}  // namespace ovik
