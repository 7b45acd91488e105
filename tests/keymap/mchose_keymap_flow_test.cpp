// The on-board keymap's jobs against the simulated K99 V3: a save backs up,
// checks, writes, reads back and rolls back; a restore writes a backup's
// plain keys back; backups are files that are never overwritten.
#include "keymap/mchose_keymap_flow.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "drivers/k99/sim/sim_k99.h"
#include "platform/threads/clock.h"
#include "platform/files/data_dir.h"
#include "platform/hid/sim_hid.h"
#include "sim/fake_link_time.h"

namespace ovik {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using MchoseKeymapFlow::Layers;

// A file that cannot be opened gives an empty string, so a missing backup shows up as failed text
// checks and not as an exception.
std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Fixture that gives each test its own simulated keyboard, its own backup folder and a fixed wall
// clock. Jobs get all of these through env, so a test can work out the exact file name, log line
// and number of requests.
class MchoseKeymapFlowTest : public testing::Test {
  protected:
    void SetUp() override {
        folder =
            platform::dataDir() /
            ("flow-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The folder is named after the running test, so tests do not see each other's backups. It
        // is cleared here as well as in TearDown because a run that was cut short leaves files
        // behind, and a leftover of the same name would turn the expected name into a "_2" one.
        fs::remove_all(folder);
        env.time = time;
        env.backupDir = folder;
        // 2026-03-04 05:06:07 UTC; the file name uses local time.
        env.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC); };
        // Profile 1: every entry of every layer a plain key of its index.
        for (int l = 0; l < 4; ++l) {
            Bytes layer;
            for (int k = 0; k < 128; ++k) {
                layer.insert(layer.end(), {0x10, 0x00, static_cast<uint8_t>(k)});
            }
            // Profile 1 starts at byte 2048 and its layers lie 512 bytes apart, of which 128
            // entries of 3 bytes fill the first 384. Layer l, key k is therefore at 2048 + l * 512
            // + k * 3: layer 1 key 5 is at 2575.
            kb.setKeymap(false, size_t(2048 + l * 512), layer);
        }
    }
    void TearDown() override { fs::remove_all(folder); }

    // What the caller read: the keyboard's user layers of profile 1.
    Layers read() { return MchoseKeymapFlow::readAll(1, {}, env).user; }
    // Counts the requests of one command since the keyboard was created, read() included. Byte 1
    // of a request is the command; the tests count 8 for reads and 9 for writes.
    int requests(uint8_t cmd) {
        int n = 0;
        for (const auto& r : kb.keymapRequests()) n += r[1] == cmd ? 1 : 0;
        return n;
    }
    // Backup file names carry local time while the JSON inside carries UTC, so the stamp is
    // converted here and the tests pass in any time zone.
    std::string localStamp() const {
        return env.now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    }

    // Members are built in this order and destroyed in reverse: the clock must come before the
    // simulated HID and the link time that take it, and the HID before the keyboard that is
    // attached to it.
    platform::FakeClock clock;
    std::shared_ptr<platform::SimHid> hid = platform::SimHid::create(clock);
    platform::ScopedHidService use{hid};
    std::shared_ptr<sim::FakeLinkTime> time = std::make_shared<sim::FakeLinkTime>(clock);
    sim::SimK99 kb{*hid, sim::SimK99::cableProfile()};
    MchoseKeymapFlow::Env env;
    fs::path folder;
    std::vector<std::string> lines;
    MchoseKeymapFlow::Log log = [this](const std::string& l) { lines.push_back(l); };
};

