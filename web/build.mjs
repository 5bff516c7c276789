// Bundles every page at the top of web/ into the folder given on the command line: the pages at its
// top, their scripts, style sheets and files as hashed names under assets/.
//
// Modules that several pages share are bundled once each, into a hashed file of their own named
// after the module ("core-1A2B3C4D.js"); pages and the other shared modules import them by that
// name, and a page announces every one it reaches as a module preload.
import { readdir, readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

import * as esbuild from "esbuild";

const WEB = path.dirname(fileURLToPath(import.meta.url));
// A page names its entry by source path; the build puts the bundled entry in its place.
const ENTRY_TAG = /<script type="module" crossorigin src="\/(src\/[^"]+)"><\/script>/;
const INLINE_SCRIPT = /<script(?![^>]*\ssrc=)[^>]*>/;

// In build order: a module may import only those above it.
const SHARED = [
  { name: "core", source: "src/bridge/core.js" },
  { name: "platform", source: "src/bridge/platform.js" },
  { name: "event", source: "src/bridge/event.js" },
  // "time" re-exports the clock functions under their own names, so an import of them is one of "time".
  { name: "time", source: "src/shared/time.js", parts: ["src/shared/clock.js"] },
  { name: "duration", source: "src/shared/duration.js" },
  { name: "pixelart", source: "src/shared/pixelart.js", parts: ["src/shared/icons.js"] },
  { name: "PixelIcon", source: "src/shared/PixelIcon.jsx", parts: ["src/shared/motion.js"] },
  // The Quest's game library: the manager and the hover card share it.
  { name: "quest", source: "src/quest/index.js" },
];
// The component library and its DOM renderer are carried by "time"; everything else imports them from there.
const REACT = new Set(["react", "react/jsx-runtime", "react-dom", "react-dom/client"]);
const REACT_HOME = "time";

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

const built = new Map(); // shared module name → { file, css, imports: [names], exports: [names] }
const sharedBySource = new Map(
  SHARED.flatMap((s) => [s.source, ...(s.parts ?? [])].map((source) => [path.resolve(WEB, source), s.name])),
);

// Imports of an already built shared module (or of React, outside its home) stay imports of its file.
function sharedModules(self) {
  return {
    name: "shared-modules",
    setup(b) {
      b.onResolve({ filter: /.*/ }, (args) => {
        let name = null;
        if (REACT.has(args.path)) name = self === REACT_HOME ? null : REACT_HOME;
        else if (args.path.startsWith("."))
          name = sharedBySource.get(path.resolve(args.resolveDir, args.path)) ?? null;
        if (name === null || name === self) return undefined; // a module's own parts are bundled into it
        const target = built.get(name);
        if (!target) throw new Error(`${self ?? "a page"} imports ${name}, which is not built before it`);
        return { path: `./${target.file}`, external: true };
      });
    },
  };
}

const options = {
  absWorkingDir: WEB,
  outdir,
  bundle: true,
  format: "esm",
  minify: true,
  target: ["safari16"],
  jsx: "automatic",
  define: {
    "process.env.NODE_ENV": '"production"',
    __PET_SITE_ORIGIN__: JSON.stringify(process.env.TUMBLEDEN_PET_SITE_ORIGIN ?? ""),
  },
  // The change log is product content the pages show as text.
  loader: { ".png": "file", ".woff2": "file", ".wav": "file", ".svg": "file", ".md": "text" },
  entryNames: "assets/[name]-[hash]",
  chunkNames: "assets/[name]-[hash]",
  assetNames: "assets/[name]-[hash]",
  publicPath: "/",
  metafile: true,
  logLevel: "warning",
};

const fileOf = (key) => path.basename(key);
const externalsOf = (output) =>
  output.imports.filter((i) => i.external && i.path.startsWith("./")).map((i) => i.path.slice(2));

for (const shared of SHARED) {
  const result = await esbuild.build({
    ...options,
    entryPoints: [{ in: shared.source, out: shared.name }],
    plugins: [sharedModules(shared.name)],
  });
  const [key, output] = Object.entries(result.metafile.outputs).find(
    ([, o]) => o.entryPoint === shared.source,
  );
  built.set(shared.name, {
    file: fileOf(key),
    css: output.cssBundle ? fileOf(output.cssBundle) : null,
    imports: externalsOf(output),
    exports: output.exports,
  });
}

const result = await esbuild.build({
  ...options,
  entryPoints: pages.map((p) => ({ in: p.entry, out: p.name })),
  splitting: true,
  plugins: [sharedModules(null)],
});
const outputs = result.metafile.outputs;
const url = (key) => "/" + path.relative(outdir, path.resolve(WEB, key)).split(path.sep).join("/");
const byFile = new Map([...built.values()].map((m) => [m.file, m]));

// A name imported from a shared module that it does not export would only fail in the web view.
async function checkImports(file, text) {
  for (const m of text.matchAll(/import\s*\{([^}]*)\}\s*from\s*"\.\/([^"]+)"/g)) {
    const target = byFile.get(m[2]);
    if (!target) continue;
    for (const spec of m[1].split(",")) {
      const name = spec.trim().split(/\s+as\s+/)[0];
      if (name && !target.exports.includes(name))
        throw new Error(`${file} imports ${name}, which ${m[2]} does not export`);
    }
  }
}
for (const key of Object.keys(outputs).concat(
  [...built.values()].map((m) => path.join(outdir, "assets", m.file)),
)) {
  if (key.endsWith(".js")) await checkImports(key, await readFile(path.resolve(WEB, key), "utf8"));
}

// Every script the entry reaches through static imports, so the page can fetch them all at once;
// and the style sheets of the shared modules among them, in build order, before the page's own.
function reach(key) {
  const chunks = new Set();
  const shared = new Set();
  const visitShared = (file) => {
    if (shared.has(file)) return;
    shared.add(file);
    for (const f of byFile.get(file).imports) visitShared(f);
  };
  const visit = (k) => {
    for (const imp of outputs[k].imports) {
      if (imp.kind !== "import-statement") continue;
      if (imp.external) {
        if (byFile.has(imp.path.slice(2))) visitShared(imp.path.slice(2));
      } else if (!chunks.has(imp.path)) {
        chunks.add(imp.path);
        visit(imp.path);
      }
    }
  };
  visit(key);
  return { chunks, shared };
}

for (const page of pages) {
  const key = Object.keys(outputs).find((k) => outputs[k].entryPoint === page.entry);
  const { chunks, shared } = reach(key);
  const order = SHARED.map((s) => built.get(s.name)).filter((m) => shared.has(m.file));
  const tags = [`<script type="module" crossorigin src="${url(key)}"></script>`];
  for (const m of order) tags.push(`<link rel="modulepreload" crossorigin href="/assets/${m.file}">`);
  for (const chunk of [...chunks].sort())
    tags.push(`<link rel="modulepreload" crossorigin href="${url(chunk)}">`);
  for (const m of order) if (m.css) tags.push(`<link rel="stylesheet" href="/assets/${m.css}">`);
  if (outputs[key].cssBundle) tags.push(`<link rel="stylesheet" href="${url(outputs[key].cssBundle)}">`);
  const indent = /^([ \t]*)<script type="module"/m.exec(page.html)?.[1] ?? "";
  const html = page.html.replace(ENTRY_TAG, tags.join("\n" + indent));
  // The pages' policy allows only the hashed files' scripts.
  if (INLINE_SCRIPT.test(html)) throw new Error(`${page.file}: inline scripts are not allowed`);
  await writeFile(path.join(outdir, page.file), html);
}
