// Where a key moves the focus among `count` items in a roving group, from
// item `at` (-1 when none of them has it): `backKey` and `forwardKey` step to
// the neighbour, round at the ends, and Home and End go to the first and the
// last. Any other key, or an empty group, moves nothing (undefined).
export function rovingStep(
  key: string,
  at: number,
  count: number,
  backKey: string,
  forwardKey: string,
): number | undefined {
  if (count === 0) return undefined;
  switch (key) {
    case forwardKey:
      return (at + 1) % count;
    case backKey:
      return at <= 0 ? count - 1 : at - 1;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return undefined;
  }
}
