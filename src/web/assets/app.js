// The supervisor's page: the live grid and the message displays pushed by the server after
// every pass, the trends and the link statistics read on demand. Read-only.
"use strict";

const views = ["live", "messages", "trends", "links"];
let linkTimer = null;

function el(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined && text !== null) node.textContent = text;
  if (className) node.className = className;
  return node;
}

function showView() {
  const name = views.includes(location.hash.slice(1)) ? location.hash.slice(1) : "live";
  for (const view of views) {
    document.getElementById(view).hidden = view !== name;
    document.getElementById("nav-" + view).classList.toggle("current", view === name);
  }
  clearInterval(linkTimer);
  if (name === "links") {
    loadLinks();
    linkTimer = setInterval(loadLinks, 2000);
  }
  if (name === "trends") loadKnown();
}

// ---- the live grid ----

function timeText(iso) {
  return iso ? iso.replace("T", " ").replace(/[+-]\d\d:\d\d$|Z$/, "") : "";
}

function renderGrid(grid) {
  document.getElementById("pass").textContent =
    grid.pass ? "Pass " + grid.pass + " ended " + timeText(grid.time) : "No pass has ended yet.";
  const host = document.getElementById("grids");
  const byType = new Map();
  for (const row of grid.rows) {
    if (!byType.has(row.type)) byType.set(row.type, []);
    byType.get(row.type).push(row);
  }
  const parts = [];
  for (const [type, rows] of byType) {
    const info = grid.types[type] || { label: "", headings: [] };
    parts.push(el("h2", info.label));
    const wrap = el("div", null, "scroll");
    const table = el("table");
    table.dataset.type = type;
    const head = el("tr");
    for (const text of ["", "Addr", "Name", ...info.headings, "Comm. Status", "Last Poll"])
      head.appendChild(el("th", text));
    table.appendChild(el("thead")).appendChild(head);
    const body = el("tbody");
    for (const row of rows) {
      const tr = el("tr", null, row.failed ? "failed" : row.active ? "" : "inactive");
      tr.dataset.address = row.address;
      const lamp = el("td");
      lamp.appendChild(el("span", null, row.active ? "lamp on" : "lamp"));
      tr.appendChild(lamp);
      tr.appendChild(el("td", row.address));
      tr.appendChild(el("td", row.name));
      row.values.forEach((value, i) =>
        tr.appendChild(el("td", value, info.left && info.left[i] ? "" : "num")));
      const status = el("td", row.status, "status");
      if (row.detail) status.title = row.detail;
      tr.appendChild(status);
      tr.appendChild(el("td", timeText(row.lastPoll)));
      body.appendChild(tr);
    }
    table.appendChild(body);
    wrap.appendChild(table);
    parts.push(wrap);
  }
  if (parts.length === 0) parts.push(el("p", "No acquisition display is defined.", "muted"));
  host.replaceChildren(...parts);
}

function renderMessages(rows) {
  const body = document.querySelector("#message-table tbody");
  body.replaceChildren(...rows.map((row) => {
    const tr = el("tr");
    tr.appendChild(el("td", row.address));
    tr.appendChild(el("td", row.name));
    tr.appendChild(el("td", row.top, "line"));
    tr.appendChild(el("td", row.bottom, "line"));
    tr.appendChild(el("td", timeText(row.time)));
    tr.appendChild(el("td", row.sent ? "Sent" : "Not sent"));
    if (!row.sent) tr.className = "failed";
    return tr;
  }));
  document.getElementById("no-messages").hidden = rows.length > 0;
}

function connect() {
  const state = document.getElementById("state");
  const events = new EventSource("/api/events");
  events.addEventListener("open", () => {
    state.textContent = "Live";
    state.classList.remove("down");
  });
  events.addEventListener("grid", (event) => renderGrid(JSON.parse(event.data)));
  events.addEventListener("messages", (event) => renderMessages(JSON.parse(event.data)));
  events.addEventListener("error", () => {
    state.textContent = "Reconnecting...";
    state.classList.add("down");
  });
}

// ---- link statistics ----

async function loadLinks() {
  const response = await fetch("/api/links");
  if (!response.ok) return;
  const data = await response.json();
  const head = el("tr");
  for (const text of data.headings) head.appendChild(el("th", text));
  document.querySelector("#link-table thead").replaceChildren(head);
  document.querySelector("#link-table tbody").replaceChildren(...data.rows.map((cells) => {
    const tr = el("tr");
    cells.forEach((text, i) => tr.appendChild(el("td", text, i >= 3 && i <= 11 ? "num" : "")));
    return tr;
  }));
}

