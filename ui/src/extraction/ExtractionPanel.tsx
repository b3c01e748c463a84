// The strip docked under the panes (or the API mode panel): the last extraction's text, HTML and
// links, and the active pane's requests, with copy, download and a resize handle. The content
// comes from the root on every render; the panel keeps only its tab, height and copied flag.

import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from "react";
import { Activity, Check, Code, Copy, Download, FileText, Link, X } from "lucide-react";
import { TabBar, type NetworkEvent, type TabSpec } from "../shared";
import { downloadBlob, downloadFailedText } from "../collections";
import { notify } from "../notifications";
import { copyText } from "./clipboard";
import {
  COPIED_MS,
  INITIAL_PANEL_HEIGHT,
  clampHeight,
  SHOWN_LINKS,
  copyTextFor,
  cutNote,
  downloadFor,
  downloadSuffix,
  networkCounts,
  networkRows,
  shownPart,
  statusCodeText,
  type ExtractionTab,
} from "./extraction";

export interface ExtractionPanelProps {
  extractedText: string;
  extractedHtml: string;
  extractedLinks: readonly string[];
  networkEvents: readonly NetworkEvent[];
  visible: boolean;
  onClose: () => void;
}

const tabs: TabSpec<ExtractionTab>[] = [
  { key: "text", label: "Text", icon: <FileText size={12} /> },
  { key: "html", label: "HTML", icon: <Code size={12} /> },
  { key: "links", label: "Links", icon: <Link size={12} /> },
  { key: "network", label: "Network", icon: <Activity size={12} /> },
];

// Text selection is turned off for the whole page while the handle is dragged. WebKitGTK knows
// only the prefixed property (it takes the plain one as an unknown name and keeps selecting), other
// engines the plain one: both are set, and both restored.
const USER_SELECT = ["user-select", "-webkit-user-select"] as const;

interface Drag {
  startY: number;
  startHeight: number;
  move: (e: MouseEvent) => void;
  up: () => void;
  cursor: string;
  // The page's own values of USER_SELECT before the drag, in that order.
  userSelect: string[];
}

function restoreStyle(style: CSSStyleDeclaration, property: string, value: string): void {
  if (value === "") style.removeProperty(property);
  else style.setProperty(property, value);
}

export function ExtractionPanel(props: ExtractionPanelProps) {
  const { extractedText, extractedHtml, extractedLinks, networkEvents, visible, onClose } = props;
  const [tab, setTab] = useState<ExtractionTab>("text");
  const [copied, setCopied] = useState(false);
  const [height, setHeight] = useState(INITIAL_PANEL_HEIGHT);
  const copyTimers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const drag = useRef<Drag | null>(null);

  const endDrag = () => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    document.removeEventListener("mousemove", d.move);
    document.removeEventListener("mouseup", d.up);
    document.body.style.cursor = d.cursor;
    USER_SELECT.forEach((property, i) => restoreStyle(document.body.style, property, d.userSelect[i]));
  };

  // Nothing outlives the panel: copy timers and a drag in progress end with it.
  useEffect(() => {
    const timers = copyTimers.current;
    return () => {
      for (const t of timers) clearTimeout(t);
      timers.clear();
      endDrag();
    };
  }, []);

  if (!visible) return null;

  const content = { extractedText, extractedHtml, extractedLinks };

  const onCopy = () => {
    copyText(copyTextFor(tab, content)).then(
      () => {
        setCopied(true);
        const timer = setTimeout(() => {
          copyTimers.current.delete(timer);
          setCopied(false);
        }, COPIED_MS);
        copyTimers.current.add(timer);
      },
      () => {
        // A refused write leaves the button reading "Copy".
      },
    );
  };

  const onDownload = () => {
    const file = downloadFor(tab, content, Date.now());
    if (!file) return;
    // A saved file needs no word; one that was not saved is reported.
    downloadBlob(file.fileName, file.content, file.mimeType).catch(() => notify(downloadFailedText(file.fileName), "error"));
  };

  const onResizeStart = (e: ReactMouseEvent) => {
    e.preventDefault();
    endDrag();
    const d: Drag = {
      startY: e.clientY,
      startHeight: height,
      cursor: document.body.style.cursor,
      userSelect: USER_SELECT.map((property) => document.body.style.getPropertyValue(property)),
      move: (ev) => setHeight(clampHeight(d.startHeight + d.startY - ev.clientY)),
      up: endDrag,
    };
    drag.current = d;
    document.body.style.cursor = "row-resize";
    for (const property of USER_SELECT) document.body.style.setProperty(property, "none");
    document.addEventListener("mousemove", d.move);
    document.addEventListener("mouseup", d.up);
  };

  const counts = { links: extractedLinks.length, network: networkEvents.length } as Partial<Record<ExtractionTab, number>>;

  return (
    <section
      data-testid="extraction-panel"
      className="flex shrink-0 flex-col border-t border-border bg-surface-alt animate-fade-in"
      style={{ height }}
    >
      <div className="resize-handle group relative flex h-1 w-full shrink-0 items-center justify-center" data-testid="resize-handle" onMouseDown={onResizeStart}>
        <div className="h-0.5 w-8 rounded-full bg-transparent group-hover:bg-text-dim" />
      </div>

      <div className="flex shrink-0 items-center justify-between border-b border-border px-3">
        <TabBar
          tabs={tabs.map((t) => ({ ...t, badge: <CountBadge tab={t.key} count={counts[t.key] ?? 0} /> }))}
          selected={tab}
          onSelect={setTab}
          className="flex items-center gap-1"
          tabPadding="px-2.5 py-2"
        />
        <div className="flex items-center gap-1">
          {tab !== "network" && (
            <>
              <button
                type="button"
                onClick={onCopy}
                className={`flex items-center gap-1 rounded-md px-2 py-1 text-xs ${copied ? "text-accent" : "text-text-secondary hover:bg-surface-hover hover:text-text"}`}
              >
                {copied ? <Check size={12} /> : <Copy size={12} />}
                {copied ? "Copied!" : "Copy"}
              </button>
              <button
                type="button"
                title={`Download as ${downloadSuffix[tab]}`}
                aria-label={`Download as ${downloadSuffix[tab]}`}
                onClick={onDownload}
                className="rounded-md p-1.5 text-text-secondary hover:bg-surface-hover hover:text-text"
              >
                <Download size={12} />
              </button>
            </>
          )}
          <button type="button" title="Close panel" aria-label="Close panel" onClick={onClose} className="btn-icon-close">
            <X size={14} />
          </button>
        </div>
      </div>

      <div className="min-h-0 flex-1 overflow-auto" data-testid="extraction-body">
        {tab === "text" &&
          (extractedText === "" ? (
            <Empty>No text extracted yet. Click Extract in the toolbar.</Empty>
          ) : (
            <LongText text={extractedText} className="break-words" />
          ))}
        {tab === "html" &&
          (extractedHtml === "" ? (
            <Empty>No HTML extracted yet. Click Extract in the toolbar.</Empty>
          ) : (
            <LongText text={extractedHtml} className="break-all" />
          ))}
        {tab === "links" &&
          (extractedLinks.length === 0 ? (
            <Empty>No links extracted yet.</Empty>
          ) : (
            <>
              <ol className="py-1">
                {extractedLinks.slice(0, SHOWN_LINKS).map((link, i) => (
                  <li key={i} className="flex items-center gap-3 px-3 py-0.5 text-xs hover:bg-surface-hover" data-testid="link-row">
                    <span className="w-8 shrink-0 text-right font-mono text-text-dim">{i + 1}</span>
                    <span className="min-w-0 flex-1 truncate text-accent">{link}</span>
                  </li>
                ))}
              </ol>
              <CutNote note={cutNote(Math.min(extractedLinks.length, SHOWN_LINKS), extractedLinks.length, "links")} />
            </>
          ))}
        {tab === "network" && <NetworkList events={networkEvents} />}
      </div>
    </section>
  );
}

