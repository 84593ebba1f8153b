// Texts of the application frame, shown exactly as written here.
export const strings = {
  welcome: "Welcome to",
  versionPrefix: "v. ",
  shellPending: "Connecting to the desktop app…",
  shellConnected: "Connected to the desktop app.",
  shellOutside: "Running outside the desktop app.",
  shellFailedPrefix: "The desktop app did not answer: ",
} as const;
