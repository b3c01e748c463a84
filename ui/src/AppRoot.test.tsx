import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import AppRoot from "./AppRoot";

afterEach(cleanup);

describe("AppRoot", () => {
  it("shows the product name as the page heading", () => {
    render(<AppRoot />);
    const heading = screen.getByRole("heading", { level: 1 });
    expect(heading.textContent).toBe("Harlox Browser");
  });

  it("paints its area with the surface colour and the main text colour", () => {
    const { container } = render(<AppRoot />);
    const root = container.firstElementChild as HTMLElement;
    expect(root.classList.contains("bg-surface")).toBe(true);
    expect(root.classList.contains("text-text")).toBe(true);
    expect(root.classList.contains("h-full")).toBe(true);
  });
});
