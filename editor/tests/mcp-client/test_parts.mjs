// The parts of an MCP client test script: all of them in order, or the one ZEREL_MCP_PART names, so
// that ctest can run the parts of one script side by side.
import assert from 'node:assert/strict';

export function selectedParts(parts) {
  const only = process.env.ZEREL_MCP_PART;
  if (!only) return Object.entries(parts);
  assert.ok(only in parts, `no part named ${only}: ${Object.keys(parts).join(', ')}`);
  return [[only, parts[only]]];
}
