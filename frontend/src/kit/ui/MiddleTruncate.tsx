// A text that, when it does not fit, loses characters from its middle: its
// end stays readable ("IMG_…0042"), and the tooltip holds the whole text (or
// the given title).
export function MiddleTruncate({
  text,
  title = text,
  className = "",
  tailLength = 5,
}: {
  text: string;
  title?: string;
  className?: string;
  tailLength?: number;
}) {
  const cut = text.length - Math.min(tailLength, Math.floor(text.length / 2));
  return (
    <span className={`flex min-w-0 ${className}`} title={title}>
      <span className="overflow-hidden text-ellipsis whitespace-pre">{text.slice(0, cut)}</span>
      <span className="shrink-0 whitespace-pre">{text.slice(cut)}</span>
    </span>
  );
}
