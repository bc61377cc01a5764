// How painting scales with the size of a room: a full paint of a room of
// 10,000 parcels against one of 96 (windowed rendering keeps the ratio near 1),
// and prepending one batch of earlier rows against a full paint.
// Run: KP_PAGE_HTML=build/page/kitepost.html node bench/page/paint.bench.mjs
import { launch, makeRows, openPage } from './harness.mjs';

const rooms = [{ ID: '', Name: 'Inbox' }];
const runs = Number(process.env.RUNS || 15);

async function measure(count) {
  const browser = await launch();
  try {
    const { page, errors } = await openPage(browser, { rows: makeRows(count, rooms), rooms });
    await page.waitForFunction((n) => state.seen && state.rows.length === n, count, { timeout: 120000 });
    await page.click('.roomRow[data-room=""]');
    await page.waitForSelector('#feed article');
    const result = await page.evaluate(async (n) => {
      const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const paints = [];
      const prepends = [];
      for (let i = 0; i < n; i++) {
        timeline.historyKey = '';
        await frame();
        let t = performance.now();
        paint(true);
        document.getElementById('feed').getBoundingClientRect();
        paints.push(performance.now() - t);
        await frame();
        if (timeline.firstShown > 0) {
          t = performance.now();
          showEarlier();
          document.getElementById('feed').getBoundingClientRect();
          prepends.push(performance.now() - t);
        }
      }
      return { paint: median(paints), prepend: prepends.length ? median(prepends) : null,
        rendered: document.querySelectorAll('#feed article').length };
    }, runs);
    if (errors.length) throw errors[0];
    return result;
  } finally {
    await browser.close();
  }
}

const small = await measure(96);
const large = await measure(10000);
console.log(`paint 96 parcels:      ${small.paint.toFixed(2)} ms (median of ${runs})`);
console.log(`paint 10,000 parcels:  ${large.paint.toFixed(2)} ms, ${large.rendered} rows rendered after one prepend`);
console.log(`prepend one batch:     ${large.prepend.toFixed(2)} ms`);
console.log(`ratio paint 10,000 / 96: ${(large.paint / small.paint).toFixed(2)}`);
console.log(`ratio prepend / paint (10,000): ${(large.prepend / large.paint).toFixed(2)}`);
