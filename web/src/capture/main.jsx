import { createRoot } from "react-dom/client";

import { installPageGuard } from "../bridge/platform.js";
import "../shared/time.js";
import { Capture } from "./Capture.jsx";
import "./capture.css";

installPageGuard();
createRoot(document.getElementById("root")).render(<Capture />);
