// Timed lyrics: the LRC reader, the screen's character set, the choice of a
// search candidate, the service's origin from its setting and the two
// requests of a lookup (through a stand-in GET that records them).
#include "k20/lyrics.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <deque>
#include <string>
#include <vector>

namespace ovik {
namespace {

using Lines = LyricLines;

TEST(LyricsParse, TimeTagsCreditsAndOrder) {
    struct Row {
        const char* what;
        std::string lrc;
        Lines want;
    };
    // A tag is minutes times 60 plus seconds, so [01:02] gives 62.0 and [1:2.345] gives 62.345. A
    // line with several tags yields one entry per tag, all with the text after the last one. A
    // credit is a name of at most 12 characters without a blank, followed by an ASCII or
    // full-width colon; its whole line is dropped. Sorting has to be stable, or lines with equal
    // times could change places.
    const std::vector<Row> rows = {
        {"two tags on one line", "[00:12.50][01:02]Hello", {{12.5, "Hello"}, {62.0, "Hello"}}},
        {"a metadata tag is not a time tag", "[ti:Title]", {}},
        {"an offset is not applied", "[offset:500]\n[00:01.00]a", {{1.0, "a"}}},
        {"a credit line goes with its tags", "[00:01.00]作词：某人", {}},
        {"a credit with an ASCII colon", "[00:01.00]Composer: someone", {}},
        {"a blank inside the name is no credit", "[00:01.00]Lyrics by: x", {{1.0, "Lyrics by: x"}}},
        {"13 characters before the colon are no credit",
         "[00:01.00]abcdefghijklm: x",
         {{1.0, "abcdefghijklm: x"}}},
        {"12 characters before the colon are one", "[00:01.00]abcdefghijkl: x", {}},
        {"an empty line keeps its time", "[00:03.00]", {{3.0, ""}}},
        {"one-digit fields", "[1:2.345]x", {{62.345, "x"}}},
        {"sorted by time", "[00:20.00]B\n[00:10.00]A", {{10.0, "A"}, {20.0, "B"}}},
        {"equal times keep their order",
         "[00:05.00]first\n[00:05.00]second",
         {{5.0, "first"}, {5.0, "second"}}},
        {"CR LF ends lines", "[00:01.00]a\r\n[00:02.00]b", {{1.0, "a"}, {2.0, "b"}}},
        {"U+2028 ends a line", "[00:01.00]a\u2028[00:02.00]b", {{1.0, "a"}, {2.0, "b"}}},
        {"text between tags is lost",
         "[00:01.00]lost[00:02.00]kept",
         {{1.0, "kept"}, {2.0, "kept"}}},
        {"the text is cleaned", "[00:04.00]  Café ♪ ok  ", {{4.0, "Caf  ok"}}},
        {"no tags, no lines", "just words\nmore words", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Lines got = Lyrics::parse(r.lrc);
        // Stops the row here on a wrong count, since the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(got.size(), r.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i].first, r.want[i].first);
            EXPECT_EQ(got[i].second, r.want[i].second);
        }
    }
}

TEST(LyricsClean, KeepsOnlyWhatTheScreenDraws) {
    struct Row {
        std::string in, out;
    };
    // Kept are printable ASCII and the ranges U+3000 to U+30FF, U+3400 to U+4DBF, U+4E00 to U+9FFF
    // and U+FF00 to U+FFEF. Dropped characters leave no blank behind, and blanks on either side of
    // one are not merged, hence the two in "Caf  ok". Trimming comes after dropping: in the U+2FFF
    // row the ideographic space is at the front only once the character before it is gone.
    const std::vector<Row> rows = {
        {"  Café – ok  ", "Caf  ok"},
        {"你好，世界", "你好，世界"},
        {"안녕", ""},
        {"♪", ""},
        {"a\tb\nc", "abc"},
        {"~\x7F", "~"},                            // U+007E kept, U+007F not
        {"\u3000中\u3000文\u3000", "中\u3000文"},  // ideographic spaces trimmed at the ends only
        {"\u2FFF\u3000x", "x"},                    // below U+3000 dropped
        {"\u30FF\u3100", "\u30FF"},                // katakana end kept, bopomofo dropped
        {"\u33FF\u3400\u4DBF\u4DC0", "\u3400\u4DBF"},  // extension A and its edges
        {"\u4E00\u9FFF\uA000", "\u4E00\u9FFF"},
        {"\uFEFF\uFF00\uFFEF\uFFF0", "\uFF00\uFFEF"},
        {"ok😀", "ok"},
    };
    for (const Row& r : rows) EXPECT_EQ(Lyrics::clean(r.in), r.out) << r.in;
}

// Builds one search hit in the service's form. A negative ms leaves the duration out and a null id
// leaves the id out, which is how the rows get incomplete hits.
QJsonObject candidate(const QString& name, const QStringList& artists, double ms,
                      QJsonValue id = 1) {
    QJsonArray a;
    for (const QString& n : artists) a.append(QJsonObject{{QStringLiteral("name"), n}});
    QJsonObject o{{QStringLiteral("name"), name}, {QStringLiteral("artists"), a}};
    if (ms >= 0) o.insert(QStringLiteral("duration"), ms);
    if (!id.isNull()) o.insert(QStringLiteral("id"), id);
    return o;
}

// An exact title with a matching artist is worth 5, a title that only contains the other or is
// contained in it 4, and a length less than 3 s off adds 2. Title and artist must both match, or
// the score is 0 whatever the length.
TEST(LyricsScore, TitleArtistAndLength) {
    struct Row {
        const char* what;
        QJsonObject c;
        NowPlaying np;
        int want;
    };
    // The candidate's length is in milliseconds, the player's in seconds: 200400 against 201.0 is
    // 0.6 s off and counts. Each candidate artist is looked for inside this artist text, so "Bob"
    // alone matches.
    const NowPlaying song{"Song", "Ann, Bob", 201.0, 0, 0, 1};
    // A playing length of 0 means unknown, so a candidate's duration earns nothing against it.
    const NowPlaying noLength{"Song", "Ann", 0, 0, 0, 1};
    const std::vector<Row> rows = {
        {"exact title, artist, length within 3 s", candidate("Song", {"Bob"}, 200400), song, 7},
        {"title inside the name, no length", candidate("Song (Live)", {"Ann"}, 180000), noLength,
         4},
        {"name inside the title", candidate("So", {"Ann"}, -1), noLength, 4},
        {"exact title, no length", candidate("Song", {"Ann"}, -1), noLength, 5},
        {"artist not in the artist text", candidate("Song", {"Cid"}, 201000), song, 0},
        {"an empty artist name matches nothing", candidate("Song", {""}, 201000), song, 0},
        {"title unrelated", candidate("Other", {"Ann"}, 201000), song, 0},
        {"length 2.99 s off counts", candidate("Song", {"Ann"}, 203990), song, 7},
        {"length 3 s off does not", candidate("Song", {"Ann"}, 204000), song, 5},
        {"length below by 3 s does not", candidate("Song", {"Ann"}, 198000), song, 5},
        {"an empty name is in no title", candidate("", {"Ann"}, 201000), song, 0},
        {"composed and decomposed letters are equal",
         candidate(QString::fromUtf8("Cafe\u0301"), {"Ann"}, -1),
         NowPlaying{"Caf\u00e9", "Ann", 0, 0, 0, 1}, 5},
        {"no artist playing, no lyric", candidate("Song", {"Ann"}, 201000),
         NowPlaying{"Song", "", 201, 0, 0, 1}, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(Lyrics::score(r.c, r.np), r.want) << r.what;
}

// Only letters, digits and - . _ ~ pass unchanged; the rest becomes percent-escaped UTF-8, a blank
// %20 and not a plus sign. A bare & or # in a title would otherwise cut the query value short.
TEST(LyricsQuery, EveryReservedCharacterIsEscaped) {
    EXPECT_EQ(Lyrics::encodeValue(QStringLiteral("a b&c=d+e#f?g")), "a%20b%26c%3Dd%2Be%23f%3Fg");
    EXPECT_EQ(Lyrics::encodeValue(QStringLiteral("AZaz09-._~")), "AZaz09-._~");
    EXPECT_EQ(Lyrics::encodeValue(QStringLiteral("你/%")), "%E4%BD%A0%2F%25");
}

TEST(LyricsOrigin, OnlyAPlainHostWithAnOptionalPort) {
    struct Row {
        std::string setting;
        std::optional<std::string> want;
    };
    // The setting is a bare host, IPv4 address or bracketed IPv6 address, and https is always put
    // in front. A port has to lie in 1 to 65535 and stays in the origin even when it is 443, the
    // default of https.
    const std::vector<Row> rows = {
        {"", std::nullopt},
        {"music.example.org", "https://music.example.org"},
        {"music.example.org:8443", "https://music.example.org:8443"},
        {"127.0.0.1:4443", "https://127.0.0.1:4443"},
        {"[::1]:443", "https://[::1]:443"},
        {"host:1", "https://host:1"},
        {"host:65535", "https://host:65535"},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"http://host", std::nullopt},
        {"https://host", std::nullopt},
        {"user@host", std::nullopt},
        {"host/path", std::nullopt},
        {"host?x=1", std::nullopt},
        {"host name", std::nullopt},
        {"-host", std::nullopt},
    };
    for (const Row& r : rows) {
        const auto got = Lyrics::origin(r.setting);
        if (!r.want) {
            EXPECT_FALSE(got.has_value()) << r.setting;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << r.setting;
        EXPECT_EQ(got->toString(QUrl::FullyEncoded).toStdString(), *r.want) << r.setting;
    }
}

// A lyrics service played by the test: it records each request and answers
// from a queue.
struct StandInService {
    struct Call {
        QString url;
        QString referer;
    };
    std::vector<Call> calls;
    std::deque<Lyrics::Json> answers;
    Lyrics::Get get() {
        // Captures the service itself, so the service has to outlive the function returned here.
        // With the queue empty the answer is none, just like a failed request.
        return [this](const QUrl& url, const QString& referer,
                      std::function<void(Lyrics::Json)> done) {
            calls.push_back({url.toString(QUrl::FullyEncoded), referer});
            Lyrics::Json a;
            if (!answers.empty()) {
                a = answers.front();
                // The answer leaves the queue before done runs, because done for the search makes
                // the lyric request from inside this call. Popped afterwards, the search answer
                // would be handed out twice.
                answers.pop_front();
            }
            done(a);
        };
    }
};

QJsonObject songs(const QJsonArray& list) {
    return QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("songs"), list}}}};
}

