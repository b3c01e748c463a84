// The asset table and the way a request path is answered from it, on a small table built here:
// exact lookup, the fallbacks to the page, percent-decoding, content types and the policy that
// HTML pages carry.

#include "desktop/asset_table.hpp"

#include <brotli/encode.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

using namespace harlox::desktop;

namespace {

constexpr std::string_view policy =
    "default-src 'self'; connect-src 'self' https://api.example.test wss://browser.example.test; "
    "img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self'; font-src 'self' data:";
// The single quotes are part of the value: a policy writes hash sources in quotes, and the tests
// compare this text as it stands.
constexpr std::string_view script_hash = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";

// Owns the compressed bytes the table's spans point into.
class Fixture {
public:
    // Compresses the bytes and records an entry whose path view and data span point into this
    // object's deques. The Fixture must therefore outlive whatever still reads those entries.
    // Moving a Fixture keeps the strings where they are, but a copy would hold views into the
    // source's strings.
    void add(std::string path, std::string bytes) {
        paths_.push_back(std::move(path));
        originals_.push_back(bytes);
        // The string is placed in its deque first and then filled, so the span taken below refers
        // to its final home. It starts at the encoder's worst-case size, because the compressed
        // length is not known yet.
        std::string& out = compressed_.emplace_back(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
        // Goes in as the capacity of the buffer and comes back as the number of bytes written.
        std::size_t size = out.size();
        const auto ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                              bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
        EXPECT_EQ(ok, BROTLI_TRUE);
        // Cuts the worst-case buffer down to the real stream. This has to happen before the span
        // is taken, or the span would also cover the unused tail.
        out.resize(size);
        // The last member is the size before compression, which is what the table has to reproduce
        // on decoding.
        files_.push_back(
            {paths_.back(), {reinterpret_cast<const unsigned char*>(out.data()), out.size()}, bytes.size()});
    }
    // A file whose stored bytes are not a Brotli stream.
    void add_damaged(std::string path, std::size_t size) {
        // The size here is only a claim about the decoded length. Nothing is compressed, so it
        // does not have to relate to the stored text.
        paths_.push_back(std::move(path));
        std::string& out = compressed_.emplace_back("not brotli at all");
        files_.push_back({paths_.back(), {reinterpret_cast<const unsigned char*>(out.data()), out.size()}, size});
    }
    // By default there is one global hash, and the index page is listed without hashes of its own.
    // Being const, it can build several tables with different hashes from the same files, as
    // PolicyEdgeCases does.
    AssetTable table(std::vector<std::string> hashes = {std::string(script_hash)},
                     std::vector<AssetTable::PageHashes> pages = {{"/index.html", {}}}) const {
        return AssetTable(files_, std::move(hashes), std::move(pages));
    }

private:
    // deques: adding never moves the strings that earlier spans and views point into
    std::deque<std::string> paths_, originals_, compressed_;
    // Kept in the order of the add calls. Each entry only views its path and bytes, which live in
    // the deques above.
    std::vector<EmbeddedFile> files_;
};

const std::string page = "<!doctype html><html lang=\"en\"><body><div id=\"root\"></div></body></html>";
const std::string style = "body{color:#e8e8f0}";
const std::string script = "console.log('interface');";

// Fourteen files, each picked for a case below: docs.html and guide/index.html for the path
// fallbacks, the names with a space and a percent sign for decoding, logo.PNG for the case of
// extensions. GetIsAnExactLookup checks the number of files, so adding one here means changing it
// there.
Fixture interface_files() {
    Fixture f;
    // Added out of order: the table sorts its files itself.
    f.add("/assets/x.css", style);
    f.add("/index.html", page);
    f.add("/assets/app.js", script);
    f.add("/harlox.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    f.add("/docs.html", "<p>docs</p>");
    f.add("/guide/index.html", "<p>guide</p>");
    f.add("/a b.json", "{}");
    f.add("/100%.txt", "all of it");
    // The explicit length of 6 keeps the NUL and the byte after it. Built from the literal alone,
    // the string would end after "wOF2".
    f.add("/fonts/mono.woff2", std::string("wOF2\0\1", 6));
    // The data begins with a NUL, so without the length of 4 the string would be empty.
    f.add("/favicon.ico", std::string("\0\0\1\0", 4));
    f.add("/logo.PNG", "\x89PNG");
    f.add("/module.mjs", "export {};");
    // Three thousand equal bytes compress to a tiny stream, so the decoded size here is far from
    // the stored size.
    f.add("/data.bin", std::string(3000, 'z'));
    // A file without content is still a file: its stored stream is not empty, and a lookup must
    // find it and give "".
    f.add("/empty.txt", "");
    return f;
}

TEST(AssetTable, GetIsAnExactLookupOfTheDecompressedBytes) {
    const auto f = interface_files();
    const auto table = f.table();
    EXPECT_EQ(table.file_count(), 14u);
    EXPECT_EQ(table.get("/index.html"), page);
    EXPECT_EQ(table.get("/assets/x.css"), style);
    EXPECT_EQ(table.get("/data.bin"), std::string(3000, 'z'));
    EXPECT_EQ(table.get("/empty.txt"), "");
    // serve_asset answers several of these, such as "index.html", "" and "/", with the index page.
    // The plain lookup applies none of those fallbacks, so every spelling that is not the exact
    // table path must miss.
    for (const std::string_view path : {"index.html", "/INDEX.HTML", "/index.html/", "/assets", "/index", "", "/"}) {
        EXPECT_FALSE(table.get(path)) << path;
        EXPECT_FALSE(table.contains(path)) << path;
    }
    EXPECT_TRUE(table.contains("/guide/index.html"));
}

TEST(AssetTable, DamagedStoredBytesGiveNoFile) {
    Fixture f;
    f.add("/index.html", page);
    f.add_damaged("/broken.js", 10);
    const auto table = f.table();
    // Presence depends on the entry alone, not on whether its bytes decode, so contains and get
    // disagree about this file.
    EXPECT_TRUE(table.contains("/broken.js"));
    EXPECT_FALSE(table.get("/broken.js"));
    // The index page exists in this table, so the failure shows that a path which names a damaged
    // file is not answered with the page instead.
    EXPECT_FALSE(serve_asset(table, "/broken.js", policy));
}

TEST(AssetTable, StoredSizeMustMatchTheStream) {
    // A valid stream declared one byte longer than it decodes to.
    std::string compressed(BrotliEncoderMaxCompressedSize(page.size()), '\0');
    // The stream is made by hand because Fixture::add records the true size and cannot produce a
    // wrong one.
    std::size_t size = compressed.size();
    ASSERT_EQ(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
                                    reinterpret_cast<const std::uint8_t*>(page.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(compressed.data())),
              BROTLI_TRUE);
    const std::span<const unsigned char> stream{reinterpret_cast<const unsigned char*>(compressed.data()), size};
    const EmbeddedFile longer[] = {{"/index.html", stream, page.size() + 1}};
    EXPECT_FALSE(AssetTable(longer, {}, {}).get("/index.html"));
    // The same stream with its true size decodes, which shows that the extra byte in the
    // declaration alone made the lookup above fail.
    const EmbeddedFile exact[] = {{"/index.html", stream, page.size()}};
    EXPECT_EQ(AssetTable(exact, {}, {}).get("/index.html"), page);
}

struct Resolution {
    std::string_view request;
    std::string_view served;  // the table path that answers
};

TEST(ServeAsset, ResolvesRequestPaths) {
    const auto f = interface_files();
    const auto table = f.table();
    // A request that matches no file in any form ends at the index page. For "/assets/x.css//",
    // dropping one slash leaves "/assets/x.css/", which is no table path, so the page answers.
    const Resolution cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"//", "/index.html"},
        {"/index.html", "/index.html"},
        {"index.html", "/index.html"},
        {"/no-such-page", "/index.html"},
        {"/deep/no/such/page", "/index.html"},
        {"/assets/x.css", "/assets/x.css"},
        {"/assets/x.css/", "/assets/x.css"},  // one trailing "/" is dropped
        {"/assets/x.css//", "/index.html"},   // but only one
        {"/docs", "/docs.html"},              // path + ".html"
        {"/guide", "/guide/index.html"},      // path + "/index.html"
        {"/guide/", "/guide/index.html"},
        {"/a%20b.json", "/a b.json"},  // percent-decoded
        {"/%61%20b.json", "/a b.json"},
        {"/assets%2Fx.css", "/assets/x.css"},  // an encoded "/" is a "/" after decoding
        {"%2Fassets/x.css", "/assets/x.css"},  // the leading "/" is dropped after decoding
        {"/100%25.txt", "/100%.txt"},
        {"/100%.txt", "/100%.txt"},  // a "%" without two hex digits stays
        {"/bad%zz", "/index.html"},
        {"/assets/x.css?v=2", "/assets/x.css"},  // the query names no file
        {"/assets/x.css#top", "/assets/x.css"},
        {"/?a=b", "/index.html"},
        {"/harlox.svg", "/harlox.svg"},
        {"/Harlox.svg", "/index.html"},  // lookups are case-sensitive
    };
    for (const auto& c : cases) {
        const auto served = serve_asset(table, c.request, policy);
        // Stops the test here, since the next lines dereference the result.
        ASSERT_TRUE(served) << c.request;
        // The reported path is that of the file in the table, not the request: "/guide/" reports
        // "/guide/index.html".
        EXPECT_EQ(served->path, c.served) << c.request;
        EXPECT_EQ(served->bytes, table.get(c.served)) << c.request;
    }
}

TEST(ServeAsset, FailsWhenNotEvenThePageExists) {
    Fixture f;
    f.add("/assets/x.css", style);
    const auto table = f.table();
    EXPECT_FALSE(serve_asset(table, "/", policy));
    EXPECT_FALSE(serve_asset(table, "/no-such-page", policy));
    // A missing page only takes away the fallback; a path that names a file is still served.
    ASSERT_TRUE(serve_asset(table, "/assets/x.css", policy));
}

TEST(ServeAsset, ContentTypeByExtension) {
    const auto f = interface_files();
    const auto table = f.table();
    // The type follows the file that answers, not the request: "/" and "/docs" have no extension,
    // yet both give HTML. An extension without a type of its own, here ".bin", gives the generic
    // binary type.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/", "text/html"},
        {"/docs", "text/html"},
        {"/assets/app.js", "text/javascript"},
        {"/module.mjs", "text/javascript"},
        {"/assets/x.css", "text/css"},
        {"/harlox.svg", "image/svg+xml"},
        {"/a%20b.json", "application/json"},
        {"/fonts/mono.woff2", "font/woff2"},
        {"/favicon.ico", "image/vnd.microsoft.icon"},
        {"/logo.PNG", "image/png"},  // extensions in any case
        {"/100%25.txt", "text/plain"},
        {"/data.bin", "application/octet-stream"},
    };
    for (const auto& [request, type] : cases) {
        const auto served = serve_asset(table, request, policy);
        ASSERT_TRUE(served) << request;
        EXPECT_EQ(served->mime_type, type) << request;
    }
}

