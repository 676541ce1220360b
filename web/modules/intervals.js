// The search for the shortest push interval of a push-through tunnel.

import { celsius, fixed, hms } from './format.js';
import { $, element, messageItem } from './dom.js';
import { state } from './state.js';
import { getJson, postJson } from './api.js';
import { scenarioOfForm } from './form.js';
import { showHistory } from './history.js';

const intervalPollMs = 300;

export function setUpIntervalSearch() {
  $('interval-run').addEventListener('click', startIntervalSearch);
  $('interval-stop').addEventListener('click', () => state.interval && postJson(`/api/intervals/${state.interval.id}/stop`, {}));
}

async function startIntervalSearch() {
  if (state.interval?.timer) return;
  $('interval-messages').replaceChildren();
  $('interval-results').hidden = true;
  const response = await postJson('/api/intervals', scenarioOfForm());
  const body = await response.json();
  if (response.status !== 202) {
    const messages = body.messages ?? [{ severity: 'error', text: body.error }];
    $('interval-messages').replaceChildren(...messages.map(messageItem));
    return;
  }
  state.interval = { id: body.id, timer: setInterval(pollIntervalSearch, intervalPollMs) };
  $('interval-run').disabled = true;
  $('interval-stop').disabled = false;
  showIntervalProgress(body);
}

async function pollIntervalSearch() {
  const search = await getJson(`/api/intervals/${state.interval.id}`);
  showIntervalProgress(search);
  if (search.state === 'queued' || search.state === 'running') return;
  clearInterval(state.interval.timer);
  state.interval.timer = null;
  $('interval-run').disabled = false;
  $('interval-stop').disabled = true;
  showIntervalResults(search);
  await showHistory();
}

function showIntervalProgress(search) {
  const where = search.step === undefined ? '' : search.cycle > 0 ? `: cycle ${search.cycle}, step ${search.step}` : `: a batch run, step ${search.step}`;
  const what = { queued: 'waiting for a model instance', running: `running${where}`, done: 'finished', stopped: 'stopped', failed: `failed: ${search.error ?? ''}` }[search.state];
  $('interval-progress').textContent = `Search ${search.id}: ${what}`;
}

// The interval found, the runs it took, and the steady cycle of the run at it.
function showIntervalResults(search) {
  const s = search.shortestInterval;
  if (!s) return;
  const p = search.summary?.pushThrough;
  const rows = [
    ['Shortest interval', s.shortest_s === null ? (s.stopped ? 'none: the search was stopped' : 'none: no interval freezes the trolleys') : `${hms(s.shortest_s)} (${s.shortest_s} s)`],
    ['Runs of the search', String(s.runs)],
  ];
  if (p) {
    rows.push(
      ['Residence time', hms(p.residence_s)],
      ['Cycles to steady', String(p.cycles)],
      ['Leaving trolley warmest, °C', fixed(celsius(p.leaving.warmest_K), 2)],
      ['Leaving trolley settled, °C', fixed(celsius(p.leaving.settled_K), 2)],
      ['Throughput, kg/h', fixed(p.throughput_kg_per_h, 1)],
      ['Mean load, kW', fixed(p.load.mean_W / 1000, 2)],
      ['Most load, kW', fixed(p.load.max_W / 1000, 2)]);
  }
  $('interval-figures').querySelector('tbody').replaceChildren(...rows.map(([label, value]) => element('tr', {}, [element('th', { scope: 'row', text: label }), element('td', { text: value })])));
  $('interval-results').hidden = false;
}
