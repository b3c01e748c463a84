// The pure pieces of window mode's pane sessions: the synthesized screencast message and its event
// payload, the event payload texts and the reconnect waits.

#include "desktop/pane_reader.hpp"
#include "desktop/pane_registry.hpp"
#include "desktop/screencast_frame.hpp"
#include "support/base64_reference.hpp"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>

using namespace harlox;
using namespace harlox::desktop;
using harlox::test::random_bytes;
using harlox::test::reference_base64;

namespace {

// A frame: 12 header bytes of the caller's choice, width and height little-endian, then image.
std::string frame_of(std::string_view head12, unsigned width, unsigned height, std::string_view image) {
    // The head is padded with zero bytes when shorter than 12 and cut when longer, so the sizes
    // start at byte 12 and the image at byte 16 whatever the caller passes.
    std::string f(head12);
    f.resize(12, '\0');
    // Low byte first: 1280 is 0x0500 and goes in as 00 05. Two bytes hold at most 65535; higher
    // bits of a larger size would be dropped.
    f.push_back(static_cast<char>(width & 0xFF));
    f.push_back(static_cast<char>(width >> 8));
    f.push_back(static_cast<char>(height & 0xFF));
    f.push_back(static_cast<char>(height >> 8));
    f.append(image);
    return f;
}

// Puts `data` between the quotes unescaped, which holds for base64 because its alphabet has no
// character that JSON must escape. The member order is fixed here, since the tests compare whole
// texts and not parsed values.
std::string expected_frame_text(std::string_view data, unsigned width, unsigned height) {
    return R"({"method":"Page.screencastFrame","params":{"data":")" + std::string(data) +
           R"(","sessionId":0,"metadata":{"offsetTop":0,"pageScaleFactor":1,"deviceWidth":)" + std::to_string(width) +
           R"(,"deviceHeight":)" + std::to_string(height) + "}}}";
}

// ---------------------------------------------------------------------------------------------
// The synthesized Page.screencastFrame message

TEST(ScreencastFrame, TheSmallestFrameGivesTheExactText) {
    // Sixteen header bytes and a single image byte. Bytes 12 and 13 give 0x0500 = 1280, bytes 14
    // and 15 give 0x02D0 = 720. The image byte 0xFF splits into the six-bit groups 63 and 48,
    // which are '/' and 'w', and two '=' fill the group of four.
    std::string frame(17, '\0');
    frame[12] = '\x00';
    frame[13] = '\x05';
    frame[14] = '\xD0';
    frame[15] = '\x02';
    frame[16] = '\xFF';
    const std::string text = synthesize_screencast_frame(frame);
    EXPECT_EQ(text,
              "{\"method\":\"Page.screencastFrame\",\"params\":{\"data\":\"/w==\",\"sessionId\":0,\"metadata\":"
              "{\"offsetTop\":0,\"pageScaleFactor\":1,\"deviceWidth\":1280,\"deviceHeight\":720}}}");
    EXPECT_EQ(text.size(), 157u);
}

// Each row gives the four size bytes as they lie in the frame, then the numbers they must be read
// as. 00 80 is 0x8000 = 32768, which a signed 16-bit read would turn negative, and 80 07 is 0x0780
// = 1920, which a swapped byte order would get wrong.
TEST(ScreencastFrame, SizesAreUnsignedLittleEndian) {
    const struct {
        unsigned char b12, b13, b14, b15;
        unsigned width, height;
    } cases[] = {
        {0xFF, 0xFF, 0xFF, 0xFF, 65535, 65535}, {0x00, 0x00, 0x00, 0x00, 0, 0},       {0x01, 0x00, 0x00, 0x01, 1, 256},
        {0x00, 0x80, 0xFF, 0x7F, 32768, 32767}, {0x80, 0x07, 0x38, 0x04, 1920, 1080},
    };
    for (const auto& c : cases) {
        // Four of the twenty bytes are left for the image, "xxxx", whose base64 is the "eHh4eA=="
        // expected below.
        std::string frame(20, 'x');
        frame[12] = static_cast<char>(c.b12);
        frame[13] = static_cast<char>(c.b13);
        frame[14] = static_cast<char>(c.b14);
        frame[15] = static_cast<char>(c.b15);
        EXPECT_EQ(synthesize_screencast_frame(frame), expected_frame_text("eHh4eA==", c.width, c.height))
            << c.width << "x" << c.height;
    }
}

