// How the match table is laid out, as the user sees it, and the rules it
// must keep. Runs in the page: the Chromium tests (run.mjs) hand it to the
// page as a function, the real window's test (window_e2e.py) as the text of
// this file with its "export" left out. Self-contained for both.

/**
 * How wide the table is, where its expand buttons and dates lie and how its
 * texts are drawn, once the page has settled. Each of the given names is
 * found by its full text (a long name's tooltip) and measured as drawn: on
 * how many lines, whether an element that clips its content (the cell, its
 * piece) cuts it off, what of it is shown and how much room its piece has.
 * Every other cell, the header's too, is measured by what it draws against
 * the edge where it cuts it.
 * `whole`: every name must be shown whole, not only those of up to 16
 * characters. `wait: false` checks at once, where the caller has waited
 * itself for the state it checks. Resolves with the measures and the
 * rules' faults (none when the table is as it must be).
 */
export async function checkLayout({ names, whole = false, wait = true }) {
  // The page has settled once the frames after the last change are drawn
  // (a new width reaches the name fitting in the frame after it, a new row
  // by then too), the fonts are in (the fitting has seen them: its own wait
  // for them was registered before this one) and no name is still to be
  // fitted (aria-busy). A piece that never gets laid out stays busy for
  // good: once the fonts are in, the wait ends after FITTING_ROUNDS rounds
  // with a name still to be fitted (a count of frames that the fitter, which
  // fits in the frame after a change, never comes near, not a time), and
  // the rules report that name.
  const FITTING_ROUNDS = 30;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const busy = () => [...document.querySelectorAll('td.mat-column-players [aria-busy="true"]')];
  for (let rounds = 0; wait; ) {
    await frame();
    await frame();
    await document.fonts.ready;
    if (document.fonts.status !== 'loaded') continue;
    if (busy().length === 0 || ++rounds >= FITTING_ROUNDS) break;
  }

  const viewport = { width: window.innerWidth, height: window.innerHeight };
  const box = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  const rangeAt = (root, start, end) => {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    const nodes = [];
    for (let node = walker.nextNode(), at = 0; node; at += node.data.length, node = walker.nextNode()) {
      nodes.push({ node, at });
    }
    const first = nodes.findLast((n) => n.at <= start);
    const last = nodes.findLast((n) => n.at < end);
    const range = document.createRange();
    range.setStart(first.node, start - first.at);
    range.setEnd(last.node, end - last.at);
    return range;
  };
  const rangeOf = (root, text) => {
    const start = root.textContent.indexOf(text);
    return start < 0 ? null : rangeAt(root, start, start + text.length);
  };
  // The boxes of the range's text (not of the elements it holds).
  const textRects = (range) => {
    const rects = [];
    const root = range.commonAncestorContainer;
    const within = root.nodeType === Node.TEXT_NODE ? root.parentNode : root;
    const walker = document.createTreeWalker(within, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!range.intersectsNode(node)) continue;
      const part = document.createRange();
      part.selectNodeContents(node);
      if (node === range.startContainer) part.setStart(node, range.startOffset);
      if (node === range.endContainer) part.setEnd(node, range.endOffset);
      rects.push(...[...part.getClientRects()].filter((r) => r.width > 0));
    }
    return rects;
  };
  // Drawn on one line: every box of the text crosses the first box's middle
  // (0: nothing drawn).
  const lines = (range) => {
    const rects = textRects(range);
    if (rects.length === 0) return 0;
    const middle = (rects[0].top + rects[0].bottom) / 2;
    return rects.every((r) => r.top < middle && r.bottom > middle) ? 1 : 2;
  };
  // The ends of a text's user-perceived characters (grapheme clusters).
  const characterEnds = (text) =>
    [...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)].map(
      (s) => s.index + s.segment.length,
    );
  // White space at the end of a text (where no cut may end).
  const endsInSpace = (text) => /\s$/u.test(text);
  // Only white space that the page's white-space rule collapses: such a
  // name draws no text.
  const blank = (text) => /^[ \t\n\r\f]*$/.test(text);
  // The width of a text laid out in `within` as a name is drawn, with what
  // follows it as the piece draws it: in its own direction, isolated, then
  // the ellipsis of a cut (`cut`, a box of its own) and the text `end`. What
  // follows counts, as it may change the name's width and its own (a space
  // at the name's end takes its width only before more text). A hidden
  // copy: a text range's box would do in Chromium, but WebKit rounds it out
  // to whole pixels.
  const widthOf = (within, text, cut = false, end = '') => {
    const probe = document.createElement('div');
    probe.style.cssText = 'position: absolute; left: 0; top: 0; visibility: hidden; white-space: nowrap';
    const drawn = probe.appendChild(document.createElement('span'));
    const name = drawn.appendChild(document.createElement('span'));
    name.dir = 'auto';
    name.textContent = text;
    const after = drawn.appendChild(document.createElement('span'));
    if (cut) after.appendChild(document.createElement('span')).textContent = '\u2026';
    after.append(end);
    within.appendChild(probe);
    const width = drawn.getBoundingClientRect().width;
    probe.remove();
    return width;
  };
  const pieces = [...document.querySelectorAll('td.mat-column-players .player')];
  const fullName = (piece) =>
    piece.classList.contains('long') ? piece.getAttribute('title') : piece.querySelector('.name')?.textContent;
  // What a cell draws, as boxes: those of its texts (white space alone
  // draws nothing), and where an element clips its own content (an icon),
  // that element's box in place of what it holds.
  const drawnBoxes = (cell) => {
    const boxes = [];
    const range = document.createRange();
    const visit = (node) => {
      for (const child of node.childNodes) {
        if (child.nodeType === Node.TEXT_NODE && /\S/u.test(child.data)) {
          range.selectNodeContents(child);
          boxes.push(...range.getClientRects());
        } else if (child.nodeType === Node.ELEMENT_NODE) {
          if (getComputedStyle(child).overflowX === 'visible') visit(child);
          else boxes.push(child.getBoundingClientRect());
        }
      }
    };
    visit(cell);
    return boxes.filter((b) => b.width > 0);
  };
  // How far what a cell draws reaches past where the cell stops showing it,
  // in px (none past it: 0 or less): past its content box where it draws
  // an ellipsis for what overflows (text-overflow: ellipsis; WebKit draws
  // it for any overflow, even of the layout's 1/64 px), past its padding
  // box where it clips. Measured on the boxes drawn, not on the cell's
  // scroll size, which both engines round to whole pixels.
  const cellReach = (cell) => {
    const style = getComputedStyle(cell);
    const clips = style.overflowX !== 'visible';
    const ellipsis = clips && style.textOverflow === 'ellipsis';
    const px = (value) => parseFloat(value) || 0;
    const r = cell.getBoundingClientRect();
    const left = r.left + px(style.borderLeftWidth) + (ellipsis ? px(style.paddingLeft) : 0);
    const right = r.right - px(style.borderRightWidth) - (ellipsis ? px(style.paddingRight) : 0);
    const drawn = drawnBoxes(cell);
    return {
      column: [...cell.classList].find((c) => c.startsWith('mat-column-'))?.slice('mat-column-'.length),
      text: cell.textContent.trim(),
      edge: ellipsis ? 'content' : clips ? 'padding' : null,
      over: clips && drawn.length ? Math.max(...drawn.map((b) => Math.max(left - b.left, b.right - right))) : null,
    };
  };
  // A name as drawn, from its piece: its text (all of it or its first
  // characters) and what follows it (its comma, and the ellipsis of a cut
  // name), all element boxes. Cut or not, nothing of it may be clipped; a
  // cut name shows whole characters from its start, never ending in white
  // space, and the next cut that could be made (the next character not
  // white space) with what follows would not fit the room from where the
  // name starts to the end of its piece.
  const nameLayout = (name) => {
    const piece = pieces.find((p) => fullName(p) === name);
    if (!piece) return { name, missing: true };
    const cell = piece.closest('td');
    const long = piece.classList.contains('long');
    const text = piece.querySelector(long ? '.text' : '.name');
    const shownText = text.textContent;
    const textBox = text.getBoundingClientRect();
    // What follows the name: the end of a long piece, the rest of a short one.
    const endBox = long ? piece.querySelector('.end').getBoundingClientRect() : null;
    const right = long ? endBox.right : piece.getBoundingClientRect().right;
    let visible = { left: textBox.left, right };
    for (let el = text.parentElement; el && cell.contains(el); el = el.parentElement) {
      if (getComputedStyle(el).overflowX === 'visible') continue;
      const c = el.getBoundingClientRect();
      visible = { left: Math.max(visible.left, c.left), right: Math.min(visible.right, c.right) };
    }
    const range = document.createRange();
    range.selectNodeContents(text);
    const ellipsis = long && getComputedStyle(piece.querySelector('.end'), '::before').content.includes('\u2026');
    const layout = {
      name,
      long,
      shownText,
      lines: lines(range),
      blank: blank(name),
      // Cut off by an element that clips it (1/64 px is layout rounding).
      clipped: visible.left > textBox.left + 0.02 || visible.right < right - 0.02,
      cut: shownText !== name,
      ellipsis,
      direction: getComputedStyle(text).direction,
      isolated: getComputedStyle(text).unicodeBidi === 'isolate',
      full: Math.round(widthOf(text.parentElement, name)),
      shown: Math.round(textBox.width),
      gap: long ? endBox.left - textBox.right : null,
    };
    if (layout.cut) {
      const ends = characterEnds(name);
      const count = ends.indexOf(shownText.length) + 1;
      layout.wholeCharacters = name.startsWith(shownText) && (count > 0 || shownText === '');
      const room = piece.querySelector('.line').getBoundingClientRect().right - textBox.left;
      const next = ends.slice(count).find((end) => !endsInSpace(name.slice(0, end)));
      layout.room = room;
      const end = piece.querySelector('.end').textContent;
      layout.next = next === undefined ? null : widthOf(text.parentElement, name.slice(0, next), true, end);
    }
    return layout;
  };
  const layout = {
    viewport,
    scrollWidth: document.documentElement.scrollWidth,
    tableWidth: document.querySelector('table').getBoundingClientRect().width,
    buttons: [...document.querySelectorAll('button[aria-label="expand row"]')].map((b) =>
      box(b.getBoundingClientRect()),
    ),
    // The players' cells whose content is wider than the cell (cut off by
    // its overflow); their names are measured apart (names).
    cutCells: [...document.querySelectorAll('tr.element-row td.mat-column-players')]
      .filter((td) => td.scrollWidth > td.clientWidth)
      .map((td) => td.textContent.trim()),
    // Every other cell, the header's too: how far what it draws reaches
    // past where it is shown.
    cells: [...document.querySelectorAll('tr.mat-mdc-header-row th, tr.element-row td:not(.mat-column-players)')].map(
      cellReach,
    ),
    rowLines: [...document.querySelectorAll('tr.element-row')].map((tr) =>
      [...tr.querySelectorAll('td')].map((td) => {
        const range = document.createRange();
        range.selectNodeContents(td);
        return lines(range);
      }),
    ),
    names: names.map(nameLayout),
    // Names whose fitting may still change what they show.
    fitting: busy().map(fullName),
    // The narrowest a long name's text gets: 16 average characters.
    narrowest: pieces.length ? widthOf(pieces[0].closest('td'), '0'.repeat(16)) : null,
    dates: [...document.querySelectorAll('td.mat-column-played_at')].map((td) => box(td.getBoundingClientRect())),
    // The dates' words ("2024-05-01", "21:14"): a date wraps at its space only.
    dateWords: [...document.querySelectorAll('td.mat-column-played_at')].flatMap((td) =>
      td.textContent
        .trim()
        .split(' ')
        .map((word) => ({ word, lines: lines(rangeOf(td, word)) })),
    ),
  };

  // The rules, as faults found.
  const faults = [];
  const fault = (what, about) => faults.push(`${what}: ${JSON.stringify(about)}`);
  if (layout.scrollWidth > viewport.width) fault('wider than the window', { document: layout.scrollWidth, table: layout.tableWidth });
  // Across: rows below the window's bottom are a scroll away, as in any list.
  const inside = (b) => b.left >= 0 && b.right <= viewport.width;
  for (const b of layout.buttons) if (!inside(b)) fault('an expand button outside the window', b);
  for (const b of layout.dates) if (!inside(b)) fault('a date outside the window', b);
  for (const text of layout.cutCells) fault('a cell cut off', text);
  // Any reach past that edge is cut (a thousandth of a pixel: below the
  // layout's 64ths, above the noise of a text's measure).
  for (const cell of layout.cells) if (cell.over > 0.001) fault('a cell cut off', cell);
  if (layout.fitting.length) fault('names still to be fitted', layout.fitting);
  for (const w of layout.dateWords) if (w.lines !== 1) fault('a date broken inside a word', w);
  for (const shown of layout.names) {
    if (shown.missing) {
      fault('a name not shown', shown);
      continue;
    }
    if (shown.lines > 1) fault('a name on more than one line', shown);
    if (shown.lines === 0 && !shown.blank) fault('a name not drawn', shown);
    if (!shown.isolated) fault('a name not laid out in its own direction', shown);
    if (shown.clipped) fault('a name cut off by its box', shown);
    if (shown.cut && (whole || !shown.long)) fault('a name not shown whole', shown);
    if (shown.cut !== Boolean(shown.ellipsis)) fault(shown.cut ? 'a cut name without an ellipsis' : 'an ellipsis after a whole name', shown);
    // What follows a name (its comma, or the ellipsis of a cut name) comes
    // right after what is shown of it; a name is cut between two of its
    // characters, at its start, and only where the next one would not fit.
    if (shown.gap !== null && Math.abs(shown.gap) > 0.5) fault('a gap after a name', shown);
    if (shown.cut && !shown.wholeCharacters) fault('a name cut through a character', shown);
    if (shown.cut && endsInSpace(shown.shownText)) fault('a name cut after white space', shown);
    if (shown.cut && shown.next !== null && shown.next <= shown.room - 0.02) fault('a name cut although there is room', shown);
  }
  return { layout, faults };
}
