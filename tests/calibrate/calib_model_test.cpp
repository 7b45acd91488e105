/*
 * Drives CalibModel through calibration walks without a window or real waiting. Presses, skips,
 * F-key buttons and steps back build a map from LED slot to key usage, and finish() writes that
 * map as JSON, which Calibration::load() reads back. Time comes from a fake clock that tests must
 * advance between key presses, because a press too soon after an answer is dropped. Tests that
 * call finish() first point the data folder at a place of their own, which is also how they make
 * writes fail.
 */
#include "calibrate/calib_model.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <functional>

#include "calibrate/calib_support.h"
#include "drivers/hp/hp_catalog.h"
#include "drivers/k99/k99_catalog.h"
#include "support/log_capture.h"

namespace ovik {
namespace {

using calib_test::freshFolder;
using calib_test::readAll;
using calib_test::ScopedDataDir;

class CalibModelTest : public ::testing::Test {
  protected:
    // The models made below read their time from this clock, so advancing it moves their quiet
    // time on. As a fixture member it outlives the models, which are locals of the tests.
    platform::FakeClock clock;

    CalibModel make(int64_t count = 128, const std::string& id = "testkb",
                    Calibration::Traits traits = {}) {
        return CalibModel(id, "Test KB", count, std::move(traits), clock);
    }
    // Answers `n` slots with distinct letter usages (4, 5, ...), letting the
    // quiet time pass after each.
    void answerKeys(CalibModel& m, int n, int64_t firstCode = 4) {
        // Time moves before each press and not after the last one, so a caller that presses
        // another key next has to advance the clock first. Usages run up from firstCode because an
        // ordinary key is refused the second time: n = 12 gives 4 to 15.
        for (int i = 0; i < n; ++i) {
            clock.advance(0.3);
            m.keyDown(firstCode + i, false);
        }
    }
};

TEST_F(CalibModelTest, WalkRecordsAnswersAndShowsProgress) {
    CalibModel m = make();
    EXPECT_EQ(m.progressText(), "第 1 / 128 个灯位    已校准 0 个键");
    EXPECT_FALSE(m.keyDown(4, false));
    EXPECT_EQ(m.info(), "记下键码 4");
    clock.advance(0.3);
    EXPECT_FALSE(m.skip());
    EXPECT_EQ(m.info(), "已跳过");
    EXPECT_FALSE(m.noCode());
    EXPECT_EQ(m.info(), "记为「亮了但按不出」");
    EXPECT_EQ(m.slot(), 3);
    // A skipped slot leaves no entry, while a key that lights but sends nothing is stored as -1.
    // Both go into the history, which back() follows.
    EXPECT_EQ(m.map(), (Calibration::Map{{0, 4}, {2, -1}}));
    EXPECT_EQ(m.history(), (std::vector<int64_t>{0, 1, 2}));
    // Slot 3 counts from 0 and is shown as 4. Only one key is counted, because the -1 entry is an
    // answer but not a key.
    EXPECT_EQ(m.progressText(), "第 4 / 128 个灯位    已校准 1 个键");
}

TEST_F(CalibModelTest, FrameLightsAskedSlotWhiteAndAnsweredSlotsBlue) {
    CalibModel m = make();
    m.keyDown(4, false);
    m.noCode();
    m.skip();
    const Frame f = m.frame();
    ASSERT_EQ(f.size(), 384u);
    for (size_t slot = 0; slot < 128; ++slot) {
        SCOPED_TRACE(slot);
        Frame::value_type want[3] = {0, 0, 0};
        // Slot 1 holds -1 and is still blue like slot 0, since any recorded answer counts. Skipped
        // slot 2 stays dark and slot 3 is the one being asked.
        if (slot == 0 || slot == 1) want[2] = 50;
        if (slot == 3) want[0] = want[1] = want[2] = 255;
        EXPECT_EQ(f[slot * 3], want[0]);
        EXPECT_EQ(f[slot * 3 + 1], want[1]);
        EXPECT_EQ(f[slot * 3 + 2], want[2]);
    }
}

// The HP GT06 boards declare that their LED 0 is no key.
TEST_F(CalibModelTest, HpGt06WalkStartsAtSlotOne) {
    for (const auto& board : {catalog::hpGt06(), catalog::hpGt06Rx()}) {
        SCOPED_TRACE(board->id);
        CalibModel m = make(104, board->id, board->calibration);
        EXPECT_EQ(m.slot(), 1);
        EXPECT_EQ(m.progressText(), "第 1 / 103 个灯位    已校准 0 个键");
    }
    // The control case: with the same 104 LEDs, a board that declares no later start begins at 0.
    EXPECT_EQ(make(104, "k99", catalog::k99()->calibration).slot(), 0);
}

// The walk starts at the declared slot, within the board's LEDs.
TEST_F(CalibModelTest, TheWalkStartsAtTheDeclaredSlot) {
    struct Case {
        int64_t first;
        int64_t slot;
        const char* progress;
    };
    // The total is the LED count less the first slot, and the position counts from that slot, so a
    // start at 2 reads 1 / 102. A start of 104 leaves nothing to ask, and -1 is raised to 0.
    const Case cases[] = {
        {0, 0, "第 1 / 104 个灯位    已校准 0 个键"},
        {2, 2, "第 1 / 102 个灯位    已校准 0 个键"},
        {103, 103, "第 1 / 1 个灯位    已校准 0 个键"},
        {104, 104, "第 1 / 0 个灯位    已校准 0 个键"},
        {-1, 0, "第 1 / 104 个灯位    已校准 0 个键"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Calibration::Traits traits;
        traits.firstSlot = c.first;
        CalibModel m = make(104, "testkb", traits);
        EXPECT_EQ(m.first(), c.slot);
        EXPECT_EQ(m.slot(), c.slot);
        EXPECT_EQ(m.progressText(), c.progress);
    }
}

// A board whose measured map was built into its declared one: an old file
// that is unusable raises no note (it is not read), and what the save reads
// back follows the same rule.
TEST_F(CalibModelTest, AFoldedBoardsOldFileIsNotNamed) {
    const ScopedDataDir dir(freshFolder("calib-folded"));
    const std::string old = R"({"time": "2026-10-24 16:33", "slots": {}})";
    {
        std::filesystem::create_directories(Calibration::url("folded").parent_path());
        std::ofstream(Calibration::url("folded")) << old;
    }
    Calibration::Traits folded;
    // The same text as the "time" in the old file. The plain model below differs only in lacking
    // it, so this setting alone is what silences the note.
    folded.foldedAt = "2026-10-24 16:33";
    // As the window opens: the model, then what its file work read.
    CalibModel built = make(128, "folded", folded);
    // Reading and telling are separate calls: earlierProblem() looks at the file and noteEarlier()
    // puts the finding into info(), so the file work need not run where the model is used.
    built.noteEarlier(built.earlierProblem());
    EXPECT_EQ(built.info(), "");
    CalibModel plain = make(128, "folded");
    plain.noteEarlier(plain.earlierProblem());
    EXPECT_NE(plain.info().find("没有一个能用的灯位"), std::string::npos);
}

TEST_F(CalibModelTest, LongKeysMayRepeatOtherKeysMayNot) {
    CalibModel m = make();
    // Usage 44 is the space bar, which may answer several slots. Usage 4 is the letter A: its
    // second press is refused, so the walk stays at slot 3.
    m.keyDown(44, false);
    clock.advance(0.3);
    m.keyDown(44, false);
    EXPECT_EQ(m.map(), (Calibration::Map{{0, 44}, {1, 44}}));
    clock.advance(0.3);
    m.keyDown(4, false);
    clock.advance(0.3);
    m.keyDown(4, false);
    EXPECT_EQ(m.info(), "这个键已经校准过了，请按亮着的那个键");
    EXPECT_EQ(m.slot(), 3);
}

TEST_F(CalibModelTest, PressesWithinTheQuietTimeAndRepeatsAreIgnored) {
    CalibModel m = make();
    m.keyDown(4, false);
    // 0.2 s after an answer is still too soon. The 0.06 s added below brings it to 0.26 s, which
    // is enough.
    clock.advance(0.2);
    m.keyDown(5, false);
    EXPECT_EQ(m.slot(), 1);
    clock.advance(0.06);
    // The quiet time is over here, so only the repeat flag can be what drops this press.
    m.keyDown(5, true);
    EXPECT_EQ(m.slot(), 1);
    // Taken without advancing the clock, which shows that dropped presses do not start the quiet
    // time anew.
    m.keyDown(5, false);
    EXPECT_EQ(m.slot(), 2);
    // The buttons do not wait for the quiet time.
    m.skip();
    EXPECT_EQ(m.slot(), 3);
}

TEST_F(CalibModelTest, UnknownKeyGivesAHintAndRecordsNothing) {
    CalibModel m = make();
    // Usage 0 stands for a key that could not be translated. It must not be stored or move the
    // walk on.
    m.keyDown(0, false);
    EXPECT_EQ(m.info(), "这个键认不出来，可以点「亮了但按不出」");
    EXPECT_EQ(m.slot(), 0);
    EXPECT_FALSE(m.modifierChanged(0));
    EXPECT_EQ(m.slot(), 0);
}

TEST_F(CalibModelTest, ModifierPressAnswersAndItsReleaseDoesNot) {
    CalibModel m = make();
    // The call does not say whether the key went down or up, so the model has to remember it: the
    // first change of 225 is a press, the second a release and the third a press again.
    m.modifierChanged(225);  // shift down
    EXPECT_EQ(m.slot(), 1);
    // Lets the quiet time pass, so that it cannot be the reason the release is ignored.
    clock.advance(0.3);
    m.modifierChanged(225);  // shift up
    EXPECT_EQ(m.slot(), 1);
    clock.advance(0.3);
    m.modifierChanged(225);  // down again: a long key, recorded again
    EXPECT_EQ(m.map(), (Calibration::Map{{0, 225}, {1, 225}}));
}

TEST_F(CalibModelTest, FKeyButtons) {
    CalibModel m = make();
    m.fkey(58);
    EXPECT_EQ(m.map(), (Calibration::Map{{0, 58}}));
    // Pressed again at once, yet answered with the "already calibrated" text and not with silence:
    // these buttons do not wait for the quiet time either.
    m.fkey(58);
    EXPECT_EQ(m.info(), "F1 已经校准过了");
    EXPECT_EQ(m.slot(), 1);
}

TEST_F(CalibModelTest, BackReturnsToTheLastAnsweredSlot) {
    CalibModel m = make();
    // With an empty history there is nowhere to go back to, so neither the slot nor the text
    // changes.
    m.back();
    EXPECT_EQ(m.slot(), 0);
    EXPECT_EQ(m.info(), "");
    m.keyDown(4, false);
    m.skip();
    // Slot 1 was skipped and has no map entry, so the way back comes from the history and not from
    // the map.
    m.back();
    EXPECT_EQ(m.slot(), 1);
    EXPECT_EQ(m.info(), "已回到上一个");
    m.back();
    EXPECT_EQ(m.slot(), 0);
    // Going back also takes the answer away, which frees usage 4 to be given again.
    EXPECT_TRUE(m.map().empty());
}

TEST_F(CalibModelTest, LastAnswerEndsTheWalkAndPressesThenRecordNothing) {
    CalibModel m = make(3);
    EXPECT_FALSE(m.skip());
    EXPECT_FALSE(m.skip());
    // The answer to the last slot returns true, which tells the caller that the walk is over. The
    // slot then equals the LED count, one past the last LED.
    EXPECT_TRUE(m.skip());
    EXPECT_EQ(m.slot(), 3);
    EXPECT_FALSE(m.noCode());
    EXPECT_EQ(m.history().size(), 3u);
    // No slot is being asked any more and all three were skipped, so there is neither white nor
    // blue to show.
    for (size_t i = 0; i < m.frame().size(); ++i) EXPECT_EQ(m.frame()[i], 0);
    m.back();
    EXPECT_EQ(m.slot(), 2);
}

TEST_F(CalibModelTest, TooFewKeysWriteNothing) {
    // Must come before the data folder is redirected: freshFolder() fixes its base from dataDir()
    // on its first call in the process.
    const auto dir = freshFolder("too-few");
    ScopedDataDir data(dir);
    CalibModel m = make();
    // Nine keys and two -1 entries make eleven answers, yet it is still too few: only real keys
    // count towards the ten that the other tests save with.
    answerKeys(m, 9);
    m.noCode();
    m.noCode();
    EXPECT_EQ(m.finish("2026-12-18 10:00"), CalibModel::Finish::tooFew);
    EXPECT_FALSE(m.done());
    EXPECT_FALSE(std::filesystem::exists(m.file()));
}

TEST_F(CalibModelTest, SavesAFileThatReadsBack) {
    const auto dir = freshFolder("saves");
    testing_support::LogCapture log;  // its file stays in the test folder
    ScopedDataDir data(dir);
    CalibModel m = make();
    // Slots 0 to 9 get keys, 10 gets -1, 11 is skipped and 12 gets the space bar. That is 12
    // entries, the number the log line gives.
    answerKeys(m, 10);
    m.noCode();
    m.skip();
    clock.advance(0.3);
    m.keyDown(44, false);
    ASSERT_EQ(m.finish("2026-12-18 10:00"), CalibModel::Finish::saved);
    EXPECT_TRUE(m.done());
    EXPECT_EQ(m.file(), dir / "testkb-calibration.json");

    // What the boards read at the next launch is what was recorded, the -1
    // entry included.
    const auto loaded = Calibration::load("testkb");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, m.map());
    EXPECT_EQ(loaded->at(10), -1);
    EXPECT_EQ(loaded->count(11), 0u);

    const std::string text = readAll(m.file());
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    EXPECT_EQ(root.value("board").toString(), "testkb");
    EXPECT_EQ(root.value("title").toString(), "Test KB");
    EXPECT_EQ(root.value("time").toString(), "2026-12-18 10:00");
    // A parsed QJsonObject does not keep the order of the file, so the order is checked in the raw
    // text.
    EXPECT_LT(text.find("\"board\""), text.find("\"slots\""));
    EXPECT_LT(text.find("\"slots\""), text.find("\"time\""));
    EXPECT_EQ(log.count("[校准] testkb 存好 12 个灯位 → " + m.file().string()), 1u);

    // Saving twice is not possible; nothing else lies in the folder.
    EXPECT_EQ(m.finish("2026-12-18 10:01"), CalibModel::Finish::alreadyDone);
    // One entry means that neither a temporary file nor a copy of an earlier one remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// A write that fails is a failure: the walk stays open, the user is told, and
// whatever was at the file's place before is still there.
TEST_F(CalibModelTest, FailedWritesAreReportedAndKeepWhatWasThere) {
    struct Case {
        std::string what;
        // Prepares the data folder; answers the folder to point at.
        std::function<std::filesystem::path(const std::filesystem::path& base)> prepare;
        // Undoes what made the write fail, so that a retry can succeed.
        std::function<void(const std::filesystem::path& base)> repair;
        bool rootCanWrite;
    };
    const std::string previous = "{\"slots\": {\"1\": 5}, \"time\": \"2026-01-01 00:00\"}\n";
    const std::vector<Case> cases = {
        {"a folder in place of the file",
         [](const auto& base) {
             // The inner folder shows later whether the failed write cleared away what stood in
             // its place.
             std::filesystem::create_directories(base / "testkb-calibration.json" / "inside");
             return base;
         },
         [](const auto& base) { std::filesystem::remove_all(base / "testkb-calibration.json"); },
         false},
        {"a file in place of the data folder",
         [](const auto& base) {
             std::ofstream(base / "blocked") << "not a folder";
             // A path below a plain file cannot be made into a folder, so here the data folder
             // itself is what fails.
             return base / "blocked" / "Ovik";
         },
         [](const auto& base) { std::filesystem::remove(base / "blocked"); }, false},
        {"a read-only folder holding the previous file",
         [&](const auto& base) {
             // Has to be written before the permissions change, since the folder takes no new file
             // afterwards.
             std::ofstream(base / "testkb-calibration.json") << previous;
             ::chmod(base.c_str(), 0555);
             return base;
         },
         [](const auto& base) { ::chmod(base.c_str(), 0755); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.rootCanWrite && ::geteuid() == 0) continue;  // permissions do not stop root
        const auto base = freshFolder("fail");
        const auto dir = c.prepare(base);
        testing_support::LogCapture log;
        ScopedDataDir data(dir);
        const auto target = dir / "testkb-calibration.json";
        // Noted before finish() runs, so the checks below compare against what was there
        // beforehand.
        const bool hadFile = std::filesystem::is_regular_file(target);
        const bool hadFolder = std::filesystem::is_directory(target);

        CalibModel m = make();
        answerKeys(m, 12);
        EXPECT_EQ(m.finish("2026-12-18 10:00"), CalibModel::Finish::failed);
        EXPECT_FALSE(m.done());
        EXPECT_FALSE(m.lastWrite().ok);
        EXPECT_FALSE(m.lastWrite().error.empty());
        EXPECT_EQ(m.info().rfind("保存失败：", 0), 0u) << m.info();
        EXPECT_EQ(log.count("[校准] testkb 保存失败: "), 1u);
        EXPECT_EQ(log.count("存好"), 0u);
        if (hadFile) {
            EXPECT_EQ(readAll(target), previous);
        }
        if (hadFolder) {
            EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
        }
        // No half-written temporary file is left behind.
        std::error_code ec;
        // With an error code the iterator does not throw where the folder cannot be opened, as in
        // the case of the blocked data folder. The loop then has nothing to visit.
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);
        }

        // Once the cause is gone, the same walk can still be saved.
        c.repair(base);
        // The same model still holds its 12 answers after the failure, so no key has to be pressed
        // again.
        EXPECT_EQ(m.finish("2026-12-18 10:05"), CalibModel::Finish::saved);
        EXPECT_TRUE(m.done());
        EXPECT_EQ(Calibration::load("testkb"), m.map());
    }
}

// For root, permissions stop nothing: a kernel folder that takes no new
// files stands in for a read-only folder.
TEST_F(CalibModelTest, ReadOnlyFolderFailsEvenForRoot) {
    ScopedDataDir data("/proc/self");
    CalibModel m = make();
    answerKeys(m, 12);
    EXPECT_EQ(m.finish("2026-12-18 10:00"), CalibModel::Finish::failed);
    EXPECT_FALSE(m.done());
    EXPECT_FALSE(std::filesystem::exists("/proc/self/testkb-calibration.json"));
}

TEST_F(CalibModelTest, DamagedPreviousFileIsKeptAside) {
    const auto dir = freshFolder("damaged");
    testing_support::LogCapture log;  // its file stays in the test folder
    ScopedDataDir data(dir);
    const auto target = dir / "testkb-calibration.json";
    std::ofstream(target) << "{ \"slots\": { \"1\": 5 ";  // cut off
    CalibModel m = make();
    // The walk has said nothing yet, so the finding about the damaged file becomes the text shown.
    m.noteEarlier(m.earlierProblem());
    // Named where its replacement is made.
    EXPECT_NE(m.info().find("原来的校准文件 " + target.string() + " 读不出来（不是 JSON 对象）"),
              std::string::npos)
        << m.info();
    answerKeys(m, 10);
    ASSERT_EQ(m.finish("2026-12-18 10:00"), CalibModel::Finish::saved);
    ASSERT_FALSE(m.lastWrite().keptAside.empty());
    // The old bytes live on unchanged under another name in the same folder, while the file's own
    // place now holds the new map.
    EXPECT_EQ(readAll(m.lastWrite().keptAside), "{ \"slots\": { \"1\": 5 ");
    EXPECT_EQ(std::filesystem::path(m.lastWrite().keptAside).parent_path(), dir);
    EXPECT_EQ(Calibration::load("testkb"), m.map());
    EXPECT_EQ(log.count("原来的校准文件已损坏"), 1u);
}

TEST_F(CalibModelTest, GoodPreviousFileIsReplacedWhole) {
    const auto dir = freshFolder("replace");
    ScopedDataDir data(dir);
    const auto target = dir / "testkb-calibration.json";
    // Slots 100 and 101 lie outside the ten answered below, so a save that merged the two maps
    // would show them in the loaded one.
    std::ofstream(target) << R"({"slots": {"100": 7, "101": 8}})";
    CalibModel m = make();
    answerKeys(m, 10);
    ASSERT_EQ(m.finish("2026-12-18 10:00"), CalibModel::Finish::saved);
    EXPECT_TRUE(m.lastWrite().keptAside.empty());
    EXPECT_EQ(Calibration::load("testkb"), m.map());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

}  // namespace
}  // namespace ovik
