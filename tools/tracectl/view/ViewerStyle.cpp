// The viewer page's style and controls.
#include "ViewerAssets.h"

namespace tracectl {

// Holds two constant strings, a stylesheet and an HTML fragment, that meet only through class
// names and ids, so renaming one means changing both. The layout is a full-height flex column that
// never scrolls as a whole: header, timeline, filter, column titles and detail pane keep their own
// height, and the record list takes what is left and scrolls inside it. The markup starts with no
// records, and its level, session and logger lists offer just "all", so a script has to fill them.
// Both raw strings end at their delimiter, which therefore must not occur in the text.
const char kViewerStyle[] = R"page(
html, body { height: 100%; }
body { font: 13px/1.35 system-ui, sans-serif; margin: 0; color: #1b1b1b; background: #fff;
  display: flex; flex-direction: column; overflow: hidden; }
header.top { flex: none; padding: 8px 16px; background: #f2f4f7; border-bottom: 1px solid #cfd5dd;
  max-height: 30vh; overflow: auto; }
h1 { font-size: 17px; margin: 0 0 6px 0; }
h2 { font-size: 14px; margin: 8px 0 4px 0; }
.notice { order: -1; margin: 8px 0; padding: 6px 10px; background: #fff3cd; border: 1px solid #e0b400; }
.summary { display: flex; flex-wrap: wrap; gap: 8px; }
.hrec { background: #fff; border: 1px solid #cfd5dd; border-radius: 4px; padding: 4px 8px; }
.hrec h3 { font-size: 13px; margin: 0 0 2px 0; }
.hrec table { border-collapse: collapse; }
.hrec th { text-align: left; font-weight: normal; color: #555; padding: 0 10px 0 0; vertical-align: top; }
.hrec td { padding: 0; white-space: pre-wrap; }
.stats { margin: 6px 0 0 0; color: #444; }
.timeline { flex: none; padding: 4px 16px 2px 16px; border-bottom: 1px solid #cfd5dd; }
.timeline .head { display: flex; flex-wrap: wrap; gap: 12px; color: #444; font-size: 12px; }
.legend i { display: inline-block; width: 10px; height: 10px; margin: 0 3px 0 8px; vertical-align: -1px; }
.k-error { background: #c0392b; } .k-warn { background: #e08a00; } .k-info { background: #4a7fc1; }
.k-debug { background: #a9b1bb; } .k-alert { background: #8e0000; clip-path: polygon(0 0, 100% 0, 50% 100%); }
.k-unparsed { background: #8e44ad; border-radius: 50%; }
#timeline { display: block; width: 100%; height: 72px; cursor: pointer; }
form.filter { flex: none; display: flex; flex-wrap: wrap; gap: 8px; align-items: center;
  padding: 6px 16px; background: #e6eaf0; border-bottom: 1px solid #cfd5dd; }
form.filter input[type=search] { width: 14em; }
form.filter input[type=text] { width: 13em; }
form.filter input.bad { outline: 2px solid #c0392b; }
.columns { flex: none; display: flex; background: #f7f8fa; font-weight: bold; border-bottom: 1px solid #cfd5dd; }
.columns .n { font-weight: normal; }
#scroller { flex: 1 1 auto; min-height: 0; overflow-y: auto; overflow-x: hidden; position: relative; }
#space { position: relative; }
#records { position: absolute; top: 0; left: 0; right: 0; display: block; border-collapse: collapse; }
#records tbody { display: block; }
#records tr { display: flex; height: 20px; box-sizing: border-box; border-bottom: 1px solid #e3e6ea; cursor: pointer; }
#records tr:hover { background: #f3f6fb; }
#records td, .columns span { flex: none; box-sizing: border-box; padding: 2px 6px; overflow: hidden;
  text-overflow: ellipsis; white-space: nowrap; }
/* The number column is as wide as the largest number, so that none is cut. */
.n { width: calc(var(--digits, 4) * 1ch + 14px); text-align: right; color: #777; font-variant-numeric: tabular-nums; }
.t { width: 14.5em; } .l { width: 5.5em; } .s { width: 7em; } .g { width: 11em; }
#records td.m, .columns span.m { flex: 1 1 0; min-width: 0; }
#records td.m { font-family: ui-monospace, monospace; }
tr.lWARN td.l, tr.lERROR td.l, tr.lFATAL td.l { color: #b45a00; font-weight: bold; }
tr.lERROR td.l, tr.lFATAL td.l { color: #c0392b; }
tr.lDEBUG, tr.lTRACE { color: #555; }
#records tr.alert { background: #fde2e1; }
tr.alert td.l, tr.alert td.m { color: #a40e0e; font-weight: bold; }
tr.enc td.m { color: #4b4b8f; }
#records tr.unp { background: #f3e8f8; }
.tag { display: inline-block; margin-right: 6px; padding: 0 4px; border-radius: 3px; font: bold 11px system-ui, sans-serif; color: #fff; }
.tag.alert { background: #c0392b; } .tag.enc { background: #5b5ea6; } .tag.unp { background: #8e44ad; }
.tag.cut { background: #777; }
.tag.sealed { background: #2e7d32; } .tag.clear { background: #b26a00; }
.tag.rejected { background: #c0392b; }
.hint { font: italic 12px system-ui, sans-serif; color: #5b5ea6; margin-right: 6px; }
#detail { flex: none; max-height: 30vh; overflow: auto; padding: 6px 16px; border-top: 2px solid #cfd5dd; background: #fafbfc; }
#detail pre { margin: 0; white-space: pre-wrap; overflow-wrap: anywhere; font: 12px ui-monospace, monospace; }
#detail p { margin: 4px 0 0 0; color: #555; }
#detail button { float: right; }
)page";

// The timeline section and the detail pane start out hidden, which works only while the stylesheet
// gives neither a display value, since that would override the attribute. The column titles sit
// outside #scroller so they stay put while records scroll, and they share the classes n, t, l, s,
// g and m with the cells to get the same widths; a new column needs its class in both places.
// Empty option values stand for no restriction. The form cancels submission, which would otherwise
// reload the page and lose its state, and its button is type="button" so it does not submit.
const char kViewerBody[] = R"page(<section class="timeline" id="timeline-box" hidden>
<div class="head"><span id="timeline-range"></span><span class="legend"><i class="k-error"></i>error, fatal<i class="k-warn"></i>warn<i class="k-info"></i>info<i class="k-debug"></i>debug, other<i class="k-alert"></i>alert<i class="k-unparsed"></i>unparsed</span><span>click a slice to show its records</span></div>
<canvas id="timeline"></canvas>
</section>
<form class="filter" id="filter" onsubmit="return false">
<label>Text <input type="search" name="text" placeholder="any text in the row"></label>
<label>Level <select name="level"><option value="">all</option></select></label>
<label>At least <select name="min"><option value="">any level</option><option value="DEBUG">DEBUG and worse</option><option value="INFO">INFO and worse</option><option value="WARN">WARN and worse</option><option value="ERROR">ERROR and worse</option><option value="FATAL">FATAL</option></select></label>
<label>Session <select name="session"><option value="">all</option></select></label>
<label>Logger <select name="logger"><option value="">all</option></select></label>
<label>From <input type="text" name="from" size="21" placeholder="yyyy-MM-dd HH:mm:ss.SSS"></label>
<label>To <input type="text" name="to" size="21" placeholder="yyyy-MM-dd HH:mm:ss.SSS"></label>
<button type="button" id="clear">Show all</button>
<output id="shown"></output>
</form>
<div class="columns" id="columns"><span class="n">#</span><span class="t">Time</span><span class="l">Level</span><span class="s">Session</span><span class="g">Logger</span><span class="m">Record</span></div>
<div id="scroller"><div id="space"><table id="records"><tbody></tbody></table></div></div>
<aside id="detail" hidden><button type="button" id="detail-close">Close</button><pre id="detail-text"></pre><p id="detail-meta"></p></aside>
<noscript><p class="notice">The records are shown by the page's script: allow scripts for this page.</p></noscript>
)page";

} // namespace tracectl
