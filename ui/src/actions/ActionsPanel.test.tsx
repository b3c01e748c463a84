import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { ActionsPanel, type ActionsPanelProps } from "./ActionsPanel";

type FetchArgs = [string, RequestInit];
let fetchMock: ReturnType<typeof vi.fn<(...args: FetchArgs) => Promise<Response>>>;

beforeEach(() => {
  fetchMock = vi.fn(async () => new Response(JSON.stringify([{ content: "Page text", raw_content: "<p>", links: ["https://l/"] }]), { status: 200 }));
  vi.stubGlobal("fetch", fetchMock);
  window.__HARLOX_CONFIG__ = { apiUrl: "https://api.test/" };
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete window.__HARLOX_CONFIG__;
});

function setup(over: Partial<ActionsPanelProps> = {}) {
  const props: ActionsPanelProps = {
    visible: true,
    onClose: vi.fn(),
    apiKey: "key-123",
    currentUrl: "",
    onResultReady: vi.fn(),
    ...over,
  };
  const view = render(<ActionsPanel {...props} />);
  return { props, ...view };
}

const run = async () => {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: /Run Scrape/ }));
  });
};
const sentBody = (call = 0) => fetchMock.mock.calls[call][1].body as string;
const sentJson = (call = 0) => JSON.parse(sentBody(call)) as Record<string, unknown>;

