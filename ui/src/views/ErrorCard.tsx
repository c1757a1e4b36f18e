import { errorKindColors, findHintChip, splitErrorMessage } from "./errorCard";

export function ErrorHint({ hint }: { hint: string }) {
  const parts = findHintChip(hint);
  if (!parts) return <>{hint}</>;
  return (
    <>
      {parts.before}
      <code className="error-hint-chip">{parts.chip}</code>
      {parts.after}
    </>
  );
}

export function ErrorCard({ kind, message }: { kind: string; message: string }) {
  const { title, hint } = splitErrorMessage(message);
  const color = Object.hasOwn(errorKindColors, kind) ? errorKindColors[kind] : undefined;
  return (
    <div className="error-card" role="alert" data-kind={kind}>
      <div className="error-card-bar" style={{ background: color }} />
      <div className="min-w-0">
        <div className="error-card-title">{title}</div>
        {hint !== null && (
          <div className="error-card-hint">
            <ErrorHint hint={hint} />
          </div>
        )}
      </div>
    </div>
  );
}
