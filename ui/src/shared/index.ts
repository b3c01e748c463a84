// What more than one area of the interface uses: the records they pass around and the page's
// compositing mark.
export * from "./types";
export { markCompositing } from "./compositing";
