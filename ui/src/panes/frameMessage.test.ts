import { describe, expect, it } from "vitest";
import { parseFrameMessage } from "./frameMessage";

const synthesized =
  '{"method":"Page.screencastFrame","params":{"data":"/9j/4AAQSkZJRg==","sessionId":0,"metadata":{"offsetTop":0,"pageScaleFactor":1,"deviceWidth":1280,"deviceHeight":720}}}';
const fromChromium =
  '{"method":"Page.screencastFrame","params":{"data":"/9j/AAA+","metadata":{"offsetTop":0,"pageScaleFactor":1,"deviceWidth":800,"deviceHeight":600,"scrollOffsetX":0,"scrollOffsetY":0,"timestamp":1.5},"sessionId":7}}';

describe("parseFrameMessage", () => {
  it.each([
    ["a synthesized frame", synthesized],
    ["a remote browser's own frame", fromChromium],
    ["an empty image", '{"method":"Page.screencastFrame","params":{"data":"","sessionId":0}}'],
  ])("reads %s exactly as JSON.parse does", (_name, raw) => {
    expect(parseFrameMessage(raw)).toEqual(JSON.parse(raw));
  });

  it.each([
    ["another method", '{"method":"Page.frameNavigated","params":{"frame":{}}}'],
    ["members in another order", '{"params":{"data":"AAAA"},"method":"Page.screencastFrame"}'],
    ["an escape in the image", '{"method":"Page.screencastFrame","params":{"data":"AA\\/A","sessionId":0}}'],
    ["a second data member", '{"method":"Page.screencastFrame","params":{"data":"AAAA","data":"BBBB"}}'],
    ["a broken rest", '{"method":"Page.screencastFrame","params":{"data":"AAAA",'],
    ["an unterminated image", '{"method":"Page.screencastFrame","params":{"data":"AAAA'],
  ])("leaves %s to the parser", (_name, raw) => {
    expect(parseFrameMessage(raw)).toBeNull();
  });
});
