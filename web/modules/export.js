// Pictures: a chart or the heat map as a list of shapes, drawn alike as SVG and on a
// canvas for PNG, and the buttons that save them.

import { element, saveBlob } from './dom.js';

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

// A PNG has twice the picture's pixels each way, sharp on a high-density screen and in print.
export const pngScale = 2;

function pictureCanvas({ width, height, shapes }) {
  const canvas = document.createElement('canvas');
  canvas.width = width * pngScale;
  canvas.height = height * pngScale;
  const g = canvas.getContext('2d');
  g.scale(pngScale, pngScale);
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

const legendFont = '11px "DejaVu Sans", sans-serif';
const legendRow = 16; // px a legend's line takes
const legendSwatch = 30; // px from a legend's left to its text, past the line drawn in its style

// How wide `texts` are in the legend's font, px.
function textWidth(texts) {
  const g = document.createElement('canvas').getContext('2d');
  g.font = legendFont;
  return Math.max(0, ...texts.map((t) => g.measureText(t).width));
}

// A Chart.js chart as a picture: a title naming what it is of, its plot area, axes with
// their ticks and titles, every line shown, and their legend beside the plot, so that
// the plot keeps the picture's height however many lines there are.
export function chartPicture(chart, title) {
  const { chartArea: area, scales } = chart;
  const lines = chart.data.datasets.map((d, k) => ({ d, k })).filter(({ k }) => chart.isDatasetVisible(k));
  const top = 24;
  const legendLeft = Math.round(chart.width) + 8;
  const legendWidth = lines.length ? legendSwatch + Math.ceil(textWidth(lines.map(({ d }) => d.label))) + 12 : 0;
  const width = legendLeft + legendWidth;
  const height = top + Math.max(Math.round(chart.height), Math.round(area.top) + legendRow * lines.length + 8);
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
    const ly = shift(area.top) + 12 + legendRow * n;
    shapes.push({ line: [[legendLeft, ly - 4], [legendLeft + 24, ly - 4]], stroke: d.borderColor, dash: d.borderDash });
    shapes.push({ text: d.label, at: [legendLeft + legendSwatch, ly], size: 11 });
  });
  return { width, height, shapes };
}

// Buttons in the slot of picture `name` that save the picture `draw` makes, as
// `fileBase`.png or .svg.
export function showPictureLinks(name, fileBase, draw) {
  const slot = document.querySelector(`[data-picture="${name}"]`);
  const button = (type) => {
    const b = element('button', { type: 'button', class: 'small', text: type.toUpperCase(), 'data-format': type, 'aria-label': `Download as ${type.toUpperCase()}` });
    b.addEventListener('click', () => {
      const picture = draw();
      if (type === 'svg') saveBlob(new Blob([pictureSvg(picture)], { type: 'image/svg+xml' }), `${fileBase}.svg`);
      else pictureCanvas(picture).toBlob((blob) => saveBlob(blob, `${fileBase}.png`), 'image/png');
    });
    return b;
  };
  slot.replaceChildren('Download: ', button('png'), ' ', button('svg'));
}
