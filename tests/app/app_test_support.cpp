#include "app_test_support.h"

#include <gtest/gtest.h>

#include "app/board_list.h"
#include "platform/threads/main_queue.h"

namespace ovik::testing_support {

namespace {

// Ends the test binary's QApplication after the last test: at exit, Qt's own
// globals (the input devices, the font caches) may already be gone when an
// application object would clean up after them.
class QtApplicationTeardown final : public testing::Environment {
  public:
    void TearDown() override {
        delete appSlot();
        appSlot() = nullptr;
    }
};

[[maybe_unused]] testing::Environment* const kTeardown =
    testing::AddGlobalTestEnvironment(new QtApplicationTeardown);

}  // namespace

std::shared_ptr<Lights> ShellRig::startWithOneBoard(std::unique_ptr<App>& app,
                                                    const std::string& id) {
    std::shared_ptr<const Board> board;
    for (const auto& b : lightBoards()) {
        if (b->id == id) board = b;
    }
    if (!board) return nullptr;
    // The devices are looked at where the test is, from a clean start; the
    // answers come in through the main queue.
    LookSync::resetPresenceForTesting();
    LookSync::setPresenceScanner([](std::function<void()> scan) { scan(); });
    AppEnv e = env();
    e.boards = [board] { return std::vector<std::shared_ptr<const Board>>{board}; };
    app = std::make_unique<App>(std::move(e));
    app->startUp();
    main.run(1);
    std::shared_ptr<Lights> found;
    for (const auto& l : app->lightBoards()) {
        if (l->board->id == id) found = l;
    }
    if (!found) return nullptr;
    LookSync::presentBoards(0);
    platform::drainMainQueue();
    return found;
}

void ShellRig::endOneBoard() {
    LookSync::setPresenceScanner({});
    LookSync::resetPresenceForTesting();
}

}  // namespace ovik::testing_support
