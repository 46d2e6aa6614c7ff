import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import App from "./App";
import { initTranslations } from "./i18n";
import "./styles/index.css";

function mount() {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

initTranslations()
  .catch((e) => console.error("failed to initialize i18n", e))
  .finally(mount);
