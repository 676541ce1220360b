// The page of frysetunnel serve: a form of the scenario, a run with its progress, and
// the results of the run and of the one before it. Every check, message and figure
// comes from the server; the page lays them out and converts kelvin to °C for reading.

const validateDelayMs = 300;

const state = {
  run: null,        // the run under way: { id, controller }
  current: null,    // { id, summary, series, notes } of the newest run shown
  previous: null,   // the same of the run before it
  charts: {},
  settings: [],     // the parameter table, as /api/settings gives it
  foods: [],        // the built-in foods, as /api/foods gives them
  shownTrolleys: null, // the trolleys the temperature chart draws; null: all
  field: null,      // the field the heat map shows
  interval: null,   // the search for the shortest push interval: { id, timer }
  sweep: null,      // the sweep under way or shown: { id, timer, last }
  compared: [],     // the ids of the history's runs ticked for comparison
  validateTimer: null,
  validation: 0,    // number of the newest validation asked for
  curves: null,     // the product's properties, as /api/properties gives them
  curvesAsked: '',  // the scenario they were asked for, as JSON
  curvesRequest: 0, // number of the newest request for them
  curvesChart: null,
  curvesDrawn: 0,   // times the curves were drawn, for whoever waits for them
};

const $ = (id) => document.getElementById(id);

// ---- Decimal text, so that -35 °C becomes exactly the 238.15 K a user means ----

// A decimal number as an integer mantissa and a power of ten, or null.
function parseDecimal(text) {
  const m = /^\s*([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d{1,3}))?\s*$/.exec(text);
  if (!m || (m[2] === '' && (m[3] ?? '') === '')) return null;
  const fraction = m[3] ?? '';
  let mantissa = BigInt((m[2] || '0') + fraction);
  if (m[1] === '-') mantissa = -mantissa;
  return { mantissa, exponent: (m[4] ? Number(m[4]) : 0) - fraction.length };
}

function addDecimal(a, b) {
  const exponent = Math.min(a.exponent, b.exponent);
  const scale = (d) => d.mantissa * 10n ** BigInt(d.exponent - exponent);
  return { mantissa: scale(a) + scale(b), exponent };
}

function formatDecimal({ mantissa, exponent }) {
  const negative = mantissa < 0n;
  let digits = (negative ? -mantissa : mantissa).toString();
  let text;
  if (exponent >= 0) {
    text = digits + '0'.repeat(exponent);
  } else {
    digits = digits.padStart(-exponent + 1, '0');
    const whole = digits.slice(0, digits.length + exponent);
    const fraction = digits.slice(digits.length + exponent).replace(/0+$/, '');
    text = fraction ? `${whole}.${fraction}` : whole;
  }
  return negative && /[1-9]/.test(text) ? `-${text}` : text;
}

const kelvinOffset = parseDecimal('273.15');

// "-35" °C to "238.15" K; null when the text is not a number.
function celsiusTextToKelvinText(text) {
  const c = parseDecimal(text);
  return c ? formatDecimal(addDecimal(c, kelvinOffset)) : null;
}

// 238.15 K to "-35" °C, exactly as decimals.
function kelvinToCelsiusText(kelvin) {
  const k = parseDecimal(String(kelvin));
  if (!k) return String(kelvin - 273.15);
  return formatDecimal(addDecimal(k, { mantissa: -kelvinOffset.mantissa, exponent: kelvinOffset.exponent }));
}

// ---- Formatting ----

const celsius = (kelvin) => kelvin - 273.15;
const fixed = (value, digits) => (Number.isFinite(value) ? value.toFixed(digits) : '–');
const clock = (c) => `${c.hours}:${String(c.minutes).padStart(2, '0')}:${String(c.seconds).padStart(2, '0')}`;
const hms = (seconds) => clock({
  hours: Math.floor(seconds / 3600), minutes: Math.floor((seconds % 3600) / 60), seconds: seconds % 60,
});

function element(tag, attributes = {}, children = []) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) {
    if (k === 'text') e.textContent = v;
    else if (v !== undefined && v !== null && v !== false) e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) e.append(c);
  return e;
}

// ---- The form ----

function fieldId(key) {
  return `field-${key.replace(/[^A-Za-z0-9]/g, '-')}`;
}

function messageSlot(key) {
  return element('ul', { class: 'messages field-messages', 'data-messages-for': key, id: `${fieldId(key)}-messages` });
}

// The values a setting's pick list offers: a choice's as the server gives them, the
// foods of the server's list for the food picker; none for a setting typed in.
function pickList(setting) {
  if (setting.kind === 'food') return foodChoices(state.foods);
  return setting.choices?.map((c) => ({ value: c.value, text: c.label }));
}

function settingRow(setting) {
  const key = `${setting.table}.${setting.key}`;
  const options = pickList(setting);
  const id = fieldId(key);
  const unit = setting.kind === 'temperature' ? '°C' : setting.unit;
  const label = element('label', { for: id }, [
    element('span', { class: 'meaning', text: setting.meaning }),
    element('span', { class: 'key', text: ` ${key}` }),
  ]);
  let input;
  if (options) {
    input = element('select', { id, name: key, 'data-key': key, 'data-kind': setting.kind, 'aria-describedby': `${id}-note ${id}-messages` },
      options.map((m) => element('option', { value: m.value, text: m.value === '' ? m.text : `${m.value}: ${m.text}` })));
  } else {
    const builtIn = setting.kind === 'temperature' ? kelvinToCelsiusText(setting.builtIn) : String(setting.builtIn);
    input = element('input', {
      id, name: key, type: 'text', inputmode: setting.kind === 'count' ? 'numeric' : 'decimal',
      autocomplete: 'off', spellcheck: 'false', placeholder: builtIn,
      'data-key': key, 'data-kind': setting.kind, 'aria-describedby': `${id}-note ${id}-messages`,
    });
  }
  const note = element('span', { class: 'note', id: `${id}-note` });
  const builtInText = setting.kind === 'temperature'
    ? `built-in ${kelvinToCelsiusText(setting.builtIn)} °C`
    : options
      ? `built-in ${setting.builtIn === '' ? 'none' : setting.builtIn}`
      : `built-in ${setting.builtIn}${unit ? ` ${unit}` : ''}`;
  const kelvin = setting.kind === 'temperature' ? element('output', { class: 'kelvin', for: id }) : null;
  note.append(builtInText);
  return element('div', { class: 'setting' }, [
    label,
    element('div', { class: 'input-line' }, [input, unit && !options ? element('span', { class: 'unit', text: unit }) : '', kelvin ?? '']),
    note,
    messageSlot(key),
  ]);
}

// The settings table by table; a table the page has no fieldset for gets one of its own.
function buildForm(settings) {
  for (const name of new Set(settings.map((s) => s.table))) {
    let fieldset = document.querySelector(`fieldset[data-table="${CSS.escape(name)}"]`);
    if (!fieldset) {
      fieldset = element('fieldset', { 'data-table': name }, [element('legend', { text: name })]);
      document.querySelector('fieldset[data-table="hastighet"]').before(fieldset);
    }
    const rows = settings.filter((s) => s.table === name).map(settingRow);
    fieldset.querySelector('legend').after(...rows);
  }
}

function overrideRow(override = {}) {
  const tbody = $('overrides').querySelector('tbody');
  const row = element('tr');
  const cell = (name, value, label) => {
    const input = element('input', {
      type: 'text', inputmode: name === 'hast' ? 'decimal' : 'numeric', autocomplete: 'off',
      'data-override': name, 'aria-label': label, placeholder: name === 'hast' ? '' : 'every',
    });
    input.value = value ?? '';
    return element('td', {}, [input]);
  };
  const remove = element('button', { type: 'button', class: 'remove', text: 'Remove', 'aria-label': 'Remove this override' });
  remove.addEventListener('click', () => {
    row.remove();
    renumberOverrides();
    scheduleValidation();
  });
  row.append(cell('vogn', override.vogn, 'Trolley'), cell('hylle', override.hylle, 'Shelf'),
    cell('hast', override.hast, 'Speed, m/s'), element('td', {}, [remove]));
  tbody.append(row);
  const messages = element('tr', { class: 'override-messages' }, [element('td', { colspan: 4 }, [messageSlot('')])]);
  tbody.append(messages);
  renumberOverrides();
  return row;
}

// The messages of override k belong to keys hastighet.unntak[k] and below.
function renumberOverrides() {
  const rows = [...$('overrides').querySelectorAll('tbody tr:not(.override-messages)')];
  rows.forEach((row, k) => {
    const slot = row.nextElementSibling?.querySelector('[data-messages-for]');
    if (slot) slot.setAttribute('data-messages-for', `hastighet.unntak[${k}]`);
  });
  for (const orphan of $('overrides').querySelectorAll('tr.override-messages')) {
    if (!orphan.previousElementSibling || orphan.previousElementSibling.classList.contains('override-messages')) orphan.remove();
  }
}

// A number when the text is one, else the text itself, so that the server's checks
// name what is wrong with it.
function valueOf(text) {
  const trimmed = text.trim();
  return trimmed !== '' && Number.isFinite(Number(trimmed)) ? Number(trimmed) : trimmed;
}

