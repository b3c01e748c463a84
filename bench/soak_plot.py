#!/usr/bin/env python3
"""Plots of a soak run (bench/soak.mjs): one PNG per kind of series, every series with the line
fitted after warm-up and its slope per hour beside the noise.

    /usr/bin/python3 bench/soak_plot.py bench/soak     # reads samples.csv and summary.json there

Needs Debian's python3-matplotlib (bench/soak.sh installs it).
"""

import csv
import json
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (the back end is chosen first)

PROCESSES = [("window", "window process"), ("web", "WebKit web process"),
             ("network", "WebKit network process"), ("mcp", "MCP process")]
WINDOW_PARTS = [("anon", "own (anonymous)"), ("file", "mapped files"), ("shmem", "shared")]


def read(folder):
    with open(folder / "samples.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    summary = json.loads((folder / "summary.json").read_text())
    return rows, summary


def column(rows, name, scale=1.0):
    xs, ys = [], []
    for r in rows:
        if r.get(name, "") != "":
            xs.append(float(r["t"]) / 60)
            ys.append(float(r[name]) * scale)
    return xs, ys


def draw(ax, rows, summary, name, label, scale=1.0, unit=""):
    xs, ys = column(rows, name, scale)
    if not xs:
        ax.set_visible(False)
        return
    ax.plot(xs, ys, ".-", lw=1, ms=3, label=label)
    fit = summary["series"].get(name)
    warm = summary["warmupMinutes"]
    ax.axvspan(0, warm, color="0.92", lw=0)
    if fit:
        # The fitted line over the samples after warm-up (its slope and intercept are in seconds).
        wx = [x for x in xs if x >= warm]
        if wx:
            slope = fit["slopePerHour"] / 3600 * scale
            mid_t = sum(x * 60 for x in wx) / len(wx)
            mean = fit["mean"] * scale
            ax.plot([wx[0], wx[-1]], [mean + slope * (wx[0] * 60 - mid_t), mean + slope * (wx[-1] * 60 - mid_t)],
                    "r-", lw=1.5, label="fit after warm-up")
        verdict = "flat" if fit["flat"] else "GROWS"
        ax.set_title(f"{label}: {fit['slopePerHour'] * scale:+.2f} {unit}/h, noise {fit['noise'] * scale:.2f} {unit} ({verdict})",
                     fontsize=9)
    else:
        ax.set_title(label, fontsize=9)
    ax.set_xlabel("minutes", fontsize=8)
    ax.set_ylabel(unit, fontsize=8)
    ax.tick_params(labelsize=7)
    ax.grid(True, lw=0.3)


def grid(n):
    fig, axes = plt.subplots(n, 1, figsize=(8, 2.2 * n), squeeze=False)
    return fig, [a[0] for a in axes]


KIND_COLOURS = {"remote": "tab:blue", "window": "tab:red", "both": "tab:orange", "reconnection": "0.5",
                "unattributed": "black", "": "0.75"}
PANE_MARKERS = ["o", "s", "^", "D", "v", "P"]


def gaps_plot(folder, summary):
    """The gaps between drawn frames by cause: each over time, and those over a second split into
    the remote's part (Chromium captured nothing; captured, not yet at the endpoint; at the
    endpoint, not yet sent) and the window's (a frame it had been sent, not yet drawn)."""
    with open(folder / "gaps.csv", newline="") as f:
        gaps = list(csv.DictReader(f))
    over = sorted((g for g in gaps if float(g["ms"]) > 1000), key=lambda g: (float(g["at_s"]), int(g["pane"])))
    fig = plt.figure(figsize=(10, 3.2 + 0.18 * max(len(over), 4)))
    grid_spec = fig.add_gridspec(2, 1, height_ratios=[3.2, 0.18 * max(len(over), 4)])
    ax = fig.add_subplot(grid_spec[0])
    for g in gaps:
        kind = g["kind"]
        ax.plot(float(g["at_s"]) / 60, float(g["ms"]) / 1000, PANE_MARKERS[(int(g["pane"]) - 1) % len(PANE_MARKERS)],
                color=KIND_COLOURS.get(kind, "black"), ms=4)
    for kind, colour in KIND_COLOURS.items():
        ax.plot([], [], "o", color=colour, ms=4, label=kind or "under 1 s")
    for k in range(1, 5):
        ax.plot([], [], PANE_MARKERS[k - 1], color="0.3", mfc="none", ms=4, label=f"pane {k}")
    ax.axhline(1, color="r", lw=0.8)
    a = summary["gapAttribution"]
    ax.set_title(f"gaps of 0.5 s or more between drawn frames; over 1 s: {a['remote']} remote, {a['window']} window, "
                 f"{a['both']} both, {a['reconnection']} reconnection, {a['unattributed']} unattributed", fontsize=8)
    ax.set_ylim(bottom=0.4)
    ax.set_xlim(0, summary["minutes"])
    ax.set_xlabel("minutes", fontsize=8)
    ax.set_ylabel("s", fontsize=8)
    ax.tick_params(labelsize=7)
    ax.grid(True, lw=0.3)
    ax.legend(fontsize=6, loc="upper left", bbox_to_anchor=(1.01, 1))

    bars = fig.add_subplot(grid_spec[1])
    parts = [("not_captured_ms", "remote: Chromium captured nothing", "tab:blue"),
             ("not_received_ms", "remote: captured, not at the endpoint", "lightsteelblue"),
             ("not_sent_ms", "remote: at the endpoint, not sent", "tab:purple"),
             ("window_ms", "window: sent, not drawn", "tab:red")]
    for y, g in enumerate(over):
        left = 0.0
        for column_name, label, colour in parts:
            width = float(g[column_name] or 0) / 1000
            bars.barh(y, width, left=left, color=colour, label=label if y == 0 else None, height=0.7)
            left += width
        if not g["window_ms"]:
            bars.barh(y, float(g["ms"]) / 1000, color=KIND_COLOURS.get(g["kind"], "black"), height=0.7)
    bars.set_yticks(range(len(over)))
    bars.set_yticklabels([f"pane {g['pane']}, {float(g['at_s']) / 60:.1f} min, {g['kind']}" for g in over], fontsize=6)
    bars.invert_yaxis()
    bars.axvline(1, color="r", lw=0.8)
    bars.set_xlabel("s", fontsize=8)
    bars.tick_params(labelsize=7)
    bars.grid(True, axis="x", lw=0.3)
    bars.set_title("each gap over 1 s, split into the remote's part and the window's", fontsize=8)
    if over:
        bars.legend(fontsize=6, loc="upper left", bbox_to_anchor=(1.01, 1))
    fig.tight_layout()
    fig.savefig(folder / "gaps.png", dpi=80)
    plt.close(fig)


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent / "soak")
    rows, summary = read(folder)
    written = []

    for kind, unit, scale in [("rss_kib", "MiB", 1 / 1024), ("fds", "descriptors", 1.0), ("threads", "threads", 1.0)]:
        present = [(p, label) for p, label in PROCESSES if column(rows, f"{p}_{kind}")[0]]
        # With resident memory: the window process's parts (own, mapped files, shared) and the
        # page's JavaScript heap.
        parts = [(f"window_{part}_kib", f"window process: {label}") for part, label in WINDOW_PARTS
                 if column(rows, f"window_{part}_kib")[0]] if kind == "rss_kib" else []
        extra = len(parts) + 1 if kind == "rss_kib" else 0
        fig, axes = grid(len(present) + extra)
        for ax, (p, label) in zip(axes, present):
            draw(ax, rows, summary, f"{p}_{kind}", label, scale, unit)
        for ax, (name, label) in zip(axes[len(present):], parts):
            draw(ax, rows, summary, name, label, scale, unit)
        if extra:
            draw(axes[len(present) + len(parts)], rows, summary, "page_heap_kib", "page JS heap (live after GC)", 1 / 1024, "MiB")
        fig.tight_layout()
        name = {"rss_kib": "memory.png", "fds": "descriptors.png", "threads": "threads.png"}[kind]
        fig.savefig(folder / name, dpi=80)
        plt.close(fig)
        written.append(name)

    # Frames: drawn per second and the longest gap between drawn frames, per pane, with the
    # one-second line; the page thread's share of a CPU and of waiting for one; the load.
    fig, axes = grid(4)
    for k in range(1, 5):
        xs, ys = column(rows, f"pane{k}_fps")
        axes[0].plot(xs, ys, ".-", lw=1, ms=3, label=f"pane {k}")
        xs, ys = column(rows, f"pane{k}_max_gap_ms")
        axes[1].plot(xs, ys, ".-", lw=1, ms=3, label=f"pane {k}")
    axes[0].set_title("frames drawn per second, per pane", fontsize=9)
    axes[1].axhline(1000, color="r", lw=1, label="1 s")
    axes[1].set_title("longest gap between two drawn frames in each 10 s, per pane (ms)", fontsize=9)
    for name, label in [("web_main_run_pct", "page thread on a CPU"), ("web_main_wait_pct", "page thread waiting for a CPU"),
                        ("window_main_run_pct", "window main thread on a CPU")]:
        xs, ys = column(rows, name)
        axes[2].plot(xs, ys, ".-", lw=1, ms=3, label=label)
    axes[2].set_title("share of each 10 s (%)", fontsize=9)
    xs, ys = column(rows, "load1")
    axes[3].plot(xs, ys, ".-", lw=1, ms=3, label="load average (1 min)")
    axes[3].axhline(summary["machine"]["cores"], color="0.5", lw=1, ls="--", label="cores")
    axes[3].set_title("machine load", fontsize=9)
    for ax in axes:
        ax.legend(fontsize=7, loc="upper right")
        ax.set_xlabel("minutes", fontsize=8)
        ax.tick_params(labelsize=7)
        ax.grid(True, lw=0.3)
    fig.tight_layout()
    fig.savefig(folder / "frames.png", dpi=80)
    plt.close(fig)
    written.append("frames.png")

    # The MCP session: calls per second and the running count; the collections: saves and items.
    fig, axes = grid(2)
    xs, ys = column(rows, "mcp_calls_per_s")
    axes[0].plot(xs, ys, ".-", lw=1, ms=3, label="MCP tool calls per second")
    m = summary["mcp"]
    planned = f" of {m['planned']} planned" if "planned" in m else ""
    rate = f", {m['callsPerSecond']}/s" if "callsPerSecond" in m else ""
    axes[0].set_title(f"MCP session: {m['calls']} calls{planned}{rate}, {m['errors']} failed", fontsize=9)
    xs, ys = column(rows, "saves")
    axes[1].plot(xs, ys, ".-", lw=1, ms=3, label="saves confirmed")
    xs, ys = column(rows, "stored_items")
    axes[1].plot(xs, ys, ".-", lw=1, ms=3, label="items in local storage")
    c = summary["collections"]
    axes[1].set_title(f"collections: {c['savesConfirmed']} saves, {c['itemsDeletedWithCollections']} items deleted with "
                      f"their collections, {c['itemsStored']} stored, {c['lost']} lost", fontsize=9)
    for ax in axes:
        ax.legend(fontsize=7, loc="upper left")
        ax.set_xlabel("minutes", fontsize=8)
        ax.tick_params(labelsize=7)
        ax.grid(True, lw=0.3)
    fig.tight_layout()
    fig.savefig(folder / "activity.png", dpi=80)
    plt.close(fig)
    written.append("activity.png")
    if (folder / "gaps.csv").exists() and summary.get("gapAttribution"):
        gaps_plot(folder, summary)
        written.append("gaps.png")
    print("plots:", ", ".join(str(folder / n) for n in written))


if __name__ == "__main__":
    main()
