// The page's start reads, issued before its first render. A hook whose read
// has already been answered by then starts from that answer, so the first
// frame shows the page rather than its placeholders; one still on its way is
// handed over as it stands, never asked a second time (some answers, like
// the start-up notice, are given out once).
import { invoke } from "./bridge";
import type { CommandName, CommandResult, Commands } from "./commands";

type NoArgCommand = {
  [C in CommandName]: Commands[C]["args"] extends Record<string, never> ? C : never;
}[CommandName];

export type StartAnswer<T> = { ok: true; value: T } | { ok: false; error: unknown };

interface Read {
  promise: Promise<unknown>;
  answer?: StartAnswer<unknown>;
}

const reads = new Map<CommandName, Read>();
const ask = invoke as (cmd: NoArgCommand) => Promise<unknown>;

// Issues `cmd` now, or once `after` has resolved; when `after` fails, so
// does this read, without asking the shell.
export function beginStartRead<C extends NoArgCommand>(
  cmd: C,
  after: Promise<unknown> = Promise.resolve(),
): Promise<CommandResult<C>> {
  const promise = after.then(() => ask(cmd)) as Promise<CommandResult<C>>;
  const read: Read = { promise };
  promise.then(
    (value) => (read.answer = { ok: true, value }),
    (error: unknown) => (read.answer = { ok: false, error }),
  );
  reads.set(cmd, read);
  return promise;
}

// The answer of a start read that has arrived; undefined when there was no
// such read or it is still on its way.
export function startAnswer<C extends NoArgCommand>(cmd: C): StartAnswer<CommandResult<C>> | undefined {
  return reads.get(cmd)?.answer as StartAnswer<CommandResult<C>> | undefined;
}

// The start read of `cmd` as a promise, taken once; any later call asks the
// shell afresh.
export function takeStartRead<C extends NoArgCommand>(cmd: C): Promise<CommandResult<C>> {
  const read = reads.get(cmd);
  reads.delete(cmd);
  return (read ? read.promise : ask(cmd)) as Promise<CommandResult<C>>;
}

// Forgets every start read, so a test starts clean.
export function resetStartReadsForTest(): void {
  reads.clear();
}