QJsonObject lyric(const QString& lrc) {
    return QJsonObject{{QStringLiteral("lrc"), QJsonObject{{QStringLiteral("lyric"), lrc}}}};
}

struct Fetched {
    int calls = 0;
    Lines lines;
};

Fetched fetch(StandInService& svc, const NowPlaying& np, const std::optional<QUrl>& origin) {
    Fetched f;
    Lyrics::fetch(np, origin, svc.get(), [&f](Lines l) {
        ++f.calls;
        f.lines = std::move(l);
    });
    return f;
}

TEST(LyricsFetch, SearchesThenDownloadsTheBestCandidatesLyric) {
    StandInService svc;
    // The blank and the & in the title show that title and artist are joined by a blank first and
    // then escaped as one value.
    const NowPlaying np{"晴 天&x", "Ann", 200.0, 0, 0, 1};
    // Two candidates score 7; the first in the answer wins.
    svc.answers.push_back(songs({candidate("Other", {"Ann"}, 200000, 5),
                                 candidate("晴 天&x", {"Ann"}, 200000, 186016),
                                 candidate("晴 天&x", {"Ann"}, 201000, 99)}));
    svc.answers.push_back(lyric(QStringLiteral("[00:01.00]one\n[00:02.50]two")));
    const auto f = fetch(svc, np, Lyrics::origin("music.example.org:8443"));
    ASSERT_EQ(svc.calls.size(), 2u);
    EXPECT_EQ(svc.calls[0].url,
              "https://music.example.org:8443/api/search/get/web?s=%E6%99%B4%20%E5%A4%A9%26x%20Ann"
              "&type=1&limit=10");
    // The numeric id appears as plain digits, without a fraction or an exponent.
    EXPECT_EQ(svc.calls[1].url,
              "https://music.example.org:8443/api/song/lyric?id=186016&lv=1&tv=-1");
    for (const auto& c : svc.calls) EXPECT_EQ(c.referer, "https://music.example.org:8443");
    EXPECT_EQ(f.calls, 1);
    EXPECT_EQ(f.lines, (Lines{{1.0, "one"}, {2.5, "two"}}));
}

