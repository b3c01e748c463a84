// Without accelerated compositing (the window's choice where there is no GPU) the web view draws
// no backdrop blur, and what lies behind a translucent layer (a notification, the connecting
// overlay) would show through it sharp. The shell says whether it composites; the root element
// then carries NO_COMPOSITING_CLASS, and the style sheet's `no-compositing:` variant gives those
// layers an opaque background. Where the shell says nothing (the development server in a
// browser), the page keeps its look.

export const NO_COMPOSITING_CLASS = "no-compositing";

export function markCompositing(root: Element, config: { compositing?: boolean } | undefined): void {
  root.classList.toggle(NO_COMPOSITING_CLASS, config?.compositing === false);
}
