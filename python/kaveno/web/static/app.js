// The page of the kaVeno web configurator. Plain JavaScript, no build step.
// Every value check of a change is the server's (the Python package's): the
// ranges shown and checked while typing are the ones the server sent.
"use strict";

const $ = (id) => document.getElementById(id);
const POLL_MS = 500;
const CHART_SECONDS = 60;

const state = {
  readers: [],
  reader: null,       // selected reader (an entry of readers)
  config: null,       // the configuration answer of the selected reader
  index: 0,           // configuration shown
  reviewed: null,     // JSON of the changes last reviewed without problems
  working: false,     // an operation is running: nothing else may be sent
  upload: null,       // token of the uploaded file waiting for a load
  points: [],         // [time, inches] of the presence chart
  pollTimer: null,
  polling: false,
};

// -- talking to the server ---------------------------------------------------------------
class ApiError extends Error {
  constructor(status, body) {
    super(body && body.message ? body.message : `The server answered ${status}.`);
    this.status = status;
    this.body = body || {};
  }
}

async function api(method, path, body, raw) {
  const options = { method, headers: {}, credentials: "same-origin" };
  if (raw !== undefined) {
    options.headers["Content-Type"] = "application/octet-stream";
    options.body = raw;
  } else if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (error) {
    throw new ApiError(0, { message: "The server cannot be reached: is python3 -m kaveno web still running?" });
  }
  const text = await response.text();
  let value = null;
  try { value = text ? JSON.parse(text) : null; } catch (error) { value = { message: text }; }
  if (!response.ok) throw new ApiError(response.status, value);
  return value;
}

function say(text, isError) {
  const status = $("status");
  status.textContent = text;
  status.classList.toggle("error", Boolean(isError));
}

// A long operation: shows progress, and keeps every action disabled until it
// ends so that it cannot be sent twice.
async function operation(text, body) {
  if (state.working) return undefined;
  state.working = true;
  $("progress-text").textContent = text;
  $("progress").hidden = false;
  document.body.setAttribute("aria-busy", "true");
  updateButtons();
  try {
    return await body();
  } catch (error) {
    say(error.message, true);
    return undefined;
  } finally {
    state.working = false;
    $("progress").hidden = true;
    document.body.removeAttribute("aria-busy");
    updateButtons();
  }
}

// -- readers -------------------------------------------------------------------------------
function renderReaders() {
  const body = $("readers").tBodies[0];
  body.replaceChildren();
  for (const reader of state.readers) {
    const row = body.insertRow();
    row.dataset.family = reader.family;
    if (state.reader && state.reader.id === reader.id) row.className = "selected";
    const head = document.createElement("th");
    head.scope = "row";
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = `Reader ${reader.id + 1}`;
    button.setAttribute("aria-label", `Open reader ${reader.id + 1}, ${reader.family} ${reader.model}`);
    button.addEventListener("click", () => selectReader(reader.id));
    head.append(button);
    row.append(head);
    for (const value of [reader.family, reader.model, reader.firmware, reader.luid,
      `${reader.attached} (${reader.name})`]) {
      row.insertCell().textContent = value;
    }
  }
  $("no-readers").hidden = state.readers.length > 0;
}

async function loadReaders() {
  const answer = await api("GET", "/api/readers");
  state.readers = answer.readers;
  renderReaders();
  document.body.dataset.readers = String(state.readers.length);
}

async function scan() {
  await operation("Scanning for readers…", async () => {
    const answer = await api("POST", "/api/readers/scan", {});
    state.readers = answer.readers;
    state.reader = null;
    $("reader").hidden = true;
    stopPolling();
    renderReaders();
    say(`${state.readers.length} reader(s) found.`);
  });
}

async function selectReader(id) {
  const reader = state.readers.find((r) => r.id === id);
  if (!reader || state.working) return;
  stopPolling();
  state.reader = reader;
  state.points = [];
  state.upload = null;
  renderReaders();
  $("reader").hidden = false;
  $("reader-title").textContent = `Reader ${reader.id + 1}: ${reader.family} ${reader.model}`;
  $("save").href = `/api/readers/${reader.id}/file`;
  $("file-panel").hidden = true;
  $("presence-panel").hidden = reader.family !== "pekudo";
  $("card-panel").hidden = reader.family === "pekudo";
  $("card").hidden = true;
  $("card-none").hidden = false;
  $("card-none").textContent = "No card read yet.";
  const kaveno = reader.family === "kaveno";
  $("save").hidden = !kaveno;
  $("load-file").closest("label").hidden = !kaveno;
  drawChart();
  await loadConfig(0);
  say(`Reader ${reader.id + 1} (${reader.family}): its configuration is shown.`);
  $("reader").focus();
  startPolling();
}