TEST(LyricsFetch, EveryFailureGivesAnEmptyLyricOnce) {
    const NowPlaying np{"Song", "Ann", 0, 0, 0, 1};
    const auto origin = Lyrics::origin("music.example.org");
    struct Row {
        const char* what;
        std::vector<Lyrics::Json> answers;
        size_t requests;
    };
    // The last column tells how far the lookup got: 1 when it ended at the search, 2 when the
    // lyric was asked for as well. A best candidate that scores 0 or has no id ends it before the
    // second request. A lyric without time tags parses to no lines and so looks the same to the
    // caller as a failed download.
    const std::vector<Row> rows = {
        {"no answer to the search", {std::nullopt}, 1},
        {"no result", {QJsonObject{}}, 1},
        {"songs not a list",
         {QJsonObject{{QStringLiteral("result"), QJsonObject{{QStringLiteral("songs"), 3}}}}},
         1},
        {"no candidate fits", {songs({candidate("Other", {"Cid"}, -1)})}, 1},
        {"the best candidate has no id",
         {songs({candidate("Song", {"Ann"}, -1, QJsonValue())})},
         1},
        {"no answer to the lyric", {songs({candidate("Song", {"Ann"}, -1)}), std::nullopt}, 2},
        {"no lrc", {songs({candidate("Song", {"Ann"}, -1)}), QJsonObject{}}, 2},
        {"an lrc without time tags", {songs({candidate("Song", {"Ann"}, -1)}), lyric("words")}, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        StandInService svc;
        svc.answers.assign(r.answers.begin(), r.answers.end());
        const auto f = fetch(svc, np, origin);
        EXPECT_EQ(svc.calls.size(), r.requests);
        // Exactly one call, since a caller waiting for the lyric would otherwise hang or handle
        // the track twice.
        EXPECT_EQ(f.calls, 1);
        EXPECT_TRUE(f.lines.empty());
    }
}

TEST(LyricsFetch, WithoutAServiceNothingIsAsked) {
    StandInService svc;
    // No origin still means one callback, with no lines, so the caller needs no separate path for
    // a missing service.
    const auto f = fetch(svc, NowPlaying{"Song", "Ann", 0, 0, 0, 1}, std::nullopt);
    EXPECT_TRUE(svc.calls.empty());
    EXPECT_EQ(f.calls, 1);
    EXPECT_TRUE(f.lines.empty());
}

TEST(LyricsFetch, AStringIdIsEscapedAsOneValue) {
    StandInService svc;
    // An id may be a string as well as a number. Unescaped, its & would start a new query
    // parameter and cut the id down to "a".
    svc.answers.push_back(songs({candidate("Song", {"Ann"}, -1, QStringLiteral("a&b c"))}));
    svc.answers.push_back(lyric("[00:01.00]x"));
    (void)fetch(svc, NowPlaying{"Song", "Ann", 0, 0, 0, 1}, Lyrics::origin("h.example"));
    ASSERT_EQ(svc.calls.size(), 2u);
    EXPECT_EQ(svc.calls[1].url, "https://h.example/api/song/lyric?id=a%26b%20c&lv=1&tv=-1");
}

TEST(NowPlayingRecord, PositionAndTitle) {
    // Elapsed 10 s was read at clock time 1000. The position is elapsed plus the time since the
    // reading times the rate: 10 + 5 * 1 = 15 at 1005, still 10 when paused at rate 0, and 10 + 4
    // * 0.5 = 12 at 1004 at half speed.
    const NowPlaying playing{"t", "a", 100, 10, 1000, 1};
    EXPECT_DOUBLE_EQ(playing.position(1005), 15);
    NowPlaying paused = playing;
    paused.rate = 0;
    EXPECT_DOUBLE_EQ(paused.position(1005), 10);
    NowPlaying half = playing;
    half.rate = 0.5;
    EXPECT_DOUBLE_EQ(half.position(1004), 12);
    // A reading with nothing filled in gives no record at all, not one with an empty title.
    EXPECT_FALSE(NowPlaying::from(platform::MediaReading{}).has_value());
    const auto np = NowPlaying::from(platform::MediaReading{"T", "A", 3, 1, 7, 1});
    ASSERT_TRUE(np.has_value());
    EXPECT_EQ(*np, (NowPlaying{"T", "A", 3, 1, 7, 1}));
}

}  // namespace
}  // namespace ovik