function scenarioOfForm() {
  const scenario = {};
  for (const input of document.querySelectorAll('[data-key]')) {
    const [table, key] = input.dataset.key.split('.');
    scenario[table] ??= {};
    const text = input.value;
    if (text.trim() === '') continue;
    if (input.dataset.kind === 'temperature') {
      const kelvin = celsiusTextToKelvinText(text);
      scenario[table][key] = kelvin === null ? text.trim() : Number(kelvin);
    } else {
      scenario[table][key] = valueOf(text);
    }
  }
  const unntak = [];
  for (const row of $('overrides').querySelectorAll('tbody tr:not(.override-messages)')) {
    const entry = {};
    for (const input of row.querySelectorAll('[data-override]')) {
      if (input.value.trim() !== '') entry[input.dataset.override] = valueOf(input.value);
    }
    unntak.push(entry);
  }
  scenario.hastighet ??= {};
  scenario.hastighet.unntak = unntak;
  return scenario;
}

function fillForm(scenario) {
  for (const input of document.querySelectorAll('[data-key]')) {
    const [table, key] = input.dataset.key.split('.');
    const value = scenario[table]?.[key];
    if (value === undefined) continue;
    input.value = input.dataset.kind === 'temperature' ? kelvinToCelsiusText(value) : String(value);
  }
  $('overrides').querySelector('tbody').replaceChildren();
  for (const o of scenario.hastighet?.unntak ?? []) overrideRow(o);
  showKelvin();
}

function showKelvin() {
  for (const input of document.querySelectorAll('[data-kind="temperature"]')) {
    const out = input.parentElement.querySelector('output.kelvin');
    const text = input.value.trim() === '' ? input.placeholder : input.value;
    const kelvin = celsiusTextToKelvinText(text);
    out.textContent = kelvin === null ? '' : `= ${kelvin} K`;
  }
}

// ---- Messages next to their fields ----

function slotFor(key) {
  const slots = [...document.querySelectorAll('[data-messages-for]')];
  const exact = slots.find((s) => s.dataset.messagesFor === key);
  if (exact) return exact;
  // hastighet.unntak[2].hast belongs to the row of override 2.
  const prefix = slots.filter((s) => s.dataset.messagesFor && key.startsWith(s.dataset.messagesFor));
  prefix.sort((a, b) => b.dataset.messagesFor.length - a.dataset.messagesFor.length);
  return prefix[0] ?? $('general-messages');
}

// A message about a temperature field, in the °C that the field speaks: each absolute
// temperature "243.15 K" becomes "-30 °C = 243.15 K"; differences ("0.1 K above") and
// a range that gives its °C already stay as they are, and the hint that a number below
// 100 K was meant in °C, which a field in °C cannot mean, goes.
function inCelsius(text) {
  return text
    .replace(/; temperatures are in kelvin:.*$/, '')
    .replace(/ a number in K\b/g, ' a number in °C')
    .replace(/(-?\d+(?:\.\d+)?(?:e[+-]?\d+)?) K(?! \(| above| below| warmer| colder)\b/g,
      (whole, kelvin) => `${kelvinToCelsiusText(kelvin)} °C = ${kelvin} K`);
}

const isTemperatureKey = (key) => document.querySelector(`[data-key="${CSS.escape(key)}"]`)?.dataset.kind === 'temperature';

function showMessages(messages) {
  for (const slot of document.querySelectorAll('[data-messages-for], #general-messages')) slot.replaceChildren();
  for (const input of document.querySelectorAll('[aria-invalid]')) input.removeAttribute('aria-invalid');
  for (const m of messages) {
    const slot = slotFor(m.key);
    const words = isTemperatureKey(m.key) ? inCelsius(m.text) : m.text;
    slot.append(element(slot.tagName === 'UL' ? 'li' : 'p', { class: m.severity, text: `${m.severity}: ${words}` }));
    if (m.severity === 'error') {
      document.querySelector(`[data-key="${CSS.escape(m.key)}"]`)?.setAttribute('aria-invalid', 'true');
    }
  }
}

async function postJson(path, body, signal) {
  return fetch(path, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), signal,
  });
}

async function validateForm() {
  const asked = ++state.validation;
  const scenario = scenarioOfForm();
  const response = await postJson('/api/validate', scenario);
  const body = await response.json();
  if (asked !== state.validation) return null;
  if (body.messages) showMessages(body.messages);
  else showMessages([{ severity: 'error', key: '', text: body.error }]);
  if (body.valid === true) showCurves(scenario);
  return body.valid === true;
}

function scheduleValidation() {
  clearTimeout(state.validateTimer);
  state.validateTimer = setTimeout(validateForm, validateDelayMs);
}

// ---- The food and the composition ----

// The foods of the server's list as the choices of the food picker; none is the
// default product's fitted curves, or the composition of the form.
function foodChoices(foods) {
  return [{ value: '', text: "none: the default product's curves, or the composition below" },
    ...foods.map((f) => ({ value: f.name, text: f.description }))];
}

const foodPicker = () => document.querySelector('[data-kind="food"]');
const chosenFood = () => state.foods.find((f) => f.name === foodPicker()?.value);

// The composition editor starts from the chosen food: its fractions (and its freezing
// point, where one is published) go into the form, and the picker to none, so that a
// fraction can be changed from there.
function takeFoodsComposition() {
  const food = chosenFood();
  if (!food) return;
  for (const [key, value] of Object.entries(food.composition)) {
    const input = document.querySelector(`[data-key="sammensetning.${CSS.escape(key)}"]`);
    if (input) input.value = key === 'frysepunkt' && value === 0 ? '' : String(value);
  }
  foodPicker().value = '';
  showFoodNote();
  scheduleValidation();
}

// Under the picker: where the chosen food's numbers come from.
function showFoodNote() {
  const food = chosenFood();
  $('food-source').textContent = food ? `${food.name}: ${food.source}` : '';
  $('composition-from-food').disabled = !food;
}

// ---- The product's properties ----

// The properties the curves chart can show: the server's SI values, scaled for reading.
const curveScales = {
  enthalpy_J_per_kg: 1e-3, heatCapacity_J_per_kgK: 1e-3, conductivity_W_per_mK: 1, density_kg_per_m3: 1, iceFraction: 1,
};

// Asks for the properties of a scenario that passed validation, unless they are those
// shown; an answer that a newer request has overtaken is dropped.
async function showCurves(scenario) {
  const asked = JSON.stringify(scenario);
  if (asked === state.curvesAsked) return;
  state.curvesAsked = asked;
  const request = ++state.curvesRequest;
  const response = await postJson('/api/properties', scenario);
  if (request !== state.curvesRequest || !response.ok) return;
  state.curves = await response.json();
  drawCurves();
}

// The chosen property against temperature in °C, with the start of freezing dotted;
// a value the model does not give (null) leaves a gap.
function drawCurves() {
  const c = state.curves;
  if (!c) return;
  const select = $('curve-quantity');
  const name = select.value;
  const scale = curveScales[name];
  const T = c.temperature_K.map(celsius);
  const data = T.map((t, k) => ({ x: t, y: c[name][k] === null ? null : c[name][k] * scale }));
  const given = data.some((p) => p.y !== null);
  const ys = data.filter((p) => p.y !== null).map((p) => p.y);
  const freezing = celsius(c.freezingPoint_K);
  const datasets = [{ label: select.selectedOptions[0].text, data, borderColor: palette[0], spanGaps: false }];
  if (given && freezing > T[0] && freezing < T[T.length - 1]) {
    datasets.push({
      label: 'start of freezing', data: [{ x: freezing, y: Math.min(...ys) }, { x: freezing, y: Math.max(...ys) }],
      borderColor: '#7f7f7f', borderDash: [2, 3],
    });
  }
  state.curvesChart?.destroy();
  state.curvesChart = lineChart($('chart-curves'), datasets, select.selectedOptions[0].text, false, 'temperature, °C');
  $('curves-model').textContent = `${c.model}; freezing starts at ${fixed(freezing, 2)} °C (dotted).`
    + (given ? '' : ' This model gives the latent heat, not how much of the product is ice.');
  $('curves').dataset.drawn = String(++state.curvesDrawn);
}

// ---- A run ----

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