TEST_F(MchoseKeymapFlowTest, ASaveOfWhatIsThereWritesNothingButTheBackup) {
    const Layers expected = read();
    const auto before = kb.keymapRequests().size();
    const auto r = MchoseKeymapFlow::save(
        1, {{0, {{4, MKKey{0x10, 0, 4}}, {5, MKKey{0x10, 0, 5}}}}}, expected, log, env);
    // Both requested entries equal what the keyboard holds (key 4 is 16,0,4 from SetUp), so no
    // write is sent. They still count as verified, because the layer is read back all the same.
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(r.verified, 2);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(requests(9), 0);
    // 4 layers before, 1 read back, 7 requests each.
    EXPECT_EQ(kb.keymapRequests().size() - before, size_t(5 * 7));
    ASSERT_TRUE(r.backup);
    // The profile is one-based in the file name and zero-based in the JSON: profile 1 gives "p2"
    // here and "profile": 1 below.
    EXPECT_EQ(*r.backup, folder / ("k99v3-p2-" + localStamp() + ".json"));
    EXPECT_EQ(lines[1], "[改键] 已备份到 " + r.backup->string());
    const std::string text = readText(*r.backup);
    const auto at = [&](const char* k) { return text.find(std::string("\"") + k + "\""); };
    // The keys are expected in alphabetical order. find returns npos for a missing key, which is
    // larger than any position, so a missing "profile" would pass these comparisons and is caught
    // by its own check below.
    EXPECT_LT(at("created"), at("device"));
    EXPECT_LT(at("device"), at("layers"));
    EXPECT_LT(at("layers"), at("profile"));
    EXPECT_NE(text.find("\"created\": \"2026-03-04T05:06:07Z\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"device\": \"K99 V3 · 有线\""), std::string::npos);
    EXPECT_NE(text.find("\"profile\": 1"), std::string::npos);
    const MKBackup b = MKBackup::load(*r.backup);
    EXPECT_EQ(b.layers, expected);
    EXPECT_EQ(b.profile, 1);
}

TEST_F(MchoseKeymapFlowTest, AKeyChangedElsewhereStopsTheSaveBeforeAnyWrite) {
    Layers expected = read();
    // Only the middle byte of layer 1 key 3 changes, after expected was read. It is the same key
    // the save wants to set, so writing would silently discard the other program's change.
    kb.setKeymap(false, 2048 + 512 + 3 * 3, Bytes{0x10, 0x02, 0x03});  // changed by another program
    EXPECT_THROW(
        {
            try {
                (void)MchoseKeymapFlow::save(1, {{1, {{3, MKKey{0x10, 0, 9}}}}}, expected, log,
                                             env);
            } catch (const MchoseKeymapError& e) {
                // The inner try checks the message, then throws again so that EXPECT_THROW still
                // sees the exception type.
                EXPECT_STREQ(e.what(),
                             "已拒绝:键盘里的键位和读取时不一样了(可能被官方驱动改过),请重新读取");
                throw;
            }
        },
        MchoseKeymapError);
    EXPECT_EQ(requests(9), 0);
    // The backup exists even though the save was refused, so it is written before the comparison
    // with expected.
    EXPECT_TRUE(fs::exists(folder / ("k99v3-p2-" + localStamp() + ".json")));
}

TEST_F(MchoseKeymapFlowTest, AKeyReadBackWrongIsPutBackAndOneThatDidNotTakeIsOnlyReported) {
    const Layers expected = read();
    // Layer 1 key 5 comes out as a third value; layer 3 key 7 does not take.
    kb.overrideKeymapWrite(2048 + 512 + 15, Bytes{0x10, 0x00, 0x63});
    // With nullopt the simulated keyboard ignores the write, so reading back gives the old entry
    // 16,0,7.
    kb.overrideKeymapWrite(2048 + 3 * 512 + 21, std::nullopt);
    const auto before = requests(8);
    const auto r =
        MchoseKeymapFlow::save(1,
                               {{3, {{7, MKKey{0x30, 0xE2, 0x00}}}},
                                {1, {{5, MKKey{0x10, 0x01, 0x04}}, {6, MKKey{0x10, 0, 8}}}}},
                               expected, log, env);
    // written counts the three requested writes, not the roll-back. Only layer 1 key 6 reads back
    // as asked, hence one verified.
    EXPECT_EQ(r.written, 3);
    EXPECT_EQ(r.verified, 1);
    EXPECT_EQ(r.rolledBack, 1);
    // Failures come in layer order although layer 3 was passed first. Layers are one-based in
    // these messages and keys zero-based: layer 1 key 5 reads "层 2 键 5".
    EXPECT_EQ(r.failures,
              (std::vector<std::string>{"层 2 键 5 读回不一致", "层 4 键 7 读回不一致"}));
    // The third value went back to the old entry; the layer that did not
    // take keeps its entry, and only the changed layers were read back.
    EXPECT_EQ(kb.keymap(false, 2048 + 512 + 15, 3), (Bytes{0x10, 0x00, 0x05}));
    EXPECT_EQ(kb.keymap(false, 2048 + 512 + 18, 3), (Bytes{0x10, 0x00, 0x08}));
    EXPECT_EQ(kb.keymap(false, 2048 + 3 * 512 + 21, 3), (Bytes{0x10, 0x00, 0x07}));
    // Four layers are read before writing and layers 1 and 3 afterwards, 42 requests in all. The
    // roll-back is not read back again.
    EXPECT_EQ(requests(8) - before, 4 * 7 + 2 * 7);
    EXPECT_EQ(requests(9), 4);  // three writes and one roll-back
    // A roll-back is logged like any other write, from the third value 0x63 (99) to the old 5.
    // Unlike the failure texts, this line has a zero-based layer.
    EXPECT_EQ(lines.back(), "[改键] 写 profile 1 层 1 键 5:16,0,99 → 16,0,5");
}

