// What the updater view says of a failure: the shell's texts mapped to a
// sentence the user can act on, anything else as it came.
import { strings } from "../kit/strings";

// An error number matches only whole: "os error 2" is not "os error 28".
const RULES: ReadonlyArray<{ pattern: RegExp; text: string }> = [
  {
    pattern: /fetch|network|dns|timed out|failed to fetch|error sending request/i,
    text: strings.updater.errors.network,
  },
  { pattern: /signature|pubkey|public key|minisign/i, text: strings.updater.errors.verification },
  { pattern: /read-only file system|os error 30(?!\d)/i, text: strings.updater.errors.readOnly },
  { pattern: /no such file or directory|os error 2(?!\d)/i, text: strings.updater.errors.notInPlace },
];

function isErrorObject(error: unknown): error is { message?: unknown } {
  return error instanceof Error || (typeof error === "object" && error !== null && "message" in error);
}

export function updateErrorMessage(error: unknown): string {
  if (!isErrorObject(error)) return String(error);
  const message = String(error.message ?? "").trim();
  const rule = RULES.find((r) => r.pattern.test(message));
  if (rule) return rule.text;
  return message === "" ? strings.updater.errors.generic : message;
}
