// JSON-RPC request decoding and reply lines.

#include "mcp/jsonrpc.hpp"
#include "mcp/catalogue.hpp"
#include "mcp/tools.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace json = harlox::json;
namespace mcp = harlox::mcp;

namespace {

// Result object of the initialize replies, in the writer's key order, so that expected lines can
// be joined around it byte for byte.
const std::string initialize_body =
    R"({"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"harlox-browser","version":"1.2.0"}})";

// The reply line for a request line, built the way the server loop builds it for the methods
// that need no remote browser; nullopt when no reply is written.
std::optional<std::string> reply_for(const std::string& line) {
    auto request = mcp::decode_request(line);
    if (!request) return std::nullopt;
    mcp::JsonRpcResponse response;
    // A missing id and an id of null both decode to an empty id and are answered with null.
    response.id = request->id.value_or(json::value(nullptr));
    if (request->method == "initialize") {
        response.result = mcp::initialize_result();
    } else if (request->method == "ping") {
        response.result = json::object();
    } else {
        // Only unknown methods fall silent without an id; initialize and ping above are answered
        // even then.
        if (!request->id) return std::nullopt;  // a notification of an unknown method
        response.error = mcp::JsonRpcError{-32601, "Method not found: " + request->method};
    }
    return mcp::encode_response(response);
}

// With brackets, an empty inner text and times 2 this gives [[]]; times counts the wrappers, not
// any levels inside inner.
std::string nest(const std::string& open, const std::string& inner, const std::string& close, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += open;
    s += inner;
    for (int i = 0; i < times; ++i) s += close;
    return s;
}

struct Case {
    std::string line;
    std::optional<std::string> reply;  // without its line feed; nullopt: no reply
};

void check(const Case& c) {
    const auto got = reply_for(c.line);
    if (!c.reply) {
        EXPECT_FALSE(got) << "line: " << c.line << "\nreply: " << got.value_or("");
        return;
    }
    // A failed assertion leaves this function alone, so the caller goes on with its other cases;
    // it also guards the read through got below.
    ASSERT_TRUE(got) << "line: " << c.line;
    EXPECT_EQ(*got, *c.reply + "\n") << "line: " << c.line;
}

const std::optional<std::string> none;

TEST(JsonRpc, RequestLinesAndTheirReplies) {
    // The offered protocol version does not change the answer: 2099-01-01 still gets 2024-11-05.
    // An unknown method is answered with an error only when there is an id to answer to, and null
    // counts as no id.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})",
         R"({"jsonrpc":"2.0","id":1,"result":)" + initialize_body + "}"},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01","capabilities":{"roots":{}},"clientInfo":{"name":"c","version":"9"}}})",
         R"({"jsonrpc":"2.0","id":1,"result":)" + initialize_body + "}"},
        {R"({"jsonrpc":"2.0","id":2,"method":"ping"})", R"({"jsonrpc":"2.0","id":2,"result":{}})"},
        {R"({"jsonrpc":"2.0","method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})",
         R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: resources/list"}})"},
        {R"({"jsonrpc":"2.0","method":"resources/list"})", none},
        {R"({"jsonrpc":"2.0","id":null,"method":"resources/list"})", none},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", none},
    };
    for (const auto& c : cases) check(c);
}

