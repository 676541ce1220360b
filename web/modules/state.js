// What the page holds between events: the run under way and those shown, the
// server's tables, and the numbers of the newest requests.

export const state = {
  run: null,        // the run under way: { id, controller }
  current: null,    // { id, summary, series, notes } of the newest run shown
  previous: null,   // the same of the run before it
  charts: {},
  settings: [],     // the parameter table, as /api/settings gives it
  foods: [],        // the built-in foods, as /api/foods gives them
  shownTrolleys: null, // the trolleys the temperature chart draws; null: all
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

// The setting of a dotted key, as /api/settings gives it.
export const settingOf = (key) => state.settings.find((x) => `${x.table}.${x.key}` === key);
