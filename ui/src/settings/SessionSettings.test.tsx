import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { SessionSettings, type SessionSettingsProps } from "./SessionSettings";
import { StealthMeter } from "./StealthMeter";
import { browserEngines, countryGroups, stealthLevels } from "./options";

afterEach(cleanup);

function renderSettings(overrides: Partial<SessionSettingsProps> = {}) {
  const props: SessionSettingsProps = {
    visible: true,
    onClose: vi.fn(),
    browser: "chrome-h",
    onBrowserChange: vi.fn(),
    stealth: 2,
    onStealthChange: vi.fn(),
    country: "",
    onCountryChange: vi.fn(),
    ...overrides,
  };
  render(<SessionSettings {...props} />);
  return props;
}

// [filled, colour class] of each bar of a meter.
function bars(meter: HTMLElement) {
  return [...meter.querySelectorAll<HTMLElement>("[data-bar]")].map((bar) => ({
    filled: bar.dataset.filled === "true",
    colour: [...bar.classList].find((c) => c.startsWith("bg-")),
    height: bar.style.height,
  }));
}

describe("the option tables", () => {
  it("offer the engines and levels in order", () => {
    expect(browserEngines.map((e) => `${e.value}=${e.label}`)).toEqual([
      "chrome-h=Chrome Headless",
      "chrome=Chrome",
      "chrome-new=Chrome (New)",
      "chrome-headless-shell=Headless",
      "firefox=Firefox",
      "zuno=Zuno (Harlox)",
    ]);
    expect(stealthLevels).toEqual([
      { value: 1, label: "Basic", desc: "Standard headers and fingerprints" },
      { value: 2, label: "Enhanced", desc: "Advanced anti-detection with proxy rotation" },
      { value: 3, label: "Maximum", desc: "Full stealth with captcha solving" },
    ]);
  });

  it("hold 139 countries in seven groups, each an upper-case two-letter code", () => {
    expect(countryGroups.map((g) => [g.label, g.countries.length])).toEqual([
      ["North America", 16],
      ["South America", 12],
      ["Europe", 42],
      ["Asia Pacific", 23],
      ["Middle East", 15],
      ["Africa", 25],
      ["Central Asia", 6],
    ]);
    const all = countryGroups.flatMap((g) => g.countries);
    expect(all).toHaveLength(139);
    expect(new Set(all.map((c) => c.value)).size).toBe(139);
    for (const c of all) expect(c.value).toMatch(/^[A-Z]{2}$/);
    // Names with spaces and the first and last of the tables survive the compact form.
    expect(all[0]).toEqual({ value: "US", label: "United States" });
    expect(all.find((c) => c.value === "BA")?.label).toBe("Bosnia and Herzegovina");
    expect(all.find((c) => c.value === "CI")?.label).toBe("Ivory Coast");
    expect(all[138]).toEqual({ value: "MN", label: "Mongolia" });
  });
});

describe("SessionSettings", () => {
  it("is not on the page while not visible", () => {
    renderSettings({ visible: false });
    expect(screen.queryByText("Session Settings")).toBeNull();
  });

  it("shows the defaults: Chrome Headless, Enhanced marked with two accent bars, automatic location", () => {
    renderSettings();
    expect(screen.getByText("Session Settings")).toBeTruthy();
    const browser = screen.getByLabelText<HTMLSelectElement>("Browser");
    expect(browser.selectedOptions[0].textContent).toBe("Chrome Headless");
    expect([...browser.options].map((o) => o.value)).toEqual(browserEngines.map((e) => e.value));

    const enhanced = screen.getByRole("button", { name: /Enhanced/ });
    expect(enhanced.getAttribute("aria-pressed")).toBe("true");
    expect(enhanced.className).toContain("border-accent");
    expect(enhanced.className).toContain("bg-accent/10");
    expect(bars(within(enhanced).getByTestId("stealth-meter"))).toEqual([
      { filled: true, colour: "bg-accent", height: "9px" },
      { filled: true, colour: "bg-accent", height: "12px" },
      { filled: false, colour: "bg-border", height: "15px" },
    ]);

    const country = screen.getByLabelText<HTMLSelectElement>("Geo Location");
    expect(country.selectedOptions[0].textContent).toBe("Auto (best available)");
    expect(country.options[0].value).toBe("");
    expect([...country.querySelectorAll("optgroup")].map((g) => g.label)).toEqual(countryGroups.map((g) => g.label));
    expect(country.options).toHaveLength(140);
  });

  it("marks level 3 with three accent bars and draws the other meters dim", () => {
    renderSettings({ stealth: 3 });
    const meter = (name: string) => bars(within(screen.getByRole("button", { name: new RegExp(name) })).getByTestId("stealth-meter"));
    expect(meter("Maximum").map((b) => b.colour)).toEqual(["bg-accent", "bg-accent", "bg-accent"]);
    expect(meter("Basic").map((b) => b.colour)).toEqual(["bg-text-dim", "bg-border", "bg-border"]);
    expect(meter("Enhanced").map((b) => b.colour)).toEqual(["bg-text-dim", "bg-text-dim", "bg-border"]);
  });

  it("hands every choice to the root and stays open", () => {
    const props = renderSettings();
    fireEvent.change(screen.getByLabelText("Browser"), { target: { value: "firefox" } });
    fireEvent.click(screen.getByRole("button", { name: /Maximum/ }));
    fireEvent.change(screen.getByLabelText("Geo Location"), { target: { value: "GB" } });
    fireEvent.change(screen.getByLabelText("Geo Location"), { target: { value: "" } });
    expect(props.onBrowserChange).toHaveBeenCalledWith("firefox");
    expect(props.onStealthChange).toHaveBeenCalledWith(3);
    expect(props.onCountryChange).toHaveBeenNthCalledWith(1, "GB");
    expect(props.onCountryChange).toHaveBeenNthCalledWith(2, "");
    expect(props.onClose).not.toHaveBeenCalled();
    expect(screen.getByText("Session Settings")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});

describe("StealthMeter", () => {
  it.each([
    [1, false, ["bg-text-dim", "bg-border", "bg-border"]],
    [2, true, ["bg-accent", "bg-accent", "bg-border"]],
    [3, false, ["bg-text-dim", "bg-text-dim", "bg-text-dim"]],
  ])("level %d, active %s", (level, active, colours) => {
    const { container } = render(<StealthMeter level={level} active={active} />);
    expect(bars(container.firstElementChild as HTMLElement).map((b) => b.colour)).toEqual(colours);
  });
});
