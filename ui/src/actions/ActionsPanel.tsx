// The drop-down card under the toolbar that runs one scrape on the service, optionally narrowed by
// a root selector and preceded by automation steps. The result goes to the root.
//
// The card places itself at the left under its container: the root wraps it in a positioned
// element together with the toolbar.

import { useRef, useState, type DragEvent } from "react";
import { FileText, GripVertical, Loader2, Play, X, Zap } from "lucide-react";
import { LabelledInput, TabBar, type ExtractedContent, type TabSpec } from "../shared";
import { FormatPicker, type ReturnFormat } from "../apimode";
import { runScrape } from "./scrape";
import { automationStepTypes, buildScrapeBody, moveStep, newStep, stepType, valuePlaceholder, type AutomationStep, type StepAction } from "./steps";

export interface ActionsPanelProps {
  visible: boolean;
  onClose: () => void;
  apiKey: string;
  currentUrl: string;
  onResultReady: (content: ExtractedContent) => void;
}

type Tab = "scrape" | "automate";

const tabs: TabSpec<Tab>[] = [
  { key: "scrape", label: "Scrape", icon: <FileText size={12} /> },
  { key: "automate", label: "Automate", icon: <Zap size={12} /> },
];

export const EXAMPLE_URL = "https://example.com";

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message || "Request failed";
  return typeof e === "string" && e !== "" ? e : "Request failed";
}

