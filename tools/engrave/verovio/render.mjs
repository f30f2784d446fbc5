// render.mjs PIECE.krn FONT OUT: writes OUT-1.svg, OUT-2.svg, ... (US letter
// pages) and prints the page count.
import createVerovioModule from 'verovio/wasm-hum';
import { VerovioToolkit } from 'verovio/esm';
import fs from 'node:fs';

const [input, font, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: render.mjs PIECE.krn FONT OUT');
  process.exit(2);
}
const tk = new VerovioToolkit(await createVerovioModule());
tk.setOptions({ font, pageWidth: 2159, pageHeight: 2794, scale: 100, adjustPageHeight: false, footer: 'none' });
if (!tk.loadData(fs.readFileSync(input).toString())) {
  console.error(`${input}: not read`);
  process.exit(1);
}
const pages = tk.getPageCount();
for (let p = 1; p <= pages; ++p) fs.writeFileSync(`${out}-${p}.svg`, tk.renderToSVG(p));
console.log(pages);
