// The page of frysetunnel serve: a form of the scenario, a run with its progress, and
// the results of the run and of the one before it. Every check, message and figure
// comes from the server; the page lays them out and converts kelvin to °C for reading.

// The choices of the settings that pick one of a few ways, by their kind.
const choices = {
  supplyMode: [
    { value: 0, text: 'constant' },
    { value: 1, text: 'pull-down curve' },
  ],
  surfaceChoice: [
    { value: 0, text: 'fixed 25 W/(m²·K)' },
    { value: 1, text: 'fixed value below' },
    { value: 2, text: 'correlation of the air speed' },
  ],
  stepChoice: [
    { value: 0, text: 'fixed step table' },
    { value: 1, text: 'fixed table where stable' },
    { value: 2, text: 'controlled scheme' },
  ],
};
const validateDelayMs = 300;

const state = {
  run: null,        // the run under way: { id, controller }
  current: null,    // { id, summary, series, scenario } of the newest run shown
  previous: null,   // the same of the run before it
  charts: {},
  validateTimer: null,
  validation: 0,    // number of the newest validation asked for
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

function settingRow(setting) {
  const key = `${setting.table}.${setting.key}`;
  const id = fieldId(key);
  const unit = setting.kind === 'temperature' ? '°C' : setting.unit;
  const label = element('label', { for: id }, [
    element('span', { class: 'meaning', text: setting.meaning }),
    element('span', { class: 'key', text: ` ${key}` }),
  ]);
  let input;
  if (choices[setting.kind]) {
    input = element('select', { id, name: key, 'data-key': key, 'data-kind': setting.kind, 'aria-describedby': `${id}-note ${id}-messages` },
      choices[setting.kind].map((m) => element('option', { value: m.value, text: `${m.value}: ${m.text}` })));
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
    : choices[setting.kind]
      ? `built-in ${setting.builtIn}`
      : `built-in ${setting.builtIn}${unit ? ` ${unit}` : ''}`;
  const kelvin = setting.kind === 'temperature' ? element('output', { class: 'kelvin', for: id }) : null;
  note.append(builtInText);
  return element('div', { class: 'setting' }, [
    label,
    element('div', { class: 'input-line' }, [input, unit && !choices[setting.kind] ? element('span', { class: 'unit', text: unit }) : '', kelvin ?? '']),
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

function showMessages(messages) {
  for (const slot of document.querySelectorAll('[data-messages-for], #general-messages')) slot.replaceChildren();
  for (const input of document.querySelectorAll('[aria-invalid]')) input.removeAttribute('aria-invalid');
  for (const m of messages) {
    const slot = slotFor(m.key);
    slot.append(element(slot.tagName === 'UL' ? 'li' : 'p', { class: m.severity, text: `${m.severity}: ${m.text}` }));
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
  const response = await postJson('/api/validate', scenarioOfForm());
  const body = await response.json();
  if (asked !== state.validation) return null;
  if (body.messages) showMessages(body.messages);
  else showMessages([{ severity: 'error', key: '', text: body.error }]);
  return body.valid === true;
}

function scheduleValidation() {
  clearTimeout(state.validateTimer);
  state.validateTimer = setTimeout(validateForm, validateDelayMs);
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
        ? `Run ${last.id} was stopped at step ${last.step ?? 0}.` : `Run ${last.id} has finished.`;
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
  const [summary, series] = await Promise.all([getJson(`/api/runs/${id}/summary.json`), getJson(`/api/runs/${id}/series`)]);
  if (state.current) state.previous = state.current;
  state.current = { id, summary, series };
  $('results').hidden = false;
  showOutcome(summary);
  showComparison();
  showProducts(summary);
  showCharts();
  setUpField(summary);
  showDownloads(id);
  await showField();
}

function showOutcome(s) {
  $('freezing-time').textContent = clock(s.clock);
  $('final-step').textContent = `step ${s.finalStep}`;
  let text;
  const end = fixed(celsius(s.endTemperature_K), 2);
  if (s.frozen) text = `Every product froze: its warmest node below the end temperature of ${end} °C.`;
  else if (s.stopped) text = `Stopped at step ${s.finalStep}; the warmest node was still ${fixed(s.warmestAboveStop_K, 2)} K above the stop temperature.`;
  else if (s.stopReached) text = `The products did NOT reach the end temperature of ${end} °C, as the supply air is not colder; the warmest node stayed ${fixed(s.warmestAboveEnd_K, 2)} K above it.`;
  else text = `NOT frozen within the step table: the run ended at step ${s.finalStep} with the warmest node ${fixed(s.warmestAboveStop_K, 2)} K above the stop temperature.`;
  $('outcome-text').textContent = text;
  const warnings = (s.modelWarnings ?? []).map((w) =>
    element('li', { class: 'warning', text: `warning: the model warned ${w.count} time${w.count === 1 ? '' : 's'}: ${w.text}` }));
  if (s.energyBalance?.off) {
    warnings.push(element('li', { class: 'warning', text: `warning: the heat removed is ${fixed(s.energyBalance.percent, 1)} % of the enthalpy the tunnel's products lost, more than ${s.energyBalance.tolerance_percent} % off` }));
  }
  $('warnings').replaceChildren(...warnings);
}

// The figures of the comparison, in groups: a label and how to read each from a summary.
const optional = (value, format) => (value === null || value === undefined ? '–' : format(value));
const figures = [
  ['Outcome', null],
  ['Freezing time', (s) => clock(s.clock)],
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
  ['Energy balance', null],
  ['Heat per product, kJ', (s) => fixed(s.entalpivarme_J / 1000, 1)],
  ['Heat removed per kg, kJ/kg', (s) => fixed(s.plant.heatRemoved_J_per_kg / 1000, 1)],
  ['Heat removed, MJ', (s) => fixed(s.energyBalance.heatRemoved_J / 1e6, 2)],
  ['Enthalpy lost by the products, MJ', (s) => fixed(s.energyBalance.enthalpyLost_J / 1e6, 2)],
  ['Heat removed of enthalpy lost, %', (s) => optional(s.energyBalance.percent, (v) => fixed(v, 1))],
];

function showComparison() {
  const rows = figures.map(([label, read]) => (read === null
    ? element('tr', { class: 'group' }, [element('th', { scope: 'colgroup', colspan: 3, text: label })])
    : element('tr', {}, [
      element('th', { scope: 'row', text: label }),
      element('td', { text: read(state.current.summary) }),
      element('td', { text: state.previous ? read(state.previous.summary) : '' }),
    ])));
  $('comparison').querySelector('tbody').replaceChildren(...rows);
  $('load-covers').textContent = `The load is ${state.current.summary.load.covers}.`;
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

function lineChart(canvas, datasets, yTitle) {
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
        x: { type: 'linear', title: { display: true, text: 'simulated time, h' } },
        y: { title: { display: true, text: yTitle } },
      },
      plugins: { legend: { labels: { boxWidth: 12 } } },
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

function showCharts() {
  for (const chart of Object.values(state.charts)) chart.destroy();
  const { current, previous } = state;
  state.charts.temperatures = lineChart($('chart-temperatures'),
    [...temperatureDatasets(current), ...(previous ? temperatureDatasets(previous, true) : [])], '°C');
  const load = [{ label: 'load, this run', data: points(current.series, current.series.load_W, (w) => w / 1000), borderColor: palette[0] }];
  if (previous) load.push({ label: 'load, previous run', data: points(previous.series, previous.series.load_W, (w) => w / 1000), borderColor: '#aaaaaa', borderDash: [2, 2] });
  state.charts.load = lineChart($('chart-load'), load, 'kW');
}

function showDownloads(id) {
  const links = [
    ['Scenario (TOML)', `/api/runs/${id}/scenario.toml`],
    ['Summary (JSON)', `/api/runs/${id}/summary.json`],
    ...['air', 'heatflow', 'heatremoved', 'warmest', 'coldest', 'load'].map((name) => [`Series: ${name}.csv`, `/api/runs/${id}/csv/${name}.csv`]),
  ];
  $('downloads').replaceChildren(...links.map(([text, href]) => element('li', {}, [element('a', { href, download: '', text })])));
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

// ---- Start ----

async function start() {
  const [{ settings }, { source, scenario }] = await Promise.all([getJson('/api/settings'), getJson('/api/scenario')]);
  $('source').textContent = `Opened with: ${source}`;
  buildForm(settings);
  fillForm(scenario);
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
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && state.run) stopRun();
  });
  document.body.dataset.ready = 'true';
  await validateForm();
}

start().catch((error) => {
  $('general-messages').textContent = `The page could not start: ${error.message}`;
});
