import App from "./App";
import { preloadModal } from "./components/Modal";
import { startPage } from "./features/app-shell";
import "./styles/index.css";

void startPage(document.getElementById("root")!, <App />).then(() => {
  // Fetch the dialog code once the page is up, before anyone opens one.
  setTimeout(preloadModal, 1000);
});
