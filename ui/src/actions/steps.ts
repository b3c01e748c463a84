// The actions panel's request, apart from React: the automation steps, how each is sent, the
// request body, and how the answer becomes an `ExtractedContent`.

import type { ExtractedContent } from "../shared";
import type { ReturnFormat } from "../apimode";

export const automationStepTypes = [
  { value: "Click", label: "Click", needsSelector: true, needsValue: false },
  { value: "WaitFor", label: "Wait for element", needsSelector: true, needsValue: false },
  { value: "Fill", label: "Fill input", needsSelector: true, needsValue: true },
  { value: "Wait", label: "Wait (ms)", needsSelector: false, needsValue: true },
  { value: "ScrollY", label: "Scroll down", needsSelector: false, needsValue: true },
  { value: "InfiniteScroll", label: "Infinite scroll", needsSelector: false, needsValue: false },
  { value: "Screenshot", label: "Screenshot", needsSelector: false, needsValue: false },
  { value: "Evaluate", label: "Run JavaScript", needsSelector: false, needsValue: true },
] as const;

export type StepAction = (typeof automationStepTypes)[number]["value"];

export interface AutomationStep {
  // Tells rows apart; never sent.
  id: string;
  action: StepAction;
  selector: string;
  value: string;
}

export function stepType(action: StepAction) {
  return automationStepTypes.find((t) => t.value === action) ?? automationStepTypes[0];
}

export function newStep(id: string = crypto.randomUUID()): AutomationStep {
  return { id, action: "Click", selector: "", value: "" };
}

// The placeholder of a step's value field.
export function valuePlaceholder(action: StepAction): string {
  if (action === "Fill") return "Text value";
  if (action === "Evaluate") return "JS code";
  return "ms";
}

// A value text as the service gets it: the number it reads as by the script's own text-to-number
// conversion (blank reads as 0; 0x/0o/0b and Infinity count), the text itself when it is not a
// number, and null for an infinite number (JSON has none).
export function stepValue(text: string): number | string | null {
  const n = Number(text);
  if (Number.isNaN(n)) return text;
  if (!Number.isFinite(n)) return null;
  return n;
}

export function stepScript(step: AutomationStep): Record<string, unknown> {
  switch (step.action) {
    case "Click":
    case "WaitFor":
      return { [step.action]: step.selector };
    case "Fill":
      return { Fill: { selector: step.selector, value: step.value } };
    case "Wait":
    case "ScrollY":
    case "Evaluate":
      return { [step.action]: stepValue(step.value) };
    case "InfiniteScroll":
    case "Screenshot":
      return { [step.action]: true };
  }
}

export interface ScrapeInputs {
  url: string;
  format: ReturnFormat;
  rootSelector: string;
  steps: readonly AutomationStep[];
}

export function buildScrapeBody(inputs: ScrapeInputs): Record<string, unknown> {
  const body: Record<string, unknown> = { url: inputs.url, return_format: inputs.format, return_page_links: true };
  const root = inputs.rootSelector.trim();
  if (root !== "") body.root_selector = root;
  if (inputs.steps.length > 0) body.automation_scripts = inputs.steps.map(stepScript);
  return body;
}

// A page member as text: texts as they are, numbers and truth values written out, anything else
// as JSON, so the panel never shows a value it cannot draw.
function asText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return JSON.stringify(value, null, 2);
}

function firstPresent(page: Record<string, unknown>, keys: string[]): string {
  for (const key of keys) {
    const v = page[key];
    if (v === undefined || v === null) continue;
    const text = asText(v);
    if (text !== "") return text;
  }
  return "";
}

// The first page of the answer (or the answer itself): its text, HTML and links. A page wrapped in
// `data` is not looked into. Links that are not texts are left out.
export function parseScrapeResult(body: unknown): ExtractedContent {
  const first: unknown = Array.isArray(body) ? body[0] : body;
  const page = typeof first === "object" && first !== null && !Array.isArray(first) ? (first as Record<string, unknown>) : {};
  const links = Array.isArray(page.links) ? page.links.filter((l): l is string => typeof l === "string") : [];
  return { text: firstPresent(page, ["content", "text"]), html: firstPresent(page, ["raw_content", "html"]), links };
}

// Moves step `fromId` to the place of step `toId` (taken out, then put where the target was).
export function moveStep(steps: readonly AutomationStep[], fromId: string, toId: string): AutomationStep[] {
  const from = steps.findIndex((s) => s.id === fromId);
  const to = steps.findIndex((s) => s.id === toId);
  if (from === -1 || to === -1 || from === to) return [...steps];
  const next = [...steps];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}
