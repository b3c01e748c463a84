#pragma once
// The web interface built into the executable: every file of ui/dist, Brotli-compressed at build
// time (tools/embed_assets), with the SHA-256 hash of the script for the content security policy.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harlox::desktop {

// One embedded file, as the generated source lists it.
struct EmbeddedFile {
    std::string_view path;  // with a leading "/", e.g. "/index.html"
    std::span<const unsigned char> brotli;
    std::size_t size;  // decompressed
};

// Read-only after construction; safe to read from any thread.
class AssetTable {
public:
    struct PageHashes {
        std::string_view path;
        std::vector<std::string> hashes;
    };

    AssetTable(std::span<const EmbeddedFile> files, std::vector<std::string> global_script_hashes,
               std::vector<PageHashes> page_hashes);

    // The decompressed bytes of the file at exactly this path, or nothing.
    std::optional<std::string> get(std::string_view path) const;
    bool contains(std::string_view path) const;
    // "'sha256-<base64>'" of each script, added to script-src of every HTML page.
    const std::vector<std::string>& global_script_hashes() const { return global_hashes_; }
    // Further hash sources of one page (none for pages without inline scripts).
    std::span<const std::string> page_hashes(std::string_view path) const;
    std::size_t file_count() const { return files_.size(); }

private:
    std::vector<EmbeddedFile> files_;  // sorted by path for the lookup
    std::vector<std::string> global_hashes_;
    std::vector<PageHashes> page_hashes_;
};

// What the window shell sends for one request of the app's own origin.
struct ServedAsset {
    std::string path;       // the table path that answered, e.g. "/index.html"
    std::string mime_type;  // by the file's extension
    std::string bytes;
    std::optional<std::string> content_security_policy;  // HTML pages only
};

// Resolves a request path: one trailing "/" dropped, percent-decoded, one leading "/" dropped,
// "" -> "index.html"; then the path, path + ".html", path + "/index.html" and "index.html" in
// turn. HTML pages carry `policy` with the table's script hashes added to script-src.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path, std::string_view policy);

// The table generated from ui/dist at build time.
AssetTable embedded_assets();

}  // namespace harlox::desktop