TEST_F(MchoseKeymapFlowTest, ARestoreWritesPlainKeysIntoTheBackupsOwnProfileAndSkipsSpecialOnes) {
    MKBackup b;
    b.device = "K99 V3 · 有线";
    b.profile = 1;
    b.created = env.now();
    b.layers = read();
    // An entry is skipped when either side is special. This one is special in the backup only;
    // layer 3 key 2 below is special on the keyboard only.
    b.layers[0][0] = MKKey{0xF0, 0, 0};        // Fn in the backup, a key on the keyboard
    b.layers[0][1] = MKKey{0x10, 0x02, 0x1D};  // a plain key to put back
    b.layers[2].resize(10);                    // a short layer: only its 10 entries
    b.layers[2][9] = MKKey{0x30, 0xE9, 0x00};
    b.layers.push_back(std::vector<MKKey>(128, MKKey{0x10, 0, 0x29}));  // a fifth: ignored
    // Key 127 lies beyond the ten entries left in layer 2 of the backup, so this value has to
    // survive the restore.
    kb.setKeymap(false, 2048 + 2 * 512 + 127 * 3, Bytes{0x10, 0, 0x33});
    kb.setKeymap(false, 2048 + 3 * 512 + 2 * 3,
                 Bytes{0x70, 0x01, 0x00});  // a macro on the keyboard
    b.layers[3][2] = MKKey{0x10, 0, 0x16};
    const auto r = MchoseKeymapFlow::restore(b, log, env);
    // Just layer 0 key 1 and layer 2 key 9 are written. Entries that already match cause no write,
    // and the two skipped ones are reported in failures without being counted as written.
    EXPECT_EQ(r.written, 2);
    EXPECT_EQ(r.verified, 2);
    EXPECT_EQ(r.rolledBack, 0);
    // Unlike a save, a restore makes no backup of its own.
    EXPECT_FALSE(r.backup);
    EXPECT_EQ(r.failures,
              (std::vector<std::string>{"层 1 键 0 是特殊键,跳过", "层 4 键 2 是特殊键,跳过"}));
    EXPECT_EQ(kb.keymap(false, 2048, 6), (Bytes{0x10, 0, 0, 0x10, 0x02, 0x1D}));
    EXPECT_EQ(kb.keymap(false, 2048 + 2 * 512 + 27, 3), (Bytes{0x30, 0xE9, 0x00}));
    EXPECT_EQ(kb.keymap(false, 2048 + 2 * 512 + 127 * 3, 3), (Bytes{0x10, 0, 0x33}));
    // 4 layers read, 2 read back.
    EXPECT_EQ(requests(8), 4 * 7 + 4 * 7 + 2 * 7);

    b.profile = 4;
    EXPECT_THROW((void)MchoseKeymapFlow::restore(b, log, env), MchoseKeymapError);
    // Profile 4 is refused before any write: the count is still the two from the first restore.
    EXPECT_EQ(requests(9), 2);
}