// -- configuration form --------------------------------------------------------------------
async function loadConfig(index) {
  await operation("Reading the configuration…", async () => {
    state.config = await api("GET", `/api/readers/${state.reader.id}/config`);
    const choice = $("config-index");
    choice.replaceChildren();
    for (const config of state.config.configurations) {
      const option = document.createElement("option");
      option.value = String(config.index);
      option.textContent = `Configuration ${config.index + 1}`;
      choice.append(option);
    }
    $("config-choice").hidden = state.config.configurations.length < 2;
    state.index = Math.min(index, state.config.configurations.length - 1);
    choice.value = String(state.index);
    renderForm();
  });
}

function fieldId(path) {
  return "f-" + path.join("-").replace(/[^A-Za-z0-9_-]/g, "_");
}

function renderForm() {
  const groups = $("groups");
  groups.replaceChildren();
  $("diff").hidden = true;
  state.reviewed = null;
  const config = state.config.configurations.find((c) => c.index === state.index);
  for (const group of config.groups) {
    const fieldset = document.createElement("fieldset");
    const legend = document.createElement("legend");
    legend.textContent = group.title;
    fieldset.append(legend);
    const box = document.createElement("div");
    box.className = "fields";
    for (const field of group.fields) box.append(renderField(field));
    fieldset.append(box);
    groups.append(fieldset);
  }
  updateButtons();
}

function renderField(field) {
  const id = fieldId(field.path);
  const wrap = document.createElement("div");
  wrap.className = "field";
  const label = document.createElement("label");
  label.htmlFor = id;
  label.append(field.label + " ");
  const name = document.createElement("span");
  name.className = "name";
  name.textContent = field.path.join(".");
  label.append(name);
  const input = document.createElement("input");
  input.id = id;
  input.name = field.path.join(".");
  input.dataset.path = JSON.stringify(field.path);
  input.dataset.value = JSON.stringify(field.value);
  input.value = typeof field.value === "object" ? JSON.stringify(field.value) : String(field.value);
  const hint = document.createElement("span");
  hint.className = "hint";
  hint.id = id + "-hint";
  const error = document.createElement("span");
  error.className = "error";
  error.id = id + "-error";
  const outcome = document.createElement("span");
  outcome.className = "outcome";
  outcome.id = id + "-outcome";
  if (field.editable) {
    input.type = "text";
    input.inputMode = "numeric";
    input.dataset.min = field.min;
    input.dataset.max = field.max;
    input.dataset.step = field.step;
    input.dataset.range = field.range;
    input.setAttribute("aria-describedby", `${hint.id} ${error.id} ${outcome.id}`);
    const unit = field.unit ? `${field.unit}, ` : "";
    hint.textContent = `${unit}${field.range}${field.note ? ` (${field.note})` : ""}`;
    input.addEventListener("input", () => { checkField(input); state.reviewed = null; updateButtons(); });
  } else {
    input.type = "text";
    input.readOnly = true;
    input.setAttribute("aria-describedby", hint.id);
    const why = field.note || "read only";
    hint.textContent = field.unit ? `${field.unit}, ${why}` : why;
  }
  wrap.append(label, input, outcome, hint, error);
  return wrap;
}

// Marks a field whose text is not a whole number within its range. Returns true when valid.
function checkField(input) {
  const error = $(input.id + "-error");
  const text = input.value.trim();
  const min = Number(input.dataset.min);
  const max = Number(input.dataset.max);
  const step = Number(input.dataset.step) || 1;
  let message = "";
  if (!/^-?\d+$/.test(text)) {
    message = "Enter a whole number.";
  } else if (Number(text) < min || Number(text) > max || (Number(text) - min) % step !== 0) {
    message = `Out of range: ${input.dataset.range}.`;
  }
  input.setAttribute("aria-invalid", message ? "true" : "false");
  error.textContent = message;
  input.classList.toggle("changed", !message && Number(text) !== JSON.parse(input.dataset.value));
  $(input.id + "-outcome").textContent = "";
  return !message;
}

// Keeps the configuration answer in step with what the reader holds.
function setHeld(path, value) {
  const config = state.config.configurations.find((c) => c.index === state.index);
  for (const group of config.groups) {
    for (const f of group.fields) if (f.path.join(".") === path.join(".")) f.value = value;
  }
}

