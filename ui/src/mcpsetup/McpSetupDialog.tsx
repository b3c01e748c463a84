// The dialog that shows, and copies, the configuration entry with which an AI client starts this
// program in MCP mode. The shown text masks the key; only the copied text carries it.

import { useEffect, useRef, useState } from "react";
import { Check, Copy, X } from "lucide-react";
import { copyText } from "../extraction";
import { buildMcpConfig, configLocationFor, guessOs, locationFileName, maskApiKey, mcpClients, operatingSystems, type McpClientId, type OsId } from "./mcpConfig";

export interface McpSetupDialogProps {
  visible: boolean;
  onClose: () => void;
  apiKey: string;
}

export const COPIED_MS = 2000;

interface Choice<Id extends string> {
  id: Id;
  label: string;
  glyph?: string;
}

// A labelled row of buttons of which one is pressed: the AI client, the operating system.
function ChoiceRow<Id extends string>(props: { label: string; choices: readonly Choice<Id>[]; chosen: Id; onChoose: (id: Id) => void }) {
  return (
    <div>
      <span className="settings-label">{props.label}</span>
      <div className="flex flex-wrap gap-1.5">
        {props.choices.map((c) => (
          <button
            key={c.id}
            type="button"
            aria-pressed={props.chosen === c.id}
            onClick={() => props.onChoose(c.id)}
            className={`flex items-center gap-1.5 rounded-lg border px-3 py-1.5 text-xs ${
              props.chosen === c.id ? "border-accent bg-accent/10 text-accent" : "border-border bg-surface text-text-secondary hover:border-border-active"
            }`}
          >
            {c.glyph !== undefined && <span className="font-mono text-[10px] opacity-60">{c.glyph}</span>}
            {c.label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function McpSetupDialog({ visible, onClose, apiKey }: McpSetupDialogProps) {
  const [client, setClient] = useState<McpClientId>("claude-desktop");
  const [os, setOs] = useState<OsId>(() => guessOs());
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  if (!visible) return null;

  const location = configLocationFor(client, os);

  const copy = () => {
    // The outcome is not awaited: a refused write still reads "Copied".
    void copyText(buildMcpConfig(client, apiKey, os)).catch(() => {});
    setCopied(true);
    if (timer.current === null) {
      timer.current = setTimeout(() => {
        timer.current = null;
        setCopied(false);
      }, COPIED_MS);
    }
  };

  return (
    <div className="fixed inset-0 z-[100] flex items-center justify-center bg-black/60 backdrop-blur-sm animate-fade-in" data-testid="mcp-backdrop">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="mcp-setup-title"
        className="mx-4 flex max-h-[90vh] w-full max-w-xl flex-col gap-4 overflow-y-auto rounded-xl border border-border bg-surface-alt p-5 shadow-2xl"
      >
        <div className="flex items-start justify-between gap-4">
          <div>
            <h2 id="mcp-setup-title" className="text-base font-semibold text-text">
              MCP Setup for AI Clients
            </h2>
            <p className="mt-0.5 text-xs text-text-secondary">Connect your AI assistant to control Harlox Browser</p>
          </div>
          <button type="button" aria-label="Close" onClick={onClose} className="btn-icon-close">
            <X size={16} />
          </button>
        </div>

        <ChoiceRow label="AI Client" choices={mcpClients} chosen={client} onChoose={setClient} />
        <ChoiceRow label="Operating System" choices={operatingSystems} chosen={os} onChoose={setOs} />

        <div>
          <span className="settings-label">Config File Location</span>
          <div className="break-all rounded-lg border border-border bg-surface px-3 py-2 font-mono text-xs text-accent" data-testid="mcp-location">
            {location}
          </div>
        </div>

        <div>
          <div className="mb-1.5 flex items-center justify-between">
            <span className="settings-label mb-0">Configuration</span>
            <button type="button" onClick={copy} className={`flex items-center gap-1 rounded-md px-2 py-1 text-xs ${copied ? "text-accent" : "text-text-secondary hover:bg-surface-hover hover:text-text"}`}>
              {copied ? <Check size={12} /> : <Copy size={12} />}
              {copied ? "Copied" : "Copy"}
            </button>
          </div>
          <pre className="max-h-48 overflow-auto rounded-lg border border-border bg-surface p-3 font-mono text-xs text-text-secondary" data-testid="mcp-config">
            {buildMcpConfig(client, maskApiKey(apiKey), os)}
          </pre>
        </div>

        <p className="text-xs leading-relaxed text-text-secondary" data-testid="mcp-steps">
          <strong>Steps: </strong>
          1. Copy the config above. 2. Paste it into <span className="text-accent">{locationFileName(location)}</span>. 3. Restart your AI client. 4. Ask it
          to navigate to any URL and it will launch Harlox Browser automatically.
        </p>

        <p className="text-xs leading-relaxed text-text-dim" data-testid="mcp-hint">
          <strong>Optional env vars: </strong>
          <code className="rounded bg-surface px-1 font-mono">HARLOX_BROWSER</code> (default: chrome-h) and
          <code className="rounded bg-surface px-1 font-mono"> HARLOX_STEALTH</code> (default: 2, range 1-3) can be added to the env block to customize the
          browser backend and stealth level.
        </p>
      </div>
    </div>
  );
}
