// The pulsing dots (the style sheet's `animate-pulse-subtle`) step a few times a second, and each
// step is a repaint. A CSS animation keeps its own clock from the moment its element takes the
// class, so dots that appear at different times (panes that connect one after the other, the
// footer's "Live") would step at different moments, each step a repaint of its own. As each pulse
// starts it is put on the page's one clock (its start at the document timeline's origin): every
// dot then steps in the same frame, whenever it appeared.

export const PULSE_ANIMATION = "pulse-subtle";

export function keepPulsesInStep(doc: Document): () => void {
  const onStart = (event: AnimationEvent) => {
    if (event.animationName !== PULSE_ANIMATION || !(event.target instanceof Element)) return;
    for (const animation of event.target.getAnimations()) {
      if ((animation as CSSAnimation).animationName === PULSE_ANIMATION) animation.startTime = 0;
    }
  };
  doc.addEventListener("animationstart", onStart, true);
  return () => doc.removeEventListener("animationstart", onStart, true);
}
