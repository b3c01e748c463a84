import { describe, expect, it } from "vitest";
import { MASKED_KEY, buildMcpConfig, configLocationFor, executablePathFor, guessOs, locationFileName, maskApiKey, mcpClients } from "./mcpConfig";

const entry = (command: string, key: string) => ({ command, args: ["--mcp"], env: { HARLOX_API_KEY: key } });

describe("buildMcpConfig", () => {
  const paths = {
    macos: "/Applications/Harlox Browser.app/Contents/MacOS/harlox-browser",
    windows: "C:\\Program Files\\Harlox Browser\\harlox-browser.exe",
    linux: "/usr/bin/harlox-browser",
  } as const;

  for (const client of mcpClients.map((c) => c.id)) {
    for (const os of ["macos", "windows", "linux"] as const) {
      it(`${client} on ${os}`, () => {
        const text = buildMcpConfig(client, "sk-live-123", os);
        const servers = { "harlox-browser": entry(paths[os], "sk-live-123") };
        expect(JSON.parse(text)).toEqual(client === "vscode" ? { mcp: { servers } } : { mcpServers: servers });
      });
    }
  }

  it("writes the whole text with two spaces per level and no final line feed", () => {
    expect(buildMcpConfig("cursor", "k", "linux")).toBe(
      [
        "{",
        '  "mcpServers": {',
        '    "harlox-browser": {',
        '      "command": "/usr/bin/harlox-browser",',
        '      "args": [',
        '        "--mcp"',
        "      ],",
        '      "env": {',
        '        "HARLOX_API_KEY": "k"',
        "      }",
        "    }",
        "  }",
        "}",
      ].join("\n"),
    );
    expect(buildMcpConfig("vscode", "k", "linux").split("\n").slice(0, 4)).toEqual(["{", '  "mcp": {', '    "servers": {', '      "harlox-browser": {']);
  });

  it("doubles each backslash of the Windows path and escapes the key like any JSON string", () => {
    const text = buildMcpConfig("claude-desktop", 'a"b\\c', "windows");
    expect(text).toContain('"command": "C:\\\\Program Files\\\\Harlox Browser\\\\harlox-browser.exe"');
    expect(text).toContain('"HARLOX_API_KEY": "a\\"b\\\\c"');
    expect((JSON.parse(text) as { mcpServers: Record<string, { command: string }> }).mcpServers["harlox-browser"].command).toBe("C:\\Program Files\\Harlox Browser\\harlox-browser.exe");
  });
});

describe("paths, locations and the system", () => {
  it.each([
    ["claude-desktop", "windows", "%APPDATA%\\Claude\\claude_desktop_config.json"],
    ["claude-desktop", "linux", "~/Library/Application Support/Claude/claude_desktop_config.json"],
    ["claude-desktop", "macos", "~/Library/Application Support/Claude/claude_desktop_config.json"],
    ["claude-code", "windows", "~/.claude/settings.json"],
    ["cursor", "linux", ".cursor/mcp.json (in your project root)"],
    ["windsurf", "macos", "~/.codeium/windsurf/mcp_config.json"],
    ["vscode", "windows", "VS Code settings.json"],
    ["other", "linux", ""],
  ])("%s on %s keeps its file at %j", (client, os, location) => {
    expect(configLocationFor(client, os)).toBe(location);
  });

  it.each([
    ["%APPDATA%\\Claude\\claude_desktop_config.json", "%APPDATA%\\Claude\\claude_desktop_config.json"],
    [".cursor/mcp.json (in your project root)", "mcp.json (in your project root)"],
    ["VS Code settings.json", "VS Code settings.json"],
  ])("the steps name %j as %j", (location, name) => {
    expect(locationFileName(location)).toBe(name);
  });

  it("falls back to the macOS path for any other system", () => {
    expect(executablePathFor("beos")).toBe("/Applications/Harlox Browser.app/Contents/MacOS/harlox-browser");
  });

  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120", "windows"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15", "linux"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", "macos"],
    ["", "macos"],
  ])("guessOs(%j) is %s", (ua, os) => {
    expect(guessOs(ua)).toBe(os);
  });
});

describe("the key mask", () => {
  it("is the same for every key, whatever its length, and empty for no key", () => {
    expect(maskApiKey("a")).toBe(MASKED_KEY);
    expect(maskApiKey("x".repeat(64))).toBe(MASKED_KEY);
    expect(maskApiKey("")).toBe("");
  });
});
