// The texts and forms of the page bridge: call messages, our origin, event delivery scripts,
// event names, text repair, download file names and how downloads ended.

#include "shell/bridge_protocol.hpp"
#include "shell/download_outcomes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace harlox;
using namespace harlox::shell;

TEST(PageCall, DecodesCommandAndArguments) {
    auto call = decode_page_call(R"({"cmd":"send_cdp","args":{"paneId":"p1","message":"{}"}})");
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->cmd, "send_cdp");
    EXPECT_EQ(json::to_compact(call->args), R"({"message":"{}","paneId":"p1"})");
}

TEST(PageCall, MissingOrNullArgumentsBecomeAnEmptyObject) {
    for (const char* text : {R"({"cmd":"get_api_key"})", R"({"cmd":"get_api_key","args":null})"}) {
        auto call = decode_page_call(text);
        ASSERT_TRUE(call) << text;
        EXPECT_EQ(json::to_compact(call->args), "{}") << text;
    }
}

TEST(PageCall, RejectsMalformedMessages) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "invalid call: expected an object with \"cmd\" and \"args\""},
        {"[1]", "invalid call: expected an object with \"cmd\" and \"args\""},
        {"\"send_cdp\"", "invalid call: expected an object with \"cmd\" and \"args\""},
        {R"({"args":{}})", "invalid call: \"cmd\" must be a text"},
        {R"({"cmd":7})", "invalid call: \"cmd\" must be a text"},
        {R"({"cmd":"x","args":[1,2]})", "invalid call: \"args\" must be an object"},
        {R"({"cmd":"x","args":"a"})", "invalid call: \"args\" must be an object"},
    };
    for (const auto& c : cases) {
        auto call = decode_page_call(c.text);
        ASSERT_FALSE(call) << c.text;
        EXPECT_EQ(call.error(), c.error) << c.text;
    }
}

TEST(OwnPage, OnlyOurSchemeAndHost) {
    struct Case {
        const char* uri;
        bool own;
    };
    const Case cases[] = {
        {"harlox://localhost/", true},
        {"harlox://localhost/index.html", true},
        {"harlox://localhost", true},
        {"harlox://localhost?x=1", true},
        {"harlox://localhost#top", true},
        {"harlox://localhost.example/", false},
        {"harlox://localhost:8080/", false},
        {"harlox://other/", false},
        {"HARLOX://localhost/", false},
        {"https://localhost/", false},
        {"http://harlox://localhost/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_own_page(c.uri), c.own) << c.uri;
}

TEST(EventBatch, ListenersNameAndPayloadOfEachEventInOrder) {
    EventBatch batch;
    EXPECT_TRUE(batch.empty());
    const std::array<std::uint64_t, 2> ids{3, 12};
    const std::array<std::uint64_t, 1> one{7};
    batch.add(ids, "browser:cdp", R"({"pane_id":"p1","raw":"{\"id\":1}"})");
    batch.add(one, "browser:status", "");
    EXPECT_EQ(batch.count(), 2U);
    const std::string text = batch.take();
    EXPECT_EQ(text, R"([[[3,12],"browser:cdp",{"pane_id":"p1","raw":"{\"id\":1}"}],[[7],"browser:status",null]])");
    // The page reads it with JSON.parse: it must be one JSON value.
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->as_array().size(), 2U);
    EXPECT_EQ(parsed->as_array()[0].as_array()[2].as_object().at("raw").as_string(), R"({"id":1})");
    // Taken: the next batch starts empty.
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(batch.take(), "[]");
}

TEST(EventBatch, EventNamesAreJsonTextsAndPayloadsStayAsTheyStand) {
    EventBatch batch;
    const std::array<std::uint64_t, 1> ids{1};
    batch.add(ids, "a\"b\xe2\x80\xa8", "[1,2]");
    const std::string text = batch.take();
    EXPECT_EQ(text, "[[[1],\"a\\\"b\xe2\x80\xa8\",[1,2]]]");
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->as_array()[0].as_array()[1].as_string(), "a\"b\xe2\x80\xa8");
}

