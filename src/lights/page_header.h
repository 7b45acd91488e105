#pragma once

// The lights page's header: the title bar across the top (title, device
// tag, top line, the version line under the column) and the info row under
// the preview (the effect's name, group and description, its hint lines,
// the status line, the file notes and the transport buttons). Main thread
// only; the views are owned by Qt.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lights/page_list.h"

class QWidget;

namespace ovik {

class ChipView;
class DeviceTagView;
class HairlineView;
class Lights;
class PillButton;
class StarButton;

namespace page {

struct PageContext;

class Label;
struct MusicHint;
struct StatusState;

class Header {
  public:
    Header(PageContext& page, Lights& owner);
    // Makes the views on `root`; `guide` and `regionButton` are placed in the
    // info row as they are.
    void build(QWidget* root, QWidget* guide, QWidget* regionButton);
    // The info row, which the page lays out under the preview.
    QWidget* row() const { return row_; }
    // The version line at the foot of the column, hidden with it.
    QWidget* versionLine() const;
    // Places the title bar for the root's width `W` and the column's width.
    void placeTop(int W, int side, bool collapsed, int edgeR);
    // The device tag's presence dot.
    void setOnline(bool online);

    // The effect a row stands for (none: nothing chosen) and its place in
    // the list.
    void showInfo(const EffectList& l, const std::optional<Row>& row);
    // What keeps the keyboard from showing the chosen effect, nothing while
    // it plays normally.
    void showStatus(const StatusState& s);
    // The stop button: stops, or resumes the remembered effect once stopped.
    void showStop(bool playing, const std::optional<std::string>& lastName);
    // The hint line shows only with a text.
    void showHintLine();
    // The music or screen hint; false once it went away and the info needs
    // to be shown again.
    [[nodiscard]] bool showMusicHint(const std::optional<MusicHint>& hint);
    // When the computer went quiet (page clock), for the hint.
    std::optional<double>& quietSince() { return quietSince_; }

    PillButton* optionsButton() const { return optsB_; }
    Label* statusLine() const { return status_; }
    // The effect's description, its small print and its centre line.
    Label* descLabel() const { return descL_; }
    Label* algoLabel() const { return algoL_; }
    Label* centerLabel() const { return centerL_; }

    // Names the program's files that could not be read or written, and
    // has the calibration file read (when the page is shown) off the GUI
    // thread: its line joins them once read.
    void readFileNotes(bool snapping);
    void refreshFileNote(bool snapping);
    // Whether what the note was drawn from moved since: a store's write
    // went through or failed, or a damage note came or went. The stores
    // tell this from their own threads, after the page drew its rows.
    bool fileNoteStale() const;
    bool hasFileNote() const { return fileNote_ != nullptr; }

  private:
    PageContext& page_;
    Lights& owner_;
    Label *titleL_ = nullptr, *verL_ = nullptr;
    DeviceTagView* devTag_ = nullptr;
    HairlineView* topLine_ = nullptr;
    Label* nameL_ = nullptr;
    StarButton* nameStar_ = nullptr;
    ChipView* chip_ = nullptr;
    Label *descL_ = nullptr, *algoL_ = nullptr, *centerL_ = nullptr, *status_ = nullptr;
    Label *fileNote_ = nullptr, *idxL_ = nullptr;
    PillButton *stopB_ = nullptr, *optsB_ = nullptr;
    QWidget* row_ = nullptr;
    std::string calibNote_;           // the calibration file's line, read when the page was shown
    uint64_t calibAsked_ = 0;         // the reads of it asked for; only the last one's answer counts
    // Held by the header alone, main thread: a read's answer that finds it
    // gone does nothing. The header ends in the turn its window does.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::string settingsDamageLine_;  // a set-aside settings file this page named
    // What the note says was drawn from: why each store's last write
    // failed, and the settings' generation, which moves with every damage
    // note (they are kept among the settings).
    struct NoteSources {
        std::optional<std::string> presets, zoned, shows, settings;
        uint64_t generation = 0;
        bool operator==(const NoteSources&) const = default;
    };
    static NoteSources noteSources();
    NoteSources noted_;
    bool musicHintOn_ = false;        // the info shows a music or screen hint
    bool musicHintWarn_ = false;      // ... in orange
    std::optional<double> quietSince_;
};

}  // namespace page
}  // namespace ovik
