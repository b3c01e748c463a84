// The bar across the top of the main column. In API mode: a title and the Settings button. In
// browser mode it drives the active pane: status dot, history buttons, the URL field with
// Navigate or Launch, Extract, Screenshot, Stop, AI actions and Settings. It keeps only the URL
// field's state; every action goes to a callback of the root.
//
// The Settings and AI actions buttons carry `data-toggles` (see shared/popoverToggle.ts). The
// root closes the popover and the panel on presses outside their containers (`PopoverBox`),
// which leaves a press on the popover's own toggle button alone; the button's click
// (`onSettingsClick`, `onActionsClick`) then toggles it, so a click on the button of an open
// popover closes it instead of closing and reopening it. `settingsOpen` and `actionsOpen` only
// mark the buttons as expanded.

import { useEffect, useRef, useState, type FormEvent } from "react";
import {
  ArrowRight,
  Camera,
  ChevronLeft,
  ChevronRight,
  Globe,
  LoaderCircle,
  Lock,
  RotateCw,
  Settings,
  Zap,
} from "lucide-react";
import { ToolbarButton, type AppMode, type PaneStatus } from "../shared";
import { DEFAULT_START_URL, FieldEditing, followPage, submitAction } from "./urlField";

export interface ToolbarProps {
  mode: AppMode;
  status: PaneStatus;
  currentUrl: string;
  extracting: boolean;
  onNavigate: (url: string) => void;
  onConnect: (url: string) => void;
  onDisconnect: () => void;
  onExtract: () => void;
  onScreenshot: () => void;
  onGoBack: () => void;
  onGoForward: () => void;
  onReload: () => void;
  onSettingsClick: () => void;
  onActionsClick: () => void;
  settingsOpen?: boolean;
  actionsOpen?: boolean;
}

const bar = "flex h-12 shrink-0 items-center gap-2 border-b border-border bg-surface-alt px-3";

function SettingsButton({ onClick, open }: { onClick: () => void; open?: boolean }) {
  return (
    <ToolbarButton label="Settings" expanded={open ?? false} toggles="settings" onClick={onClick}>
      <Settings size={16} />
    </ToolbarButton>
  );
}

function StatusDot({ connected, connecting }: { connected: boolean; connecting: boolean }) {
  const [title, colour] = connected
    ? ["Connected", "bg-success"]
    : connecting
      ? ["Connecting...", "bg-amber-400"]
      : ["Disconnected", "bg-text-dim/50"];
  return (
    <span
      role="img"
      aria-label={title}
      title={title}
      data-testid="status-dot"
      className={`block h-2 w-2 shrink-0 rounded-full ${colour}`}
    />
  );
}

