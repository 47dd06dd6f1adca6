// Bundles the page into one folder that loads from a file: URL: index.html, style.css and the
// script as a classic (non-module) script, because engines refuse module scripts from file: URLs.
import { build } from 'esbuild';
import { copyFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
if (process.argv.length < 3) {
  console.error('usage: node build.mjs <output folder>');
  process.exit(2);
}
const out = path.resolve(process.argv[2]);

await mkdir(out, { recursive: true });
await build({
  entryPoints: [path.join(here, 'src', 'main.js')],
  outfile: path.join(out, 'editor.js'),
  bundle: true,
  format: 'iife',
  target: ['chrome105', 'safari16'],
  minify: true,
  legalComments: 'eof',
  logLevel: 'warning',
});
for (const file of ['index.html', 'style.css']) {
  await copyFile(path.join(here, 'src', file), path.join(out, file));
}
