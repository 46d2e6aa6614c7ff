// Game folders and signed update archives for the end-to-end tests.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// The archives are signed with a key made from this seed; a build accepts them
// when one of its two update keys is the key's public half.
export const TEST_SEED = "ee159aefcbc3a02c626260ffe91e7b8350e814a03cf9039f66d06b940fc8f210";

// A signed archive of `size` bytes written into `dir`, with its digest and
// the public half of the signing key.
export function signedArchive(makeArchive, dir, name, size) {
  const out = join(dir, name);
  const text = execFileSync(makeArchive, [out, "--size", String(size), "--file-size", String(256 << 10), "--seed", TEST_SEED], {
    encoding: "utf8",
  });
  const field = (k) => text.match(new RegExp(`^${k}=(\\S+)$`, "m"))[1];
  return { bytes: readFileSync(out), sha256: field("sha256"), publicKey: field("public_key") };
}

// A game folder under `root` holding a stand-in executable.
export function gameFolder(root, name, exe) {
  const dir = join(root, "games", name);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, exe), "MZ old");
  return dir;
}
