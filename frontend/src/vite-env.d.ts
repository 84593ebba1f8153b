/// <reference types="vite/client" />

// The front-end's build version (package.json), set by the build.
declare const __APP_VERSION__: string;

interface ImportMetaEnv {
  // The sign-in service's web API key and its Identity Toolkit base URL.
  readonly VITE_FIREBASE_API_KEY?: string;
  readonly VITE_FIREBASE_IDENTITY_TOOLKIT_URL?: string;
  // The address "Provide Feedback..." writes to.
  readonly VITE_LUMVANE_SUPPORT_EMAIL?: string;
}