TEST(ServeAsset, HtmlPagesCarryThePolicyWithTheScriptHashes) {
    const auto f = interface_files();
    const auto table = f.table();
    // The configured policy with the hash placed at the end of script-src, which lies in the
    // middle of the text. The directives around it must come out unchanged.
    const std::string expected =
        "default-src 'self'; connect-src 'self' https://api.example.test wss://browser.example.test; "
        "img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; script-src 'self' " +
        std::string(script_hash) + "; font-src 'self' data:";
    // All four are answered by HTML files. "/no-such-page" gets the policy as well, because the
    // index page is what is served for it.
    for (const std::string_view request : {"/", "/index.html", "/no-such-page", "/docs"}) {
        const auto served = serve_asset(table, request, policy);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->content_security_policy, expected) << request;
    }
    // Everything else goes without a policy of its own.
    for (const std::string_view request : {"/assets/app.js", "/assets/x.css", "/harlox.svg"}) {
        const auto served = serve_asset(table, request, policy);
        ASSERT_TRUE(served);
        EXPECT_FALSE(served->content_security_policy) << request;
    }
}

TEST(ServeAsset, PageHashesFollowTheGlobalOnesForThatPageOnly) {
    const auto f = interface_files();
    // docs.html is listed with no hashes and guide/index.html is not listed at all; both must read
    // as an empty list.
    const auto table =
        f.table({"'sha256-global'"}, {{"/index.html", {"'sha256-inline1'", "'sha256-inline2'"}}, {"/docs.html", {}}});
    ASSERT_EQ(table.page_hashes("/index.html").size(), 2u);
    EXPECT_TRUE(table.page_hashes("/docs.html").empty());
    EXPECT_TRUE(table.page_hashes("/guide/index.html").empty());

    const auto index = serve_asset(table, "/", policy);
    ASSERT_TRUE(index && index->content_security_policy);
    // The search text runs from the separator before script-src to the start of font-src, so it
    // also fails if a hash is missing, out of order or joined by another one.
    EXPECT_NE(index->content_security_policy->find(
                  "; script-src 'self' 'sha256-global' 'sha256-inline1' 'sha256-inline2'; font-src"),
              std::string::npos)
        << *index->content_security_policy;

    const auto docs = serve_asset(table, "/docs", policy);
    ASSERT_TRUE(docs && docs->content_security_policy);
    EXPECT_NE(docs->content_security_policy->find("; script-src 'self' 'sha256-global'; font-src"), std::string::npos)
        << *docs->content_security_policy;
}

