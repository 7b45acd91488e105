// The effect list's context menu: zoned effects are edited, made,
// duplicated and deleted from it; light shows duplicated, restored and
// deleted.
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "light_show/light_show_store.h"
#include "lights/lights.h"
#include "lights/page.h"
#include "lights/page_header.h"
#include "ui/buttons.h"

namespace ovik {

// Shows the reason a copy could not be made. It returns at once, so callers must not expect the
// message to have been read.
void LightsPage::copyRefused(const std::string& name, const std::string& why) {
    // Said on the page's window without holding up the event loop.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Ovik"),
                                QString::fromStdString("没能复制「" + name + "」"),
                                QMessageBox::NoButton, win_);
    box->setInformativeText(QString::fromStdString(why));
    box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
    // The box frees itself when closed; no pointer to it is kept.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

// Builds the menu from the entries ShowBinding lists for this effect, turning each action name
// into a call on owner_.shows. The menu is returned without being shown. It deletes itself on
// closing, so the caller must not hold on to the pointer after that.
QMenu* LightsPage::effectMenu(const std::optional<std::string>& effectName) {
    auto* menu = new QMenu(regions_.column->table());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ShowBinding::MenuItem& item : ShowBinding::effectMenu(effectName)) {
        // An entry without an action name stands for a separator.
        if (item.action.empty()) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromStdString(item.title));
        // The action name travels with the entry, so it can be identified by something other than
        // its title.
        a->setData(QString::fromStdString(item.action));
        // Copied, since the handlers below run after this loop has ended and its item is gone. An
        // entry without a target gives an empty string.
        const std::string target = item.target.value_or("");
        const std::string action = item.action;
        if (action == "cfxEdit") {
            connect(a, &QAction::triggered, this,
                    [this, target] { owner_.shows.openCustomEditor(target); });
        } else if (action == "cfxNew") {
            connect(a, &QAction::triggered, this,
                    [this] { owner_.shows.openCustomEditor(std::nullopt); });
        } else if (action == "cfxDup") {
            connect(a, &QAction::triggered, this, [this, target] {
                // cfxDup() returns a value only when it refuses, and that value is the reason
                // shown to the user. showDup() below follows the same convention.
                if (const auto why = owner_.shows.cfxDup(target)) copyRefused(target, *why);
            });
        } else if (action == "cfxDelete") {
            connect(a, &QAction::triggered, this,
                    [this, target] { owner_.shows.cfxDelete(target); });
        } else if (action == "showDup") {
            connect(a, &QAction::triggered, this, [this, target] {
                if (const auto why = owner_.shows.showDup(target)) copyRefused(target, *why);
            });
        } else if (action == "showEdit") {
            connect(a, &QAction::triggered, this,
                    [this, target] { owner_.shows.openShowEditor(target, false); });
        } else if (action == "newShow" || action == "newMusicShow") {
            // Both entries open the same editor with no show to start from; the flag alone tells
            // the music kind from the plain one.
            const bool music = action == "newMusicShow";
            connect(a, &QAction::triggered, this,
                    [this, music] { owner_.shows.openShowEditor(std::nullopt, music); });
        } else if (action == "showRestore") {
            connect(a, &QAction::triggered, this,
                    [this, target] { owner_.shows.showRestore(target); });
        } else if (action == "showDelete") {
            connect(a, &QAction::triggered, this, [this, target] {
                // The kind is looked up when the entry is chosen, and gives both the title and the
                // wording of the question.
                const std::string kind = LightShowStore::kindName(LightShowStore::isMusic(target));
                // Asked on the page's window without holding up the event loop.
                auto* box =
                    new QMessageBox(QMessageBox::Warning, QString::fromStdString(kind),
                                    QString::fromStdString("删除" + kind + "「" + target + "」？"),
                                    QMessageBox::NoButton, win_);
                box->setInformativeText(QStringLiteral("删除后不能恢复。"));
                QPushButton* yes =
                    box->addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
                // As the one button with the reject role, it also answers for the Escape key, so
                // dismissing the box deletes nothing.
                box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setWindowModality(Qt::WindowModal);
                QPointer<LightsPage> self(this);
                // The answer arrives after this handler has returned, so the delete hangs on the
                // finished signal. The clicked button is compared with yes rather than the result
                // code, which custom buttons do not map to a standard answer. The box is still
                // alive here because it is the sender.
                connect(box, &QMessageBox::finished, this, [self, box, yes, target] {
                    if (self && box->clickedButton() == yes) self->owner_.shows.showRemoved(target);
                });
                box->open();
            });
        } else {
            // An entry without its window stays inactive.
            a->setEnabled(false);
        }
    }
    return menu;
}

}  // namespace ovik
