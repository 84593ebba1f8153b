/// <reference types="vite/client" />

// The front-end's build version (package.json), set by the build.
declare const __APP_VERSION__: string;
