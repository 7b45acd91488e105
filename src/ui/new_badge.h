#pragma once

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSizeF>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QWidget;

namespace ovik::Theme {

// The NEW badge of recent releases. Effects and features carry the version
// they arrived in; a version counts as new while it is at most two releases
// behind the running program's own, and always when it is not older. The
// rule counts releases on the time line below, not days.

// The published releases, oldest first.
const std::vector<std::string>& released();
// Effect name (or a family word, or one of the light-show markers "灯光秀"
// and "音乐灯光秀") to the version it arrived in.
const std::map<std::string, std::string>& newSince();
// Feature label to the version it arrived in.
const std::map<std::string, std::string>& featureSince();

// The integers of a version text: parts between dots that read as whole
// decimal numbers, in order; others are dropped ("1.x.8" gives [1, 8]).
std::vector<int> verParts(std::string_view text);
// The position of a version on the release time line: the index of the
// first release not older than it; versions after the last release are
// extrapolated from their patch number.
int releaseOrdinal(const std::vector<int>& parts);

// The running program's version, as the build names it.
std::string appVersion();

// Whether `version` counts as new for the running program, or for a
// program at `app`. Only three-part versions can be new.
bool isNewVersion(std::string_view version);
bool isNewVersion(std::string_view version, std::string_view app);

// The keys of newSince() whose version is new; computed once for the
// running program, or anew for a program at `app`.
const std::set<std::string>& newEffects();
std::set<std::string> newEffects(std::string_view app);

// Whether an effect counts as new: by its own name, its family word, or as
// a light show or music light show.
bool isNew(std::string_view name);
bool isNew(std::string_view name, const std::set<std::string>& newSet);

// The badge for a font size in points: its size in device-independent
// pixels, drawing it at a point, and as a pixmap at a device pixel ratio.
QSizeF newBadgeSize(double fontSize = 8);
void paintNewBadge(QPainter& p, const QPointF& topLeft, double fontSize = 8);
QPixmap newBadge(double fontSize = 8, qreal dpr = 1);
// The badge at 8 points as a label, drawn for the application's pixel
// ratio and never below 2, so it stays sharp on any screen it moves to.
QLabel* newBadgeLabel(QWidget* parent = nullptr);

}  // namespace ovik::Theme
