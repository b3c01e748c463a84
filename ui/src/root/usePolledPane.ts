// The root's sampled copy of the active pane (see polling.ts). The sampler is started again
// whenever the active pane changes, with a first sample at once: the toolbar never offers the
// previous pane's controls for the new one. It stops with the root.

import { useEffect, useRef, useState, type RefObject } from "react";
import type { PaneHandle } from "../shared";
import { IDLE_SAMPLE, PaneSampler, type PaneSample } from "./polling";

export function usePolledPane(handles: RefObject<ReadonlyMap<string, PaneHandle>>, activeId: string): PaneSample {
  const [sample, setSample] = useState<PaneSample>(IDLE_SAMPLE);
  const current = useRef(sample);
  current.current = sample;
  useEffect(() => {
    const sampler = new PaneSampler(() => handles.current.get(activeId), setSample, current.current);
    sampler.tick();
    sampler.start();
    return () => sampler.stop();
  }, [handles, activeId]);
  return sample;
}
