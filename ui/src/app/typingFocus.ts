// What a user types as the overlay comes up reaches the message box. The page learns of a show a
// moment after the window is up and focused: keys that come first are held and given to the box
// the show makes. The box is focused a frame after the show, and a key typed while nothing is
// focused (then, or after a click on an empty part of the shell) focuses it.
import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

/** Whether a key press types a character into whatever holds the focus. */
export function typesCharacter(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "isComposing">): boolean {
  return event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey && !event.isComposing;
}

/**
 * Sends typed characters to the message box. `hidden`: whether the page holds the overlay hidden;
 * a hidden window gets no keys, so those it gets are typed into the show to come, and are given
 * to `onTypedBeforeShow` once the show is made.
 */
export function useTypingGoesToTextBox(
  textBox: RefObject<HTMLTextAreaElement | null>,
  hidden: boolean,
  onTypedBeforeShow: (typed: string) => void,
): void {
  const held = useRef({ hidden, typed: "" });
  useLayoutEffect(() => {
    held.current.hidden = hidden;
    if (hidden || held.current.typed === "") return;
    onTypedBeforeShow(held.current.typed);
    held.current.typed = "";
  }, [hidden, onTypedBeforeShow]);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!typesCharacter(event)) return;
      if (held.current.hidden) {
        held.current.typed += event.key;
        event.preventDefault();
        return;
      }
      const focused = document.activeElement;
      // Focused during the key's own press, the box takes the character it types.
      if (!focused || focused === document.body) textBox.current?.focus();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [textBox]);
}
