/*
 * Turns each pairing of a model and one of its product ids into a Board. A Board's two callbacks,
 * which make its link and look for its keyboard, hold the model by pointer, so the models must
 * outlive the list.
 */
#include "drivers/mad60he/mad60he_catalog.h"

#include "drivers/mad60he/mad60he_link.h"
#include "drivers/mad60he/mad60he_proto.h"

namespace ovik::catalog {

const std::vector<std::shared_ptr<const Board>>& mad60he() {
    // The first caller builds the list; C++ makes concurrent first callers wait.
    static const std::vector<std::shared_ptr<const Board>> list = [] {
        std::vector<std::shared_ptr<const Board>> out;
        for (const Mad60Model* m : Mad60He::models()) {
            for (const int pid : m->pids) {
                auto b = std::make_shared<Board>(
                    m->tag(pid), m->title, m->map.keys, Mad60He::vid, pid, -1, m->prefix,
                    [m, pid]() -> std::shared_ptr<FrameLink> {
                        return std::make_shared<Mad60HeLink>(*m, pid);
                    },
                    [m, pid] { return Mad60He::isPresent(pid, *m); });
                b->withLeds(m->map.leds).hinted(m->hint);
                out.push_back(std::move(b));
            }
        }
        return out;
    }();
    return list;
}

}  // namespace ovik::catalog
