// A workspace view that is not there yet.
import { strings } from "../kit/strings";
import { Badge } from "../kit/ui/Badge";

export function ComingSoonPanel({ title, text = strings.album.comingSoonDefault }: { title: string; text?: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 text-center">
      <h2 className="text-[16px] font-semibold text-fg">{title}</h2>
      <p className="text-[12px] text-fg-2">{text}</p>
      <Badge>{strings.album.comingSoon}</Badge>
    </div>
  );
}
