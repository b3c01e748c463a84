// The PaneHandle that a pane publishes to the root: the session's operations, and its state read
// at the moment the root reads it.

import type { NetworkEvent, PaneHandle } from "../shared";
import type { PaneSession } from "./PaneSession";

export function makePaneHandle(session: PaneSession): PaneHandle {
  return {
    connect: (apiKey, options) => session.connect(apiKey, options),
    disconnect: () => session.disconnect(),
    navigate: (url) => session.navigate(url),
    extractContent: () => session.extractContent(),
    screenshot: () => session.screenshot(),
    sendCdp: (method, params) => {
      void session.sendCdp(method, params);
    },
    goBack: () => {
      void session.goBack();
    },
    goForward: () => {
      void session.goForward();
    },
    reload: () => session.reload(),
    stop: () => session.stop(),
    get status() {
      return session.getSnapshot().status;
    },
    get currentUrl() {
      return session.getSnapshot().currentUrl;
    },
    get frameCount() {
      return session.getSnapshot().frameCount;
    },
    get networkEvents() {
      return session.getSnapshot().networkEvents as NetworkEvent[];
    },
    get error() {
      return session.getSnapshot().error;
    },
  };
}
