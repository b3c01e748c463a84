// The interface's notification function. Any part of the interface may call `notify`; the
// mounted Toaster shows the record. With no Toaster mounted the notification is dropped.

import type { NotificationType } from "../shared";

export interface Notification {
  id: string;
  text: string;
  type: NotificationType;
}

type Sink = (notification: Notification) => void;

let sink: Sink | null = null;
let lastId = 0;

// A random version 4 UUID; a counter where the page offers no random UUIDs (never in the window,
// whose pages are a secure context), so ids stay unique either way.
function newId(): string {
  const c = typeof globalThis !== "undefined" ? globalThis.crypto : undefined;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return `notification-${++lastId}`;
}

export function notify(text: string, type: NotificationType = "success"): void {
  const target = sink;
  if (!target) return;
  target({ id: newId(), text, type });
}

// The Toaster registers itself while it is mounted; the returned function unregisters it (and
// only it: a newer Toaster that took over stays registered).
export function setNotificationSink(next: Sink): () => void {
  sink = next;
  return () => {
    if (sink === next) sink = null;
  };
}
