import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { EMBLEM_PATH, Logo } from "./Logo";

afterEach(cleanup);

describe("Logo", () => {
  it("keeps the emblem inside the square 34..478", () => {
    // Arc commands carry radii and flags besides points; the points are what matter here.
    const points = EMBLEM_PATH.split(/(?=[MHVLAZ])/).flatMap((command) => {
      const args = command.slice(1).trim().split(/[\s,]+/).filter(Boolean).map(Number);
      return command[0] === "A" ? args.slice(5) : args;
    });
    expect(points.length).toBeGreaterThan(0);
    expect(Math.min(...points)).toBe(34);
    expect(Math.max(...points)).toBe(478);
  });

  it("bare: only the emblem in the text colour, on the emblem's own box", () => {
    const { container } = render(<Logo bare size={64} className="text-text-dim" />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("viewBox")).toBe("34 34 444 444");
    expect([svg.getAttribute("width"), svg.getAttribute("height")]).toEqual(["64", "64"]);
    expect(svg.getAttribute("class")).toBe("text-text-dim");
    expect(svg.querySelector("rect")).toBeNull();
    expect(svg.querySelector("path")!.getAttribute("fill")).toBe("currentColor");
  });

  it("framed: green on a black rounded square, clipped to the emblem's box; 24 px by default", () => {
    const { container } = render(
      <>
        <Logo />
        <Logo size={40} />
      </>,
    );
    const [small, large] = container.querySelectorAll("svg");
    expect(small.getAttribute("viewBox")).toBe("0 0 512 512");
    expect(small.getAttribute("width")).toBe("24");
    expect(large.getAttribute("width")).toBe("40");
    const square = small.querySelector(":scope > rect")!;
    expect([square.getAttribute("width"), square.getAttribute("rx"), square.getAttribute("fill")]).toEqual([
      "512",
      "40",
      "#000",
    ]);
    const path = small.querySelector("path")!;
    expect(path.getAttribute("fill")).toBe("#65CC54");
    const clip = path.getAttribute("clip-path")!.match(/^url\(#(.+)\)$/)![1];
    const box = small.querySelector(`clipPath[id="${clip}"] rect`)!;
    expect(["x", "y", "width", "height"].map((a) => box.getAttribute(a))).toEqual(["34", "34", "444", "444"]);
    // Two emblems on one page do not share a clip.
    expect(large.querySelector("clipPath")!.id).not.toBe(clip);
  });
});
