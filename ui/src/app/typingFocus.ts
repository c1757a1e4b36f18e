// Typing with nothing focused goes to the message box: the overlay comes up focused a frame after
// it is shown, and a user who types at once, or after a click on an empty part of the shell,
// would otherwise lose those keys.
import { useEffect, type RefObject } from "react";

/** Whether a key press types a character into whatever holds the focus. */
export function typesCharacter(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "isComposing">): boolean {
  return event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey && !event.isComposing;
}

export function useTypingFocusesTextBox(textBox: RefObject<HTMLTextAreaElement | null>): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const focused = document.activeElement;
      if (focused && focused !== document.body) return;
      // Focused during the key's own press, the box takes the character it types.
      if (typesCharacter(event)) textBox.current?.focus();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [textBox]);
}
