// The product's properties against temperature, as the run uses them.

import { celsius, fixed } from './format.js';
import { $ } from './dom.js';
import { state } from './state.js';
import { postJson } from './api.js';
import { lineChart, palette } from './charts.js';

// The properties the curves chart can show: the server's SI values, scaled for reading.
const curveScales = {
  enthalpy_J_per_kg: 1e-3, heatCapacity_J_per_kgK: 1e-3, conductivity_W_per_mK: 1, density_kg_per_m3: 1, iceFraction: 1,
};

// Asks for the properties of a scenario that passed validation, unless they are those
// shown; an answer that a newer request has overtaken is dropped.
export async function showCurves(scenario) {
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
export function drawCurves() {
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
