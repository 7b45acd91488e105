#pragma once

#include <QImage>
#include <string>

namespace ovik {

// One card of the light show panel, as the lights page describes its shows.
struct ShowPanelItem {
    std::string name;
    std::string effect;  // "灯光秀:" or "音乐灯光秀:" + name
    bool music = false;
    std::string sub;  // segments, rounded length and where it came from
    QImage thumb;     // null: none
    bool playing = false;
};

}  // namespace ovik
