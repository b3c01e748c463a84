// What covers the pane area while the only pane has not been launched yet.

import { Logo } from "../apikey";

function KeyHint({ keyCap, label }: { keyCap: string; label: string }) {
  return (
    <span className="flex items-center gap-1.5">
      <kbd className="rounded border border-border bg-surface-alt px-1.5 py-0.5 font-mono text-[10px] text-text-secondary">
        {keyCap}
      </kbd>
      {label}
    </span>
  );
}

export function WelcomeView() {
  return (
    <div className="absolute inset-0 flex flex-col items-center justify-center gap-3 animate-fade-in" data-testid="welcome-view">
      <div className="relative mb-2 flex h-28 w-28 items-center justify-center">
        <span className="absolute inset-2 rounded-full bg-accent/10 blur-xl animate-pulse-subtle" aria-hidden="true" />
        <Logo bare size={64} className="relative text-text-dim opacity-30" />
      </div>
      <p className="text-sm font-medium text-text-secondary">Ready to scrape the web</p>
      <p className="max-w-xs text-center text-xs leading-relaxed text-text-dim">
        Enter a URL above and press Launch to start an unblocked remote browser session
      </p>
      <div className="mt-2 flex items-center gap-5 text-[11px] text-text-dim">
        <KeyHint keyCap="Enter" label="Navigate" />
        <KeyHint keyCap="Esc" label="Stop" />
      </div>
    </div>
  );
}