function editableInputs() {
  return [...$("groups").querySelectorAll("input[data-min]")];
}

function formValid() {
  return editableInputs().every((input) => input.getAttribute("aria-invalid") !== "true");
}

// The changed fields as the package takes them: {record: {field: value}}, nested by path.
function formChanges() {
  const changes = {};
  for (const input of editableInputs()) {
    if (!/^-?\d+$/.test(input.value.trim())) continue;
    const value = Number(input.value.trim());
    if (value === JSON.parse(input.dataset.value)) continue;
    const path = JSON.parse(input.dataset.path);
    if (path.length === 1) { changes[path[0]] = value; continue; }
    let node = changes;
    for (const key of path.slice(0, -1)) node = node[key] = node[key] || {};
    node[path[path.length - 1]] = value;
  }
  return changes;
}

function updateButtons() {
  const busy = state.working;
  for (const button of document.querySelectorAll("button.action, #undo")) {
    button.disabled = busy;
  }
  const changes = state.config ? formChanges() : {};
  const hasChanges = Object.keys(changes).length > 0;
  const valid = formValid();
  $("review").disabled = busy || !hasChanges || !valid;
  $("write").disabled = busy || !valid || !hasChanges || state.reviewed !== JSON.stringify(changes);
  $("file-load").disabled = busy || !state.upload;
  $("load-file").disabled = busy;
}

// The path of a field on the page for a record and field as the package names them
// ("UserFields.3" and "Track"; "CardType" and "" for a single value).
function pathOf(record, field) {
  return field ? [...record.split("."), field] : [record];
}

function labelOf(record, field) {
  const dotted = pathOf(record, field).join(".");
  const config = state.config.configurations.find((c) => c.index === state.index);
  for (const group of config.groups) {
    for (const f of group.fields) {
      if (f.path.join(".") === dotted) return `${f.label} (${dotted})`;
    }
  }
  return dotted;
}

function showDiff(changes, problems) {
  const body = $("diff").querySelector("tbody");
  body.replaceChildren();
  for (const change of changes) {
    const row = body.insertRow();
    row.dataset.field = pathOf(change.record, change.field).join(".");
    row.insertCell().textContent = labelOf(change.record, change.field);
    const old = row.insertCell();
    old.className = "old";
    old.textContent = String(change.old);
    row.insertCell().textContent = String(change.new);
    row.insertCell().className = "result";
  }
  const list = $("problems");
  list.replaceChildren();
  for (const problem of problems) {
    const item = document.createElement("li");
    item.textContent = `${labelOf(problem.record, problem.field)}: ${problem.message}`;
    list.append(item);
  }
  $("diff").hidden = false;
  // The list is what the person reads next (and what a screen reader announces).
  $("diff").focus();
}

async function review() {
  if (!formValid()) return;
  const changes = formChanges();
  await operation("Checking the changes…", async () => {
    const answer = await api("POST", `/api/readers/${state.reader.id}/preview`,
      { config: state.index, changes });
    showDiff(answer.changes, answer.problems);
    state.reviewed = answer.problems.length === 0 ? JSON.stringify(changes) : null;
    say(answer.problems.length
      ? "The reader would refuse or not keep some values: nothing can be written."
      : `${answer.changes.length} setting(s) would change. Write them when they are right.`,
    answer.problems.length > 0);
  });
}

async function write(event) {
  event.preventDefault();
  const changes = formChanges();
  if (!formValid() || state.reviewed !== JSON.stringify(changes)) return;
  const started = performance.now();
  await operation("Writing to the reader and reading it back…", async () => {
    let answer;
    try {
      answer = await api("POST", `/api/readers/${state.reader.id}/write`,
        { config: state.index, changes });
    } catch (error) {
      if (error.body && error.body.problems) showDiff([], error.body.problems);
      throw error;
    }
    showDiff(answer.fields, []);
    state.reviewed = null;
    // The form now shows what the reader holds after the write, field by field.
    for (const field of answer.fields) {
      const path = pathOf(field.record, field.field);
      const input = $(fieldId(path));
      if (input) {
        input.value = String(field.held);
        input.dataset.value = JSON.stringify(field.held);
        setHeld(path, field.held);
        checkField(input);
      }
      const text = field.kept ? "kept" : `not kept (the reader holds ${field.held})`;
      const outcome = $(fieldId(path) + "-outcome");
      if (outcome) {
        outcome.textContent = field.kept ? "✓ kept" : "✗ not kept";
        outcome.className = "outcome " + (field.kept ? "kept" : "not-kept");
      }
      const row = $("diff").querySelector(`tr[data-field="${CSS.escape(path.join("."))}"] .result`);
      if (row) { row.textContent = text; row.className = "result " + (field.kept ? "kept" : "not-kept"); }
    }
    document.body.dataset.written = String(performance.now() - started);
    say(answer.kept ? "Written and read back: the reader kept every change."
      : "Written, but the reader did not keep every change (see the marks).", !answer.kept);
  });
}