export function ActionsPanel({ visible, onClose, apiKey, currentUrl, onResultReady }: ActionsPanelProps) {
  const [tab, setTab] = useState<Tab>("scrape");
  const [targetUrl, setTargetUrl] = useState("");
  const [format, setFormat] = useState<ReturnFormat>("markdown");
  const [rootSelector, setRootSelector] = useState("");
  const [steps, setSteps] = useState<AutomationStep[]>([]);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState("");
  const runningRef = useRef(false);
  const dragId = useRef<string | null>(null);
  // The latest result callback: a run that ends after the panel was hidden still reaches the root.
  const resultReady = useRef(onResultReady);
  resultReady.current = onResultReady;

  if (!visible) return null;

  const updateStep = (id: string, change: Partial<AutomationStep>) =>
    setSteps((list) => list.map((s) => (s.id === id ? { ...s, ...change } : s)));

  const run = async () => {
    if (runningRef.current) return;
    const target = targetUrl !== "" ? targetUrl : currentUrl;
    if (target === "") {
      setError("Enter a URL to scrape");
      return;
    }
    runningRef.current = true;
    setRunning(true);
    setError("");
    const body = buildScrapeBody({ url: target, format, rootSelector, steps });
    let result: ExtractedContent | null = null;
    try {
      result = await runScrape(apiKey, body);
    } catch (e) {
      setError(messageOf(e));
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
    if (result) resultReady.current(result);
  };

  const onDrop = (e: DragEvent, toId: string) => {
    const fromId = dragId.current;
    dragId.current = null;
    if (fromId === null) return;
    e.preventDefault();
    setSteps((list) => moveStep(list, fromId, toId));
  };

  return (
    <div
      data-testid="actions-panel"
      className="absolute left-2 top-full z-40 mt-1 flex max-h-[70vh] w-96 flex-col overflow-hidden rounded-xl border border-border bg-surface-alt shadow-2xl animate-slide-down"
    >
      <div className="flex shrink-0 items-center justify-between border-b border-border px-3">
        <TabBar tabs={tabs} selected={tab} onSelect={setTab} className="flex items-center gap-1" tabPadding="px-2.5 py-2.5" />
        <button type="button" aria-label="Close" onClick={onClose} className="btn-icon-close">
          <X size={14} />
        </button>
      </div>

      {/* The inputs scroll; the error line and the run button stay in sight however many steps there are. */}
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-3">
        <LabelledInput
          id="actions-target-url"
          label="Target URL"
          placeholder={currentUrl !== "" ? currentUrl : EXAMPLE_URL}
          value={targetUrl}
          onChange={(e) => setTargetUrl(e.target.value)}
        >
          {targetUrl === "" && currentUrl !== "" && (
            <p className="mt-1 truncate text-[11px] text-text-dim">Using current page: {currentUrl}</p>
          )}
        </LabelledInput>

        {tab === "scrape" ? (
          <>
            <FormatPicker label="Output Format" value={format} onChange={setFormat} spacing="compact" />
            <LabelledInput
              id="actions-root-selector"
              label="Root Selector"
              optional
              className="font-mono"
              placeholder="main, article, #content"
              value={rootSelector}
              onChange={(e) => setRootSelector(e.target.value)}
            />
          </>
        ) : (
          <div className="flex flex-col gap-2">
            <p className="text-xs text-text-dim">Add steps to execute before extracting content.</p>
            {steps.map((step, index) => {
              const type = stepType(step.action);
              return (
                <div
                  key={step.id}
                  data-testid="step-row"
                  className="flex items-center gap-1.5 rounded-lg border border-border bg-surface p-1.5"
                  onDragOver={(e) => {
                    if (dragId.current !== null) e.preventDefault();
                  }}
                  onDrop={(e) => onDrop(e, step.id)}
                >
                  <span
                    title="Drag to reorder"
                    draggable
                    onDragStart={(e) => {
                      dragId.current = step.id;
                      e.dataTransfer?.setData("text/plain", "");
                    }}
                    onDragEnd={() => {
                      dragId.current = null;
                    }}
                    className="cursor-grab text-text-dim"
                  >
                    <GripVertical size={12} />
                  </span>
                  <span className="flex h-4 w-4 shrink-0 items-center justify-center rounded-full bg-surface-hover text-[9px] text-text-secondary">
                    {index + 1}
                  </span>
                  <select
                    aria-label={`Step ${index + 1} action`}
                    className="select-field w-auto shrink-0 py-1 text-xs"
                    value={step.action}
                    onChange={(e) => updateStep(step.id, { action: e.target.value as StepAction })}
                  >
                    {automationStepTypes.map((t) => (
                      <option key={t.value} value={t.value}>
                        {t.label}
                      </option>
                    ))}
                  </select>
                  {type.needsSelector && (
                    <input
                      className="input-field min-w-0 flex-1 py-1 font-mono text-xs"
                      placeholder="CSS selector"
                      value={step.selector}
                      onChange={(e) => updateStep(step.id, { selector: e.target.value })}
                    />
                  )}
                  {type.needsValue && (
                    <input
                      className="input-field min-w-0 flex-1 py-1 font-mono text-xs"
                      placeholder={valuePlaceholder(step.action)}
                      value={step.value}
                      onChange={(e) => updateStep(step.id, { value: e.target.value })}
                    />
                  )}
                  {!type.needsSelector && !type.needsValue && <span className="flex-1" />}
                  <button
                    type="button"
                    aria-label={`Remove step ${index + 1}`}
                    onClick={() => setSteps((list) => list.filter((s) => s.id !== step.id))}
                    className="btn-icon-close"
                  >
                    <X size={12} />
                  </button>
                </div>
              );
            })}
            <button
              type="button"
              onClick={() => setSteps((list) => [...list, newStep()])}
              className="w-full rounded-lg border border-dashed border-border py-1.5 text-xs text-text-secondary hover:border-border-active hover:text-text"
            >
              + Add Step
            </button>
          </div>
        )}
      </div>

      <div className="flex shrink-0 flex-col gap-3 border-t border-border p-3">
        {error !== "" && (
          <p className="break-words text-xs text-danger" role="alert">
            {error}
          </p>
        )}

        <button
          type="button"
          disabled={running}
          onClick={() => void run()}
          className="flex w-full items-center justify-center gap-2 rounded-lg bg-accent py-2 text-sm font-semibold text-black hover:bg-accent-hover disabled:opacity-60"
        >
          {running ? <Loader2 size={14} className="animate-spin" /> : <Play size={14} />}
          {running ? "Scraping..." : "Run Scrape"}
        </button>
      </div>
    </div>
  );
}
