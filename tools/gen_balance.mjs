// Writes the C++ header of the Quest's balance data, so that the program and the manager page read
// their constants from one table:
//   node tools/gen_balance.mjs <balance.json> <output .hpp>
// Objects become namespaces, arrays of objects tables of row structs; numbers are doubles unless the
// table's "$integers" names their key (then unsigned 32-bit); keys starting with "$" are notes.
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";

if (process.argv.length !== 4) {
  console.error("usage: node tools/gen_balance.mjs <balance.json> <output .hpp>");
  process.exit(2);
}
const [inFile, outFile] = process.argv.slice(2);
const table = JSON.parse(await readFile(inFile, "utf8"));
const integers = new Set(table.$integers ?? []);

function fail(where, why) {
  console.error(`${inFile}: ${where}: ${why}`);
  process.exit(1);
}

function number(key, v, where) {
  if (typeof v !== "number" || !Number.isFinite(v)) fail(where, "not a finite number");
  if (integers.has(key)) {
    if (!Number.isInteger(v) || v < 0 || v > 4294967295) fail(where, "not an unsigned 32-bit integer");
    return `${v}u`;
  }
  const s = String(v);
  return /[.eE]/.test(s) ? s : `${s}.0`;
}

// The C++ type and literal of a value that is not an array of objects.
function scalar(key, v, where) {
  if (typeof v === "string") return { type: "std::string_view", literal: JSON.stringify(v) };
  if (typeof v === "boolean") return { type: "bool", literal: String(v) };
  if (typeof v === "number")
    return { type: integers.has(key) ? "std::uint32_t" : "double", literal: number(key, v, where) };
  if (Array.isArray(v)) {
    if (v.length === 0) fail(where, "an empty list");
    const parts = v.map((e, i) => scalar(key, e, `${where}[${i}]`));
    if (parts.some((p) => p.type !== parts[0].type || p.type.startsWith("std::array"))) fail(where, "a mixed list");
    return { type: `std::array<${parts[0].type}, ${v.length}>`, literal: `{${parts.map((p) => p.literal).join(", ")}}` };
  }
  fail(where, "an unsupported value");
}

const camel = (key) => key[0].toUpperCase() + key.slice(1);
const out = [];

function emit(obj, indent, where) {
  for (const [key, v] of Object.entries(obj)) {
    if (key.startsWith("$")) continue;
    const at = `${where}.${key}`;
    if (v && typeof v === "object" && !Array.isArray(v)) {
      out.push(`${indent}namespace ${key} {`);
      emit(v, indent, at);
      out.push(`${indent}}  // namespace ${key}`);
    } else if (Array.isArray(v) && v.length > 0 && typeof v[0] === "object" && !Array.isArray(v[0])) {
      const fields = Object.keys(v[0]);
      const types = fields.map((f) => scalar(f, v[0][f], `${at}[0].${f}`).type);
      const row = `${camel(key)}Row`;
      out.push(`${indent}struct ${row} {`);
      fields.forEach((f, i) => out.push(`${indent}  ${types[i]} ${f};`));
      out.push(`${indent}};`);
      const rows = v.map((r, n) => {
        if (JSON.stringify(Object.keys(r)) !== JSON.stringify(fields)) fail(`${at}[${n}]`, "keys unlike the first row's");
        const cells = fields.map((f, i) => {
          const c = scalar(f, r[f], `${at}[${n}].${f}`);
          if (c.type !== types[i]) fail(`${at}[${n}].${f}`, "a type unlike the first row's");
          return c.literal;
        });
        return `${indent}    {${cells.join(", ")}},`;
      });
      out.push(`${indent}inline constexpr std::array<${row}, ${v.length}> ${key} = {{`, ...rows, `${indent}}};`);
    } else {
      const c = scalar(key, v, at);
      out.push(`${indent}inline constexpr ${c.type} ${key} = ${c.literal};`);
    }
  }
}

emit(table, "", path.basename(inFile));
const header = [
  "#pragma once",
  `// Generated from ${path.basename(inFile)} by tools/gen_balance.mjs; edit the table, not this file.`,
  "#include <array>",
  "#include <cstdint>",
  "#include <string_view>",
  "",
  "namespace tumbleden::game::balance {",
  "",
  ...out,
  "",
  "}  // namespace tumbleden::game::balance",
  "",
].join("\n");
await mkdir(path.dirname(outFile), { recursive: true });
await writeFile(outFile, header);