// How many links or requests a tab holds, when there are any.
function CountBadge({ tab, count }: { tab: ExtractionTab; count: number }) {
  return count > 0 ? (
    <span className="rounded-full bg-surface-hover px-1.5 text-[10px] text-text-secondary" data-testid={`badge-${tab}`}>
      {count}
    </span>
  ) : null;
}

// A text drawn up to the panel's limit, with a line saying so when it goes on.
function LongText({ text, className }: { text: string; className: string }) {
  const shown = shownPart(text);
  return (
    <>
      <pre className={`whitespace-pre-wrap ${className} p-3 font-mono text-xs leading-relaxed text-text-secondary`}>{shown}</pre>
      <CutNote note={cutNote(shown.length, text.length, "characters")} />
    </>
  );
}

function CutNote({ note }: { note: string | null }) {
  if (note === null) return null;
  return (
    <p className="px-3 pb-3 text-xs text-text-dim" data-testid="cut-note">
      {note}
    </p>
  );
}

function Empty({ children }: { children: ReactNode }) {
  return <p className="p-3 text-xs text-text-dim">{children}</p>;
}

function NetworkList({ events }: { events: readonly NetworkEvent[] }) {
  const { complete, loading } = networkCounts(events);
  const rows = networkRows(events);
  return (
    <div>
      <div className="flex items-center gap-4 border-b border-border px-3 py-1.5 text-[11px] text-text-secondary" data-testid="network-counts">
        <span className="flex items-center gap-1.5">
          <span className="h-1.5 w-1.5 rounded-full bg-success" />
          {complete} complete
        </span>
        <span className="flex items-center gap-1.5">
          <span className="h-1.5 w-1.5 rounded-full bg-warning" />
          {loading} loading
        </span>
      </div>
      <ul>
        {rows.map((e, i) => (
          <li
            key={`${e.timestamp}-${i}`}
            data-testid="network-row"
            className={`flex items-center gap-3 px-3 py-0.5 text-[11px] ${i % 2 === 0 ? "bg-transparent" : "bg-surface-hover/40"}`}
          >
            <span className={`h-1.5 w-1.5 shrink-0 rounded-full ${e.status === "complete" ? "bg-success" : "bg-warning"}`} data-testid="network-dot" />
            <span className="w-8 shrink-0 text-right font-mono text-text-secondary" data-testid="network-code">
              {statusCodeText(e)}
            </span>
            <span className="w-20 shrink-0 truncate text-text-dim">{e.resourceType}</span>
            <span className="min-w-0 flex-1 truncate text-text-secondary">{e.url}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
