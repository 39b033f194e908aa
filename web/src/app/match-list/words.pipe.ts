import { Pipe, PipeTransform } from '@angular/core';

/**
 * A text's words (split at each space), so that a template can keep every
 * word on one line and wrap the text only at its spaces.
 */
@Pipe({ name: 'words', standalone: false })
export class WordsPipe implements PipeTransform {
  transform(value: unknown): string[] {
    return value === null || value === undefined ? [] : String(value).split(' ');
  }
}