TEST(EventBatch, TheScriptHandsEveryEventToThePageListenersInOrder) {
    EventBatch batch;
    const std::array<std::uint64_t, 2> ids{3, 12};
    batch.add(ids, "browser:cdp", R"({"pane_id":"p1","raw":"{}"})");
    batch.add(ids, "browser:status", "");
    EXPECT_EQ(batch.take_script(),
              "((batch) => { const bridge = window.__HARLOX__; if (bridge) for (const e of batch) "
              "bridge.__deliver(e[0], e[1], e[2]); })("
              R"([[[3,12],"browser:cdp",{"pane_id":"p1","raw":"{}"}],[[3,12],"browser:status",null]]);)");
    EXPECT_TRUE(batch.empty());
}

TEST(HardwareAcceleration, OnlyWithAGpuUnlessTheEnvironmentSays) {
    struct Case {
        const char* override_value;
        bool render_node;
        bool expected;
    };
    const Case cases[] = {
        {"", true, true},      {"", false, false},     {"always", false, true}, {"never", true, false},
        {"yes", false, false}, {"ALWAYS", true, true}, {"1", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(use_hardware_acceleration(c.override_value, c.render_node), c.expected)
            << '"' << c.override_value << "\" render node " << c.render_node;
    }
}

TEST(EventName, LettersDigitsAndFewMarks) {
    for (const char* ok : {"browser:cdp", "browser:status", "a", "x-y_z/1:2", "ABC"})
        EXPECT_TRUE(is_valid_event_name(ok)) << ok;
    for (const char* bad : {"", " ", "a b", "a.b", "bad name!", "ä", "a\"b"})
        EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

// Each byte that does not begin a well-formed character becomes one U+FFFD, as GLib's
// g_utf8_make_valid does it (the backend this replaced).
TEST(ValidUtf8, EveryBadByteBecomesOneReplacementCharacter) {
    const std::string fffd = "\xef\xbf\xbd";
    struct Case {
        std::string text;
        std::string valid;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xe2\x82\xac \xce\xa9 \xf0\x9f\x98\x80", "\xe2\x82\xac \xce\xa9 \xf0\x9f\x98\x80"},
        {"a\xff"
         "b",
         "a" + fffd + "b"},
        {"\xe2\x82", fffd + fffd},  // cut short
        {"\xe2\x82"
         "A",
         fffd + fffd + "A"},
        {"\xc0\xaf", fffd + fffd},                        // overlong
        {"\xed\xa0\x80", fffd + fffd + fffd},             // a surrogate
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {std::string("a\0b", 3), "a" + fffd + "b"},       // NUL is not text for the page either
        {"\x80\xe2\x82\xac", fffd + "\xe2\x82\xac"},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.text), c.valid) << c.text;
}

TEST(DownloadName, KeepsTheSuggestionWithoutFoldersOrUnsafeCharacters) {
    struct Case {
        const char* suggested;
        const char* name;
    };
    const Case cases[] = {
        {"report.txt", "report.txt"},
        {"screenshot 2026-01-02.png", "screenshot 2026-01-02.png"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\x\\file.json", "file.json"},
        {"a:b*c?d\"e<f>g|h.csv", "a_b_c_d_e_f_g_h.csv"},
        {"tab\there", "tab_here"},
        {".hidden", "hidden"},
        {"..", "download"},
        {"", "download"},
        {"folder/", "download"},
        {"name. ", "name"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.name) << c.suggested;
}

TEST(DownloadName, NumbersGoBeforeTheExtension) {
    EXPECT_EQ(numbered_name("report.txt", 0), "report.txt");
    EXPECT_EQ(numbered_name("report.txt", 1), "report (1).txt");
    EXPECT_EQ(numbered_name("archive.tar.gz", 2), "archive.tar (2).gz");
    EXPECT_EQ(numbered_name("README", 3), "README (3)");
}

// Names that a file system takes: NAME_MAX counts bytes, so a name of 130 "Ω" (260 bytes) is too
// long where one of 251 "L" is not; a name cut to fit keeps its extension and its number.
TEST(DownloadName, ANameTooLongForTheFolderIsCutAtACharacterBoundary) {
    const auto repeat = [](std::string_view part, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += part;
        return out;
    };
    const std::string omega = "\xce\xa9";          // 2 bytes
    const std::string han = "\xe4\xb8\xad";        // 3 bytes
    const std::string emoji = "\xf0\x9f\x98\x80";  // 4 bytes
    struct Case {
        std::string name;
        unsigned n;
        std::size_t max;
        std::string fitted;
    };
    const Case cases[] = {
        // Names that fit are left alone, numbered or not.
        {"report.json", 0, 255, "report.json"},
        {"report.json", 2, 255, "report (2).json"},
        {repeat("L", 250) + ".json", 0, 255, repeat("L", 250) + ".json"},
        {repeat(omega, 125) + ".json", 0, 255, repeat(omega, 125) + ".json"},
        // One byte too many.
        {repeat("L", 251) + ".json", 0, 255, repeat("L", 250) + ".json"},
        {repeat("L", 251) + ".json", 1, 255, repeat("L", 246) + " (1).json"},
        {repeat("L", 251) + ".json", 12, 255, repeat("L", 245) + " (12).json"},
        // Multi-byte characters are never split: 250 bytes of stem hold 125 "Ω", 83 CJK characters
        // (249 bytes), 62 emoji (248 bytes).
        {repeat(omega, 130) + ".json", 0, 255, repeat(omega, 125) + ".json"},
        {repeat(omega, 130) + ".json", 1, 255, repeat(omega, 123) + " (1).json"},
        {repeat(han, 100) + ".json", 0, 255, repeat(han, 83) + ".json"},
        {repeat(han, 45) + ".json", 0, 100, repeat(han, 31) + ".json"},
        {repeat(emoji, 70) + ".png", 0, 255, repeat(emoji, 62) + ".png"},
        {"L" + repeat(emoji, 70) + ".png", 0, 255, "L" + repeat(emoji, 62) + ".png"},
        // No extension: the whole name is the stem.
        {repeat("L", 300), 0, 255, repeat("L", 255)},
        {repeat("L", 300), 3, 255, repeat("L", 251) + " (3)"},
        // An extension that leaves no room for a stem is cut with the rest.
        {"a." + repeat("x", 300), 0, 255, "a." + repeat("x", 253)},
        // A cut that ends on a blank or a dot does not leave it before the extension.
        {repeat("L", 9) + " ." + repeat("L", 10) + ".txt", 0, 15, repeat("L", 9) + ".txt"},
    };
    for (const auto& c : cases) {
        const std::string fitted = fitted_download_name(c.name, c.n, c.max);
        EXPECT_EQ(fitted, c.fitted) << c.name << " #" << c.n << " in " << c.max;
        EXPECT_LE(fitted.size(), c.max) << c.name;
    }
}

// The page asks how the download of an address ended; the question may come before the download
// begins, while it runs, or after it has ended.
TEST(DownloadOutcomes, AnswersWhicheverComesFirst) {
    DownloadOutcomes outcomes;
    std::vector<std::string> answers;
    const auto record = [&answers](const DownloadOutcomes::Outcome& o) {
        answers.push_back(o ? "saved " + o.value() : "failed " + o.error());
    };

    outcomes.ask("blob:a", record);  // before
    EXPECT_TRUE(outcomes.waiting("blob:a"));
    outcomes.started("blob:a");
    EXPECT_TRUE(answers.empty());
    outcomes.ended("blob:a", std::string("/d/a.json"));

    outcomes.started("blob:b");  // while it runs
    outcomes.ask("blob:b", record);
    outcomes.ended("blob:b", fail("Not a directory"));

    outcomes.started("blob:c");  // after
    outcomes.ended("blob:c", std::string("/d/c.txt"));
    outcomes.ask("blob:c", record);

    EXPECT_EQ(answers, (std::vector<std::string>{"saved /d/a.json", "failed Not a directory", "saved /d/c.txt"}));
    EXPECT_FALSE(outcomes.waiting("blob:a"));
    // Each outcome answers one question.
    outcomes.ask("blob:c", record);
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_TRUE(outcomes.waiting("blob:c"));
}

TEST(DownloadOutcomes, GivesUpOnlyOnADownloadThatNeverBegan) {
    DownloadOutcomes outcomes;
    std::optional<std::string> answer;
    const auto record = [&answer](const DownloadOutcomes::Outcome& o) {
        answer = o ? o.value() : "failed " + o.error();
    };

    outcomes.ask("blob:slow", record);
    outcomes.started("blob:slow");
    outcomes.give_up("blob:slow", "the download did not start");
    EXPECT_FALSE(answer) << "a download under way is waited for";
    outcomes.ended("blob:slow", std::string("/d/slow.bin"));
    EXPECT_EQ(answer, "/d/slow.bin");

    answer.reset();
    outcomes.ask("blob:never", record);
    outcomes.give_up("blob:never", "the download did not start");
    EXPECT_EQ(answer, "failed the download did not start");
    EXPECT_FALSE(outcomes.waiting("blob:never"));
    // A late end is kept for a question that may still come, not given to the one already answered.
    outcomes.ended("blob:never", std::string("/d/late"));
    EXPECT_EQ(answer, "failed the download did not start");
}

TEST(DownloadOutcomes, KeepsTheNewestUnaskedOutcomesAndKeysLongAddressesByTheirHash) {
    DownloadOutcomes outcomes;
    for (std::size_t i = 0; i <= DownloadOutcomes::kept_outcomes; ++i) {
        outcomes.ended("blob:" + std::to_string(i), "/d/" + std::to_string(i));
    }
    std::string answer;
    const auto record = [&answer](const DownloadOutcomes::Outcome& o) { answer = o ? o.value() : o.error(); };
    outcomes.ask("blob:0", record);
    EXPECT_EQ(answer, "") << "the oldest went when one more came";
    EXPECT_TRUE(outcomes.waiting("blob:0"));
    outcomes.ask("blob:1", record);
    EXPECT_EQ(answer, "/d/1");

    // A data address holds the file: it is kept by its length and hash, and still matched exactly.
    const std::string png = "data:image/png;base64," + std::string(2'000'000, 'A');
    std::string other = png;
    other[1'000'000] = 'B';
    EXPECT_LE(DownloadOutcomes::key_of(png).size(), DownloadOutcomes::max_key_bytes);
    EXPECT_NE(DownloadOutcomes::key_of(png), DownloadOutcomes::key_of(other));
    EXPECT_EQ(DownloadOutcomes::key_of(DownloadOutcomes::key_of(png)), DownloadOutcomes::key_of(png));
    EXPECT_EQ(DownloadOutcomes::key_of("blob:harlox://localhost/x"), "blob:harlox://localhost/x");
    outcomes.started(DownloadOutcomes::key_of(png));
    outcomes.ask(png, record);
    outcomes.ended(DownloadOutcomes::key_of(png), std::string("/d/shot.png"));
    EXPECT_EQ(answer, "/d/shot.png");
}

TEST(BridgeScript, OffersInvokeListenAndDragRegions) {
    const auto script = bridge_script();
    for (const char* part :
         {"window.__HARLOX__", "messageHandlers.harlox", "plugin:event|listen", "plugin:event|unlisten",
          "data-drag-region", "plugin:window|start_dragging", "plugin:window|toggle_maximize"}) {
        EXPECT_NE(script.find(part), std::string_view::npos) << part;
    }
}

TEST(JsStringLiteral, EscapesWhatWouldEndOrBreakTheLiteral) {
    struct Case {
        std::string_view text;
        std::string_view literal;
    };
    const Case cases[] = {
        {"https://api.harlox.io", R"("https://api.harlox.io")"},
        {R"(a"b\c)", R"("a\"b\\c")"},
        {"line\nbreak", R"("line\nbreak")"},
        {"sep\xe2\x80\xa8para\xe2\x80\xa9", R"("sep\u2028para\u2029")"},
        // Other characters of that block stay as they are.
        {"dash\xe2\x80\x94", "\"dash\xe2\x80\x94\""},
        {"", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(js_string_literal(c.text), c.literal) << c.text;
}

TEST(ConfigScript, HandsOurPagesTheApiAddress) {
    const std::string script = config_script("https://127.0.0.1:8443", true);
    EXPECT_NE(script.find(R"(config.apiUrl = "https://127.0.0.1:8443";)"), std::string::npos) << script;
    // Only a page of our own origin gets it, frozen and fixed.
    EXPECT_NE(script.find(R"(const origin = "harlox://localhost";)"), std::string::npos) << script;
    for (const char* part : {"location.href", "'/?#'", "Object.defineProperty(window, '__HARLOX_CONFIG__'",
                             "Object.freeze(config)", "writable: false", "configurable: false"}) {
        EXPECT_NE(script.find(part), std::string::npos) << part;
    }
    // The origin test comes before anything is defined.
    EXPECT_LT(script.find("return;"), script.find("Object.defineProperty"));
}

TEST(ConfigScript, SaysWhetherTheViewComposites) {
    EXPECT_NE(config_script("https://x.test", true).find("config.compositing = true;"), std::string::npos);
    const std::string without = config_script("https://x.test", false);
    EXPECT_NE(without.find("config.compositing = false;"), std::string::npos) << without;
    EXPECT_LT(without.find("config.compositing"), without.find("Object.freeze(config)"));
}

TEST(ConfigScript, AnAddressCannotBreakOutOfItsLiteral) {
    const std::string hostile = "https://x.test/\";alert(1);//\xe2\x80\xa8";
    const std::string script = config_script(hostile, true);
    EXPECT_NE(script.find(R"(config.apiUrl = "https://x.test/\";alert(1);//\u2028";)"), std::string::npos) << script;
    EXPECT_EQ(script.find("\xe2\x80\xa8"), std::string::npos);
}

TEST(ConfigScript, LeavesOutAnAddressThatIsNotText) {
    const std::string script = config_script("https://x.test/\xff\xfe", true);
    EXPECT_EQ(script.find("apiUrl"), std::string::npos) << script;
    EXPECT_NE(script.find("Object.freeze(config)"), std::string::npos);
}

// Events held until the page has loaded: bounded by bytes, oldest first out, order kept.
TEST(PendingEvents, ThousandsOfFramesAreHeldWithinTheByteCap) {
    PendingEvents pending;
    // 5,000 screencast payloads of 300 kB: 1.5 GB if all were kept.
    const std::string frame(300'000, 'f');
    for (int i = 0; i < 5000; ++i) pending.push("browser:cdp", std::to_string(i) + ":" + frame);
    EXPECT_LE(pending.bytes(), PendingEvents::default_cap);
    EXPECT_GT(pending.bytes(), PendingEvents::default_cap - 400'000);  // the cap is used, not undercut
    const auto held = pending.take_all();
    ASSERT_FALSE(held.empty());
    // The newest are the ones kept, in the order emitted.
    EXPECT_EQ(held.back().second.substr(0, 5), "4999:");
    const int first = std::stoi(held.front().second);
    for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(std::stoi(held[i].second), first + static_cast<int>(i));
    EXPECT_EQ(pending.size(), 0u);
    EXPECT_EQ(pending.bytes(), 0u);
}

TEST(PendingEvents, SmallEventsAreAllKeptAndOneLargerThanTheCapIsNot) {
    PendingEvents pending(100);
    pending.push("a", "1234");
    pending.push("b", std::string(200, 'x'));  // alone larger than the cap
    pending.push("c", "5678");
    const auto held = pending.take_all();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].first, "a");
    EXPECT_EQ(held[1].first, "c");
    // Past the cap the oldest go first.
    for (int i = 0; i < 30; ++i) pending.push("e", std::to_string(i) + "......");  // 9 or 10 bytes each
    EXPECT_LE(pending.bytes(), 100u);
    EXPECT_EQ(pending.take_all().back().second, "29......");
}

}  // namespace
