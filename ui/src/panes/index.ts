// The panes area: what the rest of the interface uses.
export { BrowserPane, type BrowserPaneProps } from "./BrowserPane";
export { PaneCanvas, isTypingInField, type PaneCanvasProps } from "./PaneCanvas";
export { PaneSession, type PaneState, type PaneSessionOptions } from "./PaneSession";
export { makePaneHandle } from "./paneHandle";
export { paneLabel } from "./paneLabel";
export { keyCodeFor } from "./keyCodes";
export { watchInputLag } from "./inputLag";
