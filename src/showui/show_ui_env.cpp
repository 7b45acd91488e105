/*
 * Gives the light show windows their time, delays, file dialogs, pointer position and taglines.
 * Each function looks in the one shared Env first and uses the replacement set there; without one
 * it falls back to the system, or to an empty tagline.
 */
#include "showui/show_ui_env.h"

#include <QCursor>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include "light_show/show_share.h"
#include "platform/threads/clock.h"
#include "platform/files/home_dir.h"

namespace ovik::ShowUI {

Env& env() {
    static Env e;
    return e;
}

double now() {
    // The clock is looked up at each call, so a replacement works from the next reading on.
    return (env().clock != nullptr ? *env().clock : platform::Clock::system()).now();
}

void later(double seconds, QObject* context, std::function<void()> fn) {
    if (env().later) return env().later(seconds, context, std::move(fn));
    // The cast drops fractions of a millisecond: 0.0015 s becomes 1 ms. Qt drops the call if the
    // context is destroyed first.
    QTimer::singleShot(static_cast<int>(seconds * 1000), context, std::move(fn));
}

namespace {

QString showFilter() {
    return QStringLiteral("Ovik 灯光秀 (*.%1)").arg(QString::fromUtf8(ShowShare::ext));
}

}  // namespace

std::optional<std::filesystem::path> chooseExport(const std::string& proposed, QWidget* parent) {
    if (env().chooseExport) return env().chooseExport(proposed, parent);
    QFileDialog d(parent);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setNameFilter(showFilter());
    d.setDefaultSuffix(QString::fromUtf8(ShowShare::ext));
    d.setDirectory(QString::fromStdString(platform::homeDir().string()));
    // Comes after setDirectory, so a bare proposed name is taken in that folder.
    d.selectFile(QString::fromStdString(proposed));
    // exec() runs its own event loop, so other events are handled before this returns. Cancelling
    // and an empty selection give the same answer.
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(d.selectedFiles().front().toStdString());
}

std::optional<std::vector<std::filesystem::path>> chooseImport(QWidget* parent) {
    if (env().chooseImport) return env().chooseImport(parent);
    QFileDialog d(parent);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFiles);
    d.setNameFilter(
        QStringLiteral("Ovik 灯光秀 (*.%1 *.json)").arg(QString::fromUtf8(ShowShare::ext)));
    d.setDirectory(QString::fromStdString(platform::homeDir().string()));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    std::vector<std::filesystem::path> files;
    for (const QString& f : d.selectedFiles()) files.emplace_back(f.toStdString());
    return files;
}

QPoint mousePos() {
    return env().mousePos ? env().mousePos() : QCursor::pos();
}

std::string tagline(const std::string& name) {
    return env().tagline ? env().tagline(name) : std::string();
}

}  // namespace ovik::ShowUI
