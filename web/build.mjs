// Bundles every page at the top of web/ into the folder given on the command line: the pages at its
// top, their scripts, style sheets and files as hashed names under assets/.
import { readdir, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

import * as esbuild from "esbuild";

const WEB = path.dirname(fileURLToPath(import.meta.url));
// A page names its entry by source path; the build puts the bundled entry in its place.
const ENTRY_TAG = /<script type="module" crossorigin src="\/(src\/[^"]+)"><\/script>/;
const INLINE_SCRIPT = /<script(?![^>]*\ssrc=)[^>]*>/;

if (process.argv.length !== 3) {
  console.error("usage: node build.mjs <output folder>");
  process.exit(2);
}
const outdir = path.resolve(process.argv[2]);
if (WEB.startsWith(outdir)) throw new Error(`refusing to clear ${outdir}: it holds the sources`);

const pages = [];
for (const file of (await readdir(WEB)).filter((f) => f.endsWith(".html")).sort()) {
  const html = await readFile(path.join(WEB, file), "utf8");
  const match = ENTRY_TAG.exec(html);
  if (!match) throw new Error(`${file}: no <script type="module" crossorigin src="/src/..."> entry`);
  // src/<page>/main.js bundles as <page>-<hash>.js
  const name = path.basename(path.dirname(match[1]));
  pages.push({ file, html, entry: match[1], name });
}

// Old hashed files would otherwise end up in the asset table.
await rm(outdir, { recursive: true, force: true });

const result = await esbuild.build({
  absWorkingDir: WEB,
  entryPoints: pages.map((p) => ({ in: p.entry, out: p.name })),
  outdir,
  bundle: true,
  format: "esm",
  splitting: true,
  minify: true,
  target: ["safari16"],
  jsx: "automatic",
  define: { "process.env.NODE_ENV": '"production"' },
  loader: { ".png": "file", ".woff2": "file", ".wav": "file", ".svg": "file" },
  entryNames: "assets/[name]-[hash]",
  chunkNames: "assets/[name]-[hash]",
  assetNames: "assets/[name]-[hash]",
  publicPath: "/",
  metafile: true,
  logLevel: "warning",
});

const outputs = result.metafile.outputs;
const url = (key) => "/" + path.relative(outdir, path.resolve(WEB, key)).split(path.sep).join("/");

// Every chunk the entry reaches through static imports, so the page can fetch them all at once.
function staticImports(key, seen = new Set()) {
  for (const imp of outputs[key].imports) {
    if (imp.kind === "import-statement" && !imp.external && !seen.has(imp.path)) {
      seen.add(imp.path);
      staticImports(imp.path, seen);
    }
  }
  return seen;
}

for (const page of pages) {
  const key = Object.keys(outputs).find((k) => outputs[k].entryPoint === page.entry);
  const tags = [`<script type="module" crossorigin src="${url(key)}"></script>`];
  for (const chunk of [...staticImports(key)].sort()) tags.push(`<link rel="modulepreload" crossorigin href="${url(chunk)}">`);
  if (outputs[key].cssBundle) tags.push(`<link rel="stylesheet" href="${url(outputs[key].cssBundle)}">`);
  const indent = /^([ \t]*)<script type="module"/m.exec(page.html)?.[1] ?? "";
  const html = page.html.replace(ENTRY_TAG, tags.join("\n" + indent));
  // The pages' policy allows only the hashed files' scripts.
  if (INLINE_SCRIPT.test(html)) throw new Error(`${page.file}: inline scripts are not allowed`);
  await writeFile(path.join(outdir, page.file), html);
}