async function startRun(event) {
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

async function stopRun() {
  if (!state.run?.id) return;
  await fetch(`/api/runs/${state.run.id}/stop`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
}

async function downloadToml() {
  const response = await postJson('/api/toml', scenarioOfForm());
  if (!response.ok) {
    const body = await response.json();
    showMessages(body.messages ?? [{ severity: 'error', key: '', text: body.error }]);
    return;
  }
  const url = URL.createObjectURL(new Blob([await response.text()], { type: 'application/toml' }));
  const link = element('a', { href: url, download: 'tunnel.toml' });
  document.body.append(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}

// ---- Results ----

async function getJson(path) {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`${path}: ${(await response.json()).error}`);
  return response.json();
}

async function showRun(id) {
  const [summary, series, entry] = await Promise.all([getJson(`/api/runs/${id}/summary.json`),
    getJson(`/api/runs/${id}/series`), getJson(`/api/history/${id}`)]);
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
  showDownloads(id);
  if (push) {
    showPushFigures(summary);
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

// The headline says what the run came to: the freezing time only when every product
// froze; "Broke down", "Stopped" or "Not frozen" otherwise.
function headlineOf(s) {
  if (s.brokeDown) return 'Broke down';
  if (s.frozen) return clock(s.clock);
  return s.stopped ? 'Stopped' : 'Not frozen';
}

// The report's paragraphs are lines of a terminal: the page lets them flow.
const flowing = (text) => text.replace(/\s*\n\s*/g, ' ').trim();

// A push-through run: its headline is the interval and the residence time in place of a
// freezing time, and whether its cycles became steady with the leaving trolley frozen.
function showPushOutcome(s) {
  const p = s.pushThrough;
  $('freezing-time').textContent = `Push interval ${hms(p.interval_s)}`;
  $('final-step').textContent = `residence time ${hms(p.residence_s)}, ${p.cycles} cycle${p.cycles === 1 ? '' : 's'}`;
  const end = fixed(celsius(s.endTemperature_K), 2);
  const cycles = p.steady ? `Steady after ${p.cycles} cycles` : s.stopped ? `Stopped after ${p.cycles} cycles`
    : `NOT steady within the limit of ${p.cycleLimit} cycles`;
  const leaving = p.leaving.present
    ? `the leaving trolley's warmest node is ${fixed(celsius(p.leaving.warmest_K), 2)} °C and it settles to ${fixed(celsius(p.leaving.settled_K), 2)} °C: ${p.frozen ? 'frozen' : `NOT FROZEN, the required end temperature is ${end} °C`}`
    : 'no trolley has left the tunnel yet';
  $('outcome-text').textContent = `${cycles}; ${leaving}.`;
}

function showOutcome(s, notes) {
  if (s.pushThrough) showPushOutcome(s);
  else showBatchOutcome(s);
  $('breakdown-text').hidden = !notes?.brokeDown;
  $('breakdown-text').textContent = notes?.brokeDown ? flowing(notes.brokeDown) : '';
  $('speed-note').hidden = !notes?.speedOnlyWarmsAir;
  $('speed-note').textContent = notes?.speedOnlyWarmsAir ? flowing(notes.speedOnlyWarmsAir) : '';
  const warnings = (s.modelWarnings ?? []).map((w) =>
    element('li', { class: 'warning', text: `warning: the model warned ${w.count} time${w.count === 1 ? '' : 's'}: ${w.text}` }));
  if (s.energyBalance?.off) {
    warnings.push(element('li', { class: 'warning', text: `warning: the heat removed is ${fixed(s.energyBalance.percent, 1)} % of the enthalpy the tunnel's products lost, more than ${s.energyBalance.tolerance_percent} % off` }));
  }
  if (s.pushThrough?.scheduleTooShort) {
    warnings.push(element('li', { class: 'warning', text: 'warning: the last cycle needed more steps than the step schedule has' }));
  }
  $('warnings').replaceChildren(...warnings);
}

function showBatchOutcome(s) {
  $('freezing-time').textContent = headlineOf(s);
  $('final-step').textContent = `step ${s.finalStep}`;
  let text;
  const end = fixed(celsius(s.endTemperature_K), 2);
  if (s.brokeDown) text = `The run ended at step ${s.finalStep} after ${clock(s.clock)}; it gives no freezing time.`;
  else if (s.frozen) text = `Every product froze: its warmest node below the end temperature of ${end} °C.`;
  else if (s.stopped) text = `Stopped at step ${s.finalStep}; the warmest node was still ${fixed(s.warmestAboveStop_K, 2)} K above the stop temperature.`;
  else if (s.stopReached) text = `The products did NOT reach the end temperature of ${end} °C, as the supply air is not colder; the warmest node stayed ${fixed(s.warmestAboveEnd_K, 2)} K above it.`;
  else text = `NOT frozen within the step table: the run ended at step ${s.finalStep} with the warmest node ${fixed(s.warmestAboveStop_K, 2)} K above the stop temperature.`;
  $('outcome-text').textContent = text;
}

// ---- The design load over a window the user chooses ----

function showDesign(d) {
  const rows = [
    ['Design load', `${fixed(d.mean_W / 1000, 2)} kW, the highest mean over ${d.covered_s === d.window_s
      ? `${fixed(d.window_s / 60, 2).replace(/\.?0+$/, '')} min` : `the whole run (${fixed(d.covered_s / 60, 1)} min)`}, from ${hms(Math.round(d.from_s))}`],
    ['Per throughput', optional(d.perThroughput_W_per_kg_per_h, (v) => `${fixed(v, 1)} W per kg/h`)],
    ['Air rise across the tunnel', optional(d.airRise_K, (v) => `${fixed(v, 2)} K at most (shelf ${d.airRiseHylle}, step ${d.airRiseStep})`)],
  ];
  $('design').querySelector('tbody').replaceChildren(...rows.map(([label, value]) => element('tr', {}, [
    element('th', { scope: 'row', text: label }), element('td', { text: value, 'data-figure': label })])));
}

let designRequest = 0;

async function changeDesignWindow() {
  const run = state.current;
  const minutes = Number($('design-window').value.trim());
  const messages = $('design-messages');
  if (!run) return;
  if (!Number.isFinite(minutes) || !(minutes > 0)) {
    messages.replaceChildren(element('li', { class: 'error', text: 'error: give the window in minutes, more than 0' }));
    return;
  }
  const asked = ++designRequest;
  const response = await fetch(`/api/runs/${run.id}/design?window=${minutes * 60}`);
  const body = await response.json();
  if (asked !== designRequest) return;
  if (!response.ok) {
    messages.replaceChildren(element('li', { class: 'error', text: `error: ${body.error}` }));
    return;
  }
  messages.replaceChildren();
  showDesign(body);
}

// The figures of the comparison, in groups: a label and how to read each from a summary.
const optional = (value, format) => (value === null || value === undefined ? '–' : format(value));
const figures = [
  ['Outcome', null],
  ['Freezing time', (s) => (s.frozen && !s.brokeDown ? clock(s.clock) : headlineOf(s))],
  ['Final step', (s) => String(s.finalStep)],
  ['Frozen', (s) => (s.frozen ? 'yes' : s.stopped ? 'no: stopped' : 'no')],
  ['Slowest product', (s) => (s.slowest ? `trolley ${s.slowest.vogn}, shelf ${s.slowest.hylle}` : '–')],
  ['Supply air, °C', (s) => fixed(celsius(s.scenario.tunnel.temp), 2)],
  ['Product height, m', (s) => String(s.scenario.produkt.Hoyde)],
  ['Stop temperature, °C', (s) => fixed(celsius(s.stopTemperature_K), 2)],
  ['Exit air, warmest shelf, °C', (s) => (s.exitAir_K.length ? fixed(celsius(Math.max(...s.exitAir_K)), 2) : '–')],
  ['Surface coefficient', (s) => s.surfaceCoefficient?.kind ?? '–'],
  ['Stepping', (s) => (s.stepping ? `${s.stepping.kind}: ${s.stepping.why}` : '–')],
  ['Plant', null],
  ['Products in the tunnel', (s) => String(s.plant.productsInTunnel)],
  ['Batch mass, kg', (s) => fixed(s.plant.batchMass_kg, 0)],
  ['Throughput, kg/h', (s) => optional(s.plant.throughput_kg_per_h, (v) => fixed(v, 0))],
  ['Supply air, kg/s', (s) => fixed(s.plant.supplyAirMassFlow_kg_per_s, 2)],
  ['Supply air, m³/h', (s) => fixed(s.plant.supplyAirVolumeFlow_m3_per_h, 0)],
  ['Peak load, kW', (s) => fixed(s.load.peak_W / 1000, 2)],
  ['Peak load at', (s) => `${hms(s.load.peakSeconds)} (step ${s.load.peakStep})`],
  ['Mean load, kW', (s) => fixed(s.load.mean_W / 1000, 2)],
  ['Design load, kW', (s) => `${fixed(s.designLoad.mean_W / 1000, 2)} over ${fixed(s.designLoad.covered_s / 60, 0)} min`],
  ['Design load per throughput, W per kg/h', (s) => optional(s.designLoad.perThroughput_W_per_kg_per_h, (v) => fixed(v, 1))],
  ['Air rise across the tunnel, K', (s) => optional(s.designLoad.airRise_K, (v) => fixed(v, 2))],
  ['Energy balance', null],
  ['Heat per product, kJ', (s) => fixed(s.entalpivarme_J / 1000, 1)],
  ['Heat removed per kg, kJ/kg', (s) => fixed(s.plant.heatRemoved_J_per_kg / 1000, 1)],
  ['Heat removed, MJ', (s) => fixed(s.energyBalance.heatRemoved_J / 1e6, 2)],
  ['Enthalpy lost by the products, MJ', (s) => fixed(s.energyBalance.enthalpyLost_J / 1e6, 2)],
  ['Heat removed of enthalpy lost, %', (s) => optional(s.energyBalance.percent, (v) => fixed(v, 1))],
];

// The figures of a push-through run, read from its summary's pushThrough.
const ofPush = (read) => (s) => read(s.pushThrough);
const pushFigures = [
  ['Operation', null],
  ['Push interval', ofPush((p) => `${hms(p.interval_s)} (${p.interval_s} s)`)],
  ['Residence time', ofPush((p) => `${hms(p.residence_s)}: ${p.positions} positions × the interval`)],
  ['Trolleys move', ofPush((p) => `${p.direction}; the tunnel started ${p.start}`)],
  ['Cycles', ofPush((p) => `${p.cycles}, ${p.steady ? 'steady' : 'NOT steady'} (tolerance ${p.tolerance_K} K, at most ${p.cycleLimit})`)],
  ['Throughput', null],
  ['Trolleys per hour', ofPush((p) => fixed(p.trolleysPerHour, 2))],
  ['Products per hour', ofPush((p) => fixed(p.productsPerHour, 1))],
  ['Throughput, kg/h', ofPush((p) => fixed(p.throughput_kg_per_h, 1))],
  ['Leaving trolley', null],
  ['Warmest node, °C', ofPush((p) => (p.leaving.present ? fixed(celsius(p.leaving.warmest_K), 2) : 'no trolley left'))],
  ['Settles to, °C', ofPush((p) => (p.leaving.present ? fixed(celsius(p.leaving.settled_K), 2) : '–'))],
  ['Frozen', ofPush((p) => (p.frozen ? 'yes' : 'no'))],
  ['Load over the cycle', null],
  ['Least load, kW', ofPush((p) => `${fixed(p.load.min_W / 1000, 2)} at ${hms(p.load.minAt_s)} after the push`)],
  ['Mean load, kW', ofPush((p) => fixed(p.load.mean_W / 1000, 2))],
  ['Most load, kW', ofPush((p) => `${fixed(p.load.max_W / 1000, 2)} at ${hms(p.load.maxAt_s)} after the push`)],
  ['Exit air per shelf, mean, °C', ofPush((p) => p.exitAirMean_K.map((k) => fixed(celsius(k), 2)).join(', '))],
  ['Energy balance', null],
  ['Heat per trolley, MJ', ofPush((p) => fixed(p.energyBalance.heatPerTrolley_J / 1e6, 2))],
  ['Throughput × heat, kW', ofPush((p) => fixed(p.energyBalance.throughputLoad_W / 1000, 2))],
  ['Mean load of it, %', ofPush((p) => optional(p.energyBalance.percent, (v) => fixed(v, 1)))],
];

// The figures that fit a run; a run of the other kind reads "–" in each of them.
const figuresOf = (s) => (s?.pushThrough ? pushFigures : figures);
const readFigure = (list, read, s) => (figuresOf(s) === list ? read(s) : '–');

function figureRows(list, first, second) {
  return list.map(([label, read]) => (read === null
    ? element('tr', { class: 'group' }, [element('th', { scope: 'colgroup', colspan: 3, text: label })])
    : element('tr', {}, [
      element('th', { scope: 'row', text: label }),
      element('td', { text: first ? readFigure(list, read, first) : '–' }),
      element('td', { text: second === undefined ? '' : second ? readFigure(list, read, second) : '–' }),
    ])));
}

function showComparison() {
  const s = state.current.summary;
  $('comparison').querySelector('tbody').replaceChildren(...figureRows(figuresOf(s), s, state.previous?.summary));
  $('load-covers').textContent = `The load is ${(s.pushThrough ?? s).load.covers}.`;
}

// The push-through figures of this run alone, in their table above its charts.
function showPushFigures(s) {
  $('push-figures').querySelector('tbody').replaceChildren(...figureRows(pushFigures, s).map((row) => {
    if (row.classList.contains('group')) row.firstElementChild.colSpan = 2;
    else row.lastElementChild.remove();
    return row;
  }));
}

// One row per trolley and run of its shelves whose figures read the same, as in the
// report of frysetunnel run.
function showProducts(s) {
  const cellsOf = (p) => [
    fixed(p.hast_m_per_s, 2),
    fixed(celsius(p.airMet_K), 2),
    fixed(celsius(p.warmestInterior_K), 2),
    fixed(p.heatRemoved_J / 1000, 1),
    fixed((100 * p.heatRemoved_J) / s.entalpivarme_J, 1),
    p.frozenSinceSeconds === null ? 'not frozen' : hms(p.frozenSinceSeconds),
  ];
  const groups = [];
  for (const p of s.products) {
    const cells = cellsOf(p);
    const last = groups.at(-1);
    if (last && last.vogn === p.vogn && last.cells.join('|') === cells.join('|')) last.lastShelf = p.hylle;
    else groups.push({ vogn: p.vogn, firstShelf: p.hylle, lastShelf: p.hylle, cells });
  }
  const rows = groups.map((g) => element('tr', {}, [
    element('td', { text: String(g.vogn) }),
    element('td', { text: g.firstShelf === g.lastShelf ? String(g.firstShelf) : `${g.firstShelf}–${g.lastShelf}` }),
    ...g.cells.map((text) => element('td', { text })),
  ]));
  $('products').querySelector('tbody').replaceChildren(...rows);
}

const palette = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf', '#8c564b', '#e377c2', '#7f7f7f', '#bcbd22'];
const hours = (seconds) => seconds / 3600;
const points = (series, values, scale = (v) => v) => values.map((v, k) => ({ x: hours(series.seconds[k]), y: scale(v) }));

function lineChart(canvas, datasets, yTitle, showLegend = true, xTitle = 'simulated time, h') {
  return new window.Chart(canvas, {
    type: 'line',
    data: { datasets },
    options: {
      animation: false,
      responsive: true,
      maintainAspectRatio: false,
      parsing: false,
      normalized: true,
      elements: { point: { radius: 0 }, line: { borderWidth: 1.5 } },
      interaction: { mode: 'nearest', intersect: false },
      scales: {
        x: { type: 'linear', title: { display: true, text: xTitle } },
        y: { title: { display: true, text: yTitle } },
      },
      plugins: { legend: { display: showLegend, labels: { boxWidth: 12 } } },
    },
  });
}

function temperatureDatasets(run, previous) {
  const { series, summary } = run;
  if (previous) {
    const slowest = summary.slowest ? series.trolleys.find((t) => t.vogn === summary.slowest.vogn) : null;
    return slowest ? [{
      label: `previous run: trolley ${slowest.vogn}, shelf ${slowest.hylle}`,
      data: points(series, slowest.warmest_K, celsius), borderColor: '#aaaaaa', borderDash: [2, 2],
    }] : [];
  }
  const sets = [];
  series.trolleys.forEach((t, k) => {
    if (state.shownTrolleys && !state.shownTrolleys.has(t.vogn)) return;
    const colour = palette[k % palette.length];
    sets.push({ label: `trolley ${t.vogn} (shelf ${t.hylle})`, data: points(series, t.warmest_K, celsius), borderColor: colour });
    sets.push({ label: `air at trolley ${t.vogn}`, data: points(series, t.airMet_K, celsius), borderColor: colour, borderDash: [6, 4] });
  });
  sets.push({
    label: 'stop temperature',
    data: [{ x: 0, y: celsius(series.stopTemperature_K) }, { x: hours(series.seconds.at(-1) ?? 0), y: celsius(series.stopTemperature_K) }],
    borderColor: '#000000', borderDash: [1, 3],
  });
  return sets;
}

// A box per trolley in its colour in place of a legend of two lines per trolley, so
// that ten trolleys leave the chart its height; "all" and "slowest" choose quickly.
function showTrolleyPicker() {
  const { series, summary } = state.current;
  const boxes = series.trolleys.map((t, k) => {
    const input = element('input', { type: 'checkbox', value: t.vogn, checked: !state.shownTrolleys || state.shownTrolleys.has(t.vogn) });
    const swatch = element('span', { class: 'swatch', 'aria-hidden': 'true' });
    swatch.style.background = palette[k % palette.length];
    input.addEventListener('change', () => {
      const chosen = [...$('trolley-picker').querySelectorAll('input[type="checkbox"]')].filter((b) => b.checked).map((b) => Number(b.value));
      state.shownTrolleys = new Set(chosen);
      showCharts();
    });
    return element('label', { class: 'pick' }, [input, swatch, `${t.vogn}`]);
  });
  const choose = (text, vogner) => {
    const button = element('button', { type: 'button', class: 'small', text });
    button.addEventListener('click', () => {
      state.shownTrolleys = vogner === null ? null : new Set(vogner);
      showTrolleyPicker();
      showCharts();
    });
    return button;
  };
  const slowest = summary.slowest ? [summary.slowest.vogn] : [];
  $('trolley-picker').querySelector('.picker-boxes').replaceChildren(...boxes, choose('All', null), choose('Slowest', slowest));
}

function showCharts() {
  for (const chart of Object.values(state.charts)) chart.destroy();
  state.charts = {};
  // A push-through run before this one has no series over time to draw beside it.
  const { current } = state;
  const previous = state.previous?.summary.pushThrough ? null : state.previous;
  state.charts.temperatures = lineChart($('chart-temperatures'),
    [...temperatureDatasets(current), ...(previous ? temperatureDatasets(previous, true) : [])], '°C', false);
  const load = [{ label: 'load, this run', data: points(current.series, current.series.load_W, (w) => w / 1000), borderColor: palette[0] }];
  if (previous) load.push({ label: 'load, previous run', data: points(previous.series, previous.series.load_W, (w) => w / 1000), borderColor: '#aaaaaa', borderDash: [2, 2] });
  state.charts.load = lineChart($('chart-load'), load, 'kW');
}

// ---- A push-through run's cycle ----

function showCycleShelves(p) {
  const shelves = p.exitAirMean_K.length;
  const chosen = Math.min(Number($('cycle-shelf').value || 0), Math.max(shelves - 1, 0));
  $('cycle-shelf').replaceChildren(...Array.from({ length: shelves }, (_, h) => element('option', { value: h, text: String(h), selected: h === chosen })));
}

function showCycleCharts() {
  for (const chart of Object.values(state.charts)) chart.destroy();
  state.charts = {};
  const { summary } = state.current;
  const p = summary.pushThrough;
  const c = p.cycle;
  const xTitle = 'time since the push, h';
  const line = (values, scale) => values.map((v, k) => ({ x: hours(c.seconds[k]), y: v === null ? null : scale(v) }));
  // A step's load holds from the end of the step before, the push for the first.
  const load = c.load_W.length ? [{ x: 0, y: c.load_W[0] / 1000 }, ...line(c.load_W, (w) => w / 1000)] : [];
  state.charts.cycleLoad = lineChart($('chart-cycle-load'), [{ label: 'load', data: load, borderColor: palette[0], stepped: 'before' }], 'kW', false, xTitle);
  state.charts.cycleAir = lineChart($('chart-cycle-air'), c.exitAir_K.map((values, h) => ({
    label: `shelf ${h}`, data: line(values, celsius), borderColor: palette[h % palette.length] })), '°C', true, xTitle);
  const shelf = Number($('cycle-shelf').value);
  const stop = celsius(summary.stopTemperature_K);
  state.charts.cycleWarmest = lineChart($('chart-cycle-warmest'), [
    ...c.warmest_K.map((shelves, v) => ({ label: `position ${v}`, data: line(shelves[shelf], celsius), borderColor: palette[v % palette.length] })),
    { label: 'stop temperature', data: [{ x: 0, y: stop }, { x: hours(p.interval_s), y: stop }], borderColor: '#000000', borderDash: [1, 3] },
  ], '°C', true, xTitle);
  const left = p.history.filter((t) => t.present);
  state.charts.cycles = lineChart($('chart-cycles'), [
    { label: 'warmest node', data: left.map((t) => ({ x: t.cycle, y: celsius(t.warmest_K) })), borderColor: palette[1] },
    { label: 'settles to', data: left.map((t) => ({ x: t.cycle, y: celsius(t.settled_K) })), borderColor: palette[0], borderDash: [6, 4] },
  ], '°C', true, 'cycle');
}

const batchSeries = ['air', 'heatflow', 'heatremoved', 'warmest', 'coldest', 'coefficient', 'load'];
const pushSeries = ['cycle_load', 'cycle_exitair', 'cycle_warmest', 'cycles'];

// Each file under the run's id, so that the files of several runs can lie side by side.
function showDownloads(id) {
  const push = Boolean(state.current.summary.pushThrough);
  const links = [
    ['Scenario (TOML)', `/api/runs/${id}/scenario.toml`, 'scenario.toml'],
    ['Summary (JSON)', `/api/runs/${id}/summary.json`, 'summary.json'],
    ...(push ? pushSeries : batchSeries).map((name) => [`Series: ${name}.csv`, `/api/runs/${id}/csv/${name}.csv`, `${name}.csv`]),
  ];
  $('downloads').replaceChildren(...links.map(([text, href, file]) => element('li', {}, [element('a', { href, download: `run-${id}-${file}`, text })])));
  for (const name of push ? ['cycle-load', 'cycle-air', 'cycle-warmest', 'cycles'] : ['temperatures', 'load', 'heatmap']) {
    showPictureLinks(name, `run-${id}-${name}`);
  }
}

// ---- Pictures: each chart and the heat map as PNG and SVG ----

// A picture is a list of shapes in pixels, drawn alike as SVG and on a canvas for PNG:
// { rect: [x, y, w, h], fill }, { line: [[x, y], ...], stroke, dash, width },
// { text, at: [x, y], anchor: 'start' | 'middle' | 'end', size, rotate }.
const svgEscape = (text) => String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);

function pictureSvg({ width, height, shapes }) {
  const parts = [`<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" font-family="DejaVu Sans, sans-serif">`,
    `<rect x="0" y="0" width="${width}" height="${height}" fill="#ffffff"/>`];
  for (const s of shapes) {
    if (s.rect) parts.push(`<rect x="${s.rect[0]}" y="${s.rect[1]}" width="${s.rect[2]}" height="${s.rect[3]}" fill="${s.fill}"${s.stroke ? ` stroke="${s.stroke}"` : ''}/>`);
    else if (s.line) parts.push(`<polyline fill="none" stroke="${s.stroke}" stroke-width="${s.width ?? 1.5}"${s.dash?.length ? ` stroke-dasharray="${s.dash.join(' ')}"` : ''} points="${s.line.map(([x, y]) => `${x.toFixed(1)},${y.toFixed(1)}`).join(' ')}"/>`);
    else if (s.text !== undefined) {
      const rotate = s.rotate ? ` transform="rotate(${s.rotate} ${s.at[0]} ${s.at[1]})"` : '';
      parts.push(`<text x="${s.at[0]}" y="${s.at[1]}" font-size="${s.size ?? 12}" text-anchor="${s.anchor ?? 'start'}" fill="${s.fill ?? '#1b2430'}"${rotate}>${svgEscape(s.text)}</text>`);
    }
  }
  parts.push('</svg>');
  return `${parts.join('\n')}\n`;
}

function pictureCanvas({ width, height, shapes }) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext('2d');
  g.fillStyle = '#ffffff';
  g.fillRect(0, 0, width, height);
  for (const s of shapes) {
    if (s.rect) {
      g.fillStyle = s.fill;
      g.fillRect(...s.rect);
      if (s.stroke) { g.strokeStyle = s.stroke; g.strokeRect(...s.rect); }
    } else if (s.line) {
      g.strokeStyle = s.stroke;
      g.lineWidth = s.width ?? 1.5;
      g.setLineDash(s.dash ?? []);
      g.beginPath();
      s.line.forEach(([x, y], k) => (k === 0 ? g.moveTo(x, y) : g.lineTo(x, y)));
      g.stroke();
    } else if (s.text !== undefined) {
      g.save();
      g.font = `${s.size ?? 12}px "DejaVu Sans", sans-serif`;
      g.fillStyle = s.fill ?? '#1b2430';
      g.textAlign = { start: 'left', middle: 'center', end: 'right' }[s.anchor ?? 'start'];
      g.translate(...s.at);
      if (s.rotate) g.rotate((s.rotate * Math.PI) / 180);
      g.fillText(s.text, 0, 0);
      g.restore();
    }
  }
  return canvas;
}

// A Chart.js chart as a picture: its plot area, axes with their ticks and titles, every
// line shown, and a legend of them.
function chartPicture(chart, title) {
  const { chartArea: area, scales } = chart;
  const lines = chart.data.datasets.map((d, k) => ({ d, k })).filter(({ k }) => chart.isDatasetVisible(k));
  const legendHeight = 16 * lines.length + 8;
  const top = 24;
  const width = Math.round(chart.width), height = Math.round(chart.height) + top + legendHeight;
  const shapes = [{ text: title, at: [8, 16], size: 14 }];
  const shift = (y) => y + top;
  shapes.push({ line: [[area.left, shift(area.top)], [area.left, shift(area.bottom)], [area.right, shift(area.bottom)]], stroke: '#5a6472', width: 1 });
  for (const [id, scale] of Object.entries(scales)) {
    const horizontal = scale.isHorizontal();
    scale.ticks.forEach((tick, i) => {
      const at = scale.getPixelForTick(i);
      if (horizontal) {
        shapes.push({ line: [[at, shift(area.bottom)], [at, shift(area.bottom) + 4]], stroke: '#5a6472', width: 1 });
        shapes.push({ text: String(tick.label), at: [at, shift(area.bottom) + 16], anchor: 'middle', size: 11 });
      } else {
        const x = scale.position === 'right' ? area.right : area.left;
        shapes.push({ line: [[area.left, shift(at)], [area.right, shift(at)]], stroke: '#e3e6ea', width: 1 });
        shapes.push({ text: String(tick.label), at: [scale.position === 'right' ? x + 6 : x - 6, shift(at) + 4], anchor: scale.position === 'right' ? 'start' : 'end', size: 11 });
      }
    });
    const axisTitle = scale.options.title?.display ? scale.options.title.text : '';
    if (axisTitle && horizontal) shapes.push({ text: axisTitle, at: [(area.left + area.right) / 2, shift(area.bottom) + 32], anchor: 'middle' });
    else if (axisTitle) {
      const x = scale.position === 'right' ? width - 6 : 14;
      shapes.push({ text: axisTitle, at: [x, shift((area.top + area.bottom) / 2)], anchor: 'middle', rotate: -90 });
    }
    void id;
  }
  lines.forEach(({ d }, n) => {
    const x = scales[d.xAxisID ?? 'x'], y = scales[d.yAxisID ?? 'y'];
    let run = [];
    const flush = () => { if (run.length > 1) shapes.push({ line: run, stroke: d.borderColor, dash: d.borderDash }); run = []; };
    for (const p of d.data) {
      if (p.y === null || !Number.isFinite(p.y)) { flush(); continue; }
      run.push([x.getPixelForValue(p.x), shift(y.getPixelForValue(p.y))]);
    }
    flush();
    const ly = Math.round(chart.height) + top + 12 + 16 * n;
    shapes.push({ line: [[8, ly - 4], [32, ly - 4]], stroke: d.borderColor, dash: d.borderDash });
    shapes.push({ text: d.label, at: [38, ly], size: 11 });
  });
  return { width, height, shapes };
}

// The heat map as a picture: its cells, the colour scale with its marks, and what it shows.
function heatmapPicture() {
  const svg = $('heatmap');
  const [, , w, h] = svg.getAttribute('viewBox').split(' ').map(Number);
  const width = 640, scale = (width - 40) / w, mapHeight = h * scale;
  const shapes = [{ text: $('heatmap-size').textContent, at: [20, 18], size: 13 }];
  for (const r of svg.querySelectorAll('rect')) {
    shapes.push({ rect: ['x', 'y', 'width', 'height'].map((a, k) => Number(r.getAttribute(a)) * scale + (k === 0 ? 20 : k === 1 ? 28 : 0)), fill: r.getAttribute('fill') });
  }
  const barTop = 28 + mapHeight + 12;
  heatColours.forEach((c, k) => shapes.push({ rect: [20 + ((width - 40) * k) / heatColours.length, barTop, (width - 40) / heatColours.length + 0.5, 14], fill: `rgb(${c.join(',')})` }));
  const { cold, warm } = fieldScale(state.current.summary);
  shapes.push({ text: `${fixed(cold, 1)} °C`, at: [20, barTop + 30], size: 11 });
  shapes.push({ text: `${fixed(warm, 1)} °C`, at: [width - 20, barTop + 30], anchor: 'end', size: 11 });
  for (const mark of scaleMarks()) {
    const x = 20 + (width - 40) * mark.fraction;
    shapes.push({ line: [[x, barTop - 4], [x, barTop + 18]], stroke: '#000000', width: 2 });
    shapes.push({ text: mark.label, at: [x, barTop + 44 + 14 * mark.row], anchor: 'middle', size: 11 });
  }
  shapes.push({ text: $('field-step-text').textContent, at: [20, barTop + 80], size: 11 });
  return { width, height: Math.round(barTop + 92), shapes };
}

const pictures = {
  temperatures: () => chartPicture(state.charts.temperatures, 'Warmest node and air met, °C'),
  load: () => chartPicture(state.charts.load, 'Refrigeration load, kW'),
  heatmap: heatmapPicture,
  'cycle-load': () => chartPicture(state.charts.cycleLoad, 'Load over the cycle, kW'),
  'cycle-air': () => chartPicture(state.charts.cycleAir, 'Air leaving each shelf, °C'),
  'cycle-warmest': () => chartPicture(state.charts.cycleWarmest, `Warmest node of each position, shelf ${$('cycle-shelf').value}, °C`),
  cycles: () => chartPicture(state.charts.cycles, 'The trolley leaving at every push, °C'),
  'sweep-time': () => chartPicture(state.charts.sweepTime, sweepCharts(state.sweep?.last).time.title),
  'sweep-load': () => chartPicture(state.charts.sweepLoad, sweepCharts(state.sweep?.last).load.title),
};

function saveBlob(blob, fileName) {
  const url = URL.createObjectURL(blob);
  const link = element('a', { href: url, download: fileName });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function showPictureLinks(name, fileBase) {
  const slot = document.querySelector(`[data-picture="${name}"]`);
  const button = (type) => {
    const b = element('button', { type: 'button', class: 'small', text: type.toUpperCase(), 'data-format': type, 'aria-label': `Download as ${type.toUpperCase()}` });
    b.addEventListener('click', () => {
      const picture = pictures[name]();
      if (type === 'svg') saveBlob(new Blob([pictureSvg(picture)], { type: 'image/svg+xml' }), `${fileBase}.svg`);
      else pictureCanvas(picture).toBlob((blob) => saveBlob(blob, `${fileBase}.png`), 'image/png');
    });
    return b;
  };
  slot.replaceChildren('Download: ', button('png'), ' ', button('svg'));
}

// ---- The temperature field as a heat map ----

// Colours from cold to warm, evenly spaced over the scale.
const heatColours = [[49, 54, 149], [69, 117, 180], [116, 173, 209], [171, 217, 233], [224, 243, 248],
  [254, 224, 144], [253, 174, 97], [244, 109, 67], [215, 48, 39], [165, 0, 38]];

function heatColour(fraction) {
  const f = Math.min(1, Math.max(0, fraction)) * (heatColours.length - 1);
  const k = Math.min(heatColours.length - 2, Math.floor(f));
  const t = f - k;
  const rgb = heatColours[k].map((c, n) => Math.round(c + (heatColours[k + 1][n] - c) * t));
  return `rgb(${rgb.join(',')})`;
}

// The scale of every field of the run: from the supply air to the start temperature, °C.
function fieldScale(summary) {
  const { tunnel, produkt } = summary.scenario;
  return { cold: celsius(Math.min(tunnel.temp, produkt.sluttemp)), warm: celsius(Math.max(produkt.starttemp, tunnel.temp)) };
}

function setUpField(summary) {
  const { produkt } = summary.scenario;
  const options = (n, chosen) => Array.from({ length: n }, (_, k) => element('option', { value: k, text: String(k), selected: k === chosen }));
  const slowest = summary.slowest ?? { vogn: 0, hylle: 0 };
  $('field-vogn').replaceChildren(...options(produkt.antallVogner, slowest.vogn));
  $('field-hylle').replaceChildren(...options(produkt.antallHOY, slowest.hylle));
  const step = $('field-step');
  step.max = String(summary.finalStep);
  step.value = String(summary.finalStep);
  const scale = fieldScale(summary);
  $('legend-cold').textContent = `${fixed(scale.cold, 1)} °C`;
  $('legend-warm').textContent = `${fixed(scale.warm, 1)} °C`;
  const bar = $('legend-bar');
  bar.replaceChildren(...heatColours.map((c) => element('span', { class: 'legend-stop', 'data-colour': `rgb(${c.join(',')})` })));
  for (const stop of bar.children) stop.style.background = stop.dataset.colour;
  const marks = scaleMarks();
  for (const mark of marks) {
    const tick = element('span', { class: 'legend-mark', title: mark.label, 'data-mark': mark.name });
    tick.style.left = `${(100 * mark.fraction).toFixed(2)}%`;
    bar.append(tick);
  }
  $('legend-marks').textContent = marks.length ? `Marked on the scale: ${marks.map((m) => m.label).join('; ')}.` : '';
  const mm = (metres) => fixed(metres * 1000, 1).replace(/\.0$/, '');
  $('heatmap-size').textContent = `Product ${mm(produkt.Bredde)} mm wide × ${mm(produkt.Hoyde)} mm high (${mm(produkt.Lengde)} mm long): the cross-section across its width and down from its top face; the outer ring of nodes lies on the surface and carries the air.`;
  $('heatmap-value').textContent = '–';
}

// The stop temperature and the temperature at which the product starts to freeze, where
// they lie on the scale of the heat map.
function scaleMarks() {
  const { summary, series } = state.current;
  const { cold, warm } = fieldScale(summary);
  const marks = [
    { name: 'stop', label: `stop temperature ${fixed(celsius(summary.stopTemperature_K), 2)} °C`, c: celsius(summary.stopTemperature_K) },
    { name: 'freezing', label: `initial freezing point ${fixed(celsius(series.initialFreezing_K), 2)} °C`, c: celsius(series.initialFreezing_K) },
  ];
  return marks.filter((m) => m.c >= cold && m.c <= warm)
    .map((m, row) => ({ ...m, fraction: (m.c - cold) / (warm - cold), row }));
}

function showValueUnderPointer(event) {
  const rect = event.target.closest?.('rect');
  if (!rect) return;
  const kelvin = Number(rect.dataset.kelvin);
  $('heatmap-value').textContent = `row ${rect.dataset.row}, column ${rect.dataset.column}: ${fixed(celsius(kelvin), 2)} °C (${fixed(kelvin, 2)} K)`;
}

let fieldRequest = 0;

async function showField() {
  const run = state.current;
  if (!run || run.summary.products.length === 0) {
    $('heatmap').replaceChildren();
    return;
  }
  const asked = ++fieldRequest;
  const vogn = $('field-vogn').value, hylle = $('field-hylle').value, steg = $('field-step').value;
  const field = await getJson(`/api/runs/${run.id}/field?vogn=${vogn}&hylle=${hylle}&steg=${steg}`);
  if (asked !== fieldRequest) return;
  $('field-step-text').textContent = `step ${field.steg}${field.seconds === null ? ' (start)' : `, ${hms(field.seconds)}`}`;
  drawHeatmap(field, run.summary);
}

function drawHeatmap(field, summary) {
  const svg = $('heatmap');
  const { Bredde, Hoyde } = summary.scenario.produkt;
  const rows = field.temperature_K.length, columns = field.temperature_K[0].length;
  // Cells keep the product's proportions, within limits that keep a flat product readable.
  const aspect = Math.min(8, Math.max(1, (Bredde / Hoyde) || 1));
  const cellW = 10, cellH = (cellW * columns) / (aspect * rows);
  svg.setAttribute('viewBox', `0 0 ${cellW * columns} ${cellH * rows}`);
  svg.setAttribute('data-vogn', field.vogn);
  svg.setAttribute('data-hylle', field.hylle);
  svg.setAttribute('data-steg', field.steg);
  const scale = fieldScale(summary);
  const ns = 'http://www.w3.org/2000/svg';
  const cells = [];
  for (let i = 0; i < rows; ++i) {
    for (let j = 0; j < columns; ++j) {
      const kelvin = field.temperature_K[i][j];
      const rect = document.createElementNS(ns, 'rect');
      rect.setAttribute('x', j * cellW);
      rect.setAttribute('y', i * cellH);
      rect.setAttribute('width', cellW);
      rect.setAttribute('height', cellH);
      rect.setAttribute('fill', heatColour((celsius(kelvin) - scale.cold) / (scale.warm - scale.cold)));
      rect.setAttribute('data-row', i);
      rect.setAttribute('data-column', j);
      rect.setAttribute('data-kelvin', String(kelvin));
      const title = document.createElementNS(ns, 'title');
      title.textContent = `row ${i}, column ${j}: ${fixed(celsius(kelvin), 2)} °C`;
      rect.append(title);
      cells.push(rect);
    }
  }
  svg.replaceChildren(...cells);
}

// ---- The runs of the session ----

const settingOf = (key) => state.settings.find((x) => `${x.table}.${x.key}` === key);

// A setting's value as the form shows it: temperatures in °C.
function valueText(key, value) {
  if (key === 'hastighet.unntak') return `${value.length} override${value.length === 1 ? '' : 's'}`;
  const setting = settingOf(key);
  if (setting?.kind === 'temperature') return `${kelvinToCelsiusText(value)} °C`;
  return `${value}${setting?.unit ? ` ${setting.unit}` : ''}`;
}

const differsText = (differs) => (differs.length ? differs.map((d) => `${d.key} ${valueText(d.key, d.value)}`).join(', ') : 'nothing');

function outcomeOf(entry) {
  const f = entry.figures;
  if (!f) return entry.state === 'failed' ? `failed: ${entry.error ?? ''}` : `${entry.state} before it started`;
  if (f.operation === 'push-through') {
    return `push-through: ${f.stopped ? 'stopped' : f.steady ? 'steady' : 'not steady'}, leaving trolley ${f.frozen ? 'frozen' : 'not frozen'}`;
  }
  return f.brokeDown ? 'broke down' : f.frozen ? 'frozen' : f.stopped ? 'stopped' : 'not frozen';
}

async function showHistory() {
  const { runs } = await getJson('/api/history');
  $('history').hidden = runs.length === 0;
  state.compared = state.compared.filter((id) => runs.some((r) => r.id === id));
  const cell = (content) => element('td', {}, [content]);
  const rows = [...runs].reverse().map((r) => {
    const box = element('input', { type: 'checkbox', 'aria-label': `Compare run ${r.id}`, checked: state.compared.includes(r.id) });
    box.addEventListener('change', () => toggleCompared(r.id, box.checked));
    const remove = element('button', { type: 'button', class: 'small', text: 'Delete', 'aria-label': `Delete run ${r.id}` });
    remove.addEventListener('click', () => deleteFromHistory(r.id));
    const f = r.figures;
    return element('tr', { 'data-run': r.id }, [
      cell(box), cell(String(r.id)), element('td', { class: 'changed', text: differsText(r.differs) }), cell(outcomeOf(r)),
      cell(f?.operation === 'push-through' ? `every ${hms(f.interval_s)}` : f && f.frozen && !f.brokeDown ? clock(f.clock) : '–'),
      cell(f ? fixed(f.peakLoad_W / 1000, 2) : '–'), cell(f?.designLoad_W !== undefined ? fixed(f.designLoad_W / 1000, 2) : '–'), cell(remove)]);
  });
  $('history-table').querySelector('tbody').replaceChildren(...rows);
  await showComparedRuns();
}

async function toggleCompared(id, ticked) {
  state.compared = state.compared.filter((x) => x !== id);
  if (ticked) state.compared.push(id);
  // Two at a time: a third replaces the first one ticked.
  while (state.compared.length > 2) state.compared.shift();
  for (const box of $('history-table').querySelectorAll('tbody tr')) {
    box.querySelector('input').checked = state.compared.includes(Number(box.dataset.run));
  }
  await showComparedRuns();
}

async function deleteFromHistory(id) {
  const response = await fetch(`/api/history/${id}`, { method: 'DELETE' });
  if (!response.ok && response.status !== 404) return;
  await showHistory();
}

// Two runs side by side: their figures, and the settings that either changed from the
// opening scenario, those that differ between the two highlighted.
async function showComparedRuns() {
  const box = $('history-compare');
  if (state.compared.length !== 2) {
    box.hidden = true;
    return;
  }
  const [a, b] = await Promise.all(state.compared.map((id) => getJson(`/api/history/${id}`)));
  $('history-compare-title').textContent = `Run ${a.id} beside run ${b.id}`;
  $('history-compare-table').querySelector('thead').replaceChildren(element('tr', {}, [
    element('th', { scope: 'col', text: 'Figure' }), element('th', { scope: 'col', text: `Run ${a.id}` }), element('th', { scope: 'col', text: `Run ${b.id}` })]));
  const keys = [...new Set([...a.differs, ...b.differs].map((d) => d.key))];
  const valueIn = (entry, key) => {
    const [table, name] = key.split('.');
    return entry.scenario[table][name];
  };
  const settingRows = keys.map((key) => {
    const va = valueIn(a, key), vb = valueIn(b, key);
    const differs = JSON.stringify(va) !== JSON.stringify(vb);
    return element('tr', { class: differs ? 'differs' : '', 'data-key': key }, [
      element('th', { scope: 'row', text: key }), element('td', { text: valueText(key, va) }), element('td', { text: valueText(key, vb) })]);
  });
  const compared = figureRows(figuresOf(a.summary ?? b.summary), a.summary ?? null, b.summary ?? null);
  $('history-compare-table').querySelector('tbody').replaceChildren(
    element('tr', { class: 'group' }, [element('th', { scope: 'colgroup', colspan: 3, text: 'Settings changed' })]),
    ...(settingRows.length ? settingRows : [element('tr', {}, [element('td', { colspan: 3, text: 'neither run changed a setting' })])]),
    ...compared);
  box.hidden = false;
}

// ---- Sweeps ----

const sweepPollMs = 300;

function setUpSweep(settings) {
  const options = (withNone) => [
    ...(withNone ? [element('option', { value: '', text: 'none' })] : []),
    ...settings.map((x) => element('option', { value: `${x.table}.${x.key}`, text: `${x.table}.${x.key}: ${x.meaning}` }))];
  $('sweep-key-0').replaceChildren(...options(false));
  $('sweep-key-0').value = 'produkt.Hoyde';
  $('sweep-key-1').replaceChildren(...options(true));
  for (const id of ['sweep-key-0', 'sweep-values-0', 'sweep-key-1', 'sweep-values-1']) $(id).addEventListener('input', showSweepCommand);
  $('sweep-run').addEventListener('click', startSweep);
  $('sweep-stop').addEventListener('click', stopSweep);
  showSweepCommand();
}

// "KEY=..." as frysetunnel sweep's --vary takes it: temperatures given in °C become
// the kelvin values they mean, a range's count stays.
function varyOf(k) {
  const key = $(`sweep-key-${k}`).value;
  const text = $(`sweep-values-${k}`).value.trim();
  if (!key) return null;
  if (settingOf(key)?.kind !== 'temperature') return `${key}=${text}`;
  const kelvin = (t) => celsiusTextToKelvinText(t.trim()) ?? t.trim();
  const parts = text.split(':');
  const values = parts.length === 3 ? [kelvin(parts[0]), kelvin(parts[1]), parts[2].trim()].join(':') : text.split(',').map(kelvin).join(',');
  return `${key}=${values}`;
}

function sweepVary() {
  return [varyOf(0), varyOf(1)].filter((v) => v !== null);
}

function showSweepCommand() {
  $('sweep-command').textContent = `The same as: frysetunnel sweep tunnel.toml ${sweepVary().map((v) => `--vary '${v}'`).join(' ')} (with the form's scenario as tunnel.toml)`;
}

function showSweepMessages(messages) {
  $('sweep-messages').replaceChildren(...messages.map((m) => element('li', { class: m.severity, text: `${m.severity}: ${m.key ? `${m.key}: ` : ''}${m.text}` })));
}

async function startSweep() {
  if (state.sweep?.timer) return;
  showSweepMessages([]);
  const response = await postJson('/api/sweeps', { scenario: scenarioOfForm(), vary: sweepVary() });
  const body = await response.json();
  if (response.status === 422) return showSweepMessages(body.messages);
  if (!response.ok) {
    const retry = response.headers.get('Retry-After');
    return showSweepMessages([{ severity: 'error', text: `${body.error}${retry ? ` (retry in ${retry} s)` : ''}` }]);
  }
  state.sweep = { id: body.id, timer: null, last: body };
  $('sweep-run').disabled = true;
  $('sweep-stop').disabled = false;
  $('sweep-progress').hidden = false;
  showSweepProgress(body);
  state.sweep.timer = setInterval(pollSweep, sweepPollMs);
}

async function pollSweep() {
  const sweep = await getJson(`/api/sweeps/${state.sweep.id}`);
  state.sweep.last = sweep;
  showSweepProgress(sweep);
  if (sweep.state === 'running') return;
  clearInterval(state.sweep.timer);
  state.sweep.timer = null;
  $('sweep-run').disabled = false;
  $('sweep-stop').disabled = true;
  showSweepResults(sweep);
}

function showSweepProgress(sweep) {
  const bar = $('sweep-bar');
  bar.max = sweep.combinations;
  bar.value = sweep.done;
  const what = { running: `${sweep.running} running`, done: 'finished', stopped: 'stopped', failed: `failed: ${sweep.error ?? ''}` }[sweep.state];
  $('sweep-progress-text').textContent = `Sweep ${sweep.id}: ${sweep.done} of ${sweep.combinations} runs done; ${what}`;
}

async function stopSweep() {
  if (!state.sweep) return;
  await fetch(`/api/sweeps/${state.sweep.id}/stop`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
}

// An axis's value as the form shows it.
// An axis of a text setting (the foods) numbers its values 0, 1, ... and names them in `texts`.
function axisValueText(axis, value) {
  if (axis.texts?.length) return axis.texts[value] ?? String(value);
  return settingOf(axis.key)?.kind === 'temperature' ? kelvinToCelsiusText(value) : String(value);
}

// The first axis's values under the charts' x axis: a food axis's names at its whole numbers.
function nameAxisTicks(chart, axis) {
  if (!axis.texts?.length) return;
  chart.options.scales.x.ticks = { stepSize: 1, callback: (v) => axis.texts[v] ?? '' };
  chart.update();
}

const axisUnit = (axis) => (settingOf(axis.key)?.kind === 'temperature' ? '°C' : axis.unit);
const axisTitle = (axis) => `${axis.key}${axisUnit(axis) ? `, ${axisUnit(axis)}` : ''}`;
const axisNumber = (axis, value) => (settingOf(axis.key)?.kind === 'temperature' ? celsius(value) : value);
const sweepTime = (row) => (row.frozen && !row.brokeDown ? hms(row.simulatedSeconds) : row.brokeDown ? 'broke down' : 'not frozen');

const yesNo = (flag) => (flag ? 'yes' : 'no');

// The table's columns after the axes: a batch's freezing time and loads, or a push-through
// tunnel's steady cycle as frysetunnel sweep's cycle columns give it.
const batchColumns = [
  ['Freezing time', sweepTime],
  ['Peak load, kW', (row) => fixed(row.peakLoad_W / 1000, 2)],
  ['Mean load, kW', (row) => fixed(row.meanLoad_W / 1000, 2)],
];
const cycleColumns = [
  ['Interval', (row) => hms(row.cycle.interval_s)],
  ['Residence', (row) => hms(row.cycle.residence_s)],
  ['Cycles', (row) => String(row.cycle.cycles)],
  ['Steady', (row) => yesNo(row.cycle.steady)],
  ['Frozen', (row) => yesNo(row.frozen)],
  ['Trolleys per hour', (row) => fixed(row.cycle.trolleysPerHour, 2)],
  ['Throughput, kg/h', (row) => fixed(row.cycle.throughput_kg_per_h, 1)],
  ['Leaving trolley warmest, °C', (row) => fixed(celsius(row.cycle.leavingWarmest_K), 2)],
  ['Leaving trolley settled, °C', (row) => fixed(celsius(row.cycle.leavingSettled_K), 2)],
  ['Load min, kW', (row) => fixed(row.cycle.loadMin_W / 1000, 2)],
  ['Load mean, kW', (row) => fixed(row.cycle.loadMean_W / 1000, 2)],
  ['Load max, kW', (row) => fixed(row.cycle.loadMax_W / 1000, 2)],
];

// What the two charts draw: a batch's freezing time and peak and mean load, or the trolley
// leaving the steady cycle and the cycle's least, mean and greatest load.
function sweepCharts(sweep) {
  if (sweep?.pushThrough) {
    return {
      time: { title: 'Trolley leaving the steady cycle, °C', unit: '°C', caption: 'The warmest node (solid) and settled temperature (dashed) of the trolley leaving the steady cycle, against the first setting; a colour for each value of the second.',
        lines: [['warmest', (r) => celsius(r.cycle.leavingWarmest_K), []], ['settled', (r) => celsius(r.cycle.leavingSettled_K), [6, 4]]] },
      load: { title: 'Load over the steady cycle, kW', unit: 'kW', caption: 'The steady cycle\'s mean load (solid), least (dotted) and greatest (dashed) against the first setting.',
        lines: [['mean', (r) => r.cycle.loadMean_W / 1000, []], ['min', (r) => r.cycle.loadMin_W / 1000, [2, 3]], ['max', (r) => r.cycle.loadMax_W / 1000, [6, 4]]] },
    };
  }
  return {
    time: { title: 'Freezing time, h', unit: 'h', caption: 'Freezing time against the first setting; a line for each value of the second.',
      lines: [['freezing time', (r) => (r.frozen && !r.brokeDown ? r.simulatedSeconds / 3600 : null), []]] },
    load: { title: 'Peak and mean load, kW', unit: 'kW', caption: 'Peak load (solid) and mean load (dashed) against the first setting.',
      lines: [['peak', (r) => r.peakLoad_W / 1000, []], ['mean', (r) => r.meanLoad_W / 1000, [6, 4]]] },
  };
}

function showSweepResults(sweep) {
  $('sweep-results').hidden = sweep.rows.length === 0;
  const axes = sweep.axes;
  const columns = sweep.pushThrough ? cycleColumns : batchColumns;
  $('sweep-table').querySelector('thead').replaceChildren(element('tr', {}, [
    ...axes.map((a) => element('th', { scope: 'col', text: axisTitle(a) })),
    ...columns.map(([title]) => element('th', { scope: 'col', text: title }))]));
  $('sweep-table').querySelector('tbody').replaceChildren(...sweep.rows.map((row) => element('tr', {}, [
    ...axes.map((a, k) => element('td', { text: axisValueText(a, row.values[k]) })),
    ...columns.map(([, read]) => element('td', { text: read(row) }))])));
  showSweepCharts(sweep);
  const links = [];
  if (sweep.state === 'done') links.push(element('li', {}, [element('a', { href: `/api/sweeps/${sweep.id}/sweep.csv`, download: `sweep-${sweep.id}.csv`, text: 'Table (CSV), as frysetunnel sweep writes it' })]));
  $('sweep-downloads').replaceChildren(...links);
  showPictureLinks('sweep-time', `sweep-${sweep.id}-${sweep.pushThrough ? 'leaving-trolley' : 'freezing-time'}`);
  showPictureLinks('sweep-load', `sweep-${sweep.id}-load`);
}

// Lines against the first axis, a colour for each value of the second.
function showSweepCharts(sweep) {
  for (const name of ['sweepTime', 'sweepLoad']) state.charts[name]?.destroy();
  const [first, second] = sweep.axes;
  const groups = second ? second.values : [null];
  const charts = sweepCharts(sweep);
  const datasets = { time: [], load: [] };
  groups.forEach((value, g) => {
    const rows = sweep.rows.filter((r) => value === null || r.values[1] === value);
    const colour = palette[g % palette.length];
    const label = value === null ? '' : `${second.key} = ${axisValueText(second, value)} ${axisUnit(second)}`.trim();
    const along = (read) => rows.map((r) => ({ x: axisNumber(first, r.values[0]), y: read(r) }));
    for (const chart of ['time', 'load']) {
      for (const [name, read, dash] of charts[chart].lines) {
        const only = chart === 'time' && charts.time.lines.length === 1;
        datasets[chart].push({ label: only ? label || name : `${name}${label ? `, ${label}` : ''}`, data: along(read), borderColor: colour, borderDash: dash, pointRadius: 3 });
      }
    }
  });
  $('sweep-time-caption').textContent = charts.time.caption;
  $('sweep-load-caption').textContent = charts.load.caption;
  $('chart-sweep-time').setAttribute('aria-label', `${charts.time.title} against the varied setting`);
  $('chart-sweep-load').setAttribute('aria-label', `${charts.load.title} against the varied setting`);
  state.charts.sweepTime = lineChart($('chart-sweep-time'), datasets.time, charts.time.unit, Boolean(second) || charts.time.lines.length > 1, axisTitle(first));
  state.charts.sweepLoad = lineChart($('chart-sweep-load'), datasets.load, charts.load.unit, true, axisTitle(first));
  nameAxisTicks(state.charts.sweepTime, first);
  nameAxisTicks(state.charts.sweepLoad, first);
}

// ---- The shortest push interval ----

const intervalPollMs = 300;

function setUpIntervalSearch() {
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
    $('interval-messages').replaceChildren(...messages.map((m) => element('li', { class: m.severity, text: `${m.severity}: ${m.key ? `${m.key}: ` : ''}${m.text}` })));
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

// ---- Start ----

async function start() {
  const [{ settings }, { source, scenario }, { foods }] = await Promise.all([
    getJson('/api/settings'), getJson('/api/scenario'), getJson('/api/foods')]);
  $('source').textContent = `Opened with: ${source}`;
  state.settings = settings;
  state.foods = foods;
  buildForm(settings);
  foodPicker()?.closest('.setting').append(element('p', { id: 'food-source', class: 'hint' }));
  setUpSweep(settings);
  setUpIntervalSearch();
  fillForm(scenario);
  showFoodNote();
  const form = $('scenario-form');
  form.addEventListener('input', () => {
    showKelvin();
    scheduleValidation();
  });
  form.addEventListener('change', scheduleValidation);
  form.addEventListener('submit', startRun);
  $('stop').addEventListener('click', stopRun);
  $('add-override').addEventListener('click', () => overrideRow().querySelector('input').focus());
  $('download-toml').addEventListener('click', downloadToml);
  for (const id of ['field-vogn', 'field-hylle', 'field-step']) $(id).addEventListener('input', showField);
  $('cycle-shelf').addEventListener('input', showCycleCharts);
  $('design-window').addEventListener('input', changeDesignWindow);
  $('curve-quantity').addEventListener('change', drawCurves);
  foodPicker()?.addEventListener('change', showFoodNote);
  $('composition-from-food').addEventListener('click', takeFoodsComposition);
  $('heatmap').addEventListener('pointermove', showValueUnderPointer);
  $('heatmap').addEventListener('pointerdown', showValueUnderPointer);
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && state.run) stopRun();
  });
  await showHistory();
  document.body.dataset.ready = 'true';
  await validateForm();
}

start().catch((error) => {
  $('general-messages').textContent = `The page could not start: ${error.message}`;
});