TEST(ScreencastFrame, TheFirstTwelveBytesTakeNoPart) {
    std::mt19937 rng(12);
    const std::string image = random_bytes(rng, 40);
    // The text for an all-zero head is the reference; the same sizes and image under other heads
    // must give exactly this text again.
    const std::string base = synthesize_screencast_frame(frame_of(std::string(12, '\0'), 800, 600, image));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(synthesize_screencast_frame(frame_of(random_bytes(rng, 12), 800, 600, image)), base);
    }
    // This head is exactly 12 characters long, so frame_of neither pads nor cuts it. It looks like
    // the start of a JSON message, and even that must not change the result.
    EXPECT_EQ(synthesize_screencast_frame(frame_of("{\"method\":\"x", 800, 600, image)), base);
}

// Compares with a separate base64 encoder, so that a mistake in the tested one cannot hide in the
// expected text.
TEST(ScreencastFrame, TheImageIsStandardBase64OfEveryByteFromSixteenOn) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<unsigned> size16(0, 65535);
    // The lengths cover each remainder of division by three, and with it each padding: 1 byte ends
    // in "==", 2 bytes in "=", 3 bytes in none. 65537 is more than a 16-bit length could count.
    for (std::size_t image_size : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 47u, 48u, 49u, 1000u, 65537u, 300001u}) {
        const std::string image = random_bytes(rng, image_size);
        // Width and height are drawn in statements of their own, because the order in which
        // function arguments are evaluated is not fixed and the draws could otherwise swap.
        const unsigned w = size16(rng);
        const unsigned h = size16(rng);
        const std::string frame = frame_of(random_bytes(rng, 12), w, h, image);
        EXPECT_EQ(synthesize_screencast_frame(frame), expected_frame_text(reference_base64(image), w, h))
            << "image of " << image_size << " bytes";
    }
}

TEST(ScreencastFrame, TheMessageIsOneJsonObjectWithItsMembersInOrder) {
    std::mt19937 rng(3);
    const std::string image = random_bytes(rng, 1234);
    const std::string text = synthesize_screencast_frame(frame_of("", 1280, 720, image));
    // parse throws on malformed text or on anything after the object, which fails the test; so
    // this line also checks that the message is one complete JSON value.
    auto v = boost::json::parse(text);
    const auto& o = v.as_object();
    ASSERT_EQ(o.size(), 2u);
    // Boost.JSON objects keep their members in the order they were parsed, so the first key, and
    // the key lists below, show the order in the text itself.
    EXPECT_EQ(o.begin()->key(), "method");
    EXPECT_EQ(o.at("method").as_string(), "Page.screencastFrame");
    const auto& params = o.at("params").as_object();
    std::vector<std::string> keys;
    for (const auto& m : params) keys.emplace_back(m.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"data", "sessionId", "metadata"}));
    EXPECT_EQ(params.at("data").as_string(), reference_base64(image));
    EXPECT_EQ(params.at("sessionId").as_int64(), 0);
    keys.clear();
    for (const auto& m : params.at("metadata").as_object()) keys.emplace_back(m.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"offsetTop", "pageScaleFactor", "deviceWidth", "deviceHeight"}));
    // Neither the member names nor base64 contain a space or a line break, so one found anywhere
    // would be formatting between the members.
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The frame's event payload, written in one pass

