// The session settings popover and the settings kept in local storage.
export { SessionSettings, type SessionSettingsProps } from "./SessionSettings";
export { readSettings, writeBrowser, writeCountry, writeMode, writeStealth } from "./storage";
