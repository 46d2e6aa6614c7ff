import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

export interface ExtraDataLine {
  label: string;
  value: ReactNode;
}

// A bold label with its colon, a blank, then the value, one line each; a grey
// dash when there is nothing to show. The colon comes with the language: French
// puts a space before it.
export function ExtraDataLines({ lines }: { lines: ExtraDataLine[] }) {
  const { t } = useTranslation();
  if (lines.length === 0) return <span className="text-gray-400">-</span>;
  return (
    <div className="flex flex-col gap-0.5 text-xs">
      {lines.map((line, i) => (
        <div key={i}>
          <span className="font-bold">{t("common.label", { label: line.label })}</span> <span>{line.value}</span>
        </div>
      ))}
    </div>
  );
}
