#pragma once

// The pop-up list that a category rail button opens while the sidebar is
// folded: a searchable list of one category's effects, driven by mouse and
// keyboard. The model is plain code; the view draws it and asks its host for
// the rows, names, thumbnails and actions. Main thread only.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lights/page_list.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace ovik {
class RailButton;
class RoundIconButton;
}  // namespace ovik

namespace ovik::page {

class CatListModel {
  public:
    explicit CatListModel(std::string key);

    const std::string key;  // the rail key that opened the list
    const std::string tab;  // the category listed: "全部" for the search key

    std::string title() const;
    std::string symbol() const;
    std::string placeholder() const;
    // What an empty list says for the raw search text.
    std::string emptyText(const std::string& rawQuery) const;
    // A header's shown name: "收藏" for the favourites, the key-press
    // marker left out.
    static std::string headerName(const std::string& title);

    // Takes new rows. The cursor goes to `target` when it is listed, else,
    // with a search text, to the first effect row, else nowhere.
    void setRows(std::vector<Row> rows, const std::optional<Row>& target, bool hasQuery);
    const std::vector<Row>& rows() const { return rows_; }
    int cursor() const { return cursor_; }
    // Whether an index names an effect row (not a header, not out of range).
    bool isEffect(int i) const;
    // Effects listed, each once even when listed twice.
    int count() const;
    // The list's height for its rows; it never shrinks while the list is open.
    double height();
    // Moves the cursor to the next effect row in that direction; leaving
    // the ends changes nothing.
    void move(int delta);
    // Puts the cursor on an effect row; anything else is ignored.
    bool setCursor(int i);

    // Whether a key press toggles the favourite under the cursor: "d" with
    // the command key alone, or "f" without modifiers while the search field
    // is empty and has no uncommitted input. A counted key is consumed only
    // while there is a cursor.
    static bool favoriteKey(const std::string& keys, bool command, bool otherModifiers,
                            bool fieldEmpty, bool composing);

  private:
    std::vector<Row> rows_;
    int cursor_ = -1;
    double floor_ = 0;
};

// What the list needs of its page.
struct CatListHost {
    std::function<std::vector<Row>(const std::string& tab, const std::string& query)> rows;
    std::function<Description(const Row&)> describe;
    std::function<QImage(const Row&)> thumb;
    std::function<std::string(const Row&)> tag;
    std::function<std::optional<Row>()> playing;
    std::function<bool(const Row&)> isFavorite;
    std::function<void(const Row&)> activate;
    std::function<void(const Row&)> toggleFavorite;
    std::function<void()> close;
    std::function<void(const std::string& tab, const std::string& query)> expand;
};

class CatRow;

// The pop-up's content: header with title and count, search field, the
// rows, and a footer with the key hints and "展开侧栏".
class CatList : public QWidget {
    Q_OBJECT

  public:
    CatList(std::string key, CatListHost host, QWidget* parent = nullptr);
    ~CatList() override;

    static constexpr int kWidth = 288;

    const CatListModel& model() const { return model_; }
    QLineEdit* field() const { return field_; }
    QLabel* countLabel() const { return countL_; }
    const std::vector<CatRow*>& cells() const { return cells_; }

    // Refills the list from the host for the field's text.
    void reload(bool resetCursor, bool keepScroll);
    // Plays the effect at an index; anything but an effect row is ignored.
    void play(int i);
    void move(int delta);
    // Draws a row as hovered; indexes out of range are ignored.
    void snapHover(int i);
    void expandTapped();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void markCursor();
    void refreshMarks();

    CatListModel model_;
    CatListHost host_;
    QLineEdit* field_ = nullptr;
    QLabel* countL_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* doc_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QWidget* emptyBox_ = nullptr;
    std::vector<CatRow*> cells_;
    bool composing_ = false;  // the field holds uncommitted input
};

// One drawn line of the list: a header, or an effect with its thumbnail,
// star, tag and name.
class CatRow : public QWidget {
    Q_OBJECT

  public:
    explicit CatRow(QWidget* parent = nullptr);

    QImage img;
    std::string name;
    std::string tagText;
    bool header = false;
    bool selected = false;
    bool playing = false;
    bool fav = false;
    bool hover = false;
    std::function<void()> onClick;
    std::function<void()> onStar;

    QSize sizeHint() const override { return {CatList::kWidth, header ? 26 : 34}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The category rail of the folded sidebar, with the sidebar's toggle: a
// button per category with effects opens that category's pop-up list beside
// it, or closes the open one; the same key is not reopened within 0.3 s of
// its closing.
class CatRail final : public QObject {
  public:
    // `host` makes what an opened list needs; `now` is the page clock.
    CatRail(std::function<CatListHost()> host, std::function<double()> now);

    void build(QWidget* win, QWidget* root, const std::function<void()>& toggleSidebar);
    // Places the toggle and the rail for the column's width and the root's
    // height.
    void place(bool collapsed, int side, int H);
    // Shows the rail while the sidebar is folded; unfolded, its list closes.
    void apply(bool collapsed);
    // The tabs that have content, in rail order: the buttons that show.
    void setShown(std::vector<std::string> shown) { shown_ = std::move(shown); }
    const std::vector<std::string>& shown() const { return shown_; }
    // Which buttons show, which is open, the NEW dot.
    void update();
    // A button's click.
    void tapped(const std::string& key);
    // Closes the open list, if any.
    void close();
    // The open list, or null.
    CatList* list() const { return list_.data(); }
    const std::string& popKey() const { return popKey_; }
    const std::map<std::string, RailButton*>& buttons() const { return buttons_; }
    // The key whose list the snapshot draws as open.
    void setSnapKey(const std::string& key) {
        snapKey_ = key;
        popKey_ = key;
    }
    const std::optional<std::string>& snapKey() const { return snapKey_; }

  private:
    std::function<CatListHost()> host_;
    std::function<double()> now_;
    QWidget* win_ = nullptr;
    QWidget* rail_ = nullptr;
    RoundIconButton* toggle_ = nullptr;
    std::map<std::string, RailButton*> buttons_;
    std::vector<std::string> shown_;
    QPointer<QWidget> pop_;
    QPointer<CatList> list_;
    std::string popKey_;
    std::string closedKey_;
    double closedAt_ = 0;
    std::optional<std::string> snapKey_;
};

}  // namespace ovik::page
