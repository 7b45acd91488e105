#include "app/board_list.h"

#include "drivers/families.h"

namespace ovik {

namespace {

// The catalogue's order: the menu, the reopen handler and the state file all
// list boards in this order. One entry a line, a board by its id or a list of
// one family's models by the name its family gives it; each family registers
// its entries from its own folder. Families whose drivers are not part of the
// program yet join at their places in it. An "asking" place is one whose
// boards are made by asking the devices connected now (their ids or model
// come from the keyboard found): the application asks for those off the GUI
// thread and they join their places when the answer comes.
constexpr BoardShelf::Place kMenuOrder[] = {
    // The single entries.
    boardPlace("k99"),
    boardPlace("k99wired"),
    boardPlace("f98wired"),
    boardPlace("nova75"),
    boardPlace("aula-s87pro"),
    boardPlace("zuohe-zh980-sonix"),
    boardPlace("valkyrie-vk99v1"),
    boardPlace("valkyrie-vk75v1"),
    boardPlace("ikbc-108s"),
    boardPlace("ganss-gs3108t-pro"),
    boardPlace("kt68"),
    boardPlace("ak650"),
    boardPlace("ajazz-ak980"),
    boardPlace("langtu-lt104"),
    boardPlace("k98pro"),
    boardPlace("aurora65"),
    boardPlace("hero68he"),
    boardPlace("hero84he"),
    boardPlace("aurora75pp"),
    boardPlace("aurora65sl"),
    boardPlace("aula-f75"),
    boardPlace("aula-f99"),
    boardPlace("f87pro"),
    boardPlace("leobog-hi98"),
    boardPlace("leobog-hi8"),
    boardPlace("leobog-hi75"),
    boardPlace("lingbao-k98"),
    boardPlace("k99v2"),
    boardPlace("mchose-g98"),
    boardPlace("kx75"),
    boardPlace("ausdom-h75"),
    boardPlace("mxrskey-scc100"),
    boardPlace("sg75"),
    boardPlace("g813"),
    boardPlace("halo96"),
    boardPlace("nut108"),
    boardPlace("nut65"),
    boardPlace("mix87"),
    boardPlace("mix87v1"),
    boardPlace("cmk87"),
    boardPlace("cmk87win"),
    boardPlace("fl980"),
    boardPlace("fl980mac"),
    boardPlace("ace75"),
    boardPlace("ace75k16"),
    boardPlace("g87v1"),
    boardPlace("g87v2"),
    boardPlace("g87v2rx"),
    boardPlace("g87v2k1"),
    boardPlace("gk102"),
    boardPlace("ilovbee-b75"),
    boardPlace("lingbao-k98pro"),
    boardPlace("mchose-z75"),
    boardPlace("rk-t75"),
    boardPlace("vgn-v98pro-v3"),
    boardPlace("vgn-v98pro-v3b"),
    boardPlace("mchose-g98pro"),
    boardPlace("rk-r87pro-rf"),
    boardPlace("ex60"),
    boardPlace("mad60q"),
    boardPlace("titan68"),
    boardPlace("mad75dual"),
    boardPlace("vgn98"),
    boardPlace("vgn98v2"),
    boardPlace("geekelite-lio87"),
    boardPlace("atk-v75x"),
    boardPlace("atk-z87"),
    boardPlace("atk-z87v2"),
    boardPlace("wobkey-rainy75"),
    askingBoardPlace("fl-air108"),
    askingBoardPlace("valkyrie-vk99v2"),
    boardPlace("valkyrie-vk87v2"),
    boardPlace("valkyrie-vk87maxv2"),
    boardPlace("valkyrie-vk75max"),
    boardPlace("valkyrie-vk75"),
    askingBoardPlace("centauri80"),
    askingBoardPlace("made68v2"),
    askingBoardPlace("made68ultra"),
    boardPlace("cherry-mx20s"),
    askingBoardPlace("aurora80"),
    askingBoardPlace("pmo-p75"),
    boardPlace("razer-v3pro-tkl"),
    askingBoardPlace("corsair-k70mk2"),
    askingBoardPlace("corsair-k100"),
    boardPlace("imk-sunny75"),
    boardPlace("aula-win60se"),
    // The launch sequence names no place for the AW510K; it is offered
    // after the other single entries.
    boardPlace("alienware-aw510k"),

    // The groups: lists of one family's models, and short runs of entries.
    listPlace("g610"),
    listPlace("ace68"),
    listPlace("eweadn"),
    listPlace("edge63"),
    listPlace("rs7v2"),
    listPlace("fuzzy60v2"),
    listPlace("hex80"),
    listPlace("f87v2"),
    boardPlace("kzzi-i98"),
    boardPlace("hp-gt06"),
    boardPlace("hp-gt06-24g"),
    boardPlace("aula-nova98"),
    boardPlace("aula-nova98-24g"),
    boardPlace("aula-f87s"),
    boardPlace("nut87"),
    boardPlace("dk108"),
    boardPlace("vega108"),
    boardPlace("nut75"),
    boardPlace("x87"),
    boardPlace("x75pro"),
    boardPlace("neo108v2"),
    askingBoardPlace("aula-mini60"),
    boardPlace("yunzii-al98pro"),
    boardPlace("yunzii-al98pro-24g"),
    listPlace("neo108"),
    listPlace("langtuT87"),
    listPlace("fly75"),
    listPlace("smart875via"),
    listPlace("gts68"),
    listPlace("auraKb"),
    boardPlace("asus-tx75"),
    listPlace("rk98"),
    boardPlace("rk-r98"),
    listPlace("k98"),
    askingListPlace("nuvoton"),
    listPlace("wooting"),
    listPlace("keychron"),
    listPlace("mad60v2"),
    listPlace("mad68v2"),
    // Listed by its own driver, though the catalogue order names no place
    // for it: it goes last.
    askingBoardPlace("royuan"),
    listPlace("flAlpha75"),
    boardPlace("readson-hw108"),
    listPlace("rkK99"),
    boardPlace("rk-r87prov2"),
    listPlace("vgnFlash68"),
    boardPlace("hacker75m"),
    boardPlace("agx60"),
    listPlace("mad60he"),
    listPlace("hola87"),
};

}  // namespace

std::span<const BoardShelf::Place> menuOrder() {
    return kMenuOrder;
}

std::vector<std::shared_ptr<const Board>> lightBoards() {
    return familyBoards().arrange(kMenuOrder);
}

BoardShelf::Layout startingBoards() {
    return familyBoards().layOut(kMenuOrder);
}

std::vector<std::shared_ptr<const Board>> askedBoards(const BoardShelf::Place& place) {
    return familyBoards().make(place);
}

}  // namespace ovik
