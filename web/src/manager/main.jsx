import { createRoot } from "react-dom/client";

import { installPageGuard } from "../bridge/platform.js";
import { App } from "./App.jsx";
import { markKeyboardUse } from "./keyboard.js";
import "./manager.css";

installPageGuard();
markKeyboardUse();
createRoot(document.getElementById("root")).render(<App />);
