#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "boards/key_slot.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class QHBoxLayout;
class QWidget;

namespace ovik {

class KeyboardView;
class ShowChipFlow;
class ShowPickBack;
class ShowPickRow;
class ThemedLabel;

// The pop-over in which the show editor chooses one segment's effect: a
// search field, category chips, the list of effects (one entry per effect
// family, its colour variants offered as palettes), and beside it the entry
// under the cursor with a live keyboard preview, its description and its
// palette chips. The arrow keys move the cursor and step the palettes,
// Return chooses, Escape closes. Main thread.
class ShowFxPicker : public QObject {
    Q_OBJECT
  public:
    using ThumbFn = std::function<QImage(const std::string& effect)>;

    // One entry of the list: an effect, or an effect family standing for
    // its variants.
    struct Item {
        std::string group;                  // the catalogue group it is listed under
        std::string rep;                    // its first effect name
        std::optional<std::string> fam;     // the family word, if any
        std::string title;                  // the family's title, or the effect's name
        std::vector<std::string> variants;  // the effects it can stand for; never empty
    };
    // A line of the list: a group header or an entry (index into items()).
    struct Row {
        bool header = false;
        std::string title;
        int item = -1;
        bool operator==(const Row&) const = default;
    };

    // `music`: the music catalogue instead of the light one; `current`: the
    // segment's effect now; `loopSec`: the segment's length, over which the
    // preview loops (1 at least).
    ShowFxPicker(bool music, std::string current, KeySlots keys, bool mono, double loopSec,
                 ThumbFn thumb);
    ~ShowFxPicker() override;

    // Told the chosen effect, before the pop-over closes.
    std::function<void(const std::string& effect)> onPick;
    // Told after the pop-over closed, whatever closed it.
    std::function<void()> onClose;

    static constexpr int listW = 300;
    static constexpr int paneW = 300;
    static constexpr int listH = 380;
    static constexpr int contentW = 649;

    // Shows the pop-over to the right of `anchor`, the search field taking
    // the keys, the preview running.
    void show(QWidget* anchor);
    void close();
    bool shown() const;
    QSize preferredSize();

    // Writes the content in a chosen state as a PNG: a category, a query,
    // the entry under the cursor (by a variant's name or an entry's title),
    // a palette of it, the preview's moment (SNAP_SHOW_T wins when it holds
    // a number). False when no file was written.
    bool snapshot(const std::string& path, const std::optional<std::string>& hover,
                  const std::optional<std::string>& query, const std::optional<std::string>& cat,
                  const std::optional<std::string>& palette, double t = 2.4);

    // Read access for the editor, the snapshot and tests.
    QWidget* view() const;
    QLineEdit* field() const { return field_; }
    QWidget* popover() const { return popover_; }
    const std::vector<Item>& items() const { return items_; }
    const std::vector<std::string>& groups() const { return groups_; }
    const std::vector<Row>& rows() const { return rows_; }
    const std::vector<ShowPickRow*>& cells() const { return cells_; }
    int cursor() const { return cursor_; }
    const std::optional<std::string>& cat() const { return cat_; }
    const std::map<std::string, std::string>& famPick() const { return famPick_; }
    const std::optional<std::string>& active() const { return active_; }
    ShowChipFlow* catFlow() const { return catFlow_; }
    ShowChipFlow* palFlow() const { return palFlow_; }
    KeyboardView* preview() const { return kv_; }
    QLabel* countLabel() const;
    QLabel* nameLabel() const;
    QLabel* metaLabel() const;
    QLabel* descLabel() const;
    QLabel* paletteHead() const;
    QWidget* badgeBox() const { return badgeBox_; }
    QScrollArea* scroll() const { return scroll_; }
    QLabel* emptyLabel() const { return empty_; }
    // The active effect of an entry: its family's chosen palette, else its
    // first effect.
    std::string activeName(int item) const;

    // The commands of the search field's keys, as the keys give them:
    // handled or left to the field.
    bool command(int key);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build();
    void reload();
    void fill(ShowPickRow& row, int item);
    void setCursor(int row, bool scroll, bool center);
    void move(int delta);
    void pickRow(int row);
    void showEntry(int item);
    void previewPalette(int item, const std::string& name);
    bool cyclePalette(int delta);
    void refreshMeta(int item);
    void showActive(const std::string& name);
    void renderFrame(std::optional<double> at = std::nullopt);
    void chooseCategory(const std::optional<std::string>& cat);
    void popoverClosed();
    void layoutContent();
    std::string query() const;

    const bool music_;
    const std::string current_;
    const KeySlots keys_;
    const bool mono_;
    const double loopSec_;
    const ThumbFn thumbFn_;

    std::vector<Item> items_;
    std::vector<std::string> groups_;
    std::optional<std::string> cat_;
    std::vector<Row> rows_;
    std::vector<ShowPickRow*> cells_;
    int cursor_ = -1;
    std::map<std::string, std::string> famPick_;
    int shownItem_ = -1;
    std::optional<std::string> active_;
    double t0_ = 0;
    QPoint lastMouse_{-1000000000, -1000000000};

    ShowPickBack* view_ = nullptr;
    QLineEdit* field_ = nullptr;
    ShowChipFlow* catFlow_ = nullptr;
    ShowChipFlow* palFlow_ = nullptr;
    QWidget* listDoc_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* empty_ = nullptr;
    ThemedLabel* countL_ = nullptr;
    ThemedLabel* hintL_ = nullptr;
    KeyboardView* kv_ = nullptr;
    ThemedLabel* nameL_ = nullptr;
    ThemedLabel* metaL_ = nullptr;
    ThemedLabel* descL_ = nullptr;
    ThemedLabel* palHead_ = nullptr;
    QWidget* badgeBox_ = nullptr;
    QHBoxLayout* badgeLayout_ = nullptr;
    QWidget* pane_ = nullptr;
    QWidget* vSep_ = nullptr;
    QWidget* hSep_ = nullptr;
    QTimer* timer_ = nullptr;
    QPointer<QWidget> popover_;
};

}  // namespace ovik
