import type { ReactNode } from "react";

export interface ExtraDataLine {
  label: string;
  value: ReactNode;
}

// A bold label with its colon, a blank, then the value, one line each; a grey
// dash when there is nothing to show.
export function ExtraDataLines({ lines }: { lines: ExtraDataLine[] }) {
  if (lines.length === 0) return <span className="text-gray-400">-</span>;
  return (
    <div className="flex flex-col gap-0.5 text-xs">
      {lines.map((line, i) => (
        <div key={i}>
          <span className="font-bold">{line.label}:</span> <span>{line.value}</span>
        </div>
      ))}
    </div>
  );
}
