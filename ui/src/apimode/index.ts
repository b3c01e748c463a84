export { ApiModePanel, type ApiModePanelProps } from "./ApiModePanel";
export { FormatPicker, type FormatPickerProps } from "./FormatPicker";
export { apiModes, apiModeLabel, returnFormats, type ApiMode, type ReturnFormat } from "./modes";
export { buildApiResult, buildRequestBody, pageList, saveTitle, type ApiResultSummary } from "./apiMode";
