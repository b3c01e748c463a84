// The bar across the top of the main column.
export { Toolbar, type ToolbarProps } from "./Toolbar";
