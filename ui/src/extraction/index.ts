export { ExtractionPanel, type ExtractionPanelProps } from "./ExtractionPanel";
export { copyText } from "./clipboard";
export type { ExtractionTab } from "./extraction";
export { resultReadyText } from "./handover";
