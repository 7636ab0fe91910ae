<?xml version="1.0" encoding="UTF-8"?>
<!--
  EngineViewer: renders a finished trace file as one self-contained HTML page.

  The page shows the header records as a summary (each record's name, its attributes and
  children as label and value), then every content record as one table row in the order of the
  trace, with its time, level and logger where a <Record time level logger> element wraps it
  (the sample configuration's content layout) or where the record is log4cxx's XMLLayout
  <log4j:event> (in a trace that declares the log4j namespace), and its session where the
  record's element carries a "session" attribute (<Message session="S1">, as tracectl writes
  them, <Alert session="S1">). Alerts (an <Alert> record or the logger Content.Alert),
  enciphered records (a text that starts with the cipher library's tag "VX1:" or "VX2:") and records the
  finalisation carried as <Unparsed> are marked. A filter by text, level and session
  runs in the page itself, with no network access; it reads its initial values from the
  address's fragment, e.g. page.html#text=coolant&level=WARN&session=S1.

  Header and content records are told apart by their place: the content starts at the first
  <Record> or <log4j:event>; in a trace without either, at the first <Message> or <Alert> element or
  text record; the records before it are the header. A trace that has none of these is shown
  as rows only.

  XSLT 1.0 without extensions, so that tracectl view given this style sheet (libxslt) and a
  browser opening the trace itself render the same page. It builds every row at once; the page
  that tracectl view writes by default stays quick at a million records. Parameters: "source", the trace's file name for the title;
  "notice", a text shown at the top when not all of the trace could be read.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:log4j="http://jakarta.apache.org/log4j/" exclude-result-prefixes="log4j">
  <xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>

  <xsl:param name="source" select="''"/>
  <xsl:param name="notice" select="''"/>

  <xsl:variable name="tag" select="'VX1:'"/>
  <xsl:variable name="sealedTag" select="'VX2:'"/>
  <xsl:variable name="alertLogger" select="'Content.Alert'"/>

  <xsl:template match="/">
    <xsl:variable name="root" select="/*"/>
    <!-- How many child nodes of the root belong to the header. -->
    <xsl:variable name="headerCount">
      <xsl:choose>
        <xsl:when test="$root/Record or $root/log4j:event">
          <xsl:value-of select="count($root/*[self::Record or self::log4j:event][1]/preceding-sibling::node())"/>
        </xsl:when>
        <!-- One pass over the root's children: a union of node sets is sorted in document
             order, which libxslt does in time quadratic in the records. -->
        <xsl:when test="$root/node()[self::Message or self::Alert or self::text()[normalize-space()]]">
          <xsl:value-of select="count($root/node()[self::Message or self::Alert or self::text()[normalize-space()]][1]/preceding-sibling::node())"/>
        </xsl:when>
        <xsl:otherwise>0</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:variable name="split" select="number($headerCount)"/>
    <xsl:variable name="header" select="$root/node()[position() &lt;= $split][self::* or self::text()[normalize-space()]]"/>
    <xsl:variable name="content" select="$root/node()[position() &gt; $split][self::* or self::text()[normalize-space()]]"/>
    <xsl:variable name="title">
      <xsl:text>Trace</xsl:text>
      <xsl:if test="$source != ''">
        <xsl:text> </xsl:text>
        <xsl:value-of select="$source"/>
      </xsl:if>
    </xsl:variable>

    <html lang="en">
      <head>
        <meta name="viewport" content="width=device-width, initial-scale=1"/>
        <title><xsl:value-of select="$title"/></title>
        <style>
body { font: 13px/1.35 system-ui, sans-serif; margin: 0; color: #1b1b1b; background: #fff; }
header.top { padding: 8px 16px; background: #f2f4f7; border-bottom: 1px solid #cfd5dd; }
h1 { font-size: 17px; margin: 0 0 6px 0; }
h2 { font-size: 14px; margin: 8px 0 4px 0; }
.notice { margin: 8px 0; padding: 6px 10px; background: #fff3cd; border: 1px solid #e0b400; }
.summary { display: flex; flex-wrap: wrap; gap: 8px; }
.hrec { background: #fff; border: 1px solid #cfd5dd; border-radius: 4px; padding: 4px 8px; }
.hrec h3 { font-size: 13px; margin: 0 0 2px 0; }
.hrec table { border-collapse: collapse; }
.hrec th { text-align: left; font-weight: normal; color: #555; padding: 0 10px 0 0; vertical-align: top; }
.hrec td { padding: 0; white-space: pre-wrap; }
.stats { margin: 6px 0 0 0; color: #444; }
form.filter { position: sticky; top: 0; z-index: 1; display: flex; flex-wrap: wrap; gap: 8px;
  align-items: center; padding: 6px 16px; background: #e6eaf0; border-bottom: 1px solid #cfd5dd; }
form.filter input[type=search] { width: 22em; }
/* The rows are flex boxes, not table rows: a table is laid out whole before it is shown, which
   takes long for 100,000 rows, while rows with content-visibility are laid out near the view. */
#records, #records thead, #records tbody { display: block; }
#records tr { display: flex; border-bottom: 1px solid #e3e6ea; }
#records tr[hidden] { display: none; }
#records tbody tr { content-visibility: auto; contain-intrinsic-size: auto 20px; }
#records th, #records td { flex: none; box-sizing: border-box; padding: 2px 6px; text-align: left;
  overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
#records thead tr { background: #f7f8fa; }
#records th:last-child, #records td.m { flex: 1 1 0; min-width: 0; white-space: pre-wrap;
  overflow-wrap: anywhere; }
#records td.m { font-family: ui-monospace, monospace; }
#records .n { width: 4.5em; color: #777; }
#records .t { width: 15em; }
#records .l { width: 5.5em; }
#records .s { width: 7em; }
#records .g { width: 10em; }
tr.lWARN td.l, tr.lERROR td.l, tr.lFATAL td.l { color: #b45a00; font-weight: bold; }
tr.lDEBUG, tr.lTRACE { color: #555; }
tr.alert { background: #fde2e1; }
tr.alert td.l, tr.alert td.m { color: #a40e0e; font-weight: bold; }
tr.enc td.m { color: #4b4b8f; }
.tag { display: inline-block; margin-right: 6px; padding: 0 4px; border-radius: 3px; font: bold 11px system-ui, sans-serif; color: #fff; }
.tag.alert { background: #c0392b; }
.tag.enc { background: #5b5ea6; }
.tag.unp { background: #8e44ad; }
tr.unp { background: #f3e8f8; }
        </style>
      </head>
      <body>
        <header class="top">
          <h1><xsl:value-of select="$title"/></h1>
          <xsl:if test="$notice != ''">
            <p class="notice" id="notice"><xsl:value-of select="$notice"/></p>
          </xsl:if>
          <h2>Header</h2>
          <div class="summary" id="summary">
            <xsl:choose>
              <xsl:when test="$header">
                <xsl:apply-templates select="$header" mode="header"/>
              </xsl:when>
              <xsl:otherwise>
                <p>No header records.</p>
              </xsl:otherwise>
            </xsl:choose>
          </div>
          <p class="stats" id="stats"><xsl:value-of select="count($content)"/> records</p>
        </header>
        <form class="filter" id="filter" onsubmit="return false">
          <label>Text <input type="search" name="text" placeholder="any text in the row"/></label>
          <label>Level
            <select name="level"><option value="">all</option></select>
          </label>
          <label>Session
            <select name="session"><option value="">all</option></select>
          </label>
          <output id="shown"><xsl:value-of select="count($content)"/> of <xsl:value-of select="count($content)"/> records shown</output>
        </form>
        <table id="records">
          <thead>
            <tr><th class="n">#</th><th class="t">Time</th><th class="l">Level</th><th class="s">Session</th><th class="g">Logger</th><th>Record</th></tr>
          </thead>
          <tbody>
            <xsl:for-each select="$content">
              <xsl:apply-templates select="." mode="row">
                <xsl:with-param name="number" select="position()"/>
              </xsl:apply-templates>
            </xsl:for-each>
          </tbody>
        </table>
        <script><![CDATA[
(function () {
  "use strict";
  var form = document.getElementById("filter");
  var shown = document.getElementById("shown");
  var rows = document.getElementById("records").tBodies[0].rows;
  var index = null;
  var timer = 0;
  // The filter's choices and the counts by level, gathered by the page: distinct values found in
  // the style sheet (Muenchian grouping) cost libxslt time in proportion to the square of the
  // records.
  function addOption(select, value) {
    var option = document.createElement("option");
    option.value = value;
    option.textContent = value;
    select.appendChild(option);
  }
  function gatherChoices() {
    var levels = Object.create(null);
    var levelOrder = [];
    var sessions = Object.create(null);
    var sessionList = [];
    for (var i = 0; i < rows.length; i++) {
      var cells = rows[i].cells;
      var level = cells[2].textContent;
      var session = cells[3].textContent;
      if (level !== "") {
        if (!(level in levels)) { levels[level] = 0; levelOrder.push(level); }
        levels[level]++;
      }
      if (session !== "" && !(session in sessions)) { sessions[session] = true; sessionList.push(session); }
    }
    var stats = document.getElementById("stats");
    levelOrder.forEach(function (level) {
      addOption(form.elements.level, level);
      stats.textContent += ", " + level + " " + levels[level];
    });
    sessionList.sort().forEach(function (session) { addOption(form.elements.session, session); });
  }
  // Built once, on the first filtering: row, its text in lower case, level, session.
  function build() {
    index = new Array(rows.length);
    for (var i = 0; i < rows.length; i++) {
      var r = rows[i];
      index[i] = [r, r.textContent.toLowerCase(), r.cells[2].textContent, r.cells[3].textContent];
    }
  }
  function apply() {
    var started = Date.now();
    if (index === null) build();
    var text = form.elements.text.value.toLowerCase();
    var level = form.elements.level.value;
    var session = form.elements.session.value;
    var count = 0;
    for (var i = 0; i < index.length; i++) {
      var e = index[i];
      var match = (level === "" || e[2] === level) && (session === "" || e[3] === session) &&
                  (text === "" || e[1].indexOf(text) !== -1);
      if (e[0].hidden === match) e[0].hidden = !match;
      if (match) count++;
    }
    shown.textContent = count + " of " + index.length + " records shown";
    document.body.setAttribute("data-shown", String(count));
    document.body.setAttribute("data-filter-ms", String(Date.now() - started));
  }
  function choose(select, value) {
    for (var i = 0; i < select.options.length; i++) {
      if (select.options[i].value === value) { select.selectedIndex = i; return; }
    }
    // A value the trace does not hold still filters, to nothing.
    addOption(select, value);
    select.value = value;
  }
  function fromHash() {
    var values = { text: "", level: "", session: "" };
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
    form.elements.text.value = values.text;
    choose(form.elements.level, values.level);
    choose(form.elements.session, values.session);
    return values.text !== "" || values.level !== "" || values.session !== "";
  }
  function toHash() {
    var parts = [];
    ["text", "level", "session"].forEach(function (key) {
      var value = form.elements[key].value;
      if (value !== "") parts.push(key + "=" + encodeURIComponent(value));
    });
    try {
      history.replaceState(null, "", parts.length ? "#" + parts.join("&") : location.pathname);
    } catch (e) {
      // Some browsers refuse it for pages opened from a file; the filter works all the same.
    }
  }
  function changed() {
    clearTimeout(timer);
    timer = setTimeout(function () { apply(); toHash(); }, 150);
  }
  form.addEventListener("input", changed);
  form.addEventListener("change", changed);
  window.addEventListener("hashchange", function () { fromHash(); apply(); });
  gatherChoices();
  if (fromHash()) apply();
})();
]]></script>
      </body>
    </html>
  </xsl:template>

  <!-- Header summary: one box per record. -->
  <xsl:template match="*" mode="header">
    <div class="hrec">
      <h3><xsl:value-of select="name()"/></h3>
      <table>
        <xsl:for-each select="@*">
          <tr><th><xsl:value-of select="name()"/></th><td><xsl:value-of select="."/></td></tr>
        </xsl:for-each>
        <xsl:for-each select="*">
          <tr>
            <th><xsl:value-of select="name()"/></th>
            <td>
              <xsl:for-each select="@*">
                <xsl:value-of select="name()"/>="<xsl:value-of select="."/>"<xsl:text> </xsl:text>
              </xsl:for-each>
              <xsl:value-of select="."/>
            </td>
          </tr>
        </xsl:for-each>
        <xsl:if test="normalize-space(text())">
          <tr><th>text</th><td><xsl:value-of select="normalize-space(.)"/></td></tr>
        </xsl:if>
      </table>
    </div>
  </xsl:template>

  <xsl:template match="text()" mode="header">
    <div class="hrec"><xsl:value-of select="normalize-space(.)"/></div>
  </xsl:template>

  <!-- Content rows. -->
  <xsl:template match="Record" mode="row">
    <xsl:param name="number"/>
    <xsl:call-template name="row">
      <xsl:with-param name="number" select="$number"/>
      <xsl:with-param name="time" select="string(@time)"/>
      <xsl:with-param name="level" select="string(@level)"/>
      <xsl:with-param name="logger" select="string(@logger)"/>
      <xsl:with-param name="payload" select="node()"/>
      <xsl:with-param name="text" select="string(.)"/>
    </xsl:call-template>
  </xsl:template>

  <!-- log4cxx's XMLLayout: the message is the text of its CDATA sections. A message that is a
       single <Message> or <Alert> element shows its text and its session attribute; any other
       message shows as it stands. -->
  <xsl:template match="log4j:event" mode="row">
    <xsl:param name="number"/>
    <xsl:variable name="message" select="string(log4j:message)"/>
    <xsl:variable name="start" select="substring-before($message, '&gt;')"/>
    <xsl:variable name="element" select="substring-before(concat(translate(substring($start, 2), '/&#9;&#10;&#13;', '    '), ' '), ' ')"/>
    <xsl:variable name="simple" select="starts-with($message, '&lt;') and ($element = 'Message' or $element = 'Alert') and contains($message, '&lt;/')"/>
    <xsl:call-template name="row">
      <xsl:with-param name="number" select="$number"/>
      <xsl:with-param name="time">
        <xsl:call-template name="timestamp">
          <xsl:with-param name="ms" select="number(@timestamp)"/>
        </xsl:call-template>
      </xsl:with-param>
      <xsl:with-param name="level" select="string(@level)"/>
      <xsl:with-param name="logger" select="string(@logger)"/>
      <xsl:with-param name="payload" select="/.."/>
      <xsl:with-param name="text" select="$message"/>
      <xsl:with-param name="session">
        <xsl:if test="$simple and contains($start, 'session=&quot;')">
          <xsl:value-of select="substring-before(substring-after($start, 'session=&quot;'), '&quot;')"/>
        </xsl:if>
      </xsl:with-param>
      <xsl:with-param name="isAlert" select="$simple and $element = 'Alert'"/>
      <xsl:with-param name="shown">
        <xsl:choose>
          <xsl:when test="$simple">
            <xsl:call-template name="unescape">
              <xsl:with-param name="text" select="substring-before(substring-after($message, '&gt;'), '&lt;/')"/>
            </xsl:call-template>
          </xsl:when>
          <xsl:otherwise><xsl:value-of select="$message"/></xsl:otherwise>
        </xsl:choose>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>

  <!-- The text of XML content written as characters: the predefined entities replaced, one
       after the other, "&amp;" last. -->
  <xsl:template name="unescape">
    <xsl:param name="text"/>
    <xsl:param name="entity" select="1"/>
    <xsl:variable name="from" select="substring('&amp;lt;  &amp;gt;  &amp;quot;&amp;apos;&amp;amp; ', 6 * $entity - 5, 6)"/>
    <xsl:variable name="name" select="normalize-space($from)"/>
    <xsl:variable name="unescaped">&lt;&gt;&quot;&apos;&amp;</xsl:variable>
    <xsl:choose>
      <xsl:when test="$entity &gt; 5">
        <xsl:value-of select="$text"/>
      </xsl:when>
      <xsl:when test="contains($text, $name)">
        <xsl:call-template name="unescape">
          <xsl:with-param name="text" select="substring-before($text, $name)"/>
          <xsl:with-param name="entity" select="$entity + 1"/>
        </xsl:call-template>
        <xsl:value-of select="substring($unescaped, $entity, 1)"/>
        <xsl:call-template name="unescape">
          <xsl:with-param name="text" select="substring-after($text, $name)"/>
          <xsl:with-param name="entity" select="$entity"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="unescape">
          <xsl:with-param name="text" select="$text"/>
          <xsl:with-param name="entity" select="$entity + 1"/>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A log4j timestamp, milliseconds since 1970, as yyyy-MM-dd HH:mm:ss.SSS in UTC (the civil
       date of a day number, after H. Hinnant's algorithm); anything else as it stands. -->
  <xsl:template name="timestamp">
    <xsl:param name="ms"/>
    <xsl:choose>
      <xsl:when test="$ms = $ms and $ms &gt;= 0">
        <xsl:variable name="z" select="floor($ms div 86400000) + 719468"/>
        <xsl:variable name="era" select="floor($z div 146097)"/>
        <xsl:variable name="doe" select="$z - $era * 146097"/>
        <xsl:variable name="yoe" select="floor(($doe - floor($doe div 1460) + floor($doe div 36524) - floor($doe div 146096)) div 365)"/>
        <xsl:variable name="doy" select="$doe - (365 * $yoe + floor($yoe div 4) - floor($yoe div 100))"/>
        <xsl:variable name="mp" select="floor((5 * $doy + 2) div 153)"/>
        <xsl:variable name="d" select="$doy - floor((153 * $mp + 2) div 5) + 1"/>
        <xsl:variable name="m" select="$mp + 3 - 12 * number($mp &gt;= 10)"/>
        <xsl:variable name="y" select="$yoe + $era * 400 + number($m &lt;= 2)"/>
        <xsl:variable name="r" select="$ms mod 86400000"/>
        <xsl:value-of select="concat(format-number($y, '0000'), '-', format-number($m, '00'), '-',
                              format-number($d, '00'), ' ', format-number(floor($r div 3600000), '00'), ':',
                              format-number(floor($r mod 3600000 div 60000), '00'), ':',
                              format-number(floor($r mod 60000 div 1000), '00'), '.',
                              format-number($r mod 1000, '000'))"/>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="@timestamp"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="node()" mode="row">
    <xsl:param name="number"/>
    <xsl:call-template name="row">
      <xsl:with-param name="number" select="$number"/>
      <xsl:with-param name="payload" select="."/>
      <xsl:with-param name="text" select="string(.)"/>
    </xsl:call-template>
  </xsl:template>

  <xsl:template name="row">
    <xsl:param name="number"/>
    <xsl:param name="time" select="''"/>
    <xsl:param name="level" select="''"/>
    <xsl:param name="logger" select="''"/>
    <xsl:param name="payload"/>
    <xsl:param name="text"/>
    <xsl:param name="session" select="string($payload[self::*][1]/@session)"/>
    <xsl:param name="isAlert" select="boolean($payload/self::Alert)"/>
    <xsl:param name="shown" select="''"/>
    <xsl:variable name="alert" select="$isAlert or $logger = $alertLogger"/>
    <xsl:variable name="unparsed" select="boolean($payload/self::Unparsed)"/>
    <xsl:variable name="enciphered" select="starts-with(normalize-space($text), $tag) or starts-with(normalize-space($text), $sealedTag)"/>
    <tr>
      <xsl:if test="$level != '' or $alert or $enciphered or $unparsed">
        <xsl:attribute name="class">
          <xsl:if test="$level != ''">l<xsl:value-of select="$level"/></xsl:if>
          <xsl:if test="$alert"> alert</xsl:if>
          <xsl:if test="$enciphered"> enc</xsl:if>
          <xsl:if test="$unparsed"> unp</xsl:if>
        </xsl:attribute>
      </xsl:if>
      <td class="n"><xsl:value-of select="$number"/></td>
      <td class="t"><xsl:value-of select="$time"/></td>
      <td class="l"><xsl:value-of select="$level"/></td>
      <td class="s"><xsl:value-of select="$session"/></td>
      <td class="g"><xsl:value-of select="$logger"/></td>
      <td class="m">
        <xsl:if test="$alert"><span class="tag alert">ALERT</span></xsl:if>
        <xsl:if test="$enciphered"><span class="tag enc">ENCIPHERED</span></xsl:if>
        <xsl:if test="$unparsed"><span class="tag unp">UNPARSED</span></xsl:if>
        <xsl:value-of select="$shown"/>
        <xsl:apply-templates select="$payload" mode="payload"/>
      </td>
    </tr>
  </xsl:template>

  <!-- What a record says: the text of a message or an alert, any other element as markup. -->
  <xsl:template match="Message | Alert | Unparsed[not(@encoding)]" mode="payload">
    <xsl:value-of select="."/>
  </xsl:template>

  <xsl:template match="*" mode="payload">
    <xsl:apply-templates select="." mode="markup"/>
  </xsl:template>

  <xsl:template match="text()" mode="payload">
    <xsl:choose>
      <!-- A bare text record directly in the trace: without the line feeds around it. -->
      <xsl:when test="parent::*[not(parent::*)]">
        <xsl:value-of select="normalize-space(.)"/>
      </xsl:when>
      <xsl:otherwise>
        <xsl:value-of select="."/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="comment() | processing-instruction()" mode="payload"/>

  <xsl:template match="*" mode="markup">
    <xsl:text>&lt;</xsl:text>
    <xsl:value-of select="name()"/>
    <xsl:for-each select="@*">
      <xsl:text> </xsl:text>
      <xsl:value-of select="name()"/>
      <xsl:text>="</xsl:text>
      <xsl:value-of select="."/>
      <xsl:text>"</xsl:text>
    </xsl:for-each>
    <xsl:choose>
      <xsl:when test="node()">
        <xsl:text>&gt;</xsl:text>
        <xsl:apply-templates mode="markup"/>
        <xsl:text>&lt;/</xsl:text>
        <xsl:value-of select="name()"/>
        <xsl:text>&gt;</xsl:text>
      </xsl:when>
      <xsl:otherwise>
        <xsl:text>/&gt;</xsl:text>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="text()" mode="markup">
    <xsl:value-of select="."/>
  </xsl:template>

  <xsl:template match="comment() | processing-instruction()" mode="markup"/>
</xsl:stylesheet>
