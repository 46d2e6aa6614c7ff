import App from "./App";
import { startPage } from "./features/app-shell/startPage";
import "./styles/index.css";

void startPage(document.getElementById("root")!, <App />);
