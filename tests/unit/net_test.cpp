// Pure pieces of the network layer: form encoding, endpoint settings, reason phrases, and the
// FIFO asynchronous mutex.

#include "net/async_mutex.hpp"
#include "net/browser_connection.hpp"
#include "net/endpoint.hpp"
#include "net/form_urlencoded.hpp"
#include "net/ws_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using namespace harlox::net;
using namespace std::chrono_literals;

namespace {

// form_urlencode appends to its second argument, so starting from an empty string yields the
// encoding alone.
std::string encoded(std::string_view text) {
    std::string out;
    form_urlencode(text, out);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Form encoding

TEST(FormUrlencoded, EncodesEachByteAsTheFormSerializerDoes) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    // Letters, digits and *-._ stay as they are, and a space becomes a plus, which is why a real
    // plus must become %2B. Other bytes are escaped one at a time in upper-case hex, so the two
    // UTF-8 bytes of é give two escapes. The last input states its length because a plain literal
    // would end at its leading NUL.
    const Case cases[] = {
        {"", ""},
        {" ", "+"},
        {"+", "%2B"},
        {"/", "%2F"},
        {"=", "%3D"},
        {"%", "%25"},
        {"&", "%26"},
        {"~", "%7E"},
        {"*-._", "*-._"},
        {"AZaz09", "AZaz09"},
        {"\xC3\xA9", "%C3%A9"},  // é
        {"a b+c", "a+b%2Bc"},
        {"?#[]@!$'(),;:", "%3F%23%5B%5D%40%21%24%27%28%29%2C%3B%3A"},
        {std::string_view("\0\x1F\x7F\xFF", 4), "%00%1F%7F%FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(encoded(c.in), c.out) << "input: " << c.in;
}

TEST(FormUrlencoded, AppendsToWhatIsThere) {
    std::string out = "x=";
    // The "=" already in the buffer stays as it is; only the new text is encoded.
    form_urlencode("a b", out);
    EXPECT_EQ(out, "x=a+b");
}

TEST(FormSerializer, BuildsTheBrowserQueryForTheDefaults) {
    FormSerializer form;
    form.append_pair("token", "key-123").append_pair("browser", "chrome-h").append_pair("stealth", "2");
    EXPECT_EQ(form.finish(), "token=key-123&browser=chrome-h&stealth=2");
}

TEST(FormSerializer, KeepsAnEmptyValueAsAPair) {
    FormSerializer form;
    form.append_pair("token", "").append_pair("browser", "chrome-h").append_pair("stealth", "0");
    EXPECT_EQ(form.finish(), "token=&browser=chrome-h&stealth=0");
}

TEST(FormSerializer, EncodesNamesAndValues) {
    FormSerializer form;
    // The separators inside the token are escaped, so "d=e%f&g" cannot be read as further pairs.
    // Names go through the same encoding, which turns "odd name" into "odd+name".
    form.append_pair("token", "a b+c/d=e%f&g~h*-._")
        .append_pair("browser", "\xC3\xA9t\xC3\xA9")
        .append_pair("stealth", "255")
        .append_pair("odd name", "");
    EXPECT_EQ(form.finish(), "token=a+b%2Bc%2Fd%3De%25f%26g%7Eh*-._&browser=%C3%A9t%C3%A9&stealth=255&odd+name=");
}

TEST(FormSerializer, StartsEmpty) { EXPECT_EQ(FormSerializer().finish(), ""); }

// ---------------------------------------------------------------------------------------------
// The remote browser query, as MCP mode (token, browser, stealth) and window mode (record and
// country after them) build it

TEST(BrowserQuery, PairsInOrderFormEncoded) {
    // Record and country appear only when set: false writes nothing rather than record=false. A
    // country that is present but empty still writes "country=", unlike nullopt, which leaves the
    // pair out.
    const struct {
        std::string api_key;
        std::string engine;
        std::uint8_t stealth;
        bool record;
        std::optional<std::string> country;
        const char* query;
    } cases[] = {
        {"key", "chrome-h", 2, false, std::nullopt, "token=key&browser=chrome-h&stealth=2"},
        {"", "\xC3\xA9", 0, false, std::nullopt, "token=&browser=%C3%A9&stealth=0"},
        {"a b+c/d=e%f&g~h*i-j.k_l", "x", 255, false, std::nullopt,
         "token=a+b%2Bc%2Fd%3De%25f%26g%7Eh*i-j.k_l&browser=x&stealth=255"},
        {"key", "chrome-h", 2, true, std::nullopt, "token=key&browser=chrome-h&stealth=2&record=true"},
        {"key", "chrome-h", 0, true, std::nullopt, "token=key&browser=chrome-h&stealth=0&record=true"},
        {"key", "", 2, true, std::nullopt, "token=key&browser=&stealth=2&record=true"},
        {"key", "chrome-h", 2, true, "us", "token=key&browser=chrome-h&stealth=2&record=true&country=us"},
        {"key", "chrome-h", 2, true, "", "token=key&browser=chrome-h&stealth=2&record=true&country="},
        {"k~=&?#%+", "fire fox", 10, true, "u s",
         "token=k%7E%3D%26%3F%23%25%2B&browser=fire+fox&stealth=10&record=true&country=u+s"},
        {"\xC3\xBC*-._", "chrome-h", 2, true, std::nullopt, "token=%C3%BC*-._&browser=chrome-h&stealth=2&record=true"},
    };
    for (const auto& c : cases) {
        BrowserQuery q;
        q.api_key = c.api_key;
        q.engine = c.engine;
        q.stealth = c.stealth;
        q.record = c.record;
        // Assigned only when the case names a country, so the other cases exercise the field's own
        // default.
        if (c.country) q.country = *c.country;
        EXPECT_EQ(browser_query(q), c.query) << c.api_key;
    }
    // The defaults both modes share.
    BrowserQuery defaults;
    // Only the key is set, so the engine, the stealth level and the absence of record and country
    // all come from BrowserQuery itself.
    defaults.api_key = "k";
    EXPECT_EQ(browser_query(defaults), "token=k&browser=chrome-h&stealth=2");
}

// ---------------------------------------------------------------------------------------------
// Endpoint settings

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
public:
    // The old value is copied into a string before the change, because setenv may invalidate the
    // pointer getenv returned. A null value removes the variable for the object's life instead of
    // setting it.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // A variable that did not exist before is removed again rather than left behind empty.
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly overwriting a value set in
    // between.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    // Empty means the variable was unset, which differs from holding an empty string.
    std::optional<std::string> old_;
};

TEST(Endpoint, ParsesHostsWithAndWithoutPort) {
    struct Case {
        std::string text;
        std::string host;
        std::uint16_t port;
        bool explicit_port;
    };
    // Without a port the result is 443 with explicit_port false, while "host:443" gives the same
    // number with the flag true. Brackets around an IPv6 address are removed from the host.
    const Case cases[] = {
        {"browser.example.com", "browser.example.com", 443, false},
        {"localhost:9222", "localhost", 9222, true},
        {"127.0.0.1", "127.0.0.1", 443, false},
        {"127.0.0.1:1", "127.0.0.1", 1, true},
        {"host:65535", "host", 65535, true},
        {"host:443", "host", 443, true},
        {"[::1]", "::1", 443, false},
        {"[::1]:8443", "::1", 8443, true},
        {"[2001:db8::7]:80", "2001:db8::7", 80, true},
        {"[::ffff:127.0.0.1]", "::ffff:127.0.0.1", 443, false},
    };
    for (const auto& c : cases) {
        const HostPort hp = parse_host_port(c.text);
        EXPECT_EQ(hp.host, c.host) << c.text;
        EXPECT_EQ(hp.port, c.port) << c.text;
        EXPECT_EQ(hp.explicit_port, c.explicit_port) << c.text;
    }
}

TEST(Endpoint, MalformedHostTextGivesTheBuildsHost) {
    const HostPort build = parse_host_port(default_browser_host());
    // Any flaw rejects the whole text, so a good host with a bad port does not survive. Ports must
    // be 1 to 65535, which rules out 0 and 65536. An IPv6 address needs brackets, since the colons
    // in "::1" could not be told from a port separator, and brackets around a plain name are
    // refused too.
    const char* malformed[] = {"",        "host:",     "host:0",     "host:65536", "host:99999999",
                               "host:8a", "host:-1",   ":443",       "[::1",       "[::1]x",
                               "[::1]:",  "[]",        "[host]",     "::1",        "a/b",
                               "a b",     "user@host", "host:80:90", "host?x"};
    for (const char* text : malformed) {
        const HostPort hp = parse_host_port(text);
        EXPECT_EQ(hp.host, build.host) << text;
        EXPECT_EQ(hp.port, build.port) << text;
        EXPECT_EQ(hp.explicit_port, build.explicit_port) << text;
    }
}

TEST(Endpoint, TheBuildsHostIsUsedWithoutTheOverride) {
    // Removes any override already present in the environment the tests run in, which would
    // otherwise change the result.
    ScopedEnv env("HARLOX_BROWSER_HOST", nullptr);
    const HostPort hp = browser_host();
    EXPECT_EQ(hp.host, default_browser_host());
    EXPECT_EQ(hp.port, 443);
    EXPECT_FALSE(hp.explicit_port);
}

TEST(Endpoint, TheEnvironmentOverridesTheBrowserHost) {
    {
        // Each override sits in its own block so that it is undone before the next one is set.
        ScopedEnv env("HARLOX_BROWSER_HOST", "127.0.0.1:40123");
        const HostPort hp = browser_host();
        EXPECT_EQ(hp.host, "127.0.0.1");
        EXPECT_EQ(hp.port, 40123);
        EXPECT_TRUE(hp.explicit_port);
    }
    {
        ScopedEnv env("HARLOX_BROWSER_HOST", "[::1]:7000");
        // Parsing strips the brackets and building the URL puts them back, so the address survives
        // the round trip.
        EXPECT_EQ(browser_url(browser_host(), "q=1"), "wss://[::1]:7000/v1/browser?q=1");
    }
    {
        // An empty or malformed override falls back to the build's host.
        ScopedEnv env("HARLOX_BROWSER_HOST", "");
        EXPECT_EQ(browser_host().host, default_browser_host());
    }
    {
        ScopedEnv env("HARLOX_BROWSER_HOST", "bad host");
        EXPECT_EQ(browser_host().host, default_browser_host());
    }
}

TEST(Endpoint, TheEnvironmentOverridesTheApiUrl) {
    std::string build;
    {
        // The build's own URL is read with the variable removed, to serve as the reference for the
        // empty override below.
        ScopedEnv env("HARLOX_API_URL", nullptr);
        build = api_url();
    }
    EXPECT_FALSE(build.empty());
    {
        ScopedEnv env("HARLOX_API_URL", "http://127.0.0.1:8080");
        EXPECT_EQ(api_url(), "http://127.0.0.1:8080");
    }
    {
        // An empty override counts as no override, so the result is the build's URL and not an
        // empty string.
        ScopedEnv env("HARLOX_API_URL", "");
        EXPECT_EQ(api_url(), build);
    }
}

TEST(Endpoint, BuildsTheBrowserUrl) {
    struct Case {
        HostPort host;
        std::string url;
    };
    // The port is written when explicit_port is set, not when it differs from 443: the first two
    // cases share host and port, and only the second shows ":443". A host that is an IPv6 address
    // gets its brackets back.
    const Case cases[] = {
        {{"browser.example.com", 443, false}, "wss://browser.example.com/v1/browser?token=t&browser=b&stealth=2"},
        {{"browser.example.com", 443, true}, "wss://browser.example.com:443/v1/browser?token=t&browser=b&stealth=2"},
        {{"127.0.0.1", 9000, true}, "wss://127.0.0.1:9000/v1/browser?token=t&browser=b&stealth=2"},
        {{"::1", 443, false}, "wss://[::1]/v1/browser?token=t&browser=b&stealth=2"},
        {{"2001:db8::7", 8443, true}, "wss://[2001:db8::7]:8443/v1/browser?token=t&browser=b&stealth=2"},
    };
    for (const auto& c : cases) EXPECT_EQ(browser_url(c.host, "token=t&browser=b&stealth=2"), c.url);
}

TEST(Endpoint, TheDefaultUrlHasNoPort) {
    ScopedEnv env("HARLOX_BROWSER_HOST", nullptr);
    FormSerializer form;
    form.append_pair("token", "k").append_pair("browser", "chrome-h").append_pair("stealth", "2");
    // Joins the pieces tested separately above: the build's host, the serializer and the URL
    // builder. The expected text also relies on the build's host carrying no port.
    EXPECT_EQ(browser_url(browser_host(), form.finish()),
              std::string("wss://") + default_browser_host() + "/v1/browser?token=k&browser=chrome-h&stealth=2");
}

// ---------------------------------------------------------------------------------------------
// HTTP reason phrases

TEST(HttpReasonPhrase, KnowsTheStandardCodes) {
    struct Case {
        unsigned code;
        const char* phrase;
    };
    const Case cases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {226, "IM Used"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {418, "I'm a teapot"},
        {426, "Upgrade Required"},
        {429, "Too Many Requests"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {511, "Network Authentication Required"},
    };
    for (const auto& c : cases) {
        const char* phrase = http_reason_phrase(c.code);
        // Stops before a missing phrase reaches the text comparison. EXPECT_STREQ below compares
        // characters, where EXPECT_EQ would compare addresses.
        ASSERT_NE(phrase, nullptr) << c.code;
        EXPECT_STREQ(phrase, c.phrase) << c.code;
    }
}

TEST(HttpReasonPhrase, HasNoneForUnregisteredCodes) {
    // Many of these sit next to a known code, such as 309 after 308 and 512 after 511, so a lookup
    // by range would be caught. The answer is null and not a generic phrase, and callers must be
    // ready for that.
    for (unsigned code : {0u, 99u, 104u, 209u, 306u, 309u, 419u, 420u, 427u, 430u, 499u, 509u, 512u, 599u, 600u, 999u})
        EXPECT_EQ(http_reason_phrase(code), nullptr) << code;
}

// ---------------------------------------------------------------------------------------------
// AsyncMutex

// Runs a coroutine to completion on a fresh single-threaded io_context.
template <class F>
void run_single(F&& make) {
    asio::io_context ioc;
    bool done = false;
    // done is set before the rethrow, so an exception leaves through run_for and fails the test
    // with its own message. make stays alive until run_for returns, which matters because a lambda
    // coroutine reads its captures from the lambda object.
    asio::co_spawn(ioc, make(), [&](std::exception_ptr e) {
        done = true;
        if (e) std::rethrow_exception(e);
    });
    // The limit turns a lock that is never granted into a failed assertion instead of a test that
    // hangs.
    ioc.run_for(10s);
    ASSERT_TRUE(done);
}

TEST(AsyncMutex, GuardReleasesTheLock) {
    AsyncMutex a;
    AsyncMutex b;
    run_single([&]() -> asio::awaitable<void> {
        {
            auto guard = co_await a.lock();
            EXPECT_TRUE(guard.owns_lock());
            // The mutex is not recursive: a second attempt fails even from the coroutine that
            // holds it.
            EXPECT_FALSE(a.try_lock());
        }
        EXPECT_TRUE(a.try_lock());  // the guard's destructor released it
        // try_lock hands out no guard, so a successful attempt has to be undone by hand.
        a.unlock();

        auto ga = co_await a.lock();
        auto gb = co_await b.lock();
        ga = std::move(gb);  // releases a, takes over b
        // The moved-from guard must own nothing, or its destructor would unlock b a second time.
        EXPECT_FALSE(gb.owns_lock());
        EXPECT_TRUE(ga.owns_lock());
        EXPECT_TRUE(a.try_lock());
        a.unlock();
        EXPECT_FALSE(b.try_lock());

        AsyncMutex::Guard moved(std::move(ga));
        EXPECT_FALSE(ga.owns_lock());
        // Here release() unlocks at once, unlike std::unique_lock::release(), which gives up
        // ownership and leaves the mutex locked. The try_lock on b below succeeds because of this.
        moved.release();
        EXPECT_FALSE(moved.owns_lock());
        EXPECT_TRUE(b.try_lock());
        b.unlock();
    });
}

TEST(AsyncMutex, UnlockHandsTheLockToTheFirstWaiter) {
    AsyncMutex m;
    bool waiter_ran = false;
    asio::io_context ioc;
    // The lambdas are named locals because a coroutine reads its captures from the closure object,
    // which has to outlive it.
    auto waiter = [&]() -> asio::awaitable<void> {
        auto guard = co_await m.lock();
        waiter_ran = true;
    };
    auto holder = [&]() -> asio::awaitable<void> {
        auto guard = co_await m.lock();
        asio::co_spawn(ioc, waiter(), asio::detached);
        // With a single thread, the holder resumes only after the waiter has run as far as its own
        // lock() and suspended there.
        co_await asio::post(ioc, asio::use_awaitable);  // the waiter is now queued
        guard.release();
        // The lock went straight to the waiter; a newcomer cannot slip in before it runs.
        EXPECT_FALSE(waiter_ran);
        // The mutex never becomes free between the two owners. If it did, this attempt would
        // succeed and overtake the queued waiter.
        EXPECT_FALSE(m.try_lock());
    };
    asio::co_spawn(ioc, holder(), asio::detached);
    ioc.run_for(10s);
    EXPECT_TRUE(waiter_ran);
    // By now the waiter's guard is gone, and with nobody queued the mutex is free again.
    EXPECT_TRUE(m.try_lock());
}

TEST(AsyncMutex, WaitersDoNotBlockTheThread) {
    // One thread only: if a waiter blocked it, the bystander could never run and the holder
    // would never be released.
    asio::io_context ioc;
    AsyncMutex m;
    // An expiry at the end of time never arrives, so the timer acts as an event that only cancel()
    // triggers.
    asio::steady_timer release_holder(ioc, asio::steady_timer::time_point::max());
    std::vector<std::string> events;

    auto holder = [&]() -> asio::awaitable<void> {
        auto guard = co_await m.lock();
        events.push_back("holder");
        // Cancelling completes the wait with an error. as_tuple returns that error as a value;
        // without it the await would throw and "holder done" would never be recorded.
        auto [ec] = co_await release_holder.async_wait(asio::as_tuple(asio::use_awaitable));
        (void)ec;
        events.push_back("holder done");
    };
    auto waiter = [&](int i) -> asio::awaitable<void> {
        auto guard = co_await m.lock();
        events.push_back("waiter " + std::to_string(i));
    };
    auto bystander = [&]() -> asio::awaitable<void> {
        events.push_back("bystander");
        // Cancelling only queues the holder's continuation and does not run it here. It works
        // because the holder is already waiting: cancel() does nothing for a wait that has not
        // started.
        release_holder.cancel();
        co_return;
    };
    // The spawn order sets up the scene: the holder takes the lock, the waiters queue as 0, 1, 2,
    // and the bystander comes last.
    asio::co_spawn(ioc, holder(), asio::detached);
    for (int i = 0; i < 3; ++i) asio::co_spawn(ioc, waiter(i), asio::detached);
    asio::co_spawn(ioc, bystander(), asio::detached);
    ioc.run_for(10s);

    // "bystander" ahead of every waiter shows that the waiters gave up the thread while queued.
    // Their own order shows first come, first served.
    const std::vector<std::string> expected = {"holder",   "bystander", "holder done",
                                               "waiter 0", "waiter 1",  "waiter 2"};
    EXPECT_EQ(events, expected);
}

TEST(AsyncMutex, GrantsTheLockInTheOrderAskedAcrossThreads) {
    asio::io_context ioc;
    AsyncMutex m;
    constexpr int waiters = 16;
    std::mutex order_mutex;
    std::vector<int> order;
    // Counts the coroutines between gaining the lock and giving it up. Finding it above zero on
    // entry means that two were inside together.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    auto waiter = [&](int i) -> asio::awaitable<void> {
        auto guard = co_await m.lock();
        if (inside.fetch_add(1) != 0) overlapped = true;
        {
            // The vector has its own mutex so that it stays intact even if the one under test lets
            // two in. The block ends before the co_await because a std::mutex must be unlocked by
            // the thread that locked it, and the coroutine may resume on another.
            std::lock_guard<std::mutex> lk(order_mutex);
            order.push_back(i);
        }
        // Hold the lock across a suspension, as a holder writing to a socket does.
        asio::steady_timer pause(co_await asio::this_coro::executor, 1ms);
        co_await pause.async_wait(asio::use_awaitable);
        // Lowered while the guard still holds the lock; after the release, the next owner could
        // see the old count and report a false overlap.
        inside.fetch_sub(1);
    };
    auto driver = [&]() -> asio::awaitable<void> {
        // Holding the lock while spawning makes all sixteen waiters queue, one after another in a
        // known order, before any of them can run.
        auto first = co_await m.lock();
        for (int i = 0; i < waiters; ++i) {
            // Each waiter on its own strand, so they resume on whichever pool thread is free.
            auto strand = asio::make_strand(ioc);
            asio::co_spawn(strand, waiter(i), asio::detached);
            // Passing through the waiter's strand after it means the waiter has queued itself.
            co_await asio::post(strand, asio::use_awaitable);
        }
        // Starts the chain: each waiter in turn passes the lock on when its guard is destroyed.
        first.release();
    };
    // Spawned before the pool starts, since run_for returns at once on a context that has no work.
    asio::co_spawn(ioc, driver(), asio::detached);

    std::vector<std::thread> pool;
    // Four threads serve one context. They return as soon as the work runs out, so the 20 seconds
    // are spent only if a waiter is stuck.
    for (int t = 0; t < 4; ++t) pool.emplace_back([&] { ioc.run_for(20s); });
    // After the joins no other thread touches order, so it can be read below without its mutex.
    for (auto& t : pool) t.join();

    std::vector<int> expected(waiters);
    for (int i = 0; i < waiters; ++i) expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(m.try_lock());
}

TEST(AsyncMutex, KeepsManyContendingThreadsExclusive) {
    asio::io_context ioc;
    AsyncMutex m;
    constexpr int tasks = 64;
    constexpr int rounds = 50;
    long counter = 0;  // guarded only by m
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> finished{0};

    auto task = [&]() -> asio::awaitable<void> {
        for (int r = 0; r < rounds; ++r) {
            // The guard lasts one round, so every task gives up the lock and queues again fifty
            // times.
            auto guard = co_await m.lock();
            if (inside.fetch_add(1) != 0) overlapped = true;
            const long seen = counter;
            // Suspending between the read and the write invites a lost update. If two tasks both
            // saw 7, both would write 8 and the total would end one short.
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            counter = seen + 1;
            inside.fetch_sub(1);
        }
        finished.fetch_add(1);
    };
    // A strand for each task keeps its own steps in sequence while different tasks can run on
    // different pool threads at once.
    for (int i = 0; i < tasks; ++i) asio::co_spawn(asio::make_strand(ioc), task(), asio::detached);

    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) pool.emplace_back([&] { ioc.run_for(30s); });
    for (auto& t : pool) t.join();

    // detached discards exceptions, so a task that threw, or was still waiting when time ran out,
    // would show up only in this count.
    EXPECT_EQ(finished.load(), tasks);
    EXPECT_FALSE(overlapped);
    // 64 tasks of 50 rounds make 3200, reached only if no increment was lost. The plain read is
    // sound because the pool has been joined.
    EXPECT_EQ(counter, long{tasks} * rounds);
}

}  // namespace
