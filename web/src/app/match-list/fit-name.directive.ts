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

import { endsInSpace, shownEnds } from './characters';

const ELLIPSIS = '\u2026';

/**
 * How far what is drawn may reach past its room: the layout's own rounding
 * (it places boxes in 1/64 px), no more, as the piece clips what overflows.
 */
const ROUNDING = 1 / 64;

/** A long name's piece, as the fitter keeps it. */
interface Piece {
  readonly host: HTMLElement;
  readonly line: HTMLElement;
  readonly text: HTMLElement;
  readonly end: HTMLElement;
  readonly name: string;
  /** The ends of the characters that may be shown, in UTF-16 offsets. */
  readonly ends: number[];
  /** By character: whether a cut may fall after it (not after white space). */
  readonly cuts: boolean[];
  /** Whether the name goes on beyond them (it is never shown whole then). */
  readonly more: boolean;
  /** How much of the name is shown, in UTF-16 units. */
  shown: number;
  /** Whether what is shown may still change: not fitted yet, or fitted while fonts load. */
  pending: boolean;
  /** Read in the last pass: the piece's width and its text's font. */
  room: number;
  font: string;
}

/**
 * A name's widths in one font, each with what follows it, as drawn: what
 * follows may change its width and the name's (a space at the end of the
 * name takes its width only before more text; the ellipsis after a
 * right-to-left name may be drawn narrower than after a left-to-right one).
 */
interface NameWidths {
  /**
   * Its first 1, 2, ... characters with the ellipsis and its end after
   * them, as a cut is drawn (Infinity where no cut may end).
   */
  starts: number[];
  /** The whole name with its end after it. */
  whole: number;
}

