// The service's REST API: authenticated requests and the credit balance call.
export { apiFetch } from "./rest";
export { CREDITS_TIMEOUT_MS, creditsFromReply, requestCredits, withDeadline } from "./credits";
