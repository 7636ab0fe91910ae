// The viewer page's script: rows built as they come into view, filters over all records, and
// the timeline.
#include "ViewerAssets.h"

namespace tracectl {

// Runs the page in the browser: the JSON blocks are gathered into data, index() derives each
// record's columns and time, apply() lists the matching records in visible, and render() builds
// table rows only around the scroll position. The filter form is mirrored in the address's hash by
// toHash() and fromHash(). On a live page, events fill a queue that take() appends to data.
// Columns, times and search texts share the record's index in data, so index() must run after data
// grows and before apply(), and starts again from 0 when older records are dropped.
const char kViewerScript[] = R"page(
(function () {
  "use strict";
  var ALERT = 1, ENCIPHERED = 2, UNPARSED = 4, CUT = 8;
  var RANKS = { TRACE: 0, DEBUG: 1, INFO: 2, WARN: 3, ERROR: 4, FATAL: 5 };
  var ROW = 20;
  // Browsers cap an element's height; past this the scroll position maps onto the rows.
  var MAX_HEIGHT = 8000000;
  var KEYS = ["text", "level", "min", "session", "logger", "from", "to"];

  var data = [];
  document.querySelectorAll("script.trace-records").forEach(function (element) {
    var part = JSON.parse(element.textContent);
    for (var i = 0; i < part.length; i++) data.push(part[i]);
  });
  var names = JSON.parse(document.getElementById("trace-names").textContent);
  var count = data.length;
  var form = document.getElementById("filter");
  var shown = document.getElementById("shown");
  var scroller = document.getElementById("scroller");
  var space = document.getElementById("space");
  var table = document.getElementById("records");
  var tbody = table.tBodies[0];

  // Levels, sessions, loggers, threads and locations come as indexes into the tables of
  // trace-names; values past a table's cap (and every value of a live page's records) come in
  // full and join the table here. The columns grow as a live page's records arrive.
  function Column(position, list) {
    this.position = position;
    this.list = list;
    this.lookup = new Map();
    for (var k = 0; k < list.length; k++) this.lookup.set(list[k], k);
    this.ids = new Int32Array(0);
  }
  Column.prototype.index = function (from) {
    this.ids = grown(this.ids);
    for (var i = from; i < count; i++) {
      var value = data[i][this.position];
      if (typeof value !== "number") {
        if (value === undefined) value = "";
        var id = this.lookup.get(value);
        if (id === undefined) { id = this.list.length; this.list.push(value); this.lookup.set(value, id); }
        value = id;
      }
      this.ids[i] = value;
    }
    return this.ids;
  };
  function grown(array) {
    if (count <= array.length) return array;
    var next = new array.constructor(Math.max(count, array.length * 2));
    next.set(array);
    return next;
  }
  var levels = names.levels, sessions = names.sessions, loggers = names.loggers;
  var threads = names.threads, locations = names.locations;
  var columns = [new Column(1, levels), new Column(2, sessions), new Column(3, loggers),
                 new Column(6, threads), new Column(7, locations)];
  var levelOf, sessionOf, loggerOf, threadOf, locationOf;
  // A live page shows one trace at a time: the number of its trace is each row's r[8]. 0: all
  // the rows (a finished trace's page).
  var shownTrace = 0;
  var DECIPHER_HINT = document.getElementById("trace-live") ? "tracectl view --live --decipher shows it in clear"
                                                            : "tracectl view --decipher shows it in clear";
  function inTrace(i) { return shownTrace === 0 || data[i][8] === shownTrace; }

  // Times as milliseconds of their wall clock, for the timeline and the time range.
  var TIME = /^(\d{4})-(\d\d)-(\d\d)[ T](\d\d):(\d\d)(?::(\d\d)(?:[.,](\d{1,3}))?)?/;
  function parseTime(text) {
    var m = TIME.exec(text);
    if (m === null) return NaN;
    return Date.UTC(+m[1], m[2] - 1, +m[3], +m[4], +m[5], m[6] ? +m[6] : 0,
                    m[7] ? +(m[7] + "00").slice(0, 3) : 0);
  }
  var BOUND = /^(\d{4})(?:-(\d\d)(?:-(\d\d)(?:[ T](\d\d)(?::(\d\d)(?::(\d\d)(?:[.,](\d{1,3}))?)?)?)?)?)?$/;
  // A bound may stop at any unit: "2024-05-01 10" from 10:00:00.000, to 10:59:59.999.
  function parseBound(text, upper) {
    var m = BOUND.exec(text.trim());
    if (m === null) return NaN;
    var f = [+m[1], m[2] ? m[2] - 1 : 0, m[3] ? +m[3] : 1, m[4] ? +m[4] : 0, m[5] ? +m[5] : 0,
             m[6] ? +m[6] : 0, m[7] ? +(m[7] + "00").slice(0, 3) : 0];
    var given = 1;
    while (given < 7 && m[given + 1] !== undefined) given++;
    if (upper && given < 7) f[given - 1]++;
    var value = Date.UTC(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    return upper && given < 7 ? value - 1 : value;
  }
  function formatTime(ms) {
    return new Date(ms).toISOString().replace("T", " ").replace("Z", "");
  }
  // A record without a time of its own (a record the finalisation could not parse, a text
  // record) takes the time of the record before it, so that the timeline and a time range
  // place it where it was written.
  var times = new Float64Array(0), visible = new Int32Array(0);
  var first = Infinity, last = -Infinity, previous = NaN;
  // Indexes the records from `from` on.
  function index(from) {
    levelOf = columns[0].index(from);
    sessionOf = columns[1].index(from);
    loggerOf = columns[2].index(from);
    threadOf = columns[3].index(from);
    locationOf = columns[4].index(from);
    times = grown(times);
    visible = grown(visible);
    for (var i = from; i < count; i++) {
      var t = parseTime(data[i][0]);
      // A live trace's first records take no time from the trace before.
      if (i > 0 && data[i][8] !== data[i - 1][8]) previous = NaN;
      if (t !== t) t = previous;
      previous = t;
      times[i] = t;
      if (t < first) first = t;
      if (t > last) last = t;
    }
    document.body.style.setProperty("--digits", String(Math.max(2, String(count).length)));
  }
  index(0);
  var notice = document.getElementById("notice");
  if (notice) document.getElementById("top").insertBefore(notice, document.querySelector("#top h2"));

  function addOption(select, value, label) {
    var option = document.createElement("option");
    option.value = value;
    option.textContent = label === undefined ? value : label;
    select.appendChild(option);
  }
  // The choices and the counts by level, in the order the levels first appear; gathered again
  // as records arrive, keeping what is chosen.
  function gatherChoices() {
    var chosen = {};
    ["level", "session", "logger"].forEach(function (key) {
      var select = form.elements[key];
      chosen[key] = select.value;
      while (select.options.length > 1) select.remove(1);
    });
    var byLevel = new Uint32Array(levels.length), total = 0;
    for (var i = 0; i < count; i++) if (inTrace(i)) { byLevel[levelOf[i]]++; total++; }
    var stats = total + " records";
    for (var k = 0; k < levels.length; k++) {
      if (levels[k] === "" || byLevel[k] === 0) continue;
      addOption(form.elements.level, levels[k]);
      stats += ", " + levels[k] + " " + byLevel[k];
    }
    document.getElementById("stats").textContent = stats;
    var used = new Uint8Array(sessions.length);
    for (i = 0; i < count; i++) if (inTrace(i)) used[sessionOf[i]] = 1;
    sessions.filter(function (s, k) { return s !== "" && used[k]; }).sort()
      .forEach(function (s) { addOption(form.elements.session, s); });
    // A logger stands for itself and its descendants: its ancestors are choices too.
    var all = new Set();
    loggers.forEach(function (g) {
      if (g === "") return;
      var parts = g.split(".");
      for (var n = 1; n <= parts.length; n++) all.add(parts.slice(0, n).join("."));
    });
    Array.from(all).sort().forEach(function (g) { addOption(form.elements.logger, g); });
    Object.keys(chosen).forEach(function (key) {
      if (chosen[key] !== "") choose(form.elements[key], chosen[key]);
    });
  }
  gatherChoices();

  var search = null;
  function buildSearch() {
    if (search === null) search = [];
    for (var i = search.length; i < count; i++) {
      var r = data[i], marks = r[5];
      search[i] = ((i + 1) + " " + r[0] + " " + levels[levelOf[i]] + " " + sessions[sessionOf[i]] +
        " " + loggers[loggerOf[i]] + " " + (marks & ALERT ? "alert " : "") +
        (marks & ENCIPHERED ? "enciphered " : "") + (marks & UNPARSED ? "unparsed " : "") + r[4] +
        " " + threads[threadOf[i]] + " " + locations[locationOf[i]]).toLowerCase();
    }
  }

  var visibleCount = 0;
  var range = { from: NaN, to: NaN };
  function idOf(list, value) {
    if (value === "") return -1;
    var id = list.indexOf(value);
    return id < 0 ? -2 : id;
  }
  // keep: the list stays where it is scrolled (a live page's new records), or follows its end
  // when it was there.
  function apply(keep) {
    var started = performance.now();
    var text = form.elements.text.value.toLowerCase();
    var level = idOf(levels, form.elements.level.value);
    var session = idOf(sessions, form.elements.session.value);
    var min = form.elements.min.value;
    var logger = form.elements.logger.value;
    var minOk = null, loggerOk = null;
    if (min !== "") {
      minOk = levels.map(function (l) {
        var rank = RANKS[l.toUpperCase()];
        return rank !== undefined && rank >= RANKS[min];
      });
    }
    if (logger !== "") {
      loggerOk = loggers.map(function (g) { return g === logger || g.indexOf(logger + ".") === 0; });
    }
    var from = form.elements.from.value.trim() === "" ? NaN : parseBound(form.elements.from.value, false);
    var to = form.elements.to.value.trim() === "" ? NaN : parseBound(form.elements.to.value, true);
    form.elements.from.classList.toggle("bad", form.elements.from.value.trim() !== "" && isNaN(from));
    form.elements.to.classList.toggle("bad", form.elements.to.value.trim() !== "" && isNaN(to));
    range.from = from;
    range.to = to;
    var hasFrom = !isNaN(from), hasTo = !isNaN(to);
    if (text !== "") buildSearch();
    var n = 0, total = 0;
    for (var i = 0; i < count; i++) {
      if (!inTrace(i)) continue;
      total++;
      if (level !== -1 && levelOf[i] !== level) continue;
      if (session !== -1 && sessionOf[i] !== session) continue;
      if (minOk !== null && !minOk[levelOf[i]]) continue;
      if (loggerOk !== null && !loggerOk[loggerOf[i]]) continue;
      if (hasFrom && !(times[i] >= from)) continue;
      if (hasTo && !(times[i] <= to)) continue;
      if (text !== "" && search[i].indexOf(text) === -1) continue;
      visible[n++] = i;
    }
    visibleCount = n;
    shown.textContent = n + " of " + total + " records shown";
    document.body.setAttribute("data-shown", String(n));
    document.body.setAttribute("data-filter-ms", String(Math.round(performance.now() - started)));
    var atEnd = scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - ROW;
    if (keep !== true) scroller.scrollTop = 0;
    layout();
    if (keep === true && atEnd) {
      scroller.scrollTop = scroller.scrollHeight;
      render();
    }
    drawTimeline();
  }

  function cell(tr, name, text) {
    var td = document.createElement("td");
    td.className = name;
    td.textContent = text;
    tr.appendChild(td);
    return td;
  }
  function tag(td, name, text) {
    var span = document.createElement("span");
    span.className = "tag " + name;
    span.textContent = text;
    td.appendChild(span);
  }
  function row(i) {
    var r = data[i], marks = r[5];
    var tr = document.createElement("tr");
    var level = levels[levelOf[i]];
    var classes = [];
    if (level !== "") classes.push("l" + level);
    if (marks & ALERT) classes.push("alert");
    if (marks & ENCIPHERED) classes.push("enc");
    if (marks & UNPARSED) classes.push("unp");
    if (classes.length) tr.className = classes.join(" ");
    tr.setAttribute("data-index", String(i));
    cell(tr, "n", String(i + 1));
    cell(tr, "t", r[0]);
    cell(tr, "l", level);
    cell(tr, "s", sessions[sessionOf[i]]);
    cell(tr, "g", loggers[loggerOf[i]]);
    var td = cell(tr, "m", "");
    if (marks & ALERT) tag(td, "alert", "ALERT");
    if (marks & UNPARSED) tag(td, "unp", "UNPARSED");
    if (marks & CUT) tag(td, "cut", "CUT");
    // What the seal says of the row: only a sealed trace read with --decipher tells it.
    var seal = names.seal ? names.seal.charAt(i) : "";
    if (seal === "s") tag(td, "sealed", "SEALED");
    else if (seal === "c") tag(td, "clear", "NOT SEALED");
    else if (seal === "r") tag(td, "rejected", "REJECTED BY THE SEAL");
    if (marks & ENCIPHERED) {
      // r[10]: why a live page's --decipher left the token as it came.
      tag(td, "enc", r[10] ? "NOT DECIPHERED" : "ENCIPHERED");
      var hint = document.createElement("span");
      hint.className = "hint";
      hint.textContent = r[10] || DECIPHER_HINT;
      td.appendChild(hint);
    }
    td.appendChild(document.createTextNode(r[4]));
    return tr;
  }

  function layout() {
    space.style.height = Math.min(visibleCount * ROW, MAX_HEIGHT) + "px";
    render();
  }
  function render() {
    var view = scroller.clientHeight, top = scroller.scrollTop;
    var rows = Math.max(Math.ceil(view / ROW) + 2, 60);
    var firstRow, offset;
    if (visibleCount * ROW <= MAX_HEIGHT) {
      firstRow = Math.floor(top / ROW);
      offset = firstRow * ROW;
    } else {
      firstRow = Math.floor(top / Math.max(1, MAX_HEIGHT - view) * Math.max(0, visibleCount - rows + 2));
      offset = top;
    }
    firstRow = Math.max(0, Math.min(firstRow, visibleCount - 1));
    var end = Math.min(visibleCount, firstRow + rows);
    var fragment = document.createDocumentFragment();
    for (var k = firstRow; k < end; k++) fragment.appendChild(row(visible[k]));
    tbody.textContent = "";
    tbody.appendChild(fragment);
    table.style.top = offset + "px";
  }
  var pending = false;
  scroller.addEventListener("scroll", function () {
    if (pending) return;
    pending = true;
    requestAnimationFrame(function () { pending = false; render(); });
  });
  window.addEventListener("resize", function () { render(); buildTimeline(); drawTimeline(); });

  // One record in full, on a click on its row.
  var detail = document.getElementById("detail");
  tbody.addEventListener("click", function (event) {
    var tr = event.target.closest("tr");
    if (!tr) return;
    var i = +tr.getAttribute("data-index"), r = data[i];
    document.getElementById("detail-text").textContent = r[4];
    var meta = ["#" + (i + 1), r[0], levels[levelOf[i]], sessions[sessionOf[i]] && "session " + sessions[sessionOf[i]],
                loggers[loggerOf[i]], threads[threadOf[i]] && "thread " + threads[threadOf[i]],
                locations[locationOf[i]]];
    if (r[5] & ENCIPHERED) meta.push(r[10] ? "not deciphered: " + r[10] : "enciphered: " + DECIPHER_HINT);
    if (r[5] & UNPARSED) meta.push("not well-formed: carried as the finalisation found it");
    if (r[5] & CUT) meta.push("cut: the record is longer than the viewer keeps");
    document.getElementById("detail-meta").textContent = meta.filter(Boolean).join(" \u00b7 ");
    detail.hidden = false;
  });
  document.getElementById("detail-close").addEventListener("click", function () { detail.hidden = true; });

  // The timeline: records per time slice, stacked by level, alerts and unparsed records marked.
  var box = document.getElementById("timeline-box");
  var canvas = document.getElementById("timeline");
  var slices = 0, span = 1, perSlice = null, alerts = null, unparsed = null;
  var GROUPS = ["#c0392b", "#e08a00", "#4a7fc1", "#a9b1bb"];
  function group(i) {
    var rank = RANKS[levels[levelOf[i]].toUpperCase()];
    return rank === undefined || rank < 2 ? 3 : rank >= 4 ? 0 : rank === 3 ? 1 : 2;
  }
  function buildTimeline() {
    if (shownTrace !== 0) {
      // The time range of the trace shown.
      first = Infinity; last = -Infinity;
      for (var j = 0; j < count; j++) {
        if (!inTrace(j) || times[j] !== times[j]) continue;
        if (times[j] < first) first = times[j];
        if (times[j] > last) last = times[j];
      }
    }
    if (!(last >= first)) return;
    box.hidden = false;
    var width = Math.max(100, canvas.clientWidth);
    slices = Math.max(1, Math.min(400, Math.floor(width / 3)));
    span = Math.max(1, Math.ceil((last - first + 1) / slices));
    slices = Math.max(1, Math.ceil((last - first + 1) / span));
    perSlice = new Uint32Array(slices * 4);
    alerts = new Uint32Array(slices);
    unparsed = new Uint32Array(slices);
    for (var i = 0; i < count; i++) {
      var t = times[i];
      if (t !== t || !inTrace(i)) continue;
      var s = Math.min(slices - 1, Math.floor((t - first) / span));
      perSlice[s * 4 + group(i)]++;
      if (data[i][5] & ALERT) alerts[s]++;
      if (data[i][5] & UNPARSED) unparsed[s]++;
    }
    document.getElementById("timeline-range").textContent = formatTime(first) + " to " +
      formatTime(last) + ", " + slices + " slices of " + (span >= 1000 ? span / 1000 + " s" : span + " ms");
  }
  function drawTimeline() {
    if (perSlice === null) return;
    var ratio = window.devicePixelRatio || 1;
    var width = canvas.clientWidth, height = canvas.clientHeight;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    var g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    var most = 1;
    for (var s = 0; s < slices; s++) {
      var total = perSlice[s * 4] + perSlice[s * 4 + 1] + perSlice[s * 4 + 2] + perSlice[s * 4 + 3];
      if (total > most) most = total;
    }
    var w = width / slices, top = 18, bars = height - top;
    if (!isNaN(range.from) || !isNaN(range.to)) {
      var a = isNaN(range.from) ? 0 : Math.max(0, (range.from - first) / span * w);
      var b = isNaN(range.to) ? width : Math.min(width, (range.to - first + 1) / span * w);
      g.fillStyle = "rgba(74, 127, 193, 0.15)";
      if (b > a) g.fillRect(a, 0, b - a, height);
    }
    for (s = 0; s < slices; s++) {
      var y = height;
      for (var k = 3; k >= 0; k--) {
        var n = perSlice[s * 4 + k];
        if (n === 0) continue;
        var h = Math.max(1, n / most * bars);
        g.fillStyle = GROUPS[k];
        g.fillRect(s * w, y - h, Math.max(1, w - 1), h);
        y -= h;
      }
      var x = Math.min(width - 5, Math.max(5, s * w + w / 2));
      if (alerts[s]) {
        g.fillStyle = "#8e0000";
        g.beginPath(); g.moveTo(x - 5, 0); g.lineTo(x + 5, 0); g.lineTo(x, 8); g.closePath(); g.fill();
      }
      if (unparsed[s]) {
        g.fillStyle = "#8e44ad";
        g.beginPath(); g.arc(x, 13, 3.5, 0, 2 * Math.PI); g.fill();
      }
    }
  }
  canvas.addEventListener("click", function (event) {
    if (perSlice === null) return;
    var rect = canvas.getBoundingClientRect();
    var s = Math.min(slices - 1, Math.max(0, Math.floor((event.clientX - rect.left) / rect.width * slices)));
    form.elements.from.value = formatTime(first + s * span);
    form.elements.to.value = formatTime(first + (s + 1) * span - 1);
    apply();
    toHash();
  });

  function choose(select, value) {
    for (var i = 0; i < select.options.length; i++) {
      if (select.options[i].value === value) { select.selectedIndex = i; return; }
    }
    // A value the trace does not hold still filters, to nothing.
    addOption(select, value);
    select.value = value;
  }
  function fromHash() {
    var values = {};
    KEYS.forEach(function (key) { values[key] = ""; });
    var parts = location.hash.replace(/^#/, "").split("&");
    for (var i = 0; i < parts.length; i++) {
      var eq = parts[i].indexOf("=");
      if (eq > 0) {
        var key = decodeURIComponent(parts[i].slice(0, eq));
        if (Object.prototype.hasOwnProperty.call(values, key)) {
          values[key] = decodeURIComponent(parts[i].slice(eq + 1).replace(/\+/g, " "));
        }
      }
    }
    var any = false;
    KEYS.forEach(function (key) {
      var field = form.elements[key];
      if (field.tagName === "SELECT") choose(field, values[key]); else field.value = values[key];
      any = any || values[key] !== "";
    });
    return any;
  }
  function toHash() {
    var parts = [];
    KEYS.forEach(function (key) {
      var value = form.elements[key].value;
      if (value !== "") parts.push(key + "=" + encodeURIComponent(value));
    });
    try {
      history.replaceState(null, "", parts.length ? "#" + parts.join("&") : location.pathname);
    } catch (e) {
      // Some browsers refuse it for pages opened from a file; the filter works all the same.
    }
  }
  var timer = 0;
  function changed() {
    clearTimeout(timer);
    timer = setTimeout(function () { apply(); toHash(); }, 150);
  }
  form.addEventListener("input", changed);
  form.addEventListener("change", changed);
  document.getElementById("clear").addEventListener("click", function () {
    KEYS.forEach(function (key) {
      var field = form.elements[key];
      if (field.tagName === "SELECT") field.selectedIndex = 0; else field.value = "";
    });
    apply();
    toHash();
  });
  window.addEventListener("hashchange", function () { fromHash(); apply(); });

  buildTimeline();
  fromHash();
  apply();
  document.body.setAttribute("data-ready-ms", String(Math.round(performance.now())));

  // A live page (tracectl view --live): records arrive from the event stream of tracectl,
  // which names in each event how many it sent so far, so that a reconnection loses and
  // repeats none. They are taken in a few times a second, whatever their rate. The page shows
  // one trace at a time, chosen in a list of the traces seen: the newest when it starts, unless
  // another one was picked. Each header row brings its box of its trace's summary (r[9]).
  var live = document.getElementById("trace-live");
  if (live) {
    var top = document.getElementById("top"), summary = document.getElementById("summary");
    var status = document.createElement("p");
    status.className = "notice";
    status.id = "live-status";
    status.textContent = "Live: waiting for records.";
    top.insertBefore(status, document.querySelector("#top h2"));
    var pick = document.createElement("p");
    pick.className = "notice";
    var label = document.createElement("label");
    label.textContent = "Trace ";
    var picker = document.createElement("select");
    picker.id = "live-trace";
    label.appendChild(picker);
    pick.appendChild(label);
    top.insertBefore(pick, status.nextSibling);
    var traces = [], picked = false, note = "", headers = {};
    // base: the number of data[0] in the stream; rows before dropTo were left out by tracectl.
    var base = -1, dropTo = 0, reset = false;
    var queue = [], scheduled = false;
    var stateOf = function (n) {
      for (var t = 0; t < traces.length; t++) if (traces[t][0] === n) return traces[t];
      return null;
    };
    var banner = function () {
      var trace = stateOf(shownTrace);
      var text = trace === null ? "waiting for records." : "trace " + trace[0] + ", " + trace[1] + ".";
      status.textContent = "Live: " + text + (note ? " " + note : "");
      document.body.setAttribute("data-trace", String(shownTrace));
    };
    var showSummary = function () {
      // The boxes are tracectl's own markup, every value of the trace escaped in it.
      summary.innerHTML = headers[shownTrace] || "<p>No header records.</p>";
    };
    var show = function (n) {
      shownTrace = n;
      picker.value = String(n);
      showSummary();
      banner();
      gatherChoices();
      buildTimeline();
      apply();
    };
    var take = function () {
      scheduled = false;
      var from = count;
      for (var q = 0; q < queue.length; q++) data.push(queue[q]);
      queue = [];
      if (base >= 0 && dropTo > base) {
        var k = Math.min(dropTo - base, data.length);
        data.splice(0, k);
        base += k;
        reset = true;
      }
      count = data.length;
      if (reset) {
        reset = false;
        from = 0;
        first = Infinity; last = -Infinity; previous = NaN;
        search = null;
        headers = {};
      }
      for (var i = from; i < count; i++) {
        if (data[i][9]) headers[data[i][8]] = (headers[data[i][8]] || "") + data[i][9];
      }
      index(from);
      showSummary();
      gatherChoices();
      buildTimeline();
      apply(true);
      document.body.setAttribute("data-records", String(count));
    };
    var schedule = function () {
      if (!scheduled) { scheduled = true; setTimeout(take, 100); }
    };
    var source = new EventSource(JSON.parse(live.textContent).events);
    source.onmessage = function (event) {
      var rows = JSON.parse(event.data);
      var start = +event.lastEventId - rows.length;
      if (base < 0) base = start;
      if (start > base + data.length + queue.length) {
        // Rows between were left out before they reached this page: the older ones go too.
        data.length = 0;
        queue = [];
        base = start;
        reset = true;
      }
      for (var r = 0; r < rows.length; r++) queue.push(rows[r]);
      schedule();
    };
    source.addEventListener("traces", function (event) {
      var message = JSON.parse(event.data);
      traces = message.traces;
      note = message.note;
      dropTo = Math.max(dropTo, message.first);
      var newest = traces.length ? traces[traces.length - 1][0] : 0;
      picker.textContent = "";
      traces.forEach(function (trace) {
        addOption(picker, String(trace[0]), "Trace " + trace[0] + ": " + trace[1] + " (" + trace[2] + " records)");
      });
      // Turned to another trace only when it changes: the list keeps its scroll position.
      var next = !picked || stateOf(shownTrace) === null ? newest : shownTrace;
      if (next !== shownTrace) show(next); else { picker.value = String(shownTrace); banner(); }
      schedule();
    });
    picker.addEventListener("change", function () {
      var n = +picker.value;
      picked = traces.length > 0 && n !== traces[traces.length - 1][0];
      show(n);
    });
    source.addEventListener("status", function (event) {
      document.body.setAttribute("data-status", JSON.parse(event.data));
    });
    source.onerror = function () {
      if (source.readyState !== EventSource.OPEN) status.textContent = "Live: tracectl cannot be reached; trying again.";
    };
  }
})();
)page";

} // namespace tracectl
