import {
  afterNextRender,
  Directive,
  ElementRef,
  inject,
  Injector,
  Input,
  OnChanges,
  OnDestroy,
  OnInit,
} from '@angular/core';

/** The ends of a text's user-perceived characters, in UTF-16 offsets. */
function characterEnds(text: string): number[] {
  if (typeof Intl !== 'undefined' && 'Segmenter' in Intl) {
    const segments = new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text);
    return [...segments].map((s) => s.index + s.segment.length);
  }
  const ends: number[] = [];
  let at = 0;
  for (const c of text) ends.push((at += c.length));
  return ends;
}

/**
 * Fits a long name to the width that the table's layout gives it: whole when
 * it fits, else cut after its last whole character, with the ellipsis and
 * the comma right behind it.
 *
 * Written by hand because CSS's own ellipsis cannot do this: it puts the
 * ellipsis at the end of the line, so a comma after the box would follow a
 * gap of up to a character's width, and a comma inside the box would be cut
 * off with the name.
 *
 * The host holds `.line`, as wide as the host whatever it shows, and in it
 * `.text` (the name) and `.end` (its comma, if any). A cut host has the
 * class `cut`, whose style puts an ellipsis at the start of `.end`, and
 * `.text` gets the width of the characters shown. Only the texts' own
 * widths change, never the line's, so a fit cannot cause another.
 */
@Directive({ selector: '[appFitName]', standalone: false })
export class FitNameDirective implements OnInit, OnChanges, OnDestroy {
  /** The name; a new one is fitted anew. */
  @Input({ required: true }) appFitName = '';

  private readonly host: HTMLElement = inject(ElementRef).nativeElement;
  private readonly injector = inject(Injector);
  private observer?: ResizeObserver;

  ngOnInit(): void {
    // Called once the line has its first size, then on every change of it
    // (the window's width, other rows, the fonts).
    if (typeof ResizeObserver !== 'undefined') {
      this.observer = new ResizeObserver(() => this.fit());
      const line = this.host.querySelector('.line');
      if (line) this.observer.observe(line);
    }
  }

  ngOnChanges(): void {
    afterNextRender(() => this.fit(), { injector: this.injector });
  }

  ngOnDestroy(): void {
    this.observer?.disconnect();
  }

  fit(): void {
    const line = this.host.querySelector<HTMLElement>('.line');
    const text = this.host.querySelector<HTMLElement>('.text');
    const end = this.host.querySelector<HTMLElement>('.end');
    const node = text?.firstChild;
    if (!line || !text || !end || !(node instanceof Text)) return;
    this.host.classList.remove('cut');
    text.style.maxWidth = '';
    const room = line.getBoundingClientRect().width;
    const whole = text.getBoundingClientRect().width + end.getBoundingClientRect().width;
    // Half a pixel is layout rounding, not a character.
    if (whole <= room + 0.5) return;

    this.host.classList.add('cut');
    const space = room - end.getBoundingClientRect().width;
    // The widths of the name's first characters, from a hidden copy of them
    // laid out like the name: a text range's box would do in Chromium, but
    // WebKit rounds it out to whole pixels.
    const probe = document.createElement('span');
    probe.style.cssText = 'position: absolute; left: 0; top: 0; visibility: hidden; white-space: nowrap';
    line.appendChild(probe);
    const widthTo = (offset: number) => {
      probe.textContent = node.data.slice(0, offset);
      return probe.getBoundingClientRect().width;
    };
    // The most characters whose width fits the space left: widths grow with
    // the count, so a binary search over the character ends finds it.
    const ends = characterEnds(node.data);
    let fits = 0;
    let lo = 0;
    let hi = ends.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      const width = widthTo(ends[mid]);
      if (width <= space + 0.01) {
        fits = width;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    probe.remove();
    text.style.maxWidth = `${fits}px`;
  }
}
