// What every MCP client test script shares: the SDK client, with a clear message when it is not
// installed, and its parts: all of them in order, or the one ZEREL_MCP_PART names, so that ctest can
// run the parts of one script side by side.
import assert from 'node:assert/strict';

export let Client, StdioClientTransport;
try {
  ({ Client } = await import('@modelcontextprotocol/sdk/client/index.js'));
  ({ StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js'));
} catch (error) {
  console.error('The MCP SDK is not installed; run scripts/install-deps.sh (npm install in editor/tests/mcp-client).');
  process.exit(1);
}

export function selectedParts(parts) {
  const only = process.env.ZEREL_MCP_PART;
  if (!only) return Object.entries(parts);
  assert.ok(only in parts, `no part named ${only}: ${Object.keys(parts).join(', ')}`);
  return [[only, parts[only]]];
}
