// The "Session Settings" popover under the toolbar: engine, stealth level and location for the
// sessions that later launches open. It holds no state: the root gives the values and takes
// every choice (and writes it to local storage). A choice leaves the popover open.

import { Globe, MapPin, Shield, X } from "lucide-react";
import { AUTO_COUNTRY_LABEL, browserEngines, countryGroups, stealthLevels } from "./options";
import { StealthMeter } from "./StealthMeter";

export interface SessionSettingsProps {
  visible: boolean;
  onClose: () => void;
  browser: string;
  onBrowserChange: (browser: string) => void;
  stealth: number;
  onStealthChange: (stealth: number) => void;
  country: string;
  onCountryChange: (country: string) => void;
}

export function SessionSettings(props: SessionSettingsProps) {
  const { visible, onClose, browser, onBrowserChange, stealth, onStealthChange, country, onCountryChange } = props;
  if (!visible) return null;
  return (
    <div
      role="dialog"
      aria-label="Session Settings"
      className="animate-slide-down absolute right-2 top-full z-40 mt-1 w-[288px] rounded-lg border border-border bg-surface-alt p-4 shadow-2xl shadow-black/60"
    >
      <div className="mb-4 flex items-center justify-between">
        <h2 className="text-sm font-semibold text-text">Session Settings</h2>
        <button type="button" className="btn-icon-close" onClick={onClose} aria-label="Close" title="Close">
          <X size={14} />
        </button>
      </div>

      <div className="mb-4">
        <label className="settings-label" htmlFor="session-browser">
          <Globe size={12} />
          Browser
        </label>
        <select
          id="session-browser"
          className="select-field"
          value={browser}
          onChange={(e) => onBrowserChange(e.target.value)}
        >
          {browserEngines.map((engine) => (
            <option key={engine.value} value={engine.value}>
              {engine.label}
            </option>
          ))}
        </select>
      </div>

      <div className="mb-4">
        <div className="settings-label" id="session-stealth-label">
          <Shield size={12} />
          Stealth Level
        </div>
        <div className="flex flex-col gap-1.5" role="group" aria-labelledby="session-stealth-label">
          {stealthLevels.map((level) => {
            const current = level.value === stealth;
            return (
              <button
                key={level.value}
                type="button"
                aria-pressed={current}
                onClick={() => onStealthChange(level.value)}
                className={`w-full rounded-md border px-3 py-2 text-left ${
                  current ? "border-accent bg-accent/10" : "border-border hover:border-border-active"
                }`}
              >
                <span className="flex items-center justify-between">
                  <span className="text-[13px] font-medium text-text">{level.label}</span>
                  <StealthMeter level={level.value} active={current} />
                </span>
                <span className="mt-0.5 block text-xs text-text-dim">{level.desc}</span>
              </button>
            );
          })}
        </div>
      </div>

      <div>
        <label className="settings-label" htmlFor="session-country">
          <MapPin size={12} />
          Geo Location
        </label>
        <select
          id="session-country"
          className="select-field"
          value={country}
          onChange={(e) => onCountryChange(e.target.value)}
        >
          <option value="">{AUTO_COUNTRY_LABEL}</option>
          {countryGroups.map((group) => (
            <optgroup key={group.label} label={group.label}>
              {group.countries.map((c) => (
                <option key={c.value} value={c.value}>
                  {c.label}
                </option>
              ))}
            </optgroup>
          ))}
        </select>
      </div>
    </div>
  );
}
