import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { Collection } from "../shared";
import { SaveControl, type SaveControlProps } from "./SaveControl";

afterEach(cleanup);

const collections: Collection[] = [
  { id: "a", name: "shop", items: [], createdAt: 1 },
  { id: "b", name: "Research", items: [{ url: "u", title: "t", text: "", html: "", links: [], id: "i", timestamp: 1 }], createdAt: 2 },
];

function setup(over: Partial<SaveControlProps> = {}) {
  const props: SaveControlProps = { collections, activeCollectionId: "b", saving: false, onSave: vi.fn(), onSaveToNewCollection: vi.fn(), ...over };
  return { props, ...render(<SaveControl {...props} />) };
}

describe("SaveControl", () => {
  it.each([
    [{}, 'Save to "Research"'],
    [{ activeCollectionId: null }, "Save"],
    [{ activeCollectionId: "gone" }, 'Save to "Collection"'],
    [{ saving: true }, "Saving..."],
  ])("labels itself for %j as %j", (over, label) => {
    setup(over);
    expect(screen.getByTestId("save-control").textContent).toBe(label);
  });

  it("saves to the active collection with the main part, and to a chosen or new one from the menu", () => {
    const { props } = setup();
    fireEvent.click(screen.getByText('Save to "Research"'));
    expect(props.onSave).toHaveBeenLastCalledWith();
    fireEvent.click(screen.getByLabelText("Save to collection"));
    const entries = screen.getAllByRole("menuitem");
    expect(entries.map((e) => e.textContent)).toEqual(["Sshop0", "RResearch1", "New collection"]);
    expect(entries[1].className).toContain("text-accent");
    fireEvent.click(entries[0]);
    expect(props.onSave).toHaveBeenLastCalledWith("a");
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(screen.getByLabelText("Save to collection"));
    fireEvent.click(screen.getByText("New collection"));
    expect(props.onSaveToNewCollection).toHaveBeenCalledTimes(1);
  });

  it("closes the menu on a press outside, not inside; the arrow toggles it; both parts are disabled while saving", () => {
    const { rerender, props } = setup();
    const arrow = screen.getByLabelText("Save to collection");
    fireEvent.click(arrow);
    fireEvent.pointerDown(screen.getByText("Save to"));
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(arrow);
    fireEvent.click(arrow);
    expect(screen.queryByRole("menu")).toBeNull();

    rerender(<SaveControl {...props} saving />);
    for (const b of screen.getAllByRole("button")) expect((b as HTMLButtonElement).disabled).toBe(true);
  });
});
