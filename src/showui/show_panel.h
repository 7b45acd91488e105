#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "light_show/show_def.h"
#include "light_show/show_share.h"
#include "showui/show_panel_item.h"
#include "ui/click_card.h"

class QByteArray;
class QHBoxLayout;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace ovik {

class PillButton;
class RoundIconButton;
class ThemedLabel;

// A card of one show: its thumbnail, name, the "播放中" mark, the summary,
// an "编辑" button and a "⋯" button for its menu. A click on the card plays
// the show; the owner decides what each gesture does.
class ShowCard : public ClickCard {
    Q_OBJECT
  public:
    explicit ShowCard(const ShowPanelItem& item, QWidget* parent = nullptr);

    // The lines a summary is drawn in at `width`: its parts (what stands
    // between " · ") fill the first line and go on on a second one rather
    // than being cut; only what passes two lines is cut.
    static QStringList summaryLines(const QString& text, const QFontMetrics& fm, int width);
    // The summary's font.
    static QFont summaryFont();
    // Gives the card the playing look and the "播放中" mark, or takes them
    // away, in place.
    void setPlaying(bool playing);

    std::function<void()> onPlay;
    std::function<void()> onEdit;
    // With the button the menu hangs from.
    std::function<void(QWidget* anchor)> onMenu;

    bool playing() const { return marked(); }
    PillButton* editButton() const { return editB_; }
    RoundIconButton* moreButton() const { return moreB_; }
    ThemedLabel* titleLabel() const { return titleL_; }
    ThemedLabel* summaryLabel() const { return subL_; }
    ThemedLabel* playingMark() const { return playingL_; }
    QWidget* thumbView() const { return thumbV_; }

  protected:
    void clicked() override;

  private:
    PillButton* editB_ = nullptr;
    RoundIconButton* moreB_ = nullptr;
    ThemedLabel* titleL_ = nullptr;
    ThemedLabel* subL_ = nullptr;
    ThemedLabel* playingL_ = nullptr;
    QWidget* thumbV_ = nullptr;
    QHBoxLayout* titleRow_ = nullptr;
};

// The light show panel of one lights page: a pop-over that lists the light
// shows and the music light shows as cards, plays one on a click, opens the
// show editor, and exports, shares and imports shows. Everything comes from
// the page through the host, asked anew at every reload; between two it
// keeps what the last one gave, to make the cards that come into sight.
// Main thread.
class ShowPanelUI : public QObject {
    Q_OBJECT
  public:
    // What the panel asks of its page. Each callback does nothing once the
    // page is gone; `alive` says whether it is.
    struct Host {
        std::function<bool()> alive;
        std::function<std::vector<ShowPanelItem>(bool music)> items;
        std::function<void(const std::string& effect)> play;
        std::function<void(const std::optional<std::string>& name, bool music)> openEditor;
        // After shows were imported: every page refreshes.
        std::function<void()> changed;
        // The window file dialogs belong to.
        std::function<QWidget*()> window;
        // The thumbnail of an item that came without one, asked for when
        // its card is made (only the cards in sight are); unset: none.
        std::function<QImage(const ShowPanelItem& item)> thumb;
        // The effect the board plays now ("" when none): a play moves the
        // "播放中" mark to it in place. Unset: a play rebuilds the list.
        std::function<std::string()> playing;
    };

    explicit ShowPanelUI(Host host);
    ~ShowPanelUI() override;

    static constexpr int w = 360;
    static constexpr int maxListH = 420;

    bool isShown() const;
    // Closes the pop-over when shown; otherwise reloads, clears the message
    // line and opens it beside `anchor`, on its left where there is room.
    void toggle(QWidget* anchor);
    void close();
    void reloadIfShown();
    // After the store changed the panel owes a reload, which a later turn
    // of its own pays (when the panel shows then): one reload for any
    // number of changes before it, and the turn that changed the store
    // stays short. reloadSoon posts that turn itself.
    void oweReload() { reloadOwed_ = true; }
    void payOwedReload();
    void reloadSoon();
    // Whether an owed reload is still to come.
    bool reloadWaiting() const { return reloadOwed_; }
    // The message line: none hides it; a warning shows in orange.
    void msg(const std::optional<std::string>& text, bool warn);
    // Reloads and answers the pop-over's content, for the page's snapshot.
    QWidget* snapView();
    void reload();

