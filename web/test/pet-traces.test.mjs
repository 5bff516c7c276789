// The engine's trace fixtures must stay what the page's model and controller do while the page is
// in use.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { TRACE_DIR, allTraces } from "../../tools/pet_traces.mjs";

test("the written pet traces are what the page does now", async () => {
  for (const [file, value] of Object.entries(await allTraces())) {
    const written = JSON.parse(readFileSync(join(TRACE_DIR, file), "utf8"));
    assert.deepEqual(written, JSON.parse(JSON.stringify(value)), `${file}: run node tools/pet_traces.mjs write`);
  }
});
