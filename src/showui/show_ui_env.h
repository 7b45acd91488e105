#pragma once

#include <QPoint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace ovik::platform {
class Clock;
}

// What the light show windows take from around them: the clock of their
// previews, their delayed steps, the desktop's file choosers, the pointer and
// the look descriptions of the lighting page. The program keeps the defaults
// (the system's); tests put their own in. Main thread.
namespace ovik::ShowUI {

struct Env {
    // Seconds since 1970 of the pictures that move; null: the system clock.
    platform::Clock* clock = nullptr;
    // Runs `fn` `seconds` later on the main thread while `context` lives;
    // empty: a single-shot timer.
    std::function<void(double seconds, QObject* context, std::function<void()> fn)> later;
    // Where an exported file goes (the proposed name in); none: the user
    // cancelled. Empty: the desktop's save dialog.
    std::function<std::optional<std::filesystem::path>(const std::string& proposed,
                                                       QWidget* parent)>
        chooseExport;
    // The files to import; none: cancelled. Empty: the desktop's open dialog.
    std::function<std::optional<std::vector<std::filesystem::path>>(QWidget* parent)> chooseImport;
    // The pointer's place on the screen; empty: the desktop's.
    std::function<QPoint()> mousePos;
    // The one-sentence description of a look or a family title, empty when
    // there is none. Set by the lighting page, which keeps the table.
    std::function<std::string(const std::string&)> tagline;
};

Env& env();

double now();
void later(double seconds, QObject* context, std::function<void()> fn);
std::optional<std::filesystem::path> chooseExport(const std::string& proposed, QWidget* parent);
std::optional<std::vector<std::filesystem::path>> chooseImport(QWidget* parent);
QPoint mousePos();
std::string tagline(const std::string& name);

}  // namespace ovik::ShowUI
