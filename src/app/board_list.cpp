#include "app/board_list.h"

#include "drivers/aula/aula_catalog.h"
#include "drivers/feature/catalog_258a.h"
#include "drivers/g5/catalog_g5.h"
#include "drivers/k99/ace_g87_boards.h"
#include "drivers/rk/rk98_boards.h"
#include "drivers/sonix/sonix_boards.h"

namespace ovik {

std::vector<std::shared_ptr<const Board>> lightBoards() {
    using namespace catalog;
    // Catalogue order: the menu, the reopen handler and the state file all
    // list boards in this order. Families whose drivers are not part of the
    // program yet join at their places in it.
    std::vector<std::shared_ptr<const Board>> boards = {
        nova75(),     aulaS87pro(), vk99v1(),    valkyrie75(), ganssGs3108(), kt68(),
        ak650(),      ajazzAk980(), langtuLt104(), aulaF75(),  aulaF99(),     f87pro(),
        leobogHi98(), leobogHi8(),  leobogHi75(), lingbaoK98(), k99v2(),      mchoseG98(),
        kx75(),       ausdomH75(),  mxrsScc100(), sg75(),      ace75(),       ace75k16(),
        g87v1(),      g87v2(),      g87v2rx(),    g87v2k1(),   gk102(),       b75(),
        lingbaoK98Pro(),
        mchoseZ75(),  rkT75(),      vgnV98v3(),   vgnV98v3b(), mchoseG98Pro(), rkR87ProRF(),
        sunny75(),
    };
    const auto append = [&boards](const std::vector<std::shared_ptr<const Board>>& list) {
        boards.insert(boards.end(), list.begin(), list.end());
    };
    append(ace68());
    append(f87v2());
    for (const auto& b : {nova98(), nova98Rx(), aulaF87S(), nut87(), dk108(), vega108(), nut75(),
                          x87(), x75pro(), neo108v2(), aulaMini60(), al98pro(), al98pro24g()}) {
        boards.push_back(b);
    }
    append(neo108());
    append(langtuT87());
    append(rk98());
    append(k98());
    return boards;
}

}  // namespace ovik
