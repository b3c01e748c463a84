import { describe, expect, it } from "vitest";
import type { NetworkEvent } from "../shared";
import { REQUEST_LOG_LIMIT, logRequest, logResponse } from "./requestLog";

const request = (url: unknown, type?: unknown) => ({ request: { url }, ...(type === undefined ? {} : { type }) });

describe("the request log", () => {
  it("appends a loading entry with the request's URL, type and time", () => {
    expect(logRequest([], request("https://a.test/", "Document"), 1234)).toEqual([
      { url: "https://a.test/", resourceType: "Document", status: "loading", timestamp: 1234 },
    ]);
  });

  it.each([
    ["no type", request("https://a.test/x"), { url: "https://a.test/x", resourceType: "Other" }],
    ["no URL", { request: {}, type: "Script" }, { url: "", resourceType: "Script" }],
    ["a URL that is not text", request(42, "Image"), { url: "", resourceType: "Image" }],
  ])("fills in for %s", (_name, params, expected) => {
    expect(logRequest([], params, 0)[0]).toMatchObject(expected);
  });

  it("ignores events without a request", () => {
    const log: NetworkEvent[] = [];
    expect(logRequest(log, { type: "Document" }, 0)).toBe(log);
    expect(logRequest(log, null, 0)).toBe(log);
  });

  it("keeps the last 200 entries: the 201st drops the oldest", () => {
    let log: readonly NetworkEvent[] = [];
    for (let i = 0; i < REQUEST_LOG_LIMIT + 1; i++) log = logRequest(log, request(`https://a.test/${i}`), i);
    expect(log).toHaveLength(200);
    expect(log[0].url).toBe("https://a.test/1");
    expect(log[199].url).toBe("https://a.test/200");
    log = logRequest(log, request("https://a.test/next"), 0);
    expect(log).toHaveLength(200);
    expect(log[0].url).toBe("https://a.test/2");
  });

  it("completes every loading entry of the response's URL, and only those", () => {
    let log = logRequest([], request("https://a.test/same"), 1);
    log = logRequest(log, request("https://a.test/other"), 2);
    log = logRequest(log, request("https://a.test/same"), 3);
    const before = log;
    log = logResponse(log, { response: { url: "https://a.test/same", status: 404 } });
    expect(log.map((e) => [e.status, e.statusCode])).toEqual([
      ["complete", 404],
      ["loading", undefined],
      ["complete", 404],
    ]);
    expect(before[0].status).toBe("loading");
    // A second response for that URL finds nothing loading and changes nothing.
    expect(logResponse(log, { response: { url: "https://a.test/same", status: 200 } })).toBe(log);
  });

  it("completes without a status code when the response has none", () => {
    const log = logResponse(logRequest([], request(""), 0), { response: {} });
    expect(log[0]).toEqual({ url: "", resourceType: "Other", status: "complete", timestamp: 0 });
  });

  it("ignores responses without a response member", () => {
    const log = logRequest([], request("https://a.test/"), 0);
    expect(logResponse(log, { requestId: "1" })).toBe(log);
  });
});