/** The widths measured in one font: by what follows a name (its comma or nothing), then by name. */
type FontWidths = Map<string, Map<string, NameWidths>>;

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
 * character (never after white space) with the ellipsis and the comma
 * right behind it.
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
 * measures only its new names and a resize measures nothing. A piece's
 * width never depends on what is shown in it, so a fit cannot cause
 * another.
 *
 * A piece whose text may still change carries aria-busy="true": from its
 * render until its first fit, and while the fonts it was fitted with are
 * loading. Once they have arrived, the names are fitted to them before
 * anything that waits for them runs (a `document.fonts.ready` callback
 * registered after the fitter's), so no frame shows a cut made with a
 * fallback font.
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
  /** Names measured while fonts were loading: measured again once they are in. */
  private measuredEarly: (() => void)[] = [];

  /** Shows `name` whole in the piece `host` and fits it after the next render. */
  fit(host: HTMLElement, name: string): void {
    const line = host.querySelector<HTMLElement>('.line');
    const text = host.querySelector<HTMLElement>('.text');
    const end = host.querySelector<HTMLElement>('.end');
    if (!line || !text || !end) return;
    const old = this.pieces.get(host);
    if (old?.name === name) return;
    const { ends, more } = shownEnds(name);
    const cuts = ends.map((e) => !endsInSpace(name, e));
    text.textContent = name;
    host.classList.remove('cut');
    host.setAttribute('aria-busy', 'true');
    this.pieces.set(host, {
      host,
      line,
      text,
      end,
      name,
      ends,
      cuts,
      more,
      shown: name.length,
      pending: true,
      room: 0,
      font: '',
    });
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
    const measured = this.measure(pieces);
    // The texts measured may have called for fonts not loaded yet (a
    // script's part of the page's font, a fallback font): their widths
    // change once those arrive, so they are measured and fitted again then.
    // Names measured before, with every font they use in, keep theirs.
    if (typeof document !== 'undefined' && document.fonts?.status === 'loading') this.awaitFonts();
    const pending = this.awaitingFonts;
    if (pending) this.measuredEarly.push(...measured);
    for (const piece of pieces) {
      const count = this.shownCount(piece);
      if (count !== piece.shown) {
        piece.shown = count;
        piece.text.textContent = piece.name.slice(0, count);
        piece.host.classList.toggle('cut', count < piece.name.length);
      }
      if (piece.pending !== pending) {
        piece.pending = pending;
        if (pending) piece.host.setAttribute('aria-busy', 'true');
        else piece.host.removeAttribute('aria-busy');
      }
    }
  }

  /**
   * Fits all names again, the names measured meanwhile to their new
   * widths, once the fonts that are loading have arrived: in the callback
   * of `document.fonts.ready`, so before anything that waits for the fonts
   * after the fitter does.
   * WebKit keeps that promise settled while a font that layout called for
   * loads, and no event tells of its arrival: there the status is looked
   * at again before each frame, so that the frame that could first draw
   * the font draws the names fitted to it.
   */
  private awaitFonts(): void {
    if (this.awaitingFonts) return;
    this.awaitingFonts = true;
    const check = () => {
      if (document.fonts.status === 'loading') {
        requestAnimationFrame(check);
        return;
      }
      this.awaitingFonts = false;
      for (const forget of this.measuredEarly.splice(0)) forget();
      this.fitAll();
    };
    void document.fonts.ready.then(check);
  }

  /** How much of the piece's name fits its room, in UTF-16 units. */
  private shownCount(piece: Piece): number {
    const widths = this.fonts.get(piece.font)!.get(piece.end.textContent ?? '')!.get(piece.name)!;
    const room = piece.room + ROUNDING;
    if (!piece.more && widths.whole <= room) return piece.name.length;
    // The most characters that fit, counted down: shaping may make a longer
    // start of a name narrower than a shorter one.
    for (let count = piece.more ? widths.starts.length : widths.starts.length - 1; count > 0; count--) {
      if (piece.cuts[count - 1] && widths.starts[count - 1] <= room) return piece.ends[count - 1];
    }
    return 0;
  }

  /**
   * Measures, in every font, the names of `pieces` that were not measured
   * before with what follows them: each start of a name and the whole name,
   * in hidden copies laid out as they are drawn (the name in its own
   * direction, isolated, and after it the ellipsis of a cut, a box of its
   * own, then the comma), in a box inside one of the pieces of that font.
   * Gives, for each name measured, what drops its widths again.
   */
  private measure(pieces: Piece[]): (() => void)[] {
    const measured: (() => void)[] = [];
    const probes: { widths: NameWidths; starts: (HTMLElement | undefined)[]; whole?: HTMLElement }[] = [];
    const boxes = new Map<string, HTMLElement>();
    const span = (parent: HTMLElement, text: string) => {
      const element = parent.appendChild(document.createElement('span'));
      element.textContent = text;
      return element;
    };
    const probe = (piece: Piece, text: string, cut: boolean, end: string) => {
      let box = boxes.get(piece.font);
      if (!box) {
        box = piece.line.appendChild(document.createElement('div'));
        box.style.cssText =
          'position: absolute; left: 0; top: 0; width: 0; height: 0; overflow: hidden; visibility: hidden; contain: strict; white-space: nowrap';
        boxes.set(piece.font, box);
      }
      // As wide as the name and what follows it, side by side.
      const drawn = box.appendChild(document.createElement('div'));
      drawn.style.width = 'max-content';
      span(drawn, text).dir = 'auto';
      const after = drawn.appendChild(document.createElement('span'));
      if (cut) span(after, ELLIPSIS);
      after.append(end);
      return drawn;
    };
    for (const piece of pieces) {
      let font = this.fonts.get(piece.font);
      if (!font) this.fonts.set(piece.font, (font = new Map()));
      const end = piece.end.textContent ?? '';
      let names = font.get(end);
      if (!names) font.set(end, (names = new Map()));
      if (names.has(piece.name)) continue;
      const { name } = piece;
      const widths: NameWidths = { starts: [], whole: 0 };
      // Set now, so that another piece of the same name is not measured again.
      names.set(name, widths);
      const kept = names;
      measured.push(() => kept.delete(name));
      probes.push({
        widths,
        // No cut ends in white space: those starts are not measured.
        starts: piece.ends.map((e, i) => (piece.cuts[i] ? probe(piece, name.slice(0, e), true, end) : undefined)),
        whole: piece.more ? undefined : probe(piece, name, false, end),
      });
    }
    const width = (element: HTMLElement | undefined) => element?.getBoundingClientRect().width ?? Infinity;
    for (const { widths, starts, whole } of probes) {
      widths.starts = starts.map(width);
      widths.whole = whole ? width(whole) : 0;
    }
    for (const box of boxes.values()) box.remove();
    return measured;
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
