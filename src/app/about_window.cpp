/*
 * Builds the single About window on demand and keeps it in step with the theme. show() makes the
 * window or reuses the open one, stores the link callback, has build() fill in texts and fonts,
 * then brings it to the front. build() ends in recolour(), which also runs alone on each
 * appearance change, so whatever depends on a colour is set there. Closing deletes the window, and
 * the shared pointer then reads null.
 */
#include "app/about_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QVBoxLayout>

#include "app/style.h"
#include "platform/session/version.h"
#include "ui/theme.h"

namespace ovik {

namespace {

constexpr int kWidth = 340;
constexpr int kIcon = 64;
// App::handleURL acts on URLs starting with this same text, so change both together.
constexpr const char* kCheckUpdate = "ovik://check-update";

// A QPointer clears itself when the window is deleted, so current() gives null after a close
// instead of a dangling pointer.
QPointer<AboutWindow>& instance() {
    static QPointer<AboutWindow> w;
    return w;
}

QLabel* centred(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return l;
}

void tint(QLabel* l, const QColor& c) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, c);
    l->setPalette(pal);
}

}  // namespace

AboutWindow::AboutWindow() {
    // Closed, it goes; the next call makes it anew.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("关于 Ovik"));
    setFixedWidth(kWidth);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 24, 24, 20);
    col->setSpacing(4);
    icon_ = centred(this);
    name_ = centred(this);
    version_ = centred(this);
    motto_ = centred(this);
    blurb_ = centred(this);
    blurb_->setWordWrap(true);
    links_ = centred(this);
    links_->setTextFormat(Qt::RichText);
    links_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // If this were true, QLabel would open the URL itself and not emit linkActivated, so openLink_
    // would not run.
    links_->setOpenExternalLinks(false);
    links_->setCursor(Qt::PointingHandCursor);
    connect(links_, &QLabel::linkActivated, this, [this](const QString& url) {
        if (openLink_) openLink_(url);
    });
    col->addWidget(icon_);
    col->addSpacing(6);
    col->addWidget(name_);
    col->addWidget(version_);
    col->addSpacing(12);
    col->addWidget(motto_);
    col->addSpacing(2);
    col->addWidget(blurb_);
    col->addSpacing(8);
    col->addWidget(links_);
    Theme::apply(this);
    connect(Theme::notifier(), &Theme::Notifier::appearanceChanged, this, [this] { recolour(); });
}

AboutWindow& AboutWindow::show(std::function<void(const QString&)> openLink) {
    QPointer<AboutWindow>& w = instance();
    if (!w) w = new AboutWindow;
    // Replaced on every call, so an already open window reports clicks to the latest caller.
    w->openLink_ = std::move(openLink);
    w->build();
    // Qualified because the static show() hides QWidget's.
    w->QWidget::show();
    w->raise();
    w->activateWindow();
    return *w;
}

AboutWindow* AboutWindow::current() {
    return instance().data();
}

void AboutWindow::build() {
    name_->setText(QStringLiteral("Ovik"));
    name_->setFont(Theme::systemFont(17, QFont::Bold));
    version_->setText(QStringLiteral("版本 ") + QString::fromStdString(version()));
    version_->setFont(Theme::systemFont(11));
    motto_->setText(QStringLiteral("键盘的光，由你定义。"));
    motto_->setFont(Theme::systemFont(11));
    blurb_->setText(QStringLiteral(
        "Ovik 接管键盘的逐键 RGB 灯光：实时灯效、跟着音乐律动的灯效、托盘里的键盘和鼠标电量，"
        "还有 K20 GT 音箱屏幕上的歌词。"));
    blurb_->setFont(Theme::systemFont(11));
    links_->setFont(Theme::systemFont(10.5));
    recolour();
    // Comes after recolour(), since the icon and link text set there count towards the height; the
    // width stays fixed at 340.
    adjustSize();
}

void AboutWindow::recolour() {
    const QColor label = Theme::label().now();
    QPalette ink;
    ink.setColor(QPalette::WindowText, label);
    icon_->setPixmap(Style::ovikIcon(ink).pixmap(kIcon, kIcon));
    tint(name_, label);
    tint(version_, Theme::secondaryLabel().now());
    tint(motto_, label);
    tint(blurb_, Theme::secondaryLabel().now());
    // Further links would join the row, each set off by "  ·  " in the
    // tertiary colour.
    const QColor link = Theme::systemBlue().now();
    // The colour is written into the HTML, so a new appearance needs the text set again.
    links_->setText(
        QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">检查更新</a>")
            .arg(QLatin1String(kCheckUpdate), link.name()));
    update();
}

}  // namespace ovik
