// Reads a .vkp with the public parser @sie-js/vkp and writes its records as `dravik-patch show` does
// (ADDRESS: OLD NEW, CR LF), then its warnings and errors on standard error; exit status 2 when there are any.
//
//   node tools/vkp-parser-records.mjs MODULE_FOLDER PATCH
//
// MODULE_FOLDER holds node_modules/@sie-js/vkp (tools/check-vkp-parser.sh installs it under build/).
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [moduleFolder, patchPath] = process.argv.slice(2);
const entry = path.join(moduleFolder, 'node_modules', '@sie-js', 'vkp', 'dist', 'src', 'index.js');
const { vkpNormalize, vkpParse } = await import(pathToFileURL(entry).href);

const hex = (bytes) => Buffer.from(bytes).toString('hex').toUpperCase();
const text = vkpNormalize(fs.readFileSync(patchPath));
const parsed = vkpParse(text);
let out = '';
for (const write of parsed.writes)
    out += `${write.addr.toString(16).toUpperCase().padStart(6, '0')}: ${write.old ? hex(write.old) + ' ' : ''}${hex(write.new)}\r\n`;
process.stdout.write(out);
for (const warning of parsed.warnings)
    process.stderr.write(`warning: ${warning.message}\n`);
for (const error of parsed.errors)
    process.stderr.write(`error: ${error.message}\n`);
process.exit(parsed.warnings.length || parsed.errors.length ? 2 : 0);
