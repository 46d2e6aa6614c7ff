import App from "./App";
import { preloadModal } from "./components/Modal";
import { startPage } from "./features/app-shell";
import { beginStartReads } from "./startReads";
import "./styles/index.css";

// The dialog code loads beside the start reads: the start's sign-in prompt
// opens in the first frame, not after a second fetch.
const ready = Promise.allSettled([beginStartReads(), preloadModal()]);
void startPage(document.getElementById("root")!, <App />, ready);
