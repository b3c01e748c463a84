// The notification stack: `notify` from anywhere, shown by the mounted `Toaster`.
export { notify, setNotificationSink, type Notification } from "./notify";
export { Toaster } from "./Toaster";
