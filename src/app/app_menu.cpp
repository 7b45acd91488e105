// The tray item's title and its menu.
#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QSystemTrayIcon>
#include <cmath>

#include "app/about_window.h"
#include "app/app.h"
#include "app/battery/ble_reader.h"
#include "app/device_looks.h"
#include "app/hid_access.h"
#include "app/login_item.h"
#include "app/style.h"
#include "drivers/logitech/hidpp_link.h"
#include "keymap/keymap_engine.h"
#include "lights/lights.h"
#include "lights/lights_status.h"
#include "platform/files/settings.h"
#include "platform/threads/main_queue.h"
#include "ui/symbols.h"

namespace ovik {

namespace {

// The name without the maker's wireless suffixes, for the row's left side.
QString shortName(const std::string& name) {
    size_t cut = name.size();
    for (const char* tail : {" LIGHTSPEED", " Wireless"}) {
        const size_t at = name.find(tail);
        if (at != std::string::npos) cut = std::min(cut, at);
    }
    return QString::fromStdString(name.substr(0, cut));
}

QString sourceText(Reading::Source s) {
    switch (s) {
        case Reading::Source::hidpp:
            return QStringLiteral("HID++ 直读");
        case Reading::Source::mchose:
        case Reading::Source::aula:
            return QStringLiteral("接收器私有协议");
        case Reading::Source::ble:
            return QStringLiteral("蓝牙电量服务");
    }
    return {};
}

QKeySequence numberKey(int n, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
    if (n < 1 || n > 9) return {};
    return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(Qt::Key_0 + n)));
}

// A two-column row shows its right text where a menu shows key
// equivalents, so it names its key itself, after that text.
QString withKey(const QString& row, const QKeySequence& key) {
    if (key.isEmpty()) return row;
    const QString name = key.toString(QKeySequence::NativeText);
    return row.endsWith(QLatin1Char('\t')) ? row + name : row + QStringLiteral("  ") + name;
}

QColor ink() {
    return QGuiApplication::palette().color(QPalette::WindowText);
}

// Says that switching the start at login on (`wanted`) or off failed.
void tellLoginFailed(bool wanted, const std::string& why) {
    // Not modal: the tray and the other windows keep working meanwhile.
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Ovik"),
        wanted ? QStringLiteral("开机启动没能打开") : QStringLiteral("开机启动没能关掉"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(QString::fromStdString(why));
    box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
    box->show();
    box->raise();
}

}  // namespace

QString App::ago(double seconds) {
    const auto s = static_cast<long long>(std::trunc(seconds));
    if (s < 60) return QStringLiteral("刚刚");
    if (s < 3600) return QStringLiteral("%1 分钟前").arg(s / 60);
    return QStringLiteral("%1 小时前").arg(s / 3600);
}

void App::render() {
    merge();
    if (item_ != nullptr) {
        if (display_.empty()) {
            item_->setIcon(ovikIcon());
            item_->setToolTip(QStringLiteral("Ovik"));
        } else {
            item_->setIcon(Style::trayIcon(display_, QGuiApplication::palette()));
            item_->setToolTip(Style::titleText(display_));
        }
    }
    rebuild();
    writeState();
}