TEST(FrameEventPayload, EqualsTheCdpPayloadOfTheSynthesizedMessage) {
    // Pane ids go into the payload as JSON strings, so these cover the empty id, quotes and
    // backslashes, multi-byte UTF-8 and control characters, each of which must come out as to_json
    // writes it.
    const std::string panes[] = {
        "",
        "pane-1",
        "3f0c9a52-7d4e-4b1a-9c2f-0e8d6b5a4c3d",
        "with \"quotes\" and \\backslash\\",
        "\xCF\x80-\xC3\xBC-\xE6\x97\xA5\xE6\x9C\xAC",  // π-ü-日本
        std::string("ctl\x01\n\t", 6),
    };
    std::mt19937 rng(17);
    std::vector<std::string> frames;
    // From 17 bytes, the shortest frame with an image byte, up to 100: images of 1 to 84 bytes, so
    // each base64 padding meets many different lengths.
    for (std::size_t n = 17; n <= 100; ++n) frames.push_back(random_bytes(rng, n));
    frames.push_back(random_bytes(rng, 1024 * 1024));
    for (const auto& pane : panes) {
        for (const auto& frame : frames) {
            // The expected value takes the long way: build the message, then escape it whole as
            // the `raw` string. ASSERT ends the test at the first difference, where EXPECT could
            // print a failure for each pane and frame, one of them a megabyte long.
            ASSERT_EQ(frame_event_payload(pane, frame),
                      to_json(CdpEventPayload{pane, synthesize_screencast_frame(frame)}))
                << "pane " << pane << ", frame of " << frame.size() << " bytes";
        }
    }
}

// A frame that a newer one outdated before the page took it goes as its stand-in: the same
// payload without the image, marked, for the page to acknowledge the frame it never draws.
TEST(SupersededFrame, TheFramesPayloadWithoutItsImageAndMarked) {
    // The frame has a non-empty image, so the empty `data` in the expected text shows that the
    // image was left out and not that there was none.
    const std::string frame = frame_of("", 1280, 720, "\xFF\xD8 image");
    EXPECT_EQ(superseded_frame_payload("pane \"1\"", frame),
              R"({"pane_id":"pane \"1\"","raw":")" + std::string(R"({\"method\":\"Page.screencastFrame\",)") +
                  R"(\"params\":{\"data\":\"\",\"sessionId\":0,\"metadata\":{\"offsetTop\":0,\"pageScaleFactor\":1,)" +
                  R"(\"deviceWidth\":1280,\"deviceHeight\":720}}}","superseded":true})");

    // A remote browser's own frame message (Chromium writes the image first).
    const std::string own =
        R"({"method":"Page.screencastFrame","params":{"data":"/9j/4AAQ+abc=","metadata":{"offsetTop":0,)"
        R"("pageScaleFactor":1,"deviceWidth":800,"deviceHeight":600,"timestamp":1.5},"sessionId":7}})";
    // The result is an optional: it holds a payload only when the message is recognised as a
    // frame, as the table at the end of this test shows.
    const auto stand_in = superseded_message_payload("p", own);
    ASSERT_TRUE(stand_in);
    const auto parsed = boost::json::parse(*stand_in).as_object();
    EXPECT_EQ(parsed.at("pane_id"), "p");
    EXPECT_EQ(parsed.at("superseded"), true);
    // `raw` is a string that holds JSON, so it needs a second parse before its members can be
    // compared.
    const auto raw = boost::json::parse(parsed.at("raw").as_string()).as_object();
    // The expected message is the original with only `data` emptied. The session id 7 and the
    // timestamp must therefore survive, unlike in a synthesized message, whose session id is 0.
    // Object comparison ignores member order, so this checks the contents only.
    auto whole = boost::json::parse(own).as_object();
    whole["params"].as_object()["data"] = "";
    EXPECT_EQ(raw, whole) << "everything but the image, as it was";

    const struct {
        const char* what;
        std::string raw;
    } not_frames[] = {
        {"another event", R"({"method":"Page.frameNavigated","params":{"frame":{"id":"F"}}})"},
        {"a reply", R"({"id":100001,"result":{}})"},
        {"the image not first", R"({"method":"Page.screencastFrame","params":{"sessionId":1,"data":"abc"}})"},
        {"an escape in the image", R"({"method":"Page.screencastFrame","params":{"data":"ab\/c","sessionId":1}})"},
        {"cut short", R"({"method":"Page.screencastFrame","params":{"data":"abc)"},
    };
    for (const auto& c : not_frames) EXPECT_FALSE(superseded_message_payload("p", c.raw)) << c.what;
}

