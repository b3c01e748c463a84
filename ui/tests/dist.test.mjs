// Checks the built distribution folder (run after `npm run build`): the page frame that the
// executable embeds, the files it names, and the style sheet's tokens and classes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

// ui/dist by default; a CMake build checks the folder it built and embedded instead.
const dist = process.env.HARLOX_UI_DIST || join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
const read = (path) => readFileSync(join(dist, path), "utf8");
const html = read("index.html");

// The frame as a list of tags and texts, whitespace between tags dropped.
const tokens = html
  .split(/(<[^>]*>)/)
  .map((part) => part.trim())
  .filter((part) => part.length > 0);

test("the page frame has exactly the expected elements in order", () => {
  const patterns = [
    /^<!doctype html>$/i,
    /^<html lang="en">$/,
    /^<head>$/,
    /^<meta charset="UTF-8" ?\/?>$/,
    /^<link rel="icon" type="image\/svg\+xml" href="\/harlox\.svg" ?\/?>$/,
    /^<meta name="viewport" content="width=device-width, initial-scale=1\.0" ?\/?>$/,
    /^<title>$/,
    /^Harlox Browser$/,
    /^<\/title>$/,
    // The module script, then the style sheet, both fetched in CORS mode (empty crossorigin).
    /^<script type="module" crossorigin src="\/assets\/index-[A-Za-z0-9_-]+\.js">$/,
    /^<\/script>$/,
    /^<link rel="stylesheet" crossorigin href="\/assets\/index-[A-Za-z0-9_-]+\.css" ?\/?>$/,
    /^<\/head>$/,
    /^<body>$/,
    /^<div id="root">$/,
    /^<\/div>$/,
    /^<\/body>$/,
    /^<\/html>$/,
  ];
  assert.equal(tokens.length, patterns.length, `frame tokens:\n${tokens.join("\n")}`);
  patterns.forEach((pattern, i) => assert.match(tokens[i], pattern, `token ${i}`));
});

test("the page holds one #root, no inline script and no inline style", () => {
  assert.equal(html.match(/id="root"/g)?.length, 1);
  for (const script of html.match(/<script\b[^>]*>[\s\S]*?<\/script>/g) ?? []) {
    assert.match(script, /\bsrc="/, "every script element loads a file");
    assert.match(script, /^<script[^>]*><\/script>$/, "no script text");
  }
  assert.doesNotMatch(html, /<style\b/);
  assert.doesNotMatch(html, /\sstyle="/);
  assert.doesNotMatch(html, /\son[a-z]+="/, "no inline event handlers");
});

test("every file the page names is in the folder, and the script is the only .js file", () => {
  const refs = [...html.matchAll(/(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
  assert.equal(refs.length, 3);
  for (const ref of refs) assert.ok(existsSync(join(dist, ref)), `${ref} exists`);
  const scripts = readdirSync(join(dist, "assets")).filter((name) => name.endsWith(".js"));
  assert.equal(scripts.length, 1);
  assert.ok(html.includes(`/assets/${scripts[0]}`));
});

test("the page icon is an SVG of 31.88 x 32 units", () => {
  const svg = read("harlox.svg");
  assert.match(svg, /^<svg [^>]*width="31\.88" height="32" viewBox="0 0 31\.88 32"/);
});

test("the style sheet carries the design tokens, component classes and animations", () => {
  const cssName = readdirSync(join(dist, "assets")).find((name) => name.endsWith(".css"));
  const css = read(join("assets", cssName));
  const tokens = {
    "--color-surface": "#08080d",
    "--color-surface-alt": "#0d0d14",
    "--color-surface-hover": "#14141f",
    "--color-border": "#1a1a28",
    "--color-border-active": "#2a2a3e",
    "--color-accent": "#65cc54",
    "--color-accent-hover": "#7dd96e",
    "--color-success": "#65cc54",
    "--color-warning": "#f59e0b",
    "--color-danger": "#ef4444",
    "--color-text": "#e8e8f0",
    "--color-text-secondary": "#9494ab",
    "--color-text-dim": "#5c5c74",
    "--color-black": "#000",
    "--color-white": "#fff",
    "--spacing": ".25rem",
    "--text-xs": ".75rem",
    "--text-2xl": "1.5rem",
    "--leading-relaxed": "1.625",
    "--radius-md": ".375rem",
    "--blur-sm": "8px",
    "--container-2xl": "42rem",
    "--default-transition-duration": ".15s",
  };
  for (const [name, value] of Object.entries(tokens)) {
    assert.ok(css.includes(`${name}:${value}`), `${name}: ${value}`);
  }
  for (const name of [
    "btn-icon-close", "btn-toolbar", "settings-label", "select-field", "input-field", "resize-handle",
    "animate-fade-in", "animate-slide-down", "animate-slide-up", "animate-pulse-subtle",
    "animate-pulse-ring", "animate-spin-slow",
  ]) {
    assert.ok(css.includes(`.${name}`), `class ${name}`);
  }
  for (const name of ["fadeIn", "slideDown", "slideUp", "pulse-subtle", "pulse-ring", "spin-slow", "gradient-shift"]) {
    assert.ok(css.includes(`@keyframes ${name}`), `keyframes ${name}`);
  }
  assert.match(css, /\[data-drag-region\]\{-webkit-app-region:drag\}/);
  assert.match(css, /-webkit-app-region:no-drag/);
  assert.match(css, /::-webkit-scrollbar\{width:6px;height:6px\}/);
});
