#include "app/board_list.h"

#include "drivers/asus/catalog_asus.h"
#include "drivers/atk/atk_catalog.h"
#include "drivers/aula/aula_catalog.h"
#include "drivers/aw510k/catalog_aw510k.h"
#include "drivers/aurora80/catalog_aurora80.h"
#include "drivers/centauri/catalog_centauri.h"
#include "drivers/cherry/catalog_cherry.h"
#include "drivers/corsair/catalog_corsair.h"
#include "drivers/ev/catalog_ev.h"
#include "drivers/eweadn/eweadn_boards.h"
#include "drivers/ex60/catalog_ex60.h"
#include "drivers/feature/catalog_258a.h"
#include "drivers/flalpha/catalog_flalpha.h"
#include "drivers/fly75/fly75.h"
#include "drivers/g5/catalog_g5.h"
#include "drivers/gts68/catalog_gts68.h"
#include "drivers/hola87/catalog_hola87.h"
#include "drivers/hp/catalog_hp.h"
#include "drivers/ikbc/catalog_ikbc.h"
#include "drivers/ipi/ipi_catalog.h"
#include "drivers/k99/ace_g87_boards.h"
#include "drivers/k99/k99_catalog.h"
#include "drivers/keychron/catalog_keychron.h"
#include "drivers/kzzi/catalog_kzzi.h"
#include "drivers/logitech/catalog_logitech.h"
#include "drivers/mad60he/catalog_mad60he.h"
#include "drivers/mad60q/mad60q_link.h"
#include "drivers/nuvoton/cmk87_boards.h"
#include "drivers/nuvoton/nuvoton_boards.h"
#include "drivers/qmk/qmk_boards.h"
#include "drivers/razer/catalog_razer.h"
#include "drivers/rk/rk98_boards.h"
#include "drivers/rk/rk_catalog.h"
#include "drivers/royuan/catalog_royuan.h"
#include "drivers/rygen2/catalog_rygen2.h"
#include "drivers/smart875/catalog_smart875.h"
#include "drivers/sonix/sonix_boards.h"
#include "drivers/spark1/catalog_spark1.h"
#include "drivers/win60se/win60se.h"
#include "drivers/wooting/catalog_wooting.h"
#include "drivers/zh980/catalog_zh980.h"

namespace ovik {

std::vector<std::shared_ptr<const Board>> lightBoards() {
    using namespace catalog;
    // Catalogue order: the menu, the reopen handler and the state file all
    // list boards in this order. One entry a line; families whose drivers
    // are not part of the program yet join at their places in it.
    std::vector<std::shared_ptr<const Board>> boards;
    const auto add = [&boards](const std::shared_ptr<const Board>& b) { boards.push_back(b); };
    const auto append = [&boards](const std::vector<std::shared_ptr<const Board>>& list) {
        boards.insert(boards.end(), list.begin(), list.end());
    };

    // The single entries.
    add(k99());
    add(k99wired());
    add(f98wired());
    add(nova75());
    add(aulaS87pro());
    add(zh980Sonix());
    add(vk99v1());
    add(valkyrie75());
    add(ikbc108s());
    add(ganssGs3108());
    add(kt68());
    add(ak650());
    add(ajazzAk980());
    add(langtuLt104());
    add(k98pro());
    add(aurora65());
    add(hero68he());
    add(hero84he());
    add(aurora75pp());
    add(aurora65sl());
    add(aulaF75());
    add(aulaF99());
    add(f87pro());
    add(leobogHi98());
    add(leobogHi8());
    add(leobogHi75());
    add(lingbaoK98());
    add(k99v2());
    add(mchoseG98());
    add(kx75());
    add(ausdomH75());
    add(mxrsScc100());
    add(sg75());
    add(g813());
    add(halo96());
    add(nut108());
    add(nut65());
    add(mix87());
    add(mix87v1());
    add(cmk87());
    add(cmk87win());
    add(fl980());
    add(fl980mac());
    add(ace75());
    add(ace75k16());
    add(g87v1());
    add(g87v2());
    add(g87v2rx());
    add(g87v2k1());
    add(gk102());
    add(b75());
    add(lingbaoK98Pro());
    add(mchoseZ75());
    add(rkT75());
    add(vgnV98v3());
    add(vgnV98v3b());
    add(mchoseG98Pro());
    add(rkR87ProRF());
    add(ex60());
    add(mad60q());
    add(titan68());
    add(mad75dual());
    add(vgn98());
    add(vgn98v2());
    add(lio87());
    add(atkV75x());
    add(atkZ87());
    add(atkZ87v2());
    add(rainy75());
    add(flAir108());
    add(vk99v2());
    add(vk87v2());
    add(vk87maxv2());
    add(vk75max());
    add(vk75());
    add(centauri80());
    add(made68v2());
    add(made68ultra());
    add(cherry20s());
    add(aurora80());
    add(pmoP75());
    add(razerV3ProTkl());
    add(corsairK70mk2());
    add(corsairK100());
    add(sunny75());
    add(aulaWin60se());
    // The launch sequence names no place for the AW510K; it is offered
    // after the other single entries.
    add(aw510k());

    // The groups: lists of one family's models, and short runs of entries.
    append(g610());
    append(ace68());
    append(eweadn());
    append(edge63());
    append(rs7v2());
    append(fuzzy60v2());
    append(hex80());
    append(f87v2());
    add(kzziI98());
    add(hpGt06());
    add(hpGt06Rx());
    add(nova98());
    add(nova98Rx());
    add(aulaF87S());
    add(nut87());
    add(dk108());
    add(vega108());
    add(nut75());
    add(x87());
    add(x75pro());
    add(neo108v2());
    add(aulaMini60());
    add(al98pro());
    add(al98pro24g());
    append(neo108());
    append(langtuT87());
    append(fly75());
    append(smart875via());
    append(gts68());
    append(auraKb());
    add(tx75());
    append(rk98());
    add(rkR98());
    append(k98());
    append(Nuvoton::boards());
    append(wooting());
    append(keychron());
    append(mad60v2());
    append(mad68v2());
    // Listed by its own driver, though the catalogue order names no place
    // for it: it goes last.
    add(royuan());
    append(flAlpha75());
    add(readsonHw108());
    append(rkK99());
    add(rkR87ProV2());
    append(vgnFlash68());
    add(hacker75m());
    add(agx60());
    append(mad60he());
    append(hola87());
    return boards;
}

}  // namespace ovik
