// What more than one area of the interface uses: the records they pass around, the page's
// compositing mark, one clock for the pulsing dots, closing popovers on outside presses, texts
// that change often without a new layout, and the pieces the panels share.
export * from "./types";
export { markCompositing } from "./compositing";
export { keepPulsesInStep } from "./pulseClock";
export { pressClosesPopover, toggleMarker, useDismissOnOutsidePress } from "./popoverToggle";
export { PopoverBox, type PopoverBoxProps } from "./PopoverBox";
export { TabBar, type TabBarProps, type TabSpec } from "./TabBar";
export { LabelledInput, type LabelledInputProps } from "./LabelledInput";
export { ToolbarButton, type ToolbarButtonProps } from "./ToolbarButton";
export { SteadyText, type SteadyTextProps } from "./SteadyText";
export { Throttle, steadyShape } from "./steadyText";
