import { createRoot } from "react-dom/client";

import { installPageGuard } from "../bridge/platform.js";
import "../shared/time.js";
import { CardPage } from "./CardPage.jsx";
import "./card.css";

installPageGuard();
createRoot(document.getElementById("root")).render(<CardPage />);
