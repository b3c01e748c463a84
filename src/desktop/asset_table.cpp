#include "desktop/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <utility>

namespace harlox::desktop {

namespace {

bool path_less(const EmbeddedFile& a, const EmbeddedFile& b) { return a.path < b.path; }

// Hex digit value, or -1.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" becomes the byte XX; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string lower_extension(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(path.substr(dot + 1));
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string mime_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"ico", "image/vnd.microsoft.icon"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"wasm", "application/wasm"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"txt", "text/plain"},
        {"xml", "application/xml"},
    }};
    const std::string ext = lower_extension(path);
    for (const auto& [extension, type] : types) {
        if (ext == extension) return std::string(type);
    }
    return "application/octet-stream";
}

std::string_view trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view directive_name(std::string_view directive) {
    return directive.substr(0, directive.find_first_of(" \t\n\r\f"));
}

// The policy with `hashes` added to its script-src directive. Without a script-src directive,
// scripts fall back to default-src, so the new directive starts from default-src's sources:
// adding a hash never takes away what the policy allowed.
std::string add_script_hashes(std::string_view policy, const std::vector<std::string_view>& hashes) {
    std::vector<std::string> directives;
    for (std::size_t start = 0; start <= policy.size();) {
        const auto end = std::min(policy.find(';', start), policy.size());
        const auto directive = trim(policy.substr(start, end - start));
        if (!directive.empty()) directives.emplace_back(directive);
        start = end + 1;
    }
    if (hashes.empty()) {
        std::string out;
        for (const auto& d : directives) out += (out.empty() ? "" : "; ") + d;
        return out;
    }

    auto script_src = std::find_if(directives.begin(), directives.end(),
                                   [](const std::string& d) { return directive_name(d) == "script-src"; });
    if (script_src == directives.end()) {
        const auto default_src = std::find_if(directives.begin(), directives.end(),
                                              [](const std::string& d) { return directive_name(d) == "default-src"; });
        std::string created = "script-src";
        if (default_src != directives.end()) created += default_src->substr(std::string_view("default-src").size());
        directives.push_back(std::move(created));
        script_src = directives.end() - 1;
    }
    for (const auto hash : hashes) {
        // A source already listed is not listed twice.
        const std::string padded = " " + *script_src + " ";
        if (padded.find(" " + std::string(hash) + " ") != std::string::npos) continue;
        *script_src += ' ';
        *script_src += hash;
    }
    std::string out;
    for (const auto& d : directives) out += (out.empty() ? "" : "; ") + d;
    return out;
}

}  // namespace

AssetTable::AssetTable(std::span<const EmbeddedFile> files, std::vector<std::string> global_script_hashes,
                       std::vector<PageHashes> page_hashes)
    : files_(files.begin(), files.end()),
      global_hashes_(std::move(global_script_hashes)),
      page_hashes_(std::move(page_hashes)) {
    std::sort(files_.begin(), files_.end(), path_less);
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
    const auto it = std::lower_bound(files_.begin(), files_.end(), EmbeddedFile{path, {}, 0}, path_less);
    if (it == files_.end() || it->path != path) return std::nullopt;

    std::string bytes(it->size, '\0');
    std::size_t decoded = bytes.size();
    const auto result = BrotliDecoderDecompress(it->brotli.size(), it->brotli.data(), &decoded,
                                                reinterpret_cast<std::uint8_t*>(bytes.data()));
    // The table is made by our own build: a mismatch means a damaged table, served as no file.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->size) return std::nullopt;
    return bytes;
}

bool AssetTable::contains(std::string_view path) const {
    return std::binary_search(files_.begin(), files_.end(), EmbeddedFile{path, {}, 0}, path_less);
}

std::span<const std::string> AssetTable::page_hashes(std::string_view path) const {
    for (const auto& page : page_hashes_) {
        if (page.path == path) return page.hashes;
    }
    return {};
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path,
                                       std::string_view policy) {
    // The shell hands over the path of the request's URL; a query or fragment names no file.
    std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = percent_decode(raw);
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";

    // The file itself, then the page it may name without its extension or as a folder, then the
    // interface's one page: the interface has no routes of its own.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    for (const auto& candidate : candidates) {
        if (!table.contains(candidate)) continue;
        auto bytes = table.get(candidate);
        if (!bytes) return std::nullopt;

        ServedAsset served;
        served.path = candidate;
        served.mime_type = mime_type(candidate);
        served.bytes = std::move(*bytes);
        // No policy configured: the page goes without one, as the shell would send it.
        if (served.mime_type == "text/html" && !trim(policy).empty()) {
            std::vector<std::string_view> hashes;
            for (const auto& hash : table.global_script_hashes()) hashes.push_back(hash);
            for (const auto& hash : table.page_hashes(candidate)) hashes.push_back(hash);
            served.content_security_policy = add_script_hashes(policy, hashes);
        }
        return served;
    }
    return std::nullopt;
}

}  // namespace harlox::desktop
