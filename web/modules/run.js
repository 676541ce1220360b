// A run: started from the form, followed through its stream of progress, stopped, and
// shown once it has ended.

import { fixed } from './format.js';
import { $ } from './dom.js';
import { state } from './state.js';
import { getJson, postJson } from './api.js';
import { scenarioOfForm, showMessages } from './form.js';
import { showComparison, showDesign, showDownloads, showOutcome, showProducts } from './results.js';
import { showCharts, showCycleCharts, showCycleShelves, showTrolleyPicker } from './charts.js';
import { setUpField, showField } from './heatmap.js';
import { showHistory } from './history.js';

// While a run goes the bar moves without an end; after it, it stands full.
function setRunning(running) {
  $('run').disabled = running;
  $('stop').disabled = !running;
  $('progress').hidden = !running && $('progress-text').textContent === '';
  const bar = $('progress-bar');
  if (running) bar.removeAttribute('value');
  else bar.value = bar.max;
}

function showProgress(event) {
  const text = $('progress-text');
  if (event.state === 'queued') {
    text.textContent = `Run ${event.id} waits for a model instance…`;
  } else if (event.cycle !== undefined) {
    text.textContent = `Run ${event.id}: cycle ${event.cycle}, step ${event.step}, ${event.clock} into the cycle; warmest node ${fixed(event.warmestAboveStop_K, 2)} K above the stop temperature`;
  } else if (event.step !== undefined) {
    text.textContent = `Run ${event.id}: step ${event.step}, ${event.clock} simulated; warmest node ${fixed(event.warmestAboveStop_K, 2)} K above the stop temperature`;
  } else {
    text.textContent = `Run ${event.id} is starting…`;
  }
}

// Reads the run's stream of JSON lines until it has finished; the last event.
async function followRun(response) {
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let buffered = '';
  let last = null;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    buffered += decoder.decode(value, { stream: true });
    let newline;
    while ((newline = buffered.indexOf('\n')) >= 0) {
      const line = buffered.slice(0, newline).trim();
      buffered = buffered.slice(newline + 1);
      if (line === '') continue;
      last = JSON.parse(line);
      if (last.event === 'accepted') state.run.id = last.id;
      showProgress(last);
    }
  }
  return last;
}

export async function startRun(event) {
  event.preventDefault();
  if (state.run) return;
  const controller = new AbortController();
  state.run = { id: null, controller };
  setRunning(true);
  $('progress').hidden = false;
  $('progress-text').textContent = 'Checking the scenario…';
  try {
    const response = await postJson('/api/runs', scenarioOfForm(), controller.signal);
    if (response.status === 422) {
      showMessages((await response.json()).messages);
      $('progress-text').textContent = 'Nothing ran: the scenario has errors, shown next to their fields.';
      return;
    }
    if (!response.ok) {
      const retry = response.headers.get('Retry-After');
      const body = await response.json();
      $('progress-text').textContent = `${body.error}${retry ? ` (retry in ${retry} s)` : ''}`;
      return;
    }
    showMessages([]);
    const last = await followRun(response);
    if (last?.state === 'stopped' && last.step === undefined) {
      $('progress-text').textContent = `Run ${last.id} was stopped before it started.`;
    } else if (last?.state === 'done' || last?.state === 'stopped') {
      await showRun(last.id);
      $('progress-text').textContent = last.state === 'stopped'
        ? `Run ${last.id} was stopped ${last.cycle ? `in cycle ${last.cycle} ` : ''}at step ${last.step ?? 0}.` : `Run ${last.id} has finished.`;
    } else {
      $('progress-text').textContent = `Run ${last?.id ?? ''} failed: ${last?.error ?? 'the connection was lost'}`;
    }
  } catch (error) {
    $('progress-text').textContent = `The run could not be followed: ${error.message}`;
  } finally {
    state.run = null;
    setRunning(false);
  }
}

export async function stopRun() {
  if (!state.run?.id) return;
  await postJson(`/api/runs/${state.run.id}/stop`, {});
}

async function showRun(id) {
  const [summary, series, entry, files] = await Promise.all([getJson(`/api/runs/${id}/summary.json`),
    getJson(`/api/runs/${id}/series`), getJson(`/api/history/${id}`), getJson(`/api/runs/${id}/downloads`)]);
  if (state.current) state.previous = state.current;
  state.current = { id, summary, series, notes: entry.notes };
  $('results').hidden = false;
  // The report of a run that broke down gives no figures: nothing from there on means anything.
  $('results').classList.toggle('broke-down', Boolean(summary.brokeDown));
  const push = Boolean(summary.pushThrough);
  for (const part of document.querySelectorAll('#results .batch-only')) part.hidden = push;
  $('push-results').hidden = !push;
  showOutcome(summary, entry.notes);
  showComparison();
  showDownloads(id, files.downloads);
  if (push) {
    showCycleShelves(summary.pushThrough);
    showCycleCharts();
    await showHistory();
    return;
  }
  showDesign(summary.designLoad);
  showProducts(summary);
  state.shownTrolleys = null;
  showTrolleyPicker();
  showCharts();
  setUpField(summary);
  await Promise.all([showField(), showHistory()]);
}
