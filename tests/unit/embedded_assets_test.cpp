// The asset table generated from the built web interface: the page frame, its script and style
// sheet as the window is served them, and the script hash that the policy allows.

#include "desktop/app_context.hpp"
#include "desktop/asset_table.hpp"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace harlox::desktop;

namespace {

// Builds the quoted hash source of a Content-Security-Policy from the raw bytes, independently of
// the code that generated the table. The digest check is an EXPECT because gtest's ASSERT macros
// only compile in functions that return void.
std::string sha256_source(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr), 1);
    unsigned char base64[128];
    // The 32 digest bytes become 44 characters. EVP_EncodeBlock also writes a terminating zero,
    // which the returned length does not count.
    const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(size));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(length)) + "'";
}

// The value of the first `attribute` of the first tag matching `tag_pattern`.
std::string attribute_of(const std::string& html, const std::string& tag_pattern, const std::string& attribute) {
    std::smatch tag;
    if (!std::regex_search(html, tag, std::regex(tag_pattern))) return {};
    std::smatch value;
    // A named copy, because the match results point into the searched string and must not outlive
    // it.
    const std::string text = tag.str();
    // The space before the name keeps `src` from matching inside a longer name such as `data-src`.
    // A missing tag or attribute gives an empty string.
    if (!std::regex_search(text, value, std::regex(" " + attribute + "=\"([^\"]*)\""))) return {};
    return value[1];
}

// The members are initialised in the order they are declared, and each depends on one above: the
// page is read from the table, the paths from the page. A missing page leaves them all empty
// instead of throwing. gtest builds a new fixture for each test.
class EmbeddedAssets : public ::testing::Test {
protected:
    const AssetTable table = embedded_assets();
    const std::string page = table.get("/index.html").value_or("");
    const std::string script_path = attribute_of(page, "<script[^>]*>", "src");
    const std::string style_path = attribute_of(page, "<link rel=\"stylesheet\"[^>]*>", "href");
    const std::string icon_path = attribute_of(page, "<link rel=\"icon\"[^>]*>", "href");
};

TEST_F(EmbeddedAssets, HoldThePageFrameAndEveryFileItNames) {
    ASSERT_TRUE(table.contains("/index.html"));
    EXPECT_TRUE(page.starts_with("<!doctype html>"));
    EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(page.find("<title>Harlox Browser</title>"), std::string::npos);
    ASSERT_TRUE(script_path.starts_with("/assets/") && script_path.ends_with(".js")) << script_path;
    ASSERT_TRUE(style_path.starts_with("/assets/") && style_path.ends_with(".css")) << style_path;
    ASSERT_TRUE(icon_path.ends_with(".svg")) << icon_path;
    for (const auto& path : {script_path, style_path, icon_path}) {
        EXPECT_TRUE(table.contains(path)) << path;
        const auto bytes = table.get(path);
        ASSERT_TRUE(bytes) << path;
        EXPECT_FALSE(bytes->empty()) << path;
    }
    // The page, script, style sheet and icon make four; the build may add more.
    EXPECT_GE(table.file_count(), 4u);
}

TEST_F(EmbeddedAssets, PageHasOneRootAndNoInlineScript) {
    std::size_t roots = 0;
    for (auto at = page.find("id=\"root\""); at != std::string::npos; at = page.find("id=\"root\"", at + 1)) ++roots;
    EXPECT_EQ(roots, 1u);
    // [\s\S] also matches line breaks, which a dot does not, and the lazy *? stops at the first
    // closing tag, so two scripts are not taken for one.
    const std::regex script("<script([^>]*)>([\\s\\S]*?)</script>");
    std::size_t scripts = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), script); it != std::sregex_iterator(); ++it) {
        ++scripts;
        EXPECT_NE((*it)[1].str().find(" src="), std::string::npos);
        EXPECT_TRUE((*it)[2].str().empty());
    }
    // Also guards the loop above, whose checks would pass unseen if the pattern matched nothing.
    EXPECT_EQ(scripts, 1u);
    EXPECT_EQ(page.find("<style"), std::string::npos);
    EXPECT_TRUE(table.page_hashes("/index.html").empty());
}

TEST_F(EmbeddedAssets, ScriptHashIsTheSha256OfTheServedScript) {
    // Must stop the test on failure, since front() on an empty list is undefined.
    ASSERT_EQ(table.global_script_hashes().size(), 1u);
    const auto& hash = table.global_script_hashes().front();
    // Eight characters for the opening quote and "sha256-", 44 of base64 and the closing quote:
    // 53. 32 bytes leave a remainder of two when divided by three, hence the single '=' at the
    // end.
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;

    // Hashes the bytes as served, since those are what the browser checks against the policy.
    const auto served = serve_asset(table, script_path, "script-src 'self'");
    ASSERT_TRUE(served);
    EXPECT_EQ(hash, sha256_source(served->bytes));

    // One changed byte of the script gives another hash.
    std::string changed = served->bytes;
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 1);
    EXPECT_NE(hash, sha256_source(changed));
}

TEST_F(EmbeddedAssets, ServedWithTheirTypesAndThePagePolicy) {
    const auto context = application_context(embedded_assets());
    const auto& assets = *context.assets;
    // The root and an unknown path are both answered with HTML, not with a missing result.
    const std::pair<std::string, std::string> cases[] = {
        {"/", "text/html"},
        {"/index.html", "text/html"},
        {"/no-such-page", "text/html"},
        {script_path, "text/javascript"},
        {style_path, "text/css"},
        {icon_path, "image/svg+xml"},
    };
    for (const auto& [request, type] : cases) {
        const auto served = serve_asset(assets, request, context.content_security_policy);
        ASSERT_TRUE(served) << request;
        EXPECT_EQ(served->mime_type, type) << request;
    }

    const auto frame = serve_asset(assets, "/", context.content_security_policy);
    ASSERT_TRUE(frame && frame->content_security_policy);
    EXPECT_EQ(frame->bytes, page);
    std::string expected = context.content_security_policy;
    const std::string script_src = "script-src 'self'";
    // The hash goes directly behind 'self', inside the same directive; the rest of the policy must
    // stay unchanged.
    expected.insert(expected.find(script_src) + script_src.size(), " " + assets.global_script_hashes().front());
    EXPECT_EQ(*frame->content_security_policy, expected);
    EXPECT_NE(frame->content_security_policy->find("; script-src 'self' 'sha256-"), std::string::npos);

    const auto style = serve_asset(assets, style_path, context.content_security_policy);
    ASSERT_TRUE(style);
    // Matches the text without a space after the colon, so a new colour value or another way of
    // writing the sheet needs a change here.
    EXPECT_NE(style->bytes.find("--color-surface:#08080d"), std::string::npos);
}

}  // namespace
