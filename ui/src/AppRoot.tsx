// The interface root, for now a small stand-in: the API key screen while there is no key, then
// a bare main layout with the notification stack, the credit balance, logout, the toolbar and
// the session settings popover. The panes and the panels mount here later.

import { useRef, useState } from "react";
import ApiKeyScreen from "./apikey/ApiKeyScreen";
import Logo from "./apikey/Logo";
import { useCreditBalance } from "./apikey/useCreditBalance";
import { forgetApiKey } from "./bridge/host";
import Toaster from "./notifications/Toaster";
import SessionSettings from "./settings/SessionSettings";
import { readSettings, writeBrowser, writeCountry, writeStealth } from "./settings/storage";
import Toolbar from "./toolbar/Toolbar";
import { useDismissOnOutsidePress } from "./toolbar/popoverToggle";

const nothing = () => {};

export default function AppRoot() {
  const [apiKey, setApiKey] = useState<string | null>(null);
  const [initial] = useState(readSettings);
  const [browser, setBrowser] = useState(initial.browser);
  const [stealth, setStealth] = useState(initial.stealth);
  const [country, setCountry] = useState(initial.country);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const settingsBox = useRef<HTMLDivElement>(null);
  useDismissOnOutsidePress(settingsOpen, settingsBox, "settings", () => setSettingsOpen(false));
  const balance = useCreditBalance(apiKey);

  if (!apiKey) return <ApiKeyScreen onReady={setApiKey} />;

  const logout = async () => {
    // The key is gone from the store before the screen looks for a remembered one.
    await forgetApiKey().catch(() => {});
    setSettingsOpen(false);
    setApiKey(null);
  };

  return (
    <div className="flex h-full flex-col bg-surface text-text">
      <Toaster />
      <header className="flex h-10 shrink-0 items-center gap-2 border-b border-border bg-surface-alt px-3 text-xs">
        <Logo size={20} />
        <span className="font-semibold">Harlox Browser</span>
        <span className="flex-1" />
        {balance.dollars !== null && (
          <span className="text-text-secondary">
            Balance <span data-testid="credit-balance" className="font-medium text-text">{balance.dollars}</span>
          </span>
        )}
        <button type="button" className="btn-toolbar" onClick={logout}>
          Logout
        </button>
      </header>
      <div className="relative">
        <Toolbar
          mode={initial.mode}
          status="idle"
          currentUrl=""
          extracting={false}
          onNavigate={nothing}
          onConnect={nothing}
          onDisconnect={nothing}
          onExtract={nothing}
          onScreenshot={nothing}
          onGoBack={nothing}
          onGoForward={nothing}
          onReload={nothing}
          onSettingsClick={() => setSettingsOpen((open) => !open)}
          onActionsClick={nothing}
          settingsOpen={settingsOpen}
        />
        <div ref={settingsBox}>
          <SessionSettings
            visible={settingsOpen}
            onClose={() => setSettingsOpen(false)}
            browser={browser}
            onBrowserChange={(value) => {
              setBrowser(value);
              writeBrowser(value);
            }}
            stealth={stealth}
            onStealthChange={(value) => {
              setStealth(value);
              writeStealth(value);
            }}
            country={country}
            onCountryChange={(value) => {
              setCountry(value);
              writeCountry(value);
            }}
          />
        </div>
      </div>
      <main className="flex flex-1 items-center justify-center">
        <Logo bare size={64} className="text-text-dim opacity-30" />
      </main>
    </div>
  );
}
