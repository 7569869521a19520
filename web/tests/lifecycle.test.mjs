// Ctrl+C stops the stage however soon it comes: right after the URL is printed, the listener
// may not have started yet, and a stop lost then left the stage running for ever.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startStage } from './stage.mjs';

test('Ctrl+C right after the URL stops the stage', async () => {
  for (let i = 0; i < 30; i++) {
    const stage = await startStage();
    assert.equal(await stage.stop(), 0, stage.output());
  }
});