// -- actions -------------------------------------------------------------------------------
function confirmDialog(text, action) {
  return new Promise((resolve) => {
    const dialog = $("confirm");
    $("confirm-text").textContent = text;
    $("confirm-ok").textContent = action;
    dialog.returnValue = "";
    dialog.addEventListener("close", () => resolve(dialog.returnValue === "ok"), { once: true });
    dialog.showModal();
    $("confirm-cancel").focus();
  });
}

async function beep() {
  await operation("Beeping…", async () => {
    await api("POST", `/api/readers/${state.reader.id}/beep`, {});
    say("The reader beeped.");
  });
}

async function reset() {
  const ok = await confirmDialog(
    "Reset this reader to its factory defaults? Every setting it holds now is lost.", "Reset");
  if (!ok) return;
  const done = await operation("Resetting to factory defaults…", async () => {
    await api("POST", `/api/readers/${state.reader.id}/reset`, { confirm: true });
    return true;
  });
  if (done) {
    await loadConfig(state.index);
    say("The reader was reset to its factory defaults.");
  }
}

async function uploadFile() {
  const file = $("load-file").files[0];
  if (!file) return;
  const data = await file.arrayBuffer();
  $("load-file").value = "";
  await operation("Checking the file…", async () => {
    state.upload = null;
    const panel = $("file-panel");
    const table = $("file-changes");
    panel.hidden = false;
    table.hidden = true;
    try {
      const answer = await api("POST", `/api/readers/${state.reader.id}/upload`, undefined, data);
      state.upload = answer.upload;
      const body = table.tBodies[0];
      body.replaceChildren();
      for (const change of answer.changes) {
        const row = body.insertRow();
        row.insertCell().textContent = `Configuration ${change.config + 1}`;
        row.insertCell().textContent = pathOf(change.record, change.field).join(".");
        row.insertCell().textContent = String(change.old);
        row.insertCell().textContent = String(change.new);
      }
      table.hidden = answer.changes.length === 0;
      const problems = $("file-problems");
      problems.replaceChildren();
      for (const problem of answer.problems) {
        const item = document.createElement("li");
        item.textContent = `Configuration ${problem.config + 1}, ${pathOf(problem.record, problem.field).join(".")}: ${problem.message}`;
        problems.append(item);
      }
      $("file-summary").textContent = answer.changes.length
        ? `${file.name}: its checksum is intact; loading it would change ${answer.changes.length} setting(s).`
        : `${file.name}: its checksum is intact; the reader already holds what it sets.`;
      say("The file was checked; nothing was loaded yet.");
    } catch (error) {
      $("file-summary").textContent = `${file.name}: ${error.message}`;
      throw error;
    }
  });
}

async function loadUploaded() {
  if (!state.upload) return;
  const ok = await confirmDialog("Load the file into this reader? The settings it lists replace the reader's.", "Load");
  if (!ok) return;
  const done = await operation("Loading the file into the reader…", async () => {
    await api("POST", `/api/readers/${state.reader.id}/load`, { upload: state.upload, confirm: true });
    state.upload = null;
    $("file-panel").hidden = true;
    return true;
  });
  if (done) {
    await loadConfig(state.index);
    say("The file was loaded into the reader.");
  }
}

// -- card and presence panels --------------------------------------------------------------
function startPolling() {
  stopPolling();
  state.polling = true;
  const tick = async () => {
    if (!state.polling) return;
    if (!state.working && state.reader && document.visibilityState === "visible") {
      try {
        if (state.reader.family === "pekudo") await pollDistance(); else await pollCard();
      } catch (error) {
        // A busy reader (another tab, an operation) skips one poll quietly.
        if (!(error instanceof ApiError) || error.status !== 409) say(error.message, true);
      }
    }
    if (state.polling) state.pollTimer = setTimeout(tick, POLL_MS);
  };
  state.pollTimer = setTimeout(tick, 0);
}