void App::rebuild() {
    if (menuOpen_) return;
    menu_->clear();
    addReadingRows();
    addDeviceRows();
    menu_->addSeparator();

    if (!looks_->answers().access) {
        menu_
            ->addAction(
                QStringLiteral("⚠︎ "
                               "缺少读键盘的设备权限(/dev/hidraw*)，读不到键盘、鼠标的电量和按键"))
            ->setEnabled(false);
        connect(menu_->addAction(QStringLiteral("怎样装 udev 规则…")), &QAction::triggered, this,
                [this] {
                    looks_->look(true);
                    Hidpp::openPrivacySettings();
                });
        menu_->addSeparator();
    }
    // Remapping that cannot take the keyboards over says why: the node that
    // did not open and the udev rule that grants it.
    if (const std::string why = KeymapEngine::shared().blocked(); !why.empty()) {
        menu_->addAction(QString::fromStdString("⚠︎ 改键没生效：" + why))
            ->setEnabled(false);
    }
    if (ble_->unauthorized())
        menu_->addAction(QStringLiteral("⚠︎ 没有蓝牙权限"))->setEnabled(false);
    // A choice made here or anywhere else that never reached the settings
    // file is gone at the next start: said where the user makes most of them.
    if (const auto why = platform::settings().writeProblem()) {
        menu_
            ->addAction(QString::fromStdString("⚠︎ 设置文件 " +
                                               platform::settings().file() + " 写不进去（" + *why +
                                               "），改的设置重启后会丢"))
            ->setEnabled(false);
    }

    const auto updateTitle =
        hooks_.updateMenuTitle ? hooks_.updateMenuTitle() : std::optional<std::string>();
    if (updateTitle) {
        const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
        QAction* a = menu_->addAction(
            Symbols::icon(QStringLiteral("arrow.down.circle.fill"), accent, QColor(Qt::white)),
            QString::fromStdString(*updateTitle));
        connect(a, &QAction::triggered, this, [this] {
            if (hooks_.installUpdate) hooks_.installUpdate();
        });
    }

    QAction* refreshItem = menu_->addAction(Symbols::icon(QStringLiteral("arrow.clockwise"), ink()),
                                            QStringLiteral("立即刷新"));
    refreshItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(refreshItem, &QAction::triggered, this, &App::refresh);

    QAction* loginItem =
        menu_->addAction(Symbols::icon(QStringLiteral("power"), ink()), QStringLiteral("开机启动"));
    loginItem->setCheckable(true);
    loginItem->setChecked(login_->enabled());
    connect(loginItem, &QAction::triggered, this, &App::toggleLogin);

    if (!updateTitle) {
        // Without an update server there is nothing to ask: the item says so.
        const std::optional<std::string> blocked =
            hooks_.checkUpdateUnavailable ? hooks_.checkUpdateUnavailable() : std::nullopt;
        QAction* check =
            menu_->addAction(Symbols::icon(QStringLiteral("arrow.down.circle"), ink()),
                             blocked ? QStringLiteral("检查更新(") +
                                           QString::fromStdString(*blocked) + QStringLiteral(")")
                                     : QStringLiteral("检查更新…"));
        if (blocked) {
            check->setEnabled(false);
            check->setToolTip(QStringLiteral(
                "在 ~/.config/Ovik/Ovik.ini 的 [General] 段写上 update.host=更新服务器的主机名,"
                "重启 Ovik 后就能检查更新"));
        }
        connect(check, &QAction::triggered, this, [this] {
            if (hooks_.checkUpdateInteractive) hooks_.checkUpdateInteractive();
        });
    }
    QAction* about = menu_->addAction(Symbols::icon(QStringLiteral("info.circle"), ink()),
                                      QStringLiteral("关于 Ovik"));
    // The About window, in front; its link runs through handleURL().
    connect(about, &QAction::triggered, this, [this] {
        QPointer<App> weak(this);
        AboutWindow::show([weak](const QString& url) {
            if (weak) weak->handleURL(url);
        });
    });

    menu_->addSeparator();
    QAction* quit = menu_->addAction(QStringLiteral("退出"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Through the event loop, so that everything hooked to the quit runs;
    // the same quit as a termination signal's, which no window can refuse.
    connect(
        quit, &QAction::triggered, qApp, [] { platform::quitTheEventLoop(); },
        Qt::QueuedConnection);
}

void App::addReadingRows() {
    if (display_.empty()) {
        menu_
            ->addAction(scanning_ ? QStringLiteral("正在读取…")
                                  : QStringLiteral("没有读到任何设备"))
            ->setEnabled(false);
    }
    const double now = clock_.now();
    for (const Reading& r : display_) {
        const QString left = (r.isMouse ? QStringLiteral("鼠标") : QStringLiteral("键盘")) +
                             QStringLiteral("  ") + shortName(r.name);
        const QString right =
            QStringLiteral("%1%  ·  ").arg(r.percent) +
            (r.stale ? QStringLiteral("未应答,可能在休眠") : ago(now - r.updated));
        QAction* row = menu_->addAction(Style::twoCol(left, right));
        row->setEnabled(false);
        QStringList tip;
        tip << QString::fromStdString(r.name);
        if (r.detail) {
            tip << QString::fromStdString(*r.detail) +
                       (r.estimated ? QStringLiteral("(由电压推算)") : QString());
        }
        tip << sourceText(r.source);
        row->setToolTip(tip.join(QLatin1Char('\n')));
    }
}

void App::addDeviceRows() {
    // The kept answers: asking the devices here would keep the menu waiting
    // on them.
    std::vector<std::shared_ptr<Lights>> present;
    for (const auto& l : roster_->lights()) {
        if (roster_->presentKept(l.get())) present.push_back(l);
    }
    presentAtRebuild_.clear();
    for (const auto& l : present) presentAtRebuild_.insert(l.get());
    const bool f98 = looks_->answers().f98;
    const bool f98WirelessOnly = f98 && !looks_->answers().f98Wired;
    const bool g87 = looks_->answers().g87Rx1kOnly;
    const bool speaker = looks_->answers().speaker;
    if (present.empty() && !f98 && !g87 && !speaker) return;
    menu_->addSeparator();

    // Boards of one model share its title (the MAD 60 HE on each of its
    // product ids): their rows say which is which in words a user can read.
    std::vector<const Board*> boards;
    for (const auto& l : present) boards.push_back(l->board.get());
    const std::vector<std::string> titles = titlesApart(boards);
    int n = 0;
    for (const auto& l : present) {
        const QString title = QString::fromStdString(titles[static_cast<size_t>(n)]);
        ++n;
        const QKeySequence key = numberKey(n);
        QAction* page =
            menu_->addAction(withKey(Style::twoCol(title + QStringLiteral(" 灯效…"),
                                                   QString::fromStdString(l->status.menuStatus())),
                                     key));
        page->setShortcut(key);
        // How this keyboard wants to be used (cable only, maker's driver
        // closed, ...), where it has such a hint.
        if (const auto hint = l->status.unplugHint())
            page->setToolTip(QString::fromStdString(*hint));
        connect(page, &QAction::triggered, this, [weak = std::weak_ptr<Lights>(l)] {
            if (auto c = weak.lock()) c->opener.openPage();
        });
        // Its calibration, on a row of its own right below: a row that
        // appeared only while a modifier is held would never be seen, as
        // this desktop's menus close when Alt goes down.
        const QKeySequence calibKey = numberKey(n, Qt::ControlModifier | Qt::AltModifier);
        QAction* calib = menu_->addAction(withKey(
            Style::twoCol(QStringLiteral("校准 ") + title + QStringLiteral(" 灯位…"), QString()),
            calibKey));
        calib->setShortcut(calibKey);
        connect(calib, &QAction::triggered, this, [weak = std::weak_ptr<Lights>(l)] {
            if (auto c = weak.lock()) c->opener.showCalibration();
        });
    }
    int next = n;
    if (f98) {
        ++next;
        const QString status =
            hooks_.f98MenuStatus ? QString::fromStdString(hooks_.f98MenuStatus()) : QString();
        QAction* a = menu_->addAction(
            withKey(Style::twoCol(QStringLiteral("F98Pro V3…"), status), numberKey(next)));
        a->setShortcut(numberKey(next));
        connect(a, &QAction::triggered, this, [this] {
            if (hooks_.f98Show) hooks_.f98Show();
        });
    }
    if (f98WirelessOnly) {
        QAction* a = menu_->addAction(Style::twoCol(
            QStringLiteral("F98 Pro"), QStringLiteral("2.4G 下不能实时控灯,请插 USB 线")));
        a->setEnabled(false);
        a->setToolTip(QStringLiteral(
            "F98 Pro 的 2.4G 接收器推逐键颜色只有 4~7 帧/秒,做不了实时灯效。插上 USB "
            "线(有线模式)就能用;板载灯效和电量不受影响。"));
    }
    if (g87) {
        QAction* a = menu_->addAction(Style::twoCol(
            QStringLiteral("G87 V2 (1K)"), QStringLiteral("2.4G 下不能实时控灯,请插 USB 线")));
        a->setEnabled(false);
        a->setToolTip(
            QStringLiteral("1K 版的 2.4G 接收器每帧要分 20 多包、每包间隔 15 毫秒,一帧要 0.4 "
                           "秒,做不了实时灯效。插上 USB 线(有线模式)就能用。"));
    }
    if (speaker) {
        ++next;
        const QString status = hooks_.speakerMenuStatus
                                   ? QString::fromStdString(hooks_.speakerMenuStatus())
                                   : QString();
        if (hooks_.speakerShowWindow) {
            QAction* a = menu_->addAction(
                withKey(Style::twoCol(QStringLiteral("K20 GT 音箱…"), status), numberKey(next)));
            a->setShortcut(numberKey(next));
            connect(a, &QAction::triggered, this, [this] { hooks_.speakerShowWindow(); });
        } else {
            // Without its window the row only tells what the speaker is doing;
            // a click that opened nothing would say nothing either.
            --next;
            QAction* a = menu_->addAction(Style::twoCol(QStringLiteral("K20 GT 音箱"), status));
            a->setEnabled(false);
            a->setToolTip(QStringLiteral("这一版还没有音箱的设置窗口,这里只显示它的状态"));
        }
    }
}

bool App::menuKey(const QKeyEvent& key) {
    // A tray menu is no window of ours, so the application's shortcuts do
    // not reach its items while it is open: the menu matches them itself.
    const QKeySequence pressed(key.keyCombination());
    for (QAction* a : menu_->actions()) {
        if (!a->isEnabled() || !a->isVisible() || a->shortcut().isEmpty()) continue;
        if (a->shortcut().matches(pressed) != QKeySequence::ExactMatch) continue;
        menu_->hide();
        a->trigger();
        return true;
    }
    return false;
}

void App::menuAboutToShow() {
    login_->refresh();
    // A udev rule installed since says nothing through arrivals: while the
    // access is missing, each opening has it looked up again (not here).
    if (!looks_->answers().access) looks_->look();
    rebuild();
    menuOpen_ = true;
    refresh();
    if (hooks_.checkUpdateIfStale) hooks_.checkUpdateIfStale();
}

void App::menuAboutToHide() {
    menuOpen_ = false;
    // Readings that came while the menu was open show the next time.
    QPointer<App> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (weak) weak->rebuild();
        },
        Qt::QueuedConnection);
}

void App::toggleLogin() {
    // The entry is read and written on the login item's queue; the choice
    // is remembered and the menu rebuilt back on the main thread.
    QPointer<App> weak(this);
    LoginItem* login = login_;
    login_->background([weak, login]() -> std::function<void()> {
        const bool was = login->systemEnabled();
        login->set(was);
        const LoginItem::Result r = was ? login->unregisterItem() : login->registerItem();
        return [weak, login, wish = !was, r] {
            if (!r.ok) {
                qWarning("登录项切换失败: %s", r.error.c_str());
                login->refresh();
                if (weak) tellLoginFailed(wish, r.error);
            } else {
                platform::settings().set(LoginItem::kWantedKey, wish);
                login->set(wish);
                login->refresh();
            }
            if (weak) weak->rebuild();
        };
    });
}

}  // namespace ovik
