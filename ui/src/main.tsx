import App from "./App";
import { preloadModal } from "./components/Modal";
import { startPage } from "./features/app-shell";
import "./styles/index.css";

// The dialog code loads beside the first paint: the start's sign-in prompt
// opens as soon as the start reads end, not after a second fetch.
preloadModal();
void startPage(document.getElementById("root")!, <App />);
