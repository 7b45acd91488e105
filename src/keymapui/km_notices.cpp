/*
 * Builds and refreshes the labels that tell the user whether remapping can work and what stands in
 * its way. buildAccessRows and buildInfo make the widgets and keep raw pointers to them; the
 * refresh methods then only rewrite text and visibility, so the build calls must come first. State
 * is read afresh at each refresh from the shared engine, the shared access checker and the
 * window's hard mode. In hard mode the access rows and the warnings line are hidden and the foot
 * note carries another text.
 */
#include "keymapui/km_notices.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QStringList>
#include <algorithm>

#include "keymap/keymap_engine.h"
#include "keymap/km_mapping.h"
#include "keymap/mchose_keymap_flow.h"
#include "keymapui/keymap_ui.h"
#include "keymapui/km_access.h"
#include "keymapui/km_dialogs.h"
#include "keymapui/km_widgets.h"
#include "ui/buttons.h"
#include "ui/cards.h"
#include "ui/theme.h"

namespace ovik {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// Access: granted, or why not; the stores' warnings and damage under it.
void KMNotices::buildAccessRows(QBoxLayout* col) {
    permOK_ = new KMDotLabel;
    permOK_->setText(QStringLiteral("改键权限已开启(能接管键盘)"));
    col->addWidget(permOK_, 0, Qt::AlignLeft);
    permCard_ = new KMCard;
    permCard_->setTint(Theme::systemOrange().withAlpha(0.1));
    auto* permRow = new QHBoxLayout(permCard_);
    permRow->setContentsMargins(12, 6, 8, 6);
    permRow->setSpacing(8);
    permRow->addWidget(
        new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 13, Theme::systemOrange()),
        0, Qt::AlignVCenter);
    permL_ = kmLabel({}, Theme::label(), 12, QFont::Normal, true);
    permL_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    permRow->addWidget(permL_, 1);
    // The handler captures this, and KMNotices is no QObject that Qt could disconnect, so the
    // object has to outlive the button.
    permB_ = new KMTextButton(QStringLiteral("怎样装 udev 规则…"), [this] { permTapped(); });
    permRow->addWidget(permB_, 0, Qt::AlignVCenter);
    auto* recheck =
        new KMTextButton(QStringLiteral("重新检查"), [] { KMAccess::shared().check(); });
    recheck->setObjectName(QStringLiteral("kmRecheck"));
    permRow->addWidget(recheck, 0, Qt::AlignVCenter);
    col->addWidget(permCard_);
    warnL_ = kmLabel({}, Theme::secondaryLabel(), 11.5, QFont::Normal, true);
    col->addWidget(warnL_);
    damageL_ = kmLabel({}, Theme::systemOrange(), 12, QFont::Medium, true);
    damageL_->setObjectName(QStringLiteral("kmDamage"));
    damageL_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden until showDamage is given a damaged file; the refresh methods leave it alone.
    damageL_->hide();
    col->addWidget(damageL_);
}

void KMNotices::showDamage(const std::optional<StoreFile::Damage>& d) {
    if (!damageL_) return;
    if (!d) {
        damageL_->hide();
        return;
    }
    // Both values go into one arg call, which fills the places in a single pass, so a path that
    // itself contains %2 is not taken for a place to fill.
    QString text = QStringLiteral("⚠︎ 改键设置文件 %1 读不出来（%2）")
                       .arg(qs(d->file.string()), qs(d->why));
    if (d->copy) {
        text += QStringLiteral(
                    "，原文件已另存为 %1。现在的改键和宏库都是空的；原来的设置还在那份文件里")
                    .arg(qs(d->copy->string()));
    } else {
        text += QStringLiteral("，也没能另存；为了不覆盖它，现在的改动都存不进去");
    }
    damageL_->setText(text);
    damageL_->show();
}

