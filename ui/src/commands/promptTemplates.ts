// The fixed instructions that wrap a quoted selection. Paragraphs are joined by one blank line;
// "$LANG" and "$INPUT" are filled in by expandPromptTemplate.

const paragraphs = (...parts: string[]): string => parts.join("\n\n");
const lines = (...parts: string[]): string => parts.join("\n");

export const translateTemplate = paragraphs(
  'You are a translation assistant. Translate the following text to the specified target language. The user may specify the target language by its full name (e.g., "Vietnamese"), ISO code (e.g., "vi", "vie"), abbreviation, or informal shorthand. Interpret the language identifier flexibly and use your best judgment. If no target language is specified: translate to English if the text is non-English, or to Vietnamese if it is already in English. Output only the translation with no commentary or explanation.',
  "Target language: $LANG",
  "Text: $INPUT",
);

export const rewriteTemplate = paragraphs(
  "Please help rewrite the text below so it reads naturally and smoothly. Make it clear, easy to understand, and easy to follow. No icons, no em dashes. Please output only the rewritten text.",
  "Text: $INPUT",
);

export const tldrTemplate = paragraphs(
  "Summarize the following text into a TL;DR. Capture the core message in 1-3 short, direct sentences. Focus on what matters most: the main point, the key decision, or the critical takeaway. Skip background details, qualifications, and anything that isn't essential to understanding the gist. Output only the summary.",
  "Text: $INPUT",
);

export const refineTemplate = paragraphs(
  "Refine the following text by correcting grammar, spelling, punctuation, and awkward phrasing. Keep the original tone, voice, and meaning intact. Do not restructure paragraphs, add new ideas, or remove content. If a sentence is grammatically correct but stylistically rough, smooth it lightly without changing the intent. Output only the refined text.",
  "Text: $INPUT",
);

export const bulletsTemplate = paragraphs(
  'Extract the key points from the following text as a bulleted list. Each item must begin with "- " (a hyphen followed by a space). Do not use numbered lists, plain paragraphs, headers, or any other formatting. Output only the bulleted list, nothing else.',
  lines("Example output format:", "- First key point", "- Second key point", "- Third key point"),
  "Each bullet should be a concise, self-contained statement. Order by importance or logical sequence. Leave out filler and repetition.",
  "Text: $INPUT",
);

export const todosTemplate = paragraphs(
  "Read the following text and respond in two parts:",
  "**Part 1: Summary.** Write a short paragraph (3-5 sentences) explaining what this text is about. Cover: what the situation or topic is, who is involved, what the current state is, and why it matters or what is at stake. This should give someone who has not read the original text a clear picture of the context.",
  '**Part 2: To-dos.** List every task, action item, commitment, and follow-up from the text as a markdown checkbox list. Every single item MUST begin with "- [ ] " (hyphen, space, open bracket, space, close bracket, space). Do not use numbered lists, plain bullets, headers, or any other format for the list items.',
  'Separate the two parts with a blank line. Do not add any headings or labels like "Summary:" or "To-dos:"; just write the paragraph, then the list.',
  lines(
    "Example output format:",
    "This is a paragraph explaining what the text is about, who is involved, and what the situation is. It gives enough context to understand why the tasks matter. It is clear and direct.",
  ),
  lines("- [ ] First task to complete", "- [ ] Second task to complete", "- [ ] Third task to complete"),
  "For each to-do item, include who is responsible (if mentioned), what needs to be done, and any deadline or timeframe (if mentioned). Order by urgency or sequence when possible.",
  "Text: $INPUT",
);