TEST_F(MchoseKeymapFlowTest, BackupsAreNeverOverwrittenAndTheLatestSortsLast) {
    MKBackup b;
    b.device = "K99 V3 · 2.4G";
    b.profile = 0;
    b.created = env.now();
    b.layers = {std::vector<MKKey>(128, MKKey{0x10, 0, 4})};
    // SetUp removed the folder, so save has to create it.
    const fs::path first = b.save(folder);
    b.layers[0][0] = MKKey{0x10, 0, 5};
    const fs::path second = b.save(folder);
    EXPECT_EQ(first.filename(), "k99v3-p1-" + localStamp() + ".json");
    // Both saves fall in the same second, so the second gets a suffix. In a plain name sort "_"
    // comes after ".", which puts the "_2" file behind the first one.
    EXPECT_EQ(second.filename(), "k99v3-p1-" + localStamp() + "_2.json");
    EXPECT_EQ(MKBackup::load(first).layers[0][0], (MKKey{0x10, 0, 4}));
    EXPECT_EQ(MKBackup::latest(folder), second);
    // Profile 1 at 09:00 and 10:00, profile 2 at 08:00: the profile 2 file.
    for (const char* name : {"k99v3-p1-20260304-090000.json", "k99v3-p1-20260304-100000.json",
                             "k99v3-p2-20260304-080000.json", "k99v3-p9-notes.txt"}) {
        std::ofstream(folder / name) << "{}";
    }
    // The choice goes by name alone: the profile number comes before the time, so p2 at 08:00
    // beats p1 at 10:00. The files hold only "{}", so their content plays no part, and the p9 file
    // is passed over although its name sorts last.
    EXPECT_EQ(MKBackup::latest(folder), folder / "k99v3-p2-20260304-080000.json");
    // A folder that does not exist gives an empty result, not an exception.
    EXPECT_FALSE(MKBackup::latest(folder / "none"));
}

TEST_F(MchoseKeymapFlowTest, ABackupNeedsEveryKeyAndAnIsoCreationTime) {
    const std::string entry = R"([[{"type": 16, "code1": 0, "code2": 4}]])";
    struct Case {
        std::string text;
        bool loads;
    };
    // Only the first case is complete. The others in turn lack "created", have a date that is not
    // ISO, lack "device", lack "code2", and have a type of 256, one more than a byte holds. The
    // accepted case has a single one-entry layer, so decoding does not insist on 128 keys.
    for (
        const Case& c : {
            Case{
                R"({"created": "2026-03-04T05:06:07Z", "device": "K99 V3 · 有线", "profile": 0, "layers": )" +
                    entry + "}",
                true},
            Case{R"({"device": "K99 V3 · 有线", "profile": 0, "layers": )" + entry + "}", false},
            Case{
                R"({"created": "04.03.2026 05:06", "device": "K99 V3 · 有线", "profile": 0, "layers": )" +
                    entry + "}",
                false},
            Case{R"({"created": "2026-03-04T05:06:07Z", "profile": 0, "layers": )" + entry + "}",
                 false},
            Case{
                R"({"created": "2026-03-04T05:06:07Z", "device": "x", "profile": 0, "layers": [[{"type": 16, "code1": 0}]]})",
                false},
            Case{
                R"({"created": "2026-03-04T05:06:07Z", "device": "x", "profile": 0, "layers": [[{"type": 256, "code1": 0, "code2": 4}]]})",
                false},
        }) {
        std::string error;
        EXPECT_EQ(MKBackup::decode(c.text, &error).has_value(), c.loads) << c.text << " " << error;
    }
}

// A time with a fraction of a minute ("05:06,07" is 05:06:04.2) reads to the
// whole second, which is what a backup written again says.
TEST_F(MchoseKeymapFlowTest, ABackupsTimeIsKeptToTheSecondAndComesBackTheSame) {
    const std::string text =
        R"({"created": "2026-03-04T05:06,07Z", "device": "K99 V3 有线", "profile": 0,
            "layers": [[{"code1": 0, "code2": 4, "type": 40}], []]})";
    const auto b = MKBackup::decode(text, nullptr);
    ASSERT_TRUE(b);
    // 0.07 of a minute is 4.2 seconds, and the 0.2 must be dropped while decoding. If it stayed,
    // the text written again would say 05:06:04 and the times compared at the end would differ.
    EXPECT_EQ(b->created, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 4), Qt::UTC));
    const std::string again = b->encode();
    EXPECT_NE(again.find("\"created\": \"2026-03-04T05:06:04Z\""), std::string::npos) << again;
    const auto back = MKBackup::decode(again, nullptr);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->created, b->created);
    // The empty second layer has to survive the round trip too, since layers are told apart by
    // their position.
    EXPECT_EQ(back->layers, b->layers);
}

}  // namespace
}  // namespace ovik
