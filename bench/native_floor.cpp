// The native floor of the window's frame path: what a plain GTK 3 window costs to show the same
// screencast frames, decoded with libjpeg-turbo into cairo image surfaces and painted with cairo,
// one drawing area per pane, each shown scaled down to fit and centred on black (as the panes
// letterbox their frames). Each pane takes the next frame `fps` times a second on absolute
// deadlines, decodes it on the main loop and asks for a redraw; a frame counts once painted.
//
//   native_floor [--seconds S] [--panes N] [--fps F] [--json OUT] FRAME.jpg...
//
// Runs on the X display of $DISPLAY (bench/window_frames.mjs gives it the window's Xvfb, which
// measures the X server's CPU beside it). After two seconds of warm-up, prints this process's CPU
// (user + system, getrusage) per painted frame over S seconds, and the share of frames painted.

#include "jpeg_bench.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Decodes a JPEG straight into a new cairo image surface (32-bit, x8r8g8b8: libjpeg-turbo's BGRX
// on a little-endian machine); null when the data is not a JPEG.
cairo_surface_t* decode(const std::vector<unsigned char>& jpeg) {
    cairo_surface_t* surface = nullptr;
    const bool decoded =
        harlox::bench::decode_jpeg(jpeg.data(), jpeg.size(), JCS_EXT_BGRX, [&](unsigned w, unsigned h) {
            surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w), static_cast<int>(h));
            return std::pair{cairo_image_surface_get_data(surface),
                             static_cast<std::size_t>(cairo_image_surface_get_stride(surface))};
        });
    if (!decoded) return nullptr;
    cairo_surface_mark_dirty(surface);
    return surface;
}

struct Run;

struct Pane {
    Run* run = nullptr;
    GtkWidget* area = nullptr;
    std::size_t next = 0;
    double due = 0;
    cairo_surface_t* shown = nullptr;  // the newest decoded frame
    bool painted = true;               // whether `shown` has been painted
};

struct Run {
    std::vector<std::vector<unsigned char>> frames;
    std::vector<std::unique_ptr<Pane>> panes;
    double period = 1.0 / 30;
    bool counting = false;
    long taken = 0;
    long painted = 0;
};

gboolean paint(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* pane = static_cast<Pane*>(data);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    if (pane->shown == nullptr) return TRUE;
    const double w = gtk_widget_get_allocated_width(widget);
    const double h = gtk_widget_get_allocated_height(widget);
    const double fw = cairo_image_surface_get_width(pane->shown);
    const double fh = cairo_image_surface_get_height(pane->shown);
    const double scale = std::min({w / fw, h / fh, 1.0});
    cairo_translate(cr, (w - fw * scale) / 2, (h - fh * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, pane->shown, 0, 0);
    // Bilinear, as a web view scales an image without a GPU; cairo's default (a box filter when
    // scaling down) costs several times more.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    if (!pane->painted) {
        pane->painted = true;
        if (pane->run->counting) ++pane->run->painted;
    }
    return TRUE;
}

gboolean tick(gpointer data) {
    auto* pane = static_cast<Pane*>(data);
    Run& run = *pane->run;
    cairo_surface_t* surface = decode(run.frames[pane->next++ % run.frames.size()]);
    if (surface != nullptr) {
        if (pane->shown != nullptr) cairo_surface_destroy(pane->shown);
        pane->shown = surface;
        pane->painted = false;
        if (run.counting) ++run.taken;
        gtk_widget_queue_draw(pane->area);
    }
    pane->due += run.period;
    const double wait = std::max(0.0, pane->due - now_seconds());
    g_timeout_add(static_cast<guint>(wait * 1000), tick, pane);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    double seconds = 20;
    int pane_count = 4;
    double fps = 30;
    std::string json_out;
    Run run;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--panes" && i + 1 < argc) {
            pane_count = std::atoi(argv[++i]);
        } else if (arg == "--fps" && i + 1 < argc) {
            fps = std::atof(argv[++i]);
        } else if (arg == "--json" && i + 1 < argc) {
            json_out = argv[++i];
        } else {
            std::ifstream in(arg, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "native_floor: cannot read %s\n", arg.c_str());
                return 2;
            }
            run.frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (run.frames.empty() || pane_count < 1 || fps <= 0) {
        std::fprintf(stderr, "usage: native_floor [--seconds S] [--panes N] [--fps F] [--json OUT] FRAME.jpg...\n");
        return 2;
    }
    run.period = 1 / fps;

    // The window of the app's size, its panes in a grid of two columns.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_homogeneous(GTK_GRID(grid), TRUE);
    gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    gtk_container_add(GTK_CONTAINER(window), grid);
    const double start = now_seconds();
    for (int i = 0; i < pane_count; ++i) {
        auto pane = std::make_unique<Pane>();
        pane->run = &run;
        pane->area = gtk_drawing_area_new();
        gtk_widget_set_hexpand(pane->area, TRUE);
        gtk_widget_set_vexpand(pane->area, TRUE);
        gtk_grid_attach(GTK_GRID(grid), pane->area, i % 2, i / 2, 1, 1);
        g_signal_connect(pane->area, "draw", G_CALLBACK(paint), pane.get());
        // Each pane starts at its own place in the frames, as independent remote browsers would.
        pane->next = static_cast<std::size_t>(i) * 7;
        pane->due = start;
        run.panes.push_back(std::move(pane));
    }
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    for (auto& pane : run.panes) g_timeout_add(0, tick, pane.get());

    // Two seconds of warm-up, then the counted run.
    double cpu0 = 0;
    double wall0 = 0;
    struct Phase {
        Run* run;
        double* cpu0;
        double* wall0;
        double seconds;
    } phase{&run, &cpu0, &wall0, seconds};
    g_timeout_add(
        2000,
        +[](gpointer data) -> gboolean {
            auto* p = static_cast<Phase*>(data);
            p->run->counting = true;
            *p->cpu0 = harlox::bench::cpu_seconds();
            *p->wall0 = now_seconds();
            g_timeout_add(
                static_cast<guint>(p->seconds * 1000),
                +[](gpointer) -> gboolean {
                    gtk_main_quit();
                    return G_SOURCE_REMOVE;
                },
                nullptr);
            return G_SOURCE_REMOVE;
        },
        &phase);
    gtk_main();
    const double cpu = harlox::bench::cpu_seconds() - cpu0;
    const double wall = now_seconds() - wall0;

    const double painted = static_cast<double>(std::max(run.painted, 1L));
    const double cpu_ms = cpu * 1000 / painted;
    const double share = run.taken > 0 ? static_cast<double>(run.painted) / static_cast<double>(run.taken) : 0;
    std::printf(
        "native floor: %d panes x %.0f fps for %.1f s: %ld frames taken, %ld painted (%.1f %%), %.3f ms CPU per "
        "painted frame\n",
        pane_count, fps, wall, run.taken, run.painted, share * 100, cpu_ms);
    if (!json_out.empty()) {
        std::FILE* out = std::fopen(json_out.c_str(), "w");
        if (!out) return 2;
        std::fprintf(out,
                     "{\"panes\":%d,\"fps\":%.1f,\"seconds\":%.3f,\"taken\":%ld,\"painted\":%ld,\"painted_share\":%.4f,"
                     "\"cpu_ms_per_painted_frame\":%.4f}\n",
                     pane_count, fps, wall, run.taken, run.painted, share, cpu_ms);
        std::fclose(out);
    }
    return 0;
}
