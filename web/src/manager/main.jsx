import { createRoot } from "react-dom/client";

import { installPageGuard } from "../bridge/platform.js";
import { App } from "./App.jsx";
import "./manager.css";

installPageGuard();
createRoot(document.getElementById("root")).render(<App />);
