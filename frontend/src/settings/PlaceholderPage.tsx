// The pages "help" and "about": their heading and a note.
import { strings } from "../kit/strings";

export function PlaceholderPage({ title }: { title: string }) {
  return (
    <div className="flex h-full flex-col justify-center px-10">
      <h1 className="text-[20px] font-semibold text-fg">{title}</h1>
      <p className="mt-2 text-[13px] text-fg-2">{strings.pages.later}</p>
    </div>
  );
}
