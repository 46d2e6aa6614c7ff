// A picture address as a CSS url() value. The address is a quoted CSS string
// with its quote, backslash and control characters escaped, so a ")", a quote
// or a space in it cannot end the value early and add declarations or layers.
export function cssUrl(address: string): string {
  let escaped = "";
  for (const c of address) {
    const code = c.codePointAt(0)!;
    if (c === "\\" || c === '"') escaped += `\\${c}`;
    else if (code < 0x20 || code === 0x7f) escaped += `\\${code.toString(16)} `;
    else escaped += c;
  }
  return `url("${escaped}")`;
}
