// The manifest's release notes, read as a small subset of Markdown. The
// notes come from outside: everything becomes text nodes, and only http(s)
// addresses become links or pictures, links opening in the system browser.
import { useState, type MouseEvent, type ReactNode } from "react";
import { openUrl } from "../api/opener";
import { strings } from "../kit/strings";

type Block =
  | { kind: "list"; items: string[] }
  | { kind: "image"; alt: string; src: string }
  | { kind: "heading"; level: 1 | 2 | 3; text: string }
  | { kind: "paragraph"; text: string };

const IMAGE_LINE = /^!\[([^\]]*)\]\((https?:\/\/[^\s)]+)\)$/i;
const LIST_ITEM = /^[-*]\s+(.*)$/;
const INLINE = /\*\*(.+?)\*\*|\[([^\]]+)\]\((https?:\/\/[^\s)]+)\)/gi;

export function parseReleaseNotes(notes: string): Block[] {
  const blocks: Block[] = [];
  let list: string[] | null = null;
  const endList = () => {
    if (list) blocks.push({ kind: "list", items: list });
    list = null;
  };
  for (const raw of notes.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === "") {
      endList();
      continue;
    }
    const image = IMAGE_LINE.exec(line);
    if (image) {
      endList();
      blocks.push({ kind: "image", alt: image[1] || strings.updater.previewAlt, src: image[2] });
      continue;
    }
    const item = LIST_ITEM.exec(line);
    if (item) {
      (list ??= []).push(item[1]);
      continue;
    }
    endList();
    if (line.startsWith("### ")) blocks.push({ kind: "heading", level: 3, text: line.slice(4) });
    else if (line.startsWith("## ")) blocks.push({ kind: "heading", level: 2, text: line.slice(3) });
    else if (line.startsWith("# ")) blocks.push({ kind: "heading", level: 1, text: line.slice(2) });
    else blocks.push({ kind: "paragraph", text: line });
  }
  endList();
  return blocks;
}

function openLink(event: MouseEvent, url: string) {
  event.preventDefault();
  openUrl(url).catch(() => window.open(url, "_blank", "noopener,noreferrer"));
}

function Inline({ text }: { text: string }) {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const match of text.matchAll(INLINE)) {
    const start = match.index ?? 0;
    if (start > at) parts.push(text.slice(at, start));
    if (match[1] !== undefined) {
      parts.push(<strong key={start}>{match[1]}</strong>);
    } else {
      const url = match[3];
      parts.push(
        <a key={start} href={url} onClick={(e) => openLink(e, url)} className="text-brand underline-offset-2 hover:underline">
          {match[2]}
        </a>,
      );
    }
    at = start + match[0].length;
  }
  if (at < text.length) parts.push(text.slice(at));
  return <>{parts}</>;
}

function Picture({ src, alt }: { src: string; alt: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  return (
    <img
      src={src}
      alt={alt}
      loading="lazy"
      onError={() => setFailed(true)}
      className="max-h-[176px] w-full rounded-control object-cover"
    />
  );
}

const HEADING_CLASS = { 1: "text-[15px] font-bold", 2: "text-[14px] font-bold", 3: "text-[13px] font-semibold" } as const;

export function ReleaseNotes({ notes }: { notes: string | null | undefined }) {
  if (!notes || notes.trim() === "")
    return <p className="text-[12px] text-fg-muted italic">{strings.updater.notesMissing}</p>;
  return (
    <div className="flex flex-col gap-2 text-fg" data-testid="release-notes">
      {parseReleaseNotes(notes).map((block, i) => {
        switch (block.kind) {
          case "list":
            return (
              <ul key={i} className="list-disc pl-5 text-[12px]">
                {block.items.map((item, j) => (
                  <li key={j}>
                    <Inline text={item} />
                  </li>
                ))}
              </ul>
            );
          case "image":
            return <Picture key={i} src={block.src} alt={block.alt} />;
          case "heading": {
            const Tag = (["h3", "h4", "h5"] as const)[block.level - 1];
            return (
              <Tag key={i} className={HEADING_CLASS[block.level]}>
                <Inline text={block.text} />
              </Tag>
            );
          }
          default:
            return (
              <p key={i} className="text-[12px]">
                <Inline text={block.text} />
              </p>
            );
        }
      })}
    </div>
  );
}
