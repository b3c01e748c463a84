import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setNotificationSink, type Notification } from "../notifications";
import type { PaneHandle, PaneStatus } from "../shared";
import { usePanes } from "./usePanes";

const handle = (status: PaneStatus) => ({ status, disconnect: vi.fn(async () => {}) }) as unknown as PaneHandle;

let unregister: (() => void) | null = null;
afterEach(() => {
  unregister?.();
  unregister = null;
});

describe("the root's panes", () => {
  it("refuses a fifth pane with an info notification and leaves the list as it was", () => {
    const shown: Notification[] = [];
    unregister = setNotificationSink((n) => shown.push(n));
    const { result } = renderHook(() => usePanes());
    act(() => {
      for (let i = 0; i < 3; i++) result.current.add();
    });
    const four = result.current.panes;
    expect(four).toHaveLength(4);
    expect(shown).toEqual([]);
    act(() => result.current.add());
    expect(result.current.panes).toBe(four);
    expect(shown.map(({ text, type }) => ({ text, type }))).toEqual([{ text: "Maximum 4 panes", type: "info" }]);
  });

  it("keeps a pane's last handle when the pane leaves the page, and forgets it only when the pane is closed", () => {
    const { result } = renderHook(() => usePanes());
    const [first] = result.current.panes;
    const h = handle("connected");
    act(() => result.current.register(first.id, h));
    expect(result.current.activeHandle()).toBe(h);
    expect(result.current.anyInUse).toBe(true);
    // Unmounted for API mode or logout: it reports null, the entry stays.
    act(() => result.current.register(first.id, null));
    expect(result.current.handles.get(first.id)).toBe(h);

    act(() => result.current.add());
    const second = result.current.panes[1];
    act(() => result.current.close(first.id));
    expect(h.disconnect).toHaveBeenCalledTimes(1);
    expect(result.current.handles.has(first.id)).toBe(false);
    expect(result.current.handlesRef.current.has(first.id)).toBe(false);
    expect(result.current.panes).toEqual([second]);
    expect(result.current.activeId).toBe(second.id);
  });

  it("closes an idle pane without disconnecting it", () => {
    const { result } = renderHook(() => usePanes());
    act(() => result.current.add());
    const [a, b] = result.current.panes;
    const idle = handle("idle");
    act(() => result.current.register(b.id, idle));
    act(() => result.current.close(b.id));
    expect(idle.disconnect).not.toHaveBeenCalled();
    expect(result.current.panes).toEqual([a]);
  });

  it("applies operations that follow each other at once on top of each other", () => {
    const { result } = renderHook(() => usePanes());
    act(() => {
      result.current.add();
      result.current.add();
    });
    const [a, b, c] = result.current.panes.map((p) => p.id);
    act(() => {
      result.current.move(a, c);
      result.current.focus(a);
      result.current.close(b);
    });
    expect(result.current.panes.map((p) => p.id)).toEqual([c, a]);
    expect(result.current.activeId).toBe(a);
  });
});
