/*
 * Builds the JavaScript that the tools run in the page, and turns numbers and key names into the
 * values that input events carry. The element scripts share one shape: an immediately invoked
 * function looks the element up, returns early with a message when there is none, and otherwise
 * acts and returns a string. The wait script is a promise instead, so whoever evaluates it must
 * ask for the promise to be awaited. Nothing here talks to the browser or keeps state between
 * calls; callers send the text and interpret the string that comes back.
 */
#include "mcp/page_scripts.hpp"

#include <cmath>
#include <limits>

namespace harlox::mcp {

namespace {

// Indents for the generated lines. They only affect how the script looks; no script depends on
// their width.
constexpr std::string_view i20 = "                    ";
constexpr std::string_view i24 = "                        ";
constexpr std::string_view i28 = "                            ";

// The quotes are part of the literal, so callers add none. Quotes and backslashes inside a
// selector such as a[href="x"] are escaped and cannot end the string early.
std::string lit(std::string_view text) { return json::string_literal(text); }

}  // namespace

// clang-format off
const std::string_view extract_script =
    "(() => {\n"
    "                const text = document.body?.innerText || '';\n"
    "                const title = document.title || '';\n"
    "                const html = document.documentElement?.outerHTML || '';\n"
    "                const links = [...new Set([...document.querySelectorAll('a[href]')].map(a => a.href).filter(h => h.startsWith('http')))];\n"
    "                return JSON.stringify({\n"
    "                    title,\n"
    "                    url: location.href,\n"
    "                    text: text.slice(0, 50000),\n"
    "                    html: html.slice(0, 100000),\n"
    "                    links: links.slice(0, 500)\n"
    "                });\n"
    "            })()";
// clang-format on

namespace {

// The head of the scripts that act on one element: find it, or answer `not_found`.
std::string element_script_head(std::string_view selector, std::string_view not_found) {
    std::string s = "(() => {\n";
    s.append(i24).append("const el = document.querySelector(").append(lit(selector)).append(");\n");
    // `not_found` is pasted in as JavaScript source, not as text: a plain message must bring its
    // own quotes. The function is left open, and the caller appends the remaining lines and the
    // closing "})()".
    s.append(i24).append("if (!el) return ").append(not_found).append(";\n");
    return s;
}

}  // namespace

// Both outcomes are JSON texts, so the caller parses one form and looks for `error` or for x and
// y. The point is relative to the viewport: a box at x 100 with width 50 gives 125.
std::string element_centre_script(std::string_view selector) {
    std::string s = element_script_head(selector, "JSON.stringify({ error: \"Element not found\" })");
    s.append(i24).append("const r = el.getBoundingClientRect();\n");
    s.append(i24).append("return JSON.stringify({ x: r.x + r.width/2, y: r.y + r.height/2 });\n");
    s.append(i20).append("})()");
    return s;
}

// Answers with plain strings, not JSON. Smooth scrolling goes on after the script has returned
// "ok", so the element may still be moving when the reply arrives.
std::string scroll_into_view_script(std::string_view selector) {
    std::string s = element_script_head(selector, "\"Element not found\"");
    s.append(i24).append("el.scrollIntoView({ behavior: \"smooth\", block: \"center\" });\n");
    s.append(i24).append("return \"ok\";\n");
    s.append(i20).append("})()");
    return s;
}

std::string scroll_by_expression(double x, double y) {
    return "window.scrollBy(" + json::format_positional(x) + ", " + json::format_positional(y) + ")";
}

namespace {

// The select scripts: find the select element, run `choose` (lines that set sel.value), then
// announce the change.
std::string select_script(std::string_view selector, const std::string& choose) {
    std::string s = "(() => {\n";
    s.append(i24).append("const sel = document.querySelector(").append(lit(selector)).append(");\n");
    s.append(i24).append("if (!sel) return \"Element not found\";\n");
    s.append(choose);
    // Setting sel.value from a script fires no event of its own, so without this line the page's
    // change handlers would not run. Bubbling also reaches handlers placed on an ancestor.
    s.append(i24).append("sel.dispatchEvent(new Event('change', { bubbles: true }));\n");
    s.append(i24).append("return \"ok\";\n");
    s.append(i20).append("})()");
    return s;
}

}  // namespace

std::string select_by_value_script(std::string_view selector, std::string_view value) {
    return select_script(selector, std::string(i24) + "sel.value = " + lit(value) + ";\n");
}

// A select is set by value, so the label is first turned into its option's value. The first option
// whose trimmed text equals the label exactly wins; the label itself is not trimmed. With no match
// the script returns before sel.value is touched and before the change event.
std::string select_by_label_script(std::string_view selector, std::string_view label) {
    std::string choose(i24);
    choose.append("const opt = [...sel.options].find(o => o.text.trim() === ").append(lit(label)).append(");\n");
    choose.append(i24).append("if (!opt) return \"Option not found\";\n");
    choose.append(i24).append("sel.value = opt.value;\n");
    return select_script(selector, choose);
}

std::string wait_script(std::string_view selector, std::uint64_t timeout_ms) {
    std::string s = "new Promise((resolve) => {\n";
    s.append(i24).append("const sel = ").append(lit(selector)).append(";\n");
    s.append(i24).append("const timeout = ").append(std::to_string(timeout_ms)).append(";\n");
    // Checked first because the observer reports only later changes: an element already present
    // would otherwise go unnoticed until the timeout.
    s.append(i24).append("if (document.querySelector(sel)) { resolve(\"found\"); return; }\n");
    s.append(i24).append("const observer = new MutationObserver(() => {\n");
    s.append(i28).append("if (document.querySelector(sel)) { observer.disconnect(); resolve(\"found\"); }\n");
    s.append(i24).append("});\n");
    // Only added or removed nodes wake the observer; an attribute change that makes the selector
    // match does not by itself.
    s.append(i24).append("observer.observe(document.body, { childList: true, subtree: true });\n");
    // The timer is not cancelled on success. It may still fire later, but a promise settles once,
    // so the second resolve has no effect.
    s.append(i24).append("setTimeout(() => { observer.disconnect(); resolve(\"timeout\"); }, timeout);\n");
    s.append(i20).append("})");
    return s;
}

std::int64_t pointer_coordinate(double v) {
    // NaN fails every comparison below and would reach the cast, where converting it is undefined
    // behaviour.
    if (std::isnan(v)) return 0;
    // 2.5 becomes 3 and -2.5 becomes -3.
    const double r = std::round(v);  // halves away from zero
    // 2^63 is exactly representable; anything at or above it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (r >= limit) return std::numeric_limits<std::int64_t>::max();
    // Strictly less, because -2^63 itself fits the type. The two bounds also catch the infinities.
    if (r < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::optional<std::uint32_t> modifier_mask(const json::array* modifiers) {
    if (!modifiers) return std::nullopt;
    std::uint32_t mask = 0;
    // Names match case-sensitively, non-string items are skipped and repeats change nothing:
    // ["Control", "Shift"] gives 2 | 8 = 10. An empty array gives 0, not nullopt.
    for (const auto& item : *modifiers) {
        const auto* name = item.if_string();
        if (!name) continue;
        if (*name == "Alt") mask |= 1;
        else if (*name == "Control") mask |= 2;
        else if (*name == "Meta") mask |= 4;
        else if (*name == "Shift") mask |= 8;
    }
    return mask;
}

std::int32_t virtual_key_code(std::string_view key) {
    if (key.size() == 1) {
        // Plain char may be signed; without the cast a byte of 0x80 or more could be negative and
        // pass the ASCII test.
        const auto c = static_cast<unsigned char>(key[0]);
        // 'a' is 97 and gives 97 - 32 = 65, the same code as 'A'; '1' stays 49.
        if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
        return 0;  // a lone non-ASCII byte is not a key
    }
    static constexpr std::pair<std::string_view, std::int32_t> named[] = {
        {"Backspace", 8},   {"Tab", 9},        {"Enter", 13},  {"Escape", 27},    {"PageUp", 33},
        {"PageDown", 34},   {"End", 35},       {"Home", 36},   {"ArrowLeft", 37}, {"ArrowUp", 38},
        {"ArrowRight", 39}, {"ArrowDown", 40}, {"Delete", 46},
    };
    for (const auto& [name, code] : named) {
        if (key == name) return code;
    }
    return 0;
}

}  // namespace harlox::mcp
