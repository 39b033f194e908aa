function twoDigits(n: number): string {
  return n < 10 ? `0${n}` : `${n}`;
}

/**
 * A match length in ticks (ten to the second) as "mm:ss". Minutes are not
 * capped and there is no hour part: 36000 ticks give "60:00".
 */
export function formatDuration(ticks: number): string {
  const seconds = Math.floor(ticks / 10);
  const minutes = Math.floor(seconds / 60);
  const rest = seconds - 60 * minutes;
  return `${twoDigits(minutes)}:${twoDigits(rest)}`;
}
