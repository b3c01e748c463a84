// The interface's settings in the web view's local storage: the application mode and the three
// session settings. The root reads them once when it starts and writes each one when it changes.

import type { AppMode } from "../shared";
import { browserEngines, countryGroups } from "./options";

export const STORAGE_KEYS = {
  mode: "harlox-app-mode",
  browser: "harlox-browser-setting-browser",
  stealth: "harlox-browser-setting-stealth",
  country: "harlox-browser-setting-country",
} as const;

// What every launch is opened with.
export interface SessionSettingsValues {
  browser: string;
  stealth: number;
  // An ISO 3166 alpha-2 code, or the empty text for automatic.
  country: string;
}

export interface StoredSettings extends SessionSettingsValues {
  mode: AppMode;
}

export const DEFAULT_SETTINGS: Readonly<StoredSettings> = {
  mode: "browser",
  browser: "chrome-h",
  stealth: 2,
  country: "",
};

// The page's local storage, or null where there is none (or it is refused).
function pageStorage(): Storage | null {
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    return null;
  }
}

function read(storage: Storage | null, key: string): string | null {
  try {
    return storage ? storage.getItem(key) : null;
  } catch {
    return null;
  }
}

function write(storage: Storage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // A full or refused storage keeps the setting for this run only.
  }
}

// A stealth level as stored: its decimal text. Anything that is not one of the levels the
// interface offers (a hand-edited or damaged entry) counts as missing, so a launch never carries
// a level the endpoint cannot take.
function parseStealth(text: string | null): number {
  if (text === null || text.trim() === "") return DEFAULT_SETTINGS.stealth;
  const level = Number(text);
  return level === 1 || level === 2 || level === 3 ? level : DEFAULT_SETTINGS.stealth;
}

// An engine or a country is one of the choices the popover offers, or counts as missing: a value
// the popover cannot show must not be what the launches send.
function parseBrowser(text: string | null): string {
  return browserEngines.some((engine) => engine.value === text) ? (text as string) : DEFAULT_SETTINGS.browser;
}

function parseCountry(text: string | null): string {
  const offered = countryGroups.some((group) => group.countries.some((country) => country.value === text));
  return offered ? (text as string) : DEFAULT_SETTINGS.country;
}

function parseMode(text: string | null): AppMode {
  return text === "api" ? "api" : text === "browser" ? "browser" : DEFAULT_SETTINGS.mode;
}

export function readSettings(storage: Storage | null = pageStorage()): StoredSettings {
  return {
    mode: parseMode(read(storage, STORAGE_KEYS.mode)),
    browser: parseBrowser(read(storage, STORAGE_KEYS.browser)),
    stealth: parseStealth(read(storage, STORAGE_KEYS.stealth)),
    country: parseCountry(read(storage, STORAGE_KEYS.country)),
  };
}

export function writeMode(mode: AppMode, storage: Storage | null = pageStorage()): void {
  write(storage, STORAGE_KEYS.mode, mode);
}

export function writeBrowser(browser: string, storage: Storage | null = pageStorage()): void {
  write(storage, STORAGE_KEYS.browser, browser);
}

export function writeStealth(stealth: number, storage: Storage | null = pageStorage()): void {
  write(storage, STORAGE_KEYS.stealth, String(stealth));
}

export function writeCountry(country: string, storage: Storage | null = pageStorage()): void {
  write(storage, STORAGE_KEYS.country, country);
}
