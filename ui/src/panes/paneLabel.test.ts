import { describe, expect, it } from "vitest";
import { paneLabel } from "./paneLabel";

describe("paneLabel", () => {
  it.each([
    ["https://shop.example.com:8443/cart/1", "shop.example.com:8443"],
    ["http://a.test/", "a.test"],
    ["https://a.test", "a.test"],
    ["HTTPS://A.test/x", "HTTPS:"],
    ["about:blank", "about:blank"],
    ["data:text/html,<p>x</p>", "data:text"],
  ])("%s shows %s", (url, label) => {
    expect(paneLabel(url, "0123abcd-0000-4000-8000-000000000000")).toBe(label);
  });

  it("names a pane without a URL by the start of its id", () => {
    expect(paneLabel("", "9f3c1e22-aaaa-4bbb-8ccc-dddddddddddd")).toBe("Pane 9f3c");
  });
});
