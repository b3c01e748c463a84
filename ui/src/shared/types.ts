// The records that more than one area of the interface passes around.

export type PaneStatus = "idle" | "connecting" | "connected" | "reconnecting" | "error";

export type AppMode = "browser" | "api";

// The popovers under the toolbar, at most one open at a time; the dialogs over the whole page.
export type PopupName = "settings" | "actions";
export type DialogName = "mcpSetup";

// One extraction: from a pane, an API result, or a collection item.
export interface ExtractedContent {
  text: string;
  html: string;
  links: string[];
}

// One entry of a pane's request log.
export interface NetworkEvent {
  url: string;
  resourceType: string;
  status: "loading" | "complete";
  statusCode?: number;
  timestamp: number;
}

export interface ConnectOptions {
  browser?: string;
  stealth?: number;
  country?: string;
}

// What a pane publishes to the root: its operations and its current state. The state members
// are read from the pane's session at the moment they are read, so a handle never goes stale;
// the pane publishes a new handle when `status`, `currentUrl` or `error` change (the frame count
// and the request log change too often to republish for).
export interface PaneHandle {
  // Completes with true when this call opened the pane's connection and enabled its page (false
  // when it failed, was given up, or another connect was under way).
  connect(apiKey: string, options: ConnectOptions): Promise<boolean>;
  disconnect(): Promise<void>;
  navigate(url: string): Promise<void>;
  extractContent(): Promise<ExtractedContent | null>;
  screenshot(): Promise<string | null>;
  // Fire-and-forget: nothing waits for the reply, failures are dropped.
  sendCdp(method: string, params?: Record<string, unknown>): void;
  // The toolbar's page commands, fire-and-forget like sendCdp. Back and forward move to the
  // neighbouring entry of the remote page's history (nothing when there is none).
  goBack(): void;
  goForward(): void;
  reload(): void;
  stop(): void;
  readonly status: PaneStatus;
  readonly currentUrl: string;
  readonly frameCount: number;
  readonly networkEvents: NetworkEvent[];
  readonly error: string;
}

export type NotificationType = "success" | "error" | "info";

export type Notify = (text: string, type?: NotificationType) => void;

// A saved page. The store adds `id` and `timestamp`; `screenshot` only for pages saved from a pane.
export interface CollectionItem {
  url: string;
  title: string;
  text: string;
  html: string;
  links: string[];
  screenshot?: string;
  id: string;
  timestamp: number;
}

export interface Collection {
  id: string;
  name: string;
  items: CollectionItem[];
  createdAt: number;
}
