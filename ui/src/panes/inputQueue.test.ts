import { describe, expect, it } from "vitest";
import { InputQueue, type InputEvent } from "./inputQueue";

function deferredSender() {
  const sent: InputEvent[] = [];
  const finish: Array<() => void> = [];
  const send = (e: InputEvent) =>
    new Promise<void>((resolve, reject) => {
      sent.push(e);
      finish.push(() => (e.params.fail ? reject(new Error("Not connected")) : resolve()));
    });
  return { sent, finish, send };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const key = (type: string, k: string): InputEvent => ({ method: "Input.dispatchKeyEvent", params: { type, key: k } });
const move = (x: number): InputEvent => ({ method: "Input.dispatchMouseEvent", params: { type: "mouseMoved", x, y: 0 } });
const press = (x: number): InputEvent => ({ method: "Input.dispatchMouseEvent", params: { type: "mousePressed", x, y: 0 } });

describe("InputQueue", () => {
  it("hands over each event only after the host has taken the one before", async () => {
    const s = deferredSender();
    const q = new InputQueue(s.send);
    q.push(key("keyDown", "a"));
    q.push(key("keyUp", "a"));
    q.push(key("keyDown", "b"));
    await settle();
    expect(s.sent.map((e) => `${String(e.params.key)}${String(e.params.type)}`)).toEqual(["akeyDown"]);
    s.finish[0]();
    await settle();
    expect(s.sent).toHaveLength(2);
    s.finish[1]();
    await settle();
    expect(s.sent.map((e) => `${String(e.params.key)}${String(e.params.type)}`)).toEqual(["akeyDown", "akeyUp", "bkeyDown"]);
  });

  it("goes on after a refused event", async () => {
    const s = deferredSender();
    const q = new InputQueue(s.send);
    q.push({ method: "Input.dispatchKeyEvent", params: { type: "keyDown", fail: true } });
    q.push(key("keyUp", "a"));
    await settle();
    s.finish[0]();
    await settle();
    expect(s.sent).toHaveLength(2);
  });

  it("replaces a waiting move by a newer one, but never a press", async () => {
    const s = deferredSender();
    const q = new InputQueue(s.send);
    q.push(move(1));
    q.push(move(2));
    q.push(move(3));
    q.push(press(4));
    q.push(move(5));
    q.push(move(6));
    await settle();
    expect(q.pending).toBe(3);
    for (let i = 0; i < 4; i++) {
      s.finish[i]?.();
      await settle();
    }
    expect(s.sent.map((e) => `${String(e.params.type)}@${String(e.params.x)}`)).toEqual([
      "mouseMoved@1",
      "mouseMoved@3",
      "mousePressed@4",
      "mouseMoved@6",
    ]);
  });

  it("sends nothing once closed", async () => {
    const s = deferredSender();
    const q = new InputQueue(s.send);
    q.push(key("keyDown", "a"));
    q.push(key("keyUp", "a"));
    q.close();
    q.push(key("keyDown", "b"));
    s.finish[0]();
    await settle();
    expect(s.sent).toHaveLength(1);
  });

  it("tells when everything pushed has been handed over", async () => {
    const s = deferredSender();
    const q = new InputQueue(s.send);
    await q.whenIdle();
    q.push(key("keyDown", "a"));
    q.push(key("keyUp", "a"));
    let idle = false;
    void q.whenIdle().then(() => (idle = true));
    s.finish[0]();
    await settle();
    expect(idle).toBe(false);
    s.finish[1]();
    await settle();
    expect(idle).toBe(true);
  });
});