// ---------------------------------------------------------------------------------------------
// Event payload texts

TEST(EventPayloads, MembersInDeclaredOrderWithNulls) {
    // An absent optional is written as null and an empty string as "", so the two stay
    // distinguishable; no member is ever left out.
    const struct {
        StatusEventPayload payload;
        const char* text;
    } cases[] = {
        {{"p1", true, std::nullopt, "0b8e2a4c-1d3f-4a5b-8c6d-7e8f9a0b1c2d"},
         R"({"pane_id":"p1","connected":true,"error":null,"session_id":"0b8e2a4c-1d3f-4a5b-8c6d-7e8f9a0b1c2d"})"},
        {{"p1", false, "Reconnecting...", std::nullopt},
         R"({"pane_id":"p1","connected":false,"error":"Reconnecting...","session_id":null})"},
        {{"p1", true, std::nullopt, std::nullopt},
         R"({"pane_id":"p1","connected":true,"error":null,"session_id":null})"},
        {{"p1", false, "Connection closed", std::nullopt},
         R"({"pane_id":"p1","connected":false,"error":"Connection closed","session_id":null})"},
        {{"", false, "", ""}, R"({"pane_id":"","connected":false,"error":"","session_id":""})"},
        {{"a\"b\\c\n", false, std::nullopt, std::nullopt},
         R"({"pane_id":"a\"b\\c\n","connected":false,"error":null,"session_id":null})"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json(c.payload), c.text);

    const struct {
        CdpEventPayload payload;
        const char* text;
    } cdp_cases[] = {
        {{"p1", R"({"id":100001,"result":{}})"}, R"({"pane_id":"p1","raw":"{\"id\":100001,\"result\":{}}"})"},
        {{"p1", ""}, R"({"pane_id":"p1","raw":""})"},
        {{"p1", "not json {\n"}, R"({"pane_id":"p1","raw":"not json {\n"})"},
        {{"\xC3\xBC", "\xE2\x82\xAC"}, "{\"pane_id\":\"\xC3\xBC\",\"raw\":\"\xE2\x82\xAC\"}"},
    };
    for (const auto& c : cdp_cases) EXPECT_EQ(to_json(c.payload), c.text);
}

// ---------------------------------------------------------------------------------------------
// Reconnect waits

TEST(ReconnectDelay, DoublesFromOneSecondUpToTheCap) {
    using std::chrono::milliseconds;
    // The wait is 1000 ms times two to the power of the attempt, at most 10000: attempt 3 gives
    // 8000, and attempt 4 would give 16000 but is capped. The attempts from 31 on are where
    // shifting a 32-bit or 64-bit number by the attempt would overflow or be undefined.
    const struct {
        std::uint32_t attempt;
        milliseconds wait;
    } cases[] = {
        {0, milliseconds(1000)},
        {1, milliseconds(2000)},
        {2, milliseconds(4000)},
        {3, milliseconds(8000)},
        {4, milliseconds(10000)},
        {5, milliseconds(10000)},
        {31, milliseconds(10000)},
        {32, milliseconds(10000)},
        {63, milliseconds(10000)},
        {64, milliseconds(10000)},
        {std::numeric_limits<std::uint32_t>::max(), milliseconds(10000)},
    };
    for (const auto& c : cases) EXPECT_EQ(reconnect_delay(c.attempt), c.wait) << "attempt " << c.attempt;
    EXPECT_EQ(reconnect_attempts, 3u);
    // A shorter unit (tests use one) keeps the shape: 1, 2, 4, 8 units, then ten.
    for (const auto& c : cases) {
        // 20 ms is a fiftieth of the default unit of one second, so each expected wait is a
        // fiftieth too: 1000 becomes 20, and the cap of 10000 becomes 200, ten units again.
        EXPECT_EQ(reconnect_delay(c.attempt, milliseconds(20)), c.wait / 50) << "attempt " << c.attempt;
    }
}

}  // namespace
