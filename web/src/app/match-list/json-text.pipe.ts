import { Pipe, PipeTransform } from '@angular/core';

import { toJsonText } from './json-text';

/** Like the json pipe, but writes kept 64-bit numbers as received. */
@Pipe({ name: 'jsonText', standalone: false })
export class JsonTextPipe implements PipeTransform {
  transform(value: unknown): string {
    return toJsonText(value);
  }
}
