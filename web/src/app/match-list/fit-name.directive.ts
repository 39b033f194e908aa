import {
  afterNextRender,
  Directive,
  ElementRef,
  EnvironmentInjector,
  inject,
  Injectable,
  Input,
  OnChanges,
  OnDestroy,
} from '@angular/core';

import { shownEnds } from './characters';

const ELLIPSIS = '\u2026';

/** A long name's piece, as the fitter keeps it. */
interface Piece {
  readonly host: HTMLElement;
  readonly line: HTMLElement;
  readonly text: HTMLElement;
  readonly end: HTMLElement;
  readonly name: string;
  /** The ends of the characters that may be shown, in UTF-16 offsets. */
  readonly ends: number[];
  /** Whether the name goes on beyond them (it is never shown whole then). */
  readonly more: boolean;
  /** How much of the name is shown, in UTF-16 units. */
  shown: number;
  /** Read in the last pass: the piece's width and its text's font. */
  room: number;
  font: string;
}

/** The widths measured in one font. */
interface FontWidths {
  /** By name: the widths of its first 1, 2, ... characters. */
  names: Map<string, number[]>;
  /** By text: the widths of the texts that follow a name (",", "…,", "…"). */
  ends: Map<string, number>;
}

/** What decides the widths of a text: the font and the spacing. */
function fontOf(element: Element): string {
  const s = getComputedStyle(element);
  return [s.font, s.letterSpacing, s.wordSpacing, s.fontKerning, s.fontFeatureSettings, s.fontVariationSettings].join(
    '|',
  );
}

/**
 * Fits every long name of the page to the width that the table's layout
 * gives its piece: whole when it fits, else cut after its last whole
 * character with the ellipsis and the comma right behind it.
 *
 * Written by hand because CSS's own ellipsis cannot do this: it puts the
 * ellipsis at the end of the box, so a comma after the box would follow a
 * gap of up to a character's width, and a comma inside the box would be
 * cut off with the name. What is drawn of a cut name is the text of its
 * first characters, so that no glyph is sliced and a right-to-left name
 * shows its start; the full name stays in the piece's tooltip.
 *
 * One pass fits all names at once, so that its cost grows no faster than
 * the table: it reads every piece's width, then measures the names not
 * measured before in hidden copies (writes them all, then reads them all),
 * then writes every cut. The widths of a name's first 1, 2, ... characters
 * are kept (until a font arrives that changes them), so a new game
 * measures only its new names and a resize measures nothing. A piece's width never depends on what is
 * shown in it, so a fit cannot cause another.
 */
@Injectable({ providedIn: 'root' })
export class NameFitter {
  private readonly injector = inject(EnvironmentInjector);
  private readonly pieces = new Map<HTMLElement, Piece>();
  private readonly fonts = new Map<string, FontWidths>();
  private readonly observer =
    typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(() => this.fitAll());
  private scheduled = false;
  private awaitingFonts = false;

  /** Shows `name` whole in the piece `host` and fits it after the next render. */
  fit(host: HTMLElement, name: string): void {
    const line = host.querySelector<HTMLElement>('.line');
    const text = host.querySelector<HTMLElement>('.text');
    const end = host.querySelector<HTMLElement>('.end');
    if (!line || !text || !end) return;
    const old = this.pieces.get(host);
    if (old?.name === name) return;
    const { ends, more } = shownEnds(name);
    text.textContent = name;
    host.classList.remove('cut');
    this.pieces.set(host, { host, line, text, end, name, ends, more, shown: name.length, room: 0, font: '' });
    // The observer calls once the line has its first size, then on every
    // change of it (the window's width, other rows, the fonts).
    if (!old) this.observer?.observe(line);
    if (!this.scheduled) {
      this.scheduled = true;
      afterNextRender(() => this.fitAll(), { injector: this.injector });
    }
  }

  forget(host: HTMLElement): void {
    const piece = this.pieces.get(host);
    if (piece) this.observer?.unobserve(piece.line);
    this.pieces.delete(host);
  }

