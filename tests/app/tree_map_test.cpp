// The guides in the tree name files and folders of it; one that names a path
// no longer there sends whoever reads it looking for something gone.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <filesystem>
#include <string>
#include <vector>

namespace ovik {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot{OVIK_SOURCE_TREE};

// The paths a guide names in backticks: the ones with a folder in them,
// less patterns (`<family>`, `*`) and names of things that are no files.
std::vector<std::string> namedPaths(const fs::path& guide) {
    QFile f(QString::fromStdString(guide.string()));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << guide;
    const QString text = QString::fromUtf8(f.readAll());
    std::vector<std::string> out;
    static const QRegularExpression quoted(QStringLiteral("`([^`\\s]+)`"));
    for (auto it = quoted.globalMatch(text); it.hasNext();) {
        const QString p = it.next().captured(1);
        if (!p.contains('/') || p.contains('<') || p.contains('*') || p.contains('$')) continue;
        if (p.startsWith(QStringLiteral("~/")) || p.contains(QStringLiteral("://"))) continue;
        out.push_back(p.toStdString());
    }
    return out;
}

// A path as the guides write it: from the root, from src/ as the code's
// includes do, or from the guide's own folder; a name without its ending
// stands for the files it begins.
bool exists(const std::string& p, const fs::path& guideDir = kRoot) {
    for (const fs::path& base : {kRoot, kRoot / "src", guideDir}) {
        const fs::path whole = base / p;
        if (fs::exists(whole)) return true;
        const fs::path dir = whole.parent_path();
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().filename().string().starts_with(whole.filename().string() + ".")) {
                return true;
            }
        }
    }
    return false;
}

TEST(TreeMap, EveryPathTheGuidesNameExists) {
    for (const char* guide : {"docs/architecture.md", "src/drivers/README.md"}) {
        const auto paths = namedPaths(kRoot / guide);
        EXPECT_FALSE(paths.empty()) << guide << " names no path";
        for (const std::string& p : paths) {
            EXPECT_TRUE(exists(p, (kRoot / guide).parent_path())) << guide << " names " << p << ", which the tree does not have";
        }
    }
}

TEST(TreeMap, APathThatIsGoneIsFound) {
    // The check itself: what it would say of a guide naming a moved file.
    EXPECT_FALSE(exists("src/player/no_such_part.h"));
    EXPECT_FALSE(exists("drivers/common/no_such_core"));
    EXPECT_TRUE(exists("src/player/light_player.h"));
    EXPECT_TRUE(exists("drivers/common/owed_hand_back.h"));
    EXPECT_TRUE(exists("platform/files/store_file"));
}

}  // namespace
}  // namespace ovik
