// Where front-end failures go. The crash-reporting client plugs itself in with
// setCrashReporter; until then reports are written to the console.

export type ReportTags = Record<string, string>;

// The signed-in user attached to later reports; missing values are left out.
export interface CrashUser {
  id?: string;
  email?: string;
  username?: string;
}

export interface CrashReporter {
  // Reports an exception in a scope of its own carrying exactly these tags and extras.
  captureException(error: Error, tags: ReportTags, extras: Record<string, unknown>): void;
  // Reports a message of level "error" in a scope of its own.
  captureMessage(message: string, tags: ReportTags): void;
  // Sets, or with null clears, the user of later reports.
  setUser(user: CrashUser | null): void;
}

const consoleReporter: CrashReporter = {
  captureException(error, tags, extras) {
    console.error("[report]", error, tags, extras);
  },
  captureMessage(message, tags) {
    console.error("[report]", message, tags);
  },
  setUser() {},
};

let reporter: CrashReporter = consoleReporter;

export function setCrashReporter(next: CrashReporter | null): void {
  reporter = next ?? consoleReporter;
}

export function crashReporter(): CrashReporter {
  return reporter;
}
