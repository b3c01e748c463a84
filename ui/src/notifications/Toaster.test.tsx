import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Toaster } from "./Toaster";
import { notify } from "./notify";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const shown = () => screen.queryAllByText(/^note /).map((n) => n.textContent);

describe("notify and the Toaster", () => {
  it("drops a notification while no Toaster is mounted", () => {
    notify("note early");
    render(<Toaster />);
    expect(shown()).toEqual([]);
    // The stack is absent while empty.
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("keeps the five newest, newest at the bottom", () => {
    render(<Toaster />);
    act(() => {
      for (let i = 1; i <= 6; i++) notify(`note ${i}`);
    });
    expect(shown()).toEqual(["note 2", "note 3", "note 4", "note 5", "note 6"]);
  });

  it("removes each notification 3,000 ms after it appeared", () => {
    render(<Toaster />);
    act(() => notify("note a"));
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    act(() => notify("note b"));
    act(() => {
      vi.advanceTimersByTime(1999);
    });
    expect(shown()).toEqual(["note a", "note b"]);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(shown()).toEqual(["note b"]);
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(shown()).toEqual([]);
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("closes one at once with its close button and cancels its timer", () => {
    render(<Toaster />);
    act(() => {
      notify("note a");
      notify("note b");
    });
    expect(vi.getTimerCount()).toBe(2);
    fireEvent.click(screen.getAllByRole("button", { name: "Dismiss" })[0]);
    expect(shown()).toEqual(["note b"]);
    expect(vi.getTimerCount()).toBe(1);
  });

  it("shows the type's icon and colours; success is the default type", () => {
    render(<Toaster />);
    act(() => {
      notify("note ok");
      notify("note bad", "error");
      notify("note fyi", "info");
    });
    const box = (text: string) => screen.getByText(text).parentElement as HTMLElement;
    expect(box("note ok").dataset.type).toBe("success");
    expect(box("note ok").querySelector("[aria-label=Success]")?.getAttribute("class")).toContain("text-accent");
    expect(box("note bad").dataset.type).toBe("error");
    expect(box("note bad").querySelector("[aria-label=Error]")?.getAttribute("class")).toContain("text-danger");
    expect(box("note fyi").dataset.type).toBe("info");
    expect(box("note fyi").querySelector("[aria-label=Info]")).not.toBeNull();
  });

  it("leaves no timer behind and drops later notifications once unmounted", () => {
    const { unmount } = render(<Toaster />);
    act(() => {
      notify("note a");
      notify("note b", "error");
    });
    expect(vi.getTimerCount()).toBe(2);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    notify("note late");
    expect(vi.getTimerCount()).toBe(0);
    render(<Toaster />);
    expect(shown()).toEqual([]);
  });

  it("keeps two notifications with the same text apart", () => {
    render(<Toaster />);
    act(() => {
      notify("note same");
      notify("note same");
    });
    expect(shown()).toEqual(["note same", "note same"]);
    fireEvent.click(screen.getAllByRole("button", { name: "Dismiss" })[1]);
    expect(shown()).toEqual(["note same"]);
  });
});
