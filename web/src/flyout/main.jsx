import { createRoot } from "react-dom/client";

import { installPageGuard } from "../bridge/platform.js";
import { FlyoutPage } from "./FlyoutPage.jsx";
import "./flyout.css";

installPageGuard();
createRoot(document.getElementById("root")).render(<FlyoutPage />);