TEST(JsonRpc, MemberTypeRules) {
    // jsonrpc may be absent, null or a string of any content, but a number or an array there fails
    // the request. An empty method decodes and is then simply unknown. Names match by exact case
    // after escapes are decoded: ID is ignored as a foreign member, so the reply carries null, and
    // Method leaves the request without a method.
    const Case cases[] = {
        {R"({"id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
        {R"({"jsonrpc":null,"id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
        {R"({"jsonrpc":"1.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
        {R"({"jsonrpc":"","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
        {R"({"jsonrpc":2,"id":7,"method":"ping"})", none},
        {R"({"jsonrpc":["2.0"],"id":7,"method":"ping"})", none},
        {R"({"id":7})", none},
        {R"({})", none},
        {R"({"id":7,"method":null})", none},
        {R"({"id":7,"method":5})", none},
        {R"({"id":7,"method":{"name":"ping"}})", none},
        {R"({"id":8,"method":""})",
         R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method not found: "}})"},
        {R"({"id":9,"method":"Ping"})",
         R"({"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"Method not found: Ping"}})"},
        {R"({"ID":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
        {R"({"id":1,"Method":"ping"})", none},
        {R"({"id":1,"meth\u006fd":"ping"})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
        {R"({"id":1,"method":"ping","params":null})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
        {R"({"id":1,"method":"ping","params":[1,"x"]})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
    };
    for (const auto& c : cases) check(c);
}

TEST(JsonRpc, RepeatedMembersFail) {
    // The four known members may each appear once, unlike in json::parse, where the last value
    // wins. A first null still counts as an appearance, and names are compared after decoding, so
    // an escaped letter does not hide a repeat.
    const Case cases[] = {
        {R"({"id":null,"id":1,"method":"ping"})", none},
        {R"({"id":1,"id":1,"method":"ping"})", none},
        {R"({"id":1,"method":"ping","method":"ping"})", none},
        {R"({"id":1,"method":"ping","params":{},"params":{}})", none},
        {R"({"id":1,"params":null,"method":"ping","params":null})", none},
        {R"({"jsonrpc":null,"jsonrpc":"2.0","id":1,"method":"ping"})", none},
        {R"({"id":1,"method":"ping","m\u0065thod":"ping"})", none},
        // Repeats of other members are fine.
        {R"({"x":1,"x":2,"id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"result":{}})"},
    };
    for (const auto& c : cases) check(c);
}

TEST(JsonRpc, OtherMembersAreCheckedThenIgnored) {
    const std::string ping1 = R"({"jsonrpc":"2.0","id":1,"result":{}})";
    // Members other than the four are stepped over by grammar alone, so they may nest far deeper
    // than 127 levels, but a fault such as a leading zero or a missing value still fails the whole
    // line.
    const Case cases[] = {
        {R"({"x":[[{"a":{}}]],"y":"s","z":true,"w":null,"method":"ping","id":1})", ping1},
        // Only the grammar of an ignored value counts: range and surrogates do not.
        {R"({"z":1e400,"s":"\ud800","method":"ping","id":1})", ping1},
        {R"({"x":[1,],"method":"ping","id":1})", none},
        {R"({"x":01,"method":"ping","id":1})", none},
        {R"({"x":"\q","method":"ping","id":1})", none},
        {R"({"x":,"method":"ping","id":1})", none},
        // Deeper than any kept value may be.
        {R"({"deep":)" + nest("[", "", "]", 100'000) + R"(,"method":"ping","id":1})", ping1},
        {R"({"deep":)" + nest(R"({"a":)", "0", "}", 1000) + R"(,"method":"ping","id":1})", ping1},
    };
    for (const auto& c : cases) check(c);
}

TEST(JsonRpc, ArrayForm) {
    // By position the elements are jsonrpc, id, method and params. None may be left off, even when
    // null, and none added; the type rules of the object form hold. A batch is an array too, but
    // not one of four such elements, so it gets no reply.
    const Case cases[] = {
        {R"(["2.0",9,"ping",null])", R"({"jsonrpc":"2.0","id":9,"result":{}})"},
        {R"([null,null,"ping",null])", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
        {R"([ "x" , "a" , "tools/x" , {} ])",
         R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"Method not found: tools/x"}})"},
        {R"(["2.0",9,"ping"])", none},
        {R"(["2.0",9,"ping",null,null])", none},
        {R"([])", none},
        {R"([2,9,"ping",null])", none},
        {R"(["2.0",9,null,null])", none},
        {R"(["2.0",9,"ping",null,])", none},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", none},  // a batch
    };
    for (const auto& c : cases) check(c);
}

TEST(JsonRpc, TextAroundTheRequest) {
    const std::string ping1 = R"({"jsonrpc":"2.0","id":1,"result":{}})";
    // JSON whitespace may surround the request, CR and LF included; a byte order mark, U+00A0 or
    // form feed may not. A second request on the same line makes both fail, and a value that is
    // neither object nor array is no request.
    const Case cases[] = {
        {" \t{\"id\":1,\"method\":\"ping\"} \t", ping1},
        {"\r\n{\"id\":1,\"method\":\"ping\"}\r", ping1},
        {R"({"id":1,"method":"ping"},)", none},
        {R"({"id":1,"method":"ping"}{"id":2,"method":"ping"})", none},
        {R"({"id":1,"method":"ping"} x)", none},
        {"\xEF\xBB\xBF{\"id\":1,\"method\":\"ping\"}", none},
        {"\xC2\xA0{\"id\":1,\"method\":\"ping\"}", none},
        {"{\"id\":1,\"method\":\"ping\"}\xC2\xA0", none},
        {"\f{\"id\":1,\"method\":\"ping\"}", none},
        {"", none},
        {"   ", none},
        {"\"ping\"", none},
        {"42", none},
        {"null", none},
        {R"({"id":1,"method":"ping")", none},
    };
    for (const auto& c : cases) check(c);
}

TEST(JsonRpc, KeptValuesNestTo127Levels) {
    // The request object is level 1, so id and params may hold 126 further levels.
    const std::string ok_id = R"({"id":)" + nest("[", "", "]", 126) + R"(,"method":"ping"})";
    // 127 arrays inside the request object make 128 levels, one too many.
    const std::string deep_id = R"({"id":)" + nest("[", "", "]", 127) + R"(,"method":"ping"})";
    // 125 wrappers and the empty object inside them make 126 levels, which with the request object
    // is 127.
    const std::string ok_params = R"({"id":1,"method":"ping","params":)" + nest(R"({"a":)", "{}", "}", 125) + "}";
    const std::string deep_params = R"({"id":1,"method":"ping","params":)" + nest(R"({"a":)", "{}", "}", 126) + "}";
    const std::string ok_array = R"(["2.0",1,"ping",)" + nest("[", "", "]", 126) + "]";
    const std::string deep_array = R"(["2.0",1,"ping",)" + nest("[", "", "]", 127) + "]";
    EXPECT_TRUE(mcp::decode_request(ok_id));
    EXPECT_FALSE(mcp::decode_request(deep_id));
    EXPECT_TRUE(mcp::decode_request(ok_params));
    EXPECT_FALSE(mcp::decode_request(deep_params));
    EXPECT_TRUE(mcp::decode_request(ok_array));
    EXPECT_FALSE(mcp::decode_request(deep_array));
    EXPECT_FALSE(mcp::decode_request(R"({"id":)" + std::string(1'000'000, '[')));

    // Being accepted is not enough: the deepest id allowed must also survive the trip back through
    // the writer.
    const auto echoed = reply_for(ok_id);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(*echoed, R"({"jsonrpc":"2.0","id":)" + nest("[", "", "]", 126) + R"(,"result":{}})" + "\n");
}

TEST(JsonRpc, IdsComeBackAsSent) {
    // An id is echoed by value, not by spelling: object keys come out sorted, 1.50 becomes 1.5,
    // 1e2 becomes 100.0 and escapes become UTF-8. Zero, false and the empty string are real ids,
    // not missing ones. A number beyond the double range fails the request in id or params, since
    // those values are kept, while an ignored member may hold one.
    const Case cases[] = {
        {R"({"id":"abc","method":"ping"})", R"({"jsonrpc":"2.0","id":"abc","result":{}})"},
        {R"({"id":"","method":"ping"})", R"({"jsonrpc":"2.0","id":"","result":{}})"},
        {R"({"id":0,"method":"resources/list"})",
         R"({"jsonrpc":"2.0","id":0,"error":{"code":-32601,"message":"Method not found: resources/list"}})"},
        {R"({"id":false,"method":"ping"})", R"({"jsonrpc":"2.0","id":false,"result":{}})"},
        {R"({"id":{"b":1,"a":2},"method":"ping"})", R"({"jsonrpc":"2.0","id":{"a":2,"b":1},"result":{}})"},
        {R"({"id":[3,{"z":0,"y":1}],"method":"ping"})", R"({"jsonrpc":"2.0","id":[3,{"y":1,"z":0}],"result":{}})"},
        {R"({"id":18446744073709551615,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})"},
        {R"({"id":-9223372036854775808,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":-9223372036854775808,"result":{}})"},
        {R"({"id":-0,"method":"ping"})", R"({"jsonrpc":"2.0","id":-0.0,"result":{}})"},
        {R"({"id":1e2,"method":"ping"})", R"({"jsonrpc":"2.0","id":100.0,"result":{}})"},
        {R"({"id":1.50,"method":"ping"})", R"({"jsonrpc":"2.0","id":1.5,"result":{}})"},
        {R"({"id":1e22,"method":"ping"})", R"({"jsonrpc":"2.0","id":1e22,"result":{}})"},
        {R"({"id":1e400,"method":"ping"})", none},
        {R"({"id":1,"method":"ping","params":{"x":-1e400}})", none},
        {R"({"id":"\u00e9\ud83d\ude00","method":"ping"})",
         "{\"jsonrpc\":\"2.0\",\"id\":\"\xC3\xA9\xF0\x9F\x98\x80\",\"result\":{}}"},
        {R"({"id":"\u2028/\u007f","method":"ping"})",
         "{\"jsonrpc\":\"2.0\",\"id\":\"\xE2\x80\xA8/\x7f\",\"result\":{}}"},
    };
    for (const auto& c : cases) check(c);
}

TEST(JsonRpc, MethodTextsAreEscapedInTheErrorMessage) {
    const Case cases[] = {
        {R"({"id":1,"method":"a\"b\\c\nd\re\t\u0001"})",
         R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found: a\"b\\c\nd\re\t\u0001"}})"},
        {R"({"id":1,"method":"caf\u00e9 \ud83d\ude00"})",
         "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32601,\"message\":\"Method not found: caf\xC3\xA9 "
         "\xF0\x9F\x98\x80\"}}"},
        {"{\"id\":1,\"method\":\"caf\xC3\xA9\"}",
         "{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32601,\"message\":\"Method not found: caf\xC3\xA9\"}}"},
        {"{\"id\":1,\"method\":\"a\nb\"}", none},  // a raw line feed inside a text
        {R"({"id":1,"method":"\ud800"})", none},
    };
    for (const auto& c : cases) {
        check(c);
        if (const auto got = reply_for(c.line)) {
            // A line feed ends a reply, so the one at the end must be the only one; those from the
            // method text have to appear as escapes.
            EXPECT_EQ(got->find('\r'), std::string::npos);
            EXPECT_EQ(got->find('\n'), got->size() - 1);
        }
    }
}

TEST(JsonRpc, DecodedRecordHoldsTheMembers) {
    auto r = mcp::decode_request(
        R"({"params":{"name":"harlox_get_url","arguments":{}},"method":"tools/call","jsonrpc":"2.0","id":"7"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->jsonrpc, std::optional<std::string>("2.0"));
    ASSERT_TRUE(r->id);
    EXPECT_EQ(json::to_compact(*r->id), R"("7")");
    EXPECT_EQ(r->method, "tools/call");
    ASSERT_TRUE(r->params);
    EXPECT_EQ(json::to_compact(*r->params), R"({"arguments":{},"name":"harlox_get_url"})");

    // An explicit null leaves each of the three optional members empty, as if it were absent.
    auto bare = mcp::decode_request(R"({"jsonrpc":null,"id":null,"method":"x","params":null})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->jsonrpc);
    EXPECT_FALSE(bare->id);
    EXPECT_FALSE(bare->params);
    EXPECT_EQ(bare->method, "x");
}

TEST(JsonRpc, EncodeWritesMembersInDeclaredOrder) {
    mcp::JsonRpcResponse r;
    r.jsonrpc = "2.0";
    // Without a result or an error neither member is written, yet id still appears, as null.
    EXPECT_EQ(mcp::encode_response(r), "{\"jsonrpc\":\"2.0\",\"id\":null}\n");

    // Two orders meet here: the envelope runs jsonrpc, id, result, which is not byte order, while
    // inside the result the keys are sorted, so content comes out before isError although it was
    // set later.
    json::object result;
    result["isError"] = true;
    result["content"] = json::array{json::object{{"type", "text"}, {"text", "Error: x"}}};
    r.id = 4;
    r.result = result;
    EXPECT_EQ(mcp::encode_response(r),
              "{\"jsonrpc\":\"2.0\",\"id\":4,\"result\":{\"content\":[{\"text\":\"Error: x\",\"type\":\"text\"}],"
              "\"isError\":true}}\n");

    mcp::JsonRpcResponse e;
    e.id = "q";
    e.error = mcp::JsonRpcError{-32601, "Method not found: \"x\""};
    EXPECT_EQ(mcp::encode_response(e),
              "{\"jsonrpc\":\"2.0\",\"id\":\"q\",\"error\":{\"code\":-32601,\"message\":\"Method not found: "
              "\\\"x\\\"\"}}\n");
}

TEST(JsonRpc, InitializeReplyIsWrittenToStandardOutput) {
    testing::internal::CaptureStdout();
    mcp::handle_initialize(json::value(1));
    mcp::handle_initialize(json::value(nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, R"({"jsonrpc":"2.0","id":1,"result":)" + initialize_body + "}\n" +
                       R"({"jsonrpc":"2.0","id":null,"result":)" + initialize_body + "}\n");
}

// Standard output as the read end of a pipe (or any descriptor) while it lives.
class RedirectedStdout {
public:
    // Duplicates the current standard output to put it back later, then points its descriptor at
    // fd. The caller still owns fd, so while this object lives the pipe has two write ends open.
    explicit RedirectedStdout(int fd) : saved_(::dup(STDOUT_FILENO)) {
        // Buffered text belongs to the old target and would otherwise come out in the new one.
        std::fflush(stdout);
        ::dup2(fd, STDOUT_FILENO);
    }
    ~RedirectedStdout() {
        // The same holds the other way round: what was printed during the redirection must reach
        // fd before the old output returns.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    // A copy would restore and close the same saved descriptor a second time.
    RedirectedStdout(const RedirectedStdout&) = delete;
    RedirectedStdout& operator=(const RedirectedStdout&) = delete;

private:
    int saved_;
};

mcp::JsonRpcResponse image_reply(std::int64_t id, std::size_t base64_bytes) {
    std::string data;
    data.reserve(base64_bytes);
    // The string has 26 characters and 5 shares no factor with 26, so all of them are used; the
    // extra step every 1,000 bytes shifts the pattern, which helps a lost or swapped piece to
    // show.
    for (std::size_t i = 0; i < base64_bytes; ++i) data += "ABCDEFGHabcdefgh01234567+/"[(i * 5 + i / 1000) % 26];
    json::object item;
    item["data"] = data;
    item["mimeType"] = "image/png";
    item["type"] = "image";
    json::object result;
    result["content"] = json::array{std::move(item)};
    mcp::JsonRpcResponse response;
    response.id = id;
    response.result = std::move(result);
    return response;
}

TEST(JsonRpc, ImageRepliesReachAPipeWholeAndInOrder) {
    // Replies of several MB go out in one gathering write whose image is not copied into the
    // line; through a pipe that a slow reader drains, blocking or not, every byte arrives in
    // order, line after line.
    for (const bool non_blocking : {false, true}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // The flag belongs to the open pipe end, not to the descriptor number, so it also holds
        // for standard output once that is a duplicate. A full pipe then refuses a write instead
        // of waiting, and the sender has to carry on from where it stopped.
        if (non_blocking) ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        std::string received;
        // The reader must be running before anything is sent, because a blocking send that fills
        // the pipe with nobody reading would not finish.
        std::thread reader([&] {
            char chunk[65536];
            // read gives 0 once all write ends are closed, which ends the loop and lets the thread
            // be joined.
            for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
                received.append(chunk, static_cast<std::size_t>(n));
                // The pause lets the pipe fill up, so the sender can meet partial or refused
                // writes.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const auto first = image_reply(7, 3 * 1024 * 1024 + 1);
        const auto second = image_reply(8, 200000);
        int pipe_size = 0;
        {
            // The scope puts standard output back before the write end is closed. Were the
            // duplicate still open at the join, the reader would wait for more and the test would
            // hang.
            RedirectedStdout redirect(fds[1]);
            mcp::widen_output_pipe();
            pipe_size = ::fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
            mcp::send_response(first);
            mcp::handle_initialize(json::value(9));
            mcp::send_response(second);
        }
        ::close(fds[1]);
        reader.join();
        ::close(fds[0]);
        EXPECT_TRUE(received == mcp::encode_response(first) + R"({"jsonrpc":"2.0","id":9,"result":)" + initialize_body +
                                    "}\n" + mcp::encode_response(second))
            << (non_blocking ? "non-blocking" : "blocking") << ": " << received.size() << " bytes";
        // The pipe was widened where the system lets a process do that.
        std::ifstream limit("/proc/sys/fs/pipe-max-size");
        int max_size = 0;
        // Skipped where the limit cannot be read or is below 1 MiB (1,048,576 bytes), since the
        // pipe cannot be expected to grow that far there.
        if (limit >> max_size && max_size >= (1 << 20)) {
            EXPECT_GE(pipe_size, 1 << 20);
        }
    }
}

TEST(JsonRpc, ASharedImageIsWrittenFromTheMessageThatBroughtIt) {
    // The screenshot tool's path: the browser's reply parsed with its image shared, the image
    // item built around it, the reply line written through a pipe. Nothing but the response holds
    // the message by then; the line is exactly the one with the image copied in.
    std::string image;
    for (std::size_t i = 0; i < 300000; ++i) image += "ABCDEFGHabcdefgh01234567+/"[(i * 3 + i / 700) % 26];
    auto message = std::make_shared<std::string>(R"({"id":4,"result":{"data":")" + image + R"("}})");
    const char* const image_at = message->data() + message->find(image);
    auto reply = json::parse_document(std::move(message), mcp::shared_string_min);
    ASSERT_TRUE(reply);
    // Each step shortens the place, from /result/data to /data to the empty string, so the image
    // itself becomes the root.
    json::Document data = std::move(*reply).member("result").member("data");
    json::Document result = mcp::image_result(std::move(data), "image/png");
    // The second call gets the image as an ordinary string; both ways must give the same text.
    EXPECT_EQ(json::to_compact(result), json::to_compact(mcp::image_result(boost::json::string(image), "image/png")));

    mcp::JsonRpcResponse response;
    response.id = 12;
    response.result = std::move(result.root);
    // Root and shared strings have to travel together: the places are counted from this root, and
    // the image's bytes are held by the shared list.
    response.shared = std::move(result.shared);
    ASSERT_EQ(response.shared.size(), 1u);
    EXPECT_EQ(response.shared[0].first, "/content/0/data");
    EXPECT_EQ(response.shared[0].second.bytes.data(), image_at);
    const std::string expected = R"({"jsonrpc":"2.0","id":12,"result":{"content":[{"data":")" + image +
                                 R"(","mimeType":"image/png","type":"image"}]}})"
                                 "\n";
    EXPECT_TRUE(mcp::encode_response(response) == expected);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string received;
    std::thread reader([&] {
        char chunk[65536];
        for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
            received.append(chunk, static_cast<std::size_t>(n));
    });
    {
        RedirectedStdout redirect(fds[1]);
        mcp::send_response(response);
    }
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_TRUE(received == expected) << received.size() << " bytes";
}

TEST(JsonRpc, ToolsListReplyHoldsTheWholeCatalogue) {
    testing::internal::CaptureStdout();
    mcp::handle_tools_list(json::value(6));
    // Asked twice with the same id, so that any difference between a first and a later reply shows
    // in the last check.
    mcp::handle_tools_list(json::value(6));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string prefix =
        R"({"jsonrpc":"2.0","id":6,"result":{"tools":[{"description":"Navigate the remote browser to a URL.",)";
    const auto first_end = out.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    const std::string first = out.substr(0, first_end + 1);
    EXPECT_EQ(first.compare(0, prefix.size(), prefix), 0) << first.substr(0, 200);
    // Envelope around the 4,479-character catalogue array.
    EXPECT_EQ(first.size(), std::string(R"({"jsonrpc":"2.0","id":6,"result":{"tools":)").size() + 4479 + 3);
    EXPECT_EQ(first.substr(first.size() - 4), "]}}\n");
    EXPECT_EQ(out, first + first);  // both replies byte-identical
}

}  // namespace
