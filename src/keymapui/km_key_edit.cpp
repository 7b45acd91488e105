// A click on a key cap of the keymap window in software mode: the key's
// action editor, or for the Fn-layer key and the modifiers of the Fn layer a
// short menu; the editor's answer goes into the keyboard's profile.
#include <QMenu>

#include "boards/board.h"
#include "boards/km_keys.h"
#include "keymap/keymap_engine.h"
#include "keymap/km_layout.h"
#include "keymap/km_tables.h"
#include "keymapui/keymap_ui.h"
#include "keymapui/km_editor.h"
#include "keymapui/km_macro_window.h"
#include "ui/keyboard_view.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QAction* disabledLine(QMenu* m, const std::string& text) {
    QAction* a = m->addAction(qs(text));
    a->setEnabled(false);
    return a;
}

}  // namespace

// Menus and editor do not block: this returns once they are shown, and the answers come later
// through callbacks. Those callbacks therefore work on copies taken at the click and check alive
// before they touch the window.
void KeymapUI::clicked(const KeySlot& key, const QRectF& rect) {
    if (!target_) return;
    if (hardMode_) return hard_.hardClicked(key, rect);
    const int64_t P = kmUsage(key);
    const std::string keyText = kmKeyText(P);
    // The cap's rectangle is in the board's coordinates; a menu opens 4 below its lower left
    // corner.
    const QPoint menuAt = board_->mapToGlobal(QPointF(rect.left(), rect.bottom() + 4).toPoint());

    // Tested before the modifiers, because the layer key can be a modifier itself and would
    // otherwise get the menu that offers to make it the layer key.
    if (fnLayer_ && P == currentLayerKey()) {
        auto* m = new QMenu(board_);
        m->setAttribute(Qt::WA_DeleteOnClose);
        disabledLine(m, "这是 Fn 层键(" + KMKeys::name(P) + ")");
        m->addSeparator();
        connect(m->addAction(QStringLiteral("更换 Fn 层键…")), &QAction::triggered, this,
                [this] { changeLayerKey(); });
        connect(m->addAction(QStringLiteral("关掉 Fn 层")), &QAction::triggered, this,
                [this] { layerOff(); });
        keyMenu_ = m;
        m->popup(menuAt);
        return;
    }
    if (fnLayer_ && KMKeys::isModifier(P)) {
        auto* m = new QMenu(board_);
        m->setAttribute(Qt::WA_DeleteOnClose);
        // A modifier cannot be remapped on the Fn layer, but some may still become the layer key;
        // the others only get lines of explanation.
        if (KMKeys::layerKeyAllowed(P)) {
            disabledLine(m, KMKeys::name(P) + ":修饰键在 Fn 层里不能改");
            connect(m->addAction(QStringLiteral("设为 Fn 层键")), &QAction::triggered, this,
                    [this, P] { setLayerKey(P); });
        } else {
            disabledLine(m, KMKeys::name(P) + " 在 Fn 层里照常当修饰键用");
            disabledLine(m, "可以和 Fn 层里的键一起按,比如 Fn+Shift+←");
            disabledLine(m, "左侧的 Ctrl / Alt / Win 和 Shift 不能当 Fn 层键");
        }
        keyMenu_ = m;
        m->popup(menuAt);
        return;
    }

    KeymapEngine& engine = KeymapEngine::shared();
    std::optional<KMAction> current;
    const auto stored = engine.profile(target_->id);
    if (stored) {
        // With no stored profile, or no entry for this key, current stays empty and the editor
        // starts without an action.
        const KMActionMap& layer = fnLayer_ ? stored->fn : stored->base;
        if (const auto it = layer.find(keyText); it != layer.end()) current = it->second;
    }
    // R serves the wording and the macro's name only. The profile's entry stays under the text of
    // P.
    int64_t R = P;
    if (aliased(*target_)) R = engine.real(profileToEdit(), P);
    std::string source = KMKeys::name(R);
    const std::string capLabel = KeyboardView::label(key.name);
    // The cap's print is added only in Mac mode and only where it does not match the Mac label of
    // R, so the user can find the key.
    if (const auto L = KMLayout::macLabel(R);
        KMLayout::mode(stored ? &*stored : nullptr) == "mac" && L && R != 0xE1 && R != 0xE5 &&
        !capLabel.empty() && !kmLegendMatches(capLabel, *L)) {
        source += "(键帽 " + capLabel + ")";
    }
    if (fnLayer_) source += "(Fn 层)";

    const KMTarget at = *target_;
    // Copied like the target: switching layers while the editor is open must not move the answer
    // to the other layer.
    const bool fn = fnLayer_;
    std::weak_ptr<bool> alive = alive_;
    auto done = [this, alive, at, fn, keyText, P](const KMEditor::Result& r) {
        if (alive.expired()) return;
        // The keyboard of the click, whatever is selected by now.
        const auto s = KeymapEngine::shared().profile(at.id);
        // Read again at the time of the answer instead of reusing stored, so changes made while
        // the editor was open are kept. A keyboard without a profile starts from a provisional
        // one.
        KMProfile p = s ? *s : at.provisional();
        KMActionMap& layer = fn ? p.fn : p.base;
        if (r.reset) {
            layer.erase(keyText);
        } else if (r.action) {
            const KMAction& a = *r.action;
            // On the Fn layer the same choice is stored. If P is 4 and the action sends 4, the
            // default layer loses its entry while the Fn layer gains one.
            if (a.type == "key" && a.usage && *a.usage == P && !fn) {
                // A key mapped to itself is no mapping on the default layer.
                layer.erase(keyText);
            } else {
                layer[keyText] = a;
            }
        }
        KeymapEngine::shared().setProfile(p);
        reloadTargetsKeep();
    };
    auto* editor =
        new KMEditor(KMEditor::Mode::soft(fn), source, P, current, std::nullopt, std::move(done));
    if (at.vid && at.pid) {
        if (const auto b = engine.board(*at.vid, *at.pid)) editor->boardId = b->id;
    }
    // Modifiers on the Fn layer have already left with a menu, so this reaches only other keys
    // that may serve as layer key.
    if (fn && KMKeys::layerKeyAllowed(P)) {
        editor->onSetLayerKey = [this, alive, P] {
            if (!alive.expired()) setLayerKey(P);
        };
    }
    // A new macro for this key: the library window makes one and hands it
    // back, however long after the pop-over closed.
    const std::string macroName = KMKeys::name(R) + (fn ? "(Fn 层)" : "");
    // The window may go between the click and the finished macro, so alive is checked at both
    // points, and the profile is read afresh when the id arrives.
    editor->onNewMacro = [this, alive, at, fn, keyText, macroName] {
        if (alive.expired()) return;
        KMMacroWindow::Assign assign;
        assign.name = macroName;
        assign.done = [this, alive, at, fn, keyText](const std::string& id) {
            if (alive.expired()) return;
            const auto s = KeymapEngine::shared().profile(at.id);
            KMProfile p = s ? *s : at.provisional();
            KMAction a;
            a.type = "macro";
            a.macroId = id;
            (fn ? p.fn : p.base)[keyText] = a;
            KeymapEngine::shared().setProfile(p);
            reloadTargetsKeep();
            if (win_) {
                win_->raise();
                win_->activateWindow();
            }
        };
        KMMacroWindow::shared().open(std::nullopt, std::move(assign), true);
    };
    show(editor, rect);
}

}  // namespace ovik
