export { frameTrace, type FrameTrace } from "./frameTrace";
