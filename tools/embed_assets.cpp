// Build-time generator of the embedded asset table.
//
//     embed_assets <dist folder> <output .cpp>
//
// Reads every file under the folder (the built web interface), compresses each with Brotli at the
// highest quality and writes a C++ source that defines harlox::desktop::embedded_assets(): the
// files as constant byte arrays, the content-security-policy hash source of every script in
// assets/ ("'sha256-<Base64>'", computed over the bytes exactly as they will be served), and the
// hashes of the inline scripts of every HTML page (none for a page without inline scripts).
// Files are listed in path order, so the same folder always gives the same source.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Asset {
    std::string path;  // "/" + the path inside the folder, with "/" separators
    std::string bytes;
    std::string brotli;
};

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string brotli_compress(const std::string& bytes, bool text) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t size = out.size();
    const auto ok = BrotliEncoderCompress(
        BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (ok != BROTLI_TRUE) throw std::runtime_error("Brotli compression failed");
    out.resize(size);
    return out;
}

// "'sha256-" + Base64(SHA-256(bytes)) + "'", the hash-source form of a content security policy.
std::string hash_source(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(digest_size));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(length)) + "'";
}

bool ends_with_ci(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(
        suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
        [](char a, char b) { return a == static_cast<char>(std::tolower(static_cast<unsigned char>(b))); });
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The bodies of the inline <script> elements of an HTML page (those without a src attribute).
// A plain scan is enough for the pages the bundler writes.
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    const std::string folded = lower(html);
    std::size_t pos = 0;
    while ((pos = folded.find("<script", pos)) != std::string::npos) {
        const auto tag_end = folded.find('>', pos);
        if (tag_end == std::string::npos) break;
        const auto close = folded.find("</script", tag_end);
        if (close == std::string::npos) break;
        const std::string_view tag(folded.data() + pos, tag_end - pos);
        const bool has_src = tag.find(" src=") != std::string_view::npos ||
                             tag.find("\tsrc=") != std::string_view::npos ||
                             tag.find("\nsrc=") != std::string_view::npos;
        if (!has_src && close > tag_end + 1) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        pos = close;
    }
    return out;
}

std::string cpp_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void write_bytes(std::ostringstream& out, std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::size_t column = 0;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        out << "0x" << digits[u >> 4] << digits[u & 0xF] << ',';
        if (++column == 24) {
            out << '\n';
            column = 0;
        }
    }
}

std::string generate(const fs::path& dist, const std::vector<Asset>& assets) {
    std::vector<std::string> script_hashes;
    std::vector<std::pair<std::string, std::vector<std::string>>> pages;
    for (const auto& asset : assets) {
        if (asset.path.starts_with("/assets/") && ends_with_ci(asset.path, ".js")) {
            script_hashes.push_back(hash_source(asset.bytes));
        }
        if (ends_with_ci(asset.path, ".html")) {
            std::vector<std::string> hashes;
            for (const auto& script : inline_scripts(asset.bytes)) hashes.push_back(hash_source(script));
            pages.emplace_back(asset.path, std::move(hashes));
        }
    }

    std::ostringstream out;
    out << "// Generated by tools/embed_assets from " << dist.filename().string() << "; do not edit.\n"
        << "#include \"desktop/asset_table.hpp\"\n\n"
        << "namespace harlox::desktop {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "// " << assets[i].path << ": " << assets[i].bytes.size() << " bytes, " << assets[i].brotli.size()
            << " stored\n"
            << "constexpr unsigned char file_" << i << "[] = {\n";
        write_bytes(out, assets[i].brotli);
        out << "\n};\n\n";
    }
    out << "constexpr EmbeddedFile files[] = {\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "    {" << cpp_string(assets[i].path) << ", file_" << i << ", " << assets[i].bytes.size() << "},\n";
    }
    out << "};\n\n}  // namespace\n\n"
        << "AssetTable embedded_assets() {\n"
        << "    std::vector<std::string> script_hashes = {\n";
    for (const auto& hash : script_hashes) out << "        " << cpp_string(hash) << ",\n";
    out << "    };\n"
        << "    std::vector<AssetTable::PageHashes> page_hashes;\n";
    for (const auto& [path, hashes] : pages) {
        out << "    page_hashes.push_back({" << cpp_string(path) << ", {";
        for (std::size_t i = 0; i < hashes.size(); ++i) out << (i ? ", " : "") << cpp_string(hashes[i]);
        out << "}});\n";
    }
    out << "    return AssetTable(files, std::move(script_hashes), std::move(page_hashes));\n"
        << "}\n\n}  // namespace harlox::desktop\n";
    return out.str();
}

bool text_type(std::string_view path) {
    for (const auto* ext : {".html", ".js", ".mjs", ".css", ".svg", ".json", ".txt", ".xml", ".map"}) {
        if (ends_with_ci(path, ext)) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: embed_assets <dist folder> <output .cpp>\n";
        return 2;
    }
    try {
        const fs::path dist = argv[1];
        const fs::path output = argv[2];
        if (!fs::is_directory(dist)) throw std::runtime_error(dist.string() + " is not a folder");

        std::vector<Asset> assets;
        for (const auto& entry : fs::recursive_directory_iterator(dist)) {
            if (!entry.is_regular_file()) continue;
            Asset asset;
            asset.path = "/" + fs::relative(entry.path(), dist).generic_string();
            asset.bytes = read_file(entry.path());
            asset.brotli = brotli_compress(asset.bytes, text_type(asset.path));
            assets.push_back(std::move(asset));
        }
        if (assets.empty()) throw std::runtime_error(dist.string() + " holds no files");
        std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.path < b.path; });

        const std::string source = generate(dist, assets);
        fs::create_directories(output.parent_path());
        const fs::path temporary = output.string() + ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << source;
            if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
        }
        fs::rename(temporary, output);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "embed_assets: " << e.what() << '\n';
        return 1;
    }
}
