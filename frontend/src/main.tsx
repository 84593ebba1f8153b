// Module start: find the root element and render the application into it.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { StartPage } from "./app/StartPage";
import "./app/theme.css";

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("Root element #root not found");

createRoot(rootElement).render(
  <StrictMode>
    <StartPage />
  </StrictMode>,
);
