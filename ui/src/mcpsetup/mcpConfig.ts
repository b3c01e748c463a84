// The configuration entry with which an AI client starts this program as its MCP server, per
// client and operating system.

export const mcpClients = [
  { id: "claude-desktop", label: "Claude Desktop", glyph: "C" },
  { id: "claude-code", label: "Claude Code", glyph: ">" },
  { id: "cursor", label: "Cursor", glyph: "{}" },
  { id: "windsurf", label: "Windsurf", glyph: "W" },
  { id: "vscode", label: "VS Code", glyph: "V" },
] as const;

export type McpClientId = (typeof mcpClients)[number]["id"];

export const operatingSystems = [
  { id: "macos", label: "macOS" },
  { id: "windows", label: "Windows" },
  { id: "linux", label: "Linux" },
] as const;

export type OsId = (typeof operatingSystems)[number]["id"];

// Where the installer puts the executable on each system.
export function executablePathFor(os: string): string {
  if (os === "windows") return "C:\\Program Files\\Harlox Browser\\harlox-browser.exe";
  if (os === "linux") return "/usr/bin/harlox-browser";
  return "/Applications/Harlox Browser.app/Contents/MacOS/harlox-browser";
}

// Where each client keeps its configuration.
export function configLocationFor(client: string, os: string): string {
  switch (client) {
    case "claude-desktop":
      return os === "windows" ? "%APPDATA%\\Claude\\claude_desktop_config.json" : "~/Library/Application Support/Claude/claude_desktop_config.json";
    case "claude-code":
      return "~/.claude/settings.json";
    case "cursor":
      return ".cursor/mcp.json (in your project root)";
    case "windsurf":
      return "~/.codeium/windsurf/mcp_config.json";
    case "vscode":
      return "VS Code settings.json";
    default:
      return "";
  }
}

// The part of a location after its last "/" (the whole location when it has none).
export function locationFileName(location: string): string {
  return location.slice(location.lastIndexOf("/") + 1);
}

// The configuration text: the server entry (command, args, env with the key), wrapped as
// mcp.servers for VS Code and as mcpServers for the others, as JSON indented by two spaces.
export function buildMcpConfig(client: string, apiKey: string, os: string): string {
  const entry = { command: executablePathFor(os), args: ["--mcp"], env: { HARLOX_API_KEY: apiKey } };
  const servers = { "harlox-browser": entry };
  const config = client === "vscode" ? { mcp: { servers } } : { mcpServers: servers };
  return JSON.stringify(config, null, 2);
}

// The system the web view runs on, from its user-agent text.
export function guessOs(userAgent: string = typeof navigator !== "undefined" ? navigator.userAgent : ""): OsId {
  const ua = userAgent.toLowerCase();
  if (ua.includes("win")) return "windows";
  if (ua.includes("linux")) return "linux";
  return "macos";
}

// What the dialog shows in place of the key: the same for every key, so neither the key nor its
// length can be read off the screen.
export const MASKED_KEY = "••••••••••••••••";

export function maskApiKey(apiKey: string): string {
  return apiKey === "" ? "" : MASKED_KEY;
}