describe("ActionsPanel run", () => {
  it("without a typed URL or a current page says so and sends nothing", async () => {
    setup();
    await run();
    expect(screen.getByRole("alert").textContent).toBe("Enter a URL to scrape");
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("scrapes the current page when nothing is typed, with the exact request, and hands the result over", async () => {
    const { props } = setup({ currentUrl: "https://current.test/page" });
    expect(screen.getByText("Using current page: https://current.test/page")).toBeTruthy();
    expect(screen.getByLabelText("Target URL").getAttribute("placeholder")).toBe("https://current.test/page");
    await run();
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe("https://api.test/v1/scrape");
    expect(init.method).toBe("POST");
    const headers = new Headers(init.headers);
    expect(headers.get("Content-Type")).toBe("application/json");
    expect(headers.get("Authorization")).toBe("Bearer key-123");
    expect(sentBody()).toBe('{"url":"https://current.test/page","return_format":"markdown","return_page_links":true}');
    expect(props.onResultReady).toHaveBeenCalledWith({ text: "Page text", html: "<p>", links: ["https://l/"] });
  });

  it("sends a typed URL of spaces unchanged, with the format and root selector of the scrape tab and the steps of the automate tab", async () => {
    setup({ currentUrl: "https://current.test/" });
    fireEvent.change(screen.getByLabelText("Target URL"), { target: { value: "  " } });
    expect(screen.queryByText(/Using current page/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Text" }));
    fireEvent.change(screen.getByLabelText(/Root Selector/), { target: { value: " #main " } });

    fireEvent.click(screen.getByRole("tab", { name: /Automate/ }));
    expect(screen.getByText("Add steps to execute before extracting content.")).toBeTruthy();
    const addStep = screen.getByRole("button", { name: "+ Add Step" });
    for (let i = 0; i < 5; i++) fireEvent.click(addStep);
    const rows = () => screen.getAllByTestId("step-row");
    const choose = (i: number, action: string) => fireEvent.change(within(rows()[i]).getByRole("combobox"), { target: { value: action } });
    const type = (i: number, placeholder: string, value: string) =>
      fireEvent.change(within(rows()[i]).getByPlaceholderText(placeholder), { target: { value } });

    type(0, "CSS selector", "#accept");
    choose(1, "Fill");
    type(1, "CSS selector", "input[name=q]");
    type(1, "Text value", "42");
    choose(2, "Wait");
    expect(within(rows()[2]).queryByPlaceholderText("CSS selector")).toBeNull(); // hidden, kept
    type(2, "ms", "1500");
    choose(3, "Evaluate");
    type(3, "JS code", "window.scrollTo(0, 1)");
    choose(4, "Screenshot");
    expect(within(rows()[4]).queryByRole("textbox")).toBeNull();
    expect(within(rows()[0]).getByTitle("Drag to reorder")).toBeTruthy();

    await run();
    expect(JSON.parse(sentBody())).toEqual({
      url: "  ",
      return_format: "text",
      return_page_links: true,
      root_selector: "#main",
      automation_scripts: [
        { Click: "#accept" },
        { Fill: { selector: "input[name=q]", value: "42" } },
        { Wait: 1500 },
        { Evaluate: "window.scrollTo(0, 1)" },
        { Screenshot: true },
      ],
    });
    expect(Object.keys(sentJson())).toEqual(["url", "return_format", "return_page_links", "root_selector", "automation_scripts"]);
  });

  it("removes a step and reorders steps by dragging the grip", async () => {
    setup({ currentUrl: "https://c/" });
    fireEvent.click(screen.getByRole("tab", { name: /Automate/ }));
    for (let i = 0; i < 3; i++) fireEvent.click(screen.getByRole("button", { name: "+ Add Step" }));
    const rows = () => screen.getAllByTestId("step-row");
    ["#a", "#b", "#c"].forEach((v, i) => fireEvent.change(within(rows()[i]).getByPlaceholderText("CSS selector"), { target: { value: v } }));
    fireEvent.dragStart(within(rows()[0]).getByTitle("Drag to reorder"));
    fireEvent.dragOver(rows()[2]);
    fireEvent.drop(rows()[2]);
    fireEvent.click(screen.getByRole("button", { name: "Remove step 1" }));
    await run();
    expect(sentJson().automation_scripts).toEqual([{ Click: "#c" }, { Click: "#a" }]);
  });

  it("shows an error status with the first 200 characters of the body, keeps the inputs and may run again", async () => {
    fetchMock.mockResolvedValueOnce(new Response("x".repeat(250), { status: 402 }));
    const { props } = setup();
    fireEvent.change(screen.getByLabelText("Target URL"), { target: { value: "https://t/" } });
    await run();
    expect(screen.getByRole("alert").textContent).toBe(`API error 402: ${"x".repeat(200)}`);
    expect(props.onResultReady).not.toHaveBeenCalled();
    expect(screen.getByLabelText<HTMLInputElement>("Target URL").value).toBe("https://t/");
    await run();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(props.onResultReady).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a network failure", () => Promise.reject(new TypeError("Load failed")), "Load failed"],
    ["a body that is not JSON", () => Promise.resolve(new Response("<html>", { status: 200 })), /JSON/],
  ])("shows the message of %s", async (_label, answer, message) => {
    fetchMock.mockImplementationOnce(answer);
    setup({ currentUrl: "https://c/" });
    await run();
    expect(screen.getByRole("alert").textContent).toMatch(message);
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it("is disabled while running, and a result arriving after the panel was hidden still reaches the root", async () => {
    let answer!: (r: Response) => void;
    fetchMock.mockImplementationOnce(() => new Promise((r) => (answer = r)));
    const { props, rerender } = setup({ currentUrl: "https://c/" });
    fireEvent.click(screen.getByRole("button", { name: /Run Scrape/ }));
    const busy = screen.getByRole<HTMLButtonElement>("button", { name: /Scraping\.\.\./ });
    expect(busy.disabled).toBe(true);
    fireEvent.click(busy);
    rerender(<ActionsPanel {...props} visible={false} />);
    expect(screen.queryByTestId("actions-panel")).toBeNull();
    await act(async () => answer(new Response('{"content":"late"}', { status: 200 })));
    expect(props.onResultReady).toHaveBeenCalledWith({ text: "late", html: "", links: [] });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    // Shown again: the inputs and tab stayed.
    rerender(<ActionsPanel {...props} visible />);
    expect(screen.getByRole("button", { name: /Run Scrape/ })).toBeTruthy();
  });

  it("closes through the root", () => {
    const { props } = setup();
    fireEvent.click(screen.getByLabelText("Close"));
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});
