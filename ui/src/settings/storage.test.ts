import { beforeEach, describe, expect, it } from "vitest";
import {
  DEFAULT_SETTINGS,
  readSettings,
  STORAGE_KEYS,
  writeBrowser,
  writeCountry,
  writeMode,
  writeStealth,
} from "./storage";

beforeEach(() => localStorage.clear());

describe("settings in local storage", () => {
  it("uses the exact keys", () => {
    expect(STORAGE_KEYS).toEqual({
      mode: "harlox-app-mode",
      browser: "harlox-browser-setting-browser",
      stealth: "harlox-browser-setting-stealth",
      country: "harlox-browser-setting-country",
    });
  });

  it("falls back to browser mode, chrome-h, level 2 and automatic with nothing stored", () => {
    expect(readSettings()).toEqual({ mode: "browser", browser: "chrome-h", stealth: 2, country: "" });
    expect(DEFAULT_SETTINGS).toEqual(readSettings());
  });

  it("reads what was stored, the stealth level as a number", () => {
    localStorage.setItem("harlox-app-mode", "api");
    localStorage.setItem("harlox-browser-setting-browser", "firefox");
    localStorage.setItem("harlox-browser-setting-stealth", "3");
    localStorage.setItem("harlox-browser-setting-country", "DE");
    expect(readSettings()).toEqual({ mode: "api", browser: "firefox", stealth: 3, country: "DE" });
  });

  it.each([
    ["", 2],
    ["1", 1],
    ["2", 2],
    ["3", 3],
    // Damaged entries never reach a launch.
    ["abc", 2],
    ["0", 2],
    ["7", 2],
    ["2.5", 2],
  ])("reads the stealth text %j as %d", (text, level) => {
    localStorage.setItem("harlox-browser-setting-stealth", text);
    expect(readSettings().stealth).toBe(level);
  });

  it.each([
    // Only the choices the popover offers reach a launch; anything else reads as the default.
    ["harlox-browser-setting-browser", "foo", { browser: "chrome-h" }],
    ["harlox-browser-setting-browser", "", { browser: "chrome-h" }],
    ["harlox-browser-setting-browser", "Chrome", { browser: "chrome-h" }],
    ["harlox-browser-setting-browser", "chrome-headless-shell", { browser: "chrome-headless-shell" }],
    ["harlox-browser-setting-browser", "zuno", { browser: "zuno" }],
    ["harlox-browser-setting-country", "XX", { country: "" }],
    ["harlox-browser-setting-country", "de", { country: "" }],
    ["harlox-browser-setting-country", " DE", { country: "" }],
    ["harlox-browser-setting-country", "DE", { country: "DE" }],
    ["harlox-browser-setting-country", "MN", { country: "MN" }],
  ])("reads %s stored as %j as %j", (key, text, expected) => {
    localStorage.setItem(key, text);
    expect(readSettings()).toMatchObject(expected);
  });

  it("takes an unknown mode as browser mode and an empty country as automatic", () => {
    localStorage.setItem("harlox-app-mode", "kiosk");
    localStorage.setItem("harlox-browser-setting-country", "");
    expect(readSettings()).toMatchObject({ mode: "browser", country: "" });
  });

  it("writes each setting under its key, the stealth level as decimal text and automatic as empty text", () => {
    writeMode("api");
    writeBrowser("chrome-new");
    writeStealth(1);
    writeCountry("JP");
    expect(localStorage.getItem("harlox-app-mode")).toBe("api");
    expect(localStorage.getItem("harlox-browser-setting-browser")).toBe("chrome-new");
    expect(localStorage.getItem("harlox-browser-setting-stealth")).toBe("1");
    expect(localStorage.getItem("harlox-browser-setting-country")).toBe("JP");
    writeCountry("");
    expect(localStorage.getItem("harlox-browser-setting-country")).toBe("");
    expect(readSettings()).toEqual({ mode: "api", browser: "chrome-new", stealth: 1, country: "" });
  });

  it("survives a storage that refuses to be read or written", () => {
    const refusing = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    } as unknown as Storage;
    expect(readSettings(refusing)).toEqual(DEFAULT_SETTINGS);
    expect(() => writeStealth(3, refusing)).not.toThrow();
  });
});
