#pragma once

#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects/reactive_effect.h"
#include "showui/show_panel_item.h"

namespace ovik {

class Lights;
class LightShowEditor;
class ShowPanelUI;
class CustomFxEditor;

// One board's light shows and zoned effects: the effect list every page
// shows, the list's context menu, the show panel and editor and the
// zoned-effect editor with this board as their host. Main thread.
class ShowBinding {
  public:
    explicit ShowBinding(Lights& lights);
    ShowBinding(const ShowBinding&) = delete;
    ShowBinding& operator=(const ShowBinding&) = delete;
    ~ShowBinding();
    // After the zoned effects changed: every board that plays one restarts
    // it with its new definition and its page is refreshed.
    static void cfxChanged();
    // After the light shows changed, the same for shows.
    static void lsChanged();
    // --- Light shows and zoned effects from the effect list's menu.
    static constexpr const char* kFallbackEffect = "环绕·光谱";
    // The entry of the effect list with this name, if any.
    // The effect list every page shows: the catalogue, then the zoned
    // effects, then the light shows. The same list until one of the two
    // stores changes.
    static std::shared_ptr<const std::vector<ReactiveEffect>> sharedList();
    // One item of the effect list's context menu.
    struct MenuItem {
        std::string title;
        std::string action;  // "cfxEdit", "cfxDup", "cfxDelete", "showEdit", "showDup",
                             // "showRestore", "showDelete", "newShow", "newMusicShow",
                             // "cfxNew"; empty: a separator
        std::optional<std::string> target;  // the show or zoned effect name
        bool operator==(const MenuItem&) const = default;
    };
    // The menu for the effect under the mouse (none: no effect row).
    static std::vector<MenuItem> effectMenu(const std::optional<std::string>& effectName);
    // A copy of a show (a zoned effect) under a free name, played at once;
    // why none was made when the store had no room for it.
    [[nodiscard]] std::optional<std::string> showDup(const std::string& name);
    void showRestore(const std::string& name);
    // Deletes a show; every board that plays it moves to the fallback.
    void showRemoved(const std::string& name);
    [[nodiscard]] std::optional<std::string> cfxDup(const std::string& name);
    // Deletes a zoned effect; every board that plays it moves to the
    // fallback, so no board keeps playing an effect that no longer exists.
    void cfxDelete(const std::string& name);
    using ShowPanelItem = ovik::ShowPanelItem;
    // The panel's cards of one kind; without `thumbs` the cards come without
    // their thumbnails, which showPanelThumb gives one at a time.
    std::vector<ShowPanelItem> showPanelItems(bool music, bool thumbs = true) const;
    QImage showPanelThumb(const std::string& effect) const;
    // The effect the board plays now; "" when it plays none.
    std::string showPanelPlaying() const;
    void showPanelPlay(const std::string& effect);
    // Opens the show editor for the named show, or for a new show (a music
    // show with `music`), connected to this board: it previews here, and
    // what it saves, deletes or cancels comes back to this page.
    void openShowEditor(const std::optional<std::string>& name, bool music);
    // The open show editor of this page, if any.
    LightShowEditor* showEditor() const;
    // The light show panel of this page, made on first use and kept for the
    // controller's life.
    ShowPanelUI& showPanel();
    bool hasShowPanel() const { return showPanel_ != nullptr; }
    // Gives the show windows the page's look descriptions (once).
    static void useShowTaglines();

    // --- The zoned-effect editor, with this page as its host: its previews
    // play on this board, a save plays the stored effect here, closing
    // without a save gives the board back what it played before.
    // Opens it on the stored zoned effect `name` (a new one when none).
    CustomFxEditor* openCustomEditor(const std::optional<std::string>& name);
    // The rail's "分区" button: the editor on the zoned effect this board
    // holds, else on a new one.
    CustomFxEditor* openCustomEditorForCurrent();

  private:
    // After a change (`changed`), or as a turn of its own: pays one piece
    // of the work the change left and posts the turn for the next.
    static void followShows(bool changed);

    std::unique_ptr<ShowPanelUI> showPanel_;
    QPointer<QObject> showEditor_;  // the open show editor
    Lights& lights_;
};

}  // namespace ovik
