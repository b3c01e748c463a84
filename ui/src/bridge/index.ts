// The page bridge: the native commands and events, typed (host.ts). The raw bridge stays behind
// host.ts.
export * from "./host";
