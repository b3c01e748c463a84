#pragma once
// What the JPEG benchmarks share: this process's CPU time, and a libjpeg-turbo decode from memory
// into rows of 4 bytes a pixel that the caller provides.

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <sys/resource.h>

#include <utility>

namespace harlox::bench {

// User + system time of this process so far.
inline double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Decodes the JPEG of `size` bytes at `data` in `color_space` (one of the 4-byte ones, such as
// JCS_EXT_BGRA). `rows(width, height)` gives where the picture goes: its first row and the stride
// in bytes. False when the data is not a JPEG.
template <class Rows>
bool decode_jpeg(const unsigned char* data, std::size_t size, J_COLOR_SPACE color_space, Rows&& rows) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = color_space;
    jpeg_start_decompress(&info);
    const std::pair<unsigned char*, std::size_t> target = rows(info.output_width, info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = target.first + target.second * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace harlox::bench
