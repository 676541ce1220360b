// Making the page's elements, and saving a file the page made.

// The element of an id.
export const $ = (id) => document.getElementById(id);

// A new element `tag` with `attributes` (`text` its text; true an attribute without a
// value; undefined, null and false none) and `children`.
export function element(tag, attributes = {}, children = []) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) {
    if (k === 'text') e.textContent = v;
    else if (v !== undefined && v !== null && v !== false) e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) e.append(c);
  return e;
}

// A message of the server as an item of a list: "error: KEY: text".
export const messageItem = (m) => element('li', { class: m.severity, text: `${m.severity}: ${m.key ? `${m.key}: ` : ''}${m.text}` });

// Saves `blob` as the file `fileName` through a link the page clicks.
export function saveBlob(blob, fileName) {
  const url = URL.createObjectURL(blob);
  const link = element('a', { href: url, download: fileName });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// Marks each box of `.scroll` with where more of its table lies beyond its edges
// (data-more="left right"), as its content, its size or its scrolling change, so that
// a table cut at the edge shows that it goes on.
export function showWhereTablesGoOn() {
  const mark = (box) => {
    const more = [];
    if (box.scrollLeft > 1) more.push('left');
    if (box.scrollLeft + box.clientWidth < box.scrollWidth - 1) more.push('right');
    if (more.length) box.dataset.more = more.join(' ');
    else delete box.dataset.more;
  };
  const sizes = new ResizeObserver((entries) => {
    for (const e of entries) mark(e.target.closest('.scroll'));
  });
  for (const box of document.querySelectorAll('.scroll')) {
    box.addEventListener('scroll', () => mark(box), { passive: true });
    sizes.observe(box);
    for (const child of box.children) sizes.observe(child);
  }
}