export function Toolbar(props: ToolbarProps) {
  const { mode, status, currentUrl, extracting } = props;
  const connected = status === "connected";
  const connecting = status === "connecting" || status === "reconnecting";

  const [urlText, setUrlText] = useState(DEFAULT_START_URL);
  const [field] = useState(() => new FieldEditing());
  const pending = useRef<string | null>(null);
  // The latest text, for following the page without re-running on every keystroke.
  const text = useRef(urlText);
  text.current = urlText;

  useEffect(() => {
    const next = followPage({ text: text.current, pending: pending.current }, currentUrl, field.editing);
    pending.current = next.pending;
    if (next.text !== text.current) setUrlText(next.text);
  }, [currentUrl, field]);

  if (mode === "api") {
    return (
      <div className={`${bar} justify-between`} data-drag-region="">
        <span className="text-xs font-medium text-text-dim">Harlox API</span>
        <SettingsButton onClick={props.onSettingsClick} open={props.settingsOpen} />
      </div>
    );
  }

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const action = submitAction(urlText, connected, connecting);
    if (action.kind === "none") return;
    // Done with the field: it follows the page from here on, the launched address included.
    field.submitted();
    if (action.kind === "navigate") props.onNavigate(action.url);
    else {
      pending.current = action.pending;
      props.onConnect(action.url);
    }
  };

  const secure = urlText.startsWith("https://");

  return (
    <div className={bar} data-drag-region="">
      <StatusDot connected={connected} connecting={connecting} />

      {connected && (
        <div className="flex items-center gap-0.5">
          <ToolbarButton label="Go back" onClick={props.onGoBack}>
            <ChevronLeft size={16} />
          </ToolbarButton>
          <ToolbarButton label="Go forward" onClick={props.onGoForward}>
            <ChevronRight size={16} />
          </ToolbarButton>
          <ToolbarButton label="Reload page" onClick={props.onReload}>
            <RotateCw size={14} />
          </ToolbarButton>
        </div>
      )}

      <form className="flex min-w-0 flex-1 items-center gap-2" onSubmit={submit}>
        <div className="relative min-w-0 flex-1">
          <span className="pointer-events-none absolute left-2.5 top-1/2 -translate-y-1/2 text-text-dim">
            {secure ? (
              <Lock size={13} data-testid="url-secure" aria-hidden="true" />
            ) : (
              <Globe size={13} data-testid="url-plain" aria-hidden="true" />
            )}
          </span>
          <input
            type="text"
            aria-label="URL"
            className="input-field pl-8 pr-8 text-[13px]"
            placeholder="Enter URL..."
            spellCheck={false}
            autoComplete="off"
            value={urlText}
            onChange={(e) => {
              field.typed();
              setUrlText(e.target.value);
            }}
            onFocus={(e) => {
              field.focused();
              e.currentTarget.select();
            }}
            onBlur={() => field.blurred()}
            onMouseDown={(e) => {
              if (e.button !== 0) return;
              field.pressed();
              // The second press of a double-click lands on the whole text that the first click
              // selected, and WebKit selects no word for a press inside a selection: with the
              // selection collapsed first it selects the word under the pointer (a triple
              // click's third press, the line).
              if (e.detail >= 2) {
                const input = e.currentTarget;
                input.setSelectionRange(input.selectionEnd, input.selectionEnd);
              }
            }}
            onMouseUp={(e) => {
              if (e.button !== 0 || !field.released()) return;
              // The click that started the edit leaves the whole text selected, as the focus did
              // (an engine that put the caret at the press gets the selection back here).
              e.preventDefault();
              const input = e.currentTarget;
              if (input.selectionStart === input.selectionEnd) input.select();
            }}
          />
          {connecting && (
            <LoaderCircle
              size={14}
              data-testid="url-spinner"
              aria-hidden="true"
              className="absolute right-2.5 top-1/2 -mt-[7px] animate-spin text-warning"
            />
          )}
        </div>

        {connected ? (
          <>
            <ToolbarButton label="Navigate" type="submit">
              <ArrowRight size={16} />
            </ToolbarButton>
            <button
              type="button"
              className="btn-toolbar flex items-center gap-1.5 text-xs font-medium"
              title="Extract page content"
              disabled={extracting}
              onClick={props.onExtract}
            >
              {extracting ? (
                <>
                  <LoaderCircle size={14} className="animate-spin" aria-hidden="true" />
                  Extracting
                </>
              ) : (
                "Extract"
              )}
            </button>
            <ToolbarButton label="Screenshot" onClick={props.onScreenshot}>
              <Camera size={16} />
            </ToolbarButton>
            <button
              type="button"
              className="btn-toolbar text-xs font-medium text-danger hover:text-danger"
              title="Disconnect"
              onClick={props.onDisconnect}
            >
              Stop
            </button>
          </>
        ) : (
          <button
            type="submit"
            title="Launch remote browser session"
            disabled={connecting}
            className="flex shrink-0 items-center gap-1.5 rounded-md bg-accent px-3 py-1.5 text-xs font-semibold text-black hover:bg-accent-hover disabled:pointer-events-none disabled:opacity-60"
          >
            {connecting ? "Connecting..." : "Launch"}
          </button>
        )}
      </form>

      <span className="h-4 w-px shrink-0 bg-border" aria-hidden="true" />

      <ToolbarButton
        label="AI Actions"
        className="text-accent"
        expanded={props.actionsOpen ?? false}
        toggles="actions"
        onClick={props.onActionsClick}
      >
        <Zap size={16} />
      </ToolbarButton>
      <SettingsButton onClick={props.onSettingsClick} open={props.settingsOpen} />
    </div>
  );
}
