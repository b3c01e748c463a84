// The notification stack in the bottom right corner. While mounted it receives every `notify`;
// when it leaves the page it stops accepting them and cancels its timers.

import { useEffect, useRef, useState } from "react";
import { CircleCheck, CircleX, Info, X } from "lucide-react";
import type { NotificationType } from "../shared";
import { setNotificationSink, type Notification } from "./notify";
import { ToastStack } from "./toastStack";

// The tints are translucent over a blurred backdrop; where the web view draws no blur (no
// compositing) they sit on the surface instead, so that nothing behind shows through.
const looks: Record<NotificationType, { box: string; icon: string }> = {
  success: { box: "border-accent/30 bg-accent/10 no-compositing:bg-tint-accent", icon: "text-accent" },
  error: { box: "border-danger/30 bg-danger/10 no-compositing:bg-tint-danger", icon: "text-danger" },
  info: { box: "border-border-active bg-surface-alt", icon: "text-text-secondary" },
};

function ToastIcon({ type }: { type: NotificationType }) {
  const className = `mt-px shrink-0 ${looks[type].icon}`;
  if (type === "error") return <CircleX size={16} className={className} aria-label="Error" />;
  if (type === "info") return <Info size={16} className={className} aria-label="Info" />;
  return <CircleCheck size={16} className={className} aria-label="Success" />;
}

export function Toaster() {
  const [items, setItems] = useState<readonly Notification[]>([]);
  const stack = useRef<ToastStack | null>(null);

  useEffect(() => {
    const own = new ToastStack(setItems);
    stack.current = own;
    const unregister = setNotificationSink((n) => own.add(n));
    return () => {
      unregister();
      own.close();
      if (stack.current === own) stack.current = null;
    };
  }, []);

  if (items.length === 0) return null;
  return (
    <div
      className="pointer-events-none fixed bottom-4 right-4 z-[9999] flex max-w-sm flex-col gap-2"
      role="status"
      aria-live="polite"
    >
      {items.map((n) => (
        <div
          key={n.id}
          data-type={n.type}
          className={`animate-slide-up pointer-events-auto flex items-start gap-2.5 rounded-lg border px-3 py-2.5 text-[13px] text-text shadow-lg shadow-black/40 backdrop-blur-sm ${looks[n.type].box}`}
        >
          <ToastIcon type={n.type} />
          <span className="min-w-0 flex-1 break-words">{n.text}</span>
          <button
            type="button"
            className="btn-icon-close -m-0.5 shrink-0"
            aria-label="Dismiss"
            onClick={() => stack.current?.dismiss(n.id)}
          >
            <X size={12} />
          </button>
        </div>
      ))}
    </div>
  );
}
