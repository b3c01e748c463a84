// The API mode: a form that runs one operation of the service directly (scrape, crawl, search,
// links, screenshot, transform) and hands the result to the root, which shows it in the
// extraction panel. The summary's "Save to Collection" hands over the content of the run it
// describes, so a later extraction elsewhere never ends up in its place.

import { useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import { CheckCircle, FileText, Loader2, Play, Save, Upload, X } from "lucide-react";
import { notify } from "../notifications";
import { LabelledInput, TabBar, type ExtractedContent } from "../shared";
import {
  buildApiResult,
  buildRequestBody,
  completeText,
  depthFrom,
  fileSizeText,
  pageLimitFrom,
  pagesText,
  resultCountFrom,
  saveTitle,
  transformForm,
  validateRun,
  type ApiModeInputs,
  type ApiResultSummary,
} from "./apiMode";
import { FormatPicker } from "./FormatPicker";
import { apiModes, type ApiMode, type ReturnFormat } from "./modes";
import { ApiStatusError, postApiMode } from "./request";

export interface ApiModePanelProps {
  apiKey: string;
  onResultReady: (content: ExtractedContent) => void;
  // Saves the content of the summary's run under the URL and title.
  onSave: (url: string, title: string, content: ExtractedContent) => void;
}

export const TRANSFORM_FILE_TYPES = ".html,.htm,.txt,.md,.csv,.json,.xml,.pdf,.docx,.doc,.xlsx,.xls";

const modeTabs = apiModes.map((m) => ({ key: m.value, label: m.label }));

interface LastRun {
  summary: ApiResultSummary;
  content: ExtractedContent;
}

function failureMessage(e: unknown): string {
  const message = e instanceof Error ? e.message : typeof e === "string" ? e : "";
  return `Request failed: ${message !== "" ? message : "Unknown error"}`;
}

export function ApiModePanel({ apiKey, onResultReady, onSave }: ApiModePanelProps) {
  const [mode, setMode] = useState<ApiMode>("scrape");
  const [url, setUrl] = useState("");
  const [format, setFormat] = useState<ReturnFormat>("markdown");
  const [rootSelector, setRootSelector] = useState("");
  const [pageLimit, setPageLimit] = useState(10);
  const [depth, setDepth] = useState(1);
  const [query, setQuery] = useState("");
  const [results, setResults] = useState(10);
  const [pasted, setPasted] = useState("");
  const [file, setFile] = useState<File | null>(null);
  const [dragOver, setDragOver] = useState(false);
  const [running, setRunning] = useState(false);
  const [lastRun, setLastRun] = useState<LastRun | null>(null);
  const runningRef = useRef(false);
  const fileInput = useRef<HTMLInputElement>(null);
  // The latest callbacks: a run that ends after the panel went still reaches the root.
  const callbacks = useRef({ onResultReady, onSave });
  callbacks.current = { onResultReady, onSave };

  const run = async () => {
    if (runningRef.current) return;
    const inputs: ApiModeInputs = { mode, url, format, rootSelector, pageLimit, depth, query, results, pasted, hasFile: file !== null };
    const invalid = validateRun(inputs);
    if (invalid) {
      notify(invalid, "error");
      return;
    }
    runningRef.current = true;
    setRunning(true);
    setLastRun(null);
    const u = url.trim();
    try {
      const body = mode === "transform" && file ? transformForm(file, format, url) : buildRequestBody(inputs);
      const answer = await postApiMode(apiKey, mode, body);
      const result = buildApiResult(answer, mode, u, query);
      setLastRun(result);
      callbacks.current.onResultReady(result.content);
      notify(completeText(mode, result.summary));
    } catch (e) {
      if (e instanceof ApiStatusError) notify(e.message, "error");
      else notify(failureMessage(e), "error");
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
  };

  const onEnter = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" && !running) {
      e.preventDefault();
      void run();
    }
  };

  const chooseFile = (chosen: File | null | undefined) => {
    if (!chosen) return;
    setFile(chosen);
    setPasted("");
  };

  const clearFile = () => {
    setFile(null);
    // Reset the chooser, so that the same file can be chosen again.
    if (fileInput.current) fileInput.current.value = "";
  };

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragOver(false);
    chooseFile(e.dataTransfer?.files?.[0]);
  };

  const save = () => {
    if (!lastRun) return;
    callbacks.current.onSave(lastRun.summary.url, saveTitle(mode, lastRun.summary.url), lastRun.content);
  };

  const modeLabel = apiModes.find((m) => m.value === mode)?.label ?? "";
  const urlIsFilter = mode === "search" || mode === "transform";
  // Crawl and links both ask for it.
  const pageLimitField = (
    <LabelledInput
      id="api-page-limit"
      label="Page Limit"
      type="number"
      min={1}
      max={1000}
      value={pageLimit}
      onChange={(e) => setPageLimit(pageLimitFrom(e.target.value))}
    />
  );

  return (
    <div className="m-3 flex min-h-0 flex-1 flex-col overflow-hidden rounded-xl border border-border bg-surface-alt" data-testid="api-mode-panel">
      <TabBar
        tabs={modeTabs}
        selected={mode}
        onSelect={setMode}
        className="flex shrink-0 items-center gap-1 border-b border-border px-3"
        tabPadding="px-3 py-2.5"
      />

      <div className="min-h-0 flex-1 overflow-y-auto p-4">
        <div className="flex max-w-2xl flex-col gap-4">
          {mode === "search" && (
            <LabelledInput
              id="api-search-query"
              label="Search Query"
              autoFocus
              placeholder="What are you looking for?"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={onEnter}
            />
          )}

          {mode === "transform" && (
            <div>
              <span className="settings-label">Upload File or Paste Content</span>
              <input
                ref={fileInput}
                type="file"
                accept={TRANSFORM_FILE_TYPES}
                className="hidden"
                data-testid="transform-file-input"
                onChange={(e) => chooseFile(e.target.files?.[0])}
              />
              {file ? (
                <div className="flex items-center gap-3 rounded-lg border border-border bg-surface px-3 py-2" data-testid="chosen-file">
                  <FileText size={16} className="shrink-0 text-accent" />
                  <div className="min-w-0 flex-1">
                    <p className="truncate text-sm text-text">{file.name}</p>
                    <p className="text-[11px] text-text-dim">{fileSizeText(file.size)}</p>
                  </div>
                  <button type="button" aria-label="Remove file" onClick={clearFile} className="btn-icon-close">
                    <X size={14} />
                  </button>
                </div>
              ) : (
                <>
                  <button
                    type="button"
                    data-testid="drop-zone"
                    onClick={() => fileInput.current?.click()}
                    onDragOver={(e) => {
                      e.preventDefault();
                      setDragOver(true);
                    }}
                    onDragEnter={(e) => {
                      e.preventDefault();
                      setDragOver(true);
                    }}
                    onDragLeave={() => setDragOver(false)}
                    onDrop={onDrop}
                    className={`flex w-full flex-col items-center gap-1 rounded-lg border border-dashed px-4 py-5 text-center ${
                      dragOver ? "border-accent bg-accent/5" : "border-border hover:border-border-active"
                    }`}
                  >
                    <Upload size={18} className="text-text-dim" />
                    <span className="text-sm text-text-secondary">Drop a file here or click to browse</span>
                    <span className="text-[11px] text-text-dim">HTML, PDF, DOCX, TXT, CSV, JSON, XML</span>
                  </button>
                  <label className="settings-label mt-3" htmlFor="api-paste">
                    Or paste content directly
                  </label>
                  <textarea
                    id="api-paste"
                    rows={4}
                    className="input-field resize-y font-mono"
                    placeholder="Paste HTML or text content..."
                    value={pasted}
                    onChange={(e) => setPasted(e.target.value)}
                  />
                </>
              )}
            </div>
          )}

          <LabelledInput
            id="api-url"
            label={urlIsFilter ? "URL Filter" : "URL"}
            optional={urlIsFilter}
            placeholder={urlIsFilter ? "https://docs.example.com" : "https://example.com"}
            value={url}
            onChange={(e) => setUrl(e.target.value)}
            onKeyDown={onEnter}
          />

          {mode !== "screenshot" && (
            <FormatPicker label="Return Format" value={format} onChange={setFormat} spacing="roomy" />
          )}

          {mode === "scrape" && (
            <LabelledInput
              id="api-root-selector"
              label="Root Selector"
              optional
              className="font-mono"
              placeholder="article, .main-content, #post"
              value={rootSelector}
              onChange={(e) => setRootSelector(e.target.value)}
            />
          )}

          {mode === "crawl" && (
            <div className="grid grid-cols-2 gap-3">
              {pageLimitField}
              <LabelledInput
                id="api-depth"
                label="Depth"
                type="number"
                min={0}
                max={10}
                value={depth}
                onChange={(e) => setDepth(depthFrom(e.target.value))}
              />
            </div>
          )}

          {mode === "links" && pageLimitField}

          {mode === "search" && (
            <LabelledInput
              id="api-results"
              label="Number of Results"
              type="number"
              min={1}
              max={100}
              value={results}
              onChange={(e) => setResults(resultCountFrom(e.target.value))}
            />
          )}

          <button
            type="button"
            disabled={running}
            onClick={() => void run()}
            className="flex w-full items-center justify-center gap-2 rounded-lg bg-accent py-2.5 text-sm font-semibold text-black hover:bg-accent-hover disabled:opacity-60"
          >
            {running ? <Loader2 size={14} className="animate-spin" /> : <Play size={14} />}
            {running ? "Running..." : `Run ${modeLabel}`}
          </button>

          {lastRun && (
            <div className="flex items-center gap-4 rounded-lg border border-accent/30 bg-accent/5 px-4 py-3 text-xs" data-testid="api-summary">
              <span className="flex items-center gap-1.5 font-medium text-accent">
                <CheckCircle size={14} />
                Complete
              </span>
              <span className="text-text-secondary">{pagesText(lastRun.summary.pages)}</span>
              <span className="text-text-secondary">{lastRun.summary.links} links</span>
              <span className="text-text-secondary">{lastRun.summary.textSize}KB text</span>
              <button
                type="button"
                onClick={save}
                className="ml-auto flex items-center gap-1.5 rounded-md border border-border px-2.5 py-1 text-text-secondary hover:border-border-active hover:text-text"
              >
                <Save size={12} />
                Save to Collection
              </button>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
