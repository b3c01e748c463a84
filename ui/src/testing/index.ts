// Test doubles and fixtures for the interface's tests. Only tests import this folder: nothing of
// it is part of the built page.
export { FakeBridge, type RecordedCall } from "./fakeBridge";
export { FakeRemote, flushPromises, type Answer, type SentCommand } from "./fakeRemote";
export { MemoryStorage, clock, sequence } from "./testStorage";
