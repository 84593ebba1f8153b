/// <reference types="vite/client" />

// The front-end's build version (package.json), set by the build.
declare const __APP_VERSION__: string;

interface ImportMetaEnv {
  // The online services when the page runs outside the program (the program
  // hands over its own): the sign-in service's web API key and Identity
  // Toolkit base, the gallery and upload API bases, the gallery's dashboard.
  readonly VITE_FIREBASE_API_KEY?: string;
  readonly VITE_FIREBASE_IDENTITY_TOOLKIT_URL?: string;
  readonly VITE_LUMVANE_GALLERY_API_URL?: string;
  readonly VITE_LUMVANE_UPLOAD_API_URL?: string;
  readonly VITE_LUMVANE_DASHBOARD_URL?: string;
  // The address "Provide Feedback..." writes to.
  readonly VITE_LUMVANE_SUPPORT_EMAIL?: string;
}