// ---- trends ----

let known = [];
let plot = null;
const colours = ["#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
                 "#bcbd22", "#17becf"];

async function loadKnown() {
  if (known.length) return;
  const response = await fetch("/api/known");
  if (!response.ok) return;
  known = await response.json();
  const host = document.getElementById("trend-displays");
  host.replaceChildren(...known.map((display, i) => {
    const label = el("label");
    const box = el("input");
    box.type = "checkbox";
    box.value = display.address;
    box.checked = i < 3;
    box.addEventListener("change", fillValues);
    label.appendChild(box);
    label.appendChild(document.createTextNode(" " + display.address + " " + display.name));
    return label;
  }));
  fillValues();
  if (known.length) draw();
}

function chosen() {
  return [...document.querySelectorAll("#trend-displays input:checked")].map((box) => box.value);
}

function fillValues() {
  const select = document.getElementById("value");
  const previous = select.value;
  const names = new Set();
  for (const display of known)
    if (chosen().includes(display.address)) display.values.forEach((name) => names.add(name));
  select.replaceChildren(...[...names].map((name) => el("option", name)));
  if (names.has(previous)) select.value = previous;
  else if (names.has("Display Value")) select.value = "Display Value";
  updateCsv();
}

function localIso(date) {
  const pad = (n) => String(n).padStart(2, "0");
  return date.getFullYear() + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate()) + "T" +
    pad(date.getHours()) + ":" + pad(date.getMinutes()) + ":" + pad(date.getSeconds());
}

function rangeQuery() {
  const range = document.getElementById("range").value;
  const params = new URLSearchParams();
  if (range === "custom") {
    params.set("from", document.getElementById("from").value);
    params.set("to", document.getElementById("to").value);
  } else {
    params.set("range", range);
  }
  return params;
}

function updateCsv() {
  const params = rangeQuery();
  for (const address of chosen()) params.append("address", address);
  document.getElementById("csv").href = "/api/history.csv?" + params.toString();
}

async function draw(event) {
  if (event) event.preventDefault();
  updateCsv();
  const value = document.getElementById("value").value;
  const addresses = chosen();
  const note = document.getElementById("trend-note");
  if (!value || addresses.length === 0) {
    note.textContent = "Choose a display and a value.";
    return;
  }
  const series = [];
  for (const address of addresses) {
    const params = rangeQuery();
    params.set("address", address);
    params.set("value", value);
    params.set("columns", String(Math.max(document.getElementById("chart").clientWidth, 280)));
    const response = await fetch("/api/trend?" + params.toString());
    if (response.ok) series.push({ address, data: await response.json() });
  }
  // One time axis for every line: each line is null where it has no point of its own.
  const times = [...new Set(series.flatMap((s) => s.data.t))].sort((a, b) => a - b);
  const index = new Map(times.map((t, i) => [t, i]));
  const columns = [times];
  for (const s of series) {
    const column = new Array(times.length).fill(undefined);
    s.data.t.forEach((t, i) => { column[index.get(t)] = s.data.v[i]; });
    columns.push(column);
  }
  const chart = document.getElementById("chart");
  const options = {
    width: Math.max(chart.clientWidth, 280),
    height: 320,
    series: [{}, ...series.map((s, i) => {
      const display = known.find((d) => d.address === s.address);
      return { label: s.address + (display ? " " + display.name : ""),
               stroke: colours[i % colours.length], width: 1.5, spanGaps: false };
    })],
  };
  if (plot) plot.destroy();
  plot = new uPlot(options, columns, chart);
  note.textContent = times.length ? "" : "No polls were recorded in this range.";
}

function setup() {
  window.addEventListener("hashchange", showView);
  document.getElementById("trend-form").addEventListener("submit", draw);
  document.getElementById("range").addEventListener("change", () => {
    const custom = document.getElementById("range").value === "custom";
    document.getElementById("custom-range").hidden = !custom;
    if (custom && !document.getElementById("from").value) {
      document.getElementById("from").value = localIso(new Date(Date.now() - 3600000));
      document.getElementById("to").value = localIso(new Date());
    }
    updateCsv();
  });
  for (const id of ["from", "to"]) document.getElementById(id).addEventListener("change", updateCsv);
  window.addEventListener("resize", () => {
    if (plot) plot.setSize({ width: document.getElementById("chart").clientWidth, height: 320 });
  });
  showView();
  connect();
}

setup();
