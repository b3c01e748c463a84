export { ActionsPanel, type ActionsPanelProps } from "./ActionsPanel";
export { automationStepTypes, buildScrapeBody, parseScrapeResult, stepValue, type AutomationStep, type StepAction } from "./steps";
export { runScrape } from "./scrape";