void KMNotices::refreshAccessAndWarnings(const std::vector<std::string>& remapperKeyboards) {
    const KeymapEngine& engine = KeymapEngine::shared();
    // Access.
    const bool missing = kmAccessMissing();
    // With hard mode off exactly one of the two shows: the label when access is there, the card
    // when it is missing.
    permOK_->setVisible(!missing && !ui_.hardMode());
    permCard_->setVisible(missing && !ui_.hardMode());
    permL_->setText(QStringLiteral("Ovik 还不能接管键盘，现在所有改键都不生效（这台电脑没有系统级的"
                                   "键位互换，单键互换也要接管键盘）：") +
                    qs(kmAccessProblem()) + QStringLiteral("。键盘输入不会被记录或上传。"));

    // Warnings: other programs that take keyboards over, risky triggers.
    QStringList warn;
    const KMAccess::State& access = KMAccess::shared().state();
    // A copy, so that adding names leaves the access checker's own list alone. The loop adds just
    // the names not yet there: remappers {A} with remapperKeyboards {A, B} gives A, B, and so two
    // warning lines, not three.
    std::vector<std::string> remappers = access.remappers;
    for (const std::string& s : remapperKeyboards) {
        if (std::find(remappers.begin(), remappers.end(), s) == remappers.end()) {
            remappers.push_back(s);
        }
    }
    for (const std::string& s : remappers) {
        warn << QStringLiteral("检测到 %1 在运行：它会独占键盘，被它接管的键盘上改键可能不生效。")
                    .arg(qs(s));
    }
    if (!access.heldNodes.empty()) {
        QStringList nodes;
        for (const std::string& n : access.heldNodes) nodes << qs(n);
        warn << QStringLiteral("别的程序独占了键盘 %1：这些键盘上的改键不生效，先关掉那个程序。")
                    .arg(nodes.join(QStringLiteral("、")));
    }
    const auto& risky = KMTrigger::risky();
    // One line is enough, however many of the used triggers are risky.
    if (std::any_of(engine.usedTriggers().begin(), engine.usedTriggers().end(),
                    [&](int64_t t) { return risky.count(t) != 0; })) {
        warn << QStringLiteral(
            "触发键用到了 F13~F15，键盘上的 PrtSc / ScrLk / Pause 按下去也会触发对应的动作。");
    }
    if (const QString problem = writeProblemText(); !problem.isEmpty()) warn << problem;
    warnL_->setText(warn.join(QLatin1Char('\n')));
    warnL_->setVisible(!warn.isEmpty() && !ui_.hardMode());
}

QString KMNotices::writeProblemText() {
    const KeymapEngine& engine = KeymapEngine::shared();
    // Three outcomes: no problem gives an empty string, a refused change gives the engine's reason
    // alone, and otherwise the change is live but unsaved, so the text names the file and the
    // reason.
    const auto why = engine.writeProblem();
    if (!why) return {};
    // A change refused whole never took effect: its reason says all.
    if (engine.changeRefused()) return qs(*why);
    return QStringLiteral(
               "改键设置写不进文件 %1（%2）：刚才的改动只在这次运行里有效，"
               "重启后会丢；等它能写了，下一次改动会一起存上。")
        .arg(qs(engine.file().string()), qs(*why));
}

// The foot note: how the mode shown works and what it uses.
void KMNotices::refreshInfo() {
    const KeymapEngine& engine = KeymapEngine::shared();
    if (!ui_.hardMode()) {
        // Both counts are taken at the call, so the note needs another refresh once the used
        // triggers change.
        infoL_->setText(
            QStringLiteral(
                "改键靠 Ovik 接管键盘来做（这台电脑没有系统级的键位互换），所以每种改键，"
                "单键互换也一样，都要 Ovik 开着；退出 Ovik 后键盘马上恢复原样，游戏里也"
                "有效。灰色的键(Fn、灯区)键盘自己处理,电脑收不到,改不了。触发键最多 ") +
            QString::number(KMTrigger::pool().size()) +
            QStringLiteral(" 个(组合键 / 媒体键 / 宏 / 打开应用 / Ovik 功能 / 禁用每个键占一个,Fn "
                           "层键占一个,所有键盘共用),已用 ") +
            QString::number(engine.usedTriggers().size()) + QStringLiteral(" 个。"));
    } else {
        infoL_->setText(
            QStringLiteral(
                "写进键盘:改的是键盘自己的板载配置,不开 Ovik、换电脑也有效。只能改普通键 / "
                "组合键 / 多媒体键;Fn 键和灯光等特殊键不让改。保存前会把这一套配置的 4 "
                "层键位完整备份到 ") +
            QString::fromStdString(MKBackup::dir().string()) +
            QStringLiteral(
                ",写完自动读回核对。全程不会发恢复出厂。改的时候建议先停掉这块键盘的灯效。"));
    }
}

void KMNotices::permTapped() {
    // The reason is asked for anew, since the text in permL_ dates from the last refresh.
    const std::string why = kmAccessProblem();
    KMDialogs::alert(
        ui_.window(), QStringLiteral("怎样让 Ovik 接管键盘"),
        qs(why) + QStringLiteral("\n\n这条规则只让坐在这台电脑前登录的用户打开键盘的设备节点和 "
                                 "/dev/uinput,别的设备不受影响。装好、重新登录后点「重新检查」。"));
    KMAccess::shared().check();
}

// The caller places the returned label; the pointer kept here is what refreshInfo uses, without a
// null check.
ThemedLabel* KMNotices::buildInfo() {
    infoL_ = kmLabel({}, Theme::secondaryLabel(), 11.5, QFont::Normal, true);
    return infoL_;
}

}  // namespace ovik
