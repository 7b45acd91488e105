#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace ovik {

class FlippedView;

// The key picker's groups, the names keys go by in the editors, and the
// search that finds them. Constant data.
namespace KMPick {

struct Group {
    std::string title;
    std::vector<int64_t> usages;
};
// The 9 groups of 106 keys, in the picker's order.
const std::vector<Group>& groups();
// A key's name in every editor; the engine's key name for most keys.
std::string name(int64_t usage);
// The extra words a key is found by; empty for most.
std::string aliases(int64_t usage);
// Whether `query` (blanks trimmed, any case) is part of the key's name,
// aliases or group title.
bool matches(int64_t usage, const std::string& group, const std::string& query);

}  // namespace KMPick

// One key cap of the key picker and the cheat sheet.
class KMPickCap : public QWidget {
    Q_OBJECT
  public:
    explicit KMPickCap(int64_t usage, QWidget* parent = nullptr);
    static double width(int64_t usage);

    const int64_t usage;
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    bool selected = false;  // set before it shows
    std::function<void(int64_t)> onPick;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    bool highlighted_ = false;
    bool hover_ = false;
};

// One command pill of the action picker.
class KMTitleCap : public QWidget {
    Q_OBJECT
  public:
    KMTitleCap(std::string id, std::string title, QWidget* parent = nullptr);
    static double width(const std::string& title);

    const std::string id;
    const std::string title;
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    bool selected = false;
    std::function<void(const std::string&)> onPick;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    bool highlighted_ = false;
    bool hover_ = false;
};

// What the two pickers share: a search field over a scrolling grid of cells
// in sections, a keyboard position moved with the arrows and Tab, and Return
// to pick it. It reports a pick and never closes itself.
class KMPickerBase : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 470;

    QLineEdit* search() const { return search_; }
    FlippedView* doc() const { return doc_; }
    int hi() const { return hi_; }
    // The height the picker asks for.
    int preferredHeight() const { return preferred_; }
    // The cells of the current layout, in display order.
    virtual int cellCount() const = 0;
    virtual QWidget* cell(int i) const = 0;
    // Lays out for a query.
    void relayout(const QString& q);

  protected:
    KMPickerBase(const QString& placeholder, QWidget* parent);
    // Fills the document for `q` from y = 4 on; the end y.
    virtual int fill(const QString& q) = 0;
    virtual void pickAt(int i) = 0;
    virtual void setCellHighlighted(int i, bool on) = 0;
    // The label of a section, and the not-found label.
    int section(const QString& title, int y);
    int notFound(const QString& q, int y);
    // Cells: a new row when one would run past the right limit.
    struct Flow {
        int x = 12;
        int rowTop = 0;
    };
    QRect place(Flow& f, double width);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;

  private:
    void move(int d);
    QLineEdit* search_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    FlippedView* doc_ = nullptr;
    int hi_ = 0;
    int preferred_ = 0;
};

// A searchable grid of keys in groups.
class KMKeyPicker : public KMPickerBase {
    Q_OBJECT
  public:
    explicit KMKeyPicker(std::optional<int64_t> current, QWidget* parent = nullptr);
    std::function<void(int64_t)> onPick;
    const std::vector<KMPickCap*>& caps() const { return caps_; }
    int cellCount() const override { return int(caps_.size()); }
    QWidget* cell(int i) const override;

  protected:
    int fill(const QString& q) override;
    void pickAt(int i) override;
    void setCellHighlighted(int i, bool on) override;

  private:
    std::optional<int64_t> current_;
    std::vector<KMPickCap*> caps_;
};

// A searchable set of the lighting commands a board offers.
class KMActionPicker : public KMPickerBase {
    Q_OBJECT
  public:
    KMActionPicker(std::string current, std::optional<std::string> board,
                   QWidget* parent = nullptr);
    std::function<void(const std::string&)> onPick;
    const std::vector<KMTitleCap*>& caps() const { return caps_; }
    int cellCount() const override { return int(caps_.size()); }
    QWidget* cell(int i) const override;

  protected:
    int fill(const QString& q) override;
    void pickAt(int i) override;
    void setCellHighlighted(int i, bool on) override;

  private:
    std::string current_;
    std::optional<std::string> board_;
    std::vector<KMTitleCap*> caps_;
};

// The key field of the action editor: shows the chosen key, or asks for
// one while a capture runs for it.
class KMKeyField : public QWidget {
    Q_OBJECT
  public:
    explicit KMKeyField(QWidget* parent = nullptr);

    std::optional<int64_t> usage() const { return usage_; }
    void setUsage(std::optional<int64_t> u);
    bool recording() const { return recording_; }
    void setRecording(bool on);
    std::function<void()> onClick;
    void selectItem(int64_t tag) { setUsage(tag); }
    int64_t selectedTag() const { return usage_ ? *usage_ : -1; }
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    std::optional<int64_t> usage_;
    bool recording_ = false;
};

}  // namespace ovik
