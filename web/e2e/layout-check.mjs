// How the match table is laid out, as the user sees it, and the rules it
// must keep. Runs in the page: the Chromium tests (run.mjs) hand it to the
// page as a function, the real window's test (window_e2e.py) as the text of
// this file with the word "export" left out. Self-contained for both.

/**
 * How wide the table is, where its expand buttons and dates lie and how its
 * texts are drawn. For each of the given names, a DOM Range over it in its
 * players cell (across element bounds) tells on how many lines it is drawn
 * and how far an element that clips its content (the cell, a cut name) cuts
 * it off. `whole`: every name must be shown whole, not only those of up to
 * 16 characters. Gives the measures and the rules' faults (none when the
 * table is as it must be).
 */
export function checkLayout({ names, whole = false }) {
  const viewport = { width: window.innerWidth, height: window.innerHeight };
  const box = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  // A DOM Range over the characters start..end of root's text (across element bounds).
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
  // Drawn on one line: every box of the text crosses the first box's middle.
  const lines = (range) => {
    const rects = textRects(range);
    if (rects.length === 0) return 0;
    const middle = (rects[0].top + rects[0].bottom) / 2;
    return rects.every((r) => r.top < middle && r.bottom > middle) ? 1 : 2;
  };
  // The part of the range's box that the elements clipping their content
  // (the cell, an ellipsis) leave visible.
  const visible = (range, cell) => {
    const r = range.getBoundingClientRect();
    let { left, right } = r;
    let clip = null;
    for (let el = range.startContainer.parentElement; el && cell.contains(el); el = el.parentElement) {
      if (getComputedStyle(el).overflowX === 'visible') continue;
      const c = el.getBoundingClientRect();
      if (c.right < right) clip = clip ?? el;
      left = Math.max(left, c.left);
      right = Math.min(right, c.right);
    }
    return { left, right, clip: right < r.right - 1.5 ? clip : null };
  };
  // A name as drawn: its width whole and shown, whether it is cut off and
  // then whether through a character, the space between what is shown of it
  // and what follows (an ellipsis or its comma), and the room left after
  // its piece in its team's box, against the width of the first character
  // not shown.
  const nameLayout = (name) => {
    const cell = cells.find((td) => td.textContent.includes(name));
    const range = cell && rangeOf(cell, name);
    if (!range) return { name, missing: true };
    const shown = visible(range, cell);
    const whole = range.getBoundingClientRect();
    const start = cell.textContent.indexOf(name);
    const end = start + name.length;
    let next = null;
    let last = shown.right;
    if (cell.textContent[end] === ',') {
      const comma = rangeAt(cell, end, end + 1);
      next = comma.getBoundingClientRect().left;
      last = comma.getBoundingClientRect().right;
      // An element that holds the comma but not the name may draw something
      // before it (an ellipsis).
      const holder = comma.startContainer.parentElement;
      if (!holder.contains(range.startContainer)) next = Math.min(next, holder.getBoundingClientRect().left);
    }
    // Where the name is cut, measured from the start of the element that
    // cuts it off: the widths of its first characters come from a hidden
    // copy of them in that element (a text range's box would do in
    // Chromium, but WebKit rounds it out to whole pixels).
    const clip = shown.clip;
    let through = false;
    let nextCharacter = 0;
    if (clip) {
      const probe = document.createElement('span');
      probe.style.cssText = 'position: absolute; left: 0; top: 0; visibility: hidden; white-space: nowrap';
      clip.appendChild(probe);
      const widths = [...name].map((_, i, all) => {
        probe.textContent = all.slice(0, i + 1).join('');
        return probe.getBoundingClientRect().width;
      });
      probe.remove();
      const cut = shown.right - clip.getBoundingClientRect().left;
      const count = widths.filter((w) => w <= cut + 0.5).length;
      through = count === 0 || Math.abs(widths[count - 1] - cut) > 0.5;
      nextCharacter = count < widths.length ? widths[count] - (count ? widths[count - 1] : 0) : 0;
    }
    const team = range.startContainer.parentElement.closest('span.flex').getBoundingClientRect();
    return {
      name,
      lines: lines(range),
      // (1.5 px: WebKit's range boxes are rounded out to whole pixels)
      clipped: shown.left > whole.left + 1.5 || shown.right < whole.right - 1.5,
      through,
      full: Math.round(whole.width),
      shown: Math.round(shown.right - shown.left),
      gap: next === null ? null : next - shown.right,
      room: team.right - last,
      nextCharacter,
    };
  };
  const cells = [...document.querySelectorAll('td.mat-column-players')];
  const layout = {
    viewport,
    scrollWidth: document.documentElement.scrollWidth,
    tableWidth: document.querySelector('table').getBoundingClientRect().width,
    buttons: [...document.querySelectorAll('button[aria-label="expand row"]')].map((b) =>
      box(b.getBoundingClientRect()),
    ),
    // Cells whose content is wider than the cell (cut off by its overflow).
    cutCells: [...document.querySelectorAll('tr.element-row td')]
      .filter((td) => td.scrollWidth > td.clientWidth)
      .map((td) => td.textContent.trim()),
    rowLines: [...document.querySelectorAll('tr.element-row')].map((tr) =>
      [...tr.querySelectorAll('td')].map((td) => {
        const range = document.createRange();
        range.selectNodeContents(td);
        return lines(range);
      }),
    ),
    names: names.map(nameLayout),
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
  const inside = (b) => b.left >= 0 && b.right <= viewport.width && b.top >= 0 && b.bottom <= viewport.height;
  for (const b of layout.buttons) if (!inside(b)) fault('an expand button outside the window', b);
  for (const b of layout.dates) if (!inside(b)) fault('a date outside the window', b);
  for (const text of layout.cutCells) fault('a cell cut off', text);
  for (const w of layout.dateWords) if (w.lines !== 1) fault('a date broken inside a word', w);
  for (const shown of layout.names) {
    if (shown.missing) fault('a name not shown', shown);
    else if (shown.lines !== 1) fault('a name on more than one line', shown);
    if ((whole || [...shown.name].length <= 16) && shown.clipped) fault('a name cut off', shown);
    // What follows a name (its comma, or the ellipsis of a cut name) comes
    // right after what is shown of it; a name is cut between two
    // characters, and only where the next one would not fit.
    // (A gap below zero is rounding: WebKit's range boxes start at a whole pixel.)
    if (shown.gap !== null && shown.gap > 0.5) fault('a gap after a name', shown);
    if (shown.clipped && shown.through) fault('a name cut through a character', shown);
    if (shown.clipped && !(shown.room < shown.nextCharacter)) fault('a name cut although there is room', shown);
  }
  return { layout, faults };
}
