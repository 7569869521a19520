// Writes NAME.gz beside each built text file, once, so the stage can send the compressed file
// as it is instead of compressing on every request. Run after `vite build` (npm run build).
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { constants, gzipSync } from 'node:zlib';

const TEXT = new Set(['.html', '.js', '.mjs', '.css', '.svg', '.json', '.map', '.txt']);
const MIN_BYTES = 1024; // smaller files gain too little to be worth a second copy

const dist = resolve(process.argv[2] ?? join(fileURLToPath(import.meta.url), '../../dist'));

function* files(dir) {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    if (e.isDirectory()) yield* files(p);
    else if (e.isFile()) yield p;
  }
}

let count = 0;
let before = 0;
let after = 0;
for (const file of files(dist)) {
  if (!TEXT.has(extname(file)) || statSync(file).size < MIN_BYTES) continue;
  const data = readFileSync(file);
  const gz = gzipSync(data, { level: constants.Z_BEST_COMPRESSION });
  if (gz.length >= data.length) continue;
  writeFileSync(`${file}.gz`, gz);
  count++;
  before += data.length;
  after += gz.length;
}
console.log(`compressed ${count} files in ${dist}: ${(before / 1024).toFixed(0)} KiB to ${(after / 1024).toFixed(0)} KiB`);
