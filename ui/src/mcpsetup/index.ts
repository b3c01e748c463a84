export { McpSetupDialog, type McpSetupDialogProps } from "./McpSetupDialog";
export { buildMcpConfig, configLocationFor, executablePathFor, guessOs, maskApiKey, mcpClients, operatingSystems, type McpClientId, type OsId } from "./mcpConfig";
