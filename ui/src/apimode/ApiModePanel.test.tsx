import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ApiModePanel, TRANSFORM_FILE_TYPES, type ApiModePanelProps } from "./ApiModePanel";

vi.mock("../notifications/notify", () => ({ notify: vi.fn() }));
import { notify } from "../notifications";

type FetchArgs = [string, RequestInit];
let fetchMock: ReturnType<typeof vi.fn<(...args: FetchArgs) => Promise<Response>>>;
const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status });

beforeEach(() => {
  vi.clearAllMocks();
  fetchMock = vi.fn(async () => json([{ url: "https://a.test/", content: "Hello", links: ["https://a.test/", "https://b.test/"] }]));
  vi.stubGlobal("fetch", fetchMock);
  window.__HARLOX_CONFIG__ = { apiUrl: "https://api.test" };
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete window.__HARLOX_CONFIG__;
});

function setup() {
  const props: ApiModePanelProps = { apiKey: "sk-1", onResultReady: vi.fn(), onSave: vi.fn() };
  return { props, ...render(<ApiModePanel {...props} />) };
}

const tab = (name: string) => fireEvent.click(screen.getByRole("tab", { name }));
const type = (label: RegExp | string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const runButton = () => screen.getByRole<HTMLButtonElement>("button", { name: /^(Run |Running)/ });
const run = () =>
  act(async () => {
    fireEvent.click(runButton());
  });
const call = (i = 0) => {
  const [url, init] = fetchMock.mock.calls[i];
  return { url, init, headers: new Headers(init.headers), body: init.body };
};

describe("ApiModePanel requests", () => {
  it("scrape: the exact request, the result handed over, the notification and the summary", async () => {
    const { props } = setup();
    expect(runButton().textContent).toBe("Run Scrape");
    type("URL", "  https://a.test/  ");
    type(/Root Selector/, " article ");
    fireEvent.click(screen.getByRole("button", { name: "Html" }));
    await run();
    const { url, init, headers, body } = call();
    expect(url).toBe("https://api.test/v1/scrape");
    expect(init.method).toBe("POST");
    expect(headers.get("Content-Type")).toBe("application/json");
    expect(headers.get("Authorization")).toBe("Bearer sk-1");
    expect(body).toBe('{"url":"https://a.test/","return_format":"html","return_page_links":true,"root_selector":"article"}');
    expect(props.onResultReady).toHaveBeenCalledWith({ text: "Hello", html: "", links: ["https://a.test/", "https://b.test/"] });
    expect(notify).toHaveBeenCalledWith("Scrape complete: 1 page, 2 links");
    expect(screen.getByTestId("api-summary").textContent).toBe("Complete1 page2 links0KB textSave to Collection");
  });

  it("crawl and links share the page limit; typed numbers are applied and shown at once", async () => {
    setup();
    tab("Crawl");
    type("URL", "https://a.test");
    type("Page Limit", "5000");
    type("Depth", "");
    expect(screen.getByLabelText<HTMLInputElement>("Depth").value).toBe("0");
    await run();
    expect(call(0).body).toBe('{"url":"https://a.test","return_format":"markdown","return_page_links":true,"limit":5000,"depth":0}');

    tab("Links");
    expect(screen.getByLabelText<HTMLInputElement>("Page Limit").value).toBe("5000");
    type("Page Limit", "-3");
    expect(screen.getByLabelText<HTMLInputElement>("Page Limit").value).toBe("1");
    await run();
    expect(call(1).url).toBe("https://api.test/v1/links");
    expect(call(1).body).toBe('{"url":"https://a.test","return_format":"markdown","limit":1}');
  });

  it("search: the query is required (even with a URL), results are held at 100, Enter runs", async () => {
    setup();
    tab("Search");
    const query = screen.getByPlaceholderText("What are you looking for?");
    expect(document.activeElement).toBe(query);
    expect(screen.getByText("(optional)")).toBeTruthy();
    type(/URL Filter/, "docs.test");
    await run();
    expect(notify).toHaveBeenCalledWith("Enter a search query", "error");
    expect(fetchMock).not.toHaveBeenCalled();

    type("Number of Results", "500");
    expect(screen.getByLabelText<HTMLInputElement>("Number of Results").value).toBe("100");
    fireEvent.change(query, { target: { value: " rust async " } });
    await act(async () => {
      fireEvent.keyDown(query, { key: "Enter" });
    });
    expect(call().url).toBe("https://api.test/v1/search");
    expect(call().body).toBe('{"search":"rust async","num":100,"return_format":"markdown","url":"docs.test"}');
  });

  it("screenshot sends only the URL and offers no format; Enter in the URL field runs", async () => {
    fetchMock.mockResolvedValueOnce(json([{ data: "iVBOR" }]));
    const { props } = setup();
    tab("Screenshot");
    expect(screen.queryByText("Return Format")).toBeNull();
    type("URL", "https://shot.test");
    await act(async () => {
      fireEvent.keyDown(screen.getByLabelText("URL"), { key: "Enter" });
    });
    expect(call().body).toBe('{"url":"https://shot.test"}');
    expect(props.onResultReady).toHaveBeenCalledWith({ text: "Screenshot captured for https://shot.test", html: "", links: [] });
  });

  it("validates in order and sends nothing: no URL, blank paste", async () => {
    setup();
    await run();
    expect(notify).toHaveBeenLastCalledWith("Enter a URL", "error");
    tab("Transform");
    type("Or paste content directly", "   ");
    await run();
    expect(notify).toHaveBeenLastCalledWith("Upload a file or paste content to transform", "error");
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("transform of pasted content sends JSON without a URL", async () => {
    setup();
    tab("Transform");
    type("Or paste content directly", "  <h1>Hi</h1> ");
    await run();
    expect(call().url).toBe("https://api.test/v1/transform");
    expect(call().body).toBe('{"data":"<h1>Hi</h1>","return_format":"markdown"}');
  });

  it("transform of a file sends a multipart form with only the Authorization header, and the file can be removed and chosen again", async () => {
    setup();
    tab("Transform");
    type("Or paste content directly", "pasted text");
    const input = screen.getByTestId<HTMLInputElement>("transform-file-input");
    expect(input.accept).toBe(TRANSFORM_FILE_TYPES);
    const file = new File(["a,b\n1,2\n".repeat(300)], "table.csv", { type: "text/csv" });
    fireEvent.change(input, { target: { files: [file] } });
    expect(screen.getByTestId("chosen-file").textContent).toContain("table.csv");
    expect(screen.getByTestId("chosen-file").textContent).toContain(`${(file.size / 1024).toFixed(1)}KB`);
    expect(screen.queryByLabelText("Or paste content directly")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Text" }));
    type(/URL Filter/, " https://docs.test ");
    await run();
    const { url, headers, body } = call();
    expect(url).toBe("https://api.test/v1/transform");
    expect([...headers.keys()]).toEqual(["authorization"]);
    expect(headers.get("Authorization")).toBe("Bearer sk-1");
    expect(body).toBeInstanceOf(FormData);
    const form = body as FormData;
    expect([...form.keys()]).toEqual(["file", "return_format", "url"]);
    expect((form.get("file") as File).name).toBe("table.csv");
    expect(form.get("return_format")).toBe("text");
    expect(form.get("url")).toBe("https://docs.test");

    fireEvent.click(screen.getByLabelText("Remove file"));
    expect(input.value).toBe("");
    // Choosing emptied the paste box.
    expect(screen.getByLabelText<HTMLTextAreaElement>("Or paste content directly").value).toBe("");
  });

  it("a dropped file is taken, whatever its type", () => {
    setup();
    tab("Transform");
    const zone = screen.getByTestId("drop-zone");
    fireEvent.dragOver(zone);
    expect(zone.className).toContain("border-accent");
    fireEvent.drop(zone, { dataTransfer: { files: [new File(["x"], "photo.png"), new File(["y"], "b.txt")] } });
    expect(screen.getByTestId("chosen-file").textContent).toContain("photo.png");
  });
});

describe("ApiModePanel failures", () => {
  it.each([
    ["an error status", () => Promise.resolve(new Response("e".repeat(300), { status: 429 })), `API error: 429 ${"e".repeat(200)}`],
    ["a network failure", () => Promise.reject(new TypeError("Load failed")), "Request failed: Load failed"],
    ["a failure without a message", () => Promise.reject(new Error("")), "Request failed: Unknown error"],
    ["an answer that is not JSON", () => Promise.resolve(new Response("<html>", { status: 200 })), /^Request failed: .*JSON/],
  ])("%s", async (_label, answer, text) => {
    const { props } = setup();
    type("URL", "https://a.test");
    await run(); // a first run leaves a summary
    fetchMock.mockImplementationOnce(answer);
    await run();
    const [message, kind] = vi.mocked(notify).mock.calls.at(-1)!;
    expect(message).toMatch(text);
    expect(kind).toBe("error");
    expect(screen.queryByTestId("api-summary")).toBeNull();
    expect(props.onResultReady).toHaveBeenCalledTimes(1);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(runButton().disabled).toBe(false);
  });
});

describe("ApiModePanel runs and saves", () => {
  it("runs one at a time; the notification names the mode the run started in", async () => {
    let answer!: (r: Response) => void;
    fetchMock.mockImplementationOnce(() => new Promise((r) => (answer = r)));
    setup();
    type("URL", "https://a.test");
    fireEvent.click(runButton());
    expect(runButton().textContent).toBe("Running...");
    expect(runButton().disabled).toBe(true);
    fireEvent.keyDown(screen.getByLabelText("URL"), { key: "Enter" });
    tab("Crawl");
    await act(async () => answer(json({ content: "x" })));
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(notify).toHaveBeenCalledWith("Scrape complete: 1 page, 0 links");
    expect(runButton().textContent).toBe("Run Crawl");
  });

  it("Save to Collection hands over the run's own content, titled by the mode shown now", async () => {
    const { props } = setup();
    type("URL", "https://docs.test/guide/x");
    await run();
    const content = vi.mocked(props.onResultReady).mock.calls[0][0];
    tab("Crawl");
    fireEvent.click(screen.getByRole("button", { name: /Save to Collection/ }));
    expect(props.onSave).toHaveBeenCalledWith("https://docs.test/guide/x", "Crawl: docs.test", content);
    expect(vi.mocked(props.onSave).mock.calls[0][2]).toEqual({ text: "Hello", html: "", links: ["https://a.test/", "https://b.test/"] });
  });

  it("a search saved without a URL is titled by its query", async () => {
    const { props } = setup();
    tab("Search");
    type("Search Query", "cats/dogs");
    await run();
    fireEvent.click(screen.getByRole("button", { name: /Save to Collection/ }));
    expect(vi.mocked(props.onSave).mock.calls[0].slice(0, 2)).toEqual(["cats/dogs", "Search: cats"]);
  });

  it("a run still under way when the panel goes still delivers its result and notification", async () => {
    let answer!: (r: Response) => void;
    fetchMock.mockImplementationOnce(() => new Promise((r) => (answer = r)));
    const { props, unmount } = setup();
    type("URL", "https://a.test");
    fireEvent.click(runButton());
    unmount();
    await act(async () => answer(json([])));
    expect(props.onResultReady).toHaveBeenCalledWith({ text: "", html: "", links: [] });
    expect(notify).toHaveBeenCalledWith("Scrape complete: 0 pages, 0 links");
  });
});