    // Button and menu actions.
    void newTapped();
    void newMusicTapped();
    void importTapped();
    void pasteTapped();
    void exportAllTapped();
    void menuPlay(const std::string& name);
    void menuEdit(const std::string& name);
    void menuExport(const std::string& name);
    void menuCode(const std::string& name);
    // Moves the "播放中" mark and the playing look to the card of the show
    // the board plays now, without making any card anew.
    void markPlaying();
    // The files of an import, read on the store's queue; notes of files
    // that could not be read go into the list.
    using ImportSource = std::function<std::vector<std::pair<std::string, QByteArray>>(
        std::vector<std::string>& notes)>;
    // Posts the import to the store's queue; its outcome comes back to
    // finishImport on the main thread.
    void runImport(ImportSource source);
    // Reports an import: none when no file could be read, the notes of the
    // files that could not, and why the store file was not written.
    void finishImport(const std::optional<ShowShare::ImportOutcome>& out,
                      const std::vector<std::string>& notes,
                      const std::optional<std::string>& unwritten);
    // The line that names a damaged store file; none when there is none.
    std::optional<std::string> damageText();
    // The menu of a card's "⋯" button; it deletes itself when closed.
    QMenu* cardMenu(const std::string& name);

    // Read access for the snapshot and tests.
    QWidget* popover() const { return pop_; }
    QWidget* content() const { return content_; }
    ThemedLabel* message() const { return msgL_; }
    bool messageWarns() const { return warn_; }
    // The cards made now: of a long list only those in sight and a few
    // around them (in the list's order, light shows first).
    std::vector<ShowCard*> cards() const;
    std::vector<ThemedLabel*> sectionHeaders() const;
    std::vector<ThemedLabel*> placeholders() const;
    QScrollArea* listArea() const { return scroll_; }
    PillButton* newButton() const { return newB_; }
    PillButton* newMusicButton() const { return newMusicB_; }
    PillButton* importButton() const { return importB_; }
    PillButton* pasteButton() const { return pasteB_; }
    PillButton* exportAllButton() const { return exportAllB_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The cards of one kind: their items, their view (as tall as all the
    // cards; null when the kind has none), where each card starts in it
    // (and where the last ends) at the width `tunedW`, and the cards made
    // by index.
    struct Section {
        std::vector<ShowPanelItem> items;
        QWidget* view = nullptr;
        std::vector<int> tops;
        int tunedW = -1;
        std::map<int, QPointer<ShowCard>> live;
    };
    // How high a card is at a width, by the lines of its summary and
    // whether it plays, and how wide its summary is there.
    struct CardHeights {
        int width = -1;
        int subW = 0;
        int h[2][2] = {{0, 0}, {0, 0}};
    };
    void build();
    void measure(Section& s, int width);
    const CardHeights& heightsAt(int width);
    int summaryLineCount(const QString& sub);
    void place(Section& s);
    void placeAll();
    // Lays the list out again and gives it and its area their heights.
    void fitList();
    ShowCard* makeCard(Section& s, size_t i);
    bool hostAlive() const;
    QWidget* dialogParent() const;
    void popMenu(const std::string& name, QWidget* anchor);
    // Asks where, then writes the shows' file on the store's queue and says
    // `done` when it is written.
    void exportTo(std::vector<ShowPtr> shows, const std::string& file, const std::string& done);

    Host host_;
    QPointer<QWidget> pop_;
    QWidget* content_ = nullptr;
    QWidget* listDoc_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    ThemedLabel* msgL_ = nullptr;
    bool warn_ = false;
    std::optional<std::string> damage_;  // this run's damage line, once read
    PillButton* newB_ = nullptr;
    PillButton* newMusicB_ = nullptr;
    PillButton* importB_ = nullptr;
    PillButton* pasteB_ = nullptr;
    PillButton* exportAllB_ = nullptr;
    std::array<Section, 2> sections_;  // light shows, then music light shows
    CardHeights heights_;
    QHash<QString, int> lineCounts_;  // summary lines at heights_.subW
    std::vector<ThemedLabel*> headers_;
    std::vector<ThemedLabel*> placeholders_;
    bool reloadOwed_ = false;        // owed since the store changed
    bool reloadTurnPosted_ = false;  // its turn is on its way
};

}  // namespace ovik