  /** The pass: reads all, measures what is new, then writes all. */
  fitAll(): void {
    this.scheduled = false;
    const pieces: Piece[] = [];
    for (const piece of this.pieces.values()) {
      piece.room = piece.line.getBoundingClientRect().width;
      // Pieces not laid out (not in the page, hidden) wait for their size.
      if (piece.room > 0) {
        piece.font = fontOf(piece.text);
        pieces.push(piece);
      }
    }
    this.measure(pieces);
    // The texts measured may have called for fonts not loaded yet (a
    // script's part of the page's font, a fallback font): their widths
    // change once those arrive, so all are measured again then.
    if (typeof document !== 'undefined' && document.fonts?.status === 'loading' && !this.awaitingFonts) {
      this.awaitingFonts = true;
      void document.fonts.ready.then(() => {
        this.awaitingFonts = false;
        this.fonts.clear();
        requestAnimationFrame(() => this.fitAll());
      });
    }
    for (const piece of pieces) {
      const count = this.shownCount(piece);
      if (count === piece.shown) continue;
      piece.shown = count;
      piece.text.textContent = piece.name.slice(0, count);
      piece.host.classList.toggle('cut', count < piece.name.length);
    }
  }

  /** How much of the piece's name fits its room, in UTF-16 units. */
  private shownCount(piece: Piece): number {
    const font = this.fonts.get(piece.font)!;
    const widths = font.names.get(piece.name)!;
    const end = piece.end.textContent ?? '';
    // Half a pixel is layout rounding, not a character.
    if (!piece.more && widths.at(-1)! + font.ends.get(end)! <= piece.room + 0.5) return piece.name.length;
    const room = piece.room - font.ends.get(ELLIPSIS + end)!;
    // The most characters that fit, counted down: shaping may make a longer
    // start of a name narrower than a shorter one.
    for (let count = piece.more ? widths.length : widths.length - 1; count > 0; count--) {
      if (widths[count - 1] <= room + 0.01) return piece.ends[count - 1];
    }
    return 0;
  }

  /**
   * Measures, in every font, the names of `pieces` and the texts after
   * them that were not measured before: each start of a name in a hidden
   * copy laid out as the name is drawn (in its own direction, isolated),
   * in a box inside one of the pieces of that font.
   */
  private measure(pieces: Piece[]): void {
    const probes: { font: FontWidths; key: string; spans: HTMLElement[]; end: boolean }[] = [];
    const boxes = new Map<string, HTMLElement>();
    const probe = (piece: Piece, font: FontWidths, key: string, texts: string[], end: boolean) => {
      let box = boxes.get(piece.font);
      if (!box) {
        box = piece.line.appendChild(document.createElement('div'));
        box.style.cssText =
          'position: absolute; left: 0; top: 0; width: 0; height: 0; overflow: hidden; visibility: hidden; contain: strict';
        boxes.set(piece.font, box);
      }
      const spans = texts.map((text) => {
        const row = box.appendChild(document.createElement('div'));
        row.style.whiteSpace = 'nowrap';
        const span = row.appendChild(document.createElement('span'));
        if (!end) span.dir = 'auto';
        span.textContent = text;
        return span;
      });
      probes.push({ font, key, spans, end });
    };
    for (const piece of pieces) {
      let font = this.fonts.get(piece.font);
      if (!font) this.fonts.set(piece.font, (font = { names: new Map(), ends: new Map() }));
      if (!font.names.has(piece.name)) {
        // Set now, so that another piece of the same name is not measured again.
        font.names.set(piece.name, []);
        probe(piece, font, piece.name, piece.ends.map((e) => piece.name.slice(0, e)), false);
      }
      const end = piece.end.textContent ?? '';
      for (const after of [end, ELLIPSIS + end]) {
        if (!font.ends.has(after)) {
          font.ends.set(after, 0);
          probe(piece, font, after, [after], true);
        }
      }
    }
    for (const { font, key, spans, end } of probes) {
      const widths = spans.map((span) => span.getBoundingClientRect().width);
      if (end) font.ends.set(key, widths[0]);
      else font.names.set(key, widths);
    }
    for (const box of boxes.values()) box.remove();
  }
}

/** Fits a long name to the width that the table's layout gives it (see NameFitter). */
@Directive({ selector: '[appFitName]', standalone: false })
export class FitNameDirective implements OnChanges, OnDestroy {
  /** The name; a new one is fitted anew. */
  @Input({ required: true }) appFitName = '';

  private readonly host: HTMLElement = inject(ElementRef).nativeElement;
  private readonly fitter = inject(NameFitter);

  ngOnChanges(): void {
    this.fitter.fit(this.host, this.appFitName);
  }

  ngOnDestroy(): void {
    this.fitter.forget(this.host);
  }
}
