// The top of the interface.
export { AppRoot } from "./AppRoot";