function stopPolling() {
  state.polling = false;
  clearTimeout(state.pollTimer);
}

async function pollCard() {
  const id = state.reader.id;
  const answer = await api("GET", `/api/readers/${id}/card`);
  if (!state.reader || state.reader.id !== id || !answer.card) return;
  const card = answer.card;
  if ($("card-hex").textContent === card.hex && !$("card").hidden) return;
  // A card of bits (kaVeno) or a luMaro reader's characters cut from a track.
  const bits = card.bits !== undefined;
  for (const item of $("card").querySelectorAll(".bits")) item.hidden = !bits;
  for (const item of $("card").querySelectorAll(".text")) item.hidden = bits;
  $("card-bits").textContent = bits ? String(card.bits) : "";
  $("card-text").textContent = bits ? "" : `${card.text} (${card.characters})`;
  $("card-hex").textContent = card.hex;
  $("card-decimal").textContent = bits ? card.decimal : "";
  $("card-binary").textContent = bits ? card.binary : "";
  $("card").hidden = false;
  $("card-none").hidden = true;
}

async function pollDistance() {
  const id = state.reader.id;
  const answer = await api("GET", `/api/readers/${id}/distance`);
  if (!state.reader || state.reader.id !== id) return;
  const now = Date.now() / 1000;
  state.points.push([now, answer.inches]);
  state.points = state.points.filter(([t]) => now - t <= CHART_SECONDS);
  $("distance-now").textContent = `Now ${answer.inches} inches, ${answer.in_range ? "someone in range" : "nobody in range"}.`;
  drawChart();
}

function drawChart() {
  const canvas = $("chart");
  const g = canvas.getContext("2d");
  const w = canvas.width;
  const h = canvas.height;
  const left = 34;
  const bottom = h - 20;
  g.clearRect(0, 0, w, h);
  g.font = "11px system-ui, sans-serif";
  g.fillStyle = "#57606a";
  g.strokeStyle = "#d0d7de";
  const top = Math.max(72, ...state.points.map(([, d]) => d));
  for (let inches = 0; inches <= top; inches += 24) {
    const y = bottom - (inches / top) * (bottom - 8);
    g.beginPath(); g.moveTo(left, y); g.lineTo(w - 4, y); g.stroke();
    g.fillText(`${inches}″`, 4, y + 4);
  }
  g.fillText("−60 s", left, h - 4);
  g.fillText("now", w - 28, h - 4);
  const now = Date.now() / 1000;
  const x = (t) => left + (1 - (now - t) / CHART_SECONDS) * (w - 4 - left);
  const y = (d) => bottom - (d / top) * (bottom - 8);
  g.strokeStyle = "#0b5cad";
  g.fillStyle = "#0b5cad";
  g.lineWidth = 2;
  g.beginPath();
  state.points.forEach(([t, d], i) => (i ? g.lineTo(x(t), y(d)) : g.moveTo(x(t), y(d))));
  g.stroke();
  for (const [t, d] of state.points) { g.beginPath(); g.arc(x(t), y(d), 2.5, 0, 2 * Math.PI); g.fill(); }
  canvas.dataset.points = String(state.points.length);
  const last = state.points[state.points.length - 1];
  canvas.setAttribute("aria-label", last
    ? `Distance chart: ${state.points.length} measurements in the last minute, now ${last[1]} inches`
    : "No distance measured yet");
}

// -- start ---------------------------------------------------------------------------------
document.addEventListener("DOMContentLoaded", async () => {
  $("scan").addEventListener("click", scan);
  $("config-index").addEventListener("change", () => { state.index = Number($("config-index").value); renderForm(); });
  $("review").addEventListener("click", review);
  $("config-form").addEventListener("submit", write);
  $("undo").addEventListener("click", () => renderForm());
  $("beep").addEventListener("click", beep);
  $("reset").addEventListener("click", reset);
  $("load-file").addEventListener("change", uploadFile);
  $("file-load").addEventListener("click", loadUploaded);
  $("file-cancel").addEventListener("click", () => { state.upload = null; $("file-panel").hidden = true; updateButtons(); });
  try {
    await loadReaders();
    say(state.readers.length ? "Choose a reader." : "No reader found.");
    if (state.readers.length === 1) await selectReader(state.readers[0].id);
  } catch (error) {
    say(error.message, true);
  }
});
