// Counts the root's redraws (its commits). A benchmark build (`vite build --mode bench`) shows
// the count to the page as `window.__HARLOX_ROOT_RENDERS__`, so the window benchmark can check
// that streaming panes do not make the root redraw; other builds only keep it in this module.

declare global {
  interface Window {
    __HARLOX_ROOT_RENDERS__?: number;
  }
}

let renders = 0;

export function countRootRender(): void {
  renders += 1;
  if (import.meta.env.MODE === "bench") window.__HARLOX_ROOT_RENDERS__ = renders;
}

export function rootRenderCount(): number {
  return renders;
}