TEST(ServeAsset, PolicyEdgeCases) {
    const auto f = interface_files();
    const auto table = f.table();
    const std::string hash(script_hash);
    // Each policy is served with "/", whose page has no hashes of its own, so the global hash is
    // the only one to be added.
    const std::pair<std::string, std::string> cases[] = {
        // Without script-src, scripts fall back to default-src: the new directive starts from it.
        {"default-src 'self' data:; img-src 'self'",
         "default-src 'self' data:; img-src 'self'; script-src 'self' data: " + hash},
        {"img-src 'self'", "img-src 'self'; script-src " + hash},
        // Spacing around the separators is normalised to "; ".
        {"  script-src 'self' ;default-src 'self';", "script-src 'self' " + hash + "; default-src 'self'"},
        // A hash already listed is not listed twice.
        {"script-src 'self' " + hash, "script-src 'self' " + hash},
    };
    for (const auto& [given, expected] : cases) {
        const auto served = serve_asset(table, "/", given);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->content_security_policy, expected) << given;
    }
    // No policy configured: none is sent.
    const auto served = serve_asset(table, "/", "");
    ASSERT_TRUE(served);
    EXPECT_FALSE(served->content_security_policy);
    // A table without hashes leaves the policy as it is.
    const auto plain = f.table({}, {});
    // Compared with the whole configured text, so neither an empty addition nor a stray space may
    // appear in script-src.
    EXPECT_EQ(serve_asset(plain, "/", policy)->content_security_policy, std::string(policy));
}

}  // namespace
