// The strip that asks before the transcript on screen is replaced: save first, go on, or cancel.

export type ConfirmVariant = "switch" | "new";

export const confirmTexts: Readonly<Record<ConfirmVariant, { title: string; save: string; proceed: string }>> = {
  switch: { title: "Switch conversations?", save: "Save & Switch", proceed: "Just Switch" },
  new: { title: "New conversation?", save: "Save & Start New", proceed: "Start New" },
};

export interface ConfirmPromptProps {
  variant: ConfirmVariant;
  onSave: () => void;
  onProceed: () => void;
  onCancel: () => void;
}

const button = "w-full rounded-md px-3 py-1.5 text-left text-xs transition-colors";
// The primary text colour throughout, for the labels and the save button's tint: the near-black
// primary colour would not show on the dark surface.

export function ConfirmPrompt({ variant, onSave, onProceed, onCancel }: ConfirmPromptProps) {
  const texts = confirmTexts[variant];
  return (
    <div className="p-3" role="group" aria-label={texts.title}>
      <div className="mb-2 text-xs text-[var(--color-text-secondary)]">{texts.title}</div>
      <div className="flex flex-col gap-1.5">
        <button
          type="button"
          onClick={onSave}
          className={`${button} bg-[color-mix(in_srgb,var(--color-text-primary)_10%,transparent)] font-medium text-[var(--color-text-primary)] hover:bg-[color-mix(in_srgb,var(--color-text-primary)_20%,transparent)]`}
        >
          {texts.save}
        </button>
        <button type="button" onClick={onProceed} className={`${button} text-[var(--color-text-primary)] hover:bg-white/5`}>
          {texts.proceed}
        </button>
        <button type="button" onClick={onCancel} className={`${button} text-[var(--color-text-secondary)]`}>
          Cancel
        </button>
      </div>
    </div>
  );
}
