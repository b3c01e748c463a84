// The API key screen, the remembered key, the credit balance and the logo.
export { ApiKeyScreen, type ApiKeyScreenProps } from "./ApiKeyScreen";
export { Logo, type LogoProps } from "./Logo";
export { rememberedKey } from "./rememberedKey";
export { useCreditBalance } from "./useCreditBalance";
