export interface FaqAnswerPiece {
  text: string;
  code: boolean;
}

// Quoted phrases, file names of libraries and programs, and the two profile
// files the tools menu resets.
const CODE_PATTERN = /('[^']+'|\b[\w-]+\.(?:dll|exe)\b|\bDXSETUP\.EXE\b|\bcustomchar\b|\btransprofile\b)/gi;

export function highlightFaqAnswer(answer: string): FaqAnswerPiece[] {
  return answer
    .split(CODE_PATTERN)
    .map((text, i) => ({ text, code: i % 2 === 1 }))
    .filter((piece) => piece.text !== "");
}
