import { createRoot } from "react-dom/client";

import { installPageGuard } from "../bridge/platform.js";
import { NotchPage } from "./NotchPage.jsx";
import "./notch.css";

installPageGuard();
createRoot(document.getElementById("root")).render(<NotchPage />);
