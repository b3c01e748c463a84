import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { Toolbar } from "../toolbar";
import { PopoverBox } from "./PopoverBox";
import { pressClosesPopover } from "./popoverToggle";
import type { PopupName } from "./types";

afterEach(cleanup);

const noop = () => {};

// The way the root uses the toolbar: one value says which popover is open; each popover sits in
// a container of its own and closes on presses outside it, and the toolbar's buttons toggle them.
function Host() {
  const [open, setOpen] = useState<PopupName | null>(null);
  const toggle = (name: PopupName) => setOpen((current) => (current === name ? null : name));
  const close = (name: PopupName) => setOpen((current) => (current === name ? null : current));
  return (
    <div>
      <Toolbar
        mode="browser"
        status="idle"
        currentUrl=""
        extracting={false}
        onNavigate={noop}
        onConnect={noop}
        onDisconnect={noop}
        onExtract={noop}
        onScreenshot={noop}
        onGoBack={noop}
        onGoForward={noop}
        onReload={noop}
        onSettingsClick={() => toggle("settings")}
        onActionsClick={() => toggle("actions")}
        settingsOpen={open === "settings"}
        actionsOpen={open === "actions"}
      />
      <PopoverBox name="settings" open={open} onDismiss={close}>
        {open === "settings" && <p>settings popover</p>}
      </PopoverBox>
      <PopoverBox name="actions" open={open} onDismiss={close}>
        {open === "actions" && <p>actions panel</p>}
      </PopoverBox>
      <p>elsewhere</p>
    </div>
  );
}

// A real press: pointerdown, then the click.
function press(element: Element) {
  fireEvent.pointerDown(element);
  fireEvent.click(element);
}

describe("closing the popover and the panel", () => {
  it("a click on the toggle of an open popover closes it instead of reopening it", () => {
    render(<Host />);
    const settings = screen.getByTitle("Settings");
    press(settings);
    expect(screen.queryByText("settings popover")).not.toBeNull();
    press(settings);
    expect(screen.queryByText("settings popover")).toBeNull();
    press(settings);
    expect(screen.queryByText("settings popover")).not.toBeNull();
  });

  it("a press inside stays open; a press outside closes; the other toggle switches over", () => {
    render(<Host />);
    press(screen.getByTitle("Settings"));
    press(screen.getByText("settings popover"));
    expect(screen.queryByText("settings popover")).not.toBeNull();
    press(screen.getByText("elsewhere"));
    expect(screen.queryByText("settings popover")).toBeNull();

    press(screen.getByTitle("Settings"));
    press(screen.getByTitle("AI Actions"));
    expect(screen.queryByText("settings popover")).toBeNull();
    expect(screen.queryByText("actions panel")).not.toBeNull();
    // A press on an icon inside the toggle counts as the toggle.
    press(screen.getByTitle("AI Actions").querySelector("svg")!);
    expect(screen.queryByText("actions panel")).toBeNull();
  });

  it("listens only while open and not after unmount", () => {
    const add = vi.spyOn(document, "addEventListener");
    const remove = vi.spyOn(document, "removeEventListener");
    const count = (spy: typeof add) => spy.mock.calls.filter(([type]) => type === "pointerdown").length;
    const listening = () => count(add) - count(remove);
    try {
      const { unmount } = render(<Host />);
      expect(listening()).toBe(0);
      act(() => press(screen.getByTitle("Settings")));
      expect(listening()).toBe(1);
      act(() => press(screen.getByTitle("Settings")));
      expect(listening()).toBe(0);
      act(() => press(screen.getByTitle("AI Actions")));
      expect(listening()).toBe(1);
      unmount();
      expect(listening()).toBe(0);
    } finally {
      add.mockRestore();
      remove.mockRestore();
    }
  });

  it("pressClosesPopover: a text node inside a toggle counts as the toggle", () => {
    document.body.innerHTML = '<button data-toggles="settings">Gear</button><div id="box"></div>';
    const text = document.querySelector("button")!.firstChild!;
    const box = document.getElementById("box");
    expect(pressClosesPopover(text, box, "settings")).toBe(false);
    expect(pressClosesPopover(text, box, "actions")).toBe(true);
    expect(pressClosesPopover(null, box, "settings")).toBe(true);
    document.body.innerHTML = "";
  });
});
