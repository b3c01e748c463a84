import { describe, expect, it } from "vitest";
import { GIVE_WAY_MS, InputLag, LATE_INPUT_MS, watchInputLag } from "./inputLag";

describe("InputLag", () => {
  it("counts the page as behind for a while after an input event it handled late", () => {
    const lag = new InputLag();
    lag.handled(100, 100 + LATE_INPUT_MS);
    expect(lag.behind(130)).toBe(false);
    lag.handled(200, 200 + LATE_INPUT_MS + 1);
    expect(lag.behind(231)).toBe(true);
    expect(lag.behind(231 + GIVE_WAY_MS - 1)).toBe(true);
    expect(lag.behind(231 + GIVE_WAY_MS)).toBe(false);
    // An input event on time does not end it early.
    lag.handled(240, 241);
    expect(lag.behind(300)).toBe(true);
  });

  it("watches keys and buttons on the target, before its other listeners, until stopped", () => {
    const lag = new InputLag();
    const target = document.createElement("div");
    document.body.appendChild(target);
    let now = 1000;
    const stop = watchInputLag(document, lag, () => now);
    const late = (type: string) => {
      const event = type.startsWith("key") ? new KeyboardEvent(type, { bubbles: true }) : new MouseEvent(type, { bubbles: true });
      Object.defineProperty(event, "timeStamp", { value: now - 200 });
      target.dispatchEvent(event);
    };
    for (const type of ["keydown", "keyup", "mousedown", "mouseup"]) {
      now += 1000;
      late(type);
      expect(lag.behind(now), type).toBe(true);
    }
    // A pointer move is not input that waits in line.
    now += 1000;
    late("mousemove");
    expect(lag.behind(now)).toBe(false);
    stop();
    late("keydown");
    expect(lag.behind(now)).toBe(false);
    target.remove();
  });
});
